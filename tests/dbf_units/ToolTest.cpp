// querbit-dbf: create then dump round-trips every type; info, errors and exit
// codes, output that cannot be written among them.

#include "DbfTestSupport.h"
#include "dbf_units/Dbf.h"
#include "platform/dataset/FieldType.h"
#include "support/Shell.h"
#include "tools/querbit-dbf/Csv.h"
#include "tools/querbit-dbf/DbfTool.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace dbftest;

namespace {

// Runs the table tool in process through Tool, which feeds it arguments and input text and hands
// back exit code, output and error text in a TResult. Tables come either from the tool's own
// create command or from MakeTable, which lays out exact records, and are then read with info and
// dump or compared with a table written through TDbf. A test works in a temporary folder of its
// own, so no table of another test is in its way. One test also starts the built program, because
// a full device needs a real standard output. The error cases are data: arguments, input and a
// piece of the message expected together with exit code 1.
struct TResult {
    int Code;
    std::string Out;
    std::string Err;
};

// Takes the arguments without a program name. Output and errors go to separate string streams, so
// a test can tell a warning from data; with no input given the tool reads an end of file at once.
TResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int code = RunDbfTool(args, in, out, err);
    return {code, out.str(), err.str()};
}

// The columns stand in the same order as in the CSV header of the round trip test, since the dump
// is compared with that input as a whole.
const char* const Schema =
    "S:String:12,SI:Smallint,I:Integer,L:Largeint,F:Float,B:Boolean,D:Date,DT:DateTime,"
    "M:Memo,BL:Blob,G:Graphic,A:AutoInc";

// The input is written just as dump writes it (CRLF, True and False, quotes only where a text
// needs them), so one comparison of whole texts covers all twelve columns. The record of nothing
// but commas checks that empty texts come back empty in each type.
TEST(ToolTest, CreateThenDumpRoundTripsEveryType) {
    TTempDir dir;
    const std::string input = "S,SI,I,L,F,B,D,DT,M,BL,G,A\r\n"
                              "\"a, \"\"b\"\"\",-7,2147483647,-9223372036854775807,3.25,True,2024-02-29,"
                              "2024-02-29 12:34:56.789,\"multi\r\nline\",bytes,GIF,5\r\n"
                              ",,,,,,,,,,,\r\n"
                              "Ёж,0,0,0,0.1,False,0001-01-01,1970-01-01 00:00:00,x,y,z,6\r\n";
    // Both runs name the same code page: the Cyrillic text is encoded by create and decoded by
    // dump, and comes back whole only if they agree.
    const TResult created = Tool({"--oem", "cp866", "create", dir / "all.dbf", "--schema", Schema}, input);
    ASSERT_EQ(created.Code, 0) << created.Err;
    const TResult dumped = Tool({"--oem", "cp866", "dump", dir / "all.dbf"});
    ASSERT_EQ(dumped.Code, 0) << dumped.Err;
    EXPECT_EQ(dumped.Out, input);
}

