#include "app/MainWindow.h"

#include <QLabel>
#include <QStatusBar>

#include "data/DataModule.h"

TfMain::TfMain(TDM& dm, TSettings& settings, QWidget* parent) : QMainWindow(parent), m_dm(dm), m_settings(settings) {
    setObjectName("fMain");
    resize(1000, 700);

    auto* bar = statusBar();
    bar->setSizeGripEnabled(true);
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(bar);
        m_panels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        m_panels[i]->setMinimumWidth(i == 2 ? 0 : 180);
        m_panels[i]->setContentsMargins(4, 0, 4, 0);
        bar->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    FormCreate();
}

TfMain::~TfMain() { FormDestroy(); }

QLabel* TfMain::StatusPanel(int index) const { return m_panels[index]; }

void TfMain::SetStatusText(int panel, const QString& text) { m_panels[panel]->setText(text); }

void TfMain::FormCreate() {
    QueryTabCounter = 1;
    ShowLogin();
}

void TfMain::ShowLogin() {
    SetStatusText(0, m_dm.UserName + "@" + m_dm.AliasName);
    setWindowTitle("Querbit v2.1 ADO - " + m_dm.AliasName);
}

void TfMain::FormDestroy() { m_dm.DisconnectMainSession(); }
