// Query files that are not UTF-8, through the frame: opened in the ANSI code
// page of the user's locale with one information box, never written on
// opening, and written in UTF-8 only after the user agreed to it on saving.
#include "QueryFrameTestSupport.h"
#include "platform/settings/SettingsKeys.h"
#include "query/ParamGrid.h"
#include "query/QueryFile.h"
#include "query/editor/SqlEditor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

namespace {

QByteArray ReadBytes(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

void WriteBytes(const QString& fileName, const QByteArray& data) {
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// An environment of the given variables only.
TEnvironmentLookup EnvironmentOf(std::map<std::string, std::string> variables) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    };
}

QString ReadInCodePageText(const QString& fileName, const QString& codePage) {
    return "The file " + fileName + " is not UTF-8; it was read in the code page " + codePage +
           ".\nSaving asks before the file is written in UTF-8.";
}

QString SaveInUtf8Text(const QString& fileName, const QString& codePage) {
    return "Save " + fileName + " in UTF-8? Its text was read in the code page " + codePage + ".";
}

struct TCodePageCase {
    const char* Name;
    std::map<std::string, std::string> Environment;
    QByteArray Bytes;         // the file as found
    QStringList Lines;        // the editor's text after opening
    QStringList Parameters;   // the parameter lines after opening
    const char* CodePageName; // nullptr: the file is UTF-8 and no box is shown
};

void PrintTo(const TCodePageCase& c, std::ostream* os) {
    *os << c.Name;
}

const TCodePageCase CodePageCases[] = {
    {"Latin1InAGermanLocale",
     {{"LANG", "de_DE.UTF-8"}},
     "select 'caf\xE9'\r\n[Parameters]\r\nN:String=M\xFCller\r\n",
     {"select 'caf\u00E9'"},
     {"N:String=M\u00FCller"},
     "Windows-1252"},
    {"Latin1WithoutAnyLocale", {}, "select 'caf\xE9'\r\n", {"select 'caf\u00E9'"}, {}, "Windows-1252"},
    {"CyrillicInARussianLocale",
     {{"LC_ALL", "ru_RU.UTF-8"}, {"LANG", "de_DE.UTF-8"}},
     "select '\xCF\xF0\xE8\xE2\xE5\xF2'\r\n",
     {"select '\u041F\u0440\u0438\u0432\u0435\u0442'"},
     {},
     "Windows-1251"},
    {"CyrillicInAnUkrainianCType",
     {{"LC_CTYPE", "uk_UA"}},
     "-- \xB3\xBF\r\nselect 1\r\n",
     {"-- \u0456\u0457", "select 1"},
     {},
     "Windows-1251"},
    {"Utf8InARussianLocale",
     {{"LC_ALL", "ru_RU.UTF-8"}},
     "select '\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82'\r\n",
     {"select '\u041F\u0440\u0438\u0432\u0435\u0442'"},
     {},
     nullptr},
    {"Utf8InAGermanLocale",
     {{"LANG", "de_DE.UTF-8"}},
     "select 'caf\xC3\xA9'\r\n[Parameters]\r\nN:String=x\r\n",
     {"select 'caf\u00E9'"},
     {"N:String=x"},
     nullptr},
};

class QueryFileCodePageTest : public QueryFrameTestBase, public ::testing::TestWithParam<TCodePageCase> {
protected:
    // The file of the case in a folder of its own, opened in a new frame.
    void Open() {
        const TCodePageCase& c = GetParam();
        QDir().mkpath(dir.filePath("q"));
        fileName = dir.filePath("q/old.sql");
        WriteBytes(fileName, c.Bytes);
        MakeFrame();
        frame->SetEnvironment(EnvironmentOf(c.Environment));
        if (c.CodePageName)
            Ui().PushButton(TMsgButton::OK);
        ASSERT_TRUE(frame->LoadQueryFile(fileName));
    }
    std::vector<TUiCall> Boxes() { return Ui().Calls(TUiCallKind::MessageBox); }
    QStringList Files() const { return QDir(dir.filePath("q")).entryList(QDir::Files); }

