#pragma once
// TConnection: one database connection over one Qt SQL driver, set up from a
// connection string (ConnectionString.h) and opened with a user name and a
// password that are never stored in it.
//
// Threads. A Qt SQL connection is created, used and closed on one thread only:
// the connection's thread, by default the thread that created the TConnection,
// or another given with MoveToThread while the connection is closed. Every use of
// the driver goes through Run(): a direct call on the connection's thread, and
// from any other thread a blocking queued call onto it (that thread must run an
// event loop, as QThread's default run() does). Errors raised there reach the
// caller. So a query tab's connection can live on its worker thread while the
// grid on the user-interface thread still fetches rows through it. Do not call
// into a connection from the thread that its own thread is waiting for (a job on
// the connection's thread that waits on the UI thread while the UI thread calls
// Run would wait forever). Cancel() may be called from any thread at any time.
//
// Waiting on the user-interface thread: inside a TAnsweringScope
// (platform/ui/AnsweringWait.h), Run from the user-interface thread onto a
// connection of another thread does not block: the window answers while the
// job runs, and after 300 ms shows the scope's text with Stop. Stop sends one
// cancel request (Cancel); when the statement has not ended 5 s later, the
// connection gives up its sockets (GiveUp), so the statement fails at once
// with "Connection lost: ..." and the next use opens the connection again.
// While such a wait runs, other jobs from the user-interface thread on the
// same connection (a timer's, a repaint's) are refused with an error, as
// nothing else must run inside the job the window waits for.
//
// Bounded waits: every server session gets a connect timeout (15 s) and, for
// PostgreSQL and MySQL, TCP keepalives (SessionSocket.h), so a network that
// silently stops answering ends a statement in "Connection lost: ..." within
// about a minute. The connection's Extended Properties, put after these
// defaults, may change them with the driver's own options.
//
// TLS: the SSL keys of the connection string (TlsOptions.h) become the
// driver's TLS options, before the Extended Properties; a refused certificate
// is reported with its reason in words, and ServerInUse says whether the
// session is encrypted and with which protocol.
//
// SQLite waits for a lock that another connection holds for up to the
// QSQLITE_BUSY_TIMEOUT of the Extended Properties (SqliteBusyWait.h). On the
// user-interface thread the window answers meanwhile (no user input); while
// those events run, WaitingForLock() is true and every job on the connection
// is refused with an error, since SQLite allows no use of the handle then.
//
// Settings (connection string, provider, mode) may be read and set from any
// thread; they are guarded by a mutex. Queries register themselves (TQuery) so
// that Close closes them first and so that a new statement on PostgreSQL or
// MySQL first buffers the rest of any streaming result on the same connection
// (their client libraries read only one result at a time per session).
//
// Lost connections: when a statement fails because the session is gone (the
// driver's code, DriverError.h, or PostgreSQL's client library saying so),
// the connection is marked lost and the statement's error reads "Connection
// lost: ..."; it is never run again by itself. The next statement, catalog
// read or apply opens the connection again once with the kept login
// (EnsureConnected), so pending work of the caller survives. A session the
// server ended between statements is noticed before the next one (PostgreSQL
// by its last message, MySQL by its closed socket, unless a transaction was
// open on it) and opened again at once.
//
// Several servers: a PostgreSQL or MySQL Data Source may list hosts
// (ParseHostList). PostgreSQL's client library tries them in order (Target
// Session says which kind of server to end on); for MySQL each is tried here
// in order with the connect timeout, and in a list a Galera node that is not
// ready or not Synced is passed over. Every open, the one after a lost
// connection included, walks the list from its start, so the session lands
// on a live server; ServerInUse says which one answered and its role.
//
// Owned by value or unique_ptr by its user (the data module, a query frame);
// it must outlive its queries, and be closed before its thread ends.

#include "data/access/CancelRequest.h"
#include "data/access/ConnectionString.h"
#include "data/access/SessionSocket.h"

#include <QObject>
#include <QSqlDatabase>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class QSqlQuery;
class TQuery;
class TSqliteBusyWait;
struct sqlite3;
struct pg_cancel;

