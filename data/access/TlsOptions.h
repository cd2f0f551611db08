#pragma once
// TLS settings of a server connection: the SSL Mode, SSL Root Cert, SSL Cert
// and SSL Key keys of a connection string, read and checked, and turned into
// the options of the PostgreSQL and MySQL/MariaDB Qt drivers; and the words
// for a certificate the client library refused.
//
// The options are built so that no value can add an option of its own: a
// PostgreSQL value is quoted as libpq's connection strings quote values, and
// a value holding ';' (the separator of Qt's driver options, which the drivers
// split on before anything else) is refused, as are values with line breaks.
//
// Pure functions on values; any thread.

#include "data/access/ConnectionString.h"

#include <string>

enum class TSslMode { Disable, Prefer, Require, VerifyCa, VerifyFull };

struct TTlsSettings {
    TSslMode Mode = TSslMode::Prefer;
    bool ModeGiven = false; // SSL Mode was written (else libpq's own default applies, PGSSLMODE included)
    std::string RootCert;   // the CA file the server's certificate must be signed by
    std::string Cert;       // the client's certificate file
    std::string Key;        // the client's private key file
};

// "disable", "prefer", ... as written in the connection string.
const char* SslModeName(TSslMode mode);

// The TLS keys of `cs`. An absent SSL Mode is prefer. Raises for a mode not
// known ("Invalid SSL Mode 'x': use one of disable, prefer, require,
// verify-ca, verify-full") and for a file name that cannot be passed safely
// ("SSL Root Cert may not hold ';' or a line break").
TTlsSettings TlsSettingsOf(const TConnectionString& cs);

// libpq's options: "sslmode=verify-full;sslrootcert='/etc/ca.crt'" (a mode or
// a file not given is left to libpq's default: PGSSLMODE or prefer,
// ~/.postgresql/root.crt and so on).
std::string PgTlsOptions(const TTlsSettings& tls);

// Qt's MySQL driver options: SSL_CA, SSL_CERT, SSL_KEY. Empty for disable and
// for prefer without files (the MariaDB client then speaks plainly; it has no
// "TLS if the server offers it"). Require without files asks for TLS that
// checks nothing; verify-ca needs SSL Root Cert (the client library checks
// the chain only against a CA it is given). verify-full raises: Qt's MySQL
// driver of this system cannot ask the client library to check the host name,
// and a session that claims a check it did not make must not open.
std::string MysqlTlsOptions(const TTlsSettings& tls);

// The client library's message for a refused TLS session in words ("the
// server's certificate is not signed by ca.crt"); `host` is the host name the
// session was opened to. Returns `text` unchanged when it is no such refusal.
std::string TlsRefusalText(const std::string& text, const TTlsSettings& tls, const std::string& host);
