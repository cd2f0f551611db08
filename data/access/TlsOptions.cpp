/*
 * Reads the TLS keys of a connection string into a TTlsSettings, turns that into driver option
 * text for PostgreSQL or MySQL, and rewords the client library's refusals. TlsSettingsOf comes
 * first: it settles the mode and refuses file names holding a separator, and the two option
 * builders rely on that check because they join their options with ';' themselves. The PostgreSQL
 * builder quotes its values, while the MySQL one refuses values the driver would alter.
 * TlsRefusalText works afterwards on an error text, with the same settings. Nothing is kept
 * between calls.
 */
#include "data/access/TlsOptions.h"

#include "platform/core/Exception.h"
#include "platform/dataset/Like.h"

#include <array>
#include <utility>

namespace {

// Serves both directions, parsing in TlsSettingsOf and naming in SslModeName. A mode added to the
// enum needs a row here, or it can't be written in a connection string and is named "prefer". The
// error text in TlsSettingsOf lists the names separately.
constexpr std::array<std::pair<TSslMode, const char*>, 5> ModeNames{{
    {TSslMode::Disable, "disable"},
    {TSslMode::Prefer, "prefer"},
    {TSslMode::Require, "require"},
    {TSslMode::VerifyCa, "verify-ca"},
    {TSslMode::VerifyFull, "verify-full"},
}};

std::string Trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    const std::size_t first = s.find_first_not_of(blanks);
    // Text that is empty or all blanks has no first character to cut from, and substr would throw
    // on npos.
    if (first == std::string::npos)
        return {};
    // The count includes both ends: "  ca " has its first character at 2 and its last at 3, so 2
    // characters are kept.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// A file name passed inside driver options: ';' would end the option and a
// line break has no place in a file name the drivers take.
std::string SafeFile(const TConnectionString& cs, const char* key) {
    const std::string value = cs.Get(key);
    // The NUL needs its own search, since the character list is a C string and would end at it.
    if (value.find_first_of(";\r\n\t") != std::string::npos || value.find('\0') != std::string::npos)
        throw Exception(std::string(key) + " may not hold ';' or a line break");
    return value;
}

// libpq's quoting of a connection-string value: in single quotes, with '\'
// and '\'' escaped by a backslash.
std::string PgQuoted(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        // The backslash goes in before the character it escapes, so o'x.crt becomes 'o\'x.crt'
        // with the outer quotes.
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

// Qt's MySQL driver trims each value and folds runs of blanks into one: a
// name that would change so is refused rather than passed altered.
std::string MysqlValue(const char* key, const std::string& value) {
    // Single blanks inside a name pass, as in "my ca.crt".
    if (value != Trim(value) || value.find("  ") != std::string::npos)
        throw Exception(std::string(key) +
                        " cannot be passed to the MySQL driver: blanks at its ends or two in a row");
    return value;
}

std::string BaseName(const std::string& path) {
    // Without a slash the whole text is the name; /etc/ssl/ca.crt gives ca.crt.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The text between the quotes that follow `after` in `text`.
std::string QuotedAfter(const std::string& text, const std::string& after) {
    const std::size_t at = text.find(after);
    if (at == std::string::npos)
        return {};
    // The search starts behind the marker and skips whatever stands before the next quote. A
    // missing marker or quote gives the empty text, which the caller takes as not found.
    const std::size_t open = text.find('"', at + after.size());
    if (open == std::string::npos)
        return {};
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos)
        return {};
    return text.substr(open + 1, close - open - 1);
}

} // namespace

const char* SslModeName(TSslMode mode) {
    for (const auto& [m, name] : ModeNames)
        if (m == mode)
            return name;
    return "prefer";
}

TTlsSettings TlsSettingsOf(const TConnectionString& cs) {
    TTlsSettings tls;
    const std::string mode = Trim(cs.Get("SSL Mode"));
    // A mode of blanks only counts as absent: Mode stays Prefer and ModeGiven stays false, so
    // PgTlsOptions writes no sslmode.
    if (!mode.empty()) {
        bool known = false;
        for (const auto& [m, name] : ModeNames)
            if (SameTextAscii(mode, name)) {
                tls.Mode = m;
                tls.ModeGiven = true;
                known = true;
            }
        if (!known)
            throw Exception("Invalid SSL Mode '" + mode +
                            "': use one of disable, prefer, require, verify-ca, verify-full");
    }
    // The files are checked whatever the mode, so a bad name raises even with disable.
    tls.RootCert = SafeFile(cs, "SSL Root Cert");
    tls.Cert = SafeFile(cs, "SSL Cert");
    tls.Key = SafeFile(cs, "SSL Key");
    return tls;
}

std::string PgTlsOptions(const TTlsSettings& tls) {
    std::string out = tls.ModeGiven ? std::string("sslmode=") + SslModeName(tls.Mode) : std::string();
    // With TLS off the file options are left out, and the result is just the mode, if it was
    // given.
    if (tls.Mode == TSslMode::Disable)
        return out;
    // The pairs hold references to the strings in tls, so no file name is copied. Verify-ca with
    // /etc/ca.crt gives sslmode=verify-ca;sslrootcert='/etc/ca.crt'.
    for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"sslrootcert", tls.RootCert},
                                      {"sslcert", tls.Cert},
                                      {"sslkey", tls.Key}})
        if (!value.empty())
            out += (out.empty() ? "" : ";") + std::string(name) + "=" + PgQuoted(value);
    return out;
}

