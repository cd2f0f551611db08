// The index file: its header, page splits, key order without regard to letter
// case, updates that follow rewritten records, and index files that point anywhere.

#include "DbfTestSupport.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfErrors.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace dbftest;

namespace {

// Each byte is widened to int before its shift, which is enough for the lower three. The top byte
// is cast to unsigned first, since a value of 0x80 or more shifted by 24 would run into the sign
// bit of an int. There is no bounds check: at + 3 must lie inside b, so the tests assert the file
// size or read from a file whose pages they have just built.
std::uint32_t LE32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
unsigned LE16(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

// Leaves an empty table and its index on disk, with the TDbf gone at return so that a test can
// read, rename or damage the files. AddIndex has to come before CreateTableFromDefs, which builds
// the index along with the table. The column is given as "Name" although it is defined as "NAME";
// the header test expects the defined spelling in the file.
void CreateIndexed(const TTempDir& dir, int width, const std::string& index = "names.ndx") {
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.FieldDefs().AddFieldDef("NAME", TFieldType::ftString, width, false);
    dbf.FieldDefs().AddFieldDef("N", TFieldType::ftInteger, 6, false);
    dbf.AddIndex(index, "Name");
    dbf.CreateTableFromDefs();
}

// AddIndex registers names.ndx whatever indexName says; indexName just picks the order to walk by.
// A test that builds its index under another name must therefore rename the file before calling
// this.
void OpenIndexed(TDbf& dbf, const TTempDir& dir, const std::string& indexName = "names.ndx") {
    dbf.SetTableName(dir / "t.dbf");
    dbf.AddIndex("names.ndx", "NAME");
    dbf.SetIndexName(indexName);
    dbf.Open();
}

void AppendRow(TDbf& dbf, const std::string& name, int n) {
    dbf.Append();
    dbf.Fields(0).SetAsString(name);
    dbf.Fields(1).SetAsString(std::to_string(n));
    dbf.Post();
}

// Joins name and number as "name/number", so rows with equal names can still be told apart. The
// order is that of the index selected at the time, or record order when none is.
std::vector<std::string> Walk(TDbf& dbf) {
    std::vector<std::string> out;
    for (dbf.First(); !dbf.Eof(); dbf.Next())
        out.push_back(dbf.Fields(0).AsString() + "/" + dbf.Fields(1).AsString());
    return out;
}

TEST(IndexTest, BuildingWritesTheHeaderForTheKeyColumn) {
    TTempDir dir;
    CreateIndexed(dir, 10);
    const Bytes b = ReadFile(dir / "names.ndx");
    // One 512-byte header page and one page for the still empty root: 2 * 512 = 1024.
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(LE32(b, 0), 1u);
    // The number of the last page, with the header as page 0: 1 here for two pages, and 3 in the
    // next test for four.
    EXPECT_EQ(LE32(b, 4), 1u);
    EXPECT_EQ(b[9], 'C');
    EXPECT_EQ(LE16(b, 10), 0x5800u);
    EXPECT_EQ(LE16(b, 12), 10u);
    // An entry takes 18 bytes, the 10-byte key and 8 bytes beside it, so 28 entries use 504 bytes
    // of the 512-byte page and a 29th does not fit.
    EXPECT_EQ(LE16(b, 14), 28u);
    EXPECT_EQ(LE16(b, 18), 18u);
    // The string is built from a bare pointer and ends at the first zero byte, so this also needs
    // the stored name to be followed by a zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 24)), "NAME");
}

TEST(IndexTest, ThirtyKeysSplitTheFirstLeafUnderANewRoot) {
    TTempDir dir;
    CreateIndexed(dir, 10);
    {
        TDbf dbf;
        OpenIndexed(dbf, dir);
        // A page holds 28 keys of this width, so 30 force one split. Counting from 100 keeps the
        // names equally long, which makes their alphabetical order the same as their numeric
        // order.
        for (int i = 0; i < 30; ++i)
            AppendRow(dbf, "K" + std::to_string(100 + i), i);
        dbf.Close();
    }
    const Bytes b = ReadFile(dir / "names.ndx");
    // Four pages result: the header, two leaves and the new root, which is page 2. The root number
    // in the header has to move away from 1, or a walk would start in a leaf and miss the other
    // half.
    EXPECT_EQ(LE32(b, 0), 2u);
    EXPECT_EQ(LE32(b, 4), 3u);
    EXPECT_EQ(b.size(), 4u * 512);
    TDbf dbf;
    OpenIndexed(dbf, dir);
    const auto rows = Walk(dbf);
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows.front(), "K100/0");
    EXPECT_EQ(rows.back(), "K129/29");
}

TEST(IndexTest, KeysDifferingInCaseSortTogetherByRecordNumber) {
    TTempDir dir;
    CreateIndexed(dir, 10);
    TDbf dbf;
    OpenIndexed(dbf, dir, "names.ndx");
    AppendRow(dbf, "beta", 1);
    AppendRow(dbf, "Alpha", 2);
    AppendRow(dbf, "BETA", 3);
    AppendRow(dbf, "alpha", 4);
    AppendRow(dbf, "Beta", 5);
    // Upper and lower case count as equal, so ties fall back to the record number: records 2 and 4
    // for alpha, then 1, 3 and 5 for beta. The column text itself keeps the case it was written
    // in.
    EXPECT_EQ(Walk(dbf), (std::vector<std::string>{"Alpha/2", "alpha/4", "beta/1", "BETA/3", "Beta/5"}));
    // Back to record order.
    dbf.SetIndexName("");
    EXPECT_EQ(Walk(dbf).front(), "beta/1");
}

TEST(IndexTest, IndexNameInLowerCaseSelectsTheIndexOpenedInUpperCase) {
    TTempDir dir;
    // The upper-case name is used just for building. After the rename, both the registration and
    // the selection in OpenIndexed go by the lower-case name, and new keys must land in that file.
    CreateIndexed(dir, 10, "NAMES.NDX");
    std::filesystem::rename(dir / "NAMES.NDX", dir / "names.ndx");
    TDbf dbf;
    OpenIndexed(dbf, dir, "names.ndx");
    AppendRow(dbf, "b", 1);
    AppendRow(dbf, "a", 2);
    EXPECT_EQ(Walk(dbf), (std::vector<std::string>{"a/2", "b/1"}));
}

TEST(IndexTest, RewritingWithoutChangingTheKeyLeavesTheIndexFileUnchanged) {
    TTempDir dir;
    CreateIndexed(dir, 10);
    TDbf dbf;
    OpenIndexed(dbf, dir);
    AppendRow(dbf, "x", 1);
    AppendRow(dbf, "y", 2);
    // Taken while the table is open, so the comparison depends on Post having brought the index
    // file up to date.
    const Bytes before = ReadFile(dir / "names.ndx");
    dbf.First();
    dbf.Edit();
    dbf.Fields(1).SetAsString("77");
    dbf.Post();
    EXPECT_EQ(ReadFile(dir / "names.ndx"), before);
    // Post leaves the cursor on the rewritten record, so this second edit hits the same row. That
    // is why the final walk shows z with 77: x/1 became x/77 and then z/77.
    dbf.Edit();
    dbf.Fields(0).SetAsString("z");
    dbf.Post();
    EXPECT_NE(ReadFile(dir / "names.ndx"), before);
    EXPECT_EQ(Walk(dbf), (std::vector<std::string>{"y/2", "z/77"}));
}

TEST(IndexTest, ManyKeysWithEditsStayInOrder) {
    TTempDir dir;
    CreateIndexed(dir, 60); // 7 keys a page: a deep tree
    TDbf dbf;
    OpenIndexed(dbf, dir);
    // The fixed seed gives the same keys on each run. One to three letters from a to f allow 6 +
    // 36 + 216 = 258 different keys, so 600 records are bound to contain many duplicates.
    std::mt19937 random(42);
    std::vector<std::pair<std::string, int>> expected;
    for (int i = 1; i <= 600; ++i) {
        std::string key(1 + random() % 3, 'a');
        for (char& c : key)
            c = static_cast<char>('a' + random() % 6);
        AppendRow(dbf, key, i);
        expected.push_back({key, i});
    }
    // Rewrite every fifth record's key through the record order.
    dbf.SetIndexName("");
    int n = 0;
    // In record order a changed key does not move the record under the cursor, so n stays in step
    // with expected, where entry n is record n + 1. The index is not the selected order during
    // these edits, yet it must still follow them.
    for (dbf.First(); !dbf.Eof(); dbf.Next(), ++n) {
        if (n % 5 != 0)
            continue;
        // These keys run from q0 to q16 and sort behind the a to f keys, so the rewritten records
        // leave their old pages for the far end of the tree.
        const std::string key = "q" + std::to_string(n % 17);
        dbf.Edit();
        dbf.Fields(0).SetAsString(key);
        dbf.Post();
        expected[static_cast<std::size_t>(n)].first = key;
    }
    dbf.SetIndexName("names.ndx");
    auto upper = [](std::string s) { return UpperCaseAscii(std::move(s)); };
    // Rebuilds the order the index should give: upper-cased key first, then record number. A key
    // that is the start of another sorts before it, so q1 comes before q10, and q10 before q2.
    std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        return upper(a.first) != upper(b.first) ? upper(a.first) < upper(b.first) : a.second < b.second;
    });
    std::vector<std::string> want;
    for (const auto& [key, i] : expected)
        want.push_back(key + "/" + std::to_string(i));
    EXPECT_EQ(Walk(dbf), want);
    // And backwards.
    std::vector<std::string> back;
    // Walking back uses the tree in the other direction, so a page boundary crossed correctly by
    // Next could still fail here.
    dbf.Last();
    for (; !dbf.Bof(); dbf.Prior())
        back.push_back(dbf.Fields(0).AsString() + "/" + dbf.Fields(1).AsString());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want);
}

