// The cached client dataset: packets of 30 rows, pending changes with apply and
// cancel, atomic apply, read-only refusal.
#include "data/access/ClientDataSet.h"

#include "AccessTestDb.h"
#include "data/access/ConnectionString.h"
#include "data/access/DriverTraits.h"
#include "data/access/SchemaRowset.h"
#include "data/access/Table.h"
#include "platform/core/Exception.h"
#include "support/TestDatabases.h"

#include <gtest/gtest.h>

namespace {

// Each test creates its tables in a database or schema of its own, so names like items and nokey
// can recur. The usual course is to open a dataset over a query, make pending changes with SetRow,
// Append or Delete, call ApplyUpdates or CancelUpdates, and then ask the database itself through
// Names, Scalar or another query.
class ClientData : public TDbTest {
protected:
    // items(id primary key, name unique, qty) with rows 1..n.
    void CreateItems(int n) {
        // The primary key and the unique name give two separate ways to have a row refused.
        // Quantities are ten times the id, so an expected text can be worked out: row 2 is
        // item2=20.
        Exec(Conn(),
             "create table items(id integer primary key, name varchar(20) not null unique, qty integer)");
        for (int i = 1; i <= n; ++i)
            Exec(Conn(), "insert into items values (" + std::to_string(i) + ", 'item" + std::to_string(i) +
                             "', " + std::to_string(i * 10) + ")");
    }
    // Reads the table through a query apart from the dataset, so it shows what was stored and not
    // what is pending. Each row ends in a blank, hence the trailing blank in the expected texts:
    // "item1=10 item2=20 ". A condition, when given, goes in before the order by.
    std::string Names(const std::string& where = "") {
        TQuery q(&Conn());
        q.SQL().SetText("select name, qty from items " + where + " order by id");
        q.Open();
        std::string out;
        for (; !q.Eof(); q.Next())
            out += q.Fields(0).AsString() + "=" + q.Fields(1).AsString() + " ";
        return out;
    }
    void Open(TQuery& q, TClientDataSet& data, const std::string& sql = "select * from items order by id") {
        q.SetConnection(&Conn());
        q.SQL().SetText(sql);
        data.SetQuery(&q);
        data.Open();
    }
    // row is a position in the dataset counted from 0, not an id. Post only records the change;
    // nothing is sent until ApplyUpdates.
    static void SetRow(TClientDataSet& data, int row, const std::string& field, const TValue& value) {
        data.GoTo(row);
        data.Edit();
        data.FieldByName(field).SetValue(value);
        data.Post();
    }
    static void Append(TClientDataSet& data, int id, const std::string& name, int qty) {
        data.Append();
        data.FieldByName("id").SetValue(TValue::FromInt(id));
        data.FieldByName("name").SetValue(TValue::FromText(name));
        data.FieldByName("qty").SetValue(TValue::FromInt(qty));
        data.Post();
    }
};

TEST_P(ClientData, PacketsOf30FromAMillionRows) {
    Exec(Conn(), "create table big(n integer)");
    Conn().Run([&] { Conn().Database().transaction(); });
    // MariaDB stops a recursive query after 1000 rounds; its sequence tables count instead.
    Exec(Conn(), IsMariaDB() ? "insert into big select seq from seq_1_to_1000000"
                             : "insert into big with recursive c(n) as (select 1 union all select n + 1 "
                               "from c where n < 1000000) select n from c");
    Conn().Run([&] { Conn().Database().commit(); });
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data, "select * from big");
    EXPECT_EQ(data.FetchedCount(), 30);
    EXPECT_EQ(data.RecordCount(), 30);
    // One row more than the packet is allowed, no further reading ahead.
    EXPECT_LE(q.DriverRowCount(), 31) << "the query read ahead";
    // Twenty-nine steps lead from row 0 to row 29, the last of the first packet, so nothing more
    // is fetched yet.
    for (int i = 0; i < 29; ++i)
        data.Next();
    EXPECT_EQ(data.RecNo(), 29);
    EXPECT_EQ(data.FetchedCount(), 30);
    data.Next(); // row 31
    EXPECT_EQ(data.RecNo(), 30);
    EXPECT_EQ(data.FetchedCount(), 60);
    // Position 95 is the 96th row. Packets are fetched whole, so three would reach 90 and a fourth
    // is needed, which makes 120.
    data.GoTo(95);
    EXPECT_EQ(data.FetchedCount(), 120);
    EXPECT_LE(q.DriverRowCount(), 121);
}

TEST_P(ClientData, SmallResultIsFetchedWholeAndReopens) {
    CreateItems(3);
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data);
    // Three rows do not fill a packet of 30, so the end of the result is already known after Open.
    EXPECT_TRUE(data.AllFetched());
    EXPECT_EQ(data.RecordCount(), 3);
    data.Last();
    EXPECT_EQ(data.FieldByName("name").AsString(), "item3");
    data.Close();
    data.Open(); // the query had been read: it runs again from the start
    EXPECT_EQ(data.RecordCount(), 3);
    EXPECT_EQ(data.FieldByName("name").AsString(), "item1");
}