std::string MysqlTlsOptions(const TTlsSettings& tls) {
    // Tested first, so file names that MysqlValue would refuse do no harm when TLS is off.
    if (tls.Mode == TSslMode::Disable)
        return {};
    if (tls.Mode == TSslMode::VerifyFull)
        throw Exception(
            "SSL Mode verify-full is not available for MySQL/MariaDB here: the installed Qt MySQL "
            "driver cannot have the server's host name checked; use verify-ca");
    if (tls.Mode == TSslMode::VerifyCa && tls.RootCert.empty())
        throw Exception("SSL Mode verify-ca needs SSL Root Cert: the CA file the server's certificate is "
                        "checked against");
    std::string out;
    // Puts ';' before every option but the first.
    const auto add = [&out](const std::string& option) { out += (out.empty() ? "" : ";") + option; };
    // A CA is passed only where the certificate is to be checked: given it,
    // the client library refuses a certificate the CA did not sign.
    if (!tls.RootCert.empty() && tls.Mode == TSslMode::VerifyCa)
        add("SSL_CA=" + MysqlValue("SSL Root Cert", tls.RootCert));
    // The client's certificate and key are passed in prefer mode too. Either one leaves out
    // non-empty, so the cipher option below is then not added.
    if (!tls.Cert.empty())
        add("SSL_CERT=" + MysqlValue("SSL Cert", tls.Cert));
    if (!tls.Key.empty())
        add("SSL_KEY=" + MysqlValue("SSL Key", tls.Key));
    // TLS asked for without a file: the client library takes any cipher the
    // server offers and checks nothing.
    if (out.empty() && tls.Mode == TSslMode::Require)
        add("SSL_CIPHER=ALL");
    return out;
}

std::string TlsRefusalText(const std::string& text, const TTlsSettings& tls, const std::string& host) {
    // Stays empty until a known phrase is found; the first branch that matches decides.
    std::string reason;
    // libpq: server certificate for "db1" does not match host name "127.0.0.1"
    const std::string certFor = QuotedAfter(text, "server certificate for");
    if (!certFor.empty() && Contains(text, "does not match host name")) {
        const std::string asked = QuotedAfter(text, "does not match host name");
        reason = "the certificate is for " + certFor + ", not " + (asked.empty() ? host : asked);
    } else if (Contains(text, "Validation of SSL server certificate failed") ||
               Contains(text, "hostname mismatch") || Contains(text, "Hostname verification failed")) {
        // Host name phrases are tested before "certificate verify failed", so a message holding
        // both is reported as a wrong name rather than a wrong signer.
        reason = "the certificate is not for " + (host.empty() ? std::string("the host connected to") : host);
    } else if (Contains(text, "certificate verify failed") || Contains(text, "unable to get local issuer") ||
               Contains(text, "self-signed certificate") || Contains(text, "self signed certificate")) {
        reason = "the server's certificate is not signed by " +
                 (tls.RootCert.empty() ? std::string("a certificate authority this computer trusts")
                                       : BaseName(tls.RootCert));
    } else if (Contains(text, "certificate has expired")) {
        reason = "the server's certificate has expired";
    } else if (Contains(text, "server does not support SSL, but SSL was required")) {
        reason = "the server does not offer TLS, but SSL Mode " + std::string(SslModeName(tls.Mode)) +
                 " requires it";
    } else if (Contains(text, "root certificate file")) {
        // The full path is shown here, unlike the base name above, and the blank after it is added
        // only when there is a path.
        reason =
            "the CA file " + (tls.RootCert.empty() ? std::string() : tls.RootCert + " ") + "cannot be read";
    } else if ((Contains(text, "no encryption") && Contains(text, "pg_hba.conf")) ||
               Contains(text, "insecure transport are prohibited")) {
        reason = "the server takes only encrypted sessions, and this one is not (SSL Mode " +
                 std::string(SslModeName(tls.Mode)) + ")";
    }
    if (reason.empty())
        return text;
    // The library's own message follows after an empty line, so its details stay available.
    return "The secure connection was refused: " + reason + ".\n\n" + text;
}
