#pragma once
// TfDbfMisfitQuestion: the question after a dBase export whose text values did
// not all fit the chosen code page (EDbfMisfit, DbfExport.h): it says how many
// values in which columns hold characters the code page cannot store and where
// the first is, and offers "UTF-8" (the default button: the table written in
// UTF-8 is put in place of the file) or "Cancel" (also Esc: the file stays as
// it was).
//
// AskDbfMisfitUtf8 creates the dialog, shows it modally through the Ui service
// (so tests answer it) and releases it. A starter that runs its dBase export
// through TExportRun gets the question from there; one that runs ExportDataSet
// itself catches EDbfMisfit on its worker and, back on the user-interface
// thread, calls AnswerDbfMisfit. User-interface thread.

#include <QDialog>
#include <QString>

class EDbfMisfit;
class QLabel;
class QPushButton;
struct TDbfMisfits;

class TfDbfMisfitQuestion : public QDialog {
    Q_OBJECT
public:
    // `fileName`: the file the export was to replace.
    TfDbfMisfitQuestion(QWidget* parent, const TDbfMisfits& misfits, const QString& fileName);

    QLabel* lbText = nullptr;
    QPushButton* btnUtf8 = nullptr;
    QPushButton* btnCancel = nullptr;
};

// True when the user takes UTF-8.
bool AskDbfMisfitUtf8(QWidget* parent, const TDbfMisfits& misfits, const QString& fileName);

// Asks the question and acts on the answer: UTF-8 puts the table written in
// UTF-8 in place of the file (a failure is shown in the "Exporting error:" box),
// Cancel drops it. Returns the status text of the export's end: `written`
// (what the export wrote, "30 rows written to /tmp/a.dbf") with " in UTF-8"
// added, "Export cancelled: /tmp/a.dbf was not changed", or "Export failed:
// /tmp/a.dbf was not changed".
QString AnswerDbfMisfit(QWidget* parent, const EDbfMisfit& misfit, const QString& written);
