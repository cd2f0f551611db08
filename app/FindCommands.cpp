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
    if (m_noSearchYet)
        m_searchOptions = SearchOption::Prompt;
    if (&command == m_acFind || &command == m_acReplace) {
        TfFind dialog(this);
        dialog.PrepareFindDialog(&command == m_acFind ? TFindMode::Find : TFindMode::Replace, m_searchOptions,
                                 m_searchText, m_replaceText);
        if (Ui().ExecDialog(dialog) != QDialog::Accepted)
            return;
        m_searchOptions = dialog.Options();
        m_searchText = dialog.edFind->text();
        // Also in Find mode, where the hidden edit still holds the remembered replacement.
        m_replaceText = dialog.edRepl->text();
        m_noSearchYet = false;
    }
    TfQuery* frame = ActiveQueryFrame();
    if (!frame)
        return;
    TSqlEditor& editor = *frame->Editor();
    // A forward search starts after the current selection, a backward one at
    // its start; nothing stays selected, so selected-text-only never narrows.
    if (m_searchOptions & SearchOption::Backwards)
        editor.SetSelectionEnd(editor.SelectionStart());
    else
        editor.SetSelectionStart(editor.SelectionEnd());
    if (editor.FindReplaceText(m_searchText, m_replaceText, m_searchOptions) == 0)
        ShowInformation(this, "Search string '" + m_searchText + "' not found.");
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
