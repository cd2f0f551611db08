#pragma once
// TDbfFile: the dBase table file, a paged file whose header holds the table's
// counts and column descriptors and whose records are the rows. It reads an
// existing table's structure into FileFieldDefs, checks the header against the
// file, writes new empty tables, and rewrites the header (date, record count,
// end marker) whenever it is written back.
//
// Header, dBase III layout (all version bytes except 0x04 and 0x8C; this is the
// layout CreateTableFile writes), numbers little-endian:
//
//   offset  width  meaning
//   0       1      version byte (0x03 written; 0x8B when a memo column needs a memo file)
//   1       3      date of last update: year - 1900, month, day
//   4       4      number of records
//   8       2      header size: 32 * n + 33 for n columns when written
//   10      2      record size: 1 + the sum of the column widths
//   12      17     reserved (kept)
//   29      1      language byte: the code page of the character columns (written
//                  by TDbf for the table's code page, 0 when it has none)
//   30      2      reserved (kept)
//   32+32*i 32     descriptor of column i (from 0):
//                    0   11  name, zero-terminated (first 10 characters written)
//                    11  1   native type letter
//                    12  4   reserved (FoxPro: the column's offset in the record)
//                    16  1   width
//                    17  1   decimals (C: the width's high byte, see below)
//                    18  14  reserved
//   ...     1      0x0D ends the descriptors (other header bytes may follow it)
//   HeaderSize + RecordSize * (r - 1)   record r: deletion flag (' ' live, and
//                  0x00 too, as some programs leave it; anything else deleted),
//                  then the columns in descriptor order
//   HeaderSize + RecordSize * RecordCount   0x1A end marker (not counted)
//
// dBase 7 layout (version bytes 0x04 and 0x8C): a 68-byte fixed header (its
// first 12 bytes as above) and 48-byte descriptors: name 0..31, type 32,
// width 33, decimals 34, next autoincrement value (32-bit) at 42.
//
// TableVersion: 0x83 -> 2; 0x04, 0x8C -> 5; 0xF5 -> 6; 0x30, 0x31, 0x32 -> 7;
// any other -> 3.
//
// FoxPro tables (0xF5 FoxPro 2, 0xFB FoxBASE) and Visual FoxPro tables (0x30;
// 0x31 with autoincrement columns, 0x32 with variable-length columns) use the
// dBase III layout; descriptor byte 18 holds the column's flags (0x02
// nullable, 0x04 binary, 0x0C autoincrement, whose next value is at 19..22).
// Their columns read in the FoxPro forms (UDbfFieldDef.h). A Visual FoxPro
// header ends with a 263-byte backlink area after the 0x0D (the header size
// covers it), and its null-flags column ("_NullFlags", type '0') is no column
// of FileFieldDefs: each column knows where it lies and which of its bits are
// its own. Writing keeps the dBase III forms: TDbf refuses to post to a
// Visual FoxPro table.
//
// Version byte 0x02 (dBase II, a layout of its own) is refused. Where the 0x1A
// marker follows the header's count of records, the header's count stands and
// the bytes after it are no records (dBase III+ pads the marker with blanks to
// a whole record; other programs leave old records there).
//
// Column offsets follow the widths stored in the descriptors. A character
// column wider than 255 (Clipper, FoxPro) keeps its width's high byte in the
// decimals byte: width 44, decimals 1 is 300 characters. Where the descriptors
// hold their columns' offsets (bytes 12..15, FoxPro) and these say the column
// is its low byte wide, or, without offsets, where the header's record size
// fits the low bytes alone, the decimals byte is read as decimals.
//
// A table may have no columns (the attribute file of a shapefile that holds
// only shapes): its records are their deletion flags alone, also where the
// header's record size says 0. A header that does not fit the file, more than
// 4095 columns or a record size of 0 for a table with columns fail the open
// with EDbfFileError; the count and record-size mismatches give the two
// information messages (DbfMessages.h) and the open goes on.
//
// TDbfCursor walks the records in record order with one Position: 0 before the
// first record, 1..RecordCount on a record, RecordCount + 1 after the last.
//
// A table file is shared through the registry of TPagedFile and used by one
// thread at a time.

