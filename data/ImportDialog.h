#pragma once
// TfImportTable: the dialog of "Import file as new table". It shows the new
// table's name, one row per column with its name, its guessed type and the
// database's type name (both name and type name can be edited), and the
// file's first rows as read (NULLs marked); above them, the row count and
// the code page the file was read in. OK takes the edited plan; a blank name, a blank
// type or a name given twice is refused before OK (the reason under the
// table, OK disabled).
//
// ExecuteImportDialog shows it modally through the Ui service (so tests
// answer it) and gives the plan as edited, or nothing when cancelled.
// User-interface thread only.

#include "data/ImportFile.h"

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TfImportTable : public QDialog {
    Q_OBJECT
public:
    TfImportTable(const TImportPlan& plan, QWidget* parent = nullptr);

    // The plan with the dialog's names and types.
    TImportPlan EditedPlan() const;
    // Why OK is refused, or empty.
    QString Problem() const;

    QLineEdit* edTableName = nullptr;
    QTableWidget* grColumns = nullptr; // name, guessed type, type name
    QTableWidget* grPreview = nullptr;
    QLabel* lbFacts = nullptr;
    QLabel* lbProblem = nullptr;
    QPushButton* btnOk = nullptr;

private:
    void UpdateProblem();
    TImportPlan m_plan;
};

std::optional<TImportPlan> ExecuteImportDialog(QWidget* parent, const TImportPlan& plan);
