#include "data/access/DataLinkDialog.h"

#include "data/access/Connection.h"
#include "data/access/ConnectionString.h"
#include "data/access/DriverTraits.h"
#include "data/access/TlsOptions.h"
#include "platform/core/Exception.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Ui.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <initializer_list>

namespace {

// What Data Source means for the provider the box shows: which field edits it.
TDataSourceMeaning DataSourceMeaning(const QString& provider) {
    for (const TDriverTraits& traits : AllDriverTraits())
        if (provider == QLatin1String(traits.Provider))
            return traits.DataSource;
    // A provider without a record is treated as a server, with host, port and database fields.
    return TDataSourceMeaning::Host;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// A malformed string counts as an empty one, so the dialog still opens. Nothing of the malformed
// text is then carried into the result of ConnectionString.
TConnectionString ParseOrEmpty(const QString& text) {
    try {
        return TConnectionString::Parse(text.toStdString());
    } catch (const Exception&) {
        return {};
    }
}

} // namespace

TfDataLink::TfDataLink(const QString& connectionString, QWidget* parent)
    : QDialog(parent), m_original(connectionString) {
    setObjectName("fDataLink");
    setWindowTitle("Connection string");

    cbProvider = new QComboBox(this);
    cbProvider->setObjectName("cbProvider");
    for (const TDriverTraits& traits : AllDriverTraits())
        cbProvider->addItem(traits.Provider);

    edFile = Edit(this, "edFile");
    btnBrowse = new QPushButton("Browse...", this);
    btnBrowse->setObjectName("btnBrowse");
    btnBrowse->setAutoDefault(false);
    auto* fileRow = new QWidget(this);
    auto* fileLayout = new QHBoxLayout(fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->addWidget(edFile);
    fileLayout->addWidget(btnBrowse);

    edHost = Edit(this, "edHost");
    edHost->setPlaceholderText("db1,db2:3307,[::1]:5433");
    edHost->setToolTip("One host, or several separated by commas, tried in order (a host's own port "
                       "after ':', an IPv6 address in brackets); after a lost connection the list is "
                       "tried again");
    cbTargetSession = new QComboBox(this);
    cbTargetSession->setObjectName("cbTargetSession");
    cbTargetSession->addItem("any", QString());
    for (const char* value : {"read-write", "read-only", "primary", "standby", "prefer-standby"})
        cbTargetSession->addItem(value, QString::fromLatin1(value));
    cbTargetSession->setToolTip("Which of the listed PostgreSQL servers to end on: read-write finds the "
                                "primary, also after a promotion");
    edPort = Edit(this, "edPort");
    cbSslMode = new QComboBox(this);
    cbSslMode->setObjectName("cbSslMode");
    cbSslMode->addItem("prefer", QString());
    for (const char* value : {"disable", "require", "verify-ca", "verify-full"})
        cbSslMode->addItem(value, QString::fromLatin1(value));
    cbSslMode->setToolTip("TLS: prefer encrypts where the server offers it; require insists; verify-ca "
                          "also checks that the CA signed the server's certificate, verify-full also that "
                          "it is for the host connected to");
    edSslRootCert = Edit(this, "edSslRootCert");
    edSslRootCert->setPlaceholderText("CA file the server's certificate must be signed by");
    edSslCert = Edit(this, "edSslCert");
    edSslCert->setPlaceholderText("client certificate file (optional)");
    edSslKey = Edit(this, "edSslKey");
    edSslKey->setPlaceholderText("client key file (optional)");
    edDatabase = Edit(this, "edDatabase");
    edDataSource = Edit(this, "edDataSource");
    edDataSource->setPlaceholderText("DSN name or Driver=...;Database=...");
    edExtended = Edit(this, "edExtended");
    edUser = Edit(this, "edUser");
    edPassword = Edit(this, "edPassword");
    edPassword->setEchoMode(QLineEdit::Password);

    m_form = new QFormLayout;
    m_form->addRow("Provider:", cbProvider);
    m_form->addRow("Database file:", fileRow);
    m_form->addRow("Hosts:", edHost);
    m_form->addRow("Port:", edPort);
    m_form->addRow("Target session:", cbTargetSession);
    m_form->addRow("Database:", edDatabase);
    m_form->addRow("SSL mode:", cbSslMode);
    m_form->addRow("SSL root cert:", edSslRootCert);
    m_form->addRow("SSL cert:", edSslCert);
    m_form->addRow("SSL key:", edSslKey);
    m_form->addRow("Data source:", edDataSource);
    m_form->addRow("Extended properties:", edExtended);
    m_form->addRow("User name (test only):", edUser);
    m_form->addRow("Password (test only):", edPassword);

    btnTest = new QPushButton("Test", this);
    btnTest->setObjectName("btnTest");
    btnTest->setAutoDefault(false);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    buttons->addButton(btnTest, QDialogButtonBox::ActionRole);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // The dialog opens at the size the provider with the most fields needs
    // and keeps it: a provider change shows and hides rows (the rest moves
    // up, the buttons stay at the bottom) and never resizes the window.
    ensurePolished();
    const QSize roomForAll = sizeHint();
    setMinimumSize(roomForAll);
    resize(roomForAll);

    // Fill from the given string.
    const TConnectionString cs = ParseOrEmpty(connectionString);
    TDriverKind kind = TDriverKind::SQLite;
    try {
        kind = cs.Driver();
    } catch (const Exception&) {
    }
    cbProvider->setCurrentText(ProviderName(kind));
    const QString source = QString::fromStdString(cs.DataSource());
    switch (Traits(kind).DataSource) {
    case TDataSourceMeaning::File:
        edFile->setText(source);
        break;
    case TDataSourceMeaning::DataSource:
        edDataSource->setText(source);
        break;
    case TDataSourceMeaning::Host:
        edHost->setText(source);
        break;
    }
    edPort->setText(QString::fromStdString(cs.Port()));
    {
        std::string target;
        try {
            target = cs.TargetSession().empty() ? std::string() : TargetSessionAttrs(cs.TargetSession());
        } catch (const Exception&) {
        }
        const int index = cbTargetSession->findData(QString::fromStdString(target == "any" ? "" : target));
        cbTargetSession->setCurrentIndex(index < 0 ? 0 : index);
    }
    edDatabase->setText(QString::fromStdString(cs.Catalog()));
    {
        // A mode not known shows as written, so OK says what is wrong with it.
        const QString mode = QString::fromStdString(cs.Get("SSL Mode")).trimmed().toLower();
        int index = mode.isEmpty() || mode == u"prefer" ? 0 : cbSslMode->findData(mode);
        if (index < 0) {
            cbSslMode->addItem(mode, mode);
            index = cbSslMode->count() - 1;
        }
        cbSslMode->setCurrentIndex(index);
    }
    edSslRootCert->setText(QString::fromStdString(cs.Get("SSL Root Cert")));
    edSslCert->setText(QString::fromStdString(cs.Get("SSL Cert")));
    edSslKey->setText(QString::fromStdString(cs.Get("SSL Key")));
    edExtended->setText(QString::fromStdString(cs.ExtendedProperties()));

    connect(cbProvider, &QComboBox::currentTextChanged, this, [this] { ProviderChange(); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    connect(btnTest, &QPushButton::clicked, this, [this] { btnTestClick(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { btnOKClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ProviderChange();
}

void TfDataLink::ProviderChange() {
    const TDataSourceMeaning meaning = DataSourceMeaning(cbProvider->currentText());
    const bool file = meaning == TDataSourceMeaning::File;
    const bool dataSource = meaning == TDataSourceMeaning::DataSource;
    const bool server = meaning == TDataSourceMeaning::Host;
    m_form->setRowVisible(1, file);
    m_form->setRowVisible(edHost, server);
    m_form->setRowVisible(edPort, server);
    m_form->setRowVisible(edDatabase, server);
    for (QWidget* tlsField : std::initializer_list<QWidget*>{cbSslMode, edSslRootCert, edSslCert, edSslKey})
        m_form->setRowVisible(tlsField, server);
    m_form->setRowVisible(edDataSource, dataSource);
    m_form->setRowVisible(cbTargetSession,
                          cbProvider->currentText() == QLatin1String(ProviderName(TDriverKind::PostgreSQL)));
}

void TfDataLink::btnOKClick() {
    if (DataSourceMeaning(cbProvider->currentText()) == TDataSourceMeaning::Host) {
        try {
            ParseHostList(edHost->text().toStdString());
        } catch (const Exception& e) {
            Ui().MessageBox(this, QString::fromStdString(e.Message()), "Error", TMsgIcon::Error,
                            TMsgButton::OK);
            edHost->setFocus();
            return;
        }
        try {
            const TConnectionString cs = TConnectionString::Parse(ConnectionString().toStdString());
            const TTlsSettings tls = TlsSettingsOf(cs);
            if (cs.Driver() == TDriverKind::MySQL)
                MysqlTlsOptions(tls);
        } catch (const Exception& e) {
            Ui().MessageBox(this, QString::fromStdString(e.Message()), "Error", TMsgIcon::Error,
                            TMsgButton::OK);
            cbSslMode->setFocus();
            return;
        }
    }
    accept();
}

QString TfDataLink::ConnectionString() const {
    TConnectionString cs = ParseOrEmpty(m_original);
    const QString p = cbProvider->currentText();
    cs.Set("Provider", p.toStdString());
    // Keys the dialog owns are rewritten; others stay as they were.
    for (const char* key : {"Data Source", "Port", "Initial Catalog", "Database", "Extended Properties"})
        cs.Remove(key);
    switch (DataSourceMeaning(p)) {
    case TDataSourceMeaning::File:
        cs.Set("Data Source", edFile->text().trimmed().toStdString());
        break;
    case TDataSourceMeaning::DataSource:
        cs.Set("Data Source", edDataSource->text().trimmed().toStdString());
        break;
    case TDataSourceMeaning::Host:
        cs.Set("Data Source", edHost->text().trimmed().toStdString());
        cs.Set("Port", edPort->text().trimmed().toStdString());
        cs.Set("Initial Catalog", edDatabase->text().trimmed().toStdString());
        if (p == QLatin1String(ProviderName(TDriverKind::PostgreSQL)))
            cs.Set("Target Session", cbTargetSession->currentData().toString().toStdString());
        cs.Set("SSL Mode", cbSslMode->currentData().toString().toStdString());
        cs.Set("SSL Root Cert", edSslRootCert->text().trimmed().toStdString());
        cs.Set("SSL Cert", edSslCert->text().trimmed().toStdString());
        cs.Set("SSL Key", edSslKey->text().trimmed().toStdString());
        break;
    }
    cs.Set("Extended Properties", edExtended->text().trimmed().toStdString());
    return QString::fromStdString(cs.ToString());
}

void TfDataLink::btnBrowseClick() {
    // Without a chosen file the field keeps its text.
    if (auto file = Ui().OpenFileName(this, "Database file", edFile->text(),
                                      "SQLite databases (*.db *.sqlite *.sqlite3);;All files (*)"))
        edFile->setText(*file);
}

void TfDataLink::btnTestClick() {
    QString error;
    {
        TBusyCursor busy;
        try {
            TConnection connection;
            connection.SetConnectionString(ConnectionString().toStdString());
            connection.SetMode(TConnectMode::cmRead);
            connection.Open(edUser->text().toStdString(), edPassword->text().toStdString());
            connection.Close();
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
            if (error.isEmpty())
                error = "Test connection failed.";
        }
    }
    if (error.isEmpty())
        Ui().MessageBox(this, "Test connection succeeded.", "Information", TMsgIcon::Information,
                        TMsgButton::OK);
    else
        Ui().MessageBox(this, error, "Error", TMsgIcon::Error, TMsgButton::OK);
}

QString PromptDataSource(QWidget* owner, const QString& connectionString) {
    TfDataLink dialog(connectionString, owner);
    // Cancelling hands back the caller's text untouched, even a malformed one, whereas accepting
    // returns the rewritten form.
    if (Ui().ExecDialog(dialog) != QDialog::Accepted)
        return connectionString;
    return dialog.ConnectionString();
}
