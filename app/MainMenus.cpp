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
    AddItems(bar->addMenu("&DataBase"), {m_acConnect, m_acNewSqliteDatabase, m_acRefreshTree, nullptr,
                                         m_acImportFile, m_acOpenDbfTable});
    AddItems(bar->addMenu("&File"), {m_acFileNew, m_acFileOpen, m_acFileSave, m_acFileSaveAs, m_acSaveAll,
                                     m_acFileClose, m_acCloseAll, nullptr, m_acExit});
    AddItems(bar->addMenu("&Edit"),
             {m_acEditUndo, m_acEditRedo, nullptr, m_acEditCopy, m_acEditCut, m_acEditDel, m_acEditPaste,
              nullptr, m_acEditSelectAll, nullptr, m_acFind, m_acReplace, m_acSearchAgain});
    AddItems(bar->addMenu("&Options"), {m_acPreference});
    AddItems(bar->addMenu("?"), {m_acAbout});

    // ---- Popup menus.
    m_treePoupupMenu = new QMenu(this);
    m_treePoupupMenu->setObjectName("TreePoupupMenu");
    AddItems(m_treePoupupMenu, {m_acEditCopy, m_acInsertName, m_acInsertSelect, m_acInsertCount, nullptr,
                                m_acLoadFromFile, m_acImportFile, nullptr, m_acRefreshTree});
    // Insert to Editor is the default item, drawn bold.
    m_treePoupupMenu->setDefaultAction(m_acInsertName->Action());

    m_editPopup = new QMenu(this);
    m_editPopup->setObjectName("EditPopup");
    AddItems(m_editPopup,
             {m_acEditUndo, m_acEditRedo, nullptr, m_acEditCopy, m_acEditCut, m_acEditDel, m_acEditPaste,
              nullptr, m_acEditSelectAll, nullptr, m_acFind, m_acReplace, m_acSearchAgain});
    // The menu shows current states: the rules run as it opens.
    connect(m_editPopup, &QMenu::aboutToShow, m_commands, &TCommandList::UpdateAll);
    connect(m_treePoupupMenu, &QMenu::aboutToShow, m_commands, &TCommandList::UpdateAll);

    m_refreshPopup = new QMenu(this);
    m_refreshPopup->setObjectName("RefreshPopup");
    AddItems(m_refreshPopup, {m_acGetAllTableList, m_acGetPatternTableList});

    m_nilPopup = new QMenu(this);
    m_nilPopup->setObjectName("NilPopup");

    AttachPopup(m_memoInfo, m_editPopup);
    AttachPopup(m_pageData->MemoView(), m_editPopup);
    AttachPopup(m_pageData->GridData(), m_editPopup);
    // A right click on the fixed pages outside a control with its own menu
    // shows no menu (NilPopup is empty).
    m_pageInfo->setContextMenuPolicy(Qt::PreventContextMenu);
    m_pageData->setContextMenuPolicy(Qt::PreventContextMenu);
    m_pageData->ToolBar2()->setContextMenuPolicy(Qt::PreventContextMenu);

    // ---- Tree panel's tool bar: Connect, Refresh (split button), |, New, Open, Save, |.
    m_toolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolBar1->addAction(m_acConnect->Action());
    m_btnRefreshTree = new QToolButton(m_toolBar1);
    m_btnRefreshTree->setObjectName("btnRefreshTree");
    m_btnRefreshTree->setDefaultAction(m_acRefreshTree->Action());
    m_btnRefreshTree->setMenu(m_refreshPopup);
    m_btnRefreshTree->setPopupMode(QToolButton::MenuButtonPopup);
    m_btnRefreshTree->setAutoRaise(true);
    m_toolBar1->addWidget(m_btnRefreshTree);
    m_toolBar1->addSeparator();
    m_toolBar1->addAction(m_acFileNew->Action());
    m_toolBar1->addAction(m_acFileOpen->Action());
    m_toolBar1->addAction(m_acFileSave->Action());
    m_toolBar1->addSeparator();

    m_pageData->CreateToolBar();
}
