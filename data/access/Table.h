#pragma once
// TTable: reads the definitions of one table (the data module's tblData): its
// field definitions (name, data type, size, required) and its index definitions
// (name, field list, options), from the catalog (Catalog.h). It holds no rows.
//
// Open reads both lists through the connection (any thread; the catalog queries
// run on the connection's thread); Close forgets them. Owned by its user; must
// not outlive its connection. Used by one thread at a time.

#include "data/access/Catalog.h"
#include "platform/dataset/FieldDef.h"

#include <string>
#include <vector>

class TConnection;

class TTable {
public:
    explicit TTable(TConnection* connection = nullptr) : m_connection(connection) {}

    void SetConnection(TConnection* connection);
    TConnection* Connection() const { return m_connection; }
    // Changing the name closes the table.
    void SetTableName(const std::string& name);
    const std::string& TableName() const { return m_tableName; }

    // Raises when there is no connection, no table name, or no such table.
    void Open();
    void Close();
    bool Active() const { return m_active; }

    // Valid while open.
    const TFieldDefs& FieldDefs() const { return m_fieldDefs; }
    const std::vector<TIndexDef>& IndexDefs() const { return m_indexDefs; }

private:
    TConnection* m_connection = nullptr;
    std::string m_tableName;
    bool m_active = false;
    TFieldDefs m_fieldDefs;
    std::vector<TIndexDef> m_indexDefs;
};
