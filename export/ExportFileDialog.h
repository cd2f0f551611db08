#pragma once
// The questions before an export: the file (the "Export to file..." save
// dialog), whether to replace a file that exists, and the code page: for a
// dBase table (".dbf" in any letter case) the table's code page (OEM, the
// locale's ANSI code page, UTF-8), for any other file the WIN/DOS format.
// Every export start (a query tab's button, the Data page's command, the dBase
// tab) asks them alike, through the Ui service. User-interface thread.

#include <QString>
#include <optional>
#include <string>

class QWidget;

inline constexpr char ExportFileFilter[] =
    "Text files (*.txt);;Dbf files (*.dbf);;Script files (*.sql);;CSV files (*.csv);;All files (*.*)";
inline constexpr char ExportFileDefaultExt[] = "txt";

struct TExportChoice {
    QString FileName; // full path
    bool Dos = false;
    // A dBase table's code page, its iconv name ("CP437", "CP1252", "UTF-8");
    // empty for other files. Goes into TExportTarget::DbfCodePage.
    std::string DbfCodePage;
};

// Nothing when the user cancelled at any step. `proposedName` is a bare file
// name proposed in `startDir`.
std::optional<TExportChoice> ChooseExportFile(QWidget* parent, const QString& proposedName,
                                              const QString& startDir);
