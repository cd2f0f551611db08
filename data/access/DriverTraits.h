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

// How the database reads a script's text: quotes, comments and the client
// commands its own command-line client takes from a script file. The script
// splitter (query/ScriptSplit.h) and the comment stripper
// (query/StripComments.h) cut and clean a text by these rules, so a statement
// ends where the server would see its end.
struct TSqlLexis {
    // '\' escapes the next character inside '...' and "..." (MySQL, MariaDB).
    bool BackslashEscapes = false;
    // E'...' strings, where '\' escapes the next character (PostgreSQL).
    bool EscapeStrings = false;
    // $$...$$ and $tag$...$tag$ bodies are quoted text.
    bool DollarQuotes = true;
    // "/* /* */ */" nests (PostgreSQL).
    bool NestedBlockComments = false;
    // '#' starts a comment to the end of the line (MySQL).
    bool HashComments = false;
    // "--" starts a comment only when a blank or the line's end follows (MySQL).
    bool DashCommentNeedsBlank = false;
    // "//" starts a comment to the end of the line.
    bool SlashComments = true;
    // "/*!...*/" and "/*M!...*/" are SQL the server runs (MySQL, MariaDB):
    // kept and sent.
    bool ExecutableComments = false;
    // A "DELIMITER x" line changes the statement separator, as the mysql
    // client takes it; the line itself is not sent.
    bool DelimiterCommand = false;
    // psql's meta-commands (a line starting with '\') and the inline data of
    // COPY ... FROM stdin, ended by a line "\.".
    bool PsqlCommands = false;
    // sqlite3's dot commands (".mode", ".import"): a line starting with '.'
    // where a statement would begin.
    bool DotCommands = false;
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

    // How a script reads on this database.
    TSqlLexis Lexis;
};

// The record of `kind`.
const TDriverTraits& Traits(TDriverKind kind);
// Every record, in the order the connection-string dialog offers them.
std::span<const TDriverTraits> AllDriverTraits();