TEST_P(ClientData, ApplySendsEveryChangeAndEmptiesTheLog) {
    CreateItems(3);
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data);
    SetRow(data, 0, "qty", TValue::FromInt(11));
    SetRow(data, 0, "name", TValue::FromText("first"));
    Append(data, 4, "item4", 40);
    data.GoTo(1);
    data.Delete();
    // Two edits of the same row count as one change; with the insert and the delete that makes
    // three.
    EXPECT_EQ(data.ChangeCount(), 3);
    EXPECT_EQ(Names(), "item1=10 item2=20 item3=30 ") << "nothing reaches the database before apply";
    data.ApplyUpdates();
    EXPECT_EQ(data.ChangeCount(), 0);
    EXPECT_EQ(Names(), "first=11 item3=30 item4=40 ");
    EXPECT_EQ(data.RecordCount(), 3);
    EXPECT_EQ(data.ValueAt(0, 1), TValue::FromText("first"));
    // A second round on the applied rows works from their new values.
    SetRow(data, 0, "qty", TValue::FromInt(12));
    data.ApplyUpdates();
    EXPECT_EQ(Names("where id = 1"), "first=12 ");
}

TEST_P(ClientData, CancelShowsTheFetchedRowsAgain) {
    CreateItems(3);
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data);
    SetRow(data, 2, "qty", TValue::FromInt(99));
    Append(data, 4, "item4", 40);
    data.GoTo(0);
    data.Delete();
    // One inserted and one deleted leave the count at three, as before, so only the values checked
    // after the cancel can show that the right rows are back.
    EXPECT_EQ(data.RecordCount(), 3);
    data.CancelUpdates();
    EXPECT_EQ(data.ChangeCount(), 0);
    ASSERT_EQ(data.RecordCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(data.ValueAt(row, 2), TValue::FromInt((row + 1) * 10));
    EXPECT_EQ(Names(), "item1=10 item2=20 item3=30 ");
}

TEST_P(ClientData, ApplyIsAtomic) {
    CreateItems(3);
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data);
    SetRow(data, 0, "qty", TValue::FromInt(1));
    SetRow(data, 1, "qty", TValue::FromInt(2));
    SetRow(data, 2, "name", TValue::FromText("item1")); // unique key violation, the third change
    ASSERT_EQ(data.ChangeCount(), 3);
    // The first two updates are acceptable on their own, so the table can only look untouched if
    // they were rolled back together with the third.
    EXPECT_THROW(data.ApplyUpdates(), Exception);
    EXPECT_EQ(Names(), "item1=10 item2=20 item3=30 ") << "a refused change leaves the database unchanged";
    EXPECT_EQ(data.ChangeCount(), 3) << "every change stays pending";
    // The dataset goes on showing the edited value, not the fetched 10, and the next apply sends
    // it again.
    EXPECT_EQ(data.ValueAt(0, 2), TValue::FromInt(1));
    // Only the offending change is mended; the two others are still pending and go in with it.
    SetRow(data, 2, "name", TValue::FromText("third"));
    data.ApplyUpdates();
    EXPECT_EQ(data.ChangeCount(), 0);
    EXPECT_EQ(Names(), "item1=1 item2=2 third=30 ");
}

TEST_P(ClientData, RowChangedMeanwhileIsAnErrorAndRollsBack) {
    CreateItems(2);
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data);
    SetRow(data, 0, "qty", TValue::FromInt(5));
    data.GoTo(1);
    data.Delete();
    auto other = Db().Connect();
    // Another session takes away the row after it was fetched, so the pending delete of id 2
    // matches nothing.
    Exec(*other, "delete from items where id = 2");
    try {
        data.ApplyUpdates();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Record not found or changed by another user");
    }
    // The update of id 1 could have been made by itself, yet it is undone with the delete, and
    // both stay pending.
    EXPECT_EQ(Names(), "item1=10 ");
    EXPECT_EQ(data.ChangeCount(), 2);
}

// With no key, the row is found by its fetched values. One of them is NULL, and in SQL b = NULL is
// never true, so the condition has to test for NULL in another way or the update would find no
// row.
TEST_P(ClientData, TableWithoutKeyIsUpdatedByItsValuesWithNulls) {
    Exec(Conn(), "create table nokey(a integer, b varchar(10))");
    Exec(Conn(), "insert into nokey values (1, null)");
    Exec(Conn(), "insert into nokey values (2, 'x')");
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data, "select * from nokey order by a");
    SetRow(data, 0, "b", TValue::FromText("was null"));
    data.ApplyUpdates();
    EXPECT_EQ(Scalar(Conn(), "select b from nokey where a = 1").ToText(), "was null");
    EXPECT_EQ(Scalar(Conn(), "select b from nokey where a = 2").ToText(), "x");
}

TEST_P(ClientData, ExplicitUpdateTableIsQuoted) {
    const std::string table = Db().Quote("Odd Name");
    Exec(Conn(), "create table " + table + " (id integer primary key, v varchar(10))");
    Exec(Conn(), "insert into " + table + " values (1, 'a')");
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data, "select * from " + table);
    // Takes the bare name, unlike the select above; the update only reaches the table if the
    // quotes are added when its statement is written.
    data.SetUpdateTableName("Odd Name");
    SetRow(data, 0, "v", TValue::FromText("b"));
    data.ApplyUpdates();
    EXPECT_EQ(Scalar(Conn(), "select v from " + table).ToText(), "b");
}

