// A field's text straight between the record's bytes and the caller
// (TField::AsString, TField::SetAsString) gives what the value's road gives:
// reading, the text of the field's value for every content a column may
// hold; setting, the same file bytes, the same values while editing and the
// same messages as setting the value the text reads as.

#include "DbfTestSupport.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfCodePage.h"
#include "platform/core/Exception.h"
#include "platform/dataset/TextForms.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

using namespace dbftest;

namespace {

using enum TFieldType;

// Every column's text, and the text of every column's value, of every record.
void ExpectTextsOfValues(TDbf& dbf) {
    int record = 0;
    for (dbf.First(); !dbf.Eof(); dbf.Next(), ++record)
        for (int f = 0; f < dbf.FieldCount(); ++f) {
            SCOPED_TRACE("record " + std::to_string(record + 1) + ", column " + dbf.Fields(f).FieldName());
            EXPECT_EQ(dbf.Fields(f).AsString(), dbf.Fields(f).Value().ToText());
        }
}

// The record texts of a table of one column of the given kind, with the
// value text each must read as.
struct TReadCase {
    const char* Name;
    TColumnSpec Column;
    std::vector<std::string> Contents;
};

TEST(FieldText, ReadsAsTheTextOfTheValue) {
    const std::string digits16 = "1234567890123456";
    const TReadCase cases[] = {
        {"character",
         {"C", 'C', 8},
         {"abc", "  abc  ", std::string("a\0b", 3),
          "\x01"
          "abc",
          "",
          "\x1F"
          "x\x1F",
          "12345678"}},
        {"whole numbers, N(5)",
         {"N5", 'N', 5},
         {"    0", "   -0", "  007", "   +5", " 12.0", "1234.", "-1234", "  ***", "*****", "  1 2", "  abc",
          "   -", "     "}},
        {"whole numbers, N(20)",
         {"N20", 'N', 20},
         {"-9223372036854775808", " 9223372036854775807", "99999999999999999999", " 123456789012345678",
          "1234567890123456789", "  -123456789012345678", "   12345678901234.00"}},
        {"numbers with decimals, N(12,3)",
         {"N12", 'N', 12, 3},
         {"      12.250", "      -0.000", "       0.000", "      12.000", "       0.500", "     -12.500",
          "    1,5", "       +1.50", "        .500", "         12.", "      1.5e3", "************",
          "  0012.500", "  1-2"}},
        {"numbers with decimals, F(20,8)",
         {"F", 'F', 20, 8},
         {"         12.25000000", "         -0.00000000", "          0.00000001", "          0.00000010",
          "          0.00000100", "     123456789.12345", "    1234567890.123456", "  123456789012345.00",
          "1234567890123456.000", "  0.1000000000000001", "        " + digits16.substr(0, 12),
          " 999999999999999.000", "     -99999.99999999", "    0.30000000000000", "   9007199254740993",
          "99999999999999900000", "  100000000000000000"}},
        {"dates",
         {"D", 'D', 8},
         {"20240229", "20230229", "00000000", "20240001", "20240100", "19990101", "2024 2 3", "        ",
          "ABCDEFGH", "  240101", "99991231", "00010101"}},
        {"logicals", {"L", 'L', 1}, {"T", "t", "Y", "y", "F", "f", "N", "?", " ", "X", "1"}},
    };
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        // Each record's bytes exactly: its flag, then the content (which may
        // start with '*' or a zero byte).
        Bytes table = MakeTable({c.Column}, std::vector<std::string>(c.Contents.size(), "x"));
        const std::size_t recordSize = 1 + static_cast<std::size_t>(c.Column.Width);
        for (std::size_t r = 0; r < c.Contents.size(); ++r) {
            std::string record = " " + c.Contents[r];
            record.resize(recordSize, ' ');
            std::copy(record.begin(), record.end(), table.begin() + 32 + 32 + 1 + r * recordSize);
        }
        WriteFile(dir / "t.dbf", table);
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.ReadOnly = true;
        dbf.Open();
        ExpectTextsOfValues(dbf);
    }
}

