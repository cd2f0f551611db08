// TLS keys of a connection string turned into driver options, and the words
// for a certificate the client library refused: pure text rules, no server.
// The PostgreSQL options are read back with libpq's own parser, the way Qt's
// driver hands them over, so a file name can be seen to stay one value.
#include "data/access/TlsOptions.h"

#include "platform/core/Exception.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <map>
#include <string>

namespace {

// Takes the keys through the real connection string parser, so a case can quote a value to carry
// ';' into it. A refused mode or file name throws out of here, so the cases that expect that call
// it inside a try or EXPECT_THROW.
TTlsSettings Settings(const std::string& text) {
    return TlsSettingsOf(TConnectionString::Parse(text));
}

// libpq's reading of the options as Qt's PostgreSQL driver passes them
// (';' turned into ' ', after its own keys).
std::map<std::string, std::string> PgReading(const std::string& options) {
    std::string conninfo = "host=localhost dbname=x ";
    // Every ';' becomes a blank, even inside a quoted value: "sslmode=disable;sslcert='/c'" turns
    // into two options, but a ';' in a file name would change the name.
    for (char c : options)
        conninfo += c == ';' ? ' ' : c;
    char* error = nullptr;
    // Only parses, with no connection and no defaults filled in. A null result means a syntax
    // error, whose text the caller must free.
    PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &error);
    if (!parsed) {
        std::string text = error ? error : "?";
        PQfreemem(error);
        ADD_FAILURE() << "libpq refused " << conninfo << ": " << text;
        return {};
    }
    std::map<std::string, std::string> values;
    // The array ends at an entry with a null keyword. Options not in the string have a null value
    // and stay out of the map, so at() throws for one that was never passed.
    for (PQconninfoOption* o = parsed; o->keyword; ++o)
        if (o->val)
            values[o->keyword] = o->val;
    PQconninfoFree(parsed);
    return values;
}

TEST(TlsSettings, ReadsTheModeInAnyCaseAndDefaultsToPrefer) {
    const std::pair<const char*, TSslMode> cases[] = {
        {"Provider=PostgreSQL", TSslMode::Prefer},      {"SSL Mode=disable", TSslMode::Disable},
        {"ssl mode=REQUIRE", TSslMode::Require},        {"SSL Mode= Verify-CA ", TSslMode::VerifyCa},
        {"SSL Mode=verify-full", TSslMode::VerifyFull},
    };
    for (const auto& [text, mode] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Settings(text).Mode, mode);
    }
    try {
        Settings("SSL Mode=verify");
        // FAIL leaves the test by returning, not by throwing, so the handler below sees only the
        // exception from Settings.
        FAIL() << "an unknown mode was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "Invalid SSL Mode 'verify': use one of disable, prefer, require, verify-ca, verify-full");
    }
}

TEST(TlsSettings, RefusesFileNamesThatWouldEndAnOption) {
    for (const char* text :
         {"SSL Root Cert=\"/a;sslmode=disable\"", "SSL Cert=\"/a\nb\"", "SSL Key=\"/a\tb\""}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Settings(text), Exception);
    }
}

TEST(PgTlsOptions, EveryFileStaysOneValueForLibpq) {
    // Quotes, backslashes, blanks and a try at a second option inside a name.
    const std::string root = "/tmp/a b/it's\\ca.crt";
    // Put between quotes without escaping, this name would close its own value and read as
    // sslcert='/c' sslmode='disable', a second sslmode.
    const std::string cert = "/c' sslmode='disable";
    TTlsSettings tls;
    tls.Mode = TSslMode::VerifyFull;
    // Set by hand because no parser runs here. Prefer is also the mode of a string without the
    // key, so the mode alone cannot tell whether one was asked for.
    tls.ModeGiven = true;
    tls.RootCert = root;
    tls.Cert = cert;
    tls.Key = "/k=v.key";
    const auto values = PgReading(PgTlsOptions(tls));
    EXPECT_EQ(values.at("sslmode"), "verify-full");
    EXPECT_EQ(values.at("sslrootcert"), root);
    EXPECT_EQ(values.at("sslcert"), cert);
    EXPECT_EQ(values.at("sslkey"), "/k=v.key");
}

