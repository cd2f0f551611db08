#pragma once
// The login dialog (TfLogin) and ExecuteLoginDialog, which runs it: the user picks,
// adds or deletes an alias, edits its connection string, user name and password,
// and confirms. Aliases are the sections of the settings file other than the
// program's own. The settings file changes only when an alias is deleted (its
// section, at once) and on OK. Saved passwords are stored protected (TSecretBox).
//
// What the settings file cannot store (an alias name or a connection string
// with a line break, ...) is refused before OK: the reason shows under the
// fields and OK stays disabled. A write that fails on OK (a read-only
// settings file or folder, an unusable key file) is shown in the default
// error box and under the fields, and the dialog stays open: the user may
// change something and press OK again, or cancel. Nothing is written before
// everything that can be checked has been checked and the password has been
// protected, so a refused login leaves the file as it was.
//
// The password is wiped from the dialog's field when the dialog goes, and
// TLoginFacts wipes its copy when it goes (Wipe.h).
// UI thread only; the dialog exists only while ExecuteLoginDialog runs.

#include <QDialog>
#include <QString>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QPushButton;
class TSettings;
class TSecretBox;

struct TLoginFacts {
    TLoginFacts() = default;
    TLoginFacts(const TLoginFacts&) = default;
    TLoginFacts(TLoginFacts&&) = default;
    TLoginFacts& operator=(const TLoginFacts&) = default;
    // Swaps, so the password it replaces is wiped with the source.
    TLoginFacts& operator=(TLoginFacts&&) = default;
    ~TLoginFacts(); // wipes the password

    QString AliasName;
    QString UserName;
    QString Password;
    QString ConnectionString;
};

class TfLogin : public QDialog {
    Q_OBJECT
public:
    TfLogin(TSettings& settings, TSecretBox& secrets, QWidget* parent = nullptr);
    ~TfLogin() override;

    QComboBox* AliasEdit = nullptr;
    QToolButton* btnAdd = nullptr;
    QToolButton* btnDel = nullptr;
    QLineEdit* edConnectStr = nullptr;
    QPushButton* btnBuildConnect = nullptr;
    QLineEdit* UserEdit = nullptr;
    QLineEdit* PassEdit = nullptr;
    QCheckBox* cbSavePass = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    // Under the fields: why OK is refused, or why the last OK failed.
    QLabel* lbProblem = nullptr;

    // Fills the alias list from the settings and selects `lastAlias` (ignoring case).
    void LoadAliases(const QString& lastAlias);
    // Adds `name` at its sorted place (a duplicate becomes a second entry) and selects it.
    void AddAliasName(const QString& name);
    // Why the fields cannot be stored as they are, as a sentence for the
    // user, or nothing when they can.
    std::optional<QString> InputProblem() const;
    // Writes the confirmed login to the settings; raises when the input is
    // refused (InputProblem) or a write fails.
    void SaveLogin();
    // SaveLogin, showing a failure in the default error box and under the
    // fields. True when the login was written.
    bool TrySaveLogin();
    // Whether the login has been written (OK succeeded).
    bool Saved() const { return m_saved; }
    TLoginFacts Facts() const;

    // OK: closes the dialog only when the login was written; refused input
    // (InputProblem) only shows its reason.
    void accept() override;

    void AliasEditChange();
    void btnAddClick();
    void btnDelClick();
    void btnBuildConnectClick();

private:
    QString CurrentAlias() const;
    // Puts `password` into the password field and wipes the text it held.
    void SetPassword(const QString& password);
    // Shows the input problem, else the last failure, and enables OK.
    void UpdateProblem();
    void InputChanged();

    TSettings& m_settings;
    TSecretBox& m_secrets;
    QString m_saveError; // why the last OK failed; cleared when the input changes
    bool m_saved = false;
};

// Shows the login dialog modally. True when the user confirmed and the login was
// written; `facts` then holds the alias, user name, password and connection
// string. A failed write keeps the dialog open (see above), so this returns
// false only when the user cancels.
bool ExecuteLoginDialog(TSettings& settings, TSecretBox& secrets, QWidget* owner, TLoginFacts& facts);