    QString fileName;
};

TEST_P(QueryFileCodePageTest, OpenShowsTheTextAndTellsTheCodePageOnce) {
    const TCodePageCase& c = GetParam();
    Open();
    EXPECT_EQ(frame->Editor()->Lines().ToStringList(), c.Lines);
    EXPECT_EQ(frame->ParamGrid()->ParameterLines(), c.Parameters);
    EXPECT_FALSE(frame->Editor()->Modified());
    EXPECT_EQ(frame->QueryFileName(), fileName);
    EXPECT_EQ(ReadBytes(fileName), c.Bytes) << "opening only reads";
    EXPECT_EQ(Files(), QStringList{"old.sql"});
    const std::vector<TUiCall> boxes = Boxes();
    if (!c.CodePageName) {
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(frame->QueryFileCodePage(), 0);
        return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ReadInCodePageText(fileName, c.CodePageName));
    EXPECT_EQ(boxes[0].caption, "Information");
    EXPECT_EQ(boxes[0].icon, TMsgIcon::Information);
    EXPECT_EQ(boxes[0].buttons, TMsgButtons(TMsgButton::OK));
}

TEST_P(QueryFileCodePageTest, SaveWritesUtf8OnlyAfterYes) {
    const TCodePageCase& c = GetParam();
    Open();
    Ui().ClearCalls();
    frame->Editor()->SetModified(true);
    const QByteArray utf8 = FormatQueryFile({c.Lines, c.Parameters});
    if (!c.CodePageName) {
        // A UTF-8 file is saved without a question, to the same bytes.
        ASSERT_TRUE(frame->SaveQueryFile(fileName));
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(ReadBytes(fileName), c.Bytes);
        return;
    }

    Ui().PushButton(TMsgButton::No);
    EXPECT_FALSE(frame->SaveQueryFile(fileName));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, SaveInUtf8Text(fileName, c.CodePageName));
    EXPECT_EQ(Boxes()[0].caption, "Confirm");
    EXPECT_EQ(Boxes()[0].icon, TMsgIcon::Question);
    EXPECT_EQ(Boxes()[0].buttons, TMsgButton::Yes | TMsgButton::No);
    EXPECT_EQ(Boxes()[0].defaultButton, TMsgButton::No);
    EXPECT_EQ(ReadBytes(fileName), c.Bytes) << "refused: the old bytes stay";
    EXPECT_EQ(Files(), QStringList{"old.sql"});
    EXPECT_TRUE(frame->Editor()->Modified());

    Ui().ClearCalls();
    Ui().PushButton(TMsgButton::Yes);
    ASSERT_TRUE(frame->SaveQueryFile(fileName));
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(ReadBytes(fileName), utf8);
    EXPECT_FALSE(frame->Editor()->Modified());
    EXPECT_EQ(frame->QueryFileCodePage(), 0);

    // The file is UTF-8 now: the next save asks nothing.
    Ui().ClearCalls();
    ASSERT_TRUE(frame->SaveQueryFile(fileName));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadBytes(fileName), utf8);
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryFileCodePageTest, ::testing::ValuesIn(CodePageCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class QueryFileSaveAsTest : public QueryFrameTestBase, public ::testing::Test {};

// Saving under another name asks too, since the new file will be UTF-8 where
// the text came in another code page; No leaves the name, the folder and both
// files as they were.
TEST_F(QueryFileSaveAsTest, ANewNameAsksTooAndNoChangesNothing) {
    QDir().mkpath(dir.filePath("old"));
    QDir().mkpath(dir.filePath("new"));
    const QString oldName = dir.filePath("old/q.sql");
    const QString newName = dir.filePath("new/q.sql");
    WriteBytes(oldName, "select 'caf\xE9'\r\n");
    MakeFrame();
    frame->SetEnvironment(EnvironmentOf({{"LANG", "fr_FR.UTF-8"}}));
    Ui().PushButton(TMsgButton::OK);
    ASSERT_TRUE(frame->LoadQueryFile(oldName));

    Ui().ClearCalls();
    Ui().PushButton(TMsgButton::No);
    EXPECT_FALSE(frame->SaveQueryFile(newName));
    ASSERT_EQ(Ui().Calls().size(), 1u);
    EXPECT_EQ(Ui().Calls()[0].text, SaveInUtf8Text(newName, "Windows-1252"));
    EXPECT_FALSE(QFile::exists(newName));
    EXPECT_EQ(frame->QueryFileName(), oldName);
    EXPECT_EQ(settings->Read(SettingsKeys::QueryDir), dir.filePath("old").toStdString());

    Ui().PushButton(TMsgButton::Yes);
    ASSERT_TRUE(frame->SaveQueryFile(newName));
    EXPECT_EQ(ReadBytes(newName), "select 'caf\xC3\xA9'\r\n");
    EXPECT_EQ(ReadBytes(oldName), "select 'caf\xE9'\r\n");
    EXPECT_EQ(frame->QueryFileName(), newName);
}

// A failed write keeps the code page, so the next save asks again; opening
// a UTF-8 file in the same frame forgets it.
TEST_F(QueryFileSaveAsTest, TheCodePageLastsUntilAWriteOrTheNextOpen) {
    const QString latin1 = dir.filePath("latin1.sql");
    const QString utf8 = dir.filePath("utf8.sql");
    WriteBytes(latin1, "select 'caf\xE9'\r\n");
    WriteBytes(utf8, "select 1\r\n");
    MakeFrame();
    frame->SetEnvironment(EnvironmentOf({}));
    Ui().PushButton(TMsgButton::OK);
    ASSERT_TRUE(frame->LoadQueryFile(latin1));

    Ui().PushButton(TMsgButton::Yes);
    Ui().PushButton(TMsgButton::OK); // "Write error:"
    EXPECT_FALSE(frame->SaveQueryFile(dir.filePath("no/such/folder/q.sql")));
    EXPECT_EQ(frame->QueryFileCodePage(), 1252);
    EXPECT_EQ(ReadBytes(latin1), "select 'caf\xE9'\r\n");

    Ui().ClearCalls();
    ASSERT_TRUE(frame->LoadQueryFile(utf8));
    EXPECT_EQ(frame->QueryFileCodePage(), 0);
    ASSERT_TRUE(frame->SaveQueryFile(latin1));
    EXPECT_TRUE(Ui().Calls().empty());
    EXPECT_EQ(ReadBytes(latin1), "select 1\r\n");
}

} // namespace