TEST(FieldText, ReadsTextInTheTablesCodePageAndThroughOnTranslate) {
    SetDbfOemCodePage("cp866");
    TTempDir dir;
    // "Ёлка" in cp866, an ASCII text, and one with blanks around it.
    WriteFile(dir / "t.dbf", MakeTable({{"C", 'C', 6}}, {"\xF0\xAB\xAA\xA0  ", "abc   ", " \xF0 x  "}));
    for (const bool translated : {false, true}) {
        SCOPED_TRACE(translated ? "OnTranslate" : "code page");
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.ReadOnly = true;
        if (translated)
            dbf.OnTranslate = [](TDbf&, const std::string& source, std::string& dest, bool) {
                dest = "<" + source + ">";
            };
        dbf.Open();
        ExpectTextsOfValues(dbf);
        dbf.First();
        EXPECT_EQ(dbf.Fields(0).AsString(), translated ? "<\xF0\xAB\xAA\xA0>" : "Ёлка");
        dbf.Next();
        EXPECT_EQ(dbf.Fields(0).AsString(), translated ? "<abc>" : "abc");
    }
    SetDbfOemCodePage("");
}

TEST(FieldText, ReadsNothingWithoutARecordAndTheEditBufferWhileEditing) {
    TTempDir dir;
    WriteFile(dir / "t.dbf", MakeTable({{"N", 'N', 5}, {"C", 'C', 4}}, {}));
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.Open();
    EXPECT_EQ(dbf.Fields(0).AsString(), "");
    dbf.Append();
    dbf.Fields(0).SetAsString("007");
    dbf.Fields(1).SetAsString("too long");
    // The values as set, before the record's bytes hold them.
    EXPECT_EQ(dbf.Fields(0).AsString(), "7");
    EXPECT_EQ(dbf.Fields(1).AsString(), "too long");
    dbf.Post();
    EXPECT_EQ(dbf.Fields(0).AsString(), "7");
    EXPECT_EQ(dbf.Fields(1).AsString(), "too");
}

// Counts what attached controls hear of a changed value.
class TRecordChanges : public TDataSetObserver {
public:
    int Changes = 0;
    void RecordChanged() override { ++Changes; }
};

TEST(FieldText, AnEditByTextIsAChangeThatMovingOnPosts) {
    TTempDir dir;
    WriteFile(dir / "t.dbf", MakeTable({{"N", 'N', 5}, {"C", 'C', 4}}, {"    1abcd", "    2efgh"}));
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.Open();
    TRecordChanges observer;
    dbf.AddObserver(&observer);
    dbf.Edit();
    dbf.Fields(0).SetAsString("42");
    dbf.Fields(1).SetAsString("wxyz");
    EXPECT_TRUE(dbf.Modified());
    EXPECT_EQ(observer.Changes, 2);
    dbf.Next(); // leaving the record posts it
    dbf.First();
    EXPECT_EQ(dbf.Fields(0).AsString(), "42");
    EXPECT_EQ(dbf.Fields(1).AsString(), "wxyz");
    dbf.RemoveObserver(&observer);
}

// Columns of every kind a field's text goes into straight.
void CreateTextColumns(const std::string& path) {
    TDbf dbf;
    dbf.SetTableName(path);
    TDbfFieldDefs& defs = dbf.FieldDefs();
    defs.AddFieldDef("C", ftString, 6, false);
    defs.AddFieldDef("N3", ftSmallint, 3, false);
    defs.AddFieldDef("N7", ftInteger, 7, false);
    defs.AddFieldDef("N20", ftLargeint, 0, false);
    defs.AddFieldDef("F", ftFloat, 0, false);
    TDbfFieldDef& decimals = defs.AddFieldDef("N10_2", ftFloat, 0, false);
    decimals.SetStoredLayout(10, 2);
    decimals.SetNativeFieldType('N');
    defs.AddFieldDef("D", ftDate, 0, false);
    defs.AddFieldDef("L", ftBoolean, 0, false);
    defs.AddFieldDef("AT", ftDateTime, 0, false);
    defs.AddFieldDef("I", ftInteger, 0, false).SetNativeFieldType('I');
    defs.AddFieldDef("M", ftMemo, 0, false);
    TDbfFieldDef& fine = defs.AddFieldDef("N20_18", ftFloat, 0, false);
    fine.SetStoredLayout(20, 18);
    fine.SetNativeFieldType('N');
    dbf.CreateTableFromDefs();
}

const char* const BaseRow[] = {
    "abc", "12",   "1234", "-5", "3.25", "12.5", "2024-02-29", "True", "2024-02-29 13:45:10",
    "7",   "memo", "0.5"};

// The texts set into one column, in the forms that go straight into the
// bytes and in those that take the value's road: rounding, too wide, out of
// range, not a value of the type, NULL.
struct TSetCase {
    int Column;
    std::vector<const char*> Texts;
};

