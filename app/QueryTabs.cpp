// Query tabs: creating a tab with its frame (AddQueryTab), releasing one, the
// page-change handling, and the query-file commands New, Open, Save, Save As,
// Save All, Close and Close All with their dialogs, questions and messages.
//
// Save and Close All leave FileCommandCancelled true when they stop before
// finishing and false when they finish; Close reads it after Save, the close
// request of the window after Close All. A save whose write failed (the frame
// has shown "Write error:") counts as not done: the command stops there, the
// caption stays and FileCommandCancelled stays true. So does a save of a tab
// whose file was read in another code page when the user answers No to the
// frame's question about writing it in UTF-8 (Save As to another name asks it
// too: the user learns the new file will be UTF-8).
//
// A tab's caption is kept as the tab bar's data of the tab; the tab shows it
// with "*" after it while the frame's editor is modified.
#include "app/DataPage.h"
#include "app/DbfTab.h"
#include "app/MainWindow.h"
#include "app/QueryFileDialog.h"
#include "app/TabKeeper.h"
#include "data/grid/DBGrid.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Command.h"
#include "platform/ui/Ui.h"
#include "query/QueryFrame.h"
#include "query/editor/SqlEditor.h"

#include <QDir>
#include <QFileInfo>
#include <QTabBar>
#include <QTabWidget>
#include <optional>

namespace {

// Switches a flag on for the scope and back to its previous value.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~TFlagScope() { m_flag = m_was; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& m_flag;
    bool m_was;
};

QString AlreadyExistsText(const QString& fileName) {
    return "File " + fileName + " already exists! Replace?";
}

// True when the chosen file may be written: it does not exist, or the user
// answered Yes to the replace question.
bool MayReplace(QWidget* parent, const QString& fileName) {
    if (!QueryFileExists(fileName))
        return true;
    return AskConfirm(parent, AlreadyExistsText(fileName), TMsgButton::Yes | TMsgButton::No) ==
           TMsgButton::Yes;
}

} // namespace

void TfMain::CreateFileDialogs() {
    m_openSqlDialog = std::make_unique<TQueryFileDialog>(TQueryFileDialogKind::Open);
    m_openSqlDialog->Title = "Open query";
    m_saveSQLDialog = std::make_unique<TQueryFileDialog>(TQueryFileDialogKind::Save);
    m_saveSQLDialog->Title = "Save query";
}

TfQuery* TfMain::QueryFrame(int index) const {
    if (index < FirstQueryPageIndex || index >= m_pageControl->count())
        return nullptr;
    return qobject_cast<TfQuery*>(m_pageControl->widget(index));
}

TfQuery* TfMain::ActiveQueryFrame() const {
    return QueryFrame(m_pageControl->currentIndex());
}

QString TfMain::QueryTabCaption(int index) const {
    const QVariant caption = m_pageControl->tabBar()->tabData(index);
    return caption.isValid() ? caption.toString() : m_pageControl->tabText(index);
}

void TfMain::SetQueryTabCaption(int index, const QString& caption) {
    m_pageControl->tabBar()->setTabData(index, caption);
    ShowQueryTabCaption(index);
}

void TfMain::ShowQueryTabCaption(int index) {
    const TfQuery* frame = QueryFrame(index);
    if (!frame)
        return;
    const QString caption = QueryTabCaption(index);
    m_pageControl->setTabText(index, frame->Editor()->Modified() ? caption + u'*' : caption);
}

void TfMain::SetActivePageQuietly(int index) {
    TFlagScope quiet(m_pagesQuiet);
    m_pageControl->setCurrentIndex(index);
}

