#include "data/LoginDialog.h"

#include "data/AddAliasDialog.h"
#include "data/access/DataLinkDialog.h"
#include "platform/secret/SecretBox.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/ui/DialogButtons.h"
#include "platform/ui/Ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

std::string ToStd(const QString& s) {
    return s.toStdString();
}
QString FromStd(const std::string& s) {
    return QString::fromStdString(s);
}

QToolButton* SmallButton(QWidget* parent, const char* name, const char* themeIcon, const QString& fallback,
                         const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(QIcon::fromTheme(themeIcon));
    if (b->icon().isNull())
        b->setText(fallback);
    b->setToolTip(hint);
    b->setAutoRaise(false);
    return b;
}

} // namespace

using namespace SettingsKeys;

TfLogin::TfLogin(TSettings& settings, TSecretBox& secrets, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_secrets(secrets) {
    setObjectName("fLogin");
    setWindowTitle("Login...");

    AliasEdit = new QComboBox(this);
    AliasEdit->setObjectName("AliasEdit");
    AliasEdit->setEditable(false);
    AliasEdit->setMinimumWidth(260);
    btnAdd = SmallButton(this, "btnAdd", "list-add", "+", "Add alias");
    btnDel = SmallButton(this, "btnDel", "list-remove", QString::fromUtf8("\u2212"), "Delete alias");

    edConnectStr = new QLineEdit(this);
    edConnectStr->setObjectName("edConnectStr");
    edConnectStr->setFocusPolicy(Qt::ClickFocus);
    // Wide enough for a typical connection string to show whole.
    edConnectStr->setMinimumWidth(edConnectStr->fontMetrics().horizontalAdvance(QString(48, 'x')));
    btnBuildConnect = new QPushButton("Build", this);
    btnBuildConnect->setObjectName("btnBuildConnect");
    btnBuildConnect->setFocusPolicy(Qt::ClickFocus);
    btnBuildConnect->setAutoDefault(false);

    UserEdit = new QLineEdit(this);
    UserEdit->setObjectName("UserEdit");
    PassEdit = new QLineEdit(this);
    PassEdit->setObjectName("PassEdit");
    PassEdit->setEchoMode(QLineEdit::Password);
    cbSavePass = new QCheckBox("Save password", this);
    cbSavePass->setObjectName("cbSavePass");

    QDialogButtonBox* buttons = CreateOkCancelButtons(*this);
    btnOK = buttons->button(QDialogButtonBox::Ok);
    btnCancel = buttons->button(QDialogButtonBox::Cancel);

    auto* grid = new QGridLayout;
    auto addLabel = [&](const QString& text, QWidget* buddy, int row) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        grid->addWidget(l, row, 0);
    };
    auto* aliasRow = new QHBoxLayout;
    aliasRow->addWidget(AliasEdit, 1);
    aliasRow->addWidget(btnAdd);
    aliasRow->addWidget(btnDel);
    addLabel("Alias name:", AliasEdit, 0);
    grid->addLayout(aliasRow, 0, 1);
    auto* connRow = new QHBoxLayout;
    connRow->addWidget(edConnectStr, 1);
    connRow->addWidget(btnBuildConnect);
    addLabel("Connection string", edConnectStr, 1);
    grid->addLayout(connRow, 1, 1);
    addLabel("User name:", UserEdit, 2);
    grid->addWidget(UserEdit, 2, 1);
    addLabel("Password:", PassEdit, 3);
    grid->addWidget(PassEdit, 3, 1);
    grid->addWidget(cbSavePass, 4, 1);
    grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(460);

    setTabOrder(PassEdit, cbSavePass);
    setTabOrder(cbSavePass, btnOK);
    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, AliasEdit);
    setTabOrder(AliasEdit, UserEdit);

    connect(AliasEdit, &QComboBox::currentIndexChanged, this, [this] { AliasEditChange(); });
    connect(btnAdd, &QToolButton::clicked, this, [this] { btnAddClick(); });
    connect(btnDel, &QToolButton::clicked, this, [this] { btnDelClick(); });
    connect(btnBuildConnect, &QPushButton::clicked, this, [this] { btnBuildConnectClick(); });

    PassEdit->setFocus();
}

