#pragma once
// TMysqlCursor: one statement without bound parameters run on a MySQL or
// MariaDB session through MariaDB's client library, on the handle of the Qt
// driver that opened the session. Qt's driver stores every result whole
// (mysql_store_result) before the first row can be read: a million rows cost
// about a second and 180 MB. Here the rows are read as they arrive
// (mysql_use_result), one at a time, and decoded from their bytes into the
// values of the field types, with no QVariant per value.
//
// The constructor sends the text (mysql_real_query). Columns() then
// describes the result columns as Qt's driver describes them (type code,
// length, decimals and the Qt type it would hand out), so that the field
// definitions come out as through Qt; a statement without rows has then run
// and RowsAffected() tells the rows it changed. Next() reads one row after
// the other. A text of several statements gives the first one's result; the
// results after it are read and dropped once the first one is read to its
// end, and an error among them is raised there.
//
// Values by the column's type: integers (BIT as its number), DATE and
// DATETIME/TIMESTAMP from their "yyyy-mm-dd hh:mm:ss.ffffff" text (the
// fraction rounded to milliseconds, no time zone applied), every other type
// from its text as the type mapping reads it (decimals keep their digits,
// TIME its text form), binary columns (character set 63) as bytes, SQL NULL
// as Null.
//
// While rows are unread the session carries this result and can run no other
// statement: the connection first buffers the rest (TQuery) or runs its own
// statements on a second session (TConnection::SideDatabase). The session's
// net_write_timeout is raised once, so that a server whose client reads a
// result slowly (a grid that shows 30 rows and waits) does not end it.
// Destroying the cursor reads and drops the rows still unread, then the
// results after it, so the session is ready for the next statement.
//
// Errors raise through DriverErrorText with the server's code (a lost
// session, 2006/2013, as EConnectionLost). A statement stopped by KILL QUERY
// (TConnection::Cancel) ends with the server's error at the next row read.
//
// Statements with bound parameters come with their values written into the
// text (MysqlLiterals.h).
// Connection's thread only, like the handle it runs on.

#include "data/access/RowCursor.h"
#include "data/access/TypeMap.h"
#include "platform/dataset/FieldDef.h"
#include "platform/dataset/Value.h"

#include <string>
#include <vector>

class QSqlDatabase;
struct st_mysql;
struct st_mysql_res;

// The MySQL or MariaDB handle under a Qt connection (Qt names its type
// "MYSQL*" or "st_mysql*"), null for other drivers.
st_mysql* MysqlHandleOf(const QSqlDatabase& db);

class TMysqlCursor : public TRowCursor {
public:
    // `shownText` is the statement as its errors name it, when `text` is not
    // (values written into its parameter markers).
    TMysqlCursor(st_mysql* handle, const std::string& text, const std::string& shownText = {});
    ~TMysqlCursor() override;
    TMysqlCursor(const TMysqlCursor&) = delete;
    TMysqlCursor& operator=(const TMysqlCursor&) = delete;

    // The result columns as the type mapping wants them; empty for a
    // statement without rows.
    const std::vector<TColumnInfo>& Columns() const override { return m_columns; }
    // Rows changed by a statement without rows (-1 for one with rows).
    int RowsAffected() const override { return m_rowsAffected; }

    // Reads the next row into `row` (one value per definition); false at the end.
    bool Next(const TFieldDefs& defs, std::vector<TValue>& row) override;
    bool Exhausted() const { return m_done; }

    // How a column's bytes are read.
    enum class TDecode { Integer, Bit, Date, DateTime, Text, Binary };

private:
    [[noreturn]] void Fail();
    // The result is read to its end: lets go of it and reads the results after it.
    void Finish();
    void DropFollowingResults(bool raise);

    st_mysql* m_handle;
    std::string m_text; // for an error without a message of the server's
    st_mysql_res* m_result = nullptr;
    std::vector<TColumnInfo> m_columns;
    std::vector<TDecode> m_decode;
    bool m_done = false;
    int m_rowsAffected = -1;
};