enum class TConnectMode { cmRead, cmReadWrite };

// The folder a relative SQLite Data Source is taken from: the folder of the
// settings file in use (start-up sets it), so an alias and its database can
// sit side by side wherever the settings file lives. An empty folder, the
// default, means the executable's folder. Any thread.
void SetDatabaseFolder(const std::string& folder);
std::string DatabaseFolder();

// The server a connection is open on, of the hosts its Data Source lists.
struct TServerInUse {
    std::string Host; // as listed ("db2:3307"); empty for SQLite, ODBC and the default server
    int Index = 0;    // its place in the list, from 0
    int Count = 0;    // how many hosts the list names
    // "primary" or "standby" (PostgreSQL), "Galera node, Synced"; empty when unknown.
    std::string Role;
    // Why the server takes no changes ("the server is a standby"); empty when it does.
    std::string ReadOnlyReason;
    // "encrypted (TLSv1.3)" or "not encrypted"; empty for SQLite and ODBC.
    std::string Encryption;
    // "Connected to db2 (host 2 of 3), primary; encrypted (TLSv1.3)"; empty
    // without a host.
    std::string Description() const;
};

class TConnection {
public:
    // An SQLite connection idle this long lets its results read part way go
    // of the database's read lock (TSqliteCursor::Park).
    static constexpr int ParkAfterMilliseconds = 2000;

    TConnection();
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Binds the connection to `thread` (nullptr: the calling thread). Only while
    // closed, and only from the thread it is bound to now.
    void MoveToThread(QThread* thread);
    QThread* Thread() const;
    bool OnOwnThread() const { return QThread::currentThread() == Thread(); }

    // Runs `job` on the connection's thread and returns its result; its
    // exception is raised to the caller. When the job failed because the
    // connection is gone (an EConnectionLost, or PostgreSQL's client library
    // says the session is bad), the connection is marked lost and the error
    // raised is an EConnectionLost: "Connection lost: " + the driver's text.
    template <typename F> auto Run(F&& job) -> std::invoke_result_t<F&>;

    // The connection string. Setting a malformed one raises (nothing changes);
    // user and password keys in it are dropped. An unknown provider is reported
    // by Open.
    void SetConnectionString(const std::string& text);
    std::string ConnectionString() const;
    // The Provider key as written ("" when absent, which means SQLite).
    std::string Provider() const;
    void SetProvider(const std::string& provider);
    void SetMode(TConnectMode mode);
    TConnectMode Mode() const;
    // Driver named by the connection string; raises for an unknown provider.
    TDriverKind Driver() const;
    // The server of the open connection (also while lost: the one it was
    // on); empty when closed. Any thread.
    TServerInUse ServerInUse() const;
    // Runs on the connection's thread each time a lost connection has been
    // opened again (maybe on another of its hosts); empty: nothing. Any thread.
    void SetOnReopened(std::function<void()> handler);