TEST_P(ClientData, TypedValuesRoundTrip) {
    Exec(Conn(), "create table tv(id integer primary key, d date, ts timestamp, f boolean, x decimal(8,2), "
                 "b " +
                     Db().BlobType() + ")");
    Exec(Conn(), "insert into tv (id) values (1)");
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data, "select * from tv");
    data.Edit();
    data.FieldByName("d").SetAsString("2023-12-31");
    data.FieldByName("ts").SetAsString("2023-12-31 23:59:58");
    data.FieldByName("f").SetAsString("True");
    data.FieldByName("x").SetAsString("-12.25");
    data.FieldByName("b").SetValue(TValue::FromBytes(std::string("\0a", 2)));
    data.Post();
    data.ApplyUpdates();
    // Update again, now located by the stored values' key.
    data.Edit();
    data.FieldByName("f").SetAsString("False");
    data.Post();
    data.ApplyUpdates();
    TQuery check(&Conn());
    check.SQL().SetText("select d, ts, f, x, b from tv");
    check.Open();
    EXPECT_EQ(check.Fields(0).Value(), TValue::FromDate(TDate{2023, 12, 31}));
    EXPECT_EQ(check.Fields(1).AsString(), "2023-12-31 23:59:58");
    EXPECT_EQ(check.Fields(2).Value(), TValue::FromBool(false));
    // Compared as text, since the ODBC driver describes DECIMAL columns as VARCHAR and would not
    // give a decimal value.
    EXPECT_EQ(check.Fields(3).AsString(), "-12.25");
    EXPECT_EQ(check.Fields(4).Value(), TValue::FromBytes(std::string("\0a", 2)));
}

TEST_P(ClientData, ReadOnlyRefusesEdits) {
    CreateItems(1);
    TQuery q(&Conn());
    TClientDataSet data;
    data.SetReadOnly(true);
    Open(q, data);
    // The unary plus turns each lambda into a plain function pointer; the lambdas' own types
    // differ and could not share one initializer list.
    for (auto edit : {+[](TClientDataSet& d) { d.Edit(); }, +[](TClientDataSet& d) { d.Append(); },
                      +[](TClientDataSet& d) { d.Delete(); }}) {
        try {
            edit(data);
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Cannot modify a read-only dataset");
        }
    }
    EXPECT_EQ(data.ChangeCount(), 0);
    EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
}

// Applying while the result's rows are still being read, and while a second
// result on the same connection is open too. Where starting the apply's
// transaction would end the results the driver streams (ODBC), both are read
// into memory first; elsewhere the dataset's is not read. Either way every row of both
// stays readable, after a successful apply and after a refused one, and a
// result on another connection (an export's) is left streaming.
TEST_P(ClientData, ApplyWhileRowsAreStillUnfetched) {
    // Decides which of the two outcomes below is expected: true when the driver's streaming
    // results end with the start of a transaction.
    const bool readsTheRest = Traits(Db().Driver()).TransactionEndsStreaming;
    Exec(Conn(), "create table many(id integer primary key, v integer)");
    Conn().Run([&] { Conn().Database().transaction(); });
    // A hundred rows are more than three packets of 30, so after opening the greater part is still
    // unread; id and v are equal at first.
    Exec(Conn(),
         "insert into many with recursive c(n) as (select 1 union all select n + 1 from c where n < 100) "
         "select n, n from c");
    Conn().Run([&] { Conn().Database().commit(); });
    // Opened first: where the session carries one result at a time, opening
    // the next one keeps the rest of it in memory.
    TQuery beside(&Conn());
    beside.SQL().SetText("select id from many order by id");
    beside.Open();
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data, "select * from many order by id");
    // Without unread rows the rest of the test would prove nothing, so it stops here if all were
    // fetched.
    ASSERT_FALSE(data.AllFetched());

    // Another connection's result: for a database in a file, over a file of
    // its own, so that its read holds no lock the apply waits for.
    QTemporaryDir otherDir;
    // Declared after the folder and before the query that uses it, so on leaving the test the
    // query goes first, then the connection, then the folder with the file.
    std::unique_ptr<TConnection> other;
    if (Db().Kind() == TTestDbKind::Sqlite || Db().Kind() == TTestDbKind::Odbc) {
        TConnectionString cs;
        cs.Set("Provider", Traits(Db().Driver()).Provider);
        const std::string file = CreateSqliteFile(otherDir.path()).toStdString();
        cs.Set("Data Source", Db().Kind() == TTestDbKind::Odbc ? "Driver=SQLite3;Database=" + file : file);
        other = std::make_unique<TConnection>();
        other->SetConnectionString(cs.ToString());
        other->Open("", "");
        Exec(*other, "create table many(id integer primary key, v integer)");
        Exec(*other, "insert into many with recursive c(n) as (select 1 union all select n + 1 from c "
                     "where n < 100) select n, n from c");
    } else {
        // This session reads the same table that the apply changes, but only its id, which the
        // change to v leaves alone.
        other = Db().Connect();
    }
    TQuery exported(other.get());
    exported.SQL().SetText("select id from many order by id");
    exported.Open();

    SetRow(data, 0, "v", TValue::FromInt(-1));
    data.ApplyUpdates();
    if (readsTheRest) {
        // Both results on the applying connection have all hundred rows in memory now, although
        // the dataset had asked for only its first packet.
        for (const TQuery* open : {&q, &beside})
            EXPECT_EQ(open->DriverRowCount(), 100) << "the rest was not kept before the transaction";
    } else {
        EXPECT_LT(q.DriverRowCount(), 100) << "applying must not read the rest of the open result";
    }
    EXPECT_LT(exported.DriverRowCount(), 100) << "another connection's result was read whole";
    EXPECT_TRUE(exported.Streaming());
    // A failed apply (rolled back) must not break the open cursor either.
    SetRow(data, 1, "id", TValue::FromInt(1));
    // The second row's id was set to 1, which the first row has already, so the primary key
    // refuses the change.
    EXPECT_THROW(data.ApplyUpdates(), Exception);
    data.CancelUpdates();
    // Position 99 is the hundredth row: the remaining packets are fetched only now, after one
    // transaction that was committed and one that was rolled back.
    EXPECT_TRUE(data.EnsureFetched(99));
    EXPECT_EQ(data.ValueAt(99, 1), TValue::FromInt(100));
    // Each result is read on from its first row to the end. Comparing every id with a running
    // count catches a row lost or repeated where the transactions came between, and the total
    // catches an early end.
    for (TQuery* rest : {&beside, &exported}) {
        int rows = 0;
        for (; !rest->Eof(); rest->Next())
            EXPECT_EQ(rest->Fields(0).AsString(), std::to_string(++rows));
        EXPECT_EQ(rows, 100);
    }
    EXPECT_EQ(Scalar(Conn(), "select v from many where id = 1").AsInt(), -1);
}

