// Find, Replace and Search again on the editor of the query tab in front, and
// the question asked before each prompted replacement. The options and texts
// of the last confirmed dialog are remembered in the window (SearchOptions,
// SearchText, ReplaceText, NoSearchYet) for the rest of the run.
#include "app/FindDialog.h"
#include "app/MainWindow.h"
#include "platform/ui/Command.h"
#include "platform/ui/Ui.h"
#include "query/QueryFrame.h"
#include "query/editor/SqlEditor.h"

#include <QLineEdit>

void TfMain::acFindExecute(TCommand& command) {
    if (NoSearchYet)
        SearchOptions = SearchOption::Prompt;
    if (&command == acFind || &command == acReplace) {
        TfFind dialog(this);
        dialog.PrepareFindDialog(&command == acFind ? TFindMode::Find : TFindMode::Replace, SearchOptions,
                                 SearchText, ReplaceText);
        if (Ui().ExecDialog(dialog) != QDialog::Accepted)
            return;
        SearchOptions = dialog.Options();
        SearchText = dialog.edFind->text();
        // Also in Find mode, where the hidden edit still holds the remembered replacement.
        ReplaceText = dialog.edRepl->text();
        NoSearchYet = false;
    }
    TfQuery* frame = ActiveQueryFrame();
    if (!frame)
        return;
    TSqlEditor& editor = *frame->Editor;
    // A forward search starts after the current selection, a backward one at
    // its start; nothing stays selected, so selected-text-only never narrows.
    if (SearchOptions & SearchOption::Backwards)
        editor.SetSelectionEnd(editor.SelectionStart());
    else
        editor.SetSelectionStart(editor.SelectionEnd());
    if (editor.FindReplaceText(SearchText, ReplaceText, SearchOptions) == 0)
        ShowInformation(this, "Search string '" + SearchText + "' not found.");
}

TReplaceAnswer TfMain::EditorReplaceText(const QString& search, const QString& /*replace*/, int /*line*/,
                                         int /*column*/) {
    const TMsgButton answer =
        AskConfirm(this, "Replace this occurrence of '" + search + "'?",
                   TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel | TMsgButton::YesToAll);
    switch (answer) {
    case TMsgButton::Yes:
        return TReplaceAnswer::Replace;
    case TMsgButton::No:
        return TReplaceAnswer::Skip;
    case TMsgButton::YesToAll:
        return TReplaceAnswer::ReplaceAll;
    default:
        return TReplaceAnswer::Cancel;
    }
}
