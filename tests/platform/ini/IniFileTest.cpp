/*
 * Tests the settings file class mainly by comparing the exact bytes on disk, not just the values
 * it reads back. A typical test puts raw text into querbit.ini in its own temporary folder, works
 * on that path through a TIniFile, and then compares the file and looks for left-over entries.
 * Several tests rewrite the file underneath a living TIniFile, so an object that cached its
 * content would fail them. The later tests provoke refused and interrupted writes with file modes,
 * a size limit, symbolic links and a child process that holds a lock.
 */
#include "platform/ini/IniFile.h"

#include "platform/core/Exception.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class IniFileTest : public ::testing::Test {
protected:
    // Creates the folder but not querbit.ini, so a test starts with a missing file unless it calls
    // Put. mkdtemp replaces the X characters in place, which is why `pattern` is a writable string
    // and m_folder is taken from it only afterwards.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "querbit-ini-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_path = (m_folder / "querbit.ini").string();
    }
    // The owner's rights come back first because a test may leave the folder without write
    // permission, which would stop the removal of its entries. The error_code overloads keep a
    // failed cleanup from throwing.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_folder, ignored);
    }

    // Replaces the content in place, so the file keeps its mode and has to be writable. The stream
    // closes on return, which puts the bytes in the file before a TIniFile reads it.
    void Put(const std::string& content) const {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::string Get() const { return Slurp(m_path); }
    // A file that cannot be opened gives an empty string, so tests that must tell missing from
    // empty ask fs::exists instead.
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every entry of the folder except the settings file itself.
    std::vector<std::string> Strays() const {
        // The order of a directory listing is unspecified; callers therefore only check whether
        // the list is empty. A name in it after a write means a temporary file was left behind.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            if (entry.path().filename() != "querbit.ini")
                names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path m_folder;
    // Full path of querbit.ini inside m_folder, as a string because TIniFile and the error
    // messages use that form.
    std::string m_path;
};

// ---- Missing file

TEST_F(IniFileTest, MissingFileGivesDefaultsAndTheFirstWriteCreatesIt) {
    // The same object serves before and after the file exists, so it must not remember that the
    // file was missing.
    TIniFile ini(m_path);
    EXPECT_EQ(ini.ReadString("Options", "Quote", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("States", "TreeViewWidth", 257), 257);
    EXPECT_TRUE(ini.ReadBool("Options", "LoadTableTree", true));
    EXPECT_FALSE(ini.ReadValue("Options", "Quote").has_value());
    EXPECT_FALSE(ini.ValueExists("Options", "Quote"));
    EXPECT_FALSE(ini.SectionExists("Options"));
    EXPECT_TRUE(ini.ReadSections().empty());
    ini.DeleteKey("Options", "Quote");
    ini.EraseSection("Options");
    EXPECT_FALSE(fs::exists(m_path)) << "deleting from a missing file must not create it";

    // The stored 0 has to win over the default of true in the read below. The first section of a
    // new file gets no blank line before it.
    ini.WriteBool("Options", "LoadTableTree", false);
    EXPECT_EQ(Get(), "[Options]\nLoadTableTree=0\n");
    EXPECT_FALSE(ini.ReadBool("Options", "LoadTableTree", true));
    EXPECT_TRUE(Strays().empty());
}

// The working folder is changed back before FileName is asked, so the path has to be made absolute
// in the constructor. Otherwise a later change of folder would send writes to another file.
TEST_F(IniFileTest, RelativePathIsKeptAsFullPath) {
    const fs::path old = fs::current_path();
    fs::current_path(m_folder);
    TIniFile ini("querbit.ini");
    fs::current_path(old);
    EXPECT_EQ(ini.FileName(), m_path);
}

// ---- Names

TEST_F(IniFileTest, SectionAndKeyNamesIgnoreCaseAndSurroundingBlanks) {
    // The second section has blanks inside and outside its brackets and around the equals sign.
    // None of them belong to a name, and blanks in the names passed by the caller are dropped as
    // well.
    Put("[Options]\nLoadTableTree=0\n  [ States ]  \n  TreeViewWidth  =  300  \n");
    TIniFile ini(m_path);
    EXPECT_FALSE(ini.ReadBool("OPTIONS", "loadtabletree", true));
    EXPECT_EQ(ini.ReadInteger("states", "TREEVIEWWIDTH", 1), 300);
    EXPECT_EQ(ini.ReadInteger(" States ", " TreeViewWidth ", 1), 300);
    EXPECT_TRUE(ini.SectionExists("oPtIoNs"));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Options", "States"}));

    // A write in other letter case changes the existing line, keeping its spelling.
    ini.WriteBool("options", "LOADTABLETREE", true);
    EXPECT_EQ(Get(), "[Options]\nLoadTableTree=1\n  [ States ]  \n  TreeViewWidth  =  300  \n");
}

// An empty section name is a real section with the header "[]", not a sign for "no section". The
// expected text also shows that a new section is set off by a blank line and that only the first
// equals sign of a line separates key from value.
TEST_F(IniFileTest, SectionWithEmptyNameWorks) {
    TIniFile ini(m_path);
    ini.WriteString("Login", "Alias", "");
    ini.WriteString("", "User", "scott");
    ini.WriteString("", "Connection", "Provider=SQLite");
    EXPECT_EQ(ini.ReadString("", "User", "-"), "scott");
    EXPECT_EQ(ini.ReadString("", "Connection", "-"), "Provider=SQLite");
    EXPECT_EQ(ini.ReadString("Login", "Alias", "-"), "");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Login", ""}));
    EXPECT_EQ(Get(), "[Login]\nAlias=\n\n[]\nUser=scott\nConnection=Provider=SQLite\n");
    ini.EraseSection("");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Login"}));
}

// Lines above the first header must not be mistaken for the section with the empty name: "ghost"
// comes first in the file, yet "real" is read.
TEST_F(IniFileTest, KeysBeforeTheFirstSectionBelongToNoSection) {
    Put("User=ghost\n[]\nUser=real\n");
    TIniFile ini(m_path);
    EXPECT_EQ(ini.ReadString("", "User", "-"), "real");
}

// ---- Values

TEST_F(IniFileTest, IntegersFollowTheStoredForm) {
    struct Case {
        const char* Stored;
        int Expected;
    };
    // None of the readable rows below yields 7, so a result of 7 can only be the default.
    const int dflt = 7;
    // Hexadecimal is read as 32 bits and reinterpreted as signed: 0xFF000008 is 4278190088, less
    // 4294967296 gives -16777208. Decimal numbers do not wrap, so 2147483648 falls back to the
    // default. The smallest int is written as a subtraction because 2147483648 itself does not fit
    // an int literal.
    const Case cases[] = {
        {"42", 42},
        {"-5", -5},
        {"0", 0},
        {"0x120", 288},
        {"0X120", 288},
        {"0xff", 255},
        {"0xFFFFFFFF", -1},
        {"0xFF000008", -16777208}, // a system colour
        {"-16777208", -16777208},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"\"15\"", 15}, // quotes go before the number is read
        {"  13  ", 13},
        {"0x", dflt}, // two characters: read as decimal
        {"0x1G", dflt},
        {"0x100000000", dflt},
        {"2147483648", dflt},
        {"yes", dflt},
        {"", dflt},
        {"12abc", dflt},
        {"+5", dflt},
        {"1.5", dflt},
        {"-", dflt},
        {"1 2", dflt},
    };
    // Created once, outside the loop, while Put changes the file for each row.
    TIniFile ini(m_path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        Put(std::string("[States]\nValue=") + c.Stored + "\n");
        EXPECT_EQ(ini.ReadInteger("States", "Value", dflt), c.Expected);
    }
    // A missing key gives the same default as an unreadable value.
    Put("[States]\n");
    EXPECT_EQ(ini.ReadInteger("States", "Value", dflt), dflt);
}

TEST_F(IniFileTest, BooleansAreIntegersThatAreNotZero) {
    // The two results tell numbers from fallbacks. A stored number gives the same answer in both
    // columns; text that is no integer, even "true" or "no", gives back whichever default was
    // passed.
    struct Case {
        const char* Stored; // nullptr: key missing
        bool WithDefaultFalse;
        bool WithDefaultTrue;
    };
    const Case cases[] = {
        {"1", true, true},     {"0", false, false},  {"2", true, true},      {"-1", true, true},
        {"0x0", false, false}, {"0x10", true, true}, {"yes", false, true},   {"true", false, true},
        {"no", false, true},   {"", false, true},    {nullptr, false, true},
    };
    TIniFile ini(m_path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored ? c.Stored : "(missing)");
        // For nullptr only the header is written, so the section exists without the key.
        Put(c.Stored ? std::string("[Options]\nShowSystemTables=") + c.Stored + "\n" : "[Options]\n");
        EXPECT_EQ(ini.ReadBool("Options", "ShowSystemTables", false), c.WithDefaultFalse);
        EXPECT_EQ(ini.ReadBool("Options", "ShowSystemTables", true), c.WithDefaultTrue);
    }
}

