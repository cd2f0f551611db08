// A fixture table of every type each server has, exported from the server by
// the program (as the export worker's target is made for its driver) to an
// INSERT script and to CSV, and loaded back into empty copies of the table by
// the server's own client: the script through psql or mariadb, the CSV
// through psql's \copy ... csv header or the LOAD DATA statement the README
// gives. The copies hold the same rows as the fixture, compared with EXCEPT
// both ways, whether the exporting process runs in UTC or in New York. The
// CSV loaded by the program's own Load from file into an empty copy, applied,
// gives the same rows too. Each server's part skips when its test server is
// not running.
#include "ExportTestSupport.h"
#include "data/LoadFile.h"
#include "data/TableData.h"
#include "data/TableTree.h"
#include "data/access/Connection.h"
#include "data/access/ConnectionString.h"
#include "data/access/Identifier.h"
#include "data/access/Query.h"
#include "export/SaveThread.h"
#include "support/TestDatabases.h"
#include "tests/data/DataModuleFixture.h"

#include <QTreeWidget>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace exporttest;

namespace {

// The process's time zone set for the life of the scope, then restored.
class TProcessZone {
public:
    explicit TProcessZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TProcessZone() {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TProcessZone(const TProcessZone&) = delete;
    TProcessZone& operator=(const TProcessZone&) = delete;

private:
    std::optional<std::string> m_old;
};

// The 256 byte values in order, as hex digits.
std::string AllBytesHex() {
    std::string hex;
    for (int i = 0; i < 256; ++i) {
        const char digits[] = "0123456789abcdef";
        hex += digits[i >> 4];
        hex += digits[i & 15];
    }
    return hex;
}

// One server: how its own client runs a file of statements, the fixture in its
// types, how a copy of the fixture's table is made and how its loader reads
// our CSV.
class TPeer {
public:
    virtual ~TPeer() = default;
    virtual bool Available() const = 0;
    virtual TDriverKind Driver() const = 0;
    virtual std::string ConnectionString() const = 0;
    virtual std::string User() const = 0;
    virtual std::string Password() const = 0;
    // Runs the statements of `file` with the server's client, stopping at the
    // first error; one value per line for a query of one column.
    virtual TRun Client(const std::string& file) const = 0;
    // Statements the client runs first.
    virtual std::string Prelude() const = 0;
    // The fixture table `fix` with its rows.
    virtual std::string Fixture() const = 0;
    virtual std::string EmptyCopy(const std::string& table) const = 0;
    virtual std::string LoadCsv(const std::string& file, const std::string& table) const = 0;
    // The rows of `table` as EXCEPT compares them exactly.
    virtual std::string Rows(const std::string& table) const { return "select * from " + table; }
};

class TPostgresPeer : public TPeer {
public:
    TPostgresPeer() : m_pg(PostgresServer()) {}
    bool Available() const override { return m_pg.Available; }
    TDriverKind Driver() const override { return TDriverKind::PostgreSQL; }
    std::string ConnectionString() const override { return m_pg.ConnectionString; }
    std::string User() const override { return m_pg.User; }
    std::string Password() const override { return m_pg.Password; }
    TRun Client(const std::string& file) const override {
        const TConnectionString cs = TConnectionString::Parse(m_pg.ConnectionString);
        ::setenv("PGPASSWORD", m_pg.Password.c_str(), 1);
        const TRun run = RunCommand("psql -X -q -A -t -v ON_ERROR_STOP=1 -h " + ShellQuote(cs.DataSource()) +
                                    " -p " + ShellQuote(cs.Port()) + " -U " + ShellQuote(m_pg.User) + " -d " +
                                    ShellQuote(cs.Catalog()) + " -f " + ShellQuote(file));
        ::unsetenv("PGPASSWORD");
        return run;
    }
    std::string Prelude() const override {
        return "set client_encoding to 'UTF8';\nset search_path to " + m_pg.Schema + ";\n";
    }
    std::string Fixture() const override {
        // Microseconds, offsets of other zones, infinities, every byte value,
        // 30 digits, the float specials, texts that CSV and \copy read apart.
        // (A text holding a line that is \. alone cannot come back: the
        // server's CSV reading ends the data there even inside quotes.)
        return "drop table if exists fix;\n"
               "create table fix (id integer primary key, b boolean, bin bytea, ts timestamp(6), "
               "tz timestamptz, t time(6), d date, n numeric(30,10), f double precision, i8 bigint, "
               "vc varchar(60), txt text);\n"
               "insert into fix values\n"
               "(1, true, '\\x" +
               AllBytesHex() +
               "', '2024-03-30 01:30:00.123456', '2024-03-30 01:30:00.123456+05:30', '15:13:11.79328', "
               "'2024-02-29', 12345678901234567890.0123456789, 0.1, 9223372036854775807, "
               "'say \"hi\", \\ back\\slash\\', E'two\\r\\nlines \xF0\x9F\x98\x80'),\n"
               "(2, false, '\\x', '-infinity', 'infinity', '00:00:00.000001', '-infinity', -0.0000000001, "
               "1e300, -9223372036854775808, '', ''),\n"
               "(3, null, null, null, null, null, null, null, null, null, null, null),\n"
               "(4, true, '\\x5c2e0d0a', 'infinity', '-infinity', '23:59:59.999999', 'infinity', 0, "
               "'Infinity', 0, 'NULL', '\\.'),\n"
               "(5, false, '\\x00', '1999-12-31 23:59:59.999999', '2024-03-30 01:30:00-04', '12:00:00', "
               "'2000-01-01', -1, '-Infinity', 1, '\\N', E'a\\r\\n\\\\.x\\r\\nb'),\n"
               "(6, true, '\\xff', '2024-03-10 02:30:00', '2024-11-03 01:30:00-05', '00:00:00', "
               "'2024-03-10', 1, 'NaN', 2, 'a,b', '\"');\n"
               // One column, so that a value \. stands alone on its line.
               "drop table if exists lone;\n"
               "create table lone (txt text);\n"
               "insert into lone values ('\\.'), ('x'), (null), ('');\n";
    }
    std::string EmptyCopy(const std::string& table) const override {
        return "drop table if exists " + table + ";\ncreate table " + table + " (like fix including all);\n";
    }
    std::string LoadCsv(const std::string& file, const std::string& table) const override {
        return "\\copy " + table + " from '" + file + "' csv header\n";
    }

private:
    TPgServer m_pg;
};

class TMariaDbPeer : public TPeer {
public:
    TMariaDbPeer() : m_my(MariaDbServer()) {}
    bool Available() const override { return m_my.Available; }
    TDriverKind Driver() const override { return TDriverKind::MySQL; }
    std::string ConnectionString() const override { return m_my.ConnectionString; }
    std::string User() const override { return m_my.User; }
    std::string Password() const override { return m_my.Password; }
    TRun Client(const std::string& file) const override {
        const TConnectionString cs = TConnectionString::Parse(m_my.ConnectionString);
        ::setenv("MYSQL_PWD", m_my.Password.c_str(), 1);
        const TRun run = RunCommand("mariadb --no-defaults --protocol=tcp -h " + ShellQuote(cs.DataSource()) +
                                    " -P " + ShellQuote(cs.Port()) + " -u " + ShellQuote(m_my.User) +
                                    " --default-character-set=utf8mb4 --local-infile=1 -N -B " +
                                    ShellQuote(m_my.Database) + " < " + ShellQuote(file));
        ::unsetenv("MYSQL_PWD");
        return run;
    }
    std::string Prelude() const override { return "set time_zone = '+00:00';\n"; }
    std::string Fixture() const override {
        return "drop table if exists fix;\n"
               "create table fix (id int primary key, b bit(1), bo boolean, bin blob, dt datetime(6), "
               "t time(6), ts timestamp(6) null default null, d date, n decimal(30,10), f double, "
               "i8 bigint, vc varchar(60), txt text) character set utf8mb4;\n"
               "insert into fix values\n"
               "(1, 1, true, X'" +
               AllBytesHex() +
               "', '2024-03-30 01:30:00.123456', '15:13:11.793280', '2024-03-30 01:30:00.123456', "
               "'2024-02-29', 12345678901234567890.0123456789, 0.1, 9223372036854775807, "
               "'say \"hi\", \\\\ back\\\\slash\\\\', 'two\\r\\nlines \xF0\x9F\x98\x80'),\n"
               "(2, 0, false, X'', '1000-01-01 00:00:00.000001', '00:00:00.000001', "
               "'1970-01-01 00:00:01.000001', '1000-01-01', -0.0000000001, 1e300, -9223372036854775808, '', "
               "''),\n"
               "(3, null, null, null, null, null, null, null, null, null, null, null, null),\n"
               "(4, 1, true, X'5C4E0D0A', '9999-12-31 23:59:59.999999', '23:59:59.999999', "
               "'2038-01-19 03:14:07.999999', '9999-12-31', 0, -2.5, 0, 'NULL', '\\\\N'),\n"
               "(5, 0, false, X'00', '2024-03-10 02:30:00', '12:00:00', '2024-03-10 07:30:00', '2024-03-10', "
               "-1, 1e-300, 1, 'null', 'a\\tb\\0c'),\n"
               "(6, 1, false, X'FF', '2024-11-03 01:30:00.5', '00:00:00', '2024-11-03 06:30:00', "
               "'2024-11-03', 1, -0.000001, 2, 'a,b', '\"\\\\');\n";
    }
    std::string EmptyCopy(const std::string& table) const override {
        return "drop table if exists " + table + ";\ncreate table " + table + " like fix;\n";
    }
    std::string LoadCsv(const std::string& file, const std::string& table) const override {
        // The README's statement: binary columns through UNHEX, BIT columns
        // through CAST.
        return "load data local infile '" + file + "' into table " + table +
               " character set utf8mb4 fields terminated by ',' optionally enclosed by '\"'"
               " lines terminated by '\\r\\n' ignore 1 lines"
               " (id, @b, bo, @bin, dt, t, ts, d, n, f, i8, vc, txt)"
               " set b = cast(@b as unsigned), bin = unhex(@bin);\n";
    }
    std::string Rows(const std::string& table) const override {
        // The texts as their bytes: the columns' collation takes 'a' for 'A'
        // and for 'a '.
        return "select id, b, bo, bin, dt, t, ts, d, n, f, i8, cast(vc as binary), cast(txt as binary) "
               "from " +
               table;
    }

private:
    TMariaDbServer m_my;
};

// Rows of `original` missing from `copy`, rows of `copy` missing from
// `original`, and the difference of their counts: three zeros when they are
// the same.
std::string Differences(const TPeer& peer, const std::string& original, const std::string& copy) {
    return "select count(*) from (" + peer.Rows(original) + " except " + peer.Rows(copy) +
           ") missing;\nselect count(*) from (" + peer.Rows(copy) + " except " + peer.Rows(original) +
           ") extra;\nselect (select count(*) from " + copy + ") - (select count(*) from " + original +
           ");\n";
}

class ServerRoundTrip : public ::testing::TestWithParam<std::shared_ptr<TPeer>> {
protected:
    void SetUp() override {
        if (!Peer().Available())
            GTEST_SKIP() << ProviderName(Peer().Driver()) << " test server not available";
        Run(Peer().Fixture());
        m_connection.SetConnectionString(Peer().ConnectionString());
        m_connection.Open(Peer().User(), Peer().Password());
    }