void TfLogin::LoadAliases(const QString& lastAlias) {
    const QSignalBlocker block(AliasEdit);
    AliasEdit->clear();
    for (const std::string& section : m_settings.ReadSections()) {
        if (IsFixedSectionName(section))
            continue;
        const QString name = FromStd(section);
        int at = 0;
        while (at < AliasEdit->count() &&
               QString::compare(AliasEdit->itemText(at), name, Qt::CaseInsensitive) <= 0)
            ++at;
        AliasEdit->insertItem(at, name);
    }
    AliasEdit->setCurrentIndex(-1);
    for (int i = 0; i < AliasEdit->count(); ++i) {
        if (QString::compare(AliasEdit->itemText(i), lastAlias, Qt::CaseInsensitive) == 0) {
            AliasEdit->setCurrentIndex(i);
            break;
        }
    }
    AliasEditChange();
}

void TfLogin::AliasEditChange() {
    const QString alias = AliasEdit->currentIndex() >= 0 ? AliasEdit->currentText() : QString();
    QString user, connection, password;
    if (!alias.isEmpty()) {
        const std::string section = ToStd(alias);
        user = FromStd(m_settings.Read(AliasUser(section)));
        connection = FromStd(m_settings.Read(AliasConnection(section)));
        // A stored value that cannot be decrypted (another account, a lost key,
        // garbage) counts as no saved password.
        const std::string stored = m_settings.Read(AliasPassword(section));
        password = FromStd(m_secrets.Unprotect(stored).value_or(std::string()));
    }
    UserEdit->setText(user);
    edConnectStr->setText(connection);
    edConnectStr->setCursorPosition(0); // show the provider, not the string's tail
    PassEdit->setText(password);
    cbSavePass->setChecked(!password.isEmpty());
}

void TfLogin::AddAliasName(const QString& name) {
    int at = 0;
    while (at < AliasEdit->count() &&
           QString::compare(AliasEdit->itemText(at), name, Qt::CaseInsensitive) <= 0)
        ++at;
    const QSignalBlocker block(AliasEdit);
    AliasEdit->insertItem(at, name);
    AliasEdit->setCurrentIndex(at);
    AliasEditChange();
}

void TfLogin::btnAddClick() {
    TfrmAddAlias dialog(this);
    if (Ui().ExecDialog(dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.edAN->text();
    if (!name.isEmpty())
        AddAliasName(name);
}

void TfLogin::btnDelClick() {
    const int index = AliasEdit->currentIndex();
    if (index < 0)
        return;
    m_settings.EraseSection(ToStd(AliasEdit->itemText(index)));
    const QSignalBlocker block(AliasEdit);
    AliasEdit->removeItem(index);
    AliasEdit->setCurrentIndex(AliasEdit->count() > 0 ? 0 : -1);
    AliasEditChange();
}

void TfLogin::btnBuildConnectClick() {
    edConnectStr->setText(PromptDataSource(this, edConnectStr->text()));
}

TLoginFacts TfLogin::Facts() const {
    TLoginFacts facts;
    facts.UserName = UserEdit->text();
    facts.AliasName = AliasEdit->currentIndex() >= 0 ? AliasEdit->currentText() : QString();
    facts.Password = PassEdit->text();
    facts.ConnectionString = edConnectStr->text();
    return facts;
}

void TfLogin::SaveLogin() {
    const TLoginFacts facts = Facts();
    const std::string alias = ToStd(facts.AliasName);
    m_settings.Write(LoginAlias, alias);
    // With no alias chosen there is no section to keep the login in; writing one
    // with an empty name would only leave a nameless alias behind.
    if (alias.empty())
        return;
    m_settings.Write(AliasUser(alias), ToStd(facts.UserName));
    m_settings.Write(AliasConnection(alias), ToStd(facts.ConnectionString));
    if (cbSavePass->isChecked())
        m_settings.Write(AliasPassword(alias), m_secrets.Protect(ToStd(facts.Password)));
    else
        m_settings.Delete(AliasPassword(alias));
}

bool ExecuteLoginDialog(TSettings& settings, TSecretBox& secrets, QWidget* owner, TLoginFacts& facts) {
    TfLogin dialog(settings, secrets, owner);
    dialog.LoadAliases(FromStd(settings.Read(LoginAlias)));
    if (Ui().ExecDialog(dialog) != QDialog::Accepted)
        return false;
    dialog.SaveLogin();
    facts = dialog.Facts();
    return true;
}