TEST_F(IniFileTest, StoredValuesReadLikeTheWindowsProfileFunctions) {
    // Reading trims the blanks first and then removes one pair of equal quotes, so blanks inside
    // quotes survive. For "a";"b" only the outermost two characters go, which leaves a";"b. A lone
    // quote is no pair and stays, as do two quotes of different kinds.
    struct Case {
        const char* Line;
        const char* Expected;
    };
    const Case cases[] = {
        {"Key=plain", "plain"},
        {"Key=  spaced out  ", "spaced out"},
        {"Key=\t tabbed\t", "tabbed"},
        {"Key=\"quoted\"", "quoted"},
        {"Key='single'", "single"},
        {"Key=\" kept blanks \"", " kept blanks "},
        {"Key=\"a\";\"b\"", "a\";\"b"}, // hand-written: one enclosing pair goes
        {"Key=\"", "\""},
        {"Key=''", ""},
        {"Key=\"mixed'", "\"mixed'"},
        {"Key=a=b=c", "a=b=c"},
        {"Key=value ; not a comment", "value ; not a comment"},
        {"Key=", ""},
        {"Key=Привет", "Привет"},
    };
    TIniFile ini(m_path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        // The CRLF endings check that the carriage return does not end up in the value.
        Put(std::string("[S]\r\n") + c.Line + "\r\n");
        // Shows that the key itself was found, also in the rows where its value is empty.
        ASSERT_TRUE(ini.ValueExists("S", "Key"));
        EXPECT_EQ(ini.ReadString("S", "Key", "default"), c.Expected);
    }
}

