// Fuzz target: a dBase table with its memo and index files, opened and read
// whole through the engine, held in memory (MemoryFileSystem.h).
//
// Input layout (DbfInput.h): a flags byte, the table's and the memo's lengths
// as 32-bit little-endian numbers, the table bytes, the memo bytes and the
// rest as the index file. Lengths past the input are cut to what there is.
// fuzz/make_dbf_seeds.py writes seeds in this layout from real tables.
//
// A run opens the table read-only and reads it: every field of the first
// ReadRecords records and of the last one once, as text (memo contents
// through the blob stream too), while the cursor moves over every record;
// then the walk back from the last record and, when an index is given, the
// index both ways, which only move the cursor. With the write flag it then
// reopens the table for writing, edits the first record, appends a copy of
// the last one and reads that back, so hostile files meet the writers as
// well. Inputs are at most MaxInput bytes (longer ones are skipped): a few
// records and index pages meet every path, any record's bytes can stand in
// the first ones, and long inputs only slow the run. Errors the engine raises are the
// expected outcome of damaged files; anything else (a crash, a sanitizer
// report, a leak) is a fault.

#include "DbfInput.h"
#include "MaxLength.h"
#include "MemoryFileSystem.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfBlobStream.h"
#include "dbf_units/DbfMessages.h"
#include "platform/dataset/FieldType.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace {

const std::string Folder = "/querbit-fuzz/";
const std::string TablePath = Folder + "t.dbf";
const std::string MemoPath = Folder + "t.dbt";
const std::string FoxProMemoPath = Folder + "t.fpt";
const std::string IndexName = "t.ndx";

bool IsMemo(TFieldType type) {
    return type == TFieldType::ftMemo || type == TFieldType::ftBlob || type == TFieldType::ftGraphic;
}

constexpr std::size_t MaxInput = 7168;
constexpr int ReadRecords = 32;

// Every value of the current record as text into `values` (one entry per
// field, the vector reused from record to record), memo contents read through
// the stream too.
void ReadRecord(TDbf& dbf, std::vector<std::string>& values) {
    values.resize(static_cast<std::size_t>(dbf.FieldCount()));
    for (int i = 0; i < dbf.FieldCount(); ++i) {
        values[static_cast<std::size_t>(i)] = dbf.Fields(i).AsString();
        if (IsMemo(dbf.Fields(i).DataType())) {
            TMyBlobFile blob(dbf, i, TBlobStreamMode::bmRead);
            char buffer[256];
            while (blob.Read(buffer, sizeof buffer) > 0) {
            }
        }
    }
}

// Moves through the records in the cursor's order, forwards then backwards.
// With `last`, the forward walk reads the values of the first ReadRecords
// records and then those of the last record into `last`.
void Walk(TDbf& dbf, std::vector<std::string>* last) {
    (void)dbf.RecordCount();
    int at = 0;
    for (dbf.First(); !dbf.Eof(); dbf.Next()) {
        if (last && at++ < ReadRecords)
            ReadRecord(dbf, *last);
    }
    if (last && at > ReadRecords) {
        dbf.Last();
        ReadRecord(dbf, *last);
    }
    for (dbf.Last(); !dbf.Bof(); dbf.Prior()) {
        (void)dbf.IsDeleted();
        (void)dbf.GetBookmark();
    }
}

void Prepare(TDbf& dbf, const TDbfInput& input, bool readOnly) {
    dbf.SetTableName(TablePath);
    dbf.OpenMode = TDbfOpenMode::omNormal;
    dbf.ReadOnly = readOnly;
    dbf.ShowDeleted = input.ShowDeleted;
    dbf.IgnoreMissingMemo = readOnly && input.IgnoreMissingMemo; // for reading only
    if (input.HasIndex)
        dbf.AddIndex(IndexName, "");
}

void ReadPass(const TDbfInput& input, std::vector<std::string>& last) {
    TDbf dbf;
    Prepare(dbf, input, true);
    dbf.Open();
    Walk(dbf, &last);
    if (input.HasIndex) {
        dbf.SetIndexName(IndexName);
        Walk(dbf, nullptr);
        dbf.SetIndexName("");
    }
    dbf.Close();
}

void WritePass(const TDbfInput& input, const std::vector<std::string>& last) {
    TDbf dbf;
    Prepare(dbf, input, false);
    dbf.Open();
    if (input.HasIndex)
        dbf.SetIndexName(IndexName);
    dbf.First();
    if (!dbf.Eof()) {
        dbf.Edit();
        for (int i = 0; i < dbf.FieldCount(); ++i)
            dbf.Fields(i).SetAsString(dbf.Fields(i).AsString());
        dbf.Post();
    }
    dbf.Append();
    for (int i = 0; i < dbf.FieldCount() && i < static_cast<int>(last.size()); ++i)
        dbf.Fields(i).SetAsString(last[static_cast<std::size_t>(i)]);
    dbf.Post();
    std::vector<std::string> appended;
    ReadRecord(dbf, appended);
    Walk(dbf, nullptr);
    dbf.Close();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    UseMaxLength(argc, argv, MaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TMemoryFileSystem files;
    static const bool installed = [] {
        SetDbfInformationHandler([](const std::string&) {});
        TDbfFileSystem::SetCurrent(&files);
        return true;
    }();
    (void)installed;
    if (size > MaxInput)
        return 0;

    const TDbfInput input = SplitDbfInput(data, size);
    files.Files.clear();
    files.Files[TablePath] = input.Table;
    if (input.HasMemo)
        files.Files[input.FoxProMemo ? FoxProMemoPath : MemoPath] = input.Memo;
    if (input.HasIndex)
        files.Files[Folder + IndexName] = input.Index;

    std::vector<std::string> last;
    try {
        ReadPass(input, last);
    } catch (const std::exception&) {
        return 0; // a damaged file refused with a message
    }
    if (input.Write) {
        try {
            WritePass(input, last);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