void TfMain::WireQueryFrame(TfQuery& frame) {
    frame.SetEditPopup(m_editPopup);
    frame.Editor()->OnReplaceText = [this](const QString& search, const QString& replace, int line,
                                           int column) {
        return EditorReplaceText(search, replace, line, column);
    };
    connect(&frame, &TfQuery::CloseRequested, this, &TfMain::PostCloseQueryTab);
    TfQuery* framePtr = &frame;
    // The export proposes the tab's caption without an extension (a tab
    // named after its query file would otherwise propose that very file).
    frame.SetTabCaption([this, framePtr] {
        return QFileInfo(QueryTabCaption(m_pageControl->indexOf(framePtr))).completeBaseName();
    });
    connect(frame.Editor(), &TSqlEditor::ModifiedChanged, this, [this, framePtr] {
        const int index = m_pageControl->indexOf(framePtr);
        if (index >= 0)
            ShowQueryTabCaption(index);
        // Saved: nothing left to keep for a restore.
        if (m_tabKeeper && !framePtr->Editor()->Modified())
            m_tabKeeper->Forget(framePtr);
    });
    frame.SetExportStartDir([this] { return m_resDir; });
    connect(&frame, &TfQuery::StatusTextChanged, this, [this, framePtr](const QString& text) {
        if (ActiveQueryFrame() == framePtr)
            SetStatusText(2, text);
    });
}

bool TfMain::AddQueryTab() {
    // A hidden child of the window until it becomes a page, so that the
    // frame's own boxes are centred on the window.
    auto frame = std::make_unique<TfQuery>(m_dm, this);
    frame->hide();
    frame->InitQueryFrame();
    if (!frame->ConnectQuerySession())
        return false; // released with its connection; nothing else changed
    WireQueryFrame(*frame);
    TfQuery* page = frame.release(); // owned by the page control from here on
    {
        TFlagScope quiet(m_pagesQuiet);
        const int index = m_pageControl->addTab(page, QString());
        SetQueryTabCaption(index, "Query" + QString::number(m_queryTabCounter));
        m_pageControl->setCurrentIndex(index);
    }
    ++m_queryTabCounter;
    page->Editor()->SetFocus();
    m_commands->ScheduleUpdate();
    return true;
}

void TfMain::ReleaseQueryTab(int index) {
    QWidget* page = m_pageControl->widget(index);
    // Closed deliberately: its kept work goes with it.
    if (TfQuery* frame = QueryFrame(index); frame && m_tabKeeper)
        m_tabKeeper->Forget(frame);
    {
        TFlagScope quiet(m_pagesQuiet);
        m_pageControl->removeTab(index);
        m_pageControl->setCurrentIndex(index < m_pageControl->count() ? index : InfoPageIndex);
    }
    if (page) {
        // The frame has stopped its work; it goes once the current event has
        // been handled, so that a key or click that led here returns first.
        disconnect(page, nullptr, this, nullptr);
        page->hide();
        page->deleteLater();
    }
    m_commands->ScheduleUpdate();
}

void TfMain::DisconnectAllQueryFrames() {
    for (int i = FirstQueryPageIndex; i < m_pageControl->count(); ++i)
        if (TfQuery* frame = QueryFrame(i))
            frame->DisconnectQuerySession();
}

void TfMain::PageControlChange() {
    SetStatusText(1, QString());
    if (DataPageActive()) {
        m_pageData->OpenRows(SelectedNode(), QString());
        SetStatusText(2, m_dataActivityText);
    } else if (InfoPageActive()) {
        ShowNodeInfo(SelectedNode());
        SetStatusText(2, QString());
    } else {
        TfQuery* frame = ActiveQueryFrame();
        SetStatusText(2, frame ? frame->StatusText() : QString());
    }
}

// ---- New, Open

void TfMain::acFileNewExecute() {
    AddQueryTab();
    PageControlChange();
}

void TfMain::acFileOpenExecute() {
    if (!m_openSqlDialog->Execute(this))
        return;
    const QString fileName = m_openSqlDialog->FileName;
    if (!QueryFileExists(fileName)) {
        Ui().MessageBox(this, "File " + fileName + " not exists!", "Error", TMsgIcon::Error, TMsgButton::OK);
        return;
    }
    // Read before the tab is made: a file that cannot be read, or is not
    // text, is shown as a read error and opens no tab.
    const std::optional<TQueryFileRead> file = TfQuery::ReadQueryFileShowingError(this, fileName);
    if (!file)
        return;
    if (!AddQueryTab())
        return;
    const int index = m_pageControl->currentIndex();
    SetQueryTabCaption(index, QFileInfo(fileName).completeBaseName());
    QueryFrame(index)->ShowQueryFile(fileName, *file);
    PageControlChange();
}