// Reading trims blanks and removes a pair of quotes, so the writer has to protect values that
// begin or end that way. Written bare, " leading blank" would lose its blank and 'x' its quotes.
TEST_F(IniFileTest, WrittenValuesReadBackUnchanged) {
    const char* values[] = {
        "",
        "plain",
        "\"between\";\"count(*)\";\"group by\"",
        "\"\"",
        "\"",
        "'x'",
        "\"'",
        " leading blank",
        "trailing blank ",
        "\t",
        "\"\"quoted twice\"\"",
        "x=y",
        ";looks like a comment",
        "[looks like a section]",
        "Provider=SQLite;Data Source=demo.db",
        "enc1:AAAA+/==",
        "Привет, мир",
    };
    TIniFile ini(m_path);
    for (const char* value : values) {
        SCOPED_TRACE(value);
        ini.WriteString("Options", "Value", value);
        EXPECT_EQ(ini.ReadString("Options", "Value", "default"), value);
        // A value such as "[looks like a section]" must not turn into a header. All values go to
        // the same key, so this also shows that replacing an odd value leaves nothing of it
        // behind.
        EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"Options"});
    }
}

// The cut happens on reading; the last check finds the whole text in the file. Values of 3000 and
// of exactly 2047 characters cover both sides of the limit.
TEST_F(IniFileTest, LongValuesAreCutAt2047Characters) {
    TIniFile ini(m_path);
    ini.WriteString("Options", "KeyWords", std::string(3000, 'a'));
    EXPECT_EQ(ini.ReadString("Options", "KeyWords", ""), std::string(2047, 'a'));
    ini.WriteString("Options", "KeyWords", std::string(2047, 'b'));
    EXPECT_EQ(ini.ReadString("Options", "KeyWords", ""), std::string(2047, 'b'));

    // Characters, not bytes: a Cyrillic text is never cut inside a letter.
    std::string cyrillic;
    for (int i = 0; i < 3000; ++i)
        cyrillic += "я";
    ini.WriteString("Options", "KeyWords", cyrillic);
    // Each of these letters takes two bytes in UTF-8, so 2047 characters are 4094 bytes.
    EXPECT_EQ(ini.ReadString("Options", "KeyWords", ""), cyrillic.substr(0, 2047 * 2));
    EXPECT_NE(Get().find(cyrillic), std::string::npos) << "the file keeps the whole value";
}

// The keys for [States] are written both before and after [DataFont] is created. They still end up
// together, because a new key joins its existing section instead of going to the end of the file.
TEST_F(IniFileTest, IntegersAndBooleansAreWrittenAsDecimalAndOneOrZero) {
    TIniFile ini(m_path);
    ini.WriteInteger("States", "TreeViewWidth", 288);
    ini.WriteInteger("DataFont", "Color", -16777208);
    ini.WriteBool("States", "ShowDataMemoView", true);
    ini.WriteBool("States", "ShowQueryMemoView", false);
    EXPECT_EQ(Get(), "[States]\nTreeViewWidth=288\nShowDataMemoView=1\nShowQueryMemoView=0\n\n"
                     "[DataFont]\nColor=-16777208\n");
}

// ---- Sections and keys

TEST_F(IniFileTest, SectionListIsInFileOrderWithEachNameOnce) {
    // Names that differ only in letter case count as one, and the first spelling in the file is
    // the one listed, hence "options" and not "Options". A header without its closing bracket
    // opens no section.
    Put("; settings\n[Login]\nAlias=Demo\n[Demo]\nUser=a\n[options]\n[DEMO]\nUser=b\n[Options]\n[broken\n"
        "garbage line\n[Patterns]\n0=%\n");
    TIniFile ini(m_path);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Login", "Demo", "options", "Patterns"}));
}

