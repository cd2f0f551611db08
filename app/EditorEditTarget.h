#pragma once
// The Edit commands' view of a query tab's SQL editor: TSqlEditorEditTarget
// puts TSqlEditor's operations behind TEditorEditTarget (MainWindow.h), and
// EditTargetOf finds the target for the focused control: the control itself
// when it implements the interface, else the TSqlEditor whose text widget has
// the focus.
//
// The adapter is a Qt child of its editor, made on first use and released
// with it. User-interface thread only.

#include "app/MainWindow.h"

#include <QObject>

class TSqlEditor;

class TSqlEditorEditTarget : public QObject, public TEditorEditTarget {
    Q_OBJECT
public:
    explicit TSqlEditorEditTarget(TSqlEditor& editor);

    // The adapter of `editor`, made when it has none yet.
    static TSqlEditorEditTarget& Of(TSqlEditor& editor);

    QString SelectedText() const override;
    bool CanUndoEdit() const override;
    bool CanRedoEdit() const override;
    void CopySelection() override;
    void CutSelection() override;
    void PasteClipboard() override;
    void ClearSelection() override;
    void SelectAllText() override;
    void UndoEdit() override;
    void RedoEdit() override;

private:
    TSqlEditor& m_editor;
};

// The edit target of the focused control, or null when it is no query editor.
TEditorEditTarget* EditTargetOf(QWidget* focused);
