#pragma once
// TTabKeeper: keeps the unsaved work of the main window's query tabs in a
// TTabStore, so that a crash or a power cut loses none of it.
//
// Every few seconds (WriteModifiedTabs, on a timer) each modified tab whose
// text, parameters, caption or file name changed since its last write is
// written to the store; nothing is written when nothing changed. A tab's
// file is removed when the tab is no longer modified (saved, or a file read
// into it) and when it is closed
// deliberately (the window's Close and Close All, after their question or
// without one; the window's normal exit closes every tab so). A tab that is
// left without being closed (a crash, a kill) keeps its file.
//
// A failure of the store never disturbs the user's work: the first one is
// shown in one box, and later ones are not until a write has succeeded again
// (a full disk gives one box, not one per tick); the timer keeps trying.
//
// OfferRestore, at start once the window shows: when tabs of processes that
// are gone are in the store, asks "Restore N unsaved query tabs?" ("... 1 unsaved query tab?"); Yes
// reopens them as modified tabs with their caption, file name and
// parameters, No removes their files.
//
// Ownership: owned by the main window (made by KeepTabsIn); it holds the
// store by reference, and the store outlives the window. UI thread only.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <exception>
#include <map>

class TfMain;
class TfQuery;
class TTabStore;
struct TStoredTab;

class TTabKeeper : public QObject {
public:
    static constexpr int WriteIntervalMs = 3000;

    TTabKeeper(TfMain& window, TTabStore& store);
    ~TTabKeeper() override;

    // The timer's work: writes the modified tabs that changed.
    void WriteModifiedTabs();
    // The tab's file goes (saved, unmodified or closed deliberately).
    void Forget(TfQuery* frame);
    // Asks about the tabs of processes that are gone and restores or removes them.
    void OfferRestore();
    // "Restore 1 unsaved query tab?", "Restore 3 unsaved query tabs?".
    static QString RestoreQuestion(std::size_t tabs);
    // No more writes (the window is going).
    void Stop() { m_timer.stop(); }

    TTabStore& Store() const { return m_store; }

private:
    TStoredTab Snapshot(int index, const TfQuery& frame) const;
    void Restore(const TStoredTab& tab);
    void Report(const std::exception& error);

    struct TKept {
        QString Name;
        QByteArray Written;
    };
    TfMain& m_window;
    TTabStore& m_store;
    QTimer m_timer;
    std::map<const TfQuery*, TKept> m_kept;
    bool m_reported = false; // a failure was shown and nothing has succeeded since
    bool m_writing = false;
};