// Sections of the same name are searched in file order and the first match wins: User is "a" from
// the first block, while Connection is found only in the second.
TEST_F(IniFileTest, DuplicateSectionsActAsOne) {
    Put("[Demo]\nUser=a\n[Other]\nX=1\n[demo]\nUser=b\nConnection=c\n");
    TIniFile ini(m_path);
    EXPECT_EQ(ini.ReadString("Demo", "User", ""), "a");
    EXPECT_EQ(ini.ReadString("Demo", "Connection", ""), "c");
    EXPECT_EQ(ini.ReadSection("Demo"), (std::vector<std::string>{"User", "Connection"}));
    // The key is changed where it already stands. Adding it to the first [Demo] block would leave
    // two Connection lines with different values.
    ini.WriteString("Demo", "Connection", "d");
    EXPECT_EQ(Get(), "[Demo]\nUser=a\n[Other]\nX=1\n[demo]\nUser=b\nConnection=d\n");
    // Both User lines have to go; removing only the first would bring the "b" of the second block
    // to light.
    ini.DeleteKey("DEMO", "user");
    EXPECT_EQ(Get(), "[Demo]\n[Other]\nX=1\n[demo]\nConnection=d\n");
    EXPECT_FALSE(ini.ValueExists("Demo", "User")) << "a deleted key must not come back from a duplicate";
    ini.EraseSection("Demo");
    EXPECT_EQ(Get(), "[Other]\nX=1\n");
}

// The erased part runs from the header to the last key and takes the comment between the keys with
// it. The blank line and the comment after the last key stay, since they may introduce the next
// section.
TEST_F(IniFileTest, EraseSectionRemovesHeaderAndKeysOnly) {
    const std::string before = "; Querbit settings\r\n[Login]\r\nAlias=Demo\r\n\r\n";
    const std::string demo = "[Demo]\r\nUser=scott\r\n; inside\r\nPassword=enc1:xyz\r\n";
    const std::string after = "\r\n; the options follow\r\n[Options]\r\nQuote=\"\r\n";
    Put(before + demo + after);
    TIniFile ini(m_path);
    ini.EraseSection("demo");
    EXPECT_EQ(Get(), before + after);
    EXPECT_FALSE(ini.SectionExists("Demo"));
    EXPECT_FALSE(ini.ValueExists("Demo", "User"));

    // Erasing a missing section leaves the file alone.
    ini.EraseSection("Nowhere");
    EXPECT_EQ(Get(), before + after);
}

// Removing the last key leaves an empty section, which still counts as existing; only EraseSection
// removes the header. Deleting a key or section that is not there changes nothing and raises no
// error.
TEST_F(IniFileTest, DeleteKeyKeepsTheSection) {
    Put("[Demo]\nUser=scott\nPassword=enc1:xyz\n[Login]\nAlias=Demo\n");
    TIniFile ini(m_path);
    ini.DeleteKey("Demo", "Password");
    EXPECT_EQ(Get(), "[Demo]\nUser=scott\n[Login]\nAlias=Demo\n");
    ini.DeleteKey("Demo", "User");
    EXPECT_EQ(Get(), "[Demo]\n[Login]\nAlias=Demo\n");
    EXPECT_TRUE(ini.SectionExists("Demo"));
    ini.DeleteKey("Demo", "Missing");
    ini.DeleteKey("Missing", "User");
    EXPECT_EQ(Get(), "[Demo]\n[Login]\nAlias=Demo\n");
}

// ---- Preservation

TEST_F(IniFileTest, UnknownLinesAreKeptByteForByte) {
    // BOM, text before any section, comments, garbage, blank lines with
    // blanks in them, CRLF endings, odd spacing and no final line break.
    const std::string original = "\xEF\xBB\xBF"
                                 "stray=before any section\r\n"
                                 "; comment\r\n"
                                 "[Options]\r\n"
                                 "   \t \r\n"
                                 "  LoadTableTree = 1   \r\n"
                                 "this line means nothing\r\n"
                                 "[broken header\r\n"
                                 "Quote  =  \"  \r\n"
                                 "\r\n"
                                 "# not a key either\r\n"
                                 "[States]\r\n"
                                 "TreeViewWidth=0x120";
    Put(original);
    TIniFile ini(m_path);
    // The blanks around the stored quote are trimmed, and a single quote character has no partner
    // to be removed with.
    EXPECT_EQ(ini.ReadString("Options", "Quote", ""), "\"");
    EXPECT_EQ(ini.ReadInteger("States", "TreeViewWidth", 0), 288);

    // Changing one value touches one line.
    ini.WriteString("Options", "Quote", "'");
    // `expected` gets one edit per write and is compared as a whole each time, so a change to some
    // other byte fails the test.
    std::string expected = original;
    // The changed line is written anew as name=value. It loses the blanks around the equals sign
    // and at its end but keeps its line ending.
    expected.replace(expected.find("Quote  =  \"  "), std::string("Quote  =  \"  ").size(), "Quote='");
    EXPECT_EQ(Get(), expected);

    // A new key goes after the section's last key, with the file's line ending.
    ini.WriteBool("Options", "DeleteQuote", true);
    // Quote=' is 7 characters long, so the insertion point lies before that line's own CRLF. The
    // blank line and the "#" line stay below the new key.
    expected.insert(expected.find("Quote='") + 7, "\r\nDeleteQuote=1");
    EXPECT_EQ(Get(), expected);

    // A new key at the end of a file without a final line break.
    ini.WriteInteger("States", "DataMemoViewHeight", 89);
    // The old last line gets its missing line break first; without it the new key would become
    // part of the value 0x120.
    expected += "\r\nDataMemoViewHeight=89\r\n";
    EXPECT_EQ(Get(), expected);

    // A new section at the end.
    ini.WriteString("Patterns", "0", "A%");
    expected += "\r\n[Patterns]\r\n0=A%\r\n";
    EXPECT_EQ(Get(), expected);
    EXPECT_TRUE(Strays().empty());
}

