// The login dialog against real settings files in a temporary folder, driven
// through the scripted Ui: each test scripts what the user does in the dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "data/AddAliasDialog.h"
#include "data/LoginDialog.h"
#include "platform/secret/SecretBox.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedUi.h"

namespace {

class LoginDialogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string iniPath = (dir.path() + "/querbit.ini").toStdString();
    TSettings settings{iniPath};
    TSecretBox secrets{(dir.path() + "/config/querbit/secret.key").toStdString()};
    TScriptedUiScope ui;

    void WriteIni(const std::string& text) {
        std::ofstream(iniPath, std::ios::binary) << text;
    }
    std::string IniText() {
        std::ifstream in(iniPath, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs the dialog; `act` plays the user and says whether OK or Cancel ends it.
    bool Run(const std::function<bool(TfLogin&)>& act, TLoginFacts& facts) {
        ui->PushDialog([&](QDialog& d) {
            auto& login = dynamic_cast<TfLogin&>(d);
            return act(login) ? QDialog::Accepted : QDialog::Rejected;
        });
        return ExecuteLoginDialog(settings, secrets, nullptr, facts);
    }
    static QStringList Items(const QComboBox* box) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
};

TEST_F(LoginDialogTest, ListsOnlyAliasSectionsSortedIgnoringCase) {
    WriteIni("[Login]\nAlias=demo\n[options]\nLoadTableTree=1\n[Patterns]\n0=A%\n[zeta]\nUser=z\n"
             "[Demo]\nUser=scott\nConnection=Provider=SQLite;Data Source=demo.db\n[alpha]\n[States]\n"
             "[DataFont]\n[EditorFont]\n");
    TLoginFacts facts;
    bool ran = Run(
        [&](TfLogin& d) {
            EXPECT_EQ(Items(d.AliasEdit), (QStringList{"alpha", "Demo", "zeta"}));
            EXPECT_EQ(d.AliasEdit->currentText(), "Demo"); // last alias matched ignoring case
            EXPECT_EQ(d.UserEdit->text(), "scott");
            EXPECT_EQ(d.edConnectStr->text(), "Provider=SQLite;Data Source=demo.db");
            EXPECT_TRUE(d.PassEdit->text().isEmpty());
            EXPECT_FALSE(d.cbSavePass->isChecked());
            EXPECT_EQ(d.windowTitle(), "Login...");
            EXPECT_EQ(d.focusWidget(), d.PassEdit);
            return false;
        },
        facts);
    EXPECT_FALSE(ran);
}

TEST_F(LoginDialogTest, EmptyOrUnknownLastAliasSelectsNothing) {
    for (const std::string& ini : {std::string("[Login]\nAlias=Gone\n[Demo]\nUser=scott\n"),
                                   std::string("[Options]\n[States]\n"), std::string()}) {
        WriteIni(ini);
        TLoginFacts facts;
        Run(
            [&](TfLogin& d) {
                EXPECT_EQ(d.AliasEdit->currentIndex(), -1) << ini;
                EXPECT_TRUE(d.UserEdit->text().isEmpty()) << ini;
                EXPECT_TRUE(d.edConnectStr->text().isEmpty()) << ini;
                EXPECT_FALSE(d.cbSavePass->isChecked()) << ini;
                return false;
            },
            facts);
    }
}

TEST_F(LoginDialogTest, OkWritesLoginAndProtectedPassword) {
    WriteIni("[Demo]\nUser=scott\nConnection=Provider=SQLite\n");
    TLoginFacts facts;
    ASSERT_TRUE(Run(
        [&](TfLogin& d) {
            d.AliasEdit->setCurrentIndex(0);
            d.UserEdit->setText("tiger");
            d.PassEdit->setText("s3cret-pw");
            d.cbSavePass->setChecked(true);
            return true;
        },
        facts));
    EXPECT_EQ(facts.AliasName, "Demo");
    EXPECT_EQ(facts.UserName, "tiger");
    EXPECT_EQ(facts.Password, "s3cret-pw");
    EXPECT_EQ(facts.ConnectionString, "Provider=SQLite");
    EXPECT_EQ(settings.ReadString("Login", "Alias", ""), "Demo");
    EXPECT_EQ(settings.ReadString("Demo", "User", ""), "tiger");
    const std::string stored = settings.ReadString("Demo", "Password", "");
    EXPECT_TRUE(TSecretBox::IsProtected(stored));
    EXPECT_EQ(IniText().find("s3cret-pw"), std::string::npos) << "the password must not be stored in the clear";

    // The next run shows it masked, with "Save password" checked.
    Run(
        [&](TfLogin& d) {
            EXPECT_EQ(d.PassEdit->text(), "s3cret-pw");
            EXPECT_EQ(d.PassEdit->echoMode(), QLineEdit::Password);
            EXPECT_TRUE(d.cbSavePass->isChecked());
            return false;
        },
        facts);
}

TEST_F(LoginDialogTest, SavedPasswordStates) {
    struct Case {
        const char* name;
        std::string stored; // what the Password key holds
        bool present;
        QString shown;
        bool checked;
    };
    const std::vector<Case> cases = {
        {"absent", "", false, "", false},
        {"saved empty password", secrets.Protect(""), true, "", false},
        {"plain text from an older file", "plainpw", true, "plainpw", true},
        {"garbage after the prefix", "enc1:bm90IGEgYm94", true, "", false},
        {"another user's key", TSecretBox((dir.path() + "/other.key").toStdString()).Protect("x"), true, "", false},
    };
    for (const Case& c : cases) {
        settings.EraseSection("Demo");
        settings.WriteString("Demo", "User", "u");
        if (c.present)
            settings.WriteString("Demo", "Password", c.stored);
        settings.WriteString("Login", "Alias", "Demo");
        TLoginFacts facts;
        Run(
            [&](TfLogin& d) {
                EXPECT_EQ(d.PassEdit->text(), c.shown) << c.name;
                EXPECT_EQ(d.cbSavePass->isChecked(), c.checked) << c.name;
                return false;
            },
            facts);
    }
}

TEST_F(LoginDialogTest, PlainPasswordIsStoredProtectedAtNextLogin) {
    WriteIni("[Login]\nAlias=Demo\n[Demo]\nPassword=plainpw\n");
    TLoginFacts facts;
    ASSERT_TRUE(Run([](TfLogin&) { return true; }, facts));
    EXPECT_EQ(facts.Password, "plainpw");
    const std::string stored = settings.ReadString("Demo", "Password", "");
    EXPECT_TRUE(TSecretBox::IsProtected(stored));
    EXPECT_EQ(secrets.Unprotect(stored), std::optional<std::string>("plainpw"));
}

TEST_F(LoginDialogTest, OkWithoutSavePasswordRemovesSavedOne) {
    settings.WriteString("Login", "Alias", "Demo");
    settings.WriteString("Demo", "Password", secrets.Protect("old"));
    TLoginFacts facts;
    ASSERT_TRUE(Run(
        [](TfLogin& d) {
            d.cbSavePass->setChecked(false);
            return true;
        },
        facts));
    EXPECT_FALSE(settings.ValueExists("Demo", "Password"));
    EXPECT_EQ(facts.Password, "old"); // the typed password is still used for this login
}

TEST_F(LoginDialogTest, OkWithNoAliasReturnsTypedValuesAndWritesNoNamelessSection) {
    WriteIni("[Demo]\nUser=scott\n");
    TLoginFacts facts;
    ASSERT_TRUE(Run(
        [](TfLogin& d) {
            EXPECT_EQ(d.AliasEdit->currentIndex(), -1);
            d.UserEdit->setText("u1");
            d.PassEdit->setText("p1");
            d.edConnectStr->setText("Provider=SQLite;Data Source=x.db");
            d.cbSavePass->setChecked(true);
            return true;
        },
        facts));
    EXPECT_EQ(facts.AliasName, "");
    EXPECT_EQ(facts.UserName, "u1");
    EXPECT_EQ(facts.Password, "p1");
    EXPECT_EQ(facts.ConnectionString, "Provider=SQLite;Data Source=x.db");
    EXPECT_TRUE(settings.ValueExists("Login", "Alias"));
    EXPECT_EQ(settings.ReadString("Login", "Alias", "?"), "");
    EXPECT_FALSE(settings.SectionExists(""));
    EXPECT_EQ(IniText().find("p1"), std::string::npos);
}

TEST_F(LoginDialogTest, AddedAliasIsWrittenOnlyOnOk) {
    WriteIni("[beta]\nUser=b\n");
    for (bool confirm : {false, true}) {
        TLoginFacts facts;
        Run(
            [&](TfLogin& d) {
                ui->PushDialog([](QDialog& add) {
                    auto& a = dynamic_cast<TfrmAddAlias&>(add);
                    EXPECT_EQ(a.windowTitle(), "Add new alias");
                    a.edAN->setText("Alpha");
                    return QDialog::Accepted;
                });
                d.btnAddClick();
                EXPECT_EQ(Items(d.AliasEdit), (QStringList{"Alpha", "beta"}));
                EXPECT_EQ(d.AliasEdit->currentText(), "Alpha");
                EXPECT_TRUE(d.UserEdit->text().isEmpty());
                d.UserEdit->setText("new-user");
                return confirm;
            },
            facts);
        EXPECT_EQ(settings.SectionExists("Alpha"), confirm);
    }
    EXPECT_EQ(settings.ReadString("Alpha", "User", ""), "new-user");
}

TEST_F(LoginDialogTest, AddWithEmptyNameOrCancelChangesNothing) {
    WriteIni("[Login]\nAlias=beta\n[beta]\nUser=b\n");
    TLoginFacts facts;
    Run(
        [&](TfLogin& d) {
            ui->PushDialog([](QDialog& add) {
                dynamic_cast<TfrmAddAlias&>(add).edAN->setText("");
                return QDialog::Accepted;
            });
            d.btnAddClick();
            ui->PushDialog([](QDialog& add) {
                dynamic_cast<TfrmAddAlias&>(add).edAN->setText("zz");
                return QDialog::Rejected;
            });
            d.btnAddClick();
            EXPECT_EQ(Items(d.AliasEdit), (QStringList{"beta"}));
            EXPECT_EQ(d.AliasEdit->currentText(), "beta");
            EXPECT_EQ(d.UserEdit->text(), "b");
            return false;
        },
        facts);
}

TEST_F(LoginDialogTest, DuplicateNameShowsAndWritesTheExistingAlias) {
    WriteIni("[Demo]\nUser=scott\nConnection=C1\n");
    TLoginFacts facts;
    ASSERT_TRUE(Run(
        [&](TfLogin& d) {
            ui->PushDialog([](QDialog& add) {
                dynamic_cast<TfrmAddAlias&>(add).edAN->setText("Demo");
                return QDialog::Accepted;
            });
            d.btnAddClick();
            EXPECT_EQ(Items(d.AliasEdit), (QStringList{"Demo", "Demo"}));
            EXPECT_EQ(d.UserEdit->text(), "scott");
            EXPECT_EQ(d.edConnectStr->text(), "C1");
            d.UserEdit->setText("adams");
            return true;
        },
        facts));
    EXPECT_EQ(settings.ReadString("Demo", "User", ""), "adams");
}

TEST_F(LoginDialogTest, DeleteErasesTheSectionAtOnce) {
    WriteIni("[Login]\nAlias=b\n[a]\nUser=ua\n[b]\nUser=ub\n");
    TLoginFacts facts;
    Run(
        [&](TfLogin& d) {
            d.btnDelClick(); // deletes "b"
            EXPECT_FALSE(settings.SectionExists("b"));
            EXPECT_EQ(Items(d.AliasEdit), (QStringList{"a"}));
            EXPECT_EQ(d.AliasEdit->currentText(), "a");
            EXPECT_EQ(d.UserEdit->text(), "ua");
            d.btnDelClick(); // deletes the only one left
            EXPECT_FALSE(settings.SectionExists("a"));
            EXPECT_EQ(d.AliasEdit->count(), 0);
            EXPECT_EQ(d.AliasEdit->currentIndex(), -1);
            EXPECT_TRUE(d.UserEdit->text().isEmpty());
            EXPECT_FALSE(d.cbSavePass->isChecked());
            d.btnDelClick(); // nothing selected: nothing happens
            return false;    // cancelling does not bring them back
        },
        facts);
    EXPECT_EQ(settings.ReadSections(), (std::vector<std::string>{"Login"}));
}

} // namespace
