/*
 * Filters a tree's top-level nodes by setting their hidden flags. The box handles Esc in two
 * steps: event claims the key, then keyPressEvent clears the text. ApplyTreeFilter sets the flags
 * that NodeFilteredOut and FirstShownTableNode read back, so those two reflect the text last
 * applied, not what the box holds now.
 */
#include "app/TreeFilter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTreeWidget>

TTreeFilterBox::TTreeFilterBox(QWidget* parent) : QLineEdit(parent) {
    setObjectName("TreeFilter");
    setPlaceholderText("Filter");
    setClearButtonEnabled(true);
    setToolTip("Shows the tables whose name holds this text; Esc clears it");
}

bool TTreeFilterBox::event(QEvent* event) {
    // Esc clears a box that holds text before any shortcut takes the key.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press, so the
        // clearing is left to keyPressEvent. With an empty box the key stays free for shortcuts.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !text().isEmpty()) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TTreeFilterBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool TableNameMatchesFilter(const QString& name, const QString& filter) {
    return filter.isEmpty() || name.contains(filter, Qt::CaseInsensitive);
}

void ApplyTreeFilter(QTreeWidget* tree, const QString& filter) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        const bool hide = !TableNameMatchesFilter(node->text(0), filter);
        if (node->isHidden() != hide)
            node->setHidden(hide);
    }
}

bool NodeFilteredOut(const QTreeWidgetItem* node) {
    // Hiding a table does not set the flag on its fields, so the walk goes up through the parents.
    for (; node; node = node->parent())
        if (node->isHidden())
            return true;
    return false;
}

QTreeWidgetItem* FirstShownTableNode(QTreeWidget* tree) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (!tree->topLevelItem(i)->isHidden())
            return tree->topLevelItem(i);
    return nullptr;
}
