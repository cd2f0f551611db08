#pragma once
// Connection strings of the form "Key=Value;Key=Value": parsing, reading and
// writing keys, the choice of Qt SQL driver from the Provider key, and the
// servers a Data Source lists for PostgreSQL and MySQL.
//
// Keys compare without regard to case and keep the order in which they were
// written. A value may be quoted with '"' to hold ';' or blanks at its ends; a
// literal '"' inside quotes is written twice. User names and passwords never
// live in a connection string: keys that would carry them ("User ID", "UID",
// "User", "Password", "PWD") are dropped when a string is parsed and refused by
// Set, so they are never stored, shown or passed to a driver.
//
// Plain value type; any thread.

#include <string>
#include <utility>
#include <vector>

// The database families the access layer knows. Each maps to one Qt SQL driver;
// its record (DriverTraits.h) says what else it needs.
enum class TDriverKind { SQLite, PostgreSQL, MySQL, ODBC };

// Qt driver name ("QSQLITE", ...) and our provider name ("SQLite", ...).
const char* QtDriverName(TDriverKind kind);
const char* ProviderName(TDriverKind kind);

// Driver for a provider name: "SQLite", "PostgreSQL", "MySQL", "ODBC", "MSDASQL"
// (taken as ODBC) and the Qt names "QSQLITE", "QPSQL", "QMYSQL", "QODBC", all
// without regard to case; an empty name means SQLite. Raises
// "Unknown provider 'Foo'" for anything else.
TDriverKind DriverFromProvider(const std::string& provider);

// The ODBC provider's Data Source as Qt's ODBC driver is to be given it, with
// the keys that its driver needs added, as the driver manager's configuration
// names the driver (OdbcOptions.h).
std::string OdbcDatabaseName(const std::string& dataSource);

// Driver options "A=1;B=2" joined: `first`, then `then` (which wins where the
// driver takes the last of a repeated option). Either may be empty.
std::string JoinDriverOptions(const std::string& first, const std::string& then);

// One server of a Data Source that names hosts: the host as the driver is
// given it (an IPv6 address without its brackets, a PostgreSQL socket
// folder as written) and its own port, 0 when it has none (then the Port key,
// or the driver's default, applies).
struct TServerHost {
    std::string Host;
    int Port = 0;
    // As the user would write it in the list: "db2", "db2:3307", "[::1]:5433".
    std::string Label() const;
    bool operator==(const TServerHost&) const = default;
};

// The servers of a Data Source for PostgreSQL and MySQL/MariaDB: hosts
// separated by ',', each optionally followed by ':' and its port; an IPv6
// address with a port is written in brackets ("[::1]:5433"), one without may
// stand bare ("::1"); a PostgreSQL socket folder ("/run/postgresql") is taken
// whole. Blanks around entries are ignored; an empty Data Source gives no
// hosts (the driver's default server). Raises for a malformed list:
//   "Invalid host list 'a,,b': an empty entry"
//   "Invalid host list 'db:x': the port of 'db:x' is not a number from 1 to 65535"
//   "Invalid host list '[::1': no ']' after '[::1'"
//   "Invalid host list '[::1]x': unexpected text after '[::1]'"
//   "Invalid host list ':5432': no host before ':5432'"
std::vector<TServerHost> ParseHostList(const std::string& dataSource);

// The PostgreSQL session a list of hosts is to end on ("Target Session"),
// the values of libpq's target_session_attrs: read-write, any, read-only,
// primary, standby, prefer-standby (any letter case; empty: any). Returns the
// value in libpq's spelling; raises "Invalid Target Session 'x': use one of
// read-write, any, read-only, primary, standby, prefer-standby" otherwise.
std::string TargetSessionAttrs(const std::string& targetSession);

class TConnectionString {
public:
    TConnectionString() = default;

    // Raises Exception for a malformed text:
    //   "Invalid connection string: missing '=' in 'abc'"
    //   "Invalid connection string: missing key in '=abc'"
    //   "Invalid connection string: unterminated quote in 'Data Source=\"x'"
    //   "Invalid connection string: unexpected text after the quoted value of 'Key'"
    static TConnectionString Parse(const std::string& text);
    // The canonical text: "Key=Value" pairs joined by ';', values quoted only
    // where they must be.
    std::string ToString() const;

    // Value of `key` (any letter case); empty when absent.
    std::string Get(const std::string& key) const;
    bool Has(const std::string& key) const;
    // Sets (or, for an empty value, removes) `key`. Credential keys raise.
    void Set(const std::string& key, const std::string& value);
    void Remove(const std::string& key);
    const std::vector<std::pair<std::string, std::string>>& Pairs() const { return m_pairs; }

    // The named keys.
    std::string Provider() const { return Get("Provider"); }
    std::string DataSource() const { return Get("Data Source"); }
    // "Initial Catalog", or "Database" when that is absent.
    std::string Catalog() const;
    std::string Port() const { return Get("Port"); }
    std::string ExtendedProperties() const { return Get("Extended Properties"); }
    // "Target Session": which of several PostgreSQL hosts to end on.
    std::string TargetSession() const { return Get("Target Session"); }
    // The TLS keys (SSL Mode, SSL Root Cert, SSL Cert, SSL Key) are read by
    // TlsSettingsOf (TlsOptions.h).
    // DriverFromProvider(Provider()); raises for an unknown provider.
    TDriverKind Driver() const { return DriverFromProvider(Provider()); }

    // True for the keys that would carry a user name or a password.
    static bool IsCredentialKey(const std::string& key);

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};
