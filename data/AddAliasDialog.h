#pragma once
// TfrmAddAlias: the small modal dialog that asks for a new alias name. Created,
// shown and destroyed by the login dialog's Add button. A name that cannot be
// an alias (one the settings file cannot store as a section name, or one of the
// program's own section names; see AliasNameProblem) is refused before OK: the
// reason shows under the name and OK stays disabled. UI thread only.

#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmAddAlias : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddAlias(QWidget* parent = nullptr);

    QLineEdit* edAN = nullptr;
    QPushButton* btnOK = nullptr;
    QLabel* lbProblem = nullptr; // why the name is refused; hidden when it is not

    // The typed name as the settings file would keep it (without the blanks
    // around it).
    QString AliasName() const;
    // Why the typed name cannot be an alias, or nothing when it can.
    std::optional<QString> NameProblem() const;

    // OK: closes the dialog only for a name that can be an alias.
    void accept() override;

private:
    void UpdateProblem();
};
