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
// Settings (connection string, provider, mode) may be read and set from any
// thread; they are guarded by a mutex. Queries register themselves (TQuery) so
// that Close closes them first and so that a new statement on PostgreSQL first
// buffers the rest of any streaming result on the same connection (libpq can
// read only one result at a time per connection).
//
// Owned by value or unique_ptr by its user (the data module, a query frame);
// it must outlive its queries, and be closed before its thread ends.

#include "data/access/ConnectionString.h"

#include <QObject>
#include <QSqlDatabase>
#include <QThread>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class TQuery;
struct sqlite3;
struct pg_cancel;

enum class TConnectMode { cmRead, cmReadWrite };

class TConnection {
public:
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
    // exception is raised to the caller.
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

    // Opens (closing first when open). Raises Exception with the driver's own
    // message on failure (never containing the password); afterwards Connected()
    // tells the outcome. SQLite: a file that does not exist is refused with
    // "Database file not found: <path>" instead of being created empty.
    void Open(const std::string& user, const std::string& password);
    bool Connected() const { return m_connected.load(); }
    // Closes every query on this connection, then the connection. No-op when closed.
    void Close();
    // Interrupts the statement running on this connection, where the driver can
    // (SQLite, PostgreSQL); the statement then fails with the driver's error.
    // Any thread; does nothing when closed or idle.
    void Cancel();

    // The Qt connection; only on the connection's thread while connected.
    QSqlDatabase& Database();
    // The SQLite handle of the open connection (connection's thread), null for
    // other drivers: statements read their rows from it directly.
    sqlite3* SqliteHandle() const { return m_sqliteHandle; }
    // The driver of the open connection (valid while connected).
    TDriverKind OpenDriver() const { return m_openDriver; }

    // Used by TQuery.
    void RegisterQuery(TQuery* query);
    void UnregisterQuery(TQuery* query);
    // Before a statement runs on this connection (connection's thread): other
    // queries that still stream a result keep the rest of it in memory.
    void BeforeStatement(const TQuery* running);
    // The handle for a statement of our own beside the user's results (catalog
    // reads, applying changes), on the connection's thread. PostgreSQL carries
    // one result at a time per session, so while a query on this connection
    // still streams rows (the Data page's table, 30 rows read of a million)
    // such a statement would first have to read that result whole: then this
    // is a second session with the same login, opened on first use. Otherwise
    // it is Database() itself.
    QSqlDatabase& SideDatabase();

private:
    void RunOnThread(const std::function<void()>& job);
    void OpenOnThread(const TConnectionString& cs, TConnectMode mode, const std::string& user,
                      const std::string& password);
    void CloseOnThread();
    void ReleaseCancelHandles();

    std::unique_ptr<QObject> m_context; // lives on the connection's thread; Run targets it
    mutable std::mutex m_settingsMutex;
    TConnectionString m_connectionString;
    TConnectMode m_mode = TConnectMode::cmReadWrite;

    std::optional<QSqlDatabase> m_db; // connection's thread only
    std::optional<QSqlDatabase> m_side; // see SideDatabase; connection's thread only
    TConnectMode m_openMode = TConnectMode::cmReadWrite;
    // The login of the open connection, for opening the side session; kept only
    // while connected and never shown.
    std::string m_user;
    std::string m_password;
    std::string m_name;
    TDriverKind m_openDriver = TDriverKind::SQLite;
    std::atomic<bool> m_connected{false};

    std::mutex m_cancelMutex;
    sqlite3* m_sqliteHandle = nullptr;
    pg_cancel* m_pgCancel = nullptr;

    std::mutex m_queriesMutex;
    std::vector<TQuery*> m_queries;
};

template <typename F> auto TConnection::Run(F&& job) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        if (OnOwnThread())
            return job();
        RunOnThread([&job] { job(); });
    } else {
        if (OnOwnThread())
            return job();
        std::optional<R> result;
        RunOnThread([&job, &result] { result.emplace(job()); });
        return std::move(*result);
    }
}
