// The pattern dialog's history in the settings section Patterns, driven
// through the scripted Ui.
#include "data/PatternListDialog.h"

#include "platform/settings/Settings.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/ui/ScriptedUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace SettingsKeys;

// Checks how confirming or cancelling the pattern dialog changes the stored history, the returned
// pattern and the clear-tree flag. Run queues a handler on the scripted Ui and then calls
// ExecutePatternDialog, so the handler must be pushed first and acts while the dialog is open.
// Confirm is the short form for filling the history, and Stored reads the result back through the
// same settings object. History builds up over the runs within one test, while a new temporary
// directory starts the next test without any.
class PatternListDialogTest : public ::testing::Test {
protected:
    // Members are built top to bottom and destroyed in reverse: settings takes its path from dir,
    // and the directory is removed only after settings is gone.
    QTemporaryDir dir;
    TSettings settings{(dir.path() + "/querbit.ini").toStdString()};
    TScriptedUiScope ui;

    // Plays the user: types `text` (or keeps the selection when null), sets the
    // check box when given, and confirms or cancels.
    bool Run(const QString* text, std::optional<bool> clear, bool ok, QString& pattern, bool& clearTree,
             QStringList* shownHistory = nullptr) {
        ui->PushDialog([&](QDialog& d) {
            auto& dialog = dynamic_cast<TfrmPatternList&>(d);
            if (shownHistory) {
                shownHistory->clear();
                // Lists the items top to bottom and adds the edit text behind a bar, so one
                // comparison covers order and selection: A% alone and selected gives {"A%",
                // "|A%"}.
                for (int i = 0; i < dialog.edPattern->count(); ++i)
                    *shownHistory << dialog.edPattern->itemText(i);
                *shownHistory << "|" + dialog.edPattern->currentText();
            }
            if (text)
                dialog.edPattern->setEditText(*text);
            if (clear)
                dialog.cbClearTree->setChecked(*clear);
            return ok ? QDialog::Accepted : QDialog::Rejected;
        });
        return ExecutePatternDialog(settings, pattern, clearTree);
    }
    bool Confirm(const QString& text) {
        QString pattern;
        bool clear = false;
        return Run(&text, std::nullopt, true, pattern, clear);
    }
    QStringList Stored() {
        QStringList stored;
        for (int i = 0; i < PatternCount; ++i)
            stored << QString::fromStdString(settings.Read(Pattern(i)));
        // Trailing slots are dropped only if their key is absent. A key that holds an empty string
        // stays, which tells a stored empty pattern from an unused slot.
        while (!stored.isEmpty() && stored.last().isEmpty() && !settings.Exists(Pattern(stored.size() - 1)))
            stored.removeLast();
        return stored;
    }
};

TEST_F(PatternListDialogTest, FreshDialogHasNoHistoryAndClearsTheTree) {
    QString pattern = "unchanged";
    bool clear = false;
    QStringList shown;
    const QString text = "EMP%, DEPT%";
    ASSERT_TRUE(Run(&text, std::nullopt, true, pattern, clear, &shown));
    EXPECT_EQ(shown, (QStringList{"|"}));
    EXPECT_EQ(pattern, "EMP%, DEPT%");
    EXPECT_TRUE(clear);
    EXPECT_EQ(Stored(), (QStringList{"EMP%, DEPT%"}));
    EXPECT_TRUE(settings.Read(PatternsClearTree));

    const auto calls = ui->Calls(TUiCallKind::ExecDialog);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, "Get table list for pattern");
}

TEST_F(PatternListDialogTest, TheEleventhPatternDropsTheOldest) {
    for (int i = 1; i <= 11; ++i)
        ASSERT_TRUE(Confirm(QString("P%1%").arg(i)));
    EXPECT_EQ(Stored(),
              (QStringList{"P11%", "P10%", "P9%", "P8%", "P7%", "P6%", "P5%", "P4%", "P3%", "P2%"}));
}

TEST_F(PatternListDialogTest, AReusedPatternMovesToTheTopIgnoringCase) {
    for (const char* p : {"A%", "B%", "C%"})
        ASSERT_TRUE(Confirm(p));
    QString pattern;
    bool clear = true;
    QStringList shown;
    // Differs from the stored A% only in case: the match must move that entry up rather than add a
    // fourth.
    const QString text = "a%";
    ASSERT_TRUE(Run(&text, std::nullopt, true, pattern, clear, &shown));
    EXPECT_EQ(shown, (QStringList{"C%", "B%", "A%", "|C%"})); // most recent first and selected
    EXPECT_EQ(Stored(), (QStringList{"A%", "C%", "B%"}));
    EXPECT_EQ(pattern, "A%"); // the history's entry

    // Choosing the selected top entry again leaves the order.
    ASSERT_TRUE(Run(nullptr, std::nullopt, true, pattern, clear, &shown));
    EXPECT_EQ(pattern, "A%");
    EXPECT_EQ(Stored(), (QStringList{"A%", "C%", "B%"}));
}

TEST_F(PatternListDialogTest, ClearTreeIsRememberedAndCancelWritesNothing) {
    QString pattern;
    bool clear = true;
    const QString text = "X%";
    ASSERT_TRUE(Run(&text, false, true, pattern, clear));
    EXPECT_FALSE(clear);
    EXPECT_FALSE(settings.Read(PatternsClearTree));

    QStringList shown;
    const QString other = "Y%";
    // The cancelled run must leave this value and the false flag alone; the typed Y% and the
    // ticked box differ from them, so a leak would show.
    pattern = "kept";
    EXPECT_FALSE(Run(&other, true, false, pattern, clear, &shown));
    EXPECT_EQ(pattern, "kept");
    EXPECT_FALSE(settings.Read(PatternsClearTree));
    EXPECT_EQ(Stored(), (QStringList{"X%"}));
}

TEST_F(PatternListDialogTest, AnEmptyPatternIsStoredButSkippedWhenRead) {
    ASSERT_TRUE(Confirm("A%"));
    QString pattern = "x";
    bool clear = false;
    const QString empty;
    ASSERT_TRUE(Run(&empty, std::nullopt, true, pattern, clear));
    EXPECT_TRUE(pattern.isEmpty());
    EXPECT_EQ(Stored(), (QStringList{"", "A%"}));

    // With an empty string in slot 0, the next dialog has to skip it and select A%; the null text
    // then confirms that selection.
    QStringList shown;
    ASSERT_TRUE(Run(nullptr, std::nullopt, true, pattern, clear, &shown));
    EXPECT_EQ(shown, (QStringList{"A%", "|A%"}));
    EXPECT_EQ(pattern, "A%");
}

} // namespace
