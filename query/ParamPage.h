#pragma once
// TParamPage: the content of a query tab's "Parameters" page: a left panel
// with the buttons "Analyse query text" (btnAnalyze), "Delete All Parameters"
// (btnClearParam), "Add Parameter" (btnAdd), "Edit Parameter" (btnEdit) and
// "Delete Parameter" (btnDel), and the parameter grid filling the rest. Edit
// and Delete are enabled exactly while the grid is; a double click on the grid
// edits the row under the selection.
//
// The page does not know the editor: EditorLines gives it the editor's text
// and MarkEditorModified sets the editor's Modified flag. Both are set by the
// frame; unset, the page analyses an empty text and marks nothing.
//
// A Qt widget owned by its parent, owning its buttons and grid by parentage.
// User-interface thread only.

#include <QStringList>
#include <QWidget>
#include <functional>

class QPushButton;
class TParamGrid;

class TParamPage : public QWidget {
    Q_OBJECT
public:
    explicit TParamPage(QWidget* parent = nullptr);

    std::function<QStringList()> EditorLines;
    std::function<void()> MarkEditorModified;

    // Strips the comments of the editor's text and adds each parameter the
    // text names that has no row yet (names compared without regard to case)
    // with the type "Unknown" and an empty value. Rows whose names no longer
    // occur stay. The editor is marked modified when a row was added.
    void btnAnalyzeClick();
    // Deletes every parameter; marks the editor modified.
    void btnClearParamClick();
    // Runs the parameter dialog empty; "Ok" with a name adds the parameter and
    // marks the editor modified.
    void btnAddClick();
    // Runs the dialog on the top row of the selection; "Ok" puts the fields
    // into the row as they stand (an empty name included) and marks the editor
    // modified.
    void btnEditClick();
    // Deletes the top row of the selection; marks the editor modified.
    void btnDelClick();

    TParamGrid* ParamGrid = nullptr;
    QPushButton* btnAnalyze = nullptr;
    QPushButton* btnClearParam = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDel = nullptr;

private:
    void Modified();
};
