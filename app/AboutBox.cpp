/*
 * Builds a small dialog from the two text constants of its header and runs it as a local object,
 * so each showing starts from a fresh box that is destroyed, child widgets included, when
 * ShowAboutBox returns.
 */
#include "app/AboutBox.h"

#include "platform/ui/Ui.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("About");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(32, 20, 32, 20);
    panel->setMinimumWidth(260);
    panelLayout->setSpacing(6);
    ProductNameLabel = new QLabel(ProductName, panel);
    QFont bold = ProductNameLabel->font();
    bold.setBold(true);
    // Scales the font the label inherited, so the name follows the user's settings: 10 points
    // become 16.
    bold.setPointSizeF(bold.pointSizeF() * 1.6);
    ProductNameLabel->setFont(bold);
    ProductNameLabel->setAlignment(Qt::AlignCenter);
    VersionLabel = new QLabel(ProductVersion, panel);
    VersionLabel->setAlignment(Qt::AlignCenter);
    panelLayout->addWidget(ProductNameLabel);
    panelLayout->addWidget(VersionLabel);
    layout->addWidget(panel);

    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
    // The layout holds the dialog at its size hint, so the user cannot resize it and longer texts
    // make it wider.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ShowAboutBox(QWidget* parent) {
    TAboutBox box(parent);
    Ui().ExecDialog(box);
}
