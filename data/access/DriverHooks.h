#pragma once
// The provider-specific pieces the records of DriverTraits.cpp point to. Each
// is defined beside the code it belongs to (catalog reads in Catalog.cpp, table
// lists in SchemaRowset.cpp, type mapping in TypeMap.cpp, error codes in
// DriverError.cpp); only DriverTraits.cpp calls them by name.

#include <string>
#include <vector>

class QSqlDatabase;
class TFieldDefs;
struct TColumnInfo;
struct TDriverErrorParts;
struct TFieldDef;
struct TIndexDef;

// Catalog.cpp: columns and indexes from the database's own catalog.
TFieldDefs SqliteFields(QSqlDatabase& db, const std::string& table);
TFieldDefs PostgresFields(QSqlDatabase& db, const std::string& table);
std::vector<TIndexDef> SqliteIndexes(QSqlDatabase& db, const std::string& table);
std::vector<TIndexDef> PostgresIndexes(QSqlDatabase& db, const std::string& table);
std::vector<TIndexDef> MySqlIndexes(QSqlDatabase& db, const std::string& table);

// SchemaRowset.cpp: the tables, views and system tables as (name, type) rows.
std::vector<std::vector<std::string>> PostgresTables(QSqlDatabase& db);
std::vector<std::vector<std::string>> MySqlTables(QSqlDatabase& db);

// TypeMap.cpp: a column's field definition (name and Required set by the caller).
TFieldDef SqliteFieldDef(const TColumnInfo& column);
TFieldDef PostgresFieldDef(const TColumnInfo& column);
TFieldDef MySqlFieldDef(const TColumnInfo& column);
TFieldDef OdbcFieldDef(const TColumnInfo& column);

// DriverError.cpp: the error codes that say the session is gone.
bool SqliteConnectionLost(const TDriverErrorParts& parts);
bool PostgresConnectionLost(const TDriverErrorParts& parts);
bool MySqlConnectionLost(const TDriverErrorParts& parts);
bool OdbcConnectionLost(const TDriverErrorParts& parts);