TEST_P(ClientData, CatalogReadsDoNotLoseUnfetchedRows) {
    Exec(Conn(), "create table rest(id integer primary key, v integer)");
    Exec(Conn(),
         "insert into rest with recursive c(n) as (select 1 union all select n + 1 from c where n < 100) "
         "select n, n * 2 from c");
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data, "select * from rest order by id");
    // One packet of the hundred rows is held, so seventy are still to come while the catalog is
    // read.
    ASSERT_EQ(data.RecordCount(), 30);
    // Other statements on the same connection while the result is still open.
    auto rowset = OpenTableSchema(Conn());
    TTable table(&Conn());
    table.SetTableName("rest");
    table.Open();
    EXPECT_EQ(table.IndexDefs().size(), 1u);
    // Reading the catalog did not read the rest of the open result (with a
    // million rows that would be a long wait and a lot of memory).
    EXPECT_LT(q.DriverRowCount(), 100);
    EXPECT_EQ(Scalar(Conn(), "select count(*) from rest").AsInt(), 100);
    data.FetchAll();
    ASSERT_EQ(data.RecordCount(), 100);
    // The last row has n = 100 and so v = 200; reading it shows that the result went on to its end
    // after the other statements.
    EXPECT_EQ(data.ValueAt(99, 1), TValue::FromInt(200));
}

// A refused insert in the middle of a run of alike inserts: the ones before
// it, already sent inside the transaction, are taken back too.
TEST_P(ClientData, RefusedInsertAmongFiveLeavesTheTableAsItWas) {
    struct TCase {
        const char* what;
        int id;           // the third row's id
        const char* name; // its name; null leaves it NULL
    };
    // The id 13 is the one the third row would have anyway, so in the last two cases only the name
    // is at fault.
    const TCase cases[] = {
        {"duplicate primary key", 1, "new3"},
        {"duplicate unique name", 13, "item2"},
        {"NULL in a NOT NULL column", 13, nullptr},
    };
    CreateItems(2);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TQuery q(&Conn());
        TClientDataSet data;
        Open(q, data);
        // Adds ids 11 to 15 as new1 to new5, except that the third row takes its id and name from
        // the case.
        for (int i = 1; i <= 5; ++i) {
            data.Append();
            data.FieldByName("id").SetValue(TValue::FromInt(i == 3 ? c.id : 10 + i));
            // A null name is left unset instead of being set to an empty text, which NOT NULL
            // would accept.
            if (i != 3 || c.name)
                data.FieldByName("name").SetValue(
                    TValue::FromText(i == 3 ? c.name : "new" + std::to_string(i)));
            data.FieldByName("qty").SetValue(TValue::FromInt(i));
            data.Post();
        }
        ASSERT_EQ(data.ChangeCount(), 5);
        try {
            data.ApplyUpdates();
            FAIL() << "the database took the third row";
        } catch (const Exception& e) {
            const std::string message = e.Message();
            // There has to be a message with more than blanks in it, and it must not be the error
            // for an update or delete that matched no row.
            EXPECT_NE(message.find_first_not_of(" \n"), std::string::npos);
            EXPECT_EQ(message.find("Record not found"), std::string::npos) << message;
        }
        EXPECT_EQ(Names(), "item1=10 item2=20 ") << "the first two inserts were rolled back";
        EXPECT_EQ(data.ChangeCount(), 5) << "every insert stays pending";
        EXPECT_EQ(data.RecordCount(), 7);
        // Mended, the same five go in.
        data.GoTo(4);
        // Position 4 is the third insert: the fetched rows take 0 and 1, the inserts 2 to 6. Both
        // id and name are set again, whichever of them was wrong.
        data.Edit();
        data.FieldByName("id").SetValue(TValue::FromInt(13));
        data.FieldByName("name").SetValue(TValue::FromText("new3"));
        data.Post();
        data.ApplyUpdates();
        EXPECT_EQ(data.ChangeCount(), 0);
        EXPECT_EQ(Names(), "item1=10 item2=20 new1=1 new2=2 new3=3 new4=4 new5=5 ");
        // Takes the five rows out again, so the next case starts from item1 and item2 as this one
        // did.
        Exec(Conn(), "delete from items where id > 10");
    }
}