    // Opens (closing first when open). Raises Exception with the driver's own
    // message on failure (never containing the password); afterwards Connected()
    // tells the outcome. From the user-interface thread inside a
    // TAnsweringScope the window answers meanwhile, and Cancel ends the wait
    // at once with EConnectCancelled: the connect goes on by itself until it
    // ends (the connect timeout bounds it), and what it opened is closed. SQLite: a file that does not exist
    // is refused with "Database file not found: <path>" instead of being created empty.
    void Open(const std::string& user, const std::string& password);
    bool Connected() const { return m_connected.load(); }
    // A connect that the user cancelled still runs on the connection's thread
    // (until its connect timeout); anything queued there waits behind it.
    bool LeftConnectRunning() const { return m_leftConnects.load() > 0; }
    // The driver found the connection gone (the server restarted, the session
    // was ended): Connected() is false, but the login is kept inside, and the
    // next statement on the connection opens it again once (EnsureConnected).
    // Close() forgets it.
    bool Lost() const { return m_lost.load(); }
    // Before a statement, a catalog read or an apply (any thread): a PostgreSQL
    // session that the server ended while idle is noticed now; a lost
    // connection is opened again with the kept login (its connect error raised
    // when that fails, the connection staying lost); a connection that is
    // simply closed raises "Not connected to a database".
    void EnsureConnected();
    // Closes every query on this connection, then the connection. No-op when closed.
    void Close();
    // Interrupts the statement running on this connection, where the driver can
    // (SQLite, PostgreSQL, MySQL, ODBC); the statement then fails with the driver's
    // error. PostgreSQL: a cancel request, and MySQL: KILL QUERY with the
    // session id read at open on a short second session, each sent from a
    // helper thread (CancelRequest.h) without waiting for it. ODBC: SQLCancel on the
    // handle of the statement running now (SetRunningStatement), which the
    // driver honours or not. Any thread; does nothing when closed or idle.
    // The result tells whether and when the request got through.
    std::shared_ptr<TCancelRequest> Cancel();
    // Gives up on the server: shuts down the sockets of the open sessions, so
    // a statement that waits on a network that no longer answers fails at once
    // and the connection counts as lost (reopened on its next use). Any
    // thread; nothing for SQLite and ODBC, which have no socket of ours.
    void GiveUp();
    // The keepalive settings of the main session's socket, as the kernel has
    // them (nothing for SQLite, ODBC or a Unix socket). Any thread.
    std::optional<TSocketKeepalive> SessionKeepalive();

    // The Qt connection; only on the connection's thread while connected.
    QSqlDatabase& Database();
    // The SQLite handle of the open connection (connection's thread), null for
    // other drivers: statements read their rows from it directly.
    sqlite3* SqliteHandle() const { return m_sqliteHandle; }
    // A statement on this connection is waiting for a lock and the events of
    // the user-interface thread run meanwhile: nothing may use the connection
    // until the statement ends (any thread may ask).
    bool WaitingForLock() const { return m_waitingForLock.load(); }
    // The driver of the open connection (valid while connected).
    TDriverKind OpenDriver() const { return m_openDriver; }

    // Used by TQuery.
    void RegisterQuery(TQuery* query);
    void UnregisterQuery(TQuery* query);
    // ODBC (connection's thread): the statement about to run, prepared so that
    // it has its handle, which Cancel() then cancels; null once it has run.
    // Other drivers: nothing.
    void SetRunningStatement(const QSqlQuery* query);
    // Before a statement runs on this connection (connection's thread): other
    // queries that still stream a result keep the rest of it in memory.
    void BeforeStatement(const TQuery* running);
    // Before a transaction starts on Database() (connection's thread): where
    // the driver ends the results it streams when one starts (ODBC), the
    // queries that stream keep the rest of theirs in memory.
    void BeforeTransaction();
    // The handle for a statement of our own beside the user's results (catalog
    // reads, applying changes), on the connection's thread. PostgreSQL and
    // MySQL carry one result at a time per session, so while a query on this connection
    // still streams rows (the Data page's table, 30 rows read of a million)
    // such a statement would first have to read that result whole: then this
    // is a second session with the same login, opened on first use. Otherwise
    // it is Database() itself.
    QSqlDatabase& SideDatabase();
    // Connection's thread: PostgreSQL's client library says the main or the
    // side session is gone; `text` (when given) gets its last message.
    bool SessionGoneOnThread(std::string* text = nullptr) const;

private:
    void RunOnThread(const std::function<void()>& job);
    // RunOnThread for the user-interface thread inside a TAnsweringScope.
    // With `onLeft`, Stop ends the wait at once (EConnectCancelled) and the
    // job runs on by itself, a copy owning what it needs; `onLeft` then runs
    // after it on the connection's thread, when it succeeded.
    void RunAnswering(const std::function<void()>& job, std::function<void()> onLeft);
    // Keeps the sockets of the open sessions, for GiveUp (connection's thread).
    void NoteSessionSocket(const QSqlDatabase& db);
    // Before a job (connection's thread): a cancel request still on its way lands first.
    void AwaitPendingCancel();
    // Runs `job` here, on the connection's thread, and turns a failure of the
    // outermost job into EConnectionLost when the connection is gone.
    void RunHere(const std::function<void()>& job);
    std::exception_ptr LostFailure(std::exception_ptr failure);
    void MarkLostOnThread(const std::string& text);
    // MySQL (connection's thread): the server closed a session's socket and
    // nothing is left to read from it.
    bool MysqlSessionClosed();
    // MySQL (connection's thread): a session was inside a transaction at its last answer.
    bool MysqlInTransaction() const;
    void ReopenOnThread();
    void ReleaseDriverOnThread();
    void OpenOnThread(const TConnectionString& cs, TConnectMode mode, const std::string& user,
                      const std::string& password);
    void CloseOnThread();
    // The connection string and mode to open with, read under the settings mutex.
    std::pair<TConnectionString, TConnectMode> OpenSettings() const;
    void ReleaseCancelHandles();
    // Every query but `except` that still streams a result keeps the rest in memory.
    void BufferStreamingResults(const TQuery* except);

