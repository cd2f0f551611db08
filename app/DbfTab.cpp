/*
 * Shows one dBase table in a tab, with a description above a read-only grid, and exports its rows
 * on a worker thread. The grid, its row header and the description all read m_table. A change of
 * code page or of the deleted filter goes through Reopen, which rebuilds the text and looks up the
 * old record. An export runs on its own component inside TRunningExport: StartExport opens it and
 * starts the worker, a timer polls its atomics, and EndExport reports once the worker is joined.
 * Everything but the worker's lambda belongs to the user-interface thread.
 */
#include "app/DbfTab.h"

#include "data/Fonts.h"
#include "data/grid/DBGrid.h"
#include "dbf_units/DbfCodePage.h"
#include "dbf_units/DbfErrors.h"
#include "dbf_units/DbfFieldValue.h"
#include "dbf_units/UDbfFile.h"
#include "export/DbfExport.h"
#include "export/DbfMisfitQuestion.h"
#include "export/ExportFileDialog.h"
#include "export/ExportRows.h"
#include "export/SaveThread.h"
#include "platform/codepage/Codepage.h"
#include "platform/core/Exception.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

QString Hex(unsigned value) {
    // Only the digits are upper-cased, so the prefix stays small: 3 gives "0x03" and 139 gives
    // "0x8B". A value above 255 is not cut, since the width of 2 is a minimum.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString Grouped(qlonglong n) {
    return QLocale(QLocale::English).toString(n);
}

// The same file, also when named through another path or link.
bool SameFile(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist. Without the first test two
    // missing files would count as the same one; with it, a target still to be created matches
    // nothing.
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// The language byte of the table file at `path` (0 when it cannot be read).
std::uint8_t LanguageByteOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // A dBase header begins with 32 fixed bytes, and the language byte is at offset 29. A shorter
    // file gives 0, just as one that cannot be opened does.
    const QByteArray header = file.read(32);
    return header.size() == 32 ? static_cast<std::uint8_t>(header[29]) : 0;
}

// The code pages the chooser offers after the table's own: the DOS and
// Windows code pages of Western and Eastern Europe and Russia, and UTF-8.
constexpr const char* UsualCodePages[] = {"CP437",  "CP850",  "CP852",  "CP866",
                                          "CP1250", "CP1251", "CP1252", "UTF-8"};

// "866", "1251", "UTF-8": the code page as the user knows it.
QString CodePageNumberText(const std::string& codePage) {
    return QString::fromStdString(CpgTextOfCodePage(codePage));
}

// How often the export's count is shown and its end looked for.
constexpr int ExportTickMs = 100;

// "1 row", "120,000 rows".
QString RowsText(std::int64_t rows) {
    return QLocale(QLocale::English).toString(static_cast<qlonglong>(rows)) +
           (rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
}

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // find("") matches at every position, so an empty `from` would keep the loop below from
    // ending.
    if (from.empty())
        return text;
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again: "a" to "aa" turns "bab" into "baab" and stops.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The grid's row header with the mark of the deleted records shown: the
// header of such a row is tinted red and, unless it shows the current row's
// pointer, holds a red "*" (the deletion flag dBase writes); its tool tip
// says "Deleted record".
class TDeletedRowHeader : public QHeaderView {
public:
    // The header keeps a reference to the tab's table, not a copy, so each paint and tool tip sees
    // the rows as they are after a reopen.
    TDeletedRowHeader(const TDbfTableRows& rows, QWidget* parent)
        : QHeaderView(Qt::Vertical, parent), m_rows(rows) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        // The base's section, its changes to the painter undone: drawn under
        // the state it leaves behind, the mark would not show.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        if (!m_rows.Active() || !m_rows.RowDeleted(logicalIndex))
            return;
        painter->save();
        // The fill is translucent (alpha 90 of 255) and goes over the finished section, so the
        // text and pointer below it stay visible. The one-pixel inset leaves the section's border
        // untinted.
        painter->fillRect(rect.adjusted(1, 1, -1, -1), QColor(220, 40, 40, 90));
        // An empty header text means that nothing is drawn in the section yet. Where the model
        // gives a text, the star would be painted over it, so such a row gets the tint alone.
        if (model() && model()->headerData(logicalIndex, Qt::Vertical).toString().isEmpty()) {
            QFont bold = painter->font();
            bold.setBold(true);
            painter->setFont(bold);
            painter->setPen(QColor(170, 0, 0));
            painter->drawText(rect, Qt::AlignCenter, QStringLiteral("*"));
        }
        painter->restore();
    }

    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const int row = logicalIndexAt(help->pos());
            if (m_rows.Active() && m_rows.RowDeleted(row)) {
                QToolTip::showText(help->globalPos(), QStringLiteral("Deleted record"), viewport());
                // Returning true ends the event here; passed on to the base, it could replace or
                // hide the tip just shown.
                return true;
            }
        }
        return QHeaderView::viewportEvent(event);
    }

