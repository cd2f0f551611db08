#pragma once
// The user's answers to an export's questions, pushed to the scripted Ui: the
// file in the save dialog, then (unless the name ends in ".dbf") WIN or DOS in
// the format dialog. Header-only: for tests that link the export library.

#include "export/ExportFormatDialog.h"
#include "platform/ui/ScriptedUi.h"

#include <QRadioButton>

inline void AnswerExport(TScriptedUi& ui, const QString& fileName, bool dos = false) {
    ui.PushFileName(fileName);
    if (!fileName.endsWith(".dbf"))
        ui.PushDialog([dos](QDialog& dialog) {
            auto& format = dynamic_cast<TfParamQResult&>(dialog);
            (dos ? format.rbDos : format.rbWin)->setChecked(true);
            return static_cast<int>(QDialog::Accepted);
        });
}
