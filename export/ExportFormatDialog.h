#pragma once
// TfParamQResult: the small dialog that asks in which code page a text, script
// or CSV file is written or read: "WIN" (the application's own, UTF-8) or "DOS"
// (the OEM code page). Both export starts ask it with the caption "Export to
// file", the load with "Load from file".
//
// For a dBase table it asks the table's code page instead (the group " Code
// page "): the OEM code page (chosen at first, as tables were always written
// in it), the ANSI code page of the user's locale, or UTF-8, each shown by name
// ("DOS (OEM, code page 437)").
//
// ExecuteExportFormatDialog creates the dialog, shows it modally through the
// Ui service (so tests answer it) and releases it. User-interface thread.

#include <QDialog>
#include <optional>
#include <string>

class QGroupBox;
class QPushButton;
class QRadioButton;

class TfParamQResult : public QDialog {
    Q_OBJECT
public:
    explicit TfParamQResult(QWidget* parent = nullptr);
    // The dialog of a dBase table: `oemCodePage` and `ansiCodePage` are iconv
    // names ("CP437", "CP1252").
    TfParamQResult(QWidget* parent, const std::string& oemCodePage, const std::string& ansiCodePage);

    bool DosChosen() const;
    // The dBase table's code page chosen: the OEM, the ANSI code page or "UTF-8".
    std::string CodePageChosen() const;

    QGroupBox* rgFormat = nullptr;
    QRadioButton* rbWin = nullptr;
    QRadioButton* rbDos = nullptr;
    QRadioButton* rbUtf8 = nullptr; // the dBase table's dialog only
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void AddButtons();

    std::string m_oemCodePage;
    std::string m_ansiCodePage;
};

// Shows the dialog with `caption`: nothing when cancelled, else whether DOS was
// chosen.
std::optional<bool> ExecuteExportFormatDialog(QWidget* parent, const QString& caption);

// Shows the dBase table's dialog with `caption`: nothing when cancelled, else
// the iconv name of the code page chosen.
std::optional<std::string> ExecuteDbfCodePageDialog(QWidget* parent, const QString& caption,
                                                    const std::string& oemCodePage,
                                                    const std::string& ansiCodePage);
