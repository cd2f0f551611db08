#pragma once
// TfrmAddAlias: the small modal dialog that asks for a new alias name. Created,
// shown and destroyed by the login dialog's Add button. UI thread only.

#include <QDialog>

class QLineEdit;

class TfrmAddAlias : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddAlias(QWidget* parent = nullptr);

    QLineEdit* edAN = nullptr;
};