private:
    const TDbfTableRows& m_rows;
};

// A label that asks for little room and shows what does not fit cut at its
// end, so a long text never pushes the tool bar's buttons out of sight.
class TFittingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The hint does not depend on the text, so a longer status never makes the tool bar lay itself
    // out anew. The width actually given comes from the Expanding size policy set in
    // CreateControls.
    QSize sizeHint() const override { return {60, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(QPalette::WindowText));
        // The text is cut only while painting. text() keeps the whole string, and a wider label
        // shows more of it at the next paint.
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// A descriptor of a folder held open: "/proc/self/fd/N/" names the folder
// under a path of its own while it is held (see the header).
class TFolderHandle {
public:
    explicit TFolderHandle(const std::string& folder)
        : m_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
        // A constructor that throws gets no destructor call. Nothing is open at this point, while
        // the check of m_path further down has to close the descriptor itself before it throws.
        if (m_fd < 0)
            throw Exception("Cannot open the folder " + folder + " for the export: " + std::strerror(errno));
        m_path = "/proc/self/fd/" + std::to_string(m_fd) + "/";
        // The open may succeed where /proc is not mounted. Testing the path here gives a message
        // with the real cause, rather than a failure to open the table later on.
        if (::access(m_path.c_str(), F_OK) != 0) {
            ::close(m_fd);
            throw Exception("Cannot export " + folder +
                            ": the export reads the table through /proc/self/fd, which this system lacks");
        }
    }
    ~TFolderHandle() { ::close(m_fd); }
    // A copy would close the same descriptor number twice, and the second close could hit a file
    // opened in between.
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;

    const std::string& Path() const { return m_path; }

private:
    int m_fd;
    std::string m_path;
};

} // namespace

// The export that runs: its target, its worker's component (over a path of
// its own) and what the worker hands back. The worker writes Error and Misfit
// before Done (release); the user-interface thread reads them after join.
struct TfDbfTab::TRunningExport {
    explicit TRunningExport(const std::string& folder) : Folder(folder), Private(folder) {}
    // The order matters: the worker uses Source until it is joined, so the join comes before
    // Close. On the path through EndExport the thread is already joined and joinable() is false;
    // when the tab is destroyed during an export, the wait happens here.
    ~TRunningExport() {
        Stop = true;
        if (Worker.joinable())
            Worker.join();
        try {
            Source.Close();
        } catch (...) {
            // The export's error, if any, was taken from the worker.
        }
    }

    TExportTarget Target;
    std::string Folder; // the table's folder, as the tab names it
    // Declared before Source and therefore destroyed after it: the path under /proc/self/fd stays
    // valid for as long as the component may use it.
    TFolderHandle Private;
    TDbf Source;
    std::atomic<bool> Stop{false};
    std::atomic<std::int64_t> Written{0};
    std::atomic<bool> Done{false};
    std::exception_ptr Error;
    std::shared_ptr<EDbfMisfit> Misfit;
    std::thread Worker;
};

