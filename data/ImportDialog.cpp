/*
 * Lets the user check and change what was guessed about a file before a table is made from it. The
 * constructor fills two grids from the plan; from then on an edit of the table name or of the
 * column grid runs UpdateProblem, which asks Problem and switches OK on or off. EditedPlan lays
 * the edited names and types over a copy of the plan kept since construction. ExecuteImportDialog
 * shows the dialog, asks Problem once more and only then hands out the edited plan.
 */
#include "data/ImportDialog.h"

#include "platform/codepage/Codepage.h"
#include "platform/ui/DialogButtons.h"
#include "platform/ui/Ui.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Column numbers of grColumns, in the order of its header labels. The enum is unscoped so that
// they pass as QTableWidget's int column arguments.
enum Column { NameColumn, GuessColumn, TypeColumn };

// A decimal guess of precision 10 and scale 2 adds " (10, 2)" to the label, a text guess of length
// 40 adds ", longest 40"; a text length of 0 adds nothing.
QString GuessText(const TImportColumnType& type) {
    QString text = QString::fromStdString(ImportTypeLabel(type.Type));
    if (type.Type == TImportType::Decimal)
        text += QStringLiteral(" (%1, %2)").arg(type.Precision).arg(type.Scale);
    else if (type.Type == TImportType::Text && type.Length > 0)
        text += QStringLiteral(", longest %1").arg(type.Length);
    return text;
}

} // namespace

TfImportTable::TfImportTable(const TImportPlan& plan, QWidget* parent) : QDialog(parent), m_plan(plan) {
    setObjectName("frmImportTable");
    setWindowTitle(QStringLiteral("Import file as new table"));

    auto* nameLabel = new QLabel(QStringLiteral("Table name:"), this);
    edTableName = new QLineEdit(QString::fromStdString(plan.TableName), this);
    edTableName->setObjectName("edTableName");
    nameLabel->setBuddy(edTableName);

    grColumns = new QTableWidget(static_cast<int>(plan.Columns.size()), 3, this);
    grColumns->setObjectName("grColumns");
    grColumns->setHorizontalHeaderLabels(
        {QStringLiteral("Column"), QStringLiteral("Guessed from the values"), QStringLiteral("Type")});
    grColumns->verticalHeader()->setVisible(false);
    // Grid row i stands for plan.Columns[i], and EditedPlan writes back by the same index, so the
    // rows must keep their order and number.
    for (int i = 0; i < grColumns->rowCount(); ++i) {
        const TImportColumn& column = plan.Columns[static_cast<std::size_t>(i)];
        grColumns->setItem(i, NameColumn, new QTableWidgetItem(QString::fromStdString(column.Name)));
        auto* guess = new QTableWidgetItem(GuessText(column.Guess));
        guess->setFlags(guess->flags() & ~Qt::ItemIsEditable);
        grColumns->setItem(i, GuessColumn, guess);
        grColumns->setItem(i, TypeColumn, new QTableWidgetItem(QString::fromStdString(column.TypeName)));
    }
    grColumns->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    grPreview =
        new QTableWidget(static_cast<int>(plan.Preview.size()), static_cast<int>(plan.Columns.size()), this);
    grPreview->setObjectName("grPreview");
    grPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList headers;
    for (const TImportColumn& column : plan.Columns)
        headers.append(QString::fromStdString(column.Name));
    grPreview->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < grPreview->rowCount(); ++r) {
        const auto& row = plan.Preview[static_cast<std::size_t>(r)];
        for (int c = 0; c < grPreview->columnCount() && c < static_cast<int>(row.size()); ++c) {
            const auto& value = row[static_cast<std::size_t>(c)];
            auto* item =
                new QTableWidgetItem(value ? QString::fromStdString(*value) : QStringLiteral("(NULL)"));
            // Grey sets a real NULL apart from a text that happens to read "(NULL)".
            if (!value)
                item->setForeground(Qt::gray);
            grPreview->setItem(r, c, item);
        }
    }
    grPreview->resizeColumnsToContents();

    QString facts = QLocale().toString(static_cast<qlonglong>(plan.Rows)) +
                    (plan.Rows == 1 ? QStringLiteral(" row in ") : QStringLiteral(" rows in ")) +
                    QFileInfo(QString::fromStdString(plan.FileName)).fileName();
    // The DOS option comes first because no code page was tried out then. With neither condition
    // true, no code page is mentioned.
    if (plan.Options.Dos)
        facts +=
            QStringLiteral(", read in the OEM code page ") + QString::fromStdString(plan.Options.OemCodePage);
    else if (plan.CodePage != 0)
        facts += QStringLiteral(", not UTF-8: read in the code page ") + QString::number(plan.CodePage);
    facts += QStringLiteral("; its first rows:");
    lbFacts = new QLabel(facts, this);
    lbFacts->setObjectName("lbFacts");
    lbProblem = CreateProblemLabel(*this);

    QDialogButtonBox* buttons = CreateOkCancelButtons(*this);
    btnOk = buttons->button(QDialogButtonBox::Ok);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(edTableName, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(grColumns, 2);
    layout->addWidget(lbFacts);
    layout->addWidget(grPreview, 3);
    layout->addWidget(lbProblem);
    layout->addWidget(buttons);
    resize(820, 600);

    // Connected only after the grids are filled and after lbProblem and btnOk exist: setItem would
    // otherwise raise itemChanged for half-filled rows, and Problem reads cells that are not there
    // yet. The direct call below then sets the first state.
    connect(edTableName, &QLineEdit::textChanged, this, [this] { UpdateProblem(); });
    connect(grColumns, &QTableWidget::itemChanged, this, [this] { UpdateProblem(); });
    UpdateProblem();
}