TEST(IndexTest, IndexOnAMissingColumnIsRefused) {
    TTempDir dir;
    {
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.FieldDefs().AddFieldDef("NAME", TFieldType::ftString, 10, false);
        dbf.AddIndex("bad.ndx", "NOPE");
        try {
            dbf.CreateTableFromDefs();
            FAIL();
        } catch (const EDbfEngineError& e) {
            EXPECT_EQ(e.Message(), "Cannot create index based on field \"NOPE\"");
        }
    }
    CreateIndexed(dir, 10);
    // An index whose stored column the table lacks.
    Bytes b = ReadFile(dir / "names.ndx");
    // Byte 24 is the first letter of the stored column name, so NAME becomes XAME. The error below
    // quotes XAME although AddIndex says NAME: the name in the file is the one looked up.
    b[24] = 'X';
    WriteFile(dir / "names.ndx", b);
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.AddIndex("names.ndx", "NAME");
    try {
        dbf.Open();
        FAIL();
    } catch (const EDbfEngineError& e) {
        EXPECT_EQ(e.Message(), "Index based on unknown field \"XAME\"");
    }
    // dbf is still alive here, so the failed Open itself must have let go of the table file.
    EXPECT_EQ(TPagedFile::FindPagedFile(dir / "t.dbf"), nullptr);
}

