#include "data/DataModule.h"

#include <algorithm>

#include "platform/core/Exception.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Ui.h"

TDM_ADO::TDM_ADO() : qData(&MainSession), clData(&qData), DSData(&clData), tblData(&MainSession), SQuery(&SSess) {
    qData.SQL().Assign({"select * from", "", "", ""});
    // The Data page's statement holds a table name, never parameters.
    qData.SetParamCheck(false);
    SQuery.SetParamCheck(false);
    SSess.SetMode(TConnectMode::cmRead);
}

TDM_ADO::~TDM_ADO() {
    DSData.SetDataSet(nullptr);
    clData.Close();
    qData.Close();
    SQuery.Close();
    SSess.Close();
    MainSession.Close();
}

TDM::TDM(TSettings& settings) : m_settings(settings) {}

TDM::~TDM() = default;

bool TDM::ConnectMainSession(const QString& alias, const QString& user, const QString& password,
                             const QString& connectionString) {
    TBusyCursor busy;
    try {
        if (MainSession.Connected())
            MainSession.Close();
        MainSession.SetConnectionString(connectionString.toStdString());
        AliasName = alias;
        UserName = user;
        UserPassword = password;
        MainSession.Open(user.toStdString(), password.toStdString());
    } catch (const std::exception& e) {
        ShowError(nullptr, "Connect error:", e);
    }
    return MainSession.Connected();
}

void TDM::DisconnectMainSession() {
    if (MainSession.Connected())
        MainSession.Close();
}

void TDM::AddTableName(const QString& name) {
    auto less = [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; };
    auto at = std::lower_bound(TableNameList.begin(), TableNameList.end(), name, less);
    if (at != TableNameList.end() && QString::compare(*at, name, Qt::CaseInsensitive) == 0)
        return;
    TableNameList.insert(at, name);
}