// A whole number in its shortest form, a plain decimal of up to 15 digits
// and a yyyy-mm-dd date give the column's bytes from the text itself; the
// cases around those forms (leading zeros, "-0", 16 or 19 digits, too wide
// for the column) check that the text's bytes are the value's.
const TSetCase SetCases[] = {
    {0, {"xyz", "Ёлка", "longer than six", "", " pad ", "12"}},
    {1,
     {"999", "-99", "1000", "40000", "007", "+5", " 12", "-0", "1.0", "abc", "", "0", "-1000", "-", "00",
      "-007", "1-2"}},
    {2, {"9999999", "10000000", "2147483648", "-2147483648", "12345", "-999999", "-1000000"}},
    {3,
     {"-9223372036854775808", "9223372036854775808", "12345678901234567890", "0", "123456789012345678",
      "-123456789012345678", "999999999999999999", "1234567890123456789", "-1234567890123456789"}},
    {4,
     {"3.25",
      "-0",
      "0.1",
      "1e5",
      "12.",
      ".5",
      "0.30000000000000004",
      "123456789012345678901",
      "1.005",
      "-12.50000000001",
      "inf",
      "nan",
      "1,5",
      "",
      " 2.5 ",
      "123456789012345",
      "-123456789012345",
      "1234567890123456",
      "1234567.12345678",
      "1234567.1234567",
      "0.000000001",
      "-0.00000001",
      "-0.0",
      "0.12345678",
      "00.5",
      "9007199254740993",
      "99999999999.9999",
      "+1.5"}},
    {5,
     {"12.5", "1234567.89", "12345678.9", "99999999.99", "0.005", "-0.5", "1.239", "1.235", "-0.004",
      "-1234567.8", "1234567.8", "0", "-0.00", "-999999.99", "9999999.9"}},
    {6, {"2024-02-29",  "2023-02-29", "0000-01-01", "9999-12-31", "2024-1-5",   "2024-01-05 10:00",
         " 2024-01-05", "20240105",   "2024-13-01", "2024-00-10", "2024-04-31", "2024-1a-01",
         "2100-02-29",  "2000-02-29", "",           "0001-01-01", "1900-02-29", "1900-02-28",
         "2024-12-31",  "2024-01-00", "2024/01/05"}},
    {7, {"True", "False", "true", "FALSE", "T", "0", "1", "yes", ""}},
    {8, {"2024-01-02 03:04", "2024-01-02", "x"}},
    {9, {"2147483647", "-7", "2147483648", "x"}},
    {10, {"Кириллица", ""}},
    {11,
     {"0.000000000000000001", "0.000000000000000015", "-0.000000000000001", "0.100000000000000001",
      "0.000000000000123456", "1.5", "0.000000000000000000", "0.0000000000000000001"}},
};

// What setting the texts came to: per text the message (empty when the
// record was posted) and the text of every field's value before Post.
struct TOutcome {
    std::vector<std::string> Messages;
    std::vector<std::string> Values;
    bool operator==(const TOutcome&) const = default;
};

// Sets a field's text by the field (the straight road) or as the value the
// text reads as (the value's road, as the field did before).
void SetText(TDbf& dbf, int column, const std::string& text, bool straight) {
    if (straight)
        dbf.Fields(column).SetAsString(text);
    else
        dbf.SetFieldValue(column, ValueFromText(text, dbf.Fields(column).DataType()));
}

void Note(TDbf& dbf, TOutcome& outcome, const std::string& message) {
    outcome.Messages.push_back(message);
    std::string values;
    for (int f = 0; f < dbf.FieldCount(); ++f)
        values += dbf.Fields(f).Value().ToText() + "|";
    outcome.Values.push_back(values);
}

// Appends the base row with each case's text set over it, then edits the
// first record with each text.
TOutcome SetEveryCase(TDbf& dbf, bool straight) {
    TOutcome outcome;
    for (const TSetCase& c : SetCases)
        for (const char* text : c.Texts) {
            dbf.Append();
            std::string message;
            try {
                for (int f = 0; f < dbf.FieldCount(); ++f)
                    SetText(dbf, f, BaseRow[f], straight);
                SetText(dbf, c.Column, text, straight);
            } catch (const Exception& e) {
                message = e.Message();
            }
            Note(dbf, outcome, message);
            dbf.Post();
        }
    for (const TSetCase& c : SetCases)
        for (const char* text : c.Texts) {
            dbf.First();
            dbf.Edit();
            std::string message;
            try {
                SetText(dbf, c.Column, text, straight);
            } catch (const Exception& e) {
                message = e.Message();
            }
            Note(dbf, outcome, message);
            dbf.Post();
        }
    return outcome;
}

// A table file with its date of last update (written at close) blanked.
Bytes TableBytes(const std::string& path) {
    Bytes bytes = ReadFile(path);
    if (bytes.size() >= 4)
        std::fill(bytes.begin() + 1, bytes.begin() + 4, 0);
    return bytes;
}

