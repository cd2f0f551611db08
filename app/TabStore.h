#pragma once
// TTabStore: the folder where the unsaved work of query tabs is kept while
// the program runs, so that it can be offered back after a crash or a power
// cut. The default folder is $XDG_STATE_HOME/querbit/tabs ($XDG_STATE_HOME
// empty or relative: ~/.local/state); a store is made for one folder, which
// tests point at a folder of their own. Missing folders are made 0700, the
// tabs folder is set back to 0700, every file is written 0600.
//
// Names: every process is an owner "<pid>-<random>", with a lock file
// "<owner>.lock" that it holds locked (flock) from its first write until the
// store is released; its tabs are "<owner>-<serial>.tab". Two running
// processes therefore never share a name, and the tabs of a process that is
// still running are never offered: only the tabs of an owner whose lock can
// be taken (the process is gone) are. Taking it also keeps a second starting
// process from offering the same tabs while the first asks.
//
// A tab file, written atomically (a temporary file beside it, renamed over it):
//   Querbit unsaved query tab CR LF
//   Caption=<caption, percent-encoded UTF-8> CR LF
//   FileName=<query file name, percent-encoded UTF-8, empty: never saved> CR LF
//   CodePage=<0, or the Windows code page the query file was read in> CR LF
//   CR LF
//   the editor text and the parameters as a query file (QueryFile.h, UTF-8).
// Files that do not begin with the first line are not tab files and are left
// alone.
//
// Failures raise Exception with a complete message. Not thread-safe: the
// user-interface thread uses it.

#include "query/QueryFile.h"

#include <QByteArray>
#include <QString>
#include <vector>

// What is kept of one tab.
struct TStoredTab {
    QString Caption;
    QString FileName;
    int CodePage = 0;
    TQueryFileContent Content;

    bool operator==(const TStoredTab&) const = default;
};

QByteArray FormatStoredTab(const TStoredTab& tab);
// Raises Exception when the bytes are not a tab file.
TStoredTab ParseStoredTab(const QByteArray& data);

class TTabStore {
public:
    explicit TTabStore(QString folder);
    ~TTabStore();
    TTabStore(const TTabStore&) = delete;
    TTabStore& operator=(const TTabStore&) = delete;

    // $XDG_STATE_HOME/querbit/tabs, or ~/.local/state/querbit/tabs.
    static QString DefaultFolder();
    const QString& Folder() const { return m_folder; }

    // ---- This process's tabs.
    // A name for a new tab of this process, unique among all processes.
    QString NewTabName();
    // Writes the tab under its name (made by NewTabName). Raises Exception
    // "Unable to write the unsaved tab <path>: <reason>"; a file written
    // before stays as it was.
    void Write(const QString& name, const TStoredTab& tab);
    // Removes the tab's file; nothing when there is none. Raises Exception
    // "Unable to remove the unsaved tab <path>: <reason>".
    void Remove(const QString& name);

    // ---- Tabs left behind by processes that are gone.
    // Takes the locks of the owners that are gone and reads their tabs, in
    // the order they were made. The owners stay claimed (no other process
    // offers them) until DiscardClaimed or the store's end. A tab file that
    // cannot be read or is not a tab file is not offered and left alone.
    std::vector<TStoredTab> ClaimOrphans();
    // Removes the claimed tabs' files and their owners' lock files, and
    // releases the claims. Raises Exception at the first file that cannot
    // be removed (the claims are released all the same).
    void DiscardClaimed();
    // Releases the claims and leaves the files for a later start.
    void ReleaseClaimed() { ReleaseClaims(); }

private:
    void MakeFolder();
    void LockOwn();
    QString PathOf(const QString& fileName) const { return m_folder + u'/' + fileName; }

    struct TClaim {
        QString Owner;
        int LockFd = -1;
        QStringList TabFiles;
    };
    void ReleaseClaims();

    QString m_folder;
    QString m_owner;
    int m_lockFd = -1;
    quint64 m_serial = 0;
    std::vector<TClaim> m_claims;
};
