#include "data/access/Connection.h"

#include "data/access/CancelRequest.h"
#include "data/access/DriverError.h"
#include "data/access/DriverTraits.h"
#include "data/access/MysqlCursor.h"
#include "data/access/PgCursor.h"
#include "data/access/Query.h"
#include "data/access/SessionSocket.h"
#include "data/access/SqliteBusyWait.h"
#include "data/access/TlsOptions.h"
#include "platform/core/Exception.h"
#include "platform/core/ThreadHandOff.h"
#include "platform/secret/Wipe.h"
#include "platform/ui/AnsweringWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <algorithm>
#include <libpq-fe.h>
#include <mysql.h>
#include <poll.h>
#include <sql.h>
#include <sqlite3.h>
#include <thread>

namespace {

std::atomic<int> g_connectionCounter{0};

std::mutex g_databaseFolderMutex;
std::string g_databaseFolder; // guarded by g_databaseFolderMutex

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The PostgreSQL handle under a Qt connection, null for other drivers.
PGconn* PgHandle(const std::optional<QSqlDatabase>& db) {
    return db ? PostgresHandleOf(*db) : nullptr;
}

// A message of libpq's own, by the rule of every driver error; empty when
// libpq said nothing.
std::string LibpqText(const char* message) {
    const std::string text = QString::fromUtf8(message ? message : "").trimmed().toStdString();
    return text.empty() ? text : DriverErrorText(TDriverKind::PostgreSQL, TDriverErrorParts{text, {}, {}});
}

// What the server said on its own while a session was idle.
void NoteIdleMessage(void* arg, const PGresult* result) {
    const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0))
        *static_cast<std::string*>(arg) = LibpqText(PQresultErrorMessage(result));
}

// A server that ends a session between statements sends a last message
// (FATAL when the session is terminated, a WARNING on an immediate shutdown)
// and closes the socket; libpq notices only when it reads. Reads what has
// come, without waiting; true when the session is gone or ending, with the
// server's words in `text`. Reading and parsing ahead is what libpq does for
// a result that is still being read anyway (Qt's driver leaves the end of a
// forward-only result unread until the next statement), so nothing is lost.
bool IdleSessionEnded(PGconn* conn, std::string& text) {
    if (!conn)
        return false;
    // A few rounds: the server's last message, then the end of the stream.
    for (int round = 0; round < 4 && text.empty(); ++round) {
        if (PQstatus(conn) != CONNECTION_OK)
            break;
        pollfd fd{PQsocket(conn), POLLIN, 0};
        if (fd.fd < 0 || poll(&fd, 1, 0) <= 0 || !PQconsumeInput(conn))
            break;
        // Parsing hands a message that came while idle to the notice
        // receiver: ours for the moment, libpq's default one again after
        // (the Qt driver installs none of its own). Within a result, a
        // message becomes part of it, read by the driver as usual.
        const PQnoticeReceiver previous = PQsetNoticeReceiver(conn, &NoteIdleMessage, &text);
        PQisBusy(conn);
        PQsetNoticeReceiver(conn, previous, nullptr);
    }
    if (PQstatus(conn) == CONNECTION_BAD) {
        if (text.empty())
            text = LibpqText(PQerrorMessage(conn));
        if (text.empty())
            text = "the server closed the connection";
        return true;
    }
    return !text.empty();
}

// Never let a password reach a message, whatever a driver puts there.
std::string WithoutSecret(std::string message, const std::string& secret) {
    if (secret.size() < 3)
        return message;
    for (std::size_t pos = message.find(secret); pos != std::string::npos; pos = message.find(secret, pos))
        message.replace(pos, secret.size(), "***");
    return message;
}

} // namespace

void SetDatabaseFolder(const std::string& folder) {
    std::lock_guard lock(g_databaseFolderMutex);
    g_databaseFolder = folder;
}

std::string DatabaseFolder() {
    std::lock_guard lock(g_databaseFolderMutex);
    return g_databaseFolder;
}

TConnection::TConnection() : m_context(std::make_unique<QObject>()) {}

TConnection::~TConnection() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report. When the connection's thread has already
        // ended, release the driver here: nothing else can use it any more.
        try {
            CloseOnThread();
        } catch (...) {
        }
    }
    QThread* thread = m_context->thread();
    if (thread != QThread::currentThread() && thread && thread->isRunning())
        m_context.release()->deleteLater();
}

void TConnection::MoveToThread(QThread* thread) {
    if (Connected())
        throw Exception("Cannot move an open connection to another thread");
    if (!OnOwnThread())
        throw Exception("A connection can only be moved from the thread it belongs to");
    m_context->moveToThread(thread ? thread : QThread::currentThread());
}

QThread* TConnection::Thread() const {
    return m_context->thread();
}

