#pragma once
// TfFind: the find and replace dialog of the query editor. It edits one byte of
// search option bits (query/editor/SearchOptions.h) and the two texts; the main
// window prepares it with PrepareFindDialog, runs it through Ui().ExecDialog and
// reads Options(), edFind and edRepl once it was closed with OK.
//
// Find mode hides the replacement edit with its label, "Prompt on replace",
// the scope and "Replace all". The controls show the bits they were prepared
// with; only the user's clicks (OptionsClick, btnReplaceAllClick) change the
// bits, so setting the controls while preparing never feeds back into them.
//
// The scope of a replacement ("Whole text" or "Selected text") is the
// selected-text-only bit in Replace mode; "Selected text" can be chosen only
// when the editor has a selection. A Replace dialog opened after a confirmed
// Replace shows the scope that was chosen then, while there is a selection.
//
// Created on the stack by the command that shows it, its controls owned by
// parentage. User-interface thread only.

#include "query/editor/SearchOptions.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

enum class TFindMode { Find, Replace };

class TfFind : public QDialog {
    Q_OBJECT
public:
    explicit TfFind(QWidget* parent = nullptr);

    // Sets the dialog up for `mode` with the remembered bits and texts. Find
    // mode sets the selected-text-only bit and clears the replace bits;
    // Replace mode sets the replace bit and clears replace-all, and keeps
    // selected-text-only only when `options` are those of a Replace and
    // `selectionAvailable` (the editor has a selection). The other bits keep
    // their given values.
    void PrepareFindDialog(TFindMode mode, SearchOptions options, const QString& searchText,
                           const QString& replaceText, bool selectionAvailable = false);

    // The dialog's own copy of the bits.
    SearchOptions Options() const { return m_options; }

    // Any click on the direction, case, whole-words, prompt or scope controls:
    // the bits 0, 1, 2 and 7 follow the controls, and in Replace mode bit 4
    // follows the scope; bits 3, 5 and 6 stay.
    void OptionsClick();
    // Sets the replace-all bit and closes the dialog with OK.
    void btnReplaceAllClick();

    QLabel* lbFind = nullptr;
    QLineEdit* edFind = nullptr;
    QLabel* lbRepl = nullptr;
    QLineEdit* edRepl = nullptr;
    QGroupBox* gbOptions = nullptr;
    QCheckBox* cbCase = nullptr;
    QCheckBox* cbWholeWords = nullptr;
    QCheckBox* cbPromt = nullptr;
    QGroupBox* rgDirect = nullptr;
    QRadioButton* rbForward = nullptr;
    QRadioButton* rbBackward = nullptr;
    QGroupBox* rgScope = nullptr; // Replace mode only
    QRadioButton* rbWholeText = nullptr;
    QRadioButton* rbSelectedText = nullptr;
    QPushButton* btnReplaceAll = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void FitSize();

    QButtonGroup* m_direction = nullptr;
    QButtonGroup* m_scope = nullptr;
    TFindMode m_mode = TFindMode::Find;
    SearchOptions m_options = 0;
};