// An UPDATE or DELETE must change exactly one row; otherwise nothing of the
// apply stays, whatever ran before it.
TEST_P(ClientData, ChangeThatDoesNotMeetExactlyOneRowUndoesTheApply) {
    struct TCase {
        const char* what;
        const char* meanwhile; // what another session does after the rows were read
        bool remove;           // delete the row instead of updating it
        const char* message;
    };
    // A twin is possible because the table has no key: nothing keeps a second (2, 'two') out, and
    // the row's old values then match two rows.
    const TCase cases[] = {
        {"update of a row deleted meanwhile", "delete from nokey where a = 2", false,
         "Record not found or changed by another user"},
        {"update of a row changed meanwhile", "update nokey set b = 'other' where a = 2", false,
         "Record not found or changed by another user"},
        {"update of a row that now has a twin", "insert into nokey values (2, 'two')", false,
         "More than one record matches the changed record (2 rows); nothing was applied"},
        {"delete of a row that now has a twin", "insert into nokey values (2, 'two')", true,
         "More than one record matches the changed record (2 rows); nothing was applied"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        Exec(Conn(), "create table nokey(a integer, b varchar(10))");
        Exec(Conn(), "insert into nokey values (1, 'one')");
        Exec(Conn(), "insert into nokey values (2, 'two')");
        TQuery q(&Conn());
        TClientDataSet data;
        Open(q, data, "select * from nokey order by a");
        // An update and an insert that would both succeed come before the change that fails, so
        // there is something to undo.
        SetRow(data, 0, "b", TValue::FromText("uno"));
        data.Append();
        data.FieldByName("a").SetValue(TValue::FromInt(3));
        data.Post();
        if (c.remove) {
            data.GoTo(1);
            data.Delete();
        } else {
            SetRow(data, 1, "b", TValue::FromText("dos"));
        }
        auto other = Db().Connect();
        Exec(*other, c.meanwhile);
        // Closes the other session before the apply, so that nothing it holds can get in the way.
        other.reset();
        try {
            data.ApplyUpdates();
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // All three changes remain pending, and neither the update to 'uno' nor the insert of 3
        // has stayed in the table.
        EXPECT_EQ(data.ChangeCount(), 3);
        EXPECT_EQ(Scalar(Conn(), "select b from nokey where a = 1").ToText(), "one");
        EXPECT_EQ(Scalar(Conn(), "select count(*) from nokey where a = 3").AsInt(), 0);
        // Both are closed first because an open result can keep a table from being dropped, in
        // SQLite for one.
        data.Close();
        q.Close();
        Exec(Conn(), "drop table nokey");
    }
}

// Inserted rows of differing shapes (NULLs elsewhere) each name their own
// columns, so the columns they leave out take their defaults.
TEST_P(ClientData, InsertsOfDifferentShapesKeepTheirOwnColumns) {
    Exec(Conn(),
         "create table shapes(id integer primary key, a varchar(10), b integer default 7, c varchar(10) "
         "default 'dc')");
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data, "select * from shapes order by id");
    // Each letter names a column that the row sets; the empty shape sets only the id. Equal shapes
    // are kept apart by others, "abc" at 0, 2 and 6, so columns or values carried over from the
    // row before would show.
    const char* const shapes[] = {"abc", "ab", "abc", "a", "c", "", "abc", "bc"};
    for (int i = 0; i < 8; ++i) {
        const std::string shape = shapes[i];
        data.Append();
        data.FieldByName("id").SetValue(TValue::FromInt(i));
        if (shape.find('a') != std::string::npos)
            data.FieldByName("a").SetValue(TValue::FromText("a" + std::to_string(i)));
        if (shape.find('b') != std::string::npos)
            data.FieldByName("b").SetValue(TValue::FromInt(i * 100));
        if (shape.find('c') != std::string::npos)
            data.FieldByName("c").SetValue(TValue::FromText("c" + std::to_string(i)));
        data.Post();
    }
    data.ApplyUpdates();
    TQuery check(&Conn());
    check.SQL().SetText("select id, a, b, c from shapes order by id");
    check.Open();
    for (int i = 0; i < 8; ++i, check.Next()) {
        ASSERT_FALSE(check.Eof());
        const std::string shape = shapes[i];
        SCOPED_TRACE("row " + std::to_string(i) + " (" + shape + ")");
        EXPECT_EQ(check.Fields(0).Value(), TValue::FromInt(i));
        // a has no default, so a row that leaves it out holds NULL, which reads as an empty text.
        EXPECT_EQ(check.Fields(1).AsString(),
                  shape.find('a') != std::string::npos ? "a" + std::to_string(i) : "");
        // Row 3, of shape "a", sets neither b nor c and must read 7 and dc. Had the insert named
        // every column and sent NULL for these, the defaults would not apply.
        EXPECT_EQ(check.Fields(2).Value(),
                  TValue::FromInt(shape.find('b') != std::string::npos ? i * 100 : 7));
        EXPECT_EQ(check.Fields(3).AsString(),
                  shape.find('c') != std::string::npos ? "c" + std::to_string(i) : "dc");
    }
    EXPECT_TRUE(check.Eof());
}

// Every kind of value goes in as it is and reads back equal, in two rows so
// that the second is bound into the statement the first was prepared for.
TEST_P(ClientData, InsertedValuesOfEveryKindReadBackEqual) {
    // n is never set below and has to come back NULL. Time and date-time columns take their type
    // from Db(), so that MariaDB keeps the milliseconds used here.
    Exec(Conn(),
         "create table kinds(id integer primary key, n integer, f boolean, i bigint, r double precision, "
         "x decimal(12,3), s varchar(60), d date, t " +
             Db().TimeType() + ", ts " + Db().DateTimeType() + ", b " + Db().BlobType() + ")");
    struct TRow {
        bool flag;
        std::int64_t integer;
        double real;
        const char* decimal;
        const char* text;
        TDate date;
        TTime time;
        TDateTime stamp;
        std::string bytes;
    };
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; going through one
    // would give 9007199254740992. The fractions are whole milliseconds, 125000 microseconds being
    // .125. The years 99 and 1 test that short years are not taken for two-digit ones.
    const TRow rows[] = {
        {true, 9007199254740993LL, -1234.5, "-12.250", "it's \"quoted\" -- 'x'; Привет, мир",
         TDate{2023, 12, 31}, TTime{23, 59, 58, 125000}, TDateTime{{2024, 2, 29}, {0, 0, 1, 7000}},
         std::string("\0\x01\xff'\"", 5)},
        {false, -42, 0.1, "0.001", "ёЁ", TDate{99, 1, 2}, TTime{0, 0, 0, 0},
         TDateTime{{1, 1, 1}, {12, 30, 0, 0}}, std::string("x")},
    };
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data, "select * from kinds order by id");
    for (int k = 0; k < 2; ++k) {
        const TRow& r = rows[k];
        data.Append();
        data.FieldByName("id").SetValue(TValue::FromInt(k + 1));
        data.FieldByName("f").SetValue(TValue::FromBool(r.flag));
        data.FieldByName("i").SetValue(TValue::FromInt(r.integer));
        data.FieldByName("r").SetValue(TValue::FromFloat(r.real));
        data.FieldByName("x").SetAsString(r.decimal);
        data.FieldByName("s").SetValue(TValue::FromText(r.text));
        data.FieldByName("d").SetValue(TValue::FromDate(r.date));
        data.FieldByName("t").SetValue(TValue::FromTime(r.time));
        data.FieldByName("ts").SetValue(TValue::FromDateTime(r.stamp));
        data.FieldByName("b").SetValue(TValue::FromBytes(r.bytes));
        data.Post();
    }
    data.ApplyUpdates();
    const bool odbc = GetParam() == TTestDbKind::Odbc;
    TQuery check(&Conn());
    check.SQL().SetText("select n, f, i, r, x, s, d, t, ts, b from kinds order by id");
    check.Open();
    for (int k = 0; k < 2; ++k, check.Next()) {
        SCOPED_TRACE("row " + std::to_string(k + 1));
        ASSERT_FALSE(check.Eof());
        const TRow& r = rows[k];
        EXPECT_TRUE(check.Fields(0).Value().IsNull());
        EXPECT_EQ(check.Fields(1).Value(), TValue::FromBool(r.flag));
        EXPECT_EQ(check.Fields(2).Value(), TValue::FromInt(r.integer));
        EXPECT_EQ(check.Fields(3).Value(), TValue::FromFloat(r.real));
        if (odbc) // the SQLite ODBC driver describes DECIMAL columns as VARCHAR: the scale is not known
            EXPECT_EQ(check.Fields(4).Value().AsFloat(), std::stod(r.decimal));
        else
            EXPECT_EQ(check.Fields(4).AsString(), r.decimal);
        EXPECT_EQ(check.Fields(5).Value(), TValue::FromText(r.text));
        EXPECT_EQ(check.Fields(6).Value(), TValue::FromDate(r.date));
        // ODBC's time structure has no fraction of a second.
        TTime time = r.time;
        // The first row's 23:59:58.125 is therefore expected as 23:59:58 through ODBC.
        if (odbc)
            time.Usec = 0;
        EXPECT_EQ(check.Fields(7).AsString(), TValue::FromTime(time).ToText());
        EXPECT_EQ(check.Fields(8).AsString(), TValue::FromDateTime(r.stamp).ToText());
        EXPECT_EQ(check.Fields(9).Value(), TValue::FromBytes(r.bytes));
    }
    if (GetParam() == TTestDbKind::Sqlite) {
        // Stored as the text forms the Qt driver writes, so rows written
        // either way compare and sort alike.
        EXPECT_EQ(Scalar(Conn(),
                         "select d || '|' || t || '|' || ts || '|' || typeof(d) || '|' || f from kinds "
                         "where id = 1")
                      .ToText(),
                  "2023-12-31|23:59:58.125|2024-02-29 00:00:01.007|text|1");
        // A time without a fraction is written without one, and years are padded to four digits,
        // so that text order is also date order: 0099 sorts before 2023.
        EXPECT_EQ(
            Scalar(Conn(), "select d || '|' || t || '|' || ts || '|' || f from kinds where id = 2").ToText(),
            "0099-01-02|00:00:00|0001-01-01 12:30:00|0");
    }
}