#include "dbf_units/DbfFieldValue.h"
#include "dbf_units/UDbfCursor.h"
#include "dbf_units/UDbfFieldDef.h"
#include "dbf_units/UDbfPagedFile.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether a record's deletion flag marks it deleted.
inline bool IsDeletedRecord(const std::uint8_t* record) {
    return record[0] != ' ' && record[0] != 0x00;
}

class TDbfFile : public TPagedFile {
public:
    TDbfFile(const std::string& fileName, bool createNew, bool autoCreate, bool readOnly);

    int TableVersion() const { return m_tableVersion; }
    std::uint8_t VersionByte() const { return m_versionByte; }
    std::uint8_t LanguageByte() const { return Header() && HeaderSize() > 29 ? Header()[29] : 0; }
    void SetLanguageByte(std::uint8_t b) {
        if (Header() && HeaderSize() > 29)
            Header()[29] = b;
    }
    bool IsDbase7Layout() const { return m_dbase7Layout; }
    // Version bytes 0x30, 0x31, 0x32.
    bool IsVisualFoxPro() const { return m_visualFoxPro; }
    // Visual FoxPro, FoxPro 2 (0xF5) and FoxBASE (0xFB).
    bool IsFoxPro() const { return m_foxPro; }
    TDbfFieldDefs& FileFieldDefs() { return m_fileFieldDefs; }
    const TDbfFieldDefs& FileFieldDefs() const { return m_fileFieldDefs; }

    void ReadFieldDescriptors();
    void CopyFieldDefs(TDbfFieldDefs& target);
    // Empties the file and writes a new table of the given columns. Raises,
    // before writing anything, when the list does not fit the 16-bit header and
    // record sizes or a width does not fit its byte.
    void CreateTableFile(const TDbfFieldDefs& defs);
    // Raises EDbfFileError when `defs` cannot be written as a table.
    static void CheckDefinitions(const TDbfFieldDefs& defs);
    const TDbfFieldDef* FindFieldDef(const std::string& name) const;
    void WriteHeader() override;
    void FillAutoIncFields(std::uint8_t* record);
    void IncrementAutoInc();

private:
    void ReadStructure();
    void ExcludeEndMarkerSlot(std::uint32_t headerCount);
    // The width of each of the `count` descriptors from `descriptors` on.
    std::vector<int> ColumnWidths(const std::uint8_t* descriptors, int count) const;
    void UpdateAutoIncCounters();

    int m_tableVersion = 3;
    std::uint8_t m_versionByte = 0x03;
    bool m_dbase7Layout = false;
    bool m_visualFoxPro = false;
    bool m_foxPro = false;
    TDbfFieldDefs m_fileFieldDefs;
    bool m_hasAutoInc = false; // a '+' column, whose counter each appended record moves on
};

// The same, taking the table file and a 0-based column index.
bool GetFieldValue(const TDbfFile& file, int column, TFieldType type, TDbfValue* dest,
                   const std::uint8_t* record);
void SetFieldValue(const TDbfFile& file, int column, TFieldType type, std::uint8_t* record,
                   const TDbfValue* value);

class TDbfCursor : public TVirtualCursor {
public:
    explicit TDbfCursor(TDbfFile* file) : TVirtualCursor(file), m_table(file) {}

    bool Next() override;
    bool Prev() override;
    void First() override { Position = 0; }
    void Last() override;
    int GetPhysicalRecNo() override { return Position; }
    int GetRecordCount() override { return m_table->RecordCount(); }
    int GetRecNo() override { return Position; }
    void SetRecNo(int recNo) override { Position = recNo; }
    int GetBookmark() override { return Position; }
    void GotoBookmark(int bookmark) override { Position = bookmark; }
    void InsertKey(int, const std::uint8_t*) override { Position = m_table->RecordCount(); }
    void UpdateKey(int, const std::uint8_t*, const std::uint8_t*) override {}

    std::int32_t Position = 0;

private:
    TDbfFile* m_table;
};
