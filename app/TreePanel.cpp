// The tree panel's handlers: selection changes driving the Info and Data
// pages, expanding and collapsing with the label test, state images, the
// double click, and the refresh and insert commands.
//
// QTreeWidget has no veto before a node opens or closes, so the window lets
// the change happen and takes it back at once when the handler refuses it
// (the tree is not repainted in between).
#include "app/DataPage.h"
#include "app/ImageList.h"
#include "app/MainWindow.h"
#include "app/TreeFilter.h"
#include "data/DataModule.h"
#include "data/PatternListDialog.h"
#include "data/TableData.h"
#include "data/TableTree.h"
#include "platform/ui/Application.h"
#include "platform/ui/Command.h"
#include "query/QueryFrame.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

namespace {

// Lets a handler run once without recursion while the window undoes a change.
class TReentryGuard {
public:
    explicit TReentryGuard(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~TReentryGuard() { m_flag = m_was; }

private:
    bool& m_flag;
    bool m_was;
};

// Sees the mouse presses on the tree: any button selects the node under the
// pointer. A double click is noted with its own position, so the label rule
// of expanding and collapsing applies to it alone.
class TTreeMouseFilter : public QObject {
public:
    TTreeMouseFilter(TfMain& main, QTreeWidget* tree) : QObject(tree), m_main(main), m_tree(tree) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            m_main.EndTreeDoubleClick();
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The current node that is not selected (the view makes the first
            // node current when it gets the focus) is selected by the press too.
            if (QTreeWidgetItem* node = m_tree->itemAt(mouse->position().toPoint())) {
                if (node != m_tree->currentItem() || !node->isSelected())
                    m_tree->setCurrentItem(node);
                else if (mouse->button() == Qt::LeftButton)
                    ReopenRows(node);
            }
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            m_main.NoteTreeDoubleClick(static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_main.EndTreeDoubleClick();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A click on the node already selected changes no selection. While the
    // Data page is in front without rows (the opening of the node's table
    // failed, a lost connection for one), it opens them as choosing the node
    // did; open rows are left alone.
    void ReopenRows(QTreeWidgetItem* node) {
        if (!m_main.DataPageActive() || m_main.DM().clData.Active())
            return;
        try {
            m_main.TreeViewChange(node);
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
    }

    TfMain& m_main;
    QTreeWidget* m_tree;
};

} // namespace

void TfMain::ConnectTree() {
    m_treeView->viewport()->installEventFilter(new TTreeMouseFilter(*this, m_treeView));
    // The selection, not the current node, drives the pages: the view makes
    // a node current without selecting it when it first gets the focus, and
    // that must neither show the node nor swallow the first click on it.
    connect(m_treeView, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (m_treeNotify)
            Guarded([this] { TreeViewChange(SelectedNode()); });
    });
    connect(m_treeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        if (m_treeReverting)
            return;
        bool allowed = false;
        try {
            allowed = TreeViewExpanding(node);
        } catch (...) {
            ShowDefaultError(std::current_exception());
        }
        if (!allowed) {
            TReentryGuard guard(m_treeReverting);
            node->setExpanded(false);
            return;
        }
        TreeViewExpanded(node);
    });
    connect(m_treeView, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        if (m_treeReverting)
            return;
        if (!TreeViewCollapsing(node)) {
            TReentryGuard guard(m_treeReverting);
            node->setExpanded(true);
        }
    });
    connect(m_treeView, &QTreeWidget::itemDoubleClicked, this,
            [this] { Guarded([this] { TreeViewDblClick(); }); });
    connect(m_treeView, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_treePoupupMenu->popup(m_treeView->viewport()->mapToGlobal(pos)); });
}

QTreeWidgetItem* TfMain::SelectedNode() const {
    QTreeWidgetItem* node = m_treeView->currentItem();
    return node && node->isSelected() ? node : (m_treeView->selectedItems().value(0, nullptr));
}

void TfMain::ShowStateImage(QTreeWidgetItem* node) {
    if (!node)
        return;
    node->setIcon(0, m_imageList->StateIcon(NodeStateImage(node), NodeIsView(node)));
    for (int i = 0; i < node->childCount(); ++i)
        ShowStateImage(node->child(i));
}

bool TfMain::PointOverLabel(QTreeWidgetItem* node, const QPoint& viewportPoint) const {
    if (!node)
        return false;
    const QRect row = m_treeView->visualItemRect(node);
    if (row.isEmpty())
        return false;
    // Where the style draws the text of this item, cut to the text's own width.
    QStyleOptionViewItem option;
    option.initFrom(m_treeView->viewport());
    option.rect = row;
    option.text = node->text(0);
    option.font = m_treeView->font();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.decorationSize = m_treeView->iconSize().isValid()
                                ? m_treeView->iconSize()
                                : QSize(m_treeView->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                        m_treeView->style()->pixelMetric(QStyle::PM_SmallIconSize));
    if (!node->icon(0).isNull()) {
        option.icon = node->icon(0);
        option.features |= QStyleOptionViewItem::HasDecoration;
    }
    QRect label = m_treeView->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, m_treeView);
    const int margin =
        m_treeView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_treeView) + 1;
    label.setWidth(
        std::min(label.width(), m_treeView->fontMetrics().horizontalAdvance(option.text) + 2 * margin));
    return label.contains(viewportPoint);
}

bool TfMain::PointerOverLabel(QTreeWidgetItem* node) const {
    return PointOverLabel(node, m_treeView->viewport()->mapFromGlobal(QCursor::pos()));
}

