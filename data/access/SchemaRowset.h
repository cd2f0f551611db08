#pragma once
// The table schema rowset: one row per table of the connected database, with
// the text fields TABLE_NAME and TABLE_TYPE ("TABLE", "VIEW", "SYSTEM TABLE"),
// tables first, then views, then system tables.
//
// Names: SQLite, ODBC and MySQL as the driver lists them. PostgreSQL lists the
// tables and views of the schemas on the search path by their bare names, those
// of other user schemas as "schema.name", and the catalog's own tables and views
// (pg_catalog, information_schema) as "SYSTEM TABLE" with qualified names.
//
// Filter: "[TABLE_NAME] like 'pattern'" (brackets optional, "like" in any case,
// a quote inside the pattern written twice) keeps the rows whose field matches
// the LIKE pattern, '%' any run of characters and '_' one character, letter case
// ignored as ADO filters do. It is matched here, never sent to the database.
// Any other filter text raises. An empty filter shows every row.
//
// OpenTableSchema reads the lists on the connection's thread (any caller thread)
// and returns an open rowset that owns its rows; the rowset is then independent
// of the connection. Used by one thread at a time.

#include "platform/dataset/DataSet.h"

#include <memory>
#include <string>
#include <vector>

class TConnection;

class TSchemaRowset : public TDataSet {
public:
    TSchemaRowset(std::vector<std::string> fieldNames, std::vector<std::vector<std::string>> rows);
    ~TSchemaRowset() override;

    void SetFilter(const std::string& filter);
    const std::string& Filter() const { return m_filter; }
    int RecordCount() const override { return static_cast<int>(m_visible.size()); }
    bool CanModify() const override { return false; }

protected:
    void InternalOpen() override;
    void InternalClose() override {}
    bool InternalFirst() override;
    bool InternalNext() override;
    bool InternalPrior() override;
    int InternalLast() override;
    TValue InternalGetValue(int index) override;

private:
    void ApplyFilter();

    std::vector<std::string> m_fieldNames;
    std::vector<std::vector<std::string>> m_rows;
    std::vector<std::size_t> m_visible;
    std::string m_filter;
    int m_filterField = -1;
    std::string m_pattern;
    int m_current = -1;
};

std::unique_ptr<TSchemaRowset> OpenTableSchema(TConnection& connection);
