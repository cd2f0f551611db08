// The paged file: record counting, the registry shared by upper-cased path,
// header re-reads, and transfers that fail.

#include "DbfTestSupport.h"
#include "dbf_units/DbfErrors.h"
#include "dbf_units/UDbfPagedFile.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace dbftest;

namespace {

// Frees a paged file through its reference count, as every holder does.
struct THeld {
    // Owned through the reference count alone; nothing in these tests deletes a paged file
    // directly.
    TPagedFile* File;
    // A newly built paged file has a count of zero, so this AddRef makes the holder its first
    // owner, and the one Release in the destructor brings the object to its end.
    explicit THeld(TPagedFile* f) : File(f) { File->AddRef(); }
    ~THeld() { File->Release(); }
    TPagedFile* operator->() const { return File; }
};

// The holder is returned as a prvalue, so it is built in the caller's variable and never copied.
// That matters because a copied THeld would call Release a second time without an AddRef of its
// own.
THeld OpenPaged(const std::string& path, bool autoCreate = false, bool readOnly = false) {
    return THeld(new TPagedFile(path, false, autoCreate, readOnly));
}

// One file layout and the record count it must give: the bytes after the header divided by the
// record size, rounded down.
struct TCountCase {
    const char* Name;
    // GoogleTest finds this by argument-dependent lookup and prints the case name in failures
    // instead of the raw bytes of the struct.
    friend void PrintTo(const TCountCase& c, std::ostream* os) { *os << c.Name; }
    std::size_t FileLength;
    int HeaderSize;
    int RecordSize;
    int Expected;
};

class RecordCountTest : public ::testing::TestWithParam<TCountCase> {};

// The sizes are given only after the file is open, because a paged file learns its layout from its
// user and not from the content, which here is nothing but 'x'.
TEST_P(RecordCountTest, CountsWholeRecordsAfterTheHeader) {
    const TCountCase& c = GetParam();
    TTempDir dir;
    WriteFile(dir / "f.bin", Bytes(c.FileLength, 'x'));
    THeld file = OpenPaged(dir / "f.bin");
    file->SetHeaderSize(c.HeaderSize);
    file->SetRecordSize(c.RecordSize);
    EXPECT_EQ(file->RecordCount(), c.Expected);
}

// TableWithEndMarker leaves 86 - 65 = 21 bytes, so two records of 10 and one spare byte that must
// not count. RecordSizeZero must give 0 rather than divide by zero, and ShorterThanHeader must not
// let 20 - 65 turn into a negative count.
INSTANTIATE_TEST_SUITE_P(Cases, RecordCountTest,
                         ::testing::Values(TCountCase{"RecordSizeZero", 500, 10, 0, 0},
                                           TCountCase{"ShorterThanHeader", 20, 65, 10, 0},
                                           TCountCase{"TableWithEndMarker", 86, 65, 10, 2},
                                           TCountCase{"Exact", 95, 65, 10, 3},
                                           TCountCase{"Empty", 0, 0, 512, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The mixed letter case of the name matters: a message built from a path with its case changed
// would not compare equal.
TEST(PagedFileTest, MissingFileFailsWithThePathAsWrittenAndRegistersNothing) {
    TTempDir dir;
    const std::string path = dir / "Missing.Dbf";
    // The count covers the whole process, so the tests compare it with an earlier reading instead
    // of a fixed number.
    const int before = TPagedFile::OpenPagedFileCount();
    try {
        TPagedFile file(path, false, false, false);
        FAIL() << "opened a missing file";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Open: Table file not found : " + path);
    }
    EXPECT_EQ(TPagedFile::OpenPagedFileCount(), before);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Auto-create and read-only are both requested here, and read-only has to win: the constructor
// throws and the folder stays as it was.
TEST(PagedFileTest, ReadOnlyNeverCreatesAFile) {
    TTempDir dir;
    const std::string path = dir / "none.dbf";
    EXPECT_THROW(TPagedFile(path, true, true, true), Exception);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PagedFileTest, AnotherSpellingOfTheSamePathSharesTheObject) {
    TTempDir dir;
    WriteFile(dir / "t.dbf", Bytes(100, 0));
    THeld first = OpenPaged(dir / "t.dbf");
    first->SetHeaderSize(40);
    first->SetRecordSize(20);
    // The folder "sub" does not exist, so the lookup has to resolve ".." without needing that
    // folder on disk.
    TPagedFile* found = TPagedFile::FindPagedFile(dir / "sub/../t.dbf");
    ASSERT_EQ(found, first.File);
    EXPECT_EQ(found->HeaderSize(), 40);
    EXPECT_EQ(found->RecordSize(), 20);
    // (100 - 40) / 20 = 3, worked out from the sizes that were set through the other pointer.
    EXPECT_EQ(found->RecordCount(), 3);
}

// This needs a file system that tells letter case apart; elsewhere the second WriteFile would
// replace the first file.
TEST(PagedFileTest, NamesDifferingInLetterCaseAreTwoFiles) {
    TTempDir dir;
    WriteFile(dir / "t.dbf", Bytes(100, 0));
    WriteFile(dir / "T.DBF", Bytes(60, 0));
    THeld lower = OpenPaged(dir / "t.dbf");
    // Asked while only the lower-case file is open, so a lookup that ignored case would wrongly
    // return that object.
    EXPECT_EQ(TPagedFile::FindPagedFile(dir / "T.DBF"), nullptr);
    THeld upper = OpenPaged(dir / "T.DBF");
    EXPECT_NE(lower.File, upper.File);
    EXPECT_EQ(TPagedFile::FindPagedFile(dir / "t.dbf"), lower.File);
}

TEST(PagedFileTest, ReleaseOfTheLastHolderUnregisters) {
    TTempDir dir;
    WriteFile(dir / "r.bin", Bytes(10, 0));
    const int before = TPagedFile::OpenPagedFileCount();
    // No AddRef follows, so the count is still zero at Release. The next check shows that
    // construction alone puts the file in the registry.
    auto* file = new TPagedFile(dir / "r.bin", false, false, false);
    EXPECT_EQ(TPagedFile::OpenPagedFileCount(), before + 1);
    file->Release(); // RefCount already 0: destroyed
    EXPECT_EQ(TPagedFile::OpenPagedFileCount(), before);
    EXPECT_EQ(TPagedFile::FindPagedFile(dir / "r.bin"), nullptr);
}

// Setting the same size again keeps the header buffer with its edits, while a different size reads
// the header from disk afresh and drops them.
TEST(PagedFileTest, SetHeaderSizeKeepsOrReplacesUnsavedChanges) {
    TTempDir dir;
    WriteFile(dir / "h.bin", Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    THeld file = OpenPaged(dir / "h.bin");
    file->SetHeaderSize(4);
    // Changes only the buffer in memory; the file still begins with 1, which is what the re-read
    // at size 6 brings back.
    file->Header()[0] = 99;
    file->SetHeaderSize(4);
    EXPECT_EQ(file->Header()[0], 99);
    file->SetHeaderSize(6);
    EXPECT_EQ(file->Header()[0], 1);
    EXPECT_EQ(file->Header()[5], 6);
    // A file shorter than the header leaves the missing bytes zero.
    EXPECT_EQ(file->SetHeaderSize(12), 8);
    // Offsets 8 to 11 lie beyond the 8 bytes on disk, the number that SetHeaderSize returned.
    EXPECT_EQ(file->Header()[11], 0);
}

TEST(PagedFileTest, WriteRecordPastTheEndSetsTheCount) {
    TTempDir dir;
    THeld file = OpenPaged(dir / "w.bin", true);
    file->SetHeaderSize(4);
    file->SetRecordSize(3);
    // Records are numbered from 1. The new file has none, so this writes record 3 at offset 4 + 2
    // * 3 = 10, and the file ends at 13 with the gap before it counted as records 1 and 2.
    file->WriteRecord(file->RecordCount() + 3, "abc");
    EXPECT_EQ(file->RecordCount(), 3);
    EXPECT_EQ(ReadFile(dir / "w.bin").size(), 4u + 9u);
}

TEST(PagedFileTest, ShortWriteRaisesWithTheSystemMessage) {
    TTempDir dir;
    TFaultyFileSystem fs;
    // Declared before the paged file, so the file is released while the replaced file system is
    // still in place.
    TFileSystemScope scope(fs);
    THeld file = OpenPaged(dir / "s.bin", true);
    file->SetRecordSize(10);
    // Set after opening, so that the budget applies to the record write alone: 4 of its 10 bytes
    // go through.
    fs.WriteBudget = 4;
    try {
        file->WriteRecord(1, "0123456789");
        FAIL() << "a short write passed";
    } catch (const EDbfFileError& e) {
        EXPECT_NE(e.Message().find("4 of 10 bytes written"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("No space left on device"), std::string::npos) << e.Message();
    }
}

TEST(PagedFileTest, FullDiskRaises) {
    TTempDir dir;
    TFaultyFileSystem fs;
    fs.ShortInsteadOfError = false;
    TFileSystemScope scope(fs);
    THeld file = OpenPaged(dir / "f.bin", true);
    file->SetRecordSize(10);
    // Not one byte may be written, so unlike the short write above there is no partial count to
    // report.
    fs.WriteBudget = 0;
    EXPECT_THROW(file->WriteRecord(1, "0123456789"), EDbfFileError);
}

// On Linux this device opens normally and fails each write with "no space left", so the error path
// is exercised through the real file system too.
TEST(PagedFileTest, DevFullRaises) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    THeld file = OpenPaged("/dev/full");
    file->SetRecordSize(4);
    EXPECT_THROW(file->WriteRecord(1, "abcd"), EDbfFileError);
}

// With no header size set, records start at offset 0. Record 2 begins at byte 10 and has only 5 of
// its 10 bytes, which ReadRecord treats as an error and ReadRecordPartial returns as a length.
TEST(PagedFileTest, ShortReadOfAWholeRecordRaisesAndPartialReadDoesNot) {
    TTempDir dir;
    WriteFile(dir / "p.bin", Bytes(15, 'a'));
    THeld file = OpenPaged(dir / "p.bin");
    file->SetRecordSize(10);
    char buffer[10] = {};
    EXPECT_THROW(file->ReadRecord(2, buffer), EDbfFileError);
    EXPECT_EQ(file->ReadRecordPartial(2, buffer), 5);
}

TEST(PagedFileTest, FailingReadRaises) {
    TTempDir dir;
    WriteFile(dir / "e.bin", Bytes(20, 'a'));
    TFaultyFileSystem fs;
    TFileSystemScope scope(fs);
    THeld file = OpenPaged(dir / "e.bin");
    file->SetRecordSize(10);
    // Switched on only after opening, so the failure comes from the record read and not from the
    // constructor.
    fs.FailReads = true;
    char buffer[10];
    try {
        file->ReadRecord(1, buffer);
        FAIL();
    } catch (const EDbfFileError& e) {
        EXPECT_NE(e.Message().find("Input/output error"), std::string::npos) << e.Message();
    }
}

TEST(PagedFileTest, ReadOnlyFileRefusesWrites) {
    TTempDir dir;
    WriteFile(dir / "ro.bin", Bytes(20, 'a'));
    THeld file = OpenPaged(dir / "ro.bin", false, true);
    file->SetRecordSize(10);
    EXPECT_THROW(file->WriteRecord(1, "0123456789"), EDbfFileError);
    // Shrinking the file counts as a write as well; the last check shows that neither refused call
    // altered the content.
    EXPECT_THROW(file->SetRecordCount(0), EDbfFileError);
    EXPECT_EQ(ReadFile(dir / "ro.bin"), Bytes(20, 'a'));
}

} // namespace

namespace {

// Eight threads each open and release their own file 300 times, so the registry is changed
// concurrently while no two threads share an object.
TEST(PagedFileTest, RegistryServesManyThreads) {
    TTempDir dir;
    const int before = TPagedFile::OpenPagedFileCount();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        WriteFile(dir / ("t" + std::to_string(t) + ".bin"), Bytes(64, 'x'));
        // The thread number is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            const std::string path = dir / ("t" + std::to_string(t) + ".bin");
            for (int i = 0; i < 300; ++i) {
                // Held from the lookup to AddRef, so finding, creating and taking the first
                // reference form one step for the other threads. It is let go before the record
                // work and the Release.
                auto lock = TPagedFile::RegistryLock();
                TPagedFile* file = TPagedFile::FindPagedFile(path);
                if (file)
                    ++failures; // each thread's file is gone after its Release
                file = new TPagedFile(path, false, false, true);
                file->AddRef();
                lock.unlock();
                file->SetRecordSize(8);
                // 64 bytes with no header and records of 8 give 8.
                if (file->RecordCount() != 8)
                    ++failures;
                file->Release();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(TPagedFile::OpenPagedFileCount(), before);
}

} // namespace