    std::unique_ptr<QObject> m_context; // lives on the connection's thread; Run targets it
    // SQLite: restarted after every job; when it runs out, the results read
    // part way let go of the database's read lock (ParkIdleResults).
    QTimer* m_parkTimer = nullptr; // a child of m_context
    void ArmParkTimer();
    void ParkIdleResults();
    mutable std::mutex m_settingsMutex;
    TConnectionString m_connectionString;
    TConnectMode m_mode = TConnectMode::cmReadWrite;

    std::optional<QSqlDatabase> m_db;   // connection's thread only
    std::optional<QSqlDatabase> m_side; // see SideDatabase; connection's thread only
    TConnectMode m_openMode = TConnectMode::cmReadWrite;
    // The login of the open connection, for opening the side session and for
    // opening a lost connection again; kept only while connected or lost and
    // never shown.
    std::string m_user;
    std::string m_password;
    std::string m_name;
    // The server that answered, for the side session (connection's thread).
    QString m_sideHost;
    int m_sidePort = -1;
    std::string m_sideOptions;
    TServerInUse m_serverInUse;         // guarded by m_settingsMutex
    std::function<void()> m_onReopened; // guarded by m_settingsMutex
    TDriverKind m_openDriver = TDriverKind::SQLite;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_lost{false};
    std::string m_lostText; // the driver's words when the connection was lost; connection's thread
    int m_runDepth = 0;     // jobs running inside each other on the connection's thread

    std::mutex m_cancelMutex;
    sqlite3* m_sqliteHandle = nullptr;
    std::shared_ptr<pg_cancel> m_pgCancel;
    // The last cancel request sent to the server while it is on its way.
    std::shared_ptr<TCancelRequest> m_pendingCancel;
    std::atomic<bool> m_cancelInFlight{false}; // m_pendingCancel is set (written under the lock)
    static constexpr std::chrono::milliseconds PendingCancelWait{5000};
    std::vector<int> m_sockets;                    // of the main and the side session
    void* m_odbcStatement = nullptr;               // the running statement's SQLHSTMT
    std::unique_ptr<TMysqlKillTarget> m_mysqlKill; // where and whom Cancel() asks to kill
    // SQLite's lock waits; created after the handle opens, released after it
    // closes (connection's thread).
    std::unique_ptr<TSqliteBusyWait> m_busyWait;
    std::atomic<bool> m_waitingForLock{false};
    bool m_uiWaiting = false;           // the user-interface thread waits for a job (RunAnswering)
    std::atomic<int> m_leftConnects{0}; // cancelled connects still running

    std::mutex m_queriesMutex;
    std::vector<TQuery*> m_queries;
};

template <typename F> auto TConnection::Run(F&& job) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        if (OnOwnThread())
            RunHere([&job] { job(); });
        else
            RunOnThread([&job] { job(); });
    } else {
        std::optional<R> result;
        if (OnOwnThread())
            RunHere([&job, &result] { result.emplace(job()); });
        else
            RunOnThread([&job, &result] { result.emplace(job()); });
        return std::move(*result);
    }
}
