// Reading never writes: opening an existing table, reading every value of
// every record and closing it leaves every byte of every file beside it as it
// was, in every open mode, read-only or not; no file is created (a missing
// memo file included).

#include "DbfTestSupport.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfCodePage.h"
#include "platform/core/Exception.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace dbftest;

namespace {

// Copying under a chosen name lets a case change the letter case of a fixture or leave out its
// memo file, and keeps the fixtures themselves out of reach.
void CopyFixture(const TTempDir& dir, const std::string& fixture, const std::string& as) {
    std::filesystem::copy_file(FixturePath(fixture), dir / as);
}

// Make fills an empty folder, and Table names the file in it to open, so the two have to agree on
// the name, letter case included.
struct TReadCase {
    const char* Name;
    friend void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.Name; }
    const char* Table;
    std::function<void(const TTempDir&)> Make;
};

// Sets the global code page for each case and sets it again afterwards.
class ReadNeverWritesTest : public ::testing::TestWithParam<TReadCase> {
protected:
    void SetUp() override { SetDbfOemCodePage("cp437"); }
    void TearDown() override { SetDbfOemCodePage(""); }
};

// One folder goes through all six combinations of open mode and read-only flag, and each is
// compared with the snapshot taken before the first. A change therefore shows up at the
// combination that made it and stays visible in the later ones.
TEST_P(ReadNeverWritesTest, EveryOpenModeLeavesEveryFileAsItWas) {
    const TReadCase& c = GetParam();
    TTempDir dir;
    c.Make(dir);
    const TSnapshot before = Snapshot(dir.Path());
    // An empty folder would match itself every time, so a Make that produced nothing must fail
    // here.
    ASSERT_FALSE(before.empty());
    for (const TDbfOpenMode mode :
         {TDbfOpenMode::omNormal, TDbfOpenMode::omAutoCreate, TDbfOpenMode::omTemporary})
        for (const bool readOnly : {false, true}) {
            const std::string how = std::string(mode == TDbfOpenMode::omNormal       ? "omNormal"
                                                : mode == TDbfOpenMode::omAutoCreate ? "omAutoCreate"
                                                                                     : "omTemporary") +
                                    (readOnly ? ", read-only" : ", read-write");
            TMessages messages;
            // A new component for each combination, so no setting or open file carries over.
            TDbf dbf;
            dbf.SetTableName(dir / c.Table);
            dbf.OpenMode = mode;
            dbf.ReadOnly = readOnly;
            // Brings deleted records into the walk, so that they are read as well.
            dbf.ShowDeleted = true;
            bool opened = true;
            try {
                dbf.Open();
            } catch (const Exception& e) {
                // Only omNormal may refuse, for a missing memo file.
                EXPECT_EQ(mode, TDbfOpenMode::omNormal) << how << ": " << e.Message();
                // A refused open skips the reading but not the snapshot check: failing to open
                // must not leave a file behind either.
                opened = false;
            }
            if (opened) {
                int records = 0;
                // Fetching each value matters although the result is dropped, because this is what
                // makes the engine use the memo file.
                for (dbf.First(); !dbf.Eof(); dbf.Next(), ++records)
                    for (int i = 0; i < dbf.FieldCount(); ++i)
                        dbf.Fields(i).AsString();
                // Keeps the case from passing without having read a record.
                EXPECT_GT(records, 0) << how;
                dbf.Close();
            }
            // Checked after Close, so that anything written while closing would be seen too.
            EXPECT_EQ(Snapshot(dir.Path()), before) << how;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNeverWritesTest,
    ::testing::Values(
        TReadCase{"OwnTableWithMemo", "own.dbf",
                  [](const TTempDir& dir) {
                      // Local to the lambda, so the component is gone before the test takes its
                      // first snapshot.
                      TDbf dbf;
                      dbf.SetTableName(dir / "own.dbf");
                      dbf.FieldDefs().AddFieldDef("NAME", TFieldType::ftString, 10, false);
                      dbf.FieldDefs().AddFieldDef("QTY", TFieldType::ftInteger, 5, false);
                      dbf.FieldDefs().AddFieldDef("BORN", TFieldType::ftDate, 0, false);
                      dbf.FieldDefs().AddFieldDef("OK", TFieldType::ftBoolean, 0, false);
                      dbf.FieldDefs().AddFieldDef("NOTE", TFieldType::ftMemo, 0, false);
                      dbf.CreateTableFromDefs();
                      dbf.Open();
                      for (const char* name : {"one", "two", "three"}) {
                          dbf.Append();
                          dbf.Fields(0).SetAsString(name);
                          dbf.Fields(1).SetAsString("7");
                          dbf.Fields(2).SetAsString("2024-02-29");
                          dbf.Fields(3).SetAsString("True");
                          dbf.Fields(4).SetAsString(std::string("memo of ") + name);
                          dbf.Post();
                      }
                      // First and Next move to the second record, "two", so the table gets a
                      // deleted record between two live ones.
                      dbf.First();
                      dbf.Next();
                      dbf.Delete();
                      dbf.Close();
                  }},
        TReadCase{"DbaseThreeMemoFile", "dbase_83.dbf",
                  [](const TTempDir& dir) {
                      CopyFixture(dir, "dbase_83.dbf", "dbase_83.dbf");
                      CopyFixture(dir, "dbase_83.dbt", "dbase_83.dbt");
                  }},
        TReadCase{"DbaseFourMemoInUpperCase", "T.DBF",
                  [](const TTempDir& dir) {
                      // Table and memo file are both renamed to upper case, so the memo is found
                      // only under T.DBT.
                      CopyFixture(dir, "dbase_8b.dbf", "T.DBF");
                      CopyFixture(dir, "dbase_8b.dbt", "T.DBT");
                  }},
        TReadCase{"MissingMemoFile", "m.dbf",
                  [](const TTempDir& dir) { CopyFixture(dir, "dbase_83_missing_memo.dbf", "m.dbf"); }},
        TReadCase{"DbaseSevenWithoutItsMemo", "d7.dbf",
                  [](const TTempDir& dir) { CopyFixture(dir, "dbase_8c.dbf", "d7.dbf"); }},
        TReadCase{
            "FoxProMemoFile", "f.dbf",
            [](const TTempDir& dir) {
                // The record is 3 characters for A and 10 for M, where the memo's block number 8
                // stands right-aligned as text. With blocks of 64 bytes that is offset 8 * 64 =
                // 512, just after the 512-byte header of an FPT file.
                WriteFile(dir / "f.dbf", MakeTable({{"A", 'C', 3}, {"M", 'M', 10}}, {"abc         8"}, 0xF5));
                WriteFile(dir / "f.FPT", MakeFpt(64, {{8, 1, "fox memo"}}));
            }},
        TReadCase{"VisualFoxProWithNullFlags", "v.dbf",
                  [](const TTempDir& dir) {
                      // Twelve bytes for the four fields: "abc", the memo block 8 and the number 7
                      // as 4-byte little-endian integers, and one byte for _NullFlags. Unlike in
                      // the table above, the block number is binary and not text.
                      const Bytes record = {'a', 'b', 'c', 8, 0, 0, 0, 7, 0, 0, 0, 0x01};
                      WriteFile(dir / "v.dbf", MakeFoxTable(0x30,
                                                            {{"A", 'C', 3},
                                                             {"M", 'M', 4},
                                                             {"N", 'I', 4, 0, 0x02},
                                                             {"_NullFlags", '0', 1, 0, 0x05}},
                                                            {record}));
                      WriteFile(dir / "v.fpt", MakeFpt(64, {{8, 1, "vfp memo"}}));
                  }},
        TReadCase{"WrongCountAndNoMarker", "w.dbf",
                  [](const TTempDir& dir) {
                      // The header will claim 9 records at offset 4, where a DBF file keeps its
                      // count, while only two exist, and the last byte is cut off. Reading must
                      // cope with both and not repair them on disk.
                      Bytes b = MakeTable({{"A", 'C', 3}}, {"aaa", "bbb"});
                      PutLE32(b, 4, 9);
                      b.pop_back();
                      WriteFile(dir / "w.dbf", b);
                  }},
        TReadCase{"PaddedEndMarker", "p.dbf",
                  [](const TTempDir& dir) {
                      // Three spaces follow the end of a normal table, so the file is longer than
                      // its single record needs; opening it must not trim them.
                      Bytes b = MakeTable({{"A", 'C', 3}}, {"aaa"});
                      Append(b, "   ");
                      WriteFile(dir / "p.dbf", b);
                  }},
        TReadCase{"CodePageFile", "c.dbf",
                  [](const TTempDir& dir) {
                      // Six single-byte characters fill the field of width 6, and the code page is
                      // named only in the file beside the table.
                      WriteFile(dir / "c.dbf", MakeTable({{"A", 'C', 6}}, {"\xCF\xF0\xE8\xE2\xE5\xF2"}));
                      // The temporary stream is closed at the end of this statement, so the text
                      // is on disk before the snapshot is taken.
                      std::ofstream(dir / "c.cpg") << "CP1251";
                  }}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
