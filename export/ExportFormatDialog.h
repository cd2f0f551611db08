#pragma once
// TfParamQResult: the small dialog that asks in which code page a text, script
// or CSV file is written or read: "WIN" (the application's own, UTF-8) or "DOS"
// (the OEM code page). Both export starts ask it with the caption "Export to
// file", the load with "Load data from text file".
//
// ExecuteExportFormatDialog creates the dialog, shows it modally through the
// Ui service (so tests answer it) and releases it. User-interface thread.

#include <QDialog>
#include <optional>

class QGroupBox;
class QPushButton;
class QRadioButton;

class TfParamQResult : public QDialog {
    Q_OBJECT
public:
    explicit TfParamQResult(QWidget* parent = nullptr);

    bool DosChosen() const;

    QGroupBox* rgFormat = nullptr;
    QRadioButton* rbWin = nullptr;
    QRadioButton* rbDos = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Shows the dialog with `caption`: nothing when cancelled, else whether DOS was
// chosen.
std::optional<bool> ExecuteExportFormatDialog(QWidget* parent, const QString& caption);
