// TLS against the throwaway PostgreSQL and MariaDB servers started with --tls
// (scripts/with-postgres.sh, scripts/with-mariadb.sh): a CA of the run's own
// signed the server's certificate for localhost, and the servers take TCP
// sessions over TLS only. A checked session opens and says it is encrypted;
// another CA, another host name and a plain session are refused, each with
// its reason. Skipped when the servers run without TLS.
#include "data/access/Connection.h"
#include "platform/core/Exception.h"

#include <QCoreApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

struct TTlsServer {
    const char* Name;
    const char* ConnectionVariable; // QUERBIT_TEST_PG, ...
    const char* UserVariable;
    const char* PasswordVariable;
    const char* TlsDirVariable;
};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

class TlsServerTest : public ::testing::TestWithParam<TTlsServer> {
protected:
    void SetUp() override {
        base = Env(GetParam().ConnectionVariable);
        tlsDir = Env(GetParam().TlsDirVariable);
        if (base.empty() || tlsDir.empty())
            GTEST_SKIP() << GetParam().Name << " runs without TLS here (start it with --tls)";
        user = Env(GetParam().UserVariable);
        password = Env(GetParam().PasswordVariable);
    }

    bool Postgres() const { return std::string(GetParam().Name) == "PostgreSQL"; }
    // The name the certificate is for; MySQL's client library takes
    // "localhost" as its unix socket, so there the address it stands for.
    std::string CertHost() const { return Postgres() ? "localhost" : "127.0.0.1"; }

    // The server's connection string on `host`, with `tlsKeys` added.
    std::string On(const std::string& host, const std::string& tlsKeys) const {
        TConnectionString cs = TConnectionString::Parse(base);
        cs.Set("Data Source", host);
        return cs.ToString() + ";" + tlsKeys;
    }
    std::string Ca(const char* file) const { return tlsDir + "/" + file; }

    // Opens, and returns the error of the open ("" when it opened).
    std::string OpenError(TConnection& connection, const std::string& cs) const {
        connection.SetConnectionString(cs);
        try {
            connection.Open(user, password);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    std::string base, tlsDir, user, password;
};

TEST_P(TlsServerTest, ACheckedSessionOpensAndSaysItIsEncrypted) {
    // MySQL/MariaDB checks the chain only (verify-ca): see MysqlTlsOptions.
    const std::string mode = Postgres() ? "verify-full" : "verify-ca";
    TConnection connection;
    ASSERT_EQ(OpenError(connection, On(CertHost(), "SSL Mode=" + mode + ";SSL Root Cert=" + Ca("ca.crt"))),
              "");
    const TServerInUse inUse = connection.ServerInUse();
    EXPECT_EQ(inUse.Encryption.rfind("encrypted (TLSv1.", 0), 0u) << inUse.Encryption;
    EXPECT_NE(inUse.Description().find("; encrypted (TLSv1."), std::string::npos) << inUse.Description();
    connection.Close();

    // Require without a CA: encrypted, nothing checked.
    ASSERT_EQ(OpenError(connection, On("127.0.0.1", "SSL Mode=require")), "");
    EXPECT_EQ(connection.ServerInUse().Encryption.rfind("encrypted", 0), 0u);
}

TEST_P(TlsServerTest, RefusedSessionsSayWhy) {
    const std::string check = Postgres() ? "verify-full" : "verify-ca";
    struct Case {
        const char* What;
        std::string ConnectionString;
        std::string Reason; // empty: refused, the server's own words
    };
    const Case cases[] = {
        {"another CA", On(CertHost(), "SSL Mode=" + check + ";SSL Root Cert=" + Ca("other-ca.crt")),
         "the server's certificate is not signed by other-ca.crt"},
        {"a plain session on a server that takes only TLS", On(CertHost(), "SSL Mode=disable"),
         Postgres() ? "the server takes only encrypted sessions" : ""},
        {"another host name", On("127.0.0.1", "SSL Mode=verify-full;SSL Root Cert=" + Ca("ca.crt")),
         Postgres() ? "the certificate is for localhost, not 127.0.0.1" : "verify-full is not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TConnection connection;
        const std::string error = OpenError(connection, c.ConnectionString);
        EXPECT_FALSE(connection.Connected());
        ASSERT_FALSE(error.empty()) << "opened";
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        EXPECT_EQ(error.find(password), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsServerTest,
                         ::testing::Values(TTlsServer{"PostgreSQL", "QUERBIT_TEST_PG", "QUERBIT_TEST_PG_USER",
                                                      "QUERBIT_TEST_PG_PASSWORD", "QUERBIT_TEST_PG_TLS_DIR"},
                                           TTlsServer{
                                               "MariaDB", "QUERBIT_TEST_MYSQL", "QUERBIT_TEST_MYSQL_USER",
                                               "QUERBIT_TEST_MYSQL_PASSWORD", "QUERBIT_TEST_MYSQL_TLS_DIR"}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
