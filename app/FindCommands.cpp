// Find, Replace and Search again on the editor of the query tab in front, and
// the question asked before each prompted replacement. The options and texts
// of the last confirmed dialog are remembered in the window (SearchOptions,
// SearchText, ReplaceText, NoSearchYet) for the rest of the run. "Replace
// all" works on the whole text, or on the selection when that is the scope,
// and then says how many occurrences it replaced.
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
    TfQuery* frame = ActiveQueryFrame();
    TSqlEditor* editor = frame ? frame->Editor() : nullptr;
    const bool hasSelection = editor && editor->SelectionStart() != editor->SelectionEnd();
    const bool fromDialog = &command == m_acFind || &command == m_acReplace;
    if (fromDialog) {
        TfFind dialog(this);
        dialog.PrepareFindDialog(&command == m_acFind ? TFindMode::Find : TFindMode::Replace, m_searchOptions,
                                 m_searchText, m_replaceText, hasSelection);
        if (Ui().ExecDialog(dialog) != QDialog::Accepted)
            return;
        m_searchOptions = dialog.Options();
        m_searchText = dialog.edFind->text();
        // Also in Find mode, where the hidden edit still holds the remembered replacement.
        m_replaceText = dialog.edRepl->text();
        m_noSearchYet = false;
    }
    if (!editor)
        return;
    ::SearchOptions options = m_searchOptions;
    // A replacement confined to the selection works on the selection the
    // dialog was opened over. Otherwise a forward search starts after the
    // current selection, a backward one at its start, and nothing stays
    // selected, so selected-text-only never narrows (a Find sets that bit).
    const bool inSelection = fromDialog && hasSelection && (options & SearchOption::Replace) &&
                             (options & SearchOption::SelectedOnly);
    if (!inSelection) {
        if (options & SearchOption::Backwards)
            editor->SetSelectionEnd(editor->SelectionStart());
        else
            editor->SetSelectionStart(editor->SelectionEnd());
    }
    // "Replace all" over the whole text starts at its beginning (or end,
    // backwards), not at the caret, so no occurrence before the caret is left.
    const bool replaceAll = options & SearchOption::ReplaceAll;
    if (replaceAll && !(options & SearchOption::SelectedOnly))
        options |= SearchOption::EntireText;
    int replaced = 0;
    if (editor->FindReplaceText(m_searchText, m_replaceText, options, &replaced) == 0)
        ShowInformation(this, "Search string '" + m_searchText + "' not found.");
    else if (replaceAll)
        ShowInformation(this, QString::number(replaced) + " replaced");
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