TImportPlan TfImportTable::EditedPlan() const {
    // Starting from the copy keeps the file name, options, code page and guesses. The guess is not
    // changed by an edited type name, and the import still converts values by the guess.
    TImportPlan plan = m_plan;
    plan.TableName = edTableName->text().trimmed().toStdString();
    for (int i = 0; i < grColumns->rowCount(); ++i) {
        TImportColumn& column = plan.Columns[static_cast<std::size_t>(i)];
        column.Name = grColumns->item(i, NameColumn)->text().trimmed().toStdString();
        column.TypeName = grColumns->item(i, TypeColumn)->text().trimmed().toStdString();
    }
    return plan;
}

QString TfImportTable::Problem() const {
    if (edTableName->text().trimmed().isEmpty())
        return QStringLiteral("The table needs a name.");
    QSet<QString> names;
    for (int i = 0; i < grColumns->rowCount(); ++i) {
        const QString name = grColumns->item(i, NameColumn)->text().trimmed();
        if (name.isEmpty())
            return QStringLiteral("Column %1 needs a name.").arg(i + 1);
        if (grColumns->item(i, TypeColumn)->text().trimmed().isEmpty())
            return QStringLiteral("The column %1 needs a type.").arg(name);
        // Compared in lower case, so "Id" and "ID" count as the same name.
        if (names.contains(name.toLower()))
            return QStringLiteral("The name %1 is given twice.").arg(name);
        names.insert(name.toLower());
    }
    return QString();
}

void TfImportTable::UpdateProblem() {
    const QString problem = Problem();
    lbProblem->setText(problem);
    lbProblem->setVisible(!problem.isEmpty());
    btnOk->setEnabled(problem.isEmpty());
}

std::optional<TImportPlan> ExecuteImportDialog(QWidget* parent, const TImportPlan& plan) {
    TfImportTable dialog(plan, parent);
    // An accepted dialog is checked again because the Ui service can answer without the OK button,
    // whose disabled state would then stop nothing.
    if (Ui().ExecDialog(dialog) != QDialog::Accepted || !dialog.Problem().isEmpty())
        return std::nullopt;
    return dialog.EditedPlan();
}
