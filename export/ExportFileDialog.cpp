/*
 * Asks the questions before an export one after another and gathers the answers in a
 * TExportChoice. The file name comes first, since its extension decides whether a dBase code page
 * or the WIN/DOS format is asked for. Refusing any step returns nullopt, so the caller gets a
 * complete choice or none.
 */
#include "export/ExportFileDialog.h"

#include "dbf_units/DbfCodePage.h"
#include "export/ExportFormatDialog.h"
#include "platform/codepage/Codepage.h"
#include "platform/ui/Ui.h"

#include <QDir>
#include <QFileInfo>

std::optional<TExportChoice> ChooseExportFile(QWidget* parent, const QString& proposedName,
                                              const QString& startDir) {
    const QString start = startDir.isEmpty() ? proposedName : QDir(startDir).filePath(proposedName);
    const std::optional<QString> chosen =
        Ui().SaveFileName(parent, QStringLiteral("Export to file..."), start, ExportFileFilter);
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    TExportChoice choice;
    choice.FileName = *chosen;
    // "report" becomes "report.txt", while "report.dbf" stays. This has to come before the check
    // below, which must look for the name that will really be written.
    if (QFileInfo(choice.FileName).suffix().isEmpty())
        choice.FileName += QStringLiteral(".") + ExportFileDefaultExt;
    if (QFileInfo::exists(choice.FileName) &&
        AskConfirm(parent, QStringLiteral("File ") + choice.FileName +
                               QStringLiteral(" already exists! Replace?")) != TMsgButton::Yes)
        return std::nullopt;
    // ExportFormatOf decides without regard to letter case, so ".DBF" is a
    // dBase table too and gets its question.
    if (QFileInfo(choice.FileName).suffix().compare(QStringLiteral("dbf"), Qt::CaseInsensitive) == 0) {
        const std::string ansi = CodePageName(AnsiCodePageForLocale(UserLocale()));
        const std::optional<std::string> codePage =
            ExecuteDbfCodePageDialog(parent, QStringLiteral("Export to file"), DbfOemCodePage(), ansi);
        if (!codePage)
            return std::nullopt;
        choice.DbfCodePage = *codePage;
    } else {
        // DbfCodePage stays empty on this path, and Dos stays false on the other.
        const std::optional<bool> dos = ExecuteExportFormatDialog(parent, QStringLiteral("Export to file"));
        if (!dos)
            return std::nullopt;
        choice.Dos = *dos;
    }
    return choice;
}
