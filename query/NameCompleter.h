#pragma once
// TNameCompleter: the completion list of a query tab's editor. After each key
// that typed or deleted text, and on Ctrl+Space, it reads what the caret
// stands at (Completion.h) and shows the matching names in the editor's list:
// the connection's tables and views, the fields of a table (an alias
// resolved), and on Ctrl+Space also the key words of the preferences. Names
// are inserted as the Data page writes them into SQL (Identifier.h): quoted
// exactly when the database would not read them as they are.
//
// Names come from the catalog (Catalog.h) and are cached: the table list
// once, each table's fields once, until Reset (another connection) or
// MarkStale (a statement ran and may have changed them: the old names are
// offered while they are read again). Reads run as queued calls on the frame's
// connection thread, never on the user-interface thread, so typing never
// waits for them: while they run (or while a statement of the tab holds that
// thread) the list offers what the cache and the key words have, and it
// appears or grows when the names arrive. A failed read (no such table, no
// connection) offers no names until MarkStale or Reset, so typing on does not
// ask the catalog again at every key; completion shows no error box.
//
// Ownership: owned by the query frame, which ends the connection thread
// before it releases the completer, so no read outlives it.
// User-interface thread only (the reads excepted).

#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class TSqlEditor;
class TConnection;

class TNameCompleter : public QObject {
    Q_OBJECT
public:
    TNameCompleter(TSqlEditor& editor, TConnection& connection, QObject* threadContext,
                   QObject* parent = nullptr);

    // The key words offered on Ctrl+Space.
    std::function<QStringList()> KeyWords;

    // Forgets every name (the frame connects anew); reads under way are ignored.
    void Reset();
    // The names may have changed: the next request reads them again.
    void MarkStale();
    // Reads what the caret stands at and shows, updates or hides the list.
    void Complete(bool asked);
    // Reads in flight (for tests and the benchmark).
    int PendingReads() const { return m_readsInFlight; }

private:
    enum class TState { Absent, Loading, Ready };
    struct TNames {
        TState State = TState::Absent;
        bool Stale = false;
        bool HasNames = false; // read once at least (still offered while read again)
        QStringList Names;
    };

    // The names when they are there; starts reading them when they are not
    // (or are stale).
    const QStringList* Tables();
    const QStringList* Fields(const QString& catalogName);
    // Starts reading `names` when they were never read or are stale.
    void Refresh(TNames& names, std::function<std::vector<std::string>(TConnection&)> read,
                 std::function<TNames*()> target);
    void Read(std::function<std::vector<std::string>(TConnection&)> read,
              std::function<void(std::optional<QStringList>)> arrived);
    void Arrived();

    TSqlEditor& m_editor;
    TConnection& m_connection;
    QObject* m_threadContext;
    TNames m_tables;
    QHash<QString, TNames> m_fields; // by the table's name as the catalog reads it
    quint64 m_generation = 0;
    int m_readsInFlight = 0;
    bool m_readStarted = false; // by the request being answered
    // A request that waits for names: shown again when they arrive.
    bool m_waiting = false;
    bool m_waitingAsked = false;
    long m_waitingCaret = -1;
    bool m_shownAsked = false; // the list shown was asked for (Ctrl+Space)
    // Where the user closed the list: it does not open there again by itself.
    long m_cancelledAt = -1;
};