TEST_P(ClientData, MicrosecondsOffsetsAndInfinitiesApplyAsTheDatabaseKeepsThem) {
    // QTime and QDateTime hold milliseconds and no offset: such values are
    // bound as their text, which the database parses. MariaDB has neither
    // offsets nor infinities; its rows carry only microseconds.
    const TTestDbKind kind = GetParam();
    const bool mariadb = kind == TTestDbKind::MariaDB;
    const bool postgres = kind == TTestDbKind::Postgres;
    // Six digits are asked for here because the types of Db() keep only three in MariaDB. Only
    // PostgreSQL gets a column type that takes account of the offset.
    Exec(Conn(), std::string("create table fine(id integer primary key, t ") +
                     (mariadb ? "time(6)" : "time") + ", ts " + (mariadb ? "datetime(6)" : "timestamp") +
                     ", d date, tz " +
                     (postgres  ? "timestamptz"
                      : mariadb ? "datetime(6)"
                                : "timestamp") +
                     ")");
    struct TRow {
        TTime Time;
        TDateTime Stamp;
        TDate Date;
        TDateTime Zoned;
    };
    // Half past one at +05:30 is 20:00 of the day before in UTC, which is how PostgreSQL's text is
    // expected further down.
    const TDateTime zoned{{2024, 3, 30}, {1, 30, 0, 123456}, true, 5 * 3600 + 30 * 60};
    const std::vector<TRow> rows = {
        {{15, 13, 11, 793280}, {{2024, 3, 30}, {1, 30, 0, 123456}}, TDate::Infinity(), zoned},
        {{0, 0, 0, 1}, TDateTime::MinusInfinity(), TDate::MinusInfinity(), TDateTime::Infinity()},
        {{23, 59, 59, 999999},
         {{1999, 12, 31}, {23, 59, 59, 999999}},
         {2024, 2, 29},
         {{2024, 3, 30}, {1, 30, 0, 0}, true, -4 * 3600}},
    };
    // MariaDB takes only the first row, and in it a plain date and date-time in place of the
    // infinity and the offset, which it cannot hold.
    const std::size_t count = mariadb ? 1 : rows.size();
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data, "select * from fine order by id");
    for (std::size_t k = 0; k < count; ++k) {
        const TRow& r = rows[k];
        data.Append();
        data.FieldByName("id").SetValue(TValue::FromInt(static_cast<std::int64_t>(k) + 1));
        data.FieldByName("t").SetValue(TValue::FromTime(r.Time));
        data.FieldByName("ts").SetValue(TValue::FromDateTime(r.Stamp));
        data.FieldByName("d").SetValue(mariadb ? TValue::FromDate({2024, 2, 29}) : TValue::FromDate(r.Date));
        data.FieldByName("tz").SetValue(mariadb ? TValue::FromDateTime({{2024, 3, 30}, {1, 30, 0, 123456}})
                                                : TValue::FromDateTime(r.Zoned));
        data.Post();
    }
    data.ApplyUpdates();

    // What the database holds, in its own text.
    const std::string text =
        postgres ? "t::text || '|' || ts::text || '|' || d::text || '|' || (tz at time zone 'UTC')::text"
        : mariadb
            ? "concat(cast(t as char), '|', cast(ts as char), '|', cast(d as char), '|', cast(tz as char))"
            : "t || '|' || ts || '|' || d || '|' || tz";
    // PostgreSQL's timestamptz is asked for in UTC, so the text does not depend on the session's
    // zone: 01:30 at -04 becomes 05:30. SQLite keeps 01:30 and the offset as text. MariaDB pads
    // the fraction to its six places, .793280, where the others end at .79328.
    std::vector<std::string> expected;
    if (postgres)
        expected = {"15:13:11.79328|2024-03-30 01:30:00.123456|infinity|2024-03-29 20:00:00.123456",
                    "00:00:00.000001|-infinity|-infinity|infinity",
                    "23:59:59.999999|1999-12-31 23:59:59.999999|2024-02-29|2024-03-30 05:30:00"};
    else if (mariadb)
        expected = {"15:13:11.793280|2024-03-30 01:30:00.123456|2024-02-29|2024-03-30 01:30:00.123456"};
    else // SQLite, directly and through ODBC, keeps the text it is given
        expected = {"15:13:11.79328|2024-03-30 01:30:00.123456|infinity|2024-03-30 01:30:00.123456+05:30",
                    "00:00:00.000001|-infinity|-infinity|infinity",
                    "23:59:59.999999|1999-12-31 23:59:59.999999|2024-02-29|2024-03-30 01:30:00-04"};
    for (std::size_t k = 0; k < count; ++k)
        EXPECT_EQ(
            Scalar(Conn(), "select " + text + " from fine where id = " + std::to_string(k + 1)).ToText(),
            expected[k])
            << "row " << k + 1;

    if (kind != TTestDbKind::Sqlite)
        return; // the other drivers' reading is not through the dataset's own reader here
    // SQLite's rows read back as the values applied.
    TQuery check(&Conn());
    TClientDataSet back;
    Open(check, back, "select * from fine order by id");
    for (std::size_t k = 0; k < count; ++k) {
        SCOPED_TRACE("row " + std::to_string(k + 1));
        back.GoTo(static_cast<int>(k));
        EXPECT_EQ(back.FieldByName("t").Value(), TValue::FromTime(rows[k].Time));
        EXPECT_EQ(back.FieldByName("ts").Value(), TValue::FromDateTime(rows[k].Stamp));
        EXPECT_EQ(back.FieldByName("d").Value(), TValue::FromDate(rows[k].Date));
        EXPECT_EQ(back.FieldByName("tz").Value(), TValue::FromDateTime(rows[k].Zoned));
    }
}

