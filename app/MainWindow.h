#pragma once
// TfMain: the main window. It shows the login in its caption and first status
// panel, and will host the tree panel, the Info and Data pages and the query tabs.
// Owned by the start-up code, destroyed before the data module. UI thread only.

#include <QMainWindow>

class QLabel;
class TDM;
class TSettings;

class TfMain : public QMainWindow {
    Q_OBJECT
public:
    TfMain(TDM& dm, TSettings& settings, QWidget* parent = nullptr);
    ~TfMain() override;

    // The three status panels: login, the Data page's ordering, the activity of the
    // page in front.
    QLabel* StatusPanel(int index) const;
    void SetStatusText(int panel, const QString& text);

    int QueryTabCounter = 1;

protected:
    void FormCreate();
    void FormDestroy();
    void ShowLogin();

private:
    TDM& m_dm;
    TSettings& m_settings;
    QLabel* m_panels[3] = {nullptr, nullptr, nullptr};
};