    const TPeer& Peer() const { return *GetParam(); }

    // Runs `sql` after the prelude with the server's client; its output.
    std::string Run(const std::string& sql) {
        const std::string file = m_folder.File("run.sql");
        WriteFile(file, Peer().Prelude() + sql);
        const TRun run = Peer().Client(file);
        EXPECT_EQ(run.Code, 0) << run.Output;
        return run.Output;
    }

    // Exports `select` from the program's connection to `file`, with the
    // target the export worker makes for the driver.
    void ExportTo(const std::string& select, const std::string& file, const std::string& table) {
        TQuery q(&m_connection);
        q.SQL().SetText(select);
        q.Open();
        Export(q, ExportTargetFor(Peer().Driver(), file, QuoteTableName(Peer().Driver(), table), false,
                                  "CP866"));
    }

    TTempFolder m_folder;
    TConnection m_connection;
};

TEST_P(ServerRoundTrip, ScriptAndCsvLoadBackByTheServersClientInAnyZoneOfTheExporter) {
    if (Peer().Driver() == TDriverKind::PostgreSQL) {
        // The session shows timestamptz values in a zone that is not UTC.
        TQuery zone(&m_connection);
        zone.SQL().SetText("set timezone to 'Asia/Kolkata'");
        zone.ExecSQL();
    }
    for (const char* zone : {"UTC", "America/New_York"}) {
        SCOPED_TRACE(zone);
        const std::string script = m_folder.File("fix.sql");
        const std::string csv = m_folder.File("fix.csv");
        {
            const TProcessZone exporter(zone);
            ExportTo("select * from fix order by id", script, "fix_sql");
            ExportTo("select * from fix order by id", csv, "fix_csv");
        }
        Run(Peer().EmptyCopy("fix_sql") + Peer().EmptyCopy("fix_csv"));
        Run(ReadFile(script));
        Run(Peer().LoadCsv(csv, "fix_csv"));
        EXPECT_EQ(Run("select count(*) from fix;\n"), "6\n");
        EXPECT_EQ(Run(Differences(Peer(), "fix", "fix_sql")), "0\n0\n0\n")
            << "script: missing, extra, count\n"
            << ReadFile(script);
        EXPECT_EQ(Run(Differences(Peer(), "fix", "fix_csv")), "0\n0\n0\n") << "CSV: missing, extra, count\n"
                                                                           << ReadFile(csv);
    }
}

TEST_P(ServerRoundTrip, TheProgramsOwnLoadOfTheCsvGivesTheSameRows) {
    const std::string csv = m_folder.File("fix.csv");
    {
        const TProcessZone exporter("America/New_York");
        ExportTo("select * from fix order by id", csv, "fix_load");
    }
    Run(Peer().EmptyCopy("fix_load"));
    TDataModuleFixture data;
    data.dm.MainSession.SetConnectionString(Peer().ConnectionString());
    data.dm.MainSession.Open(Peer().User(), Peer().Password());
    QTreeWidget tree;
    OpenTableData(data.dm, AddTableNode(&tree, "fix_load"), "");
    ASSERT_TRUE(data.dm.clData.Active());
    LoadFileIntoTable(data.dm.clData, csv, false, "CP866", Peer().Driver());
    EXPECT_EQ(data.dm.clData.ChangeCount(), 6);
    data.dm.clData.ApplyUpdates();
    EXPECT_EQ(Run(Differences(Peer(), "fix", "fix_load")), "0\n0\n0\n") << "missing, extra, count\n"
                                                                        << ReadFile(csv);
}

class PostgresRoundTrip : public ServerRoundTrip {};

TEST_P(PostgresRoundTrip, ALoneEndOfDataMarkerIsAValue) {
    // \copy ends its data at a line holding \. alone: the export quotes it.
    const std::string csv = m_folder.File("lone.csv");
    ExportTo("select txt from lone", csv, "lone_csv");
    Run("drop table if exists lone_csv;\ncreate table lone_csv (txt text);\n" +
        Peer().LoadCsv(csv, "lone_csv"));
    EXPECT_EQ(Run(Differences(Peer(), "lone", "lone_csv")), "0\n0\n0\n") << ReadFile(csv);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerRoundTrip,
                         ::testing::Values(std::make_shared<TPostgresPeer>(),
                                           std::make_shared<TMariaDbPeer>()),
                         [](const auto& info) { return std::string(ProviderName(info.param->Driver())); });
INSTANTIATE_TEST_SUITE_P(Servers, PostgresRoundTrip, ::testing::Values(std::make_shared<TPostgresPeer>()),
                         [](const auto& info) { return std::string(ProviderName(info.param->Driver())); });

} // namespace