// create builds each record whole from the texts; the table must hold the
// bytes that Append, setting each field from its text and Post write, for
// every form of text a field takes (and an empty one: NULL).
TEST(ToolTest, CreateWritesTheRecordsOfSettingEachFieldFromItsText) {
    // One column with the texts it is tried with. The lists differ in length; the rows take from
    // them in turn.
    struct TColumn {
        const char* Name;
        TFieldType Type;
        int Size; // for Float: the decimals
        std::vector<std::string> Texts;
    };
    using enum TFieldType;
    // The texts are odd spellings on purpose: leading zeros, signs, blanks, exponents, letter
    // case, and two characters (« and €) that code page 866 lacks. What counts is not how they are
    // stored but that both ways of writing store them alike. A Size of -1 in F means that no
    // decimals are given.
    const std::vector<TColumn> dBase3 = {
        {"S",
         ftString,
         12,
         {"plain", "\xD0\x81\xD0\xB6 \xC2\xAB\xE2\x82\xAC", "  blanks  ", "exactly12chr", ""}},
        {"SI", ftSmallint, 0, {"007", "-0", "+5", " 12 ", "-32768", ""}},
        {"I", ftInteger, 0, {"2147483647", "-2147483648", "+0", "00"}},
        {"L", ftLargeint, 0, {"-9223372036854775807", "123456789012345678", " 42", ""}},
        {"F",
         ftFloat,
         -1,
         {"3.25", "-0.0", "1e3", ".5", "5.", "1.23456789012", "-1.5E-7", "0.000000001", ""}},
        {"F2", ftFloat, 2, {"1.005", "2.675", "-1.999", "100", "+0.125", " 7 "}},
        {"B", ftBoolean, 0, {"True", "False", "1", "0", "true", "FALSE", " 1", ""}},
        {"D", ftDate, 0, {"2024-02-29", "0001-01-01", "9999-12-31", " 2024-02-29 ", ""}},
    };
    // A copy, so the second table repeats the columns above and adds three more, among them the
    // memo that brings a second file.
    std::vector<TColumn> dBase7 = dBase3;
    dBase7.push_back(
        {"DT", ftDateTime, 0, {"2024-02-29 12:34:56.789", "1970-01-01 00:00:00", "2024-02-29", ""}});
    dBase7.push_back({"M", ftMemo, 0, {"memo text", "", "\xD0\x81\xD0\xB6"}});
    dBase7.push_back({"A", ftAutoInc, 0, {"5", "", "7"}});
    const std::vector<TColumn>* const tables[] = {&dBase3, &dBase7};
    for (const std::vector<TColumn>* columns : tables) {
        SCOPED_TRACE(columns->size());
        TTempDir dir;
        // Builds texts such as "S:String:12,SI:Smallint" and, for the floats,
        // "F:Float,F2:Float:2": a size of 0 or -1 is left out of the schema.
        std::string schema;
        std::vector<std::string> header;
        for (const TColumn& c : *columns) {
            schema += (schema.empty() ? "" : ",") + std::string(c.Name) + ":" + FieldTypeName(c.Type) +
                      (c.Size > 0 ? ":" + std::to_string(c.Size) : "");
            header.push_back(c.Name);
        }
        std::vector<std::vector<std::string>> rows;
        for (std::size_t r = 0; r < 12; ++r) {
            rows.emplace_back();
            for (const TColumn& c : *columns)
                rows.back().push_back(c.Texts[r % c.Texts.size()]);
        }
        std::ostringstream csv;
        WriteCsvRecord(csv, header);
        for (const auto& row : rows)
            WriteCsvRecord(csv, row);
        const TResult created =
            Tool({"--codepage", "cp866", "create", dir / "tool.dbf", "--schema", schema}, csv.str());
        ASSERT_EQ(created.Code, 0) << created.Err;

        // The reference table, written field by field with the same code page as the tool was
        // given.
        TDbf dbf;
        dbf.SetTableName(dir / "fields.dbf");
        dbf.CodePage = "cp866";
        // A float passes its number as decimals and 0 as size, the other types pass it as size: F2
        // gives size 0 and decimals 2, S gives size 12 and decimals -1.
        for (const TColumn& c : *columns)
            dbf.FieldDefs().AddFieldDef(c.Name, c.Type, c.Type == ftFloat ? 0 : c.Size, false,
                                        c.Type == ftFloat ? c.Size : -1);
        dbf.CreateTableFromDefs();
        dbf.Open();
        for (const auto& row : rows) {
            dbf.Append();
            for (std::size_t i = 0; i < row.size(); ++i)
                dbf.Fields(static_cast<int>(i)).SetAsString(row[i]);
            dbf.Post();
        }
        // Closed before the files are read, so that the comparison sees the finished table.
        dbf.Close();
        EXPECT_EQ(ReadFile(dir / "tool.dbf"), ReadFile(dir / "fields.dbf"));
        // The first set has no memo column, so there is no .dbt to compare for it.
        if (columns == &dBase7) {
            EXPECT_EQ(ReadFile(dir / "tool.dbt"), ReadFile(dir / "fields.dbt"));
        }
    }
}

