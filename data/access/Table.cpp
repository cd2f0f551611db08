/*
 * Loads one table's field and index definitions on Open and drops them on Close, which a new
 * connection or a changed name also triggers.
 */
#include "data/access/Table.h"

#include "data/access/Connection.h"
#include "platform/core/Exception.h"

void TTable::SetConnection(TConnection* connection) {
    Close();
    m_connection = connection;
}

void TTable::SetTableName(const std::string& name) {
    if (name != m_tableName)
        Close();
    m_tableName = name;
}

void TTable::Open() {
    if (m_active)
        return;
    if (!m_connection)
        throw Exception("The table has no connection");
    if (m_tableName.empty())
        throw Exception("No table name given");
    // Both reads go to locals first, so if either throws, the table stays closed and its lists
    // stay empty.
    TFieldDefs fields = ReadTableFieldDefs(*m_connection, m_tableName);
    std::vector<TIndexDef> indexes = ReadTableIndexDefs(*m_connection, m_tableName);
    m_fieldDefs = std::move(fields);
    m_indexDefs = std::move(indexes);
    m_active = true;
}

void TTable::Close() {
    m_active = false;
    m_fieldDefs.Clear();
    m_indexDefs.clear();
}