void TfMain::NoteTreeDoubleClick(const QPoint& viewportPoint) {
    m_labelDoubleClick = PointOverLabel(m_treeView->itemAt(viewportPoint), viewportPoint);
    // The double click is delivered at once; whatever it expanded or
    // collapsed has happened by the next turn of the event loop, release or not.
    if (m_labelDoubleClick)
        QMetaObject::invokeMethod(
            this, [this] { m_labelDoubleClick = false; }, Qt::QueuedConnection);
}

void TfMain::ReselectShownTable() {
    const QString shown = DataTableName(m_dm);
    QTreeWidgetItem* target = nullptr;
    for (int i = 0; i < m_treeView->topLevelItemCount() && !target; ++i)
        if (m_treeView->topLevelItem(i)->text(0) == shown && !m_treeView->topLevelItem(i)->isHidden())
            target = m_treeView->topLevelItem(i);
    m_treeNotify = false;
    struct TRestore {
        bool& flag;
        ~TRestore() { flag = true; }
    } restore{m_treeNotify};
    if (target)
        m_treeView->setCurrentItem(target);
    else
        m_treeView->clearSelection();
}

void TfMain::FilterTree() {
    ApplyTreeFilter(m_treeView, m_treeFilter->text());
    QTreeWidgetItem* selected = SelectedNode();
    if (selected && NodeFilteredOut(selected)) {
        m_treeNotify = false;
        struct TRestore {
            bool& flag;
            ~TRestore() { flag = true; }
        } restore{m_treeNotify};
        m_treeView->clearSelection();
        m_treeView->selectionModel()->clearCurrentIndex();
        m_memoInfo->clear(); // it described the node that is gone
    } else if (!selected && DataPageActive() && !DataTableName(m_dm).isEmpty()) {
        ReselectShownTable();
    }
    m_commands->ScheduleUpdate();
}

void TfMain::ShowNodeInfo(QTreeWidgetItem* node) {
    if (!node)
        return;
    if (NodeKind(node) == TNodeKind::Table && !TableNodeLoaded(node)) {
        ExpandTableNode(m_dm, m_treeView, node);
        ShowStateImage(node);
    }
    m_memoInfo->setPlainText(NodeDescriptionLines(node).join('\n'));
}

void TfMain::TreeViewChange(QTreeWidgetItem* node) {
    if (DataPageActive())
        m_pageData->OpenRows(node, QString());
    else if (InfoPageActive())
        ShowNodeInfo(node);
    // A query tab in front: the pages catch up when they come to the front.
}

bool TfMain::TreeViewExpanding(QTreeWidgetItem* node) {
    if (m_labelDoubleClick)
        return false;
    if (NodeKind(node) == TNodeKind::Table && !TableNodeLoaded(node)) {
        ExpandTableNode(m_dm, m_treeView, node);
        ShowStateImage(node);
    }
    return true;
}

void TfMain::TreeViewExpanded(QTreeWidgetItem* node) {
    if (NodeKind(node) == TNodeKind::Table) {
        SetNodeStateImage(node, StateImageTableExpanded);
        ShowStateImage(node);
    }
}

bool TfMain::TreeViewCollapsing(QTreeWidgetItem* node) {
    if (m_labelDoubleClick)
        return false;
    if (NodeKind(node) == TNodeKind::Table) {
        SetNodeStateImage(node, StateImageTableCollapsed);
        node->setIcon(0, m_imageList->StateIcon(StateImageTableCollapsed, NodeIsView(node)));
    }
    return true;
}

void TfMain::TreeViewDblClick() {
    QTreeWidgetItem* node = SelectedNode();
    if (node && PointerOverLabel(node))
        m_acInsertName->Execute();
}

void TfMain::acInsertNameExecute() {
    // Only while the frame's "Query text" page is in front (not "Parameters").
    TfQuery* frame = ActiveQueryFrame();
    QTreeWidgetItem* node = SelectedNode();
    if (!frame || !node || !frame->QueryPageActive())
        return;
    frame->InsertIntoEditor(NodeNameForSql(m_dm, node));
}

void TfMain::acInsertSelectExecute(TCommand& command) {
    // Whatever node is selected (a field node gives its field name), and
    // whichever page of the frame is in front; the focus stays where it is.
    // Without a query tab in front a new one is opened to take the text.
    QTreeWidgetItem* node = SelectedNode();
    if (!node)
        return;
    const QString head = &command == m_acInsertCount ? "SELECT COUNT(*) FROM " : "SELECT * FROM ";
    const QString text = head + NodeNameForSql(m_dm, node) + " ";
    TfQuery* frame = ActiveQueryFrame();
    if (!frame) {
        if (!AddQueryTab())
            return; // its connection failed, and said so
        PageControlChange();
        frame = ActiveQueryFrame();
        if (!frame)
            return;
    }
    frame->InsertIntoEditor(text);
}

void TfMain::acRefreshTreeExecute(TCommand& command) {
    QString patternText;
    bool clearList = true;
    if (&command == m_acGetPatternTableList &&
        !ExecutePatternDialog(m_settings, patternText, clearList, this))
        return;
    FillTreeQuietly(patternText, clearList);
    // The first node the filter box lets through.
    if (QTreeWidgetItem* first = FirstShownTableNode(m_treeView))
        m_treeView->setCurrentItem(first);
    else
        m_memoInfo->clear();
}