std::unique_ptr<TfDbfTab> TfDbfTab::Open(const QString& fileName, TSettings* settings, QWidget* parent) {
    // The name is made absolute at once, so later uses of m_fileName do not depend on the current
    // directory. The unique_ptr destroys the half-built tab when anything below throws.
    std::unique_ptr<TfDbfTab> tab(new TfDbfTab(QFileInfo(fileName).absoluteFilePath(), settings, parent));
    try {
        tab->m_table.OpenFile(tab->m_fileName.toStdString());
    } catch (const EDbfFileError&) {
        // A language byte naming a code page this system cannot convert
        // (Mazovia, Kamenicky) refuses the open until a code page is chosen:
        // the tab opens in the OEM code page, says so, and offers the others.
        const TLanguageByteCodePage marked = LanguageByteCodePage(LanguageByteOf(tab->m_fileName));
        // The second try is only for a byte that names a code page by number but has no name to
        // convert with. With no number, or with a usable name, the open failed for another reason
        // and the error goes on to the caller.
        if (marked.Number == 0 || !marked.Name.empty())
            throw;
        tab->m_unconvertible = QString::fromStdString(LanguageByteCodePageTitle(marked.Number));
        // A code page set here counts as chosen, so the table's own marks no longer decide and the
        // second open gets past the byte. An error of that open is not caught.
        tab->m_table.CodePage = DbfOemCodePage();
        tab->m_table.OpenFile(tab->m_fileName.toStdString());
    }
    tab->FillCodePages();
    tab->ShowDescription();
    tab->ApplyDataFont();
    // The grid is attached last, when the table is open and the font is set, so it first fills
    // itself from a complete state.
    tab->DBGrid()->SetDataSource(&tab->m_source);
    return tab;
}

// m_source is given the address of m_table. That works because m_table is declared before it in
// the class and so is built first and destroyed last.
TfDbfTab::TfDbfTab(const QString& fileName, TSettings* settings, QWidget* parent)
    : QWidget(parent), m_fileName(fileName), m_settings(settings), m_source(&m_table) {
    CreateControls();
}

