#pragma once
// The columns of an SQLite table as the table's own column list names them
// (PRAGMA table_xinfo), read straight through SQLite's interface. Names come
// exactly as they were declared, whatever they hold (quotes, ';', brackets,
// blanks), which neither Qt's driver record (it drops '"' from result column
// names) nor a ';'-separated list of index fields can promise.
//
// Connection's thread only, like the handle; errors (a lock that does not
// come free in time among them) raise with SQLite's own message.

#include <sqlite3.h>
#include <string>
#include <vector>

struct TSqliteColumn {
    std::string Name;
    int KeyPosition = 0; // 1-based place in the PRIMARY KEY, 0 when not in it
};

// The columns of `table` (a table or a view, of any attached database) that
// "select *" gives, in their order; empty when there is no such table.
std::vector<TSqliteColumn> ReadSqliteColumns(sqlite3* handle, const std::string& table);
