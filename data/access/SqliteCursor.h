#pragma once
// TSqliteCursor: one statement run on an SQLite connection through SQLite's
// own interface, beside the Qt driver that opened the connection. Qt's driver
// turns every value of every row into a QVariant (texts into UTF-16 QStrings)
// before anyone asks for it; reading the rows straight from the statement
// gives the same values many times faster, which a grid scrolling through a
// large table or an export of a million rows needs.
//
// Prepare compiles the text (one statement; more give "Unable to execute
// multiple statements at a time"), binds the values by position (booleans as
// 0/1, dates and times as their text forms, as the Qt driver binds them) and
// runs it to its first row. Columns() then describes its result columns (none
// for a statement without rows, which has then run to its end), Next() reads
// one row after the other into values of the given field types, overwriting
// the row's values in place (a text keeps its room). NextInto() hands a row
// to a sink instead (RowSink.h): integers, floats, texts and bytes as SQLite
// stores them, and a date or time stored in its own text form as that text,
// so an export writes them without a value made, parsed or formatted; the
// rest as the values Next() makes.
//
// Errors raise Exception with SQLite's own message. A cancelled statement
// (TConnection::Cancel interrupts the connection) fails with "interrupted".
// The statement is reset once its rows are read, so it holds no lock on the
// database, and finalised by the destructor.
//
// TSqliteStatement: one statement compiled once and run many times with
// other values, the way a cached dataset applies thousands of alike changes.
// Execute binds the values as TSqliteCursor does, runs the statement to its
// end and resets it, so between runs it holds no lock and a transaction
// around it can end; it returns the rows the run changed (INSERT, UPDATE and
// DELETE). Errors raise Exception with SQLite's own message.
//
// Connection's thread only, like the handle it runs on.

#include "data/access/RowCursor.h"
#include "data/access/TypeMap.h"
#include "platform/dataset/FieldDef.h"
#include "platform/dataset/RowSink.h"
#include "platform/dataset/Value.h"

#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class TSqliteCursor : public TRowCursor {
public:
    // With no values given, parameters the text names stay NULL (SQLite's
    // rule), so a '?' in a text without parameters does not fail.
    TSqliteCursor(sqlite3* handle, const std::string& text, const std::vector<TValue>& values);
    ~TSqliteCursor() override;
    TSqliteCursor(const TSqliteCursor&) = delete;
    TSqliteCursor& operator=(const TSqliteCursor&) = delete;

    // The result columns as the type mapping wants them (name, declared type,
    // the first row's storage class for a column without one); empty for a
    // statement without rows.
    const std::vector<TColumnInfo>& Columns() const override { return m_columns; }
    // Rows changed by a statement without rows.
    int RowsAffected() const override { return m_rowsAffected; }

    // Reads the next row into `row` (one value per definition); false at the end.
    bool Next(const TFieldDefs& defs, std::vector<TValue>& row) override;
    bool Exhausted() const { return m_done; }

    // How a column's values are read, from its field type (looked up once).
    enum class TReading { Text, Binary, Integer, Float, Boolean, Date, Time, DateTime, General };

    // As Next, but the row's values go to `sink` (RowSink.h) as they are
    // stored wherever Next would make them from the stored value alone: the
    // sink gets what the values of Next stand for, without a value made.
    bool NextInto(const TFieldDefs& defs, TRowSink& sink);

    // A statement stepped part way holds the database's read lock, which
    // stops every writer (this program's other connections and other
    // programs) until it is read to its end. Park() resets it, letting go
    // of the lock; the next Next() runs it again and steps past the rows
    // already read, so the reader goes on at its place (in the database as
    // it is then). Nothing when it is read to its end, or for a statement
    // that changes the database (RETURNING), which must not run twice.
    void Park();

private:
    [[noreturn]] void Fail();
    void Step();
    // Steps to the next row unless one is waiting (again after Park); false at the end.
    bool StepToRow();
    void PlanFor(const TFieldDefs& defs);
    // Column i of the current row into `value`, in place, or to `sink`.
    void ReadColumn(int i, const TFieldDef& def, TValue& value);
    void PutColumn(int i, const TFieldDef& def, TRowSink& sink);

    struct TFinalize {
        void operator()(sqlite3_stmt* stmt) const;
    };

    sqlite3* m_handle;
    std::string m_text; // for an error without a message of SQLite's
    std::unique_ptr<sqlite3_stmt, TFinalize> m_stmt;
    std::vector<TColumnInfo> m_columns;
    std::vector<TReading> m_plan;           // one per column of the definitions below
    const TFieldDefs* m_planDefs = nullptr; // the definitions m_plan was made for
    bool m_hasRow = false;                  // a row has been stepped to and not read yet
    bool m_done = false;
    bool m_parked = false;   // reset by Park(): the rows stepped so far are to be stepped again
    long long m_stepped = 0; // rows stepped to since the statement ran
    int m_rowsAffected = -1;
};

class TSqliteStatement {
public:
    // Compiles one statement; more give "Unable to execute multiple
    // statements at a time", none (only blanks or comments) an error too.
    TSqliteStatement(sqlite3* handle, const std::string& text);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    // Binds `values` by position (as many as the text has markers), runs the
    // statement to its end and returns the rows it changed.
    int Execute(const std::vector<TValue>& values);

private:
    sqlite3* m_handle;
    std::string m_text; // for an error without a message of SQLite's
    sqlite3_stmt* m_stmt = nullptr;
    int m_parameters = 0;
    std::vector<char> m_scratch; // the text forms of bound dates and times
};
