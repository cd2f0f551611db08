#pragma once
// The filter box above the table tree and the rule it applies.
//
// Typing into the box narrows the tree's shown nodes to the table nodes whose
// name holds the typed text (ignoring case, anywhere in the name); an empty
// text shows every node. Only the table nodes are filtered: a shown table
// keeps its field nodes as they are, and a field's name does not make its
// table match. The filter only hides nodes: the table list, the tree's
// patterns and the nodes themselves stay as they are, so clearing the box
// shows the same tree again. Esc in the box clears it (when it is already
// empty, Esc goes on to whatever else answers it).
//
// The box is owned by the tree panel (a Qt child); the main window applies
// the rule when the text changes and after every refill of the tree.
// User-interface thread only.

#include <QLineEdit>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

class TTreeFilterBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TTreeFilterBox(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Whether a table node's name passes the filter text (an empty text passes all).
bool TableNameMatchesFilter(const QString& name, const QString& filter);
// Hides the table nodes of `tree` whose name does not pass `filter` and shows
// the others; field nodes are left alone.
void ApplyTreeFilter(QTreeWidget* tree, const QString& filter);
// Whether the node is hidden by the filter (a field node: with its table).
bool NodeFilteredOut(const QTreeWidgetItem* node);
// The first table node the filter shows, or nullptr.
QTreeWidgetItem* FirstShownTableNode(QTreeWidget* tree);
