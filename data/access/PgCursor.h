#pragma once
// TPgCursor: one statement run on a PostgreSQL session through libpq, on the
// handle of the Qt driver that opened the session. Qt's driver turns every
// value into a QVariant, reads timestamps into QDateTime (milliseconds only,
// converted through the process's local time zone, the offset of a
// timestamptz dropped) and knows no infinite dates. Here the rows arrive one
// at a time (libpq's single-row mode, so the first rows of any result show at
// once) and each value is decoded from the server's text into the value of
// its field type, with no QVariant and no time-zone lookup: microseconds are
// kept, a timestamptz keeps the offset the server wrote it with (the
// session's TimeZone, as psql shows it), `infinity` and `-infinity` stay
// infinite, bytea (hex or escape output) becomes bytes.
//
// Parameters: the text comes with each marker's '?' at `markers`
// (ParseSqlParameters); they become $1..$n and the values are sent apart from
// the text in their text forms, dates, times, date-times and booleans with
// their types (so `select :d` keeps a date), bytes in binary, the rest
// (numbers, texts) untyped for the server to infer from where they stand, as
// a quoted literal would be. Without parameters the text is sent as it
// stands and may hold several statements: the first one's result is read,
// the results after it are read and dropped once it is read to its end, and
// an error among them is raised there.
//
// COPY ... FROM STDIN sends the data the cursor is given (TPgCopyIn, a
// script's inline data) through libpq's COPY interface, in pieces, and ends
// it; RowsAffected is then the rows copied. A stop asked for while the data
// goes ends the COPY with an error, which the server reports as cancelled
// (SQLSTATE 57014). Without data the COPY is ended at once and fails with the
// server's error ("COPY from stdin failed: ..."), so the session never waits
// for data that will not come. COPY ... TO STDOUT gives no rows: its data is
// read and dropped.
//
// While rows are unread the session carries this result and can run no other
// statement (the connection buffers the rest first, TQuery). Destroying the
// cursor reads and drops what is still unread.
//
// Errors raise through DriverErrorText with the SQLSTATE; a lost session as
// EConnectionLost. A statement cancelled by Stop (PQcancel) ends with the
// server's 57014 error at the next row read.

#include "data/access/RowCursor.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

class QSqlDatabase;
struct pg_conn;
struct pg_result;

// The libpq handle under a Qt connection, null for other drivers.
pg_conn* PostgresHandleOf(const QSqlDatabase& db);

// The data of a COPY ... FROM STDIN, in the COPY's own format (lines ended by
// "\n"), and the flag that asks to stop sending it. Both must outlive the
// cursor's construction.
struct TPgCopyIn {
    const std::string* Data = nullptr;
    const std::atomic<bool>* Stop = nullptr;
};

class TPgCursor : public TRowCursor {
public:
    // `values` are bound to the markers of `text` when `markers` is not
    // empty; `shownText` is the statement as errors name it; `copyIn` the
    // data for a COPY ... FROM STDIN (null: none).
    TPgCursor(pg_conn* handle, const std::string& text, const std::vector<std::size_t>& markers,
              const std::vector<TValue>& values, const std::string& shownText,
              const TPgCopyIn* copyIn = nullptr);
    ~TPgCursor() override;
    TPgCursor(const TPgCursor&) = delete;
    TPgCursor& operator=(const TPgCursor&) = delete;

    const std::vector<TColumnInfo>& Columns() const override { return m_columns; }
    int RowsAffected() const override { return m_rowsAffected; }
    bool Next(const TFieldDefs& defs, std::vector<TValue>& row) override;
    bool Exhausted() const { return m_done; }

    // How a column's text is read.
    enum class TDecode { Integer, Float, Boolean, Bytea, Decimal, Date, Time, DateTime, Text };

private:
    [[noreturn]] void Fail(pg_result* result);
    // Takes the first result of the statement: columns, or its end.
    void Start();
    // Reads and drops the results still to come; raises the first error
    // among them when `raise`.
    void DropRest(bool raise);
    void Describe(pg_result* result);
    // Sends the COPY's data and ends it (or ends it with an error on a stop).
    void SendCopyData();

    pg_conn* m_handle;
    std::string m_text;            // for errors
    pg_result* m_result = nullptr; // the rows being read
    int m_row = 0;                 // next row of m_result
    std::vector<TColumnInfo> m_columns;
    std::vector<TDecode> m_decode;
    bool m_singleRow = false;
    bool m_done = false;
    int m_rowsAffected = -1;
    const TPgCopyIn* m_copyIn = nullptr; // sent at the first COPY IN, then null
};
