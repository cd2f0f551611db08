#pragma once
// What the database's catalog says about one table: its field definitions and
// its index definitions.
//
// Fields: SQLite from pragma_table_info (declared types), PostgreSQL from
// pg_attribute (type OID and modifier), other drivers from the driver's record
// of the table. Indexes: SQLite from pragma_index_list / pragma_index_xinfo (an
// index made for a PRIMARY KEY counts as primary, and a rowid table's INTEGER
// PRIMARY KEY, which has no index of its own, gets a primary entry named
// "PRIMARY"); PostgreSQL from pg_index; other drivers give the primary index
// only. The table name is always bound as a parameter, never pasted into the
// catalog query. Indexes come primary first, then by name.
//
// Each function runs on the connection's thread (through TConnection::Run) and
// may be called from any thread. It raises when the table does not exist.

#include "platform/dataset/FieldDef.h"

#include <string>
#include <vector>

class TConnection;

enum TIndexOption : unsigned {
    ixPrimary = 1u << 0,
    ixUnique = 1u << 1,
    ixDescending = 1u << 2,
    ixCaseInsensitive = 1u << 3,
    ixExpression = 1u << 4,
    ixNonMaintained = 1u << 5,
};

struct TIndexDef {
    std::string Name;
    std::string Fields;   // field names separated by ';' (expressions as the catalog writes them)
    unsigned Options = 0; // TIndexOption bits
    bool Has(TIndexOption option) const { return (Options & option) != 0; }
};

TFieldDefs ReadTableFieldDefs(TConnection& connection, const std::string& tableName);
// The names of the connection's tables and views as the table tree lists them
// (the table schema rowset's TABLE and VIEW rows, SchemaRowset.h), sorted
// ignoring case, a name equal ignoring case to an earlier one dropped.
std::vector<std::string> ReadTableAndViewNames(TConnection& connection);
// The field names of a table in their order (ReadTableFieldDefs).
std::vector<std::string> ReadFieldNames(TConnection& connection, const std::string& tableName);
std::vector<TIndexDef> ReadTableIndexDefs(TConnection& connection, const std::string& tableName);