// ---- dBase table tabs

TfDbfTab* TfMain::DbfTab(int index) const {
    if (index < FirstQueryPageIndex || index >= m_pageControl->count())
        return nullptr;
    return qobject_cast<TfDbfTab*>(m_pageControl->widget(index));
}

void TfMain::acOpenDbfTableExecute() {
    // Upper, lower and mixed case: the file dialog's patterns respect case.
    const std::optional<QString> chosen =
        Ui().OpenFileName(this, QStringLiteral("Open dBase table"), m_dbfDir.isEmpty() ? m_resDir : m_dbfDir,
                          QStringLiteral("dBase tables (*.dbf *.DBF *.Dbf);;All files (*)"));
    if (!chosen || chosen->isEmpty())
        return;
    if (OpenDbfTab(*chosen))
        m_dbfDir = QFileInfo(*chosen).absolutePath();
}

bool TfMain::OpenDbfTab(const QString& fileName) {
    std::unique_ptr<TfDbfTab> tab;
    try {
        TBusyCursor busy;
        tab = TfDbfTab::Open(fileName, &m_settings, this);
    } catch (const std::exception& error) {
        ShowError(this, QStringLiteral("Open error:"), error);
        return false; // the half-made tab went with its table
    }
    tab->hide();
    // A table whose memo file is gone opens without its memo values: the
    // user is told which file is missing.
    if (const std::string& problem = tab->Table().MemoProblem(); !problem.empty())
        Ui().MessageBox(this, QString::fromStdString(problem), QStringLiteral("Warning"), TMsgIcon::Warning,
                        TMsgButton::OK);
    tab->SetExportStartDir([this] { return m_resDir; });
    connect(tab.get(), &TfDbfTab::CloseRequested, this, &TfMain::PostCloseQueryTab);
    TfDbfTab* page = tab.release(); // owned by the page control from here on
    {
        TFlagScope quiet(m_pagesQuiet);
        const int index = m_pageControl->addTab(page, QFileInfo(fileName).fileName());
        m_pageControl->tabBar()->setTabData(index, QFileInfo(fileName).fileName());
        m_pageControl->setTabToolTip(index, QDir::toNativeSeparators(page->FileName()));
        m_pageControl->setCurrentIndex(index);
    }
    page->DBGrid()->setFocus();
    m_commands->ScheduleUpdate();
    PageControlChange();
    return true;
}

// ---- Save, Save As, Save All

void TfMain::acFileSaveExecute() {
    SaveActiveQueryTab();
}

void TfMain::SaveActiveQueryTab() {
    m_fileCommandCancelled = true;
    TfQuery* frame = ActiveQueryFrame();
    if (!frame)
        return;
    const int index = m_pageControl->currentIndex();
    const std::optional<QString> fileName = SaveTargetOf(index, frame);
    if (!fileName || !frame->SaveQueryFile(*fileName))
        return;
    SetQueryTabCaption(index, QFileInfo(*fileName).completeBaseName());
    m_fileCommandCancelled = false;
}

std::optional<QString> TfMain::SaveTargetOf(int index, TfQuery* frame) {
    m_saveSQLDialog->FileName = frame->QueryFileName();
    if (!m_saveSQLDialog->FileName.isEmpty())
        return m_saveSQLDialog->FileName; // written at once, without dialog or question
    // A never-saved query proposes its caption (Query1, completed to Query1.sql).
    m_saveSQLDialog->Title = "Save Query...";
    m_saveSQLDialog->FileName = QueryTabCaption(index);
    if (!m_saveSQLDialog->Execute(this) || !MayReplace(this, m_saveSQLDialog->FileName))
        return std::nullopt;
    return m_saveSQLDialog->FileName;
}

