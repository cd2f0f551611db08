#pragma once
// A data module on a settings file and a database of the test's own, for the
// tree and Data page tests: SQLite in a temporary folder, or the throwaway
// PostgreSQL server when it runs.

#include "data/DataModule.h"
#include "data/access/Query.h"
#include "platform/settings/Settings.h"

#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

class TDataModuleFixture {
public:
    TDataModuleFixture() : settings((dir.path() + "/querbit.ini").toStdString()), dm(settings) {}

    // Connects MainSession to a new, empty SQLite file.
    void ConnectSqlite() {
        const std::string path = (dir.path() + "/tree.db").toStdString();
        // An empty file is an empty SQLite database; the connection refuses a missing one.
        if (std::FILE* f = std::fopen(path.c_str(), "wb"))
            std::fclose(f);
        dm.MainSession.SetConnectionString("Provider=SQLite;Data Source=" + path);
        dm.MainSession.Open("", "");
    }

    void ConnectPostgres(const std::string& connectionString, const std::string& user,
                         const std::string& password) {
        dm.MainSession.SetConnectionString(connectionString);
        dm.MainSession.Open(user, password);
    }

    void Exec(const std::string& sql) {
        TQuery query(&dm.MainSession);
        query.SetParamCheck(false);
        query.SQL().SetText(sql);
        query.ExecSQL();
    }

    QTemporaryDir dir;
    TSettings settings;
    TDM dm;
};
