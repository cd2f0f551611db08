#pragma once
// The database tree's nodes and how they are built: table nodes at the top
// level (one per name of the data module's TableNameList) and field nodes
// below them, each node carrying the DescriptionLines the Info page shows.
//
// Nodes are plain QTreeWidgetItems; their kind, state image, whether a table
// node is a view, and DescriptionLines live in item data roles (TreeRoles
// below), so a node owns its lines and releases them with itself. A table node that has not been
// expanded yet has no children and shows an expand indicator; ExpandTableNode
// adds its field nodes and its table description.
//
// The tree is owned by the main window; these functions only add and remove
// items. User-interface thread only.

#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>

class QTreeWidget;
class QTreeWidgetItem;
class TDM;

enum class TNodeKind { None, Table, Field };

namespace TreeRoles {
// Item data roles on column 0.
inline constexpr int Kind = Qt::UserRole + 1;             // int(TNodeKind)
inline constexpr int DescriptionLines = Qt::UserRole + 2; // QStringList
inline constexpr int StateImage = Qt::UserRole + 3;       // int, one of the StateImage* values
inline constexpr int IsView = Qt::UserRole + 4;           // bool, on table nodes: the name is a view's
} // namespace TreeRoles

// Indexes of the tree's state images in the main window's image list.
inline constexpr int StateImageTableCollapsed = 5;
inline constexpr int StateImageTableExpanded = 6;
inline constexpr int StateImageField = 7;

// ---- Node helpers (a null node gives None / empty results).
TNodeKind NodeKind(const QTreeWidgetItem* node);
// The table node of a node: the node itself, or a field node's parent.
QTreeWidgetItem* TableNodeOf(QTreeWidgetItem* node);
// The text of the node's table node (the name as the tree shows it).
QString NodeTableName(const QTreeWidgetItem* node);
QStringList NodeDescriptionLines(const QTreeWidgetItem* node);
bool HasDescriptionLines(const QTreeWidgetItem* node);
void SetNodeDescriptionLines(QTreeWidgetItem* node, const QStringList& lines);
int NodeStateImage(const QTreeWidgetItem* node);
// Stores the index only; the main window shows the matching picture.
void SetNodeStateImage(QTreeWidgetItem* node, int stateImage);
// Whether the node is the table node of a view (the tree shows it with a
// picture of its own; its state images are those of a table).
bool NodeIsView(const QTreeWidgetItem* node);
// True once ExpandTableNode has run for the table node (it has field nodes).
bool TableNodeLoaded(const QTreeWidgetItem* node);
// Drops the DescriptionLines of every node of the tree (window destruction).
void ReleaseDescriptionLines(QTreeWidget* tree);

// Adds a top-level table node: expand indicator, state image 5, no lines yet;
// `view` marks the node of a view.
QTreeWidgetItem* AddTableNode(QTreeWidget* tree, const QString& text, bool view = false);
// Adds a field node under a table node: state image 7, the given lines.
QTreeWidgetItem* AddFieldNode(QTreeWidgetItem* tableNode, const QString& fieldName,
                              const QStringList& descriptionLines);

// ---- Building.

// Cuts the next pattern from a comma-separated pattern text: the part before
// the first comma (or the whole text), trimmed of characters with codes up
// to 32; the text loses it and the comma.
QString TakeNextPattern(QString& patternText);

// The names of the tables and views of the main connection that match the
// LIKE pattern (all when empty), system tables too when showSystem is set;
// sorted ignoring case, a name equal ignoring case to an earlier one dropped.
// When `views` is given, the names listed that are views are added to it.
// Errors of the schema rowset or the filter are raised.
QStringList ListTables(TDM& dm, const QString& pattern, bool showSystem, QStringList* views = nullptr);

// Rebuilds the tree's top-level nodes from TableNameList after listing the
// tables of each pattern of patternText (emptying the list first when
// clearList is set). A node whose name was listed as a view, now or (for a
// name kept from an earlier fill) in the tree being rebuilt, is marked as a
// view. Reads ShowSystemTables, DeleteQuote and Quote. Busy cursor; errors
// are raised.
void FillTableTree(TDM& dm, QTreeWidget* tree, QString patternText, bool clearList);

// Adds the field nodes of the node's table (a field node's parent is used)
// and gives the table node its table description, reading the definitions
// through tblData by the node's text. Call it for a table node without
// children. Busy cursor; tblData is closed on every way out; errors raised.
void ExpandTableNode(TDM& dm, QTreeWidget* tree, QTreeWidgetItem* node);