// The write has to reach the file behind the link and give it back its mode. Renaming a new file
// over the link itself would turn the link into a plain file and leave the real one unchanged.
TEST_F(IniFileTest, WriteKeepsFileModeAndSymbolicLink) {
    Put("[Options]\nQuote=\n");
    ASSERT_EQ(::chmod(m_path.c_str(), 0640), 0);
    const std::string link = (m_folder / "link.ini").string();
    fs::create_symlink(m_path, link);
    TIniFile ini(link);
    ini.WriteString("Options", "Quote", "[");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Get(), "[Options]\nQuote=[\n");
    struct stat st {};
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    // The mask drops the file type bits, which stat returns in the same field.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Both objects exist before the file does, and each has to see the other's latest write. This
// fails if either one keeps its own copy of the content.
TEST_F(IniFileTest, AValueWrittenByOneObjectIsSeenByAnother) {
    TIniFile first(m_path);
    TIniFile second(m_path);
    first.WriteString("Options", "QueryDir", "/home/q");
    EXPECT_EQ(second.ReadString("Options", "QueryDir", ""), "/home/q");
    second.WriteString("Options", "QueryDir", "/home/r");
    EXPECT_EQ(first.ReadString("Options", "QueryDir", ""), "/home/r");
}

// ---- Failed writes

TEST_F(IniFileTest, WriteIntoAMissingFolderRaisesWithTheFullPath) {
    // The folder is missing, not just the file. A write creates the file when needed but never its
    // folder, as the last check shows.
    const std::string path = (m_folder / "missing" / "querbit.ini").string();
    TIniFile ini(path);
    try {
        ini.WriteString("Options", "Quote", "x");
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + path);
    }
    EXPECT_FALSE(fs::exists(m_folder / "missing"));
}

// The parent of this path is a regular file, so nothing can exist below it. Reading treats that as
// a missing file and gives the default; only writing raises.
TEST_F(IniFileTest, WriteBelowARegularFileRaises) {
    Put("[Options]\n");
    const std::string path = m_path + "/querbit.ini";
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Options", "Quote", "d"), "d");
    EXPECT_THROW(ini.WriteString("Options", "Quote", "x"), Exception);
    EXPECT_EQ(Get(), "[Options]\n");
}

TEST_F(IniFileTest, WriteOverAFolderRaises) {
    // A folder occupies the place of the settings file. Reading still gives the default, and the
    // failed write may leave neither a temporary file nor a changed folder.
    fs::create_directory(m_path);
    TIniFile ini(m_path);
    EXPECT_EQ(ini.ReadInteger("States", "TreeViewWidth", 257), 257);
    try {
        ini.WriteInteger("States", "TreeViewWidth", 1);
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + m_path);
    }
    EXPECT_TRUE(fs::is_directory(m_path));
    EXPECT_TRUE(Strays().empty());
}

TEST_F(IniFileTest, WriteToAFileOnProcRaises) {
    // /proc refuses new files even for root; its files have no write bit,
    // so the write stops before it tries.
    const std::string path = "/proc/self/status";
    // Only the first five characters are compared, because the rest of this file describes the
    // running process and can differ from one read to the next.
    const std::string before = Slurp(path).substr(0, 5);
    TIniFile ini(path);
    try {
        ini.WriteString("Options", "Quote", "x");
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + path + ": the file is read-only");
    }
    EXPECT_EQ(Slurp(path).substr(0, 5), before);
}

TEST_F(IniFileTest, FullDiskLeavesTheOldFileIntactAndNoTemporaryFile) {
    const std::string original = "[Options]\nQuote=\"\n; keep me\n";
    Put(original);
    TIniFile ini(m_path);

    // A file size limit makes write() stop short and then fail, as a full
    // disk does, also for root.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit sends SIGXFSZ, which ends the process by default. With the signal
    // ignored, write() reports an error instead, so this has to come before the limit is set.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard limit again. The value of 10000 characters is sure to exceed 4096 bytes.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The message is kept and checked later, so that the limit and the signal handler are restored
    // before an expectation can fail. The limit holds for the whole process and would also hit a
    // report that the test framework writes to a file.
    std::string message;
    try {
        ini.WriteString("Options", "KeyWords", std::string(10000, 'k'));
    } catch (const Exception& e) {
        message = e.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, "Unable to write to " + m_path);
    EXPECT_EQ(Get(), original);
    EXPECT_TRUE(Strays().empty());
    // The same object still reads the old value after its failed write.
    EXPECT_EQ(ini.ReadString("Options", "Quote", ""), "\"");
}

