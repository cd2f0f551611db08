#pragma once
// A fixture for the data-aware controls: an SQLite file in a temporary folder
// (made by CreateSqliteFile, so it already holds t(id, name) with two rows), one
// open connection, a query and a client dataset over it, and a data source
// showing that dataset. The scripted Ui is installed for every test, so any
// box the controls open is recorded and an unexpected one fails the test.

#include "data/access/ClientDataSet.h"
#include "data/access/Connection.h"
#include "data/access/Query.h"
#include "platform/dataset/DataSource.h"
#include "platform/ui/ScriptedUi.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class TGridTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Exec(const std::string& sql);
    // Creates big(n integer, label varchar(40)) with `rows` rows (one transaction).
    void CreateBig(int rows);
    // Points the query at `sql` and opens the client dataset (closing it first).
    void OpenData(const std::string& sql);

    TConnection& Conn() { return *m_connection; }
    TScriptedUi& ScriptedUi() { return m_ui.Get(); }

    TScriptedUiScope m_ui;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TConnection> m_connection;
    std::unique_ptr<TQuery> m_query;
    std::unique_ptr<TClientDataSet> m_data;
    std::unique_ptr<TDataSource> m_source;
};
