#pragma once
// The questions before an export: the file (the "Export to file..." save
// dialog), whether to replace a file that exists, and, unless the name ends
// exactly in ".dbf", the WIN/DOS format. Both export starts (a query tab's
// button and the Data page's command) ask them alike, through the Ui service.
// User-interface thread.

#include <QString>
#include <optional>

class QWidget;

inline constexpr char ExportFileFilter[] =
    "Text files (*.txt);;Dbf files (*.dbf);;Script files (*.sql);;CSV files (*.csv);;All files (*.*)";
inline constexpr char ExportFileDefaultExt[] = "txt";

struct TExportChoice {
    QString FileName; // full path
    bool Dos = false;
};

// Nothing when the user cancelled at any step. `proposedName` is a bare file
// name proposed in `startDir`.
std::optional<TExportChoice> ChooseExportFile(QWidget* parent, const QString& proposedName,
                                              const QString& startDir);