TEST_F(IniFileTest, ReadOnlyFolderRaisesWhereTheSystemEnforcesIt) {
    Put("[Options]\nQuote=\n");
    // Without write permission on the folder no new file can be created in it, although the
    // settings file itself is still writable. TearDown restores the permission.
    ASSERT_EQ(::chmod(m_folder.c_str(), 0500), 0);
    // Root passes this check in spite of the mode, and then the write would succeed.
    if (::access(m_folder.c_str(), W_OK) == 0)
        GTEST_SKIP() << "permissions do not stop this user (root); the /proc and full-disk cases cover it";
    TIniFile ini(m_path);
    try {
        ini.WriteString("Options", "Quote", "x");
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + m_path);
    }
    EXPECT_EQ(Get(), "[Options]\nQuote=\n");
}

TEST_F(IniFileTest, NamesAndValuesThatWouldBreakTheFileAreRefused) {
    struct Case {
        const char* Name;
        // These are strings and not pointers, so that the row with a NUL keeps the text after it.
        std::string Section;
        std::string Key;
        std::string Value;
    };
    // Written as they are, these texts would change the structure of the file. The first value
    // would add a second User line, and the section with the line feed would open [Options]
    // instead.
    const Case cases[] = {
        {"line feed in value", "Demo", "Password", "a\nUser=intruder"},
        {"carriage return in value", "Demo", "Password", "a\rb"},
        {"NUL in value", "Demo", "Password", std::string("a\0b", 3)},
        {"line feed in section", "Demo]\n[Options", "User", "x"},
        {"bracket in section", "De]mo", "User", "x"},
        {"equals sign in key", "Demo", "Us=er", "x"},
        {"key like a section", "Demo", "[User]", "x"},
        {"key like a comment", "Demo", ";User", "x"},
    };
    const std::string original = "[Demo]\nUser=scott\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Put(original);
        TIniFile ini(m_path);
        try {
            ini.WriteString(c.Section, c.Key, c.Value);
            ADD_FAILURE() << "no error raised";
        } catch (const Exception& e) {
            // rfind with position 0 only tests the start of the message. The reason that follows
            // differs from row to row.
            EXPECT_EQ(e.Message().rfind("Unable to write to " + m_path, 0), 0u) << e.Message();
            // The one-letter value "x" is left out because it could appear in the message by
            // chance, for example in the random folder name.
            if (c.Value.size() > 1) {
                EXPECT_EQ(e.Message().find(c.Value), std::string::npos) << "a value may be a password";
            }
        }
        EXPECT_EQ(Get(), original);
    }
}

// ---- What can be stored

TEST_F(IniFileTest, StorageProblemNamesWhatTheFileCannotHoldAndWritesRefuseExactlyThat) {
    using K = TIniFile::TStoredText;
    struct Case {
        // Decides whether Text is used as the section, the key or the value; the other two are
        // filled with harmless texts below.
        K Kind;
        std::string Text;
        // Empty when the text can be stored, otherwise the reason that the exception message must
        // contain.
        std::optional<std::string> Problem;
    };
    // The rules depend on the place. "]" is refused only in a section name and "=" only in a key,
    // while "[" and ";" matter only at the start of a key, with leading blanks skipped. Line
    // breaks and NUL are refused in all three places.
    const Case cases[] = {
        {K::SectionName, "Demo", std::nullopt},
        {K::SectionName, "a=b;c", std::nullopt},
        {K::SectionName, "[x", std::nullopt},
        {K::SectionName, "  padded  ", std::nullopt},
        {K::SectionName, "\xD0\x91\xD0\xB0\xD0\xB7\xD0\xB0", std::nullopt},
        {K::SectionName, "a]b", "cannot hold \"]\""},
        {K::SectionName, "[Options]", "cannot hold \"]\""},
        {K::SectionName, "a\nb", "cannot hold a line break"},
        {K::SectionName, "a\rb", "cannot hold a line break"},
        {K::SectionName, std::string("a\0b", 3), "cannot hold a NUL character"},
        {K::KeyName, "User", std::nullopt},
        {K::KeyName, "a]b", std::nullopt},
        {K::KeyName, "a;b", std::nullopt},
        {K::KeyName, "Us=er", "cannot hold \"=\""},
        {K::KeyName, "[User]", "cannot start with \"[\""},
        {K::KeyName, "  [User", "cannot start with \"[\""},
        {K::KeyName, ";User", "cannot start with \";\""},
        {K::KeyName, "a\nb", "cannot hold a line break"},
        {K::Value, "Provider=SQLite;Data Source=\"a;b.db\"", std::nullopt},
        {K::Value, "  [Options]  ", std::nullopt},
        {K::Value, "'quoted'", std::nullopt},
        {K::Value, "=", std::nullopt},
        {K::Value, "Provider=SQLite;\nData Source=x.db", "cannot hold a line break"},
        {K::Value, "a\r\n", "cannot hold a line break"},
        {K::Value, std::string("a\0b", 3), "cannot hold a NUL character"},
    };
    for (const Case& c : cases) {
        // PrintToString makes line breaks and NUL visible in the failure output.
        SCOPED_TRACE(testing::PrintToString(c.Text));
        EXPECT_EQ(TIniFile::StorageProblem(c.Kind, c.Text), c.Problem);

        // The writer refuses exactly these, and what it accepts reads back.
        std::error_code ignored;
        // Starting without a file lets the check below prove that a refused write did not even
        // create one.
        fs::remove(m_path, ignored);
        TIniFile ini(m_path);
        const std::string section = c.Kind == K::SectionName ? c.Text : "Demo";
        const std::string key = c.Kind == K::KeyName ? c.Text : "User";
        const std::string value = c.Kind == K::Value ? c.Text : "v";
        try {
            ini.WriteString(section, key, value);
            EXPECT_FALSE(c.Problem) << "written although refused";
        } catch (const Exception& e) {
            // This has to be an ASSERT, since the next line reads the optional and an empty one
            // has no value.
            ASSERT_TRUE(c.Problem) << e.Message();
            EXPECT_NE(e.Message().find(*c.Problem), std::string::npos) << e.Message();
            EXPECT_FALSE(fs::exists(m_path));
            continue;
        }
        EXPECT_EQ(ini.ReadValue(section, key), value);
        if (c.Kind == K::SectionName) {
            // Names are listed without their surrounding blanks, so "  padded  " has to be
            // converted before it is compared.
            EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{TIniFile::NameAsStored(section)});
        }
        if (c.Kind == K::KeyName) {
            EXPECT_EQ(ini.ReadSection(section), std::vector<std::string>{TIniFile::NameAsStored(key)});
        }
    }
}

