// The memo file: both block forms, growing and shrinking values, headers that
// name odd block sizes, and block numbers or lengths that run past the file.

#include "DbfTestSupport.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfBlobStream.h"
#include "dbf_units/DbfErrors.h"
#include "dbf_units/UDbfMemo.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

using namespace dbftest;

namespace {

// Keeps one counted reference to a memo file for the length of a scope and gives it back in the
// destructor. One TMemo stands for one reference, so it is not meant to be copied.
struct TMemo {
    TDBTFile* File;
    TMemo(const std::string& path, int version, bool create = true) {
        auto file = std::make_unique<TDBTFile>(path, create, create, false, version);
        // The reference is taken while the unique_ptr still owns the object; after release() the
        // count alone decides how long it lives.
        file->AddRef();
        File = file.release();
    }
    ~TMemo() { File->Release(); }
    TDBTFile* operator->() const { return File; }
    // Starts from a fresh string, so nothing of an earlier value can remain in the result.
    std::string Read(std::int64_t block) const {
        std::string s;
        File->ReadMemoValue(block, s);
        return s;
    }
};

// Reads four bytes, lowest first, and needs at + 4 bytes in the buffer. The top byte is widened to
// unsigned before the shift, because 0x80 or more shifted by 24 would not fit an int.
std::uint32_t LE32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Repeats the alphabet. 512 is not a multiple of 26, so the second block of a value starts with
// 's' and not 'a', and blocks swapped or read twice would be noticed. The letters contain no 1A,
// the dBase III end marker.
std::string Pattern(std::size_t n) {
    std::string s(n, 'a');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// Checks the exact bytes of a new dBase IV memo. Block 0 is the header, with the next free block
// at offset 0 and the block size at 20. The value goes to block 1 behind an 8-byte head whose
// length counts the head too: 0x12 is 18, or 8 + 10.
TEST(MemoTest, DBase4ValueOfTenBytes) {
    TTempDir dir;
    {
        TMemo memo(dir / "m.dbt", 3);
        EXPECT_EQ(memo->WriteMemoValue("0123456789", 0, 0), 1u);
    }
    const Bytes b = ReadFile(dir / "m.dbt");
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(LE32(b, 0), 2u);
    EXPECT_EQ(b[20] | (b[21] << 8), 512);
    EXPECT_EQ(Bytes(b.begin() + 512, b.begin() + 520), (Bytes{0xFF, 0xFF, 0x08, 0x00, 0x12, 0, 0, 0}));
    EXPECT_EQ(std::string(b.begin() + 520, b.begin() + 530), "0123456789");
}

TEST(MemoTest, DBase4GrowsToTheEndAndShrinksInPlace) {
    TTempDir dir;
    TMemo memo(dir / "g.dbt", 3);
    // The arguments are the value, the block it had before (0 for none) and its former length. The
    // returned block is what the table has to store from then on.
    const std::uint32_t first = memo->WriteMemoValue(Pattern(10), 0, 0);
    // 600 bytes and the head make 608, so the value takes blocks 2 and 3 and the next free block
    // is 4.
    const std::uint32_t second = memo->WriteMemoValue(Pattern(600), 0, 0);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(memo->NextFreeBlock(), 4u);
    // 500 bytes and the 8-byte head fit one block: the value stays.
    EXPECT_EQ(memo->WriteMemoValue(Pattern(500), first, 10), 1u);
    EXPECT_EQ(memo.Read(1), Pattern(500));
    EXPECT_EQ(memo->NextFreeBlock(), 4u);
    // 505 bytes need two blocks: the value moves to the end.
    EXPECT_EQ(memo->WriteMemoValue(Pattern(505), first, 500), 4u);
    EXPECT_EQ(memo->NextFreeBlock(), 6u);
    EXPECT_EQ(memo.Read(4), Pattern(505));
    // The neighbour must have survived both the rewrite in place and the move.
    EXPECT_EQ(memo.Read(2), Pattern(600));
    // An empty value needs no block; the returned 0 is the number that stands for no memo.
    EXPECT_EQ(memo->WriteMemoValue("", 4, 505), 0u);
}

struct TDbase3Case {
    const char* Name;
    friend void PrintTo(const TDbase3Case& c, std::ostream* os) { *os << c.Name; }
    std::size_t Length;
    // Header and value blocks together. Two end markers follow the value, so 510 bytes fill one
    // block (1024 in total), 511 need a second (1536) and 1300 need three (2048).
    std::size_t FileLength;
};

class Dbase3MemoTest : public ::testing::TestWithParam<TDbase3Case> {};

// Version 2 selects the dBase III form, which stores no length: the value is found again by its
// end markers, so lengths around a block edge are where reading can go wrong.
TEST_P(Dbase3MemoTest, RoundTripsAroundTheBlockEdge) {
    const TDbase3Case& c = GetParam();
    TTempDir dir;
    TMemo memo(dir / "m3.dbt", 2);
    const std::string value = Pattern(c.Length);
    EXPECT_EQ(memo->WriteMemoValue(value, 0, 0), 1u);
    EXPECT_EQ(memo.Read(1), value);
    EXPECT_EQ(ReadFile(dir / "m3.dbt").size(), c.FileLength);
}

INSTANTIATE_TEST_SUITE_P(Cases, Dbase3MemoTest,
                         ::testing::Values(TDbase3Case{"FillsOneBlock", 510, 1024},
                                           TDbase3Case{"TerminatorAcrossBlocks", 511, 1536},
                                           TDbase3Case{"Short", 3, 1024},
                                           TDbase3Case{"ThreeBlocks", 1300, 2048}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The value fills offsets 512 to 1022, so one marker ends block 1 and the other begins block 2. A
// reader that looks for the pair within a single block would miss it.
TEST(MemoTest, DBase3TerminatorSplitAcrossBlocksIsNotPartOfTheValue) {
    TTempDir dir;
    TMemo memo(dir / "split.dbt", 2);
    memo->WriteMemoValue(Pattern(511), 0, 0);
    const Bytes b = ReadFile(dir / "split.dbt");
    EXPECT_EQ(b[1023], 0x1A);
    EXPECT_EQ(b[1024], 0x1A);
    EXPECT_EQ(memo.Read(1).size(), 511u);
}

// The length is passed explicitly, since a plain literal would stop at the zero byte. A zero
// inside the text must not be taken for padding or for the end.
TEST(MemoTest, DBase3ValueKeepsItsZeroBytes) {
    TTempDir dir;
    TMemo memo(dir / "z.dbt", 2);
    memo->WriteMemoValue(std::string("ab\0cd", 5), 0, 0);
    EXPECT_EQ(memo.Read(1), std::string("ab\0cd", 5));
}

// A bare 512-byte header with the next free block at offset 0 and the block size at offset 20. The
// tests append their blocks to it by hand.
Bytes MemoHeader(unsigned next, unsigned blockSize) {
    Bytes b(512, 0);
    PutLE32(b, 0, next);
    PutLE16(b, 20, blockSize);
    return b;
}

// Some writers end a dBase III value with one 1A and pad its block with
// zeros: the value ends there, not at the next value's marker.
TEST(MemoTest, DBase3ValueEndsAtALoneMarkerBeforeZeros) {
    TTempDir dir;
    Bytes b = MemoHeader(3, 0);
    Bytes first(512, 0);
    // The 1A inside this text is followed by a blank, not by a zero or a second 1A, so it belongs
    // to the value. Only the marker after the last letter ends it.
    const std::string text = "first\x1A value";
    std::copy(text.begin(), text.end(), first.begin());
    first[text.size()] = 0x1A; // then zeros to the block's end
    Bytes second(512, 0);
    const std::string other = "second";
    std::copy(other.begin(), other.end(), second.begin());
    second[other.size()] = 0x1A;
    second[other.size() + 1] = 0x1A;
    b.insert(b.end(), first.begin(), first.end());
    b.insert(b.end(), second.begin(), second.end());
    WriteFile(dir / "lone.dbt", b);
    TMemo memo(dir / "lone.dbt", 2, false);
    EXPECT_EQ(memo.Read(1), text);
    EXPECT_EQ(memo.Read(2), other);
}

// The header names 1000 bytes, which is not accepted as a block size. Block 1 is therefore read at
// offset 512, where the test put it, and not at 1000.
TEST(MemoTest, OddBlockSizeIsReadAs512) {
    TTempDir dir;
    Bytes b = MemoHeader(2, 1000);
    Bytes block(512, 0);
    Append(block, "");
    block[0] = 0xFF;
    block[1] = 0xFF;
    block[2] = 0x08;
    PutLE32(block, 4, 8 + 5);
    block[8] = 'h';
    block[9] = 'e';
    block[10] = 'l';
    block[11] = 'l';
    block[12] = 'o';
    b.insert(b.end(), block.begin(), block.end());
    WriteFile(dir / "odd.dbt", b);
    TMemo memo(dir / "odd.dbt", 3, false);
    EXPECT_EQ(memo->BlockSize(), 512);
    EXPECT_EQ(memo.Read(1), "hello");
}

TEST(MemoTest, BlockSizeFromTheHeaderIsUsed) {
    TTempDir dir;
    Bytes b = MemoHeader(2, 64 * 2);
    // Cuts the header to one block of 128 bytes, so that block 1 begins at offset 128, where the
    // reader will compute it.
    b.resize(128);
    Bytes block(128, 0);
    block[0] = 0xFF;
    block[1] = 0xFF;
    block[2] = 0x08;
    PutLE32(block, 4, 8 + 200);
    Bytes more(128 * 2, 'x');
    b.insert(b.end(), block.begin(), block.end());
    b.insert(b.end(), more.begin(), more.end());
    WriteFile(dir / "small.dbt", b);
    TMemo memo(dir / "small.dbt", 3, false);
    EXPECT_EQ(memo->BlockSize(), 128);
    const std::string value = memo.Read(1);
    ASSERT_EQ(value.size(), 200u);
    // The first block has room for 128 - 8 = 120 bytes of the value, so the remaining 80 must come
    // from the block of 'x' that follows.
    EXPECT_EQ(value.substr(120), std::string(80, 'x'));
}

struct THostileCase {
    const char* Name;
    friend void PrintTo(const THostileCase& c, std::ostream* os) { *os << c.Name; }
    // Counts the 8-byte head, so 20 means 12 bytes of value and 4 is less than the head itself.
    std::uint32_t LengthField;
    std::int64_t Block;
    // An upper limit, not the exact size. 504 is what one block of 512 bytes holds behind its
    // head.
    std::size_t ExpectedAtMost;
};

class HostileMemoTest : public ::testing::TestWithParam<THostileCase> {};

// Writes a file with one value block and puts the case's length into its head. Reading must not
// throw and must not return more than the file contains.
TEST_P(HostileMemoTest, ReadsOnlyWhatTheFileHolds) {
    const THostileCase& c = GetParam();
    TTempDir dir;
    Bytes b = MemoHeader(2, 512);
    Bytes block(512, 'v');
    block[0] = 0xFF;
    block[1] = 0xFF;
    block[2] = 0x08;
    block[3] = 0x00;
    PutLE32(block, 4, c.LengthField);
    b.insert(b.end(), block.begin(), block.end());
    WriteFile(dir / "h.dbt", b);
    TMemo memo(dir / "h.dbt", 3, false);
    const std::string value = memo.Read(c.Block);
    EXPECT_LE(value.size(), c.ExpectedAtMost);
}

// The last three cases carry a valid length of 20, so returning anything there would mean that
// some block was read despite the bad number.
INSTANTIATE_TEST_SUITE_P(Cases, HostileMemoTest,
                         ::testing::Values(THostileCase{"HugeLength", 0xFFFFFFFFu, 1, 504},
                                           THostileCase{"LengthFour", 4, 1, 0},
                                           THostileCase{"BlockPastTheEnd", 20, 99999, 0},
                                           THostileCase{"NegativeBlock", 20, -5, 0},
                                           THostileCase{"HugeBlock", 20, 1LL << 40, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Follows a memo column from the dataset down to the bytes in the table: one record gets a value
// and loses it again, the other never has one.
TEST(MemoTest, TableMemoColumnHoldsTheBlockNumber) {
    TTempDir dir;
    {
        TDbf dbf;
        dbf.SetTableName(dir / "memo.dbf");
        dbf.FieldDefs().AddFieldDef("NOTE", TFieldType::ftMemo, 0, false);
        dbf.CreateTableFromDefs();
        // The new table's memo file is made with it, empty.
        const Bytes memo = ReadFile(dir / "memo.dbt");
        ASSERT_EQ(memo.size(), 512u);
        // The next free block is 1, since the new file consists of its header alone.
        EXPECT_EQ(Bytes(memo.begin(), memo.begin() + 4), (Bytes{1, 0, 0, 0}));
        dbf.Open();
        dbf.Append();
        dbf.Fields(0).SetAsString("0123456789");
        dbf.Post();
        dbf.Append();
        dbf.Post();
        dbf.First();
        EXPECT_EQ(dbf.Fields(0).AsString(), "0123456789");
        dbf.Edit();
        dbf.Fields(0).Clear();
        dbf.Post();
        EXPECT_TRUE(dbf.Fields(0).IsNull());
        dbf.Close();
    }
    const Bytes b = ReadFile(dir / "memo.dbf");
    // The file header of 32 bytes, one field descriptor of 32 and the terminator byte: records
    // start at offset 65. Each is 11 bytes long, the delete flag and ten characters of block
    // number.
    const std::size_t header = 32 + 32 + 1;
    // A cleared memo leaves the number 0, right-aligned, while a column that was never set stays
    // blank.
    EXPECT_EQ(std::string(b.begin() + header, b.begin() + header + 11), "          0");
    EXPECT_EQ(std::string(b.begin() + header + 11, b.begin() + header + 22), "           ");
}

// Opens a table that refers to block 1 of a memo file that does not exist, under different
// settings. Whether opening fails or goes on with a warning, no memo file may appear on disk.
TEST(MemoTest, MissingMemoFileFollowsTheOpenMode) {
    TTempDir dir;
    WriteFile(dir / "t.dbf", MakeTable({{"NOTE", 'M', 10}}, {"         1"}));
    {
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.OpenMode = TDbfOpenMode::omNormal;
        try {
            dbf.Open();
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Open: Table file not found : " + (dir / "t.dbt"));
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "t.dbt"));
    }
    {
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.ReadOnly = true;
        // With this set the open succeeds, the column reads as NULL and MemoProblem says why.
        dbf.IgnoreMissingMemo = true;
        dbf.Open();
        EXPECT_TRUE(dbf.Fields(0).IsNull());
        EXPECT_FALSE(dbf.MemoProblem().empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "t.dbt"));
    }
    for (const TDbfOpenMode mode : {TDbfOpenMode::omAutoCreate, TDbfOpenMode::omTemporary}) {
        // An existing table never gets a memo file made by opening it: its
        // memo columns read as NULL, take no values, and the warning names
        // the files looked for.
        TMessages messages;
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.OpenMode = mode;
        dbf.Open();
        EXPECT_FALSE(std::filesystem::exists(dir / "t.dbt"));
        EXPECT_TRUE(dbf.Fields(0).IsNull());
        EXPECT_NE(dbf.MemoProblem().find(dir / "t.dbt"), std::string::npos) << dbf.MemoProblem();
        EXPECT_NE(dbf.MemoProblem().find(dir / "t.fpt"), std::string::npos) << dbf.MemoProblem();
        // The warning is given once, with the same text that MemoProblem keeps.
        ASSERT_EQ(messages.Texts.size(), 1u);
        EXPECT_EQ(messages.Texts[0], dbf.MemoProblem());
        dbf.Edit();
        // Edit itself is allowed; the refusal comes on assigning to the memo column, before
        // anything is posted.
        EXPECT_THROW(dbf.Fields(0).SetAsString("x"), EDbfFileError);
        dbf.Cancel();
        dbf.Close();
        EXPECT_FALSE(std::filesystem::exists(dir / "t.dbt"));
    }
}

} // namespace

namespace {

TEST(BlobStreamTest, WritesThroughTheFieldAndReadsBack) {
    TTempDir dir;
    TDbf dbf;
    dbf.SetTableName(dir / "blob.dbf");
    dbf.FieldDefs().AddFieldDef("B", TFieldType::ftBlob, 0, false);
    dbf.FieldDefs().AddFieldDef("N", TFieldType::ftString, 3, false);
    dbf.CreateTableFromDefs();
    dbf.Open();
    // Field 1 is a string column, for which no blob stream can be opened.
    EXPECT_THROW(TMyBlobFile(dbf, 1, TBlobStreamMode::bmRead), Exception);
    // The dataset is merely browsing at this point; a stream for writing needs a record being
    // appended or edited.
    EXPECT_THROW(TMyBlobFile(dbf, 0, TBlobStreamMode::bmWrite), Exception);
    dbf.Append();
    {
        // The inner scope matters: the stream hands its data over when it is destroyed, which has
        // to happen before Post.
        TMyBlobFile stream(dbf, 0, TBlobStreamMode::bmWrite);
        stream.Write(std::string("\x00\x01\x02 tail", 8));
        stream.Seek(3); // cut at the position when it closes
    }
    dbf.Post();
    TMyBlobFile reader(dbf, 0, TBlobStreamMode::bmRead);
    EXPECT_EQ(reader.Data(), std::string("\x00\x01\x02", 3));
    char buffer[8];
    // The buffer has room for eight bytes; the count returned is what was really there.
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 3u);
    EXPECT_THROW(reader.Write("x", 1), Exception);
}

} // namespace

namespace {

// Works on a copy of a real table, so the fixture keeps its bytes. The value is made longer, the
// table is closed and opened again, and both the changed memo and its neighbour are read back.
TEST(MemoTest, DBase3MemoOfARealTableIsRewrittenAndReadBack) {
    TTempDir dir;
    std::filesystem::copy_file(FixturePath("dbase_83.dbf"), dir / "t.dbf");
    std::filesystem::copy_file(FixturePath("dbase_83.dbt"), dir / "t.dbt");
    // 704 bytes plus the end markers take more than one block of 512, so the rewritten value has
    // to cross a block edge.
    const std::string longer = std::string(700, 'L') + " end";
    std::string second;
    {
        TDbf dbf;
        dbf.SetTableName(dir / "t.dbf");
        dbf.Open();
        EXPECT_EQ(dbf.DbfFile()->TableVersion(), 2);
        EXPECT_EQ(dbf.Engine().MemoFile()->MemoVersion(), 2);
        dbf.Next();
        // Taken before the write, to be compared after reopening: growing the first value must not
        // overwrite the second.
        second = dbf.FieldByName("DESC").AsString();
        dbf.First();
        dbf.Edit();
        dbf.FieldByName("DESC").SetAsString(longer);
        dbf.Post();
    }
    TDbf dbf;
    dbf.SetTableName(dir / "t.dbf");
    dbf.ReadOnly = true;
    dbf.Open();
    EXPECT_EQ(dbf.FieldByName("DESC").AsString(), longer);
    dbf.Next();
    EXPECT_EQ(dbf.FieldByName("DESC").AsString(), second);
    // Guards the comparison above, which two empty strings would also pass.
    EXPECT_FALSE(second.empty());
}

} // namespace
