#pragma once
// TImageList: the main window's pictures, one list for the command images and
// the tree's state images (5 collapsed table, 6 expanded table, 7 field; a
// view's node shows a view's picture for 5 and 6). A
// picture comes from the desktop theme when the theme has a fitting icon, and
// is drawn here with QPainter otherwise (table, view, field, connect, memo viewer),
// so the window looks complete on any desktop. Without a theme of its own
// (a bare X server, a test) the Adwaita theme is used as fallback.
//
// Owned by the main window (a Qt child). UI thread only.

#include <QIcon>
#include <QObject>
#include <QString>
#include <map>

class TImageList : public QObject {
    Q_OBJECT
public:
    explicit TImageList(QObject* parent = nullptr);

    // Pictures by role name: "connect", "refresh", "new", "open", "save",
    // "saveas", "saveall", "close", "exit", "undo", "redo", "copy", "cut",
    // "delete", "paste", "selectall", "find", "replace", "findnext",
    // "refreshdata", "export", "stop", "apply", "cancelupdates", "memo",
    // "preference", "about", "load", "insert", "table", "tableopen", "view",
    // "viewopen", "field".
    QIcon Icon(const QString& role) const;
    // The picture of a tree state image index (5, 6, 7), a view's for 5 and 6
    // when `view` is set; empty for others.
    QIcon StateIcon(int stateImage, bool view = false) const;

private:
    std::map<QString, QIcon> m_icons;
};
