#include "export/ExportFileDialog.h"

#include "export/ExportFormatDialog.h"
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
    if (QFileInfo(choice.FileName).suffix().isEmpty())
        choice.FileName += QStringLiteral(".") + ExportFileDefaultExt;
    if (QFileInfo::exists(choice.FileName) &&
        AskConfirm(parent, QStringLiteral("File ") + choice.FileName +
                               QStringLiteral(" already exists! Replace?")) != TMsgButton::Yes)
        return std::nullopt;
    // A dBase table always holds its text in the OEM code page; letter case
    // counts here, so ".DBF" is asked (and then written as a dBase table all the same).
    if (!choice.FileName.endsWith(QStringLiteral(".dbf"))) {
        const std::optional<bool> dos = ExecuteExportFormatDialog(parent, QStringLiteral("Export to file"));
        if (!dos)
            return std::nullopt;
        choice.Dos = *dos;
    }
    return choice;
}