// A date-time without a zone is stored as given, whatever the zones of the
// session and of the process: nothing converts it through local time.
TEST_P(ClientData, DateTimesWithoutAZoneApplyAsGivenInASessionOfAnotherZone) {
    // Both servers are put five and a half hours from UTC, so a value converted on its way would
    // be plainly off; SQLite has no session zone to set.
    const TTestDbKind kind = GetParam();
    if (kind == TTestDbKind::Postgres)
        Exec(Conn(), "set time zone 'Asia/Kolkata'");
    else if (kind == TTestDbKind::MariaDB)
        Exec(Conn(), "set time_zone = '+05:30'");
    Exec(Conn(), "create table stamps(id integer primary key, ts " + Db().DateTimeType() + ", t " +
                     Db().TimeType() + ", d date)");
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data, "select * from stamps order by id");
    data.Append();
    data.FieldByName("id").SetValue(TValue::FromInt(1));
    // 250000 microseconds are .250, within the three digits MariaDB keeps in datetime(3).
    data.FieldByName("ts").SetValue(TValue::FromDateTime({{2024, 3, 30}, {1, 30, 0, 250000}}));
    data.FieldByName("t").SetValue(TValue::FromTime({23, 59, 58, 0}));
    data.FieldByName("d").SetValue(TValue::FromDate({2024, 2, 29}));
    data.Post();
    data.ApplyUpdates();
    TQuery check(&Conn());
    TClientDataSet back;
    Open(check, back, "select * from stamps order by id");
    ASSERT_EQ(back.RecordCount(), 1);
    // A conversion by +05:30 would show here as 20:00 of the day before or as 07:00 of the same
    // day.
    EXPECT_EQ(back.FieldByName("ts").Value().ToText(), "2024-03-30 01:30:00.250");
    EXPECT_EQ(back.FieldByName("t").Value().ToText(), "23:59:58");
    EXPECT_EQ(back.FieldByName("d").Value().ToText(), "2024-02-29");
}

