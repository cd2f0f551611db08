#include "data/AddAliasDialog.h"

#include "platform/ui/DialogButtons.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmAddAlias::TfrmAddAlias(QWidget* parent) : QDialog(parent) {
    setObjectName("frmAddAlias");
    setWindowTitle("Add new alias");

    auto* label = new QLabel("Alias name: ", this);
    edAN = new QLineEdit(this);
    edAN->setObjectName("edAN");
    edAN->setMinimumWidth(220);
    label->setBuddy(edAN);

    QDialogButtonBox* buttons = CreateOkCancelButtons(*this);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edAN, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    edAN->setFocus();
}
