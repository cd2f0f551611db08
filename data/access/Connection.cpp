#include "data/access/Connection.h"

#include "data/access/Query.h"
#include "platform/core/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

std::atomic<int> g_connectionCounter{0};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string ErrorText(const QSqlError& error) {
    return error.text().trimmed().toStdString();
}

// Never let a password reach a message, whatever a driver puts there.
std::string WithoutSecret(std::string message, const std::string& secret) {
    if (secret.size() < 3)
        return message;
    for (std::size_t pos = message.find(secret); pos != std::string::npos; pos = message.find(secret, pos))
        message.replace(pos, secret.size(), "***");
    return message;
}

std::string JoinOptions(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + ";" + b;
}

} // namespace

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
    std::exception_ptr error;
    const bool queued = QMetaObject::invokeMethod(
        m_context.get(),
        [&] {
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!queued)
        throw Exception("The connection's thread did not take the call");
    if (error)
        std::rethrow_exception(error);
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

void TConnection::Open(const std::string& user, const std::string& password) {
    Close();
    TConnectionString cs;
    TConnectMode mode;
    {
        std::lock_guard lock(m_settingsMutex);
        cs = m_connectionString;
        mode = m_mode;
    }
    Run([&] { OpenOnThread(cs, mode, user, password); });
}

void TConnection::OpenOnThread(const TConnectionString& cs, TConnectMode mode, const std::string& user,
                               const std::string& password) {
    const TDriverKind kind = cs.Driver();
    const QString driverName = QtDriverName(kind);
    if (!QSqlDatabase::isDriverAvailable(driverName))
        throw Exception("The database driver " + driverName.toStdString() + " is not installed");

    std::string options = cs.ExtendedProperties();
    QString databaseName = Q(cs.Catalog());
    QString host = Q(cs.DataSource());
    int port = -1;
    if (!cs.Port().empty()) {
        bool ok = false;
        port = Q(cs.Port()).trimmed().toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            throw Exception("Invalid port '" + cs.Port() + "'");
    }
    switch (kind) {
    case TDriverKind::SQLite: {
        const std::string source = cs.DataSource();
        if (source.empty())
            throw Exception("No database file given (Data Source)");
        QString path = Q(source);
        if (path != ":memory:") {
            if (QFileInfo(path).isRelative())
                path = QDir(QCoreApplication::applicationDirPath()).filePath(path);
            path = QDir::cleanPath(path);
            if (!QFileInfo(path).isFile())
                throw Exception("Database file not found: " + path.toStdString());
        }
        databaseName = path;
        host.clear();
        if (mode == TConnectMode::cmRead)
            options = JoinOptions("QSQLITE_OPEN_READONLY", options);
        break;
    }
    case TDriverKind::ODBC:
        databaseName = Q(cs.DataSource());
        host.clear();
        if (mode == TConnectMode::cmRead)
            options = JoinOptions("SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY", options);
        break;
    case TDriverKind::PostgreSQL:
    case TDriverKind::MySQL:
        break;
    }

    m_name = "querbit-connection-" + std::to_string(++g_connectionCounter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driverName, Q(m_name));
        db.setDatabaseName(databaseName);
        if (!host.isEmpty())
            db.setHostName(host);
        if (port > 0)
            db.setPort(port);
        db.setConnectOptions(Q(options));
        m_db = db;
    }
    const bool opened = m_db->open(Q(user), Q(password));
    std::string error;
    if (!opened) {
        error = ErrorText(m_db->lastError());
        if (error.empty())
            error = "Cannot connect to the database";
    } else if (mode == TConnectMode::cmRead &&
               (kind == TDriverKind::PostgreSQL || kind == TDriverKind::MySQL)) {
        QSqlQuery q(*m_db);
        const char* sql = kind == TDriverKind::PostgreSQL
                              ? "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"
                              : "SET SESSION TRANSACTION READ ONLY";
        if (!q.exec(sql))
            error = ErrorText(q.lastError());
    }
    if (!error.empty()) {
        m_db->close();
        m_db.reset();
        QSqlDatabase::removeDatabase(Q(m_name));
        throw Exception(WithoutSecret(error, password));
    }

    m_openDriver = kind;
    m_openMode = mode;
    m_user = user;
    m_password = password;
    {
        std::lock_guard lock(m_cancelMutex);
        const QVariant handle = m_db->driver()->handle();
        if (kind == TDriverKind::SQLite && handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_sqliteHandle = *static_cast<sqlite3* const*>(handle.data());
        if (kind == TDriverKind::PostgreSQL && handle.isValid() &&
            qstrcmp(handle.typeName(), "pg_conn*") == 0) {
            PGconn* conn = *static_cast<PGconn* const*>(handle.data());
            if (conn)
                m_pgCancel = PQgetCancel(conn);
        }
    }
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
    if (!m_db && !Connected())
        return;
    Run([this] { CloseOnThread(); });
}

void TConnection::CloseOnThread() {
    ReleaseCancelHandles();
    m_connected = false;
    m_user.clear();
    m_password.clear();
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
}

void TConnection::ReleaseCancelHandles() {
    std::lock_guard lock(m_cancelMutex);
    m_sqliteHandle = nullptr;
    if (m_pgCancel) {
        PQfreeCancel(m_pgCancel);
        m_pgCancel = nullptr;
    }
}

void TConnection::Cancel() {
    std::lock_guard lock(m_cancelMutex);
    if (m_sqliteHandle)
        sqlite3_interrupt(m_sqliteHandle);
    if (m_pgCancel) {
        char message[256] = {};
        PQcancel(m_pgCancel, message, sizeof message);
    }
}

QSqlDatabase& TConnection::Database() {
    if (!m_db || !Connected())
        throw Exception("Not connected to a database");
    if (!OnOwnThread())
        throw Exception("The connection is used from a thread it does not belong to");
    return *m_db;
}

QSqlDatabase& TConnection::SideDatabase() {
    QSqlDatabase& main = Database();
    if (m_openDriver != TDriverKind::PostgreSQL)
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
        std::string error;
        if (!db.open(Q(m_user), Q(m_password))) {
            error = ErrorText(db.lastError());
        } else if (m_openMode == TConnectMode::cmRead) {
            QSqlQuery q(db);
            if (!q.exec("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))
                error = ErrorText(q.lastError());
        }
        if (!error.empty()) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw Exception(WithoutSecret(error, m_password));
        }
        m_side = db;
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
    if (m_openDriver != TDriverKind::PostgreSQL)
        return;
    std::vector<TQuery*> queries;
    {
        std::lock_guard lock(m_queriesMutex);
        queries = m_queries;
    }
    for (TQuery* query : queries)
        if (query != running)
            query->BufferRemainingRows();
}
