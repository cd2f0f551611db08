/*
 * Builds two ready-made dialog parts and parents each to the dialog or widget passed in, so Qt
 * deletes them with it and callers hold plain pointers.
 */
#include "platform/ui/DialogButtons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

QDialogButtonBox* CreateOkCancelButtons(QDialog& dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

QLabel* CreateProblemLabel(QWidget& parent) {
    auto* label = new QLabel(&parent);
    label->setObjectName("lbProblem");
    label->setWordWrap(true);
    // Plain text shows a "<b>" in the message literally instead of reading it as markup.
    label->setTextFormat(Qt::PlainText);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    label->setPalette(colours);
    // An explicitly hidden child stays hidden when its parent is shown.
    label->hide();
    return label;
}