// ---- A settings file the user may not write

TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced) {
    // The folder is writable, so the rename would go through: the mode of
    // the file itself stops every kind of write, also for root.
    struct Case {
        const char* Name;
        // Takes the object as a parameter because each round builds its own TIniFile.
        std::function<void(TIniFile&)> Change;
    };
    const Case cases[] = {
        {"write", [](TIniFile& ini) { ini.WriteString("Options", "Quote", "x"); }},
        {"new section", [](TIniFile& ini) { ini.WriteInteger("States", "TreeViewWidth", 300); }},
        {"erase section", [](TIniFile& ini) { ini.EraseSection("Demo"); }},
        {"delete key", [](TIniFile& ini) { ini.DeleteKey("Demo", "User"); }},
    };
    const std::string original = "[Options]\nQuote=\"\n[Demo]\nUser=scott\n";
    // None of these modes has a write bit for anyone. The trace prints them as decimal numbers, so
    // 0444 appears as 292.
    for (const unsigned mode : {0444u, 0400u, 0440u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " mode " + std::to_string(mode));
            ::chmod(m_path.c_str(), 0644);
            // Put writes in place, so the read-only mode of the previous round has to be lifted
            // first. In the first round there is no file yet, and the failed chmod is ignored.
            Put(original);
            ASSERT_EQ(::chmod(m_path.c_str(), mode), 0);
            struct stat before {};
            ASSERT_EQ(::stat(m_path.c_str(), &before), 0);
            TIniFile ini(m_path);
            try {
                c.Change(ini);
                ADD_FAILURE() << "no error raised";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "Unable to write to " + m_path + ": the file is read-only");
            }
            struct stat after {};
            ASSERT_EQ(::stat(m_path.c_str(), &after), 0);
            // A rename would give the path another inode, so this finds a replacement even when
            // content and mode are the same.
            EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
            EXPECT_EQ(after.st_mode & 07777, mode);
            EXPECT_EQ(Get(), original);
            EXPECT_TRUE(Strays().empty());
        }
    }
}

// The mode of the file behind the link decides, not that of the link. The link must also survive
// the refused write.
TEST_F(IniFileTest, ReadOnlyFileThroughASymbolicLinkIsNotReplaced) {
    const fs::path real = m_folder / "real.ini";
    std::ofstream(real, std::ios::binary) << "[Options]\n";
    ASSERT_EQ(::chmod(real.c_str(), 0444), 0);
    fs::create_symlink(real, m_path);
    TIniFile ini(m_path);
    EXPECT_THROW(ini.WriteString("Options", "Quote", "x"), Exception);
    EXPECT_EQ(Slurp(real.string()), "[Options]\n");
    EXPECT_TRUE(fs::is_symlink(m_path));
}

// ---- Temporary files left behind by interrupted writes

// A process of its own that holds an flock on a file until it is killed,
// like a writer in the middle of its write.
class TLockHolder {
public:
    // Returns only after the child has reported over the pipe. Without that wait the test could go
    // on before the lock is taken.
    explicit TLockHolder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // The child opens the file itself, so the lock belongs to a descriptor that the parent
            // does not share and ends when the child dies.
            const int fd = ::open(path.c_str(), O_RDWR);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            // The child must never return from here, or it would run the rest of the tests a
            // second time.
            for (;;)
                ::pause();
        }
        // Starts as 'n', so a read that brings nothing counts as a failed lock.
        char answer = 'n';
        (void)!::read(ready[0], &answer, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        m_locked = answer == 'y';
    }
    ~TLockHolder() { Kill(); }
    bool Locked() const { return m_locked; }
    // kill -9: the lock goes with the process.
    void Kill() {
        // Lets the destructor follow an explicit Kill without harm. The check also matters because
        // kill with a pid of -1 would signal every process the user may reach. Waiting for the
        // child makes sure that it is gone, and its lock with it, before Kill returns.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    // The child's report from the start; Kill does not reset it.
    bool m_locked = false;
};