TEST(PgTlsOptions, DisablePassesOnlyTheModeAndNoModeLeavesLibpqsDefault) {
    EXPECT_EQ(PgTlsOptions(Settings("")), "") << "PGSSLMODE, else prefer";
    // A CA without a mode is still passed on, and sslmode is left out so that libpq chooses it.
    EXPECT_EQ(PgTlsOptions(Settings("SSL Root Cert=/ca.crt")), "sslrootcert='/ca.crt'");
    EXPECT_EQ(PgTlsOptions(Settings("SSL Mode=disable;SSL Root Cert=/ca.crt")), "sslmode=disable");
}

TEST(MysqlTlsOptions, AsksTheClientLibraryForWhatTheModeMeans) {
    // No mode and disable both give no options when no client certificate is set. A check is asked
    // for by passing SSL_CA, and require by a cipher list alone.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"SSL Mode=disable;SSL Root Cert=/ca.crt", ""},
        {"SSL Mode=require", "SSL_CIPHER=ALL"},
        // Without a check the CA is not passed: given it, the library checks.
        {"SSL Mode=require;SSL Root Cert=/ca.crt", "SSL_CIPHER=ALL"},
        {"SSL Mode=verify-ca;SSL Root Cert=/ca.crt", "SSL_CA=/ca.crt"},
        {"SSL Mode=verify-ca;SSL Root Cert=/ca.crt;SSL Cert=/c.crt;SSL Key=/c.key",
         "SSL_CA=/ca.crt;SSL_CERT=/c.crt;SSL_KEY=/c.key"},
        {"SSL Cert=/c.crt;SSL Key=/c.key", "SSL_CERT=/c.crt;SSL_KEY=/c.key"},
    };
    for (const auto& [text, options] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MysqlTlsOptions(Settings(text)), options);
    }
}

TEST(MysqlTlsOptions, RefusesWhatItCannotHonour) {
    // The second member is a fragment of the expected message. The verify-full case has its CA, so
    // the refusal can only come from the mode.
    const std::pair<const char*, const char*> cases[] = {
        {"SSL Mode=verify-ca", "needs SSL Root Cert"},
        {"SSL Mode=verify-full;SSL Root Cert=/ca.crt", "verify-full is not available"},
        // Qt's MySQL driver would fold the blanks: another file would be read.
        {"SSL Mode=verify-ca;SSL Root Cert=\"/a  b/ca.crt\"", "two in a row"},
        {"SSL Mode=verify-ca;SSL Root Cert=\" /ca.crt\"", "blanks at its ends"},
    };
    for (const auto& [text, words] : cases) {
        SCOPED_TRACE(text);
        try {
            MysqlTlsOptions(Settings(text));
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "taken";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(words), std::string::npos) << e.Message();
        }
    }
}

TEST(TlsRefusalText, SaysWhyInWords) {
    TTlsSettings tls;
    tls.Mode = TSslMode::VerifyFull;
    // The reasons below name only the last part of this path, other-ca.crt.
    tls.RootCert = "/etc/querbit/other-ca.crt";
    struct Case {
        const char* Library;
        const char* Reason;
    };
    const Case cases[] = {
        {"connection to server at \"localhost\" (127.0.0.1), port 5432 failed: SSL error: certificate verify "
         "failed",
         "the server's certificate is not signed by other-ca.crt"},
        {"TLS/SSL error: self-signed certificate in certificate chain (2026)",
         "the server's certificate is not signed by other-ca.crt"},
        {"connection to server at \"127.0.0.1\", port 5432 failed: server certificate for \"localhost\" (and "
         "1 "
         "other name) does not match host name \"127.0.0.1\"",
         "the certificate is for localhost, not 127.0.0.1"},
        {"TLS/SSL error: Validation of SSL server certificate failed (2026)",
         "the certificate is not for db1"},
        {"FATAL:  no pg_hba.conf entry for host \"127.0.0.1\", user \"u\", database \"d\", no encryption",
         "the server takes only encrypted sessions"},
        {"connection to server at \"db1\" failed: server does not support SSL, but SSL was required",
         "the server does not offer TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Library);
        const std::string text = TlsRefusalText(c.Library, tls, "db1");
        // Searching backwards from position 0 can match only at the start, so this checks a
        // prefix.
        EXPECT_EQ(text.rfind(std::string("The secure connection was refused: ") + c.Reason, 0), 0u) << text;
        EXPECT_NE(text.find(c.Library), std::string::npos) << "the library's own words are kept";
    }
    // A failure that has nothing to do with TLS comes back unchanged, without the prefix, even
    // though the settings ask for a full check.
    EXPECT_EQ(TlsRefusalText("password authentication failed for user \"u\"", tls, "db1"),
              "password authentication failed for user \"u\"");
}

} // namespace