void TfMain::acFileSaveAsExecute() {
    TfQuery* frame = ActiveQueryFrame();
    if (!frame)
        return;
    const int index = m_pageControl->currentIndex();
    m_saveSQLDialog->Title = "Save Query As...";
    m_saveSQLDialog->FileName = frame->QueryFileName();
    if (!m_saveSQLDialog->Execute(this))
        return;
    const QString fileName = m_saveSQLDialog->FileName;
    if (!MayReplace(this, fileName))
        return;
    if (!frame->SaveQueryFile(fileName))
        return;
    SetQueryTabCaption(index, QFileInfo(fileName).fileName());
}

void TfMain::acSaveAllExecute() {
    for (int index = FirstQueryPageIndex; index < m_pageControl->count(); ++index) {
        TfQuery* frame = QueryFrame(index);
        if (!frame || !frame->Editor()->Modified())
            continue;
        // A cancel, or a failed write (the user has seen why), stops the whole command.
        const std::optional<QString> fileName = SaveTargetOf(index, frame);
        if (!fileName || !frame->SaveQueryFile(*fileName))
            return;
        SetQueryTabCaption(index, QFileInfo(*fileName).fileName());
    }
}

// ---- Close, Close All

bool TfMain::OfferToSaveActiveTab() {
    TfQuery* frame = ActiveQueryFrame();
    if (!frame || !frame->Editor()->Modified())
        return true;
    const QString caption = QueryTabCaption(m_pageControl->currentIndex());
    const TMsgButton answer = AskConfirm(this, "File " + caption + " not saved! Save?",
                                         TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel);
    if (answer == TMsgButton::Yes) {
        SaveActiveQueryTab();
        return !m_fileCommandCancelled;
    }
    return answer == TMsgButton::No;
}

bool TfMain::SettleActiveTabTransaction() {
    TfQuery* frame = ActiveQueryFrame();
    return !frame || frame->SettleTransaction(QueryTabCaption(m_pageControl->currentIndex()));
}

bool TfMain::SettleAllTabTransactions() {
    bool asked = false;
    for (int index = FirstQueryPageIndex; index < m_pageControl->count(); ++index) {
        TfQuery* frame = QueryFrame(index);
        if (!frame || !frame->TransactionOpen())
            continue;
        SetActivePageQuietly(index);
        if (!SettleActiveTabTransaction()) {
            PageControlChange();
            return false;
        }
        asked = true;
    }
    if (asked)
        PageControlChange();
    return true;
}

void TfMain::acFileCloseExecute() {
    if (!QueryTabActive())
        return;
    if (!OfferToSaveActiveTab() || !SettleActiveTabTransaction())
        return;
    const int index = m_pageControl->currentIndex();
    // The layout of a tab closed on its own is not written to the settings.
    if (TfQuery* frame = QueryFrame(index))
        frame->DisconnectQuerySession();
    ReleaseQueryTab(index);
    PageControlChange();
}

void TfMain::acCloseAllExecute() {
    m_fileCommandCancelled = true;
    for (int index = m_pageControl->count() - 1; index >= FirstQueryPageIndex; --index) {
        TfQuery* frame = QueryFrame(index);
        if (frame && frame->Editor()->Modified()) {
            SetActivePageQuietly(index);
            if (!OfferToSaveActiveTab()) {
                PageControlChange();
                return;
            }
        }
        if (frame && frame->TransactionOpen()) {
            SetActivePageQuietly(index);
            if (!SettleActiveTabTransaction()) {
                PageControlChange();
                return;
            }
        }
        // Closed from the last to the first, every frame writes its layout:
        // the settings keep the leftmost tab's.
        if (frame)
            frame->CloseQueryFrame();
        ReleaseQueryTab(index);
    }
    PageControlChange();
    m_fileCommandCancelled = false;
}
