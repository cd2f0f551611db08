#pragma once
// The user's answers to an export's questions, pushed to the scripted Ui: the
// file in the save dialog, then WIN or DOS in the format dialog, or, for a
// dBase table (".dbf" in any letter case), its code page; and the answer to
// the question after a dBase export whose text did not fit its code page.
// Header-only: for tests that link the export library.

#include "export/DbfMisfitQuestion.h"
#include "export/ExportFormatDialog.h"
#include "platform/ui/ScriptedUi.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

// The code pages a dBase table's dialog offers.
enum class TDbfCodePageAnswer { Oem, Ansi, Utf8 };

inline void AnswerDbfExport(TScriptedUi& ui, const QString& fileName,
                            TDbfCodePageAnswer codePage = TDbfCodePageAnswer::Oem) {
    ui.PushFileName(fileName);
    ui.PushDialog([codePage](QDialog& dialog) {
        auto& format = dynamic_cast<TfParamQResult&>(dialog);
        QRadioButton* chosen = codePage == TDbfCodePageAnswer::Oem    ? format.rbDos
                               : codePage == TDbfCodePageAnswer::Ansi ? format.rbWin
                                                                      : format.rbUtf8;
        chosen->setChecked(true);
        return static_cast<int>(QDialog::Accepted);
    });
}

inline void AnswerExport(TScriptedUi& ui, const QString& fileName, bool dos = false) {
    if (fileName.endsWith(".dbf", Qt::CaseInsensitive)) {
        AnswerDbfExport(ui, fileName);
        return;
    }
    ui.PushFileName(fileName);
    ui.PushDialog([dos](QDialog& dialog) {
        auto& format = dynamic_cast<TfParamQResult&>(dialog);
        (dos ? format.rbDos : format.rbWin)->setChecked(true);
        return static_cast<int>(QDialog::Accepted);
    });
}

// Answers the question about values that do not fit with UTF-8 (true) or
// Cancel, after putting its text into `*text` when given.
inline void AnswerDbfMisfit(TScriptedUi& ui, bool utf8, QString* text = nullptr) {
    ui.PushDialog([utf8, text](QDialog& dialog) {
        auto& question = dynamic_cast<TfDbfMisfitQuestion&>(dialog);
        if (text)
            *text = question.lbText->text();
        if (!question.btnUtf8->isDefault())
            return static_cast<int>(QDialog::Rejected) + 100; // shows as a wrong answer in the test
        return static_cast<int>(utf8 ? QDialog::Accepted : QDialog::Rejected);
    });
}
