#pragma once
// The login dialog (TfLogin) and ExecuteLoginDialog, which runs it: the user picks,
// adds or deletes an alias, edits its connection string, user name and password,
// and confirms. Aliases are the sections of the settings file other than the
// program's own. The settings file changes only when an alias is deleted (its
// section, at once) and on OK. Saved passwords are stored protected (TSecretBox).
// UI thread only; the dialog exists only while ExecuteLoginDialog runs.

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;
class QPushButton;
class TSettings;
class TSecretBox;

struct TLoginFacts {
    QString AliasName;
    QString UserName;
    QString Password;
    QString ConnectionString;
};

class TfLogin : public QDialog {
    Q_OBJECT
public:
    TfLogin(TSettings& settings, TSecretBox& secrets, QWidget* parent = nullptr);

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

    // Fills the alias list from the settings and selects `lastAlias` (ignoring case).
    void LoadAliases(const QString& lastAlias);
    // Adds `name` at its sorted place (a duplicate becomes a second entry) and selects it.
    void AddAliasName(const QString& name);
    // Writes the confirmed login to the settings.
    void SaveLogin();
    TLoginFacts Facts() const;

    void AliasEditChange();
    void btnAddClick();
    void btnDelClick();
    void btnBuildConnectClick();

private:
    TSettings& m_settings;
    TSecretBox& m_secrets;
};

// Shows the login dialog modally. True when the user confirmed; `facts` then holds
// the alias, user name, password and connection string.
bool ExecuteLoginDialog(TSettings& settings, TSecretBox& secrets, QWidget* owner, TLoginFacts& facts);