TEST_P(ClientData, ARowWithoutKeyIsFoundByItsMicroseconds) {
    // Found by its values: a microsecond value bound rounded to milliseconds
    // would find no row, and the change would be lost.
    if (GetParam() != TTestDbKind::Sqlite)
        GTEST_SKIP() << "the rows are read back with their microseconds only through SQLite's own reader";
    Exec(Conn(), "create table nokey(ts timestamp, note varchar(10))");
    // The first two timestamps differ only below the millisecond, .123456 and .123, and the third
    // has no calendar date at all.
    Exec(Conn(), "insert into nokey values ('2024-03-30 01:30:00.123456', 'a'), "
                 "('2024-03-30 01:30:00.123', 'b'), ('infinity', 'c')");
    TQuery q(&Conn());
    TClientDataSet data;
    Open(q, data, "select * from nokey order by note");
    // Ordered by note, the positions are a, b, c, so rows 0 and 2 are the microsecond one and the
    // infinite one.
    SetRow(data, 0, "note", TValue::FromText("x"));
    SetRow(data, 2, "note", TValue::FromText("z"));
    data.ApplyUpdates();
    EXPECT_EQ(
        Scalar(Conn(), "select group_concat(note, ',') from (select note from nokey order by note)").ToText(),
        "b,x,z");
}

TEST_P(ClientData, KeyColumnsWhoseNamesHoldSemicolonsOrQuotesFindTheirRow) {
    // Only text columns, which a row cannot be found by: an apply that misses
    // the key changes every row or none.
    if (GetParam() == TTestDbKind::Odbc)
        GTEST_SKIP()
            << "the ODBC driver names an index's columns without quotes, so a ';' in one cannot be told "
               "from the separator";
    // One name holds the character that separates the fields of an index, the other the double
    // quote that some databases put around names, so both the splitting and the quoting are put to
    // the test.
    const std::string ab = Db().Quote("a;b");
    const std::string q1 = Db().Quote("\"q\"");
    const std::string text = Db().KeyTextType();
    Exec(Conn(), "create table keyed(" + ab + " " + text + ", " + q1 + " " + text + ", note " + text +
                     ", primary key (" + ab + ", " + q1 + "))");
    // The first key column holds '1' in two rows, so an update that looked only at that column
    // would change both 'one' and 'two'.
    Exec(Conn(), "insert into keyed values ('1', '1', 'one'), ('1', '2', 'two'), ('2', '1', 'three')");
    TQuery q;
    TClientDataSet data;
    Open(q, data, "select * from keyed order by note");
    data.SetUpdateTableName("keyed");
    // Sorted by note the order is one, three, two, so position 2 is the row with the key ('1',
    // '2').
    SetRow(data, 2, "note", TValue::FromText("changed"));
    data.ApplyUpdates();
    EXPECT_EQ(Scalar(Conn(), "select note from keyed where " + ab + " = '1' and " + q1 + " = '2'").ToText(),
              "changed");
    // The check before shows that the right row changed, this one that no other did.
    EXPECT_EQ(Scalar(Conn(), "select count(*) from keyed where note = 'changed'").ToText(), "1");
}

QB_INSTANTIATE_FOR_DATABASES(ClientData);

} // namespace
