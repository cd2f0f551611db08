#pragma once
// TDataPageHost: what the Data page (TDataPage) needs of the window that holds
// it, and nothing more. The main window implements it; the page never sees the
// window's other state, so DataPage.cpp does not include MainWindow.h and a
// test can give the page a host of its own.
//
// User-interface thread only.

#include <QFont>
#include <QString>

class QTreeWidgetItem;
class TCommand;
class TSettings;

// The window's commands whose buttons the Data page's tool bar shows. Not owned.
struct TDataPageCommands {
    TCommand* RefreshData = nullptr;
    TCommand* SaveResult = nullptr;
    TCommand* StopSaveRes = nullptr;
    TCommand* ApplyUpdates = nullptr;
    TCommand* CancelUpdates = nullptr;
    TCommand* ShowMemoView = nullptr; // checked: the memo viewer is wanted
};

class TDataPageHost {
public:
    virtual ~TDataPageHost() = default;

    virtual TDataPageCommands DataPageCommands() const = 0;
    virtual TSettings& Settings() const = 0;
    // The font the Data font setting starts from when it names none.
    virtual QFont DataPageBaseFont() const = 0;

    // The tree node selected in the window's table tree, or null.
    virtual QTreeWidgetItem* SelectedNode() const = 0;
    // Selects the tree node of the table the page shows, without the
    // selection-change handling.
    virtual void ReselectShownTable() = 0;
    // Asks about the pending changes of the page's rows before they are
    // dropped; false when the caller must not go on.
    virtual bool SettlePendingChanges() = 0;

    // The status bar's panels, numbered from 0.
    virtual void SetStatusText(int panel, const QString& text) = 0;
    virtual void SetStatusToolTip(int panel, const QString& text) = 0;
    // The text the Data page's activity (an export, reading every row) keeps
    // in the third panel: shown there while the page is in front, and again
    // whenever the page comes to the front.
    virtual QString DataActivityText() const = 0;
    virtual void SetDataActivityText(const QString& text) = 0;
};
