/*
 * Asks whether an export whose text did not all fit the chosen code page is to be kept in UTF-8,
 * and carries out the answer. AnswerDbfMisfit takes the counts and the target's name from the
 * caught error, AskDbfMisfitUtf8 runs the dialog, and its accept or reject comes back as a bool.
 * Acceptance alone leads to PutInPlace, and the caller gets a status text for each outcome.
 */
#include "export/DbfMisfitQuestion.h"

#include "export/DbfExport.h"
#include "platform/ui/Ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TfDbfMisfitQuestion::TfDbfMisfitQuestion(QWidget* parent, const TDbfMisfits& misfits, const QString& fileName)
    : QDialog(parent) {
    setObjectName("fDbfMisfitQuestion");
    setWindowTitle(QStringLiteral("Confirm"));
    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop);
    lbText = new QLabel(this);
    lbText->setObjectName("lbText");
    lbText->setTextFormat(Qt::PlainText);
    lbText->setWordWrap(true);
    // The misfit text ends without a full stop, so one is added here. arg() binds to the second
    // literal alone, so a "%1" inside a column name stays as it is.
    lbText->setText(QString::fromStdString(DbfMisfitText(misfits)) + QStringLiteral(".\n\n") +
                    QStringLiteral("UTF-8 writes the table in UTF-8, which holds every character (its .cpg "
                                   "file says so); Cancel leaves %1 as it was.")
                        .arg(fileName));
    lbText->setMinimumWidth(420);

    btnUtf8 = new QPushButton(QStringLiteral("UTF-8"), this);
    btnUtf8->setObjectName("btnUtf8");
    btnUtf8->setDefault(true);
    btnUtf8->setAutoDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    connect(btnUtf8, &QPushButton::clicked, this, &QDialog::accept);
    // QDialog answers Esc with reject(), which is what Cancel does.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* message = new QHBoxLayout;
    message->addWidget(icon);
    message->addWidget(lbText, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnUtf8);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(message);
    layout->addLayout(buttons);
    btnUtf8->setFocus();
}

bool AskDbfMisfitUtf8(QWidget* parent, const TDbfMisfits& misfits, const QString& fileName) {
    TfDbfMisfitQuestion question(parent, misfits, fileName);
    return Ui().ExecDialog(question) == QDialog::Accepted;
}

QString AnswerDbfMisfit(QWidget* parent, const EDbfMisfit& misfit, const QString& written) {
    const QString file = QString::fromStdString(misfit.Table()->Target());
    // Declining touches no file here: the error shares ownership of the prepared table, whose
    // files are removed when its last holder goes.
    if (!AskDbfMisfitUtf8(parent, misfit.Misfits(), file)) {
        return QStringLiteral("Export cancelled: %1 was not changed").arg(file);
    }
    // A failed replacement is shown and turned into a status text, so callers need no handler of
    // their own for it.
    try {
        misfit.Table()->PutInPlace();
    } catch (const std::exception& error) {
        ShowError(parent, QStringLiteral("Exporting error:"), error);
        return QStringLiteral("Export failed: %1 was not changed").arg(file);
    }
    return written + QStringLiteral(" in UTF-8");
}
