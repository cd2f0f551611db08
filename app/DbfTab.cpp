#include "app/DbfTab.h"

#include "data/Fonts.h"
#include "data/grid/DBGrid.h"
#include "dbf_units/DbfCodePage.h"
#include "dbf_units/DbfFieldValue.h"
#include "export/ExportFileDialog.h"
#include "export/ExportRows.h"
#include "platform/codepage/Codepage.h"
#include "platform/core/Exception.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Ui.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>

namespace {

QString Hex(unsigned value) {
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString Grouped(qlonglong n) {
    return QLocale(QLocale::English).toString(n);
}

// The same file, also when named through another path or link.
bool SameFile(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

std::unique_ptr<TfDbfTab> TfDbfTab::Open(const QString& fileName, TSettings* settings, QWidget* parent) {
    std::unique_ptr<TfDbfTab> tab(new TfDbfTab(QFileInfo(fileName).absoluteFilePath(), settings, parent));
    tab->m_table.OpenFile(tab->m_fileName.toStdString());
    tab->ShowDescription();
    tab->ApplyDataFont();
    tab->DBGrid()->SetDataSource(&tab->m_source);
    return tab;
}

TfDbfTab::TfDbfTab(const QString& fileName, TSettings* settings, QWidget* parent)
    : QWidget(parent), m_fileName(fileName), m_settings(settings), m_source(&m_table) {
    CreateControls();
}

TfDbfTab::~TfDbfTab() {
    // The grid is a child and outlives the members: detach it first.
    m_dbGrid->SetDataSource(nullptr);
}

void TfDbfTab::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName("ToolBar");
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_chkShowDeleted = new QCheckBox(QStringLiteral("Show deleted"), m_toolBar);
    m_chkShowDeleted->setObjectName("chkShowDeleted");
    m_toolBar->addWidget(m_chkShowDeleted);
    m_toolBar->addSeparator();
    m_btnExport = new QToolButton(m_toolBar);
    m_btnExport->setObjectName("btnExport");
    m_btnExport->setText(QStringLiteral("Export to file"));
    m_btnExport->setToolTip(QStringLiteral("Export to file"));
    m_btnExport->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_btnExport->setAutoRaise(true);
    m_toolBar->addWidget(m_btnExport);
    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    m_btnClose = new QToolButton(m_toolBar);
    m_btnClose->setObjectName("btnClose");
    m_btnClose->setText(QStringLiteral("Close"));
    m_btnClose->setToolTip(QStringLiteral("Close the table"));
    m_btnClose->setAutoRaise(true);
    m_toolBar->addWidget(m_btnClose);
    layout->addWidget(m_toolBar);

    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setObjectName("Split");
    m_split->setChildrenCollapsible(false);
    m_memoDescription = new QPlainTextEdit(m_split);
    m_memoDescription->setObjectName("MemoDescription");
    m_memoDescription->setReadOnly(true);
    m_memoDescription->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memoDescription->setFrameShape(QFrame::NoFrame);
    // The Info page's look.
    QFont fixed("Courier New");
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPixelSize(13);
    m_memoDescription->setFont(fixed);
    m_memoDescription->document()->setDocumentMargin(8);
    m_dbGrid = new TDBGrid(m_split);
    m_dbGrid->setObjectName("DBGrid");
    m_dbGrid->SetReadOnly(true);
    m_split->addWidget(m_memoDescription);
    m_split->addWidget(m_dbGrid);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({170, 400});
    layout->addWidget(m_split, 1);

    connect(m_chkShowDeleted, &QCheckBox::toggled, this, [this](bool show) {
        try {
            SetShowDeleted(show);
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
    });
    connect(m_btnExport, &QToolButton::clicked, this, [this] { ExportToFile(); });
    connect(m_btnClose, &QToolButton::clicked, this, [this] { emit CloseRequested(); });
}

QStringList TfDbfTab::DescriptionLines() const {
    QStringList lines;
    if (!m_table.Active())
        return lines;
    TDbfTableRows& table = const_cast<TDbfTableRows&>(m_table);
    const TDbfFile& file = *table.DbfFile();
    lines << QStringLiteral("File: ") + m_fileName;
    lines << QStringLiteral("Version byte: ") + Hex(file.VersionByte());
    const QString codePage = table.TableCodePage().empty()
                                 ? QString::fromStdString(DbfOemCodePage()) + QStringLiteral(" (OEM default)")
                                 : QString::fromStdString(table.TableCodePage());
    QString codePageLine = QStringLiteral("Code page: ") + codePage + QStringLiteral(", language byte ") +
                           Hex(file.LanguageByte());
    if (!table.CodePageFile().empty())
        codePageLine += QStringLiteral(" (from ") + QString::fromStdString(table.CodePageFile()) + u')';
    lines << codePageLine;
    lines << QStringLiteral("Records: ") + Grouped(file.RecordCount()) + QStringLiteral(" (") +
                 Grouped(table.DeletedCount()) + QStringLiteral(" deleted)");
    if (const TDBTFile* memo = table.Engine().MemoFile())
        lines << QStringLiteral("Memo file: ") + QString::fromStdString(memo->FileName());
    else
        lines << QStringLiteral("Memo file: none");
    if (table.NotANumberCount() > 0)
        lines << QString::fromStdString(NotANumberLine(table.NotANumberCount()));
    lines << QString();
    const TDbfFieldDefs& defs = file.FileFieldDefs();
    int nameWidth = 4;
    std::vector<QString> names;
    for (int i = 0; i < defs.Count(); ++i) {
        std::string name;
        table.ConvertCodePage(defs[i].Name(), name, false);
        names.push_back(QString::fromStdString(name));
        nameWidth = std::max(nameWidth, static_cast<int>(names.back().size()));
    }
    lines << QStringLiteral("Name").leftJustified(nameWidth) + QStringLiteral("  Type  Width  Decimals");
    for (int i = 0; i < defs.Count(); ++i) {
        const TDbfFieldDef& d = defs[i];
        const QChar letter = QChar::fromLatin1(static_cast<char>(d.FileTypeLetter()));
        lines << names[static_cast<std::size_t>(i)].leftJustified(nameWidth) + QStringLiteral("  ") +
                     QString(letter).leftJustified(4) + QStringLiteral("  ") +
                     QString::number(d.Size()).rightJustified(5) + QStringLiteral("  ") +
                     QString::number(d.Prec()).rightJustified(8);
    }
    return lines;
}

void TfDbfTab::ApplyDataFont() {
    if (!m_settings)
        return;
    const TFontSpec gridFont = LoadFont(*m_settings, SettingsKeys::DataFontSection, font());
    m_dbGrid->setFont(gridFont.Font);
    QPalette palette = m_dbGrid->palette();
    palette.setColor(QPalette::Text, gridFont.QtColor());
    m_dbGrid->setPalette(palette);
}

void TfDbfTab::ShowDescription() {
    m_memoDescription->setPlainText(DescriptionLines().join(u'\n'));
}

void TfDbfTab::SetShowDeleted(bool show) {
    if (m_chkShowDeleted->isChecked() != show) {
        m_chkShowDeleted->setChecked(show); // runs this again through the handler
        return;
    }
    TBusyCursor busy;
    m_table.SetShowDeleted(show);
    ShowDescription();
}

void TfDbfTab::ExportToFile() {
    const QString startDir = m_exportStartDir ? m_exportStartDir() : QFileInfo(m_fileName).absolutePath();
    const std::optional<TExportChoice> choice =
        ChooseExportFile(this, QFileInfo(m_fileName).completeBaseName(), startDir);
    if (!choice)
        return;
    try {
        ExportTo(choice->FileName, choice->Dos);
    } catch (const std::exception& error) {
        ShowError(this, QStringLiteral("Exporting error:"), error);
    }
}

void TfDbfTab::ExportTo(const QString& fileName, bool dos) {
    // The writer replaces its file first, and a dBase table its "<stem>.dbt"
    // beside it: never the table shown, nor its memo file.
    const TDBTFile* memo = m_table.Engine().MemoFile();
    const QString memoPath = memo ? QString::fromStdString(memo->FileName()) : QString();
    const QFileInfo chosen(fileName);
    const QString targetMemo =
        chosen.absolutePath() + QStringLiteral("/") + chosen.completeBaseName() + QStringLiteral(".dbt");
    const bool targetIsTable = chosen.suffix().compare(QStringLiteral("dbf"), Qt::CaseInsensitive) == 0;
    if (SameFile(fileName, m_fileName) ||
        (memo && (SameFile(fileName, memoPath) || (targetIsTable && SameFile(targetMemo, memoPath)))))
        throw Exception("Cannot export to " + fileName.toStdString() +
                        ": it is the table shown or its memo file");
    TBusyCursor busy;
    TDbf source;
    source.OpenMode = TDbfOpenMode::omNormal;
    source.ReadOnly = true;
    source.ShowDeleted = m_table.ShowDeleted;
    source.SetFilePath(m_table.ResolvedFolder());
    source.SetTableName(m_table.TableName());
    source.Open();
    TExportTarget target;
    target.FileName = fileName.toStdString();
    target.TableName = QFileInfo(m_fileName).completeBaseName().toStdString();
    target.Dos = dos;
    target.OemCodePage = OemCodePage(m_settings);
    if (m_settings)
        m_settings->Write(SettingsKeys::ResDir, QFileInfo(fileName).absolutePath().toStdString());
    const std::atomic<bool> stop{false};
    std::atomic<std::int64_t> written{0};
    ExportDataSet(source, target, stop, written);
}