TEST(FieldText, SettingTextWritesWhatTheValueWrites) {
    SetDbfOemCodePage("cp866");
    TTempDir dir;
    TOutcome outcomes[2];
    for (const bool straight : {false, true}) {
        const std::string path = dir / (straight ? "straight.dbf" : "value.dbf");
        CreateTextColumns(path);
        TDbf dbf;
        dbf.SetTableName(path);
        dbf.Open();
        outcomes[straight] = SetEveryCase(dbf, straight);
    }
    ASSERT_EQ(outcomes[1].Messages.size(), outcomes[0].Messages.size());
    for (std::size_t i = 0; i < outcomes[0].Messages.size(); ++i) {
        SCOPED_TRACE("setting " + std::to_string(i + 1));
        EXPECT_EQ(outcomes[1].Messages[i], outcomes[0].Messages[i]);
        EXPECT_EQ(outcomes[1].Values[i], outcomes[0].Values[i]);
    }
    // Some texts are refused, with the messages of their types.
    EXPECT_NE(
        std::find(outcomes[1].Messages.begin(), outcomes[1].Messages.end(), "'abc' is not a valid Smallint"),
        outcomes[1].Messages.end());
    EXPECT_NE(std::find(outcomes[1].Messages.begin(), outcomes[1].Messages.end(),
                        "Field data too long :4 (must be between 1 and 3)."),
              outcomes[1].Messages.end());
    EXPECT_TRUE(TableBytes(dir / "straight.dbf") == TableBytes(dir / "value.dbf"))
        << "the table files differ";
    EXPECT_TRUE(ReadFile(dir / "straight.dbt") == ReadFile(dir / "value.dbt")) << "the memo files differ";
    SetDbfOemCodePage("");
}

// Tables this engine reads but does not write: a text set into any of
// their columns meets the refusal (or the text's own message first) that
// the value meets, and no byte changes.
struct TReadOnlyTable {
    const char* Name;
    Bytes Table;
    Bytes Memo; // the .fpt beside it, when not empty
    std::vector<const char*> Texts;
};

TEST(FieldText, SettingTextInATableThisEngineDoesNotWriteIsRefusedAsTheValueIs) {
    const TReadOnlyTable tables[] = {
        {"Visual FoxPro",
         MakeFoxTable(0x30, {{"C", 'C', 4}, {"N", 'N', 4}}, {Bytes{'a', 'b', ' ', ' ', ' ', ' ', ' ', '1'}}),
         {},
         {"9", "x", ""}},
        // A FoxPro 2 table reads its character, number, date and logical
        // columns as a dBase table does: only its memo file refuses writes.
        {"FoxPro 2 with an .fpt memo",
         MakeTable(
             {{"C", 'C', 5}, {"N", 'N', 6}, {"F", 'N', 8, 2}, {"D", 'D', 8}, {"L", 'L', 1}, {"M", 'M', 10}},
             {"abc       7    1.5020240101T         8"}, 0xF5),
         MakeFpt(64, {{8, 1, "fox memo"}}),
         {"9", "-12", "007", "2.25", "1234567890123456", "2024-02-29", "True", "x", ""}},
    };
    for (const TReadOnlyTable& t : tables) {
        SCOPED_TRACE(t.Name);
        TTempDir dir;
        const std::string path = dir / "t.dbf";
        WriteFile(path, t.Table);
        if (!t.Memo.empty())
            WriteFile(dir / "t.fpt", t.Memo);
        const Bytes before = ReadFile(path);
        TDbf dbf;
        dbf.SetTableName(path);
        dbf.Open();
        dbf.Edit();
        const int columns = std::min(dbf.FieldCount(), 5);
        for (int f = 0; f < columns; ++f)
            for (const char* text : t.Texts) {
                SCOPED_TRACE(std::string(dbf.Fields(f).FieldName()) + " '" + text + "'");
                std::string byValue, byText;
                try {
                    SetText(dbf, f, text, false);
                } catch (const Exception& e) {
                    byValue = e.Message();
                }
                try {
                    SetText(dbf, f, text, true);
                } catch (const Exception& e) {
                    byText = e.Message();
                }
                EXPECT_EQ(byText, byValue);
                EXPECT_FALSE(byText.empty());
            }
        dbf.Cancel();
        dbf.Close();
        EXPECT_TRUE(ReadFile(path) == before);
        if (!t.Memo.empty()) {
            EXPECT_TRUE(ReadFile(dir / "t.fpt") == t.Memo);
        }
    }
}

} // namespace
