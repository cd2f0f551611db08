// The main menu, the popup menus (TreePoupupMenu, EditPopup, RefreshPopup,
// NilPopup) and the tree panel's tool bar with its Refresh split button.
#include "app/DataPage.h"
#include "app/MainWindow.h"
#include "data/grid/DBGrid.h"
#include "data/grid/DBMemo.h"
#include "platform/ui/Command.h"

#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

void AddItems(QMenu* menu, std::initializer_list<TCommand*> items) {
    for (TCommand* c : items) {
        if (c)
            menu->addAction(c->Action());
        else
            menu->addSeparator();
    }
}

// Shows `menu` for a control that asks for a context menu.
void AttachPopup(QWidget* control, QMenu* menu) {
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(control, &QWidget::customContextMenuRequested, menu, [control, menu](const QPoint& pos) {
        QWidget* origin = control;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(control))
            origin = area->viewport();
        menu->popup(origin->mapToGlobal(pos));
    });
}

} // namespace

void TfMain::CreateMenus() {
    // ---- Main menu.
    QMenuBar* bar = menuBar();
    AddItems(bar->addMenu("&DataBase"), {acConnect, acRefreshTree, nullptr, acOpenDbfTable});
    AddItems(bar->addMenu("&File"), {acFileNew, acFileOpen, acFileSave, acFileSaveAs, acSaveAll, acFileClose,
                                     acCloseAll, nullptr, acExit});
    AddItems(bar->addMenu("&Edit"),
             {acEditUndo, acEditRedo, nullptr, acEditCopy, acEditCut, acEditDel, acEditPaste, nullptr,
              acEditSelectAll, nullptr, acFind, acReplace, acSearchAgain});
    AddItems(bar->addMenu("&Options"), {acPreference});
    AddItems(bar->addMenu("?"), {acAbout});

    // ---- Popup menus.
    TreePoupupMenu = new QMenu(this);
    TreePoupupMenu->setObjectName("TreePoupupMenu");
    AddItems(TreePoupupMenu, {acEditCopy, acInsertName, acInsertSelect, acInsertCount, nullptr,
                              acLoadFromFile, nullptr, acRefreshTree});
    // Insert to Editor is the default item, drawn bold.
    TreePoupupMenu->setDefaultAction(acInsertName->Action());

    EditPopup = new QMenu(this);
    EditPopup->setObjectName("EditPopup");
    AddItems(EditPopup, {acEditUndo, acEditRedo, nullptr, acEditCopy, acEditCut, acEditDel, acEditPaste,
                         nullptr, acEditSelectAll, nullptr, acFind, acReplace, acSearchAgain});
    // The menu shows current states: the rules run as it opens.
    connect(EditPopup, &QMenu::aboutToShow, Commands, &TCommandList::UpdateAll);
    connect(TreePoupupMenu, &QMenu::aboutToShow, Commands, &TCommandList::UpdateAll);

    RefreshPopup = new QMenu(this);
    RefreshPopup->setObjectName("RefreshPopup");
    AddItems(RefreshPopup, {acGetAllTableList, acGetPatternTableList});

    NilPopup = new QMenu(this);
    NilPopup->setObjectName("NilPopup");

    AttachPopup(MemoInfo, EditPopup);
    AttachPopup(PageData->MemoView, EditPopup);
    AttachPopup(PageData->GridData, EditPopup);
    // A right click on the fixed pages outside a control with its own menu
    // shows no menu (NilPopup is empty).
    PageInfo->setContextMenuPolicy(Qt::PreventContextMenu);
    PageData->setContextMenuPolicy(Qt::PreventContextMenu);
    PageData->ToolBar2->setContextMenuPolicy(Qt::PreventContextMenu);

    // ---- Tree panel's tool bar: Connect, Refresh (split button), |, New, Open, Save, |.
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar1->addAction(acConnect->Action());
    btnRefreshTree = new QToolButton(ToolBar1);
    btnRefreshTree->setObjectName("btnRefreshTree");
    btnRefreshTree->setDefaultAction(acRefreshTree->Action());
    btnRefreshTree->setMenu(RefreshPopup);
    btnRefreshTree->setPopupMode(QToolButton::MenuButtonPopup);
    btnRefreshTree->setAutoRaise(true);
    ToolBar1->addWidget(btnRefreshTree);
    ToolBar1->addSeparator();
    ToolBar1->addAction(acFileNew->Action());
    ToolBar1->addAction(acFileOpen->Action());
    ToolBar1->addAction(acFileSave->Action());
    ToolBar1->addSeparator();

    PageData->CreateToolBar();
}
