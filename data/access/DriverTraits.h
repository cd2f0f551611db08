#pragma once
// What each database provider needs from the access layer, in one constant
// record per provider: its names, what the connection string's keys mean for
// it, how it opens read-only, how a running statement is cancelled, how its
// identifiers are quoted, which catalog reads and type mapping it uses and
// which error codes say that its session is gone. Code that would otherwise
// decide by the kind of driver asks the record instead; a provider-specific
// algorithm stays in the file it belongs to and the record points to it.
//
// Constant data; any thread.

#include "data/access/ConnectionString.h"

#include <span>
#include <string>
#include <vector>

class QSqlDatabase;
class TFieldDefs;
struct TColumnInfo;
struct TDriverErrorParts;
struct TFieldDef;
struct TIndexDef;

// What the connection string's Data Source names.
enum class TDataSourceMeaning {
    File,       // a database file (relative: to DatabaseFolder()), or ":memory:"
    Host,       // the server's host; Initial Catalog names the database on it
    DataSource, // an ODBC data source name or a driver string ("Driver=...;Database=...")
};

// How Cancel() stops a statement that runs on the connection.
enum class TCancelWay {
    Interrupt,       // the client library's interrupt on the open handle (sqlite3_interrupt)
    CancelRequest,   // a cancel request prepared at open (PQgetCancel, PQcancel)
    KillQuery,       // KILL QUERY with the session's id, sent on a short second session
    StatementCancel, // SQLCancel on the handle of the statement running now
};

struct TDriverTraits {
    TDriverKind Kind;
    // Our provider name ("SQLite"), written as Provider and offered by the
    // connection-string dialog, and the Qt SQL driver's name ("QSQLITE").
    // Both name the provider in a connection string, in any letter case, as
    // does OtherName where one is given.
    const char* Provider;
    const char* QtDriver;
    const char* OtherName;

    // Connection string: what Data Source means. Only for Host does Initial
    // Catalog name the database and Data Source the host; otherwise Data
    // Source is the database itself. Port applies to every provider.
    TDataSourceMeaning DataSource;

    // Read-only opening: a connect option put before the Extended Properties,
    // or a statement run on every session right after it opens (nullptr: none).
    const char* ReadOnlyOption;
    const char* ReadOnlySessionSql;

    // The connect timeout and TCP keepalives of every session, as the
    // driver's connect options, put first so that Extended Properties may
    // change them (nullptr: none, a file has no network).
    const char* NetworkOptions;

    TCancelWay Cancel;
    // The session carries one result at a time: a statement first buffers the
    // rest of any result still streaming, catalog reads and applies take a
    // second session while one streams, and a session the server ended while
    // idle is looked for before each statement.
    bool OneResultPerSession;
    // Starting a transaction on a session may end every result the driver
    // still streams there without an error (Debian's SQLite ODBC driver does
    // when autocommit goes off): an apply first reads the rest of those.
    bool TransactionEndsStreaming;
    // Statements, applies and key columns go through the client library's own
    // handle rather than through Qt (SqliteCursor.h, SqliteColumns.h).
    bool OwnHandleStatements;

    // Identifiers: the quoting character; whether an unquoted name folds to
    // lower case (so a name with capitals needs quotes); whether a table name
    // may carry a schema or database before a dot; whether the catalog's names
    // compare with their letter case.
    char QuoteChar;
    bool FoldsUnquotedToLower;
    bool SchemaQualifiedNames;
    bool CaseSensitiveNames;

    // Literals in an INSERT script: bytes as '\x...' (otherwise X'...'), and a
    // backslash in a string read as an escape, so written twice.
    bool HexEscapeBytes;
    bool BackslashEscapes;

    // Binding parameters (dates and times always go as their text forms):
    // Booleans as 0 and 1.
    bool BindsBooleansAsIntegers;

    // Driver errors: whether the native code is added to the message.
    bool NativeCodeInMessage;
    // The error says the session is gone.
    bool (*IsConnectionLost)(const TDriverErrorParts& parts);

    // The field definition of a result's or table's column.
    TFieldDef (*FieldDefFromColumn)(const TColumnInfo& column);
    // Catalog reads on the given session; nullptr: what Qt's driver reports
    // (the table's record, its primary index, its lists of tables and views).
    TFieldDefs (*ReadFields)(QSqlDatabase& db, const std::string& table);
    std::vector<TIndexDef> (*ReadIndexes)(QSqlDatabase& db, const std::string& table);
    std::vector<std::vector<std::string>> (*ReadTables)(QSqlDatabase& db);
};

// The record of `kind`.
const TDriverTraits& Traits(TDriverKind kind);
// Every record, in the order the connection-string dialog offers them.
std::span<const TDriverTraits> AllDriverTraits();