// Damage edits the bytes of a good index file in place. PrintTo is found by googletest through the
// argument type and shows the case name in failure reports.
struct TBadIndexCase {
    const char* Name;
    friend void PrintTo(const TBadIndexCase& c, std::ostream* os) { *os << c.Name; }
    std::function<void(Bytes&)> Damage;
};

class HostileIndexTest : public ::testing::TestWithParam<TBadIndexCase> {};

TEST_P(HostileIndexTest, RaisesInsteadOfRunningAway) {
    TTempDir dir;
    CreateIndexed(dir, 10);
    {
        TDbf dbf;
        OpenIndexed(dbf, dir);
        // Sixty keys at 28 to a page need at least three leaves, so the root is an inner page with
        // children, which the ChildPointsToItself case relies on.
        for (int i = 0; i < 60; ++i)
            AppendRow(dbf, "K" + std::to_string(i), i);
    }
    Bytes b = ReadFile(dir / "names.ndx");
    GetParam().Damage(b);
    WriteFile(dir / "names.ndx", b);
    const int before = TPagedFile::OpenPagedFileCount();
    // Both TDbf objects' lifetimes matter: this one sits inside the try block, so it is destroyed
    // before the open files are counted. The damaged tree is walked, then inserted into, then
    // walked again.
    try {
        TDbf dbf;
        OpenIndexed(dbf, dir);
        Walk(dbf);
        AppendRow(dbf, "new", 99);
        Walk(dbf);
    } catch (const Exception&) {
        // An error is the expected outcome; a crash or an endless loop is not.
    }
    EXPECT_EQ(TPagedFile::OpenPagedFileCount(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileIndexTest,
    ::testing::Values(TBadIndexCase{"RootPastTheEnd", [](Bytes& b) { PutLE32(b, 0, 999); }},
                      TBadIndexCase{"RootZero", [](Bytes& b) { PutLE32(b, 0, 0); }},
                      TBadIndexCase{"ChildPointsToItself",
                                    [](Bytes& b) {
                                        const std::uint32_t root = LE32(b, 0);
                                        // A page starts with its 4-byte entry count, and the first
                                        // entry's child page number follows at offset 4. Pointing
                                        // that at the root makes a descent that would never reach
                                        // a leaf.
                                        PutLE32(b, 512 * root + 4, root);
                                    }},
                      TBadIndexCase{"HugeEntryCount",
                                    [](Bytes& b) {
                                        const std::uint32_t root = LE32(b, 0);
                                        PutLE32(b, 512 * root, 0x7FFFFFFF);
                                    }},
                      TBadIndexCase{"KeyWidthZero", [](Bytes& b) { PutLE16(b, 12, 0); }},
                      TBadIndexCase{"KeyWidthHuge", [](Bytes& b) { PutLE16(b, 12, 600); }},
                      TBadIndexCase{"Truncated", [](Bytes& b) { b.resize(700); }}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
