#pragma once
// The connection-string dialog (the stand-in for the data-link dialog): the user
// picks a provider and fills the fields it needs (SQLite: the database file, with
// a browse button; PostgreSQL and MySQL: the hosts (one, or a list tried in
// order: "db1,db2:3307,[::1]:5433"), port and database, and for PostgreSQL the
// session a list is to end on (Target Session); for both, TLS: SSL Mode and
// the CA, client certificate and key files; ODBC: a DSN or a whole ODBC
// connection string), plus driver options (Extended Properties). OK refuses a
// malformed host list with its message. The
// user name and password fields serve only the Test button, which opens a
// connection and reports "Test connection succeeded." or the driver's message
// through the Ui service; OK also refuses TLS settings that cannot be used; they never enter the returned
// string. Keys of the given string that the dialog does not show are kept.
//
// User-interface thread only. The dialog exists only while PromptDataSource runs
// (shown with Ui().ExecDialog, so tests can drive it).

#include <QDialog>
#include <QString>

class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QWidget;

class TfDataLink : public QDialog {
    Q_OBJECT
public:
    explicit TfDataLink(const QString& connectionString, QWidget* parent = nullptr);

    QComboBox* cbProvider = nullptr;
    QLineEdit* edFile = nullptr;
    QPushButton* btnBrowse = nullptr;
    QLineEdit* edHost = nullptr;          // one host or a list of them
    QComboBox* cbTargetSession = nullptr; // PostgreSQL: "" (any) or a target_session_attrs value
    QLineEdit* edPort = nullptr;
    QLineEdit* edDatabase = nullptr;
    QComboBox* cbSslMode = nullptr; // "" (prefer, the default) or another SSL Mode
    QLineEdit* edSslRootCert = nullptr;
    QLineEdit* edSslCert = nullptr;
    QLineEdit* edSslKey = nullptr;
    QLineEdit* edDataSource = nullptr; // ODBC: DSN or ODBC connection string
    QLineEdit* edExtended = nullptr;
    QLineEdit* edUser = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* btnTest = nullptr;
    QDialogButtonBox* buttons = nullptr;

    // The string the fields give now.
    QString ConnectionString() const;

    void ProviderChange();
    void btnBrowseClick();
    void btnTestClick();
    // OK: accepts unless the host list or the TLS settings are malformed (then says why).
    void btnOKClick();

private:
    QFormLayout* m_form = nullptr;
    QString m_original;
};

// Shows the dialog for `connectionString` and returns the edited string, or the
// given one when the dialog is cancelled.
QString PromptDataSource(QWidget* owner, const QString& connectionString);