void TConnection::RunOnThread(const std::function<void()>& job) {
    QThread* thread = m_context->thread();
    if (!thread || !thread->isRunning())
        throw Exception("The connection's thread is not running");
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onUiThread = app && QThread::currentThread() == app->thread();
    if (onUiThread && m_uiWaiting)
        throw Exception("The database is busy: the window waits for a statement on this connection");
    if (onUiThread && AnsweringScopeActive()) {
        RunAnswering(job, {});
        return;
    }
    std::exception_ptr error;
    // The job reads what this thread wrote before it and writes what this
    // thread reads after it returns: both ways through Qt's blocking call.
    auto call = HandedOff(
        [&] {
            try {
                RunHere(job);
            } catch (...) {
                error = std::current_exception();
            }
        },
        &error);
    const bool queued =
        QMetaObject::invokeMethod(m_context.get(), std::move(call), Qt::BlockingQueuedConnection);
    HandOffAcquire(&error);
    if (!queued)
        throw Exception("The connection's thread did not take the call");
    if (error)
        std::rethrow_exception(error);
}

namespace {

// A job handed to the connection's thread while the user-interface thread
// waits for it with its events running.
// Done and Left are atomic as well as guarded: the waits poll them, and what
// the job wrote (its Error, the caller's variables it filled) is handed to
// the waiting thread by Done, marked for the race checker with the call's
// address (ThreadHandOff.h).
struct TAnsweringCall {
    std::mutex Mutex;
    std::atomic<bool> Done{false};
    std::atomic<bool> Left{false}; // the caller stopped waiting (only for a job it may leave)
    std::exception_ptr Error;
};

// How long Stop waits for its cancel request before giving up on the server.
constexpr int GiveUpAfterMs = 5000;
// A job this short is waited for plainly, without running events.
constexpr std::chrono::milliseconds PlainWait{30};

} // namespace