// This blocks until the worker has finished its current row. EndExport is not run on this path, so
// no question or error box appears and the end text is not set.
TfDbfTab::~TfDbfTab() {
    // The worker goes first: it stops after its row and its file is put in place.
    m_export.reset();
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
    m_cmbCodePage = new QComboBox(m_toolBar);
    m_cmbCodePage->setObjectName("cmbCodePage");
    m_cmbCodePage->setToolTip(QStringLiteral("The code page the table's text is read in"));
    m_cmbCodePage->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_toolBar->addWidget(m_cmbCodePage);
    m_toolBar->addSeparator();
    m_btnExport = new QToolButton(m_toolBar);
    m_btnExport->setObjectName("btnExport");
    m_btnExport->setText(QStringLiteral("Export to file"));
    m_btnExport->setToolTip(QStringLiteral("Export to file"));
    m_btnExport->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_btnExport->setAutoRaise(true);
    m_toolBar->addWidget(m_btnExport);
    m_btnStop = new QToolButton(m_toolBar);
    m_btnStop->setObjectName("btnStop");
    m_btnStop->setText(QStringLiteral("Stop"));
    m_btnStop->setToolTip(QStringLiteral("Stop the export"));
    m_btnStop->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_btnStop->setAutoRaise(true);
    m_btnStop->setEnabled(false);
    m_toolBar->addWidget(m_btnStop);
    // The export's count and end take the room up to Close.
    m_lbExport = new TFittingLabel(m_toolBar);
    m_lbExport->setObjectName("lbExport");
    m_lbExport->setContentsMargins(6, 0, 6, 0);
    m_lbExport->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(m_lbExport);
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
    {
        // The row header that marks deleted records, set up as the grid set up its own.
        QHeaderView* old = m_dbGrid->verticalHeader();
        auto* rows = new TDeletedRowHeader(m_table, m_dbGrid);
        rows->setObjectName("DeletedRowHeader");
        rows->setFont(old->font());
        rows->setSectionResizeMode(QHeaderView::Fixed);
        rows->setDefaultAlignment(old->defaultAlignment());
        rows->setHighlightSections(false);
        rows->setMinimumSectionSize(old->minimumSectionSize());
        rows->setDefaultSectionSize(old->defaultSectionSize());
        rows->setFixedWidth(old->minimumWidth());
        // setVerticalHeader deletes the grid's former header, so everything taken over from `old`
        // has to be read before this call.
        m_dbGrid->setVerticalHeader(rows);
    }
    // The order fixes the splitter's indexes used below: 0 is the description, which keeps its
    // height, and 1 is the grid, which takes the extra room when the tab grows.
    m_split->addWidget(m_memoDescription);
    m_split->addWidget(m_dbGrid);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({170, 400});
    layout->addWidget(m_split, 1);

    // toggled also fires when code changes the box, and SetShowDeleted relies on that. The errors
    // are caught in the handler because an exception must not travel through Qt's event delivery.
    connect(m_chkShowDeleted, &QCheckBox::toggled, this, [this](bool show) {
        try {
            SetShowDeleted(show);
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
    });
    // activated fires for a choice by the user only. The setCurrentIndex calls in SetCodePage and
    // FillCodePages therefore do not open the table again.
    connect(m_cmbCodePage, &QComboBox::activated, this, [this](int index) {
        try {
            SetCodePage(m_cmbCodePage->itemData(index).toString().toStdString());
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
    });
    connect(m_btnExport, &QToolButton::clicked, this, [this] { ExportToFile(); });
    connect(m_btnStop, &QToolButton::clicked, this, [this] { StopExport(); });
    m_exportTimer = new QTimer(this);
    m_exportTimer->setInterval(ExportTickMs);
    connect(m_exportTimer, &QTimer::timeout, this, [this] { ExportTick(); });
    connect(m_btnClose, &QToolButton::clicked, this, [this] { emit CloseRequested(); });
}

QStringList TfDbfTab::DescriptionLines() const {
    QStringList lines;
    // A table that is not open gives no lines, which leaves the description empty; the engine's
    // file object is used only after this test.
    if (!m_table.Active())
        return lines;
    TDbfTableRows& table = const_cast<TDbfTableRows&>(m_table);
    const TDbfFile& file = *table.DbfFile();
    lines << QStringLiteral("File: ") + m_fileName;
    lines << QStringLiteral("Version byte: ") + Hex(file.VersionByte());
    const QString codePage = QString::fromStdString(table.TableCodePage());
    const QString byte = Hex(file.LanguageByte());
    // The order of the cases matters. An unconvertible mark is tested first, because CodePage is
    // set then too and the plain "chosen" line would hide the reason. The OEM default needs both
    // marks to be absent; after that a code page file goes before the language byte.
    if (!m_unconvertible.isEmpty())
        lines << QStringLiteral("Code page: %1, chosen (language byte %2 names %3, which this system "
                                "cannot convert: choose the code page the text is in)")
                     .arg(codePage, byte, m_unconvertible);
    else if (!table.CodePage.empty())
        lines << QStringLiteral("Code page: %1, chosen (language byte %2; the table's marks give %3)")
                     .arg(codePage, byte, QString::fromStdString(m_markCodePage));
    else if (table.CodePageFile().empty() && LanguageByteCodePage(file.LanguageByte()).Number == 0)
        lines << QStringLiteral("Code page: %1, the OEM default (language byte %2)").arg(codePage, byte);
    else if (!table.CodePageFile().empty())
        lines << QStringLiteral("Code page: %1, from %2 (language byte %3)")
                     .arg(codePage, QString::fromStdString(table.CodePageFile()), byte);
    else
        lines << QStringLiteral("Code page: %1, from the language byte %2").arg(codePage, byte);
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
    // The column starts at 4, the length of its heading "Name", and grows to the longest name.
    // Lengths are taken after conversion, so a character of several bytes in UTF-8 does not widen
    // it.
    int nameWidth = 4;
    std::vector<QString> names;
    for (int i = 0; i < defs.Count(); ++i) {
        std::string name;
        table.ConvertCodePage(defs[i].Name(), name, false);
        names.push_back(QString::fromStdString(name));
        nameWidth = std::max(nameWidth, static_cast<int>(names.back().size()));
    }
    // The headings set the widths that the rows below pad to: 4 for Type, 5 for Width and 8 for
    // Decimals, with two spaces between. A size of 20 is thus written as three spaces and "20",
    // ending under the last letter of "Width".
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
    // Without settings the grid keeps the font and text colour it was made with.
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
    // After setChecked the box agrees with `show`, so the nested call falls through to Reopen. An
    // error on that way is shown by the handler and does not reach this caller; when the box
    // already agrees, as in the handler's own call, Reopen's error is thrown from here.
    if (m_chkShowDeleted->isChecked() != show) {
        m_chkShowDeleted->setChecked(show); // runs this again through the handler
        return;
    }
    Reopen([this, show] { m_table.SetShowDeleted(show); });
}

void TfDbfTab::SetCodePage(const std::string& codePage) {
    try {
        Reopen([this, &codePage] { m_table.SetCodePage(codePage); });
    } catch (...) {
        // The table was opened again as it was: the chooser says so too.
        const int shown = m_cmbCodePage->findData(QString::fromStdString(m_table.CodePage));
        // findData gives -1 for a code page that is not in the list, and that index would blank
        // the chooser; the first entry is shown instead.
        m_cmbCodePage->setCurrentIndex(std::max(shown, 0));
        throw;
    }
    const int chosen = m_cmbCodePage->findData(QString::fromStdString(codePage));
    // A code page set by code may be missing from the list. The table is then read in it while the
    // chooser stays on its former entry.
    if (chosen >= 0)
        m_cmbCodePage->setCurrentIndex(chosen);
}

void TfDbfTab::Reopen(const std::function<void()>& reopen) {
    TBusyCursor busy;
    // The place is kept as a record number, not as a grid row, because rows shift when deleted
    // records appear or vanish. With records 1 to 5 and 2 deleted, record 4 is row 3 while deleted
    // ones are hidden and row 4 once they are shown.
    const int recNo = m_table.Active() ? m_table.GetBookmark() : -1;
    try {
        reopen();
    } catch (...) {
        // The text is rebuilt after a failure as well, so it describes the table as the attempt
        // left it; the error then goes on to the caller.
        ShowDescription();
        throw;
    }
    ShowDescription();
    // A record that is no longer shown, such as a deleted one after hiding them, has no row above
    // 0. The table then stays where opening it put the cursor.
    const int row = recNo > 0 ? m_table.RowOfRecNo(recNo) : -1;
    if (row > 0)
        m_table.MoveToRow(row);
}

void TfDbfTab::FillCodePages() {
    m_cmbCodePage->clear();
    if (!m_unconvertible.isEmpty()) {
        // No mark to go back to: the usual code pages, the one read in first.
        m_markCodePage.clear();
        // Open has set the OEM code page before this runs, so the first entry stands for a code
        // page chosen by name. No entry here carries an empty name, which would hand the decision
        // back to the mark that cannot be converted.
        const std::string current = m_table.TableCodePage();
        m_cmbCodePage->addItem(QStringLiteral("Code page: ") + CodePageNumberText(current),
                               QString::fromStdString(current));
        for (const char* codePage : UsualCodePages)
            if (!SameCodePage(codePage, current) && IsCodePageSupported(codePage))
                m_cmbCodePage->addItem(QStringLiteral("Code page: ") + CodePageNumberText(codePage),
                                       QString::fromLatin1(codePage));
        m_cmbCodePage->setCurrentIndex(0);
        return;
    }
    // This has to run before any code page is chosen: TableCodePage() gives the one in use, and
    // only without a choice is that the one the marks give. Open calls it once, and later choices
    // leave m_markCodePage as it is.
    m_markCodePage = m_table.TableCodePage();
    const TDbfFile& file = *m_table.DbfFile();
    if (!m_table.CodePageFile().empty())
        m_markSource =
            QStringLiteral("from ") + QFileInfo(QString::fromStdString(m_table.CodePageFile())).fileName();
    else if (LanguageByteCodePage(file.LanguageByte()).Number != 0)
        m_markSource = QStringLiteral("from the language byte");
    else
        m_markSource = QStringLiteral("OEM default");
    // The entry's data is an empty name, which SetCodePage passes on to mean that the table's
    // marks decide. The entries below carry the name of their code page.
    m_cmbCodePage->addItem(
        QStringLiteral("Code page: %1 (%2)").arg(CodePageNumberText(m_markCodePage), m_markSource),
        QString());
    for (const char* codePage : UsualCodePages) {
        // For a table marked CP1251 the list is that entry first, then CP437, CP850, CP852, CP866,
        // CP1250, CP1252 and UTF-8, less those this system cannot convert. CP1251 is not offered
        // twice.
        if (SameCodePage(codePage, m_markCodePage) || !IsCodePageSupported(codePage))
            continue;
        m_cmbCodePage->addItem(QStringLiteral("Code page: ") + CodePageNumberText(codePage),
                               QString::fromLatin1(codePage));
    }
    m_cmbCodePage->setCurrentIndex(0);
}

void TfDbfTab::ExportToFile() {
    // Tested before the dialog, so the user is not asked for a file that could not be written now.
    // StartExport tests again for callers that come without the dialog.
    if (Exporting())
        return;
    const QString startDir = m_exportStartDir ? m_exportStartDir() : QFileInfo(m_fileName).absolutePath();
    const std::optional<TExportChoice> choice =
        ChooseExportFile(this, QFileInfo(m_fileName).completeBaseName(), startDir);
    if (!choice)
        return;
    try {
        StartExport(*choice);
    } catch (const std::exception& error) {
        ShowError(this, QStringLiteral("Exporting error:"), error);
    }
}

void TfDbfTab::StartExport(const TExportChoice& choice) {
    if (Exporting())
        throw Exception("An export of " + m_fileName.toStdString() + " is running");
    const QString& fileName = choice.FileName;
    // The writer replaces its file first, and a dBase table its "<stem>.dbt"
    // beside it: never the table shown, nor its memo file.
    const TDBTFile* memo = m_table.Engine().MemoFile();
    const QString memoPath = memo ? QString::fromStdString(memo->FileName()) : QString();
    const QFileInfo chosen(fileName);
    // completeBaseName() drops only the last suffix: for "/tmp/a.b.dbf" the memo file is
    // "/tmp/a.b.dbt". The path counts only for a target ending in "dbf", in either case.
    const QString targetMemo =
        chosen.absolutePath() + QStringLiteral("/") + chosen.completeBaseName() + QStringLiteral(".dbt");
    const bool targetIsTable = chosen.suffix().compare(QStringLiteral("dbf"), Qt::CaseInsensitive) == 0;
    if (SameFile(fileName, m_fileName) ||
        (memo && (SameFile(fileName, memoPath) || (targetIsTable && SameFile(targetMemo, memoPath)))))
        throw Exception("Cannot export to " + fileName.toStdString() +
                        ": it is the table shown or its memo file");

    // The export stays in this local until the worker runs. An exception before that destroys it,
    // descriptor and component included, and leaves m_export and the buttons untouched.
    auto run = std::make_unique<TRunningExport>(m_table.ResolvedFolder());
    run->Target.FileName = fileName.toStdString();
    run->Target.TableName = QFileInfo(m_fileName).completeBaseName().toStdString();
    run->Target.Dos = choice.Dos;
    run->Target.OemCodePage = OemCodePage(m_settings);
    run->Target.DbfCodePage = choice.DbfCodePage;
    {
        // Opened here, where the engine's messages may be shown; from the
        // start to the join the worker alone uses it.
        TBusyCursor busy;
        TDbf& source = run->Source;
        source.OpenMode = TDbfOpenMode::omNormal;
        source.ReadOnly = true;
        // The settings are copied from the table shown so that the export yields the same rows and
        // text. They are taken once, here; a later change in the tab does not reach a running
        // export.
        source.ShowDeleted = m_table.ShowDeleted;
        source.CodePage = m_table.CodePage;
        // A table shown in spite of a memo problem must open for the export too, so the missing
        // memo is tolerated exactly when the tab has one to report.
        source.IgnoreMissingMemo = !m_table.MemoProblem().empty();
        source.OnTranslate = m_table.OnTranslate;
        source.SetFilePath(run->Private.Path());
        source.SetTableName(m_table.TableName());
        try {
            source.Open();
        } catch (const std::exception& error) {
            // The engine names the file by its /proc path, which means nothing to the user; the
            // table's folder is put in its place before the message goes on.
            throw Exception(Replaced(error.what(), run->Private.Path(), run->Folder));
        }
    }
    if (m_settings)
        m_settings->Write(SettingsKeys::ResDir, chosen.absolutePath().toStdString());

    // The worker gets the address of the export itself, not of the tab. Moving the unique_ptr into
    // m_export below does not move the object, so the pointer stays valid until the destructor has
    // joined the thread.
    TRunningExport* state = run.get();
    // An exception that left the thread's function would end the program, so each one is stored
    // for EndExport. The misfit has its own handler ahead of the general one, because it carries
    // the data for a question and is not reported as a failure.
    state->Worker = std::thread([state] {
        try {
            ExportDataSet(state->Source, state->Target, state->Stop, state->Written);
        } catch (const EDbfMisfit& misfit) {
            state->Misfit = std::make_shared<EDbfMisfit>(misfit);
        } catch (const std::exception& error) {
            state->Error = std::make_exception_ptr(
                Exception(Replaced(error.what(), state->Private.Path(), state->Folder)));
        } catch (...) {
            state->Error = std::current_exception();
        }
        // This comes last: whoever sees Done as true with acquire also sees Error and Misfit as
        // they were written above.
        state->Done.store(true, std::memory_order_release);
    });
    m_export = std::move(run);
    m_btnExport->setEnabled(false);
    m_btnStop->setEnabled(true);
    m_lbExport->setText(ExportStatusText(0));
    m_lbExport->setToolTip(QString::fromStdString(m_export->Target.FileName));
    m_exportTimer->start();
}

void TfDbfTab::StopExport() {
    // Only the flag is set. The worker goes on to its next check of it, and a later ExportTick
    // joins it and shows the end.
    if (m_export)
        m_export->Stop = true;
}

void TfDbfTab::StopExportAndWait() {
    if (!m_export)
        return;
    m_export->Stop = true;
    // The join blocks the window until the worker is through. EndExport needs it, since it reads
    // Error and Misfit without a lock.
    m_export->Worker.join();
    EndExport(false);
}

void TfDbfTab::ExportTick() {
    if (!m_export)
        return;
    if (m_export->Done.load(std::memory_order_acquire)) {
        // Done is the worker's last act, so this join returns almost at once and does not hold up
        // the window.
        m_export->Worker.join();
        EndExport(true);
        return;
    }
    // Relaxed is enough, as the count is only displayed and no other data depends on it; it may
    // lag a little behind the worker.
    m_lbExport->setText(ExportStatusText(m_export->Written.load(std::memory_order_relaxed)));
}

void TfDbfTab::EndExport(bool ask) {
    // The worker is joined: what it handed back is ours to read.
    std::unique_ptr<TRunningExport> run = std::move(m_export);
    m_exportTimer->stop();
    m_btnStop->setEnabled(false);
    m_btnExport->setEnabled(true);
    const QString file = QString::fromStdString(run->Target.FileName);
    const QString written = QStringLiteral("%1 written to %2").arg(RowsText(run->Written.load()), file);
    // Read before run.reset(), whose destructor sets Stop itself. An error or a misfit takes
    // precedence over it in the text below.
    const bool stopped = run->Stop.load();
    if (run->Error) {
        m_exportEndText = QStringLiteral("Export failed: %1 was not changed").arg(file);
    } else if (run->Misfit) {
        // With `ask` false nobody may be asked, so the misfit ends as a stopped export.
        m_exportEndText = ask ? AnswerDbfMisfit(this, *run->Misfit, written)
                              : QStringLiteral("Export stopped: %1 was not changed").arg(file);
    } else {
        m_exportEndText = stopped ? QStringLiteral("Export stopped: ") + written : written;
    }
    // The tool bar names the file; its tool tip gives the whole path.
    QString shown = m_exportEndText;
    // "1,200 rows written to /tmp/a.csv" becomes "1,200 rows written to a.csv".
    shown.replace(file, QFileInfo(file).fileName());
    m_lbExport->setText(shown);
    m_lbExport->setToolTip(m_exportEndText);
    const std::exception_ptr error = run->Error;
    // The error was copied out first, so the component and the folder's descriptor are released
    // before a box can keep the user waiting.
    run.reset();
    if (error && ask) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            ShowError(this, QStringLiteral("Exporting error:"), e);
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
    }
}
