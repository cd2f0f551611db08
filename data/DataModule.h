#pragma once
// The data module: the one program-wide holder of the main connection, the Data
// page's datasets, the table-definition reader, the export connection and the
// facts of the current login. TDM_ADO holds the components; TDM adds the
// operations and state.
//
// Created by start-up before the first login, destroyed after the main window
// and before the settings object. Everything here is used on the user-interface
// thread, but the connections: MainSession lives on a thread of its own
// (MainConnection), so the window never waits on the network: every driver
// call hops there through TConnection::Run, and the user-interface thread's
// calls made inside a TAnsweringScope keep the window answering while they
// run. The export connection SSess lives on another thread of its own
// (ExportThreadContext, started on first use), where it is opened, read by
// the export job and closed.

#include "data/access/ClientDataSet.h"
#include "data/access/Connection.h"
#include "data/access/Query.h"
#include "data/access/Table.h"
#include "platform/dataset/DataSource.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TSettings;

class TDM_ADO {
public:
    TDM_ADO();
    virtual ~TDM_ADO();

    TConnection MainSession; // the main connection; query tabs copy its connection string
    TQuery qData;            // "select * from" + table name + ORDER BY + empty line
    TClientDataSet clData;   // the Data page's cached, editable rows, 30 a packet
    TDataSource DSData;      // links clData to the Data page's grid, memo and navigator
    TTable tblData;          // reads a table's field and index definitions
    TConnection SSess;       // the Data page's export connection, read-only
    TQuery SQuery;           // the export's rows; its text is a copy of qData's

    // A QObject living on SSess's thread, the target of the export job; the
    // thread is started (and SSess moved onto it) on the first call.
    QObject* ExportThreadContext();

private:
    std::unique_ptr<QThread> m_mainThread;
    std::unique_ptr<QThread> m_exportThread;
    std::unique_ptr<QObject> m_exportContext;
};

class TDM : public TDM_ADO {
public:
    explicit TDM(TSettings& settings);
    ~TDM() override;

    TSettings& Settings() const { return m_settings; }

    // Connects MainSession with the login's values, the window answering
    // meanwhile ("Connecting to <alias>..." with Cancel); shows "Connect
    // error:" on failure and returns whether MainSession is connected.
    bool ConnectMainSession(const QString& alias, const QString& user, const QString& password,
                            const QString& connectionString);
    void DisconnectMainSession();

    // The first panel of the status bar: "user@Alias", and the server in use
    // when the alias lists several hosts ("qb@Shop (db2)").
    QString SessionStatusText() const;
    // Which of the listed hosts answered and its role ("Connected to db2
    // (host 2 of 3), primary"); empty without a server.
    QString SessionDescription() const;
    // Runs on the user-interface thread after MainSession was opened again
    // by itself (after a lost connection, maybe on another host), so the
    // window can show the server now in use. Set and cleared by the window.
    std::function<void()> OnSessionChanged;

    // Adds a table name unless one equal to it ignoring case is present; the
    // list stays sorted ignoring case.
    void AddTableName(const QString& name);

    QString AliasName;
    QString UserName;
    QString UserPassword; // wiped when replaced and when the module goes
    QStringList TableNameList;
    QString SortFieldName;
    bool SortDescending = false;

private:
    TSettings& m_settings;
    // Held by MainSession's reopen handler only weakly: once the module is
    // gone, a notice still on its way does nothing.
    std::shared_ptr<TDM*> m_self;
};
