#pragma once
// The statements that apply a cached dataset's changes to its table: INSERT of
// the new row's non-NULL values (so defaults and generated keys still apply),
// UPDATE of the changed columns only, DELETE; all with '?' markers for values
// bound by position. UPDATE and DELETE find the row by its key columns when the
// table has a primary key among the result's fields, otherwise by every
// original non-blob value, "col IS NULL" where the original was NULL. Table and
// column names are quoted as Identifier.h says.
//
// A builder makes the INSERT text once for each set of non-NULL columns and
// hands out copies of it, since the rows of a loaded file are nearly all of
// one shape. It reads the field definitions it was given (which must outlive
// it) and is used by one thread at a time; the statements are plain values.

#include "data/access/ConnectionString.h"
#include "platform/dataset/FieldDef.h"
#include "platform/dataset/Value.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct TUpdateStatement {
    std::string Sql;
    std::vector<TValue> Values;
    bool ExpectOneRow = false; // UPDATE and DELETE must change exactly one row
};

class TUpdateSqlBuilder {
public:
    // `tableSql` is the table as it stands in SQL (already quoted where needed);
    // `keyColumns` the indexes of the key fields, empty when there is no key.
    TUpdateSqlBuilder(TDriverKind driver, std::string tableSql, const TFieldDefs& fields,
                      std::vector<int> keyColumns);

    TUpdateStatement Insert(const std::vector<TValue>& row) const;
    // The same into `into`, whose buffers are reused: no allocation for a row
    // of the shape the last one had (texts longer than a short string aside).
    void Insert(const std::vector<TValue>& row, TUpdateStatement& into) const;
    // Nothing when no value changed.
    std::optional<TUpdateStatement> Update(const std::vector<TValue>& original,
                                           const std::vector<TValue>& current) const;
    TUpdateStatement Delete(const std::vector<TValue>& original) const;

private:
    const std::string& Column(int i) const { return m_columns[static_cast<std::size_t>(i)]; }
    const std::string& InsertSql(const std::vector<TValue>& row, std::size_t count) const;
    void AppendWhere(TUpdateStatement& st, const std::vector<TValue>& original) const;

    TDriverKind m_driver;
    std::string m_table;
    const TFieldDefs& m_fields;
    std::vector<int> m_keys;
    std::vector<std::string> m_columns; // the fields' names as they stand in SQL
    // INSERT texts by their pattern of non-NULL columns ('1' taken, '0' NULL),
    // and the pattern the last row had.
    mutable std::unordered_map<std::string, std::string> m_insertSql;
    mutable std::string m_lastPattern;
    mutable const std::string* m_lastSql = nullptr;
};

// The table a "select ... from T ..." reads, as written after the first FROM
// outside quotes (a qualified or quoted name); empty when there is none.
std::string TableFromSelect(const std::string& sql);

// The catalog name of a table written in SQL: quoted parts lose their quotes,
// unquoted PostgreSQL parts fold to lower case, SQLite names lose their quotes.
std::string RawTableName(TDriverKind driver, const std::string& sqlName);