void TConnection::RunAnswering(const std::function<void()>& job, std::function<void()> onLeft) {
    auto call = std::make_shared<TAnsweringCall>();
    const bool mayLeave = static_cast<bool>(onLeft);
    // A job the caller may leave runs a copy of its own, which owns what it
    // needs; any other lives on the caller's stack, which waits for it.
    auto copy = mayLeave ? std::make_shared<std::function<void()>>(job) : nullptr;
    const std::function<void()>* run = mayLeave ? copy.get() : &job;
    // The job reads what this thread wrote before it; this thread reads what
    // it wrote once Done is seen under the mutex.
    auto body = [this, run, copy, call, onLeft = std::move(onLeft)] {
        std::exception_ptr error;
        try {
            RunHere(*run);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(call->Mutex);
        call->Error = error;
        HandOffRelease(call.get());
        call->Done = true;
        if (call->Left && !error)
            onLeft();
    };
    if (!QMetaObject::invokeMethod(m_context.get(), HandedOff(std::move(body)), Qt::QueuedConnection))
        throw Exception("The connection's thread did not take the call");
    const auto plainUntil = std::chrono::steady_clock::now() + PlainWait;
    while (!call->Done.load() && std::chrono::steady_clock::now() < plainUntil)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    auto done = [&call] { return call->Done.load() || call->Left.load(); };
    if (!done()) {
        m_uiWaiting = true;
        std::shared_ptr<TCancelRequest> cancel;
        bool gaveUp = false;
        try {
            WaitAnswering(
                done,
                [this, &cancel, &call, mayLeave] {
                    if (mayLeave) {
                        std::lock_guard lock(call->Mutex);
                        call->Left = !call->Done.load();
                        return;
                    }
                    cancel = Cancel();
                },
                [this, &cancel, &gaveUp](int sinceStop) {
                    // SQLite's interrupt is local: repeated until it lands
                    // (one before the statement began is lost).
                    if (Traits(Driver()).Cancel == TCancelWay::Interrupt) {
                        Cancel();
                        return;
                    }
                    // A request that failed, or none in time: the server
                    // does not answer, so the connection gives up on it.
                    if (!gaveUp &&
                        (sinceStop >= GiveUpAfterMs || (cancel && cancel->Done && !cancel->Delivered))) {
                        gaveUp = true;
                        GiveUp();
                    }
                });
        } catch (...) {
            // The wait itself does not fail; a job on the caller's stack must
            // still end before it goes.
            while (!mayLeave && !call->Done.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_uiWaiting = false;
    }
    std::exception_ptr error;
    {
        std::lock_guard lock(call->Mutex);
        if (call->Left)
            throw EConnectCancelled();
        HandOffAcquire(call.get());
        error = call->Error;
    }
    if (error)
        std::rethrow_exception(error);
}

void TConnection::RunHere(const std::function<void()>& job) {
    // An event run while a statement here waits for a lock (SqliteBusyWait.h)
    // must not reach the handle: SQLite forbids it inside the wait.
    if (m_waitingForLock)
        throw Exception("The database is busy: a statement on this connection is waiting for a lock");
    if (m_runDepth == 0)
        AwaitPendingCancel();
    ++m_runDepth;
    try {
        job();
    } catch (...) {
        --m_runDepth;
        // A job inside another one leaves the judgement to the outer job,
        // which may still use what the inner one found gone.
        if (m_runDepth > 0)
            throw;
        std::rethrow_exception(LostFailure(std::current_exception()));
    }
    --m_runDepth;
    if (m_runDepth == 0 && m_connected && m_openDriver == TDriverKind::SQLite)
        ArmParkTimer();
}

void TConnection::ArmParkTimer() {
    if (!m_context || m_context->thread() != QThread::currentThread())
        return;
    if (!m_parkTimer) {
        m_parkTimer = new QTimer(m_context.get());
        m_parkTimer->setSingleShot(true);
        m_parkTimer->setInterval(ParkAfterMilliseconds);
        QObject::connect(m_parkTimer, &QTimer::timeout, m_context.get(), [this] { ParkIdleResults(); });
    }
    m_parkTimer->start();
}

void TConnection::ParkIdleResults() {
    if (!m_connected)
        return;
    // Not inside a job (an event run while a statement waits for a lock).
    if (m_runDepth > 0 || m_waitingForLock) {
        m_parkTimer->start();
        return;
    }
    std::vector<TQuery*> queries;
    {
        std::lock_guard lock(m_queriesMutex);
        queries = m_queries;
    }
    for (TQuery* query : queries)
        query->ParkOnThread();
}

std::exception_ptr TConnection::LostFailure(std::exception_ptr failure) {
    if (!m_connected)
        return failure; // closed, or already lost: the error is what it is
    std::string message;
    try {
        std::rethrow_exception(failure);
    } catch (const EConnectionLost& e) {
        MarkLostOnThread(e.what());
        return failure;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        return failure;
    }
    std::string driverText;
    if (!SessionGoneOnThread(&driverText))
        return failure;
    // Qt's driver often reports nothing for a statement on a session that
    // is gone; libpq's own message then tells what happened.
    if (message.rfind("Unknown database error", 0) == 0 && !driverText.empty())
        message = driverText;
    EConnectionLost lost(message);
    MarkLostOnThread(lost.what());
    return std::make_exception_ptr(lost);
}

void TConnection::MarkLostOnThread(const std::string& text) {
    m_lostText = text;
    m_connected = false;
    m_lost = true;
}

bool TConnection::SessionGoneOnThread(std::string* text) const {
    for (PGconn* conn : {PgHandle(m_db), PgHandle(m_side)}) {
        if (conn && PQstatus(conn) == CONNECTION_BAD) {
            if (text)
                *text = LibpqText(PQerrorMessage(conn));
            return true;
        }
    }
    return false;
}

void TConnection::EnsureConnected() {
    Run([this] {
        if (m_connected && Traits(m_openDriver).OneResultPerSession) {
            std::string text;
            if (IdleSessionEnded(PgHandle(m_db), text) || IdleSessionEnded(PgHandle(m_side), text))
                MarkLostOnThread(EConnectionLost(text).what());
        }
        // MySQL's client library notices a server gone between statements
        // only when the next one fails: the socket tells it now, so that the
        // next statement runs on the server found again (another of a list
        // of hosts) instead of failing. Not inside a transaction the user
        // began: its work went with the session, and the next statement
        // (a COMMIT, say) must fail and say so rather than run on a new one.
        if (m_connected && m_openDriver == TDriverKind::MySQL && m_runDepth == 1 && !MysqlInTransaction() &&
            MysqlSessionClosed())
            MarkLostOnThread(EConnectionLost("the server closed the connection").what());
        // Opening again inside another job would pull the session from under it.
        if (m_lost && m_runDepth == 1)
            ReopenOnThread();
        if (!m_connected)
            throw Exception("Not connected to a database");
    });
}

bool TConnection::MysqlInTransaction() const {
    // The server's status of its last answer, kept by the client library.
    for (const std::optional<QSqlDatabase>* db : {&m_db, &m_side})
        if (*db)
            if (const MYSQL* mysql = MysqlHandleOf(**db);
                mysql && (mysql->server_status & SERVER_STATUS_IN_TRANS))
                return true;
    return false;
}

bool TConnection::MysqlSessionClosed() {
    // Only a socket with nothing left to read and its far end closed counts:
    // rows of a result still on their way read as a live session (if the
    // server is gone, the statement that reads them says so).
    std::lock_guard lock(m_cancelMutex);
    return std::any_of(m_sockets.begin(), m_sockets.end(), [](int fd) { return PeerClosed(fd); });
}

std::pair<TConnectionString, TConnectMode> TConnection::OpenSettings() const {
    std::lock_guard lock(m_settingsMutex);
    return {m_connectionString, m_mode};
}

void TConnection::ReopenOnThread() {
    // Results still streaming from the lost session end with its message;
    // rows read before stay readable.
    std::vector<TQuery*> queries;
    {
        std::lock_guard lock(m_queriesMutex);
        queries = m_queries;
    }
    for (TQuery* query : queries)
        query->DropCursorOnThread(m_lostText);
    ReleaseDriverOnThread();
    const auto [cs, mode] = OpenSettings();
    // On failure the connection stays lost, with its login, for the next try.
    OpenOnThread(cs, mode, m_user, m_password);
    m_lost = false;
    m_lostText.clear();
    std::function<void()> reopened;
    {
        std::lock_guard lock(m_settingsMutex);
        reopened = m_onReopened;
    }
    if (reopened)
        reopened();
}

void TConnection::SetOnReopened(std::function<void()> handler) {
    std::lock_guard lock(m_settingsMutex);
    m_onReopened = std::move(handler);
}

void TConnection::SetConnectionString(const std::string& text) {
    TConnectionString parsed = TConnectionString::Parse(text);
    std::lock_guard lock(m_settingsMutex);
    m_connectionString = std::move(parsed);
}

std::string TConnection::ConnectionString() const {
    std::lock_guard lock(m_settingsMutex);
    return m_connectionString.ToString();
}

TServerInUse TConnection::ServerInUse() const {
    std::lock_guard lock(m_settingsMutex);
    return m_serverInUse;
}

std::string TConnection::Provider() const {
    std::lock_guard lock(m_settingsMutex);
    return m_connectionString.Provider();
}

void TConnection::SetProvider(const std::string& provider) {
    std::lock_guard lock(m_settingsMutex);
    m_connectionString.Set("Provider", provider);
}

void TConnection::SetMode(TConnectMode mode) {
    std::lock_guard lock(m_settingsMutex);
    m_mode = mode;
}

TConnectMode TConnection::Mode() const {
    std::lock_guard lock(m_settingsMutex);
    return m_mode;
}

TDriverKind TConnection::Driver() const {
    std::lock_guard lock(m_settingsMutex);
    return m_connectionString.Driver();
}

namespace {

// What an open needs, owned by its job: a job the window stopped waiting
// for runs on after the caller has gone.
struct TOpenArgs {
    TConnectionString Settings;
    TConnectMode Mode = TConnectMode::cmReadWrite;
    std::string User;
    std::string Password;
    ~TOpenArgs() { WipeString(Password); }
};

} // namespace

void TConnection::Open(const std::string& user, const std::string& password) {
    Close();
    auto args = std::make_shared<TOpenArgs>();
    std::tie(args->Settings, args->Mode) = OpenSettings();
    args->User = user;
    args->Password = password;
    std::function<void()> job = [this, args] {
        OpenOnThread(args->Settings, args->Mode, args->User, args->Password);
    };
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && !OnOwnThread() && AnsweringScopeActive() &&
        !m_uiWaiting) {
        // Cancel leaves the open to itself: what it opens is closed again.
        try {
            RunAnswering(job, [this] { CloseOnThread(); });
        } catch (const EConnectCancelled&) {
            // Counted until the job has run: queued after it, this ends the count.
            ++m_leftConnects;
            QMetaObject::invokeMethod(m_context.get(), HandedOff([this] { --m_leftConnects; }),
                                      Qt::QueuedConnection);
            throw;
        }
        return;
    }
    Run(job);
}

namespace {

// libpq's lists of hosts and ports: "db1,db2" and ",3307" (an empty port is
// libpq's default one), and whether any host has a port of its own.
struct TPgHostList {
    QString Hosts;
    QString Ports;
    bool OwnPorts = false;
};

TPgHostList PgHostList(const std::vector<TServerHost>& hosts, int port) {
    TPgHostList list;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (i > 0) {
            list.Hosts += u',';
            list.Ports += u',';
        }
        list.Hosts += Q(hosts[i].Host);
        const int own = hosts[i].Port > 0 ? hosts[i].Port : port;
        if (own > 0)
            list.Ports += QString::number(own);
        list.OwnPorts = list.OwnPorts || hosts[i].Port > 0;
    }
    return list;
}

// The Galera state of a MySQL/MariaDB server: empty for a node that takes
// statements (or a server without Galera), else why it is passed over.
std::string GaleraNodeProblem(QSqlDatabase& db, std::string& state) {
    QSqlQuery q(db);
    if (!q.exec(QString::fromLatin1("SHOW GLOBAL STATUS WHERE Variable_name IN "
                                    "('wsrep_ready', 'wsrep_local_state', 'wsrep_local_state_comment')")))
        return {}; // not a server that says: take it as it is
    QString ready, localState, comment;
    while (q.next()) {
        const QString name = q.value(0).toString().toLower();
        const QString value = q.value(1).toString();
        if (name == u"wsrep_ready")
            ready = value;
        else if (name == u"wsrep_local_state")
            localState = value;
        else if (name == u"wsrep_local_state_comment")
            comment = value;
    }
    if (ready.isEmpty() && localState.isEmpty())
        return {};
    state = comment.isEmpty() ? localState.toStdString() : comment.toStdString();
    if (!ready.isEmpty() && ready.compare(u"ON", Qt::CaseInsensitive) != 0)
        return "the Galera node is not ready (wsrep_ready is " + ready.toStdString() + ")";
    if (!localState.isEmpty() && localState != u"4")
        return "the Galera node is not synced (" + (state.empty() ? localState.toStdString() : state) + ")";
    return {};
}

// "encrypted (TLSv1.3)" or "not encrypted", as MariaDB's client library has
// the session.
std::string MysqlEncryption(const QSqlDatabase& db) {
    MYSQL* mysql = MysqlHandleOf(db);
    if (!mysql)
        return {};
    if (!mysql_get_ssl_cipher(mysql))
        return "not encrypted";
    const char* version = nullptr;
    if (mariadb_get_infov(mysql, MARIADB_CONNECTION_TLS_VERSION, &version) == 0 && version && *version)
        return std::string("encrypted (") + version + ")";
    return "encrypted";
}

} // namespace

std::string TServerInUse::Description() const {
    if (Host.empty())
        return {};
    std::string text = "Connected to " + Host;
    if (Count > 1)
        text += " (host " + std::to_string(Index + 1) + " of " + std::to_string(Count) + ")";
    if (!Role.empty())
        text += ", " + Role;
    if (!ReadOnlyReason.empty())
        text += "; read-only: " + ReadOnlyReason;
    if (!Encryption.empty())
        text += "; " + Encryption;
    return text;
}

void TConnection::OpenOnThread(const TConnectionString& cs, TConnectMode mode, const std::string& user,
                               const std::string& password) {
    const TDriverKind kind = cs.Driver();
    const TDriverTraits& traits = Traits(kind);
    const QString driverName = traits.QtDriver;
    if (!QSqlDatabase::isDriverAvailable(driverName))
        throw Exception("The database driver " + driverName.toStdString() + " is not installed");

    std::string options = cs.ExtendedProperties();
    QString databaseName = Q(cs.Catalog());
    std::vector<TServerHost> hosts;
    int port = -1;
    if (!cs.Port().empty()) {
        bool ok = false;
        port = Q(cs.Port()).trimmed().toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            throw Exception("Invalid port '" + cs.Port() + "'");
    }
    switch (traits.DataSource) {
    case TDataSourceMeaning::File: {
        const std::string source = cs.DataSource();
        if (source.empty())
            throw Exception("No database file given (Data Source)");
        QString path = Q(source);
        if (path != ":memory:") {
            if (QFileInfo(path).isRelative()) {
                const std::string folder = DatabaseFolder();
                path =
                    QDir(folder.empty() ? QCoreApplication::applicationDirPath() : Q(folder)).filePath(path);
            }
            path = QDir::cleanPath(path);
            if (!QFileInfo(path).isFile())
                throw Exception("Database file not found: " + path.toStdString());
        }
        databaseName = path;
        break;
    }
    case TDataSourceMeaning::DataSource:
        // With the keys its driver needs to hand out rows as they come.
        databaseName = Q(OdbcDatabaseName(cs.DataSource()));
        break;
    case TDataSourceMeaning::Host:
        hosts = ParseHostList(cs.DataSource());
        break;
    }
    if (mode == TConnectMode::cmRead && traits.ReadOnlyOption)
        options = JoinDriverOptions(traits.ReadOnlyOption, options);
    // TLS from its keys, before the user's own options, which may refine it.
    const TTlsSettings tls =
        traits.DataSource == TDataSourceMeaning::Host ? TlsSettingsOf(cs) : TTlsSettings{};
    if (kind == TDriverKind::PostgreSQL)
        options = JoinDriverOptions(PgTlsOptions(tls), options);
    else if (kind == TDriverKind::MySQL)
        options = JoinDriverOptions(MysqlTlsOptions(tls), options);
    // The connect timeout and keepalives first: the user's own options win.
    if (traits.NetworkOptions)
        options = JoinDriverOptions(traits.NetworkOptions, options);

    // One try at one server (a list of them for libpq, which walks it itself).
    // Leaves m_db open, or closed and reset with the driver's words returned.
    const auto attempt = [&](const QString& host, int hostPort,
                             const std::string& tryOptions) -> std::string {
        m_name = "querbit-connection-" + std::to_string(++g_connectionCounter);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(driverName, Q(m_name));
            db.setDatabaseName(databaseName);
            if (!host.isEmpty())
                db.setHostName(host);
            if (hostPort > 0)
                db.setPort(hostPort);
            db.setConnectOptions(Q(tryOptions));
            m_db = db;
        }
        std::string error;
        if (!m_db->open(Q(user), Q(password))) {
            error = DriverErrorText(kind, m_db->lastError());
            if (error.empty())
                error = "Cannot connect to the database";
            error = TlsRefusalText(error, tls, host.toStdString());
        } else if (mode == TConnectMode::cmRead && traits.ReadOnlySessionSql) {
            QSqlQuery q(*m_db);
            const char* sql = traits.ReadOnlySessionSql;
            if (!q.exec(sql))
                error = DriverErrorText(kind, q.lastError(), sql);
        }
        if (!error.empty()) {
            m_db->close();
            m_db.reset();
            QSqlDatabase::removeDatabase(Q(m_name));
        }
        return error;
    };

    TServerInUse inUse;
    inUse.Count = static_cast<int>(hosts.size());
    QString answeredHost;
    int answeredPort = port;
    std::string sideOptions = options;
    if (kind == TDriverKind::PostgreSQL) {
        // libpq tries the hosts in order, each with the connect timeout, and
        // ends on the first that gives the session asked for.
        const TPgHostList list = PgHostList(hosts, port);
        std::string pgOptions = options;
        if (!cs.TargetSession().empty())
            pgOptions = JoinDriverOptions("target_session_attrs=" + TargetSessionAttrs(cs.TargetSession()),
                                          pgOptions);
        if (list.OwnPorts)
            pgOptions = JoinDriverOptions("port=" + list.Ports.toStdString(), pgOptions);
        std::string error = attempt(list.Hosts, list.OwnPorts ? -1 : port, pgOptions);
        if (!error.empty())
            throw Exception(WithoutSecret(error, password));
        if (PGconn* conn = PgHandle(m_db)) {
            const QString pgHost = QString::fromUtf8(PQhost(conn));
            const int pgPort = QString::fromUtf8(PQport(conn)).toInt();
            for (std::size_t i = 0; i < hosts.size(); ++i) {
                const int listed = hosts[i].Port > 0 ? hosts[i].Port : port;
                if (Q(hosts[i].Host) == pgHost && (listed <= 0 || listed == pgPort)) {
                    inUse.Index = static_cast<int>(i);
                    inUse.Host = hosts[i].Label();
                    break;
                }
            }
            if (inUse.Host.empty() && !pgHost.isEmpty())
                inUse.Host = pgHost.toStdString();
            answeredHost = pgHost;
            answeredPort = pgPort;
            if (PQsslInUse(conn)) {
                const char* protocol = PQsslAttribute(conn, "protocol");
                inUse.Encryption = protocol ? std::string("encrypted (") + protocol + ")" : "encrypted";
            } else {
                inUse.Encryption = "not encrypted";
            }
        }
        QSqlQuery q(*m_db);
        if (q.exec(QString::fromLatin1(
                "SELECT pg_is_in_recovery(), current_setting('default_transaction_read_only')")) &&
            q.next()) {
            const bool standby = q.value(0).toBool();
            inUse.Role = standby ? "standby" : "primary";
            if (standby)
                inUse.ReadOnlyReason = "the server is a standby";
            else if (mode != TConnectMode::cmRead && q.value(1).toString() == u"on") // cmRead sets it itself
                inUse.ReadOnlyReason =
                    "the session's transactions are read-only (default_transaction_read_only)";
        }
    } else if (kind == TDriverKind::MySQL) {
        // The hosts in order, each with the connect timeout; in a list, a
        // Galera node that does not take statements is passed over.
        if (hosts.empty())
            hosts.push_back(TServerHost{});
        std::string errors;
        for (std::size_t i = 0; i < hosts.size() && !m_db; ++i) {
            const int hostPort = hosts[i].Port > 0 ? hosts[i].Port : port;
            std::string error = attempt(Q(hosts[i].Host), hostPort, options);
            std::string state;
            if (error.empty() && hosts.size() > 1) {
                error = GaleraNodeProblem(*m_db, state);
                if (!error.empty()) {
                    m_db->close();
                    m_db.reset();
                    QSqlDatabase::removeDatabase(Q(m_name));
                }
            } else if (error.empty()) {
                GaleraNodeProblem(*m_db, state);
            }
            if (!error.empty()) {
                if (hosts.size() == 1)
                    throw Exception(WithoutSecret(error, password));
                errors += (errors.empty() ? "" : "; ") + hosts[i].Label() + ": " + error;
                continue;
            }
            inUse.Index = static_cast<int>(i);
            inUse.Host = hosts[i].Host.empty() ? std::string() : hosts[i].Label();
            if (!state.empty())
                inUse.Role = "Galera node, " + state;
            answeredHost = Q(hosts[i].Host);
            answeredPort = hostPort;
            inUse.Encryption = MysqlEncryption(*m_db);
        }
        if (!m_db)
            throw Exception(WithoutSecret("Cannot connect to any of the hosts: " + errors, password));
    } else {
        std::string error = attempt(QString(), -1, options);
        if (!error.empty())
            throw Exception(WithoutSecret(error, password));
    }

    m_openDriver = kind;
    m_openMode = mode;
    m_user = user;
    m_password = password;
    m_sideHost = answeredHost;
    m_sidePort = answeredPort;
    m_sideOptions = sideOptions;
    {
        std::lock_guard lock(m_settingsMutex);
        m_serverInUse = inUse;
    }
    // The session's id, which Cancel() names in KILL QUERY, on the server
    // that answered.
    std::unique_ptr<TMysqlKillTarget> kill;
    if (traits.Cancel == TCancelWay::KillQuery) {
        QSqlQuery q(*m_db);
        if (q.exec(QString::fromLatin1("SELECT CONNECTION_ID()")) && q.next()) {
            bool ok = false;
            const qulonglong id = q.value(0).toULongLong(&ok);
            if (ok && id > 0) {
                kill = std::make_unique<TMysqlKillTarget>();
                kill->Host = answeredHost;
                kill->Port = answeredPort;
                kill->Options = Q(options);
                kill->User = user;
                kill->Password = password;
                kill->ThreadId = id;
            }
        }
    }
    {
        std::lock_guard lock(m_cancelMutex);
        const QVariant handle = m_db->driver()->handle();
        if (traits.OwnHandleStatements && handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_sqliteHandle = *static_cast<sqlite3* const*>(handle.data());
        if (traits.Cancel == TCancelWay::CancelRequest && handle.isValid() &&
            qstrcmp(handle.typeName(), "pg_conn*") == 0) {
            PGconn* conn = *static_cast<PGconn* const*>(handle.data());
            if (conn)
                m_pgCancel = std::shared_ptr<pg_cancel>(PQgetCancel(conn), &PQfreeCancel);
        }
        if (kill)
            m_mysqlKill = std::move(kill);
    }
    NoteSessionSocket(*m_db);
    // Our own wait in place of the driver's plain busy timeout, so the window
    // keeps answering while a lock is awaited.
    if (m_sqliteHandle)
        m_busyWait =
            std::make_unique<TSqliteBusyWait>(m_sqliteHandle, SqliteBusyTimeoutMs(options), m_waitingForLock);
    m_connected = true;
}

void TConnection::Close() {
    // Queries close on the caller's thread, so their controls hear it there.
    std::vector<TQuery*> queries;
    {
        std::lock_guard lock(m_queriesMutex);
        queries = m_queries;
    }
    for (TQuery* query : queries)
        query->Close();
    // The driver is looked at on its own thread only: a connect the user
    // left may still be opening it there.
    Run([this] {
        if (m_db || m_connected)
            CloseOnThread();
    });
}

void TConnection::CloseOnThread() {
    // No idle parking after the close: the timer's handler must not outlive
    // the connection (on a thread that has ended it never runs again).
    if (m_parkTimer && m_parkTimer->thread() == QThread::currentThread())
        m_parkTimer->stop();
    m_connected = false;
    m_lost = false;
    m_lostText.clear();
    m_user.clear();
    WipeString(m_password);
    ReleaseDriverOnThread();
    std::lock_guard lock(m_settingsMutex);
    m_serverInUse = {};
}

void TConnection::ReleaseDriverOnThread() {
    ReleaseCancelHandles();
    if (m_side) {
        m_side->close();
        m_side.reset();
        QSqlDatabase::removeDatabase(Q(m_name + "-side"));
    }
    if (m_db) {
        m_db->close();
        m_db.reset();
        QSqlDatabase::removeDatabase(Q(m_name));
    }
    m_busyWait.reset();
}

void TConnection::ReleaseCancelHandles() {
    std::lock_guard lock(m_cancelMutex);
    m_sqliteHandle = nullptr;
    // A cancel request under way keeps its own reference.
    m_pgCancel.reset();
    m_pendingCancel.reset(); // a request for the old session cannot reach a new one
    m_cancelInFlight = false;
    m_sockets.clear();
    m_mysqlKill.reset();
    m_odbcStatement = nullptr;
}

void TConnection::SetRunningStatement(const QSqlQuery* query) {
    void* statement = nullptr;
    if (query && Traits(m_openDriver).Cancel == TCancelWay::StatementCancel && query->result()) {
        // QODBC hands out its SQLHSTMT as a QVariant holding the handle.
        const QVariant handle = query->result()->handle();
        if (handle.isValid() && handle.metaType() == QMetaType::fromType<void*>())
            statement = *static_cast<void* const*>(handle.constData());
    }
    std::lock_guard lock(m_cancelMutex);
    m_odbcStatement = statement;
}

std::shared_ptr<TCancelRequest> TConnection::Cancel() {
    std::lock_guard lock(m_cancelMutex);
    if (m_sqliteHandle) {
        sqlite3_interrupt(m_sqliteHandle);
        return TCancelRequest::Settled(true);
    }
    // Under the lock: the statement's handle is not freed meanwhile.
    if (m_odbcStatement)
        return TCancelRequest::Settled(SQL_SUCCEEDED(SQLCancel(m_odbcStatement)));
    if (m_pgCancel)
        m_pendingCancel = SendPgCancel(m_pgCancel);
    else if (m_mysqlKill)
        m_pendingCancel = SendKillQuery(*m_mysqlKill);
    else
        return TCancelRequest::Settled(false);
    m_cancelInFlight = true;
    return m_pendingCancel;
}

void TConnection::AwaitPendingCancel() {
    // A request still on its way would stop the next statement instead of
    // the one it was meant for: the next one waits until it has landed (or
    // failed), a short while at most. Without one (the rule: every row of a
    // read comes through here) neither the lock nor the clock is asked.
    if (!m_cancelInFlight.load(std::memory_order_acquire))
        return;
    const auto until = std::chrono::steady_clock::now() + PendingCancelWait;
    for (;;) {
        {
            std::lock_guard lock(m_cancelMutex);
            if (!m_pendingCancel || m_pendingCancel->Done) {
                m_pendingCancel.reset();
                m_cancelInFlight = false;
                return;
            }
        }
        if (std::chrono::steady_clock::now() >= until)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TConnection::GiveUp() {
    // Under the lock: the driver closes a socket only after ReleaseCancelHandles
    // forgot it, so no other file can have taken its number.
    std::lock_guard lock(m_cancelMutex);
    for (int fd : m_sockets)
        ShutDownSocket(fd);
    // A request still on its way can only reach the session given up now.
    if (!m_sockets.empty()) {
        m_pendingCancel.reset();
        m_cancelInFlight = false;
    }
}

std::optional<TSocketKeepalive> TConnection::SessionKeepalive() {
    std::lock_guard lock(m_cancelMutex);
    if (m_sockets.empty())
        return std::nullopt;
    return ReadKeepalive(m_sockets.front());
}

void TConnection::NoteSessionSocket(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    int fd = -1;
    if (handle.isValid() && qstrcmp(handle.typeName(), "pg_conn*") == 0) {
        if (PGconn* conn = *static_cast<PGconn* const*>(handle.data()))
            fd = PQsocket(conn); // libpq sets its keepalives from the options
    } else if (MYSQL* mysql = MysqlHandleOf(db)) {
        fd = static_cast<int>(mysql_get_socket(mysql));
        SetKeepalive(fd);
    }
    if (fd < 0)
        return;
    std::lock_guard lock(m_cancelMutex);
    m_sockets.push_back(fd);
}

QSqlDatabase& TConnection::Database() {
    if (!OnOwnThread())
        throw Exception("The connection is used from a thread it does not belong to");
    if (!m_db || !Connected())
        throw Exception("Not connected to a database");
    return *m_db;
}

QSqlDatabase& TConnection::SideDatabase() {
    QSqlDatabase& main = Database();
    const TDriverTraits& traits = Traits(m_openDriver);
    if (!traits.OneResultPerSession)
        return main;
    if (!m_side) {
        bool streaming = false;
        {
            std::lock_guard lock(m_queriesMutex);
            for (const TQuery* query : m_queries)
                streaming = streaming || query->Streaming();
        }
        if (!streaming)
            return main;
        const QString name = Q(m_name + "-side");
        QSqlDatabase db = QSqlDatabase::cloneDatabase(main, name);
        // The server the main session is on, not the first of a list that
        // would answer now.
        if (!m_sideHost.isEmpty()) {
            db.setHostName(m_sideHost);
            db.setPort(m_sidePort);
            db.setConnectOptions(Q(m_sideOptions));
        }
        std::string error;
        if (!db.open(Q(m_user), Q(m_password))) {
            error = DriverErrorText(m_openDriver, db.lastError());
        } else if (m_openMode == TConnectMode::cmRead) {
            QSqlQuery q(db);
            if (traits.ReadOnlySessionSql && !q.exec(traits.ReadOnlySessionSql))
                error = DriverErrorText(m_openDriver, q.lastError());
        }
        if (!error.empty()) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw Exception(WithoutSecret(error, m_password));
        }
        m_side = db;
        NoteSessionSocket(*m_side);
    }
    return *m_side;
}

void TConnection::RegisterQuery(TQuery* query) {
    std::lock_guard lock(m_queriesMutex);
    if (std::find(m_queries.begin(), m_queries.end(), query) == m_queries.end())
        m_queries.push_back(query);
}

void TConnection::UnregisterQuery(TQuery* query) {
    std::lock_guard lock(m_queriesMutex);
    m_queries.erase(std::remove(m_queries.begin(), m_queries.end(), query), m_queries.end());
}

void TConnection::BeforeStatement(const TQuery* running) {
    if (Traits(m_openDriver).OneResultPerSession)
        BufferStreamingResults(running);
}

void TConnection::BeforeTransaction() {
    if (Traits(m_openDriver).TransactionEndsStreaming)
        BufferStreamingResults(nullptr);
}

void TConnection::BufferStreamingResults(const TQuery* except) {
    std::vector<TQuery*> queries;
    {
        std::lock_guard lock(m_queriesMutex);
        queries = m_queries;
    }
    for (TQuery* query : queries)
        if (query != except)
            query->BufferRemainingRows();
}
