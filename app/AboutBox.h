#pragma once
// TAboutBox: the "About" box. A sunken panel with the product name in bold and
// the version line, centred; under it the default "OK" button, which closes
// the box. Fixed size, centred on the screen. ShowAboutBox creates it, runs it
// through Ui().ExecDialog and releases it. UI thread only.

#include <QDialog>

class QLabel;
class QPushButton;

inline constexpr const char* ProductName = "Querbit";
inline constexpr const char* ProductVersion = "Version 2.1";

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* ProductNameLabel = nullptr;
    QLabel* VersionLabel = nullptr;
    QPushButton* OKButton = nullptr;
};

void ShowAboutBox(QWidget* parent);