TEST(ToolTest, InfoListsTheHeaderAndTheColumns) {
    TTempDir dir;
    // The CSV names one of the three columns and has no records: create accepts both.
    ASSERT_EQ(
        Tool({"create", dir / "i.dbf", "--schema", "NAME:String:20,QTY:Integer,P:Float:2"}, "NAME\r\n").Code,
        0);
    const TResult info = Tool({"info", dir / "i.dbf"});
    ASSERT_EQ(info.Code, 0) << info.Err;
    EXPECT_NE(info.Out.find("Version byte: 0x03\n"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("TableVersion: 3\n"), std::string::npos);
    EXPECT_NE(info.Out.find("Records: 0\n"), std::string::npos);
    // 32 bytes of header, 32 for each of the three columns and 1 end byte: 32 + 96 + 1 = 129.
    EXPECT_NE(info.Out.find("Header size: 129\n"), std::string::npos);
    // The deletion mark takes 1 byte and each column 20: 1 + 3 * 20 = 61. The columns therefore
    // start at 1, 21 and 41, the last number in the lines below.
    EXPECT_NE(info.Out.find("Record size: 61\n"), std::string::npos);
    EXPECT_NE(info.Out.find("NAME C 20 0 1 String\n"), std::string::npos);
    // Declared as Integer, but stored as a number 20 wide without decimals, which reads back as
    // Largeint.
    EXPECT_NE(info.Out.find("QTY N 20 0 21 Largeint\n"), std::string::npos);
    EXPECT_NE(info.Out.find("P F 20 2 41 Float\n"), std::string::npos);
}

TEST(ToolTest, InfoNamesTheMemoFileFoundInAnyLetterCase) {
    TTempDir dir;
    ASSERT_EQ(Tool({"create", dir / "m.dbf", "--schema", "NOTE:Memo"}, "NOTE\r\nx\r\n").Code, 0);
    // On a file system that tells letter case apart, the table's memo file now has to be found
    // under another spelling.
    std::filesystem::rename(dir / "m.dbt", dir / "m.DBT");
    const TResult info = Tool({"info", dir / "m.dbf"});
    ASSERT_EQ(info.Code, 0) << info.Err;
    EXPECT_NE(info.Out.find("Memo file: " + (dir / "m.DBT") + "\n"), std::string::npos) << info.Out;
    EXPECT_EQ(Tool({"dump", dir / "m.dbf"}).Out, "NOTE\r\nx\r\n");
    // Without its memo file the table still opens for info: the output says that none was read,
    // and the error text names the path that was looked for.
    std::filesystem::remove(dir / "m.DBT");
    const TResult none = Tool({"info", dir / "m.dbf"});
    EXPECT_NE(none.Out.find("Memo file: none read\n"), std::string::npos) << none.Out;
    EXPECT_NE(none.Err.find(dir / "m.dbt"), std::string::npos) << none.Err;
    // Looking at a table must not make the missing memo file anew.
    EXPECT_FALSE(std::filesystem::exists(dir / "m.dbt"));
}

TEST(ToolTest, DumpWithDeletedAddsTheFlagColumn) {
    TTempDir dir;
    // The star before the 2 marks that record as deleted: it shows as 1 in the flag column, and
    // the plain dump leaves the record out.
    WriteFile(dir / "d.dbf", MakeTable({{"A", 'C', 1}}, {"1", "*2", "3"}));
    const TResult all = Tool({"dump", dir / "d.dbf", "--deleted"});
    EXPECT_EQ(all.Out, "_deleted,A\r\n0,1\r\n1,2\r\n0,3\r\n");
    EXPECT_EQ(Tool({"dump", dir / "d.dbf"}).Out, "A\r\n1\r\n3\r\n");
}

TEST(ToolTest, InfoSaysHowManyNumberValuesAreNoNumbers) {
    TTempDir dir;
    // Deleted records are left out, as dump leaves them out.
    WriteFile(dir / "n.dbf", MakeTable({{"A", 'N', 8}, {"B", 'N', 4}},
                                       {"     abc  12", "1,200.00 1x1", "*    xyz abc", "********    "}));
    // The first record holds one such value (abc), the second two (1,200.00 with its comma, and
    // 1x1), which makes 3.
    const TResult info = Tool({"info", dir / "n.dbf"});
    EXPECT_EQ(info.Code, 0);
    EXPECT_NE(info.Out.find("\n3 numeric values are not numbers: shown as NULL\n"), std::string::npos)
        << info.Out;
    // Here the one bad value stands in a deleted record, so the line about numbers must be missing
    // altogether.
    WriteFile(dir / "ok.dbf", MakeTable({{"A", 'N', 8}}, {"      12", "*    abc"}));
    EXPECT_EQ(Tool({"info", dir / "ok.dbf"}).Out.find("not a"), std::string::npos);
}

TEST(ToolTest, InfoAndDumpNeverChangeTheFile) {
    TTempDir dir;
    Bytes b = MakeTable({{"A", 'C', 1}}, {"1"});
    // Offset 4 holds the record count: the header now claims 9 records where the file has 1. Info
    // warns of it on standard error and still ends with 0, and the bytes must stay wrong as they
    // are.
    PutLE32(b, 4, 9);
    WriteFile(dir / "r.dbf", b);
    const TResult info = Tool({"info", dir / "r.dbf"});
    EXPECT_EQ(info.Code, 0);
    EXPECT_NE(info.Err.find("Invalid Record Count"), std::string::npos) << info.Err;
    Tool({"dump", dir / "r.dbf"});
    EXPECT_EQ(ReadFile(dir / "r.dbf"), b);
}

// A stream buffer that takes nothing, as a full disk.
class TFullBuffer : public std::streambuf {
protected:
    // Called for a single character when there is no buffer room; the end-of-file result makes the
    // stream go bad. xsputn below does the same for whole blocks by reporting 0 characters taken,
    // so neither way of writing gets through.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(ToolTest, OutputThatCannotBeWrittenIsAnError) {
    TTempDir dir;
    WriteFile(dir / "t.dbf", MakeTable({{"A", 'C', 3}}, {"abc", "def"}));
    for (const char* command : {"info", "dump"}) {
        // In process, on a stream that takes nothing.
        TFullBuffer full;
        std::ostream out(&full);
        std::istringstream in;
        std::ostringstream err;
        EXPECT_EQ(RunDbfTool({command, dir / "t.dbf"}, in, out, err), 1) << command;
        EXPECT_NE(err.str().find("querbit-dbf: Cannot write the output"), std::string::npos) << err.str();
        // The program, with its standard output on a full device.
        const TRun run = RunCommand("(" + ShellQuote(QUERBIT_DBF_TOOL) + " " + command + " " +
                                    ShellQuote(dir / "t.dbf") + " > /dev/full)");
        EXPECT_EQ(run.Code, 1) << command << ": " << run.Output;
        // The program's message also gives the system's reason for the failed write; the stream
        // above has none to give, so there just the start of the message is checked.
        EXPECT_NE(run.Output.find("querbit-dbf: Cannot write the output: No space left on device"),
                  std::string::npos)
            << run.Output;
    }
}

// One failing call. GoogleTest finds PrintTo by its argument type and prints the name instead of
// the raw bytes of the struct.
struct TErrorCase {
    const char* Name;
    friend void PrintTo(const TErrorCase& c, std::ostream* os) { *os << c.Name; }
    // An argument of just "@" is replaced by the path of a table in the test's own folder.
    std::vector<std::string> Args;
    std::string Input;
    std::string ErrPart;
};

class ToolErrorTest : public ::testing::TestWithParam<TErrorCase> {};

// The folder is new and empty, so "@" names a table that does not exist yet: right for create, and
// the error itself in the MissingTable case.
TEST_P(ToolErrorTest, ReportsOnStandardErrorWithExitCode1) {
    const TErrorCase& c = GetParam();
    TTempDir dir;
    std::vector<std::string> args;
    for (const std::string& a : c.Args)
        args.push_back(a == "@" ? dir / "t.dbf" : a);
    const TResult r = Tool(args, c.Input);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find(c.ErrPart), std::string::npos) << r.Err;
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits. UnknownCodePage looks for the page's name in the error although its table is missing
// too. In ValueTooLong the 5 digits of 12345 meet a column 2 wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolErrorTest,
    ::testing::Values(
        TErrorCase{"NoArguments", {}, "", "usage"},
        TErrorCase{"MissingTable", {"dump", "@"}, "", "Open: Table file not found : "},
        TErrorCase{"UnknownType", {"create", "@", "--schema", "A:Text"}, "", "Unknown type \"Text\""},
        TErrorCase{"BadSize", {"create", "@", "--schema", "A:String:x"}, "", "Bad size"},
        TErrorCase{"UnknownCodePage", {"--oem", "cp99999", "info", "@"}, "", "cp99999"},
        TErrorCase{"ValueTooLong",
                   {"create", "@", "--schema", "A:Smallint:2"},
                   "A\r\n12345\r\n",
                   "Field data too long :5 (must be between 1 and 2)."},
        TErrorCase{"BadValue", {"create", "@", "--schema", "A:Integer"}, "A\r\nabc\r\n", "abc"},
        TErrorCase{
            "UnknownCsvColumn", {"create", "@", "--schema", "A:Integer"}, "B\r\n1\r\n", "CSV column \"B\""},
        TErrorCase{"ShortRecord",
                   {"create", "@", "--schema", "A:Integer,B:Integer"},
                   "A,B\r\n1\r\n",
                   "has 1 fields"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

// A table read in the UTF-8 code page dumps as valid UTF-8 whatever its bytes:
// each invalid sequence becomes U+FFFD, valid text stays.
TEST(ToolTest, DumpInTheUtf8CodePageWritesOnlyValidUtf8) {
    // U+FFFD in UTF-8.
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* Name;
        std::string Stored;
        std::string Dumped;
    };
    // Each byte of a broken sequence gives a replacement of its own: F4 90 80 80 would lie above
    // U+10FFFF and becomes four of them, while the a and z around it stay.
    const Case cases[] = {
        {"above U+10FFFF", "a\xF4\x90\x80\x80z", "a" + R + R + R + R + "z"},
        {"5-byte form", "\xF8\x88\x80\x80\x80", R + R + R + R + R},
        {"6-byte form", "\xFC\x84\x80\x80\x80\x80", R + R + R + R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"valid text", "ok\xE2\x82\xAC\xD0\xB6", "ok€ж"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        // The stored texts are at most 7 bytes long in a column of 12; the dump shows nothing of
        // the unused rest.
        WriteFile(dir / "u.dbf", MakeTable({{"T", 'C', 12}}, {c.Stored}));
        const TResult dumped = Tool({"--oem", "65001", "dump", dir / "u.dbf"});
        ASSERT_EQ(dumped.Code, 0) << dumped.Err;
        EXPECT_EQ(dumped.Out, "T\r\n" + c.Dumped + "\r\n");
    }
}