TEST_F(IniFileTest, StaleTemporaryFilesAreRemovedFreshLockedAndForeignOnesKept) {
    enum class Age { Old, Fresh };
    struct Case {
        std::string Name;
        Age FileAge;
        bool Removed;
    };
    // Only names made of a dot, the settings file's name, ".tmp", digits, a hyphen and digits are
    // removed, and only when old. The other rows each miss one part: the second number, a numeric
    // first one, the end of the name, the leading dot or the right file name.
    const Case cases[] = {
        {".querbit.ini.tmp4242-0", Age::Old, true},    {".querbit.ini.tmp1-17", Age::Old, true},
        {".querbit.ini.tmp4242-1", Age::Fresh, false}, {".querbit.ini.tmp4242-", Age::Old, false},
        {".querbit.ini.tmpx-1", Age::Old, false},      {".querbit.ini.tmp12-3.bak", Age::Old, false},
        {"querbit.ini.tmp12-3", Age::Old, false},      {".other.ini.tmp12-3", Age::Old, false},
        {".querbit.ini.tmp", Age::Old, false},
    };
    Put("[Options]\nQuote=\"\n");
    const timespec twoMinutesAgo{::time(nullptr) - 120, 0};
    for (const Case& c : cases) {
        const std::string path = (m_folder / c.Name).string();
        std::ofstream(path, std::ios::binary) << "[Options]\nQuote=half";
        if (c.FileAge == Age::Old) {
            // The first entry is the access time, the second the modification time. Setting both
            // back avoids a real wait of two minutes.
            const timespec times[2] = {twoMinutesAgo, twoMinutesAgo};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }
    // Old names of our pattern that are not plain files stay too.
    fs::create_directory(m_folder / ".querbit.ini.tmp7-7");
    fs::create_symlink(m_path, m_folder / ".querbit.ini.tmp8-8");

    TIniFile(m_path).RemoveStaleTemporaryFiles();
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(m_folder / c.Name), !c.Removed) << c.Name;
    EXPECT_TRUE(fs::is_directory(m_folder / ".querbit.ini.tmp7-7"));
    EXPECT_TRUE(fs::is_symlink(m_folder / ".querbit.ini.tmp8-8"));
    EXPECT_EQ(Get(), "[Options]\nQuote=\"\n");
}

TEST_F(IniFileTest, TemporaryFileOfALiveWriterIsKeptUntilTheWriterIsKilled) {
    Put("[Options]\n");
    const std::string temp = (m_folder / ".querbit.ini.tmp99-0").string();
    std::ofstream(temp, std::ios::binary) << "[Options]\nQuote=half";
    // An hour is well past the two minutes that count as old in the test above, so only the lock
    // can save the file here.
    const timespec old{::time(nullptr) - 3600, 0};
    const timespec times[2] = {old, old};
    ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);

    TLockHolder writer(temp);
    // If the child had not got the lock, the next check would say nothing about locks.
    ASSERT_TRUE(writer.Locked());
    TIniFile ini(m_path);
    ini.RemoveStaleTemporaryFiles();
    EXPECT_TRUE(fs::exists(temp)) << "a writer that still holds its lock keeps its file, however old";

    writer.Kill();
    ini.RemoveStaleTemporaryFiles();
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(Get(), "[Options]\n");
}

// Temporary files lie beside the real file and carry its name, here "settings.ini". A cleanup that
// went by the link would search the wrong folder for the wrong name.
TEST_F(IniFileTest, StaleTemporaryFilesOfAFileBehindASymbolicLinkAreRemovedBesideTheRealFile) {
    const fs::path realFolder = m_folder / "real";
    fs::create_directory(realFolder);
    std::ofstream(realFolder / "settings.ini", std::ios::binary) << "[Options]\n";
    fs::create_symlink(realFolder / "settings.ini", m_path);
    const timespec old{::time(nullptr) - 3600, 0};
    const timespec times[2] = {old, old};
    const fs::path stale = realFolder / ".settings.ini.tmp5-5";
    std::ofstream(stale, std::ios::binary) << "x";
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);

    TIniFile(m_path).RemoveStaleTemporaryFiles();
    EXPECT_FALSE(fs::exists(stale));
}

// Cleaning up must neither raise an error nor create the folder when there is nothing to search.
TEST_F(IniFileTest, CleaningAMissingFolderChangesNothing) {
    TIniFile ini((m_folder / "missing" / "querbit.ini").string());
    ini.RemoveStaleTemporaryFiles();
    EXPECT_FALSE(fs::exists(m_folder / "missing"));
}

} // namespace
