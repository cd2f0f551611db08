#include "app/TabKeeper.h"

#include "app/MainWindow.h"
#include "app/TabStore.h"
#include "platform/ui/Ui.h"
#include "query/ParamGrid.h"
#include "query/ParamPage.h"
#include "query/ParameterLine.h"
#include "query/QueryFrame.h"
#include "query/editor/SqlEditor.h"

#include <QRegularExpression>
#include <QTabWidget>
#include <set>

TTabKeeper::TTabKeeper(TfMain& window, TTabStore& store) : m_window(window), m_store(store) {
    m_timer.setInterval(WriteIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { WriteModifiedTabs(); });
    m_timer.start();
}

TTabKeeper::~TTabKeeper() = default;

TStoredTab TTabKeeper::Snapshot(int index, const TfQuery& frame) const {
    return {m_window.QueryTabCaption(index),
            frame.QueryFileName(),
            frame.QueryFileCodePage(),
            {frame.Editor()->Lines().ToStringList(), frame.ParamGrid()->ParameterLines()}};
}

void TTabKeeper::WriteModifiedTabs() {
    // A failure box runs an event loop, where the timer may fire again.
    if (m_writing)
        return;
    m_writing = true;
    struct TEnd {
        bool& flag;
        ~TEnd() { flag = false; }
    } end{m_writing};
    std::set<const TfQuery*> present;
    for (int index = TfMain::FirstQueryPageIndex; index < m_window.PageControl()->count(); ++index) {
        const TfQuery* frame = m_window.QueryFrame(index);
        if (!frame)
            continue;
        present.insert(frame);
        if (!frame->Editor()->Modified())
            continue;
        const TStoredTab tab = Snapshot(index, *frame);
        const QByteArray bytes = FormatStoredTab(tab);
        TKept& kept = m_kept[frame];
        if (kept.Name.isEmpty())
            kept.Name = m_store.NewTabName();
        if (kept.Written == bytes)
            continue;
        try {
            m_store.Write(kept.Name, tab);
            kept.Written = bytes;
            m_reported = false;
        } catch (const std::exception& error) {
            Report(error);
        }
    }
    // Frames that went without passing Forget keep no entry.
    for (auto it = m_kept.begin(); it != m_kept.end();)
        it = present.count(it->first) ? std::next(it) : m_kept.erase(it);
}

void TTabKeeper::Forget(TfQuery* frame) {
    const auto it = m_kept.find(frame);
    if (it == m_kept.end())
        return;
    const QString name = it->second.Name;
    m_kept.erase(it);
    try {
        m_store.Remove(name);
    } catch (const std::exception& error) {
        Report(error);
    }
}

void TTabKeeper::Report(const std::exception& error) {
    if (m_reported)
        return;
    m_reported = true; // before the box: its event loop may bring the next failure
    ShowError(&m_window, QStringLiteral("Unsaved query tabs cannot be kept for a restore:"), error);
}

QString TTabKeeper::RestoreQuestion(std::size_t tabs) {
    return tabs == 1 ? QStringLiteral("Restore 1 unsaved query tab?")
                     : QStringLiteral("Restore %1 unsaved query tabs?").arg(tabs);
}

void TTabKeeper::OfferRestore() {
    const std::vector<TStoredTab> tabs = m_store.ClaimOrphans();
    if (!tabs.empty()) {
        const QString question = RestoreQuestion(tabs.size());
        if (AskConfirm(&m_window, question, TMsgButton::Yes | TMsgButton::No) == TMsgButton::Yes) {
            for (const TStoredTab& tab : tabs) {
                // A tab that cannot connect has shown why; the files stay for
                // the next start, and the tabs reopened so far are kept anew.
                // A restored tab takes no number of its own: new tabs count on
                // from the numbers before and the restored captions.
                const int counter = m_window.QueryTabCounter();
                if (!m_window.AddQueryTab()) {
                    m_store.ReleaseClaimed();
                    WriteModifiedTabs();
                    m_window.PageControlChange();
                    return;
                }
                m_window.SetQueryTabCounter(counter);
                Restore(tab);
            }
            // Kept under this process's names before the old files go.
            WriteModifiedTabs();
            m_window.PageControlChange();
        }
    }
    // No, every tab reopened, or owners that left no tab: their files go.
    m_store.DiscardClaimed();
}

void TTabKeeper::Restore(const TStoredTab& tab) {
    const int index = m_window.PageControl()->currentIndex();
    TfQuery* frame = m_window.QueryFrame(index);
    m_window.SetQueryTabCaption(index, tab.Caption);
    // A new tab's number follows a restored "Query<n>", so two tabs never
    // propose the same file name.
    static const QRegularExpression numbered(QStringLiteral("^Query(\\d+)$"));
    const QRegularExpressionMatch match = numbered.match(tab.Caption);
    if (match.hasMatch())
        m_window.SetQueryTabCounter(std::max(m_window.QueryTabCounter(), match.captured(1).toInt() + 1));
    frame->SetQueryFileName(tab.FileName);
    frame->SetQueryFileCodePage(tab.CodePage);
    frame->Editor()->Lines().Assign(tab.Content.Lines);
    for (const QString& line : tab.Content.ParameterLines)
        frame->ParamGrid()->AddParameterLine(TrimBlanks(line));
    frame->Editor()->SetModified(true);
    frame->EditorChange();
}

void TfMain::KeepTabsIn(TTabStore& store) {
    m_tabKeeper = std::make_unique<TTabKeeper>(*this, store);
}
