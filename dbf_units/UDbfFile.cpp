#include "dbf_units/UDbfFile.h"

#include "dbf_units/Coding.h"
#include "dbf_units/DbfErrors.h"
#include "dbf_units/DbfMessages.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr int Dbase3Fixed = 32;
constexpr int Dbase3Descriptor = 32;
constexpr int Dbase7Fixed = 68;
constexpr int Dbase7Descriptor = 48;

// Coarser than the byte itself: 0x03, 0x8B and 0xFB all give 3. Layout and FoxPro decisions
// therefore test the version byte, not this number.
int VersionFromByte(std::uint8_t b) {
    switch (b) {
    case 0x83:
        return 2;
    case 0x04:
    case 0x8C:
        return 5;
    case 0xF5:
        return 6;
    case 0x30:
    case 0x31:
    case 0x32:
        return 7;
    default:
        return 3;
    }
}

// Type letters only Visual FoxPro gives a meaning (currency, date-time,
// variable-length text and bytes, and 'B' as an 8-byte double where dBase's
// 'B' is a 10-byte memo block number).
bool IsVisualFoxProOnlyLetter(std::uint8_t letter, int width) {
    switch (letter) {
    case 'Y':
    case 'T':
    case 'V':
    case 'Q':
    case 'W':
        return true;
    case 'B':
        return width == 8;
    default:
        return false;
    }
}

} // namespace

TDbfFile::TDbfFile(const std::string& fileName, bool createNew, bool autoCreate, bool readOnly)
    : TPagedFile(fileName, createNew, autoCreate, readOnly) {
    // A new file has no header to read; its members keep their defaults until CreateTableFile
    // fills them.
    if (!IsNew() && !createNew)
        ReadStructure();
}

void TDbfFile::ReadStructure() {
    const std::string& path = PathAsGiven();
    if (SetHeaderSize(Dbase3Fixed) < Dbase3Fixed)
        throw EDbfFileError("Table file \"" + path + "\" is too short for a dBase header (" +
                            std::to_string(FileLength()) + " bytes)");
    m_versionByte = Header()[0];
    // dBase II has a header of its own (16-byte descriptors, a 16-bit count);
    // read as a later layout its bytes would give nonsense sizes.
    if (m_versionByte == 0x02)
        throw EDbfFileError("dBase II tables are not supported: " + path);
    m_tableVersion = VersionFromByte(m_versionByte);
    m_dbase7Layout = m_versionByte == 0x04 || m_versionByte == 0x8C;
    m_visualFoxPro = m_versionByte == 0x30 || m_versionByte == 0x31 || m_versionByte == 0x32;
    m_foxPro = m_visualFoxPro || m_versionByte == 0xF5 || m_versionByte == 0xFB;
    const std::uint32_t headerCount = dbf::GetLE32(Header() + 4);
    const int headerSize = dbf::GetLE16(Header() + 8);
    const int recordSize = dbf::GetLE16(Header() + 10);
    const int fixed = m_dbase7Layout ? Dbase7Fixed : Dbase3Fixed;
    if (headerSize < fixed + 1)
        throw EDbfFileError("Invalid header size : " + std::to_string(headerSize) + " in table file \"" +
                            path + "\"");
    if (SetHeaderSize(headerSize) < headerSize)
        throw EDbfFileError("Table file \"" + path + "\" is truncated: its header of " +
                            std::to_string(headerSize) + " bytes is longer than the file (" +
                            std::to_string(FileLength()) + " bytes)");
    const bool noColumns = Header()[fixed] == 0x0D;
    if (recordSize == 0 && !noColumns)
        throw EDbfFileError("Invalid record size : 0 in table file \"" + path + "\"");
    // A table without columns: each record is its deletion flag.
    SetRecordSize(recordSize == 0 ? 1 : recordSize);
    ReadFieldDescriptors();
    // Checked after the descriptors, which may correct a record size too small
    // for the columns.
    ExcludeEndMarkerSlot(headerCount);
    if (headerCount != static_cast<std::uint32_t>(RecordCount()))
        ShowDbfInformation("Invalid Record Count,\rRecordCount in Hdr : " + std::to_string(headerCount) +
                           "\rexpected : " + std::to_string(RecordCount()));
}

void TDbfFile::ExcludeEndMarkerSlot(std::uint32_t headerCount) {
    // Where the end marker follows the header's count of records, the table
    // ends there: what comes after it (dBase III+ pads the marker with blanks
    // to a whole record, other programs leave old bytes) is no record.
    if (static_cast<std::int64_t>(RecordCount()) <= static_cast<std::int64_t>(headerCount))
        return;
    const std::int64_t end =
        static_cast<std::int64_t>(HeaderSize()) + static_cast<std::int64_t>(RecordSize()) * headerCount;
    std::uint8_t marker = 0;
    if (ReadAtPartial(end, &marker, 1) != 1 || marker != 0x1A)
        return;
    SetUncountedTail(FileLength() - end);
}

void TDbfFile::ReadFieldDescriptors() {
    m_fileFieldDefs.Clear();
    m_hasAutoInc = false;
    const int fixed = m_dbase7Layout ? Dbase7Fixed : Dbase3Fixed;
    const int descSize = m_dbase7Layout ? Dbase7Descriptor : Dbase3Descriptor;
    const int nameWidth = m_dbase7Layout ? 32 : 11;
    const std::uint8_t* header = Header();
    const int headerSize = HeaderSize();
    int count = headerSize >= fixed ? (headerSize - fixed) / descSize : 0;
    // The descriptors end at the 0x0D terminator when it comes first.
    for (int i = 0; i < count; ++i)
        if (header[fixed + i * descSize] == 0x0D) {
            count = i;
            break;
        }
    if (count > 4095)
        throw EDbfFileError("Invalid field count : " + std::to_string(count) +
                            " (must be between 0 and 4095)");
    const std::vector<int> widths = ColumnWidths(header + fixed, count);
    int offset = 1;
    int nullFlagsOffset = 0;
    int nullFlagsSize = 0;
    std::vector<std::uint8_t> flags; // of each column kept, for the null-flag bits
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* d = header + fixed + i * descSize;
        const int typeAt = m_dbase7Layout ? 32 : 11;
        const int width = widths[static_cast<std::size_t>(i)];
        // A character column wider than 255 kept its high byte in the decimals.
        const int decimals = width > 255 ? 0 : d[m_dbase7Layout ? 34 : 17];
        const int columnOffset = offset;
        offset += width;
        if (m_visualFoxPro && d[typeAt] == '0') {
            // The null-flags column is the table's own, no column of its data.
            nullFlagsOffset = columnOffset;
            nullFlagsSize = width;
            continue;
        }
        TDbfFieldDef& def = m_fileFieldDefs.Add();
        def.SetFieldOffset(columnOffset);
        const void* zero = std::memchr(d, 0, static_cast<std::size_t>(nameWidth));
        const std::size_t nameLength =
            zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - d) : nameWidth;
        def.SetName(UpperCaseAscii(std::string(reinterpret_cast<const char*>(d), nameLength)));
        def.SetFileTypeLetter(d[typeAt]);
        if (m_foxPro) {
            // The version byte decides: a FoxPro table's columns keep their
            // stored layout and read in the FoxPro forms.
            def.SetStoredLayout(width, decimals);
            def.SetFoxProType(d[typeAt], m_visualFoxPro, d[18]);
            flags.push_back(d[18]);
            if (m_visualFoxPro && def.FieldType() == TFieldType::ftAutoInc)
                def.SetAutoIncNext(static_cast<std::int32_t>(dbf::GetLE32(d + 19)));
            continue;
        }
        if (IsVisualFoxProOnlyLetter(d[typeAt], width)) {
            // The type letters decide, not the version byte: a Visual
            // FoxPro column in a table whose version byte says dBase.
            def.SetStoredLayout(width, decimals);
            def.SetFoxProType(d[typeAt], true, d[18]);
            continue;
        }
        def.SetSize(width);
        def.SetPrec(decimals);
        def.SetNativeFieldType(d[typeAt]);
        // Offsets and values follow the file's own widths.
        def.SetStoredLayout(width, def.Prec());
        if (m_dbase7Layout)
            def.SetAutoIncNext(static_cast<std::int32_t>(dbf::GetLE32(d + 42)));
    }
    m_hasAutoInc = false;
    for (int i = 0; i < m_fileFieldDefs.Count(); ++i)
        m_hasAutoInc = m_hasAutoInc || m_fileFieldDefs[i].NativeFieldType() == '+';
    if (m_visualFoxPro) {
        // Each variable-length column owns the next bit of the null flags
        // (set: shorter than the column), then each nullable one the next
        // (set: NULL), in column order.
        int bit = 0;
        for (int i = 0; i < m_fileFieldDefs.Count(); ++i) {
            TDbfFieldDef& def = m_fileFieldDefs[i];
            const std::uint8_t letter = def.NativeFieldType();
            const int lengthBit = letter == 'V' || letter == 'Q' ? bit++ : -1;
            const int nullBit = (flags[static_cast<std::size_t>(i)] & 0x02) != 0 ? bit++ : -1;
            def.SetNullFlagBits(nullBit, lengthBit);
            def.SetNullFlagsColumn(nullFlagsOffset, nullFlagsSize);
        }
    }
    if (offset != RecordSize()) {
        ShowDbfInformation("Invalid Record Size,\rRecord Size in Hdr : " + std::to_string(RecordSize()) +
                           "\rExpected : " + std::to_string(offset));
        // Records shorter than their columns cannot be what the file holds:
        // every record after the first would be read at the wrong place.
        if (offset > RecordSize() && offset <= 65535) {
            SetRecordSize(offset);
            dbf::PutLE16(Header() + 10, static_cast<std::uint16_t>(offset));
        }
    }
}

std::vector<int> TDbfFile::ColumnWidths(const std::uint8_t* descriptors, int count) const {
    std::vector<int> narrow(static_cast<std::size_t>(count));
    std::vector<int> wide(static_cast<std::size_t>(count));
    std::int64_t narrowTotal = 1;
    std::int64_t wideTotal = 1;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* d = descriptors + i * (m_dbase7Layout ? Dbase7Descriptor : Dbase3Descriptor);
        const std::size_t at = static_cast<std::size_t>(i);
        narrow[at] = d[m_dbase7Layout ? 33 : 16];
        // Clipper and FoxPro keep the high byte of a character column's
        // width in its decimals byte (dBase 7 columns are at most 254 wide).
        wide[at] = narrow[at];
        if (!m_dbase7Layout && d[11] == 'C' && d[17] != 0)
            wide[at] += 256 * d[17];
        narrowTotal += narrow[at];
        wideTotal += wide[at];
    }
    if (wideTotal == narrowTotal)
        return narrow;
    // FoxPro descriptors store each column's offset in the record (bytes
    // 12..15); where they run from 1 upwards within the record, each column's
    // width between them tells the two readings apart.
    bool stored = !m_dbase7Layout;
    std::vector<std::int64_t> offsets(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count && stored; ++i) {
        offsets[static_cast<std::size_t>(i)] = dbf::GetLE32(descriptors + i * Dbase3Descriptor + 12);
        stored = i == 0 ? offsets[0] == 1
                        : offsets[static_cast<std::size_t>(i)] > offsets[static_cast<std::size_t>(i) - 1];
    }
    offsets[static_cast<std::size_t>(count)] = RecordSize();
    stored = stored && offsets[static_cast<std::size_t>(count) - 1] < RecordSize();
    std::vector<int> widths = wide;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        if (wide[at] == narrow[at])
            continue;
        if (stored) {
            if (offsets[at + 1] - offsets[at] == narrow[at])
                widths[at] = narrow[at];
        } else if (narrowTotal == RecordSize() && wideTotal != RecordSize()) {
            // No stored offsets; the record size says the decimals are decimals.
            widths[at] = narrow[at];
        }
    }
    return widths;
}

// Gives the caller its own list. The target must not be FileFieldDefs itself, because the loop
// appends to one list while walking the other.
void TDbfFile::CopyFieldDefs(TDbfFieldDefs& target) {
    target.Clear();
    // Raises EDbfFileError if the header has no columns.
    if (m_fileFieldDefs.Count() == 0)
        ReadFieldDescriptors();
    for (int i = 0; i < m_fileFieldDefs.Count(); ++i) {
        const TDbfFieldDef& src = m_fileFieldDefs[i];
        TDbfFieldDef& def = target.Add();
        if (src.VisualFoxPro()) {
            // Its types have no dBase letter to derive them from.
            def = src;
            continue;
        }
        def.SetName(src.Name());
        // Size and decimals come before the type, whose setter normalises them. The letter is
        // derived again from the dataset type, so an 'O' column arrives as 'F', and a numeric
        // width above 20 becomes 20 while the offset remains the file's.
        def.SetSize(src.Size());
        def.SetPrec(src.Prec());
        def.SetFieldType(src.FieldType());
        def.SetFieldOffset(src.FieldOffset());
    }
}

void TDbfFile::CheckDefinitions(const TDbfFieldDefs& defs) {
    const int n = defs.Count();
    std::int64_t recordSize = 1;
    for (int i = 0; i < n; ++i) {
        const int width = defs[i].Size();
        // The descriptor stores the width in one byte.
        if (width < 0 || width > 255)
            throw EDbfFileError("Column " + defs[i].Name() + " is " + std::to_string(width) +
                                " bytes wide; a dBase column holds at most 255");
        // A 64-bit sum that starts at 1 for the deletion flag.
        recordSize += width;
    }
    // The header size is a 16-bit number: 2046 columns need 32 * 2046 + 33 = 65505 bytes, and 2047
    // would need 65537.
    if (n > 2046)
        throw EDbfFileError("Too many columns for a dBase table: " + std::to_string(n) + " (at most 2046)");
    if (recordSize > 65535)
        throw EDbfFileError("The columns need " + std::to_string(recordSize) +
                            " bytes per record; a dBase record holds at most 65535");
}

void TDbfFile::CreateTableFile(const TDbfFieldDefs& defs) {
    // Runs before the file is touched, so a refused list leaves the old contents in place.
    CheckDefinitions(defs);
    const int n = defs.Count();
    int recordSize = 1;
    for (int i = 0; i < n; ++i)
        recordSize += defs[i].Size();
    // 32 fixed bytes, 32 per column and 1 for the terminator.
    const int headerSize = 32 * n + 33;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(headerSize), 0);
    // 0x8B tells other dBase programs that a memo file (dBase IV form) belongs
    // to the table; both bytes read back as TableVersion 3.
    bool hasMemo = false;
    for (int i = 0; i < n; ++i)
        hasMemo = hasMemo || defs[i].IsBlob();
    image[0] = hasMemo ? 0x8B : 0x03;
    dbf::PutLE16(image.data() + 8, static_cast<std::uint16_t>(headerSize));
    dbf::PutLE16(image.data() + 10, static_cast<std::uint16_t>(recordSize));
    for (int i = 0; i < n; ++i) {
        std::uint8_t* d = image.data() + 32 + 32 * i;
        const std::string& name = defs[i].Name();
        // At most 10 of the 11 name bytes are filled, so the last one stays zero and ends the
        // name.
        std::memcpy(d, name.data(), std::min<std::size_t>(name.size(), 10));
        // A name shorter than 10 bytes is cut at its own end; zero bytes follow.
        d[11] = defs[i].NativeFieldType();
        d[16] = static_cast<std::uint8_t>(defs[i].Size());
        d[17] = static_cast<std::uint8_t>(defs[i].Prec());
    }
    image[static_cast<std::size_t>(headerSize) - 1] = 0x0D;
    SetHeaderSize(0);
    SetRecordSize(0);
    TruncateTo(0);
    // The image has to be in the file before SetHeaderSize below, which loads the header from
    // there.
    WriteAt(0, image.data(), image.size());
    m_versionByte = image[0];
    m_tableVersion = 3;
    m_dbase7Layout = false;
    SetHeaderSize(headerSize);
    SetRecordSize(recordSize);
    WriteHeader();
    m_fileFieldDefs.Clear();
    m_hasAutoInc = false;
    // ReadFieldDescriptors raises on an empty list, hence the test. Reading back gives the
    // definitions their offsets and the names as stored: "customer_address" becomes "CUSTOMER_A".
    if (n > 0)
        ReadFieldDescriptors();
}

// Folds the key alone, since ReadFieldDescriptors stores names in upper case. The pointer belongs
// to the list and ends when the descriptors are read again.
const TDbfFieldDef* TDbfFile::FindFieldDef(const std::string& name) const {
    const std::string key = UpperCaseAscii(name);
    for (int i = 0; i < m_fileFieldDefs.Count(); ++i)
        if (m_fileFieldDefs[i].Name() == key)
            return &m_fileFieldDefs[i];
    return nullptr;
}

void TDbfFile::WriteHeader() {
    if (HeaderSize() == 0)
        throw Exception("Assertion failure (HeaderSize=0)");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::uint8_t* h = Header();
    // tm_year counts from 1900, so 2024 is stored as 124; tm_mon starts at 0, hence the + 1 below.
    h[1] = static_cast<std::uint8_t>(local.tm_year & 0xFF);
    h[2] = static_cast<std::uint8_t>(local.tm_mon + 1);
    h[3] = static_cast<std::uint8_t>(local.tm_mday);
    dbf::PutLE32(h + 4, static_cast<std::uint32_t>(RecordCount()));
    WriteAt(0, h, static_cast<std::size_t>(HeaderSize()));
    // Runs after the header is written and then patches the counters that have changed, both in
    // memory and in the file.
    if (m_tableVersion >= 5 && m_dbase7Layout)
        UpdateAutoIncCounters();
    const std::uint8_t marker = 0x1A;
    // Placed right behind the last record: header 97, record size 16 and 3 records put it at 145.
    // The 64-bit product keeps large tables from overflowing.
    WriteAt(static_cast<std::int64_t>(HeaderSize()) + static_cast<std::int64_t>(RecordSize()) * RecordCount(),
            &marker, 1);
}

void TDbfFile::UpdateAutoIncCounters() {
    std::uint8_t* h = Header();
    for (int i = 0; i < m_fileFieldDefs.Count(); ++i) {
        const TDbfFieldDef& def = m_fileFieldDefs[i];
        // The index i is also the descriptor's position, because no column is skipped in the dBase
        // 7 layout. Column 1 has its counter at 68 + 48 + 42 = 158.
        const std::size_t at = static_cast<std::size_t>(Dbase7Fixed + i * Dbase7Descriptor + 42);
        if (def.NativeFieldType() != '+' || at + 4 > static_cast<std::size_t>(HeaderSize()))
            continue;
        if (dbf::GetLE32(h + at) != static_cast<std::uint32_t>(def.AutoIncNext())) {
            dbf::PutLE32(h + at, static_cast<std::uint32_t>(def.AutoIncNext()));
            WriteAt(static_cast<std::int64_t>(at), h + at, 4);
        }
    }
}

// Puts the current counters into the record without moving them. Until IncrementAutoInc runs,
// another record filled would get the same numbers, so call that once for each record appended.
void TDbfFile::FillAutoIncFields(std::uint8_t* record) {
    for (int i = 0; i < m_fileFieldDefs.Count(); ++i) {
        const TDbfFieldDef& def = m_fileFieldDefs[i];
        if (def.NativeFieldType() != '+')
            continue;
        TDbfValue v;
        v.Int = def.AutoIncNext();
        ::SetFieldValue(def, RecordSize(), TFieldType::ftAutoInc, record, &v);
    }
}

// Moves the counters in memory; for a dBase 7 table they reach the file through WriteHeader.
void TDbfFile::IncrementAutoInc() {
    if (!m_hasAutoInc)
        return; // most tables have no counter: no loop over the columns per record
    for (int i = 0; i < m_fileFieldDefs.Count(); ++i) {
        TDbfFieldDef& def = m_fileFieldDefs[i];
        if (def.NativeFieldType() == '+')
            def.SetAutoIncNext(def.AutoIncNext() + 1);
    }
}

// An index outside the column list throws std::out_of_range from the list's checked access.
bool GetFieldValue(const TDbfFile& file, int column, TFieldType type, TDbfValue* dest,
                   const std::uint8_t* record) {
    return GetFieldValue(file.FileFieldDefs()[column], file.RecordSize(), type, dest, record);
}

void SetFieldValue(const TDbfFile& file, int column, TFieldType type, std::uint8_t* record,
                   const TDbfValue* value) {
    SetFieldValue(file.FileFieldDefs()[column], file.RecordSize(), type, record, value);
}

// The count is read anew on each call, as the table may have grown or shrunk. With 3 records,
// position 3 moves to 4 and returns false, and further calls stay at 4.
bool TDbfCursor::Next() {
    const int count = m_table->RecordCount();
    if (Position > count)
        Position = count + 1;
    else
        ++Position;
    return Position <= count;
}

// Stops at 0: from 1 it moves to 0 and returns false. From the position after the last record it
// lands on the last one.
bool TDbfCursor::Prev() {
    if (Position <= 0)
        Position = 0;
    else
        --Position;
    return Position > 0;
}

// Goes past the last record, not onto it, so a following Prev reaches it: with 3 records, 4 and
// then 3. An empty table gives 0, the same place as First.
void TDbfCursor::Last() {
    const int count = m_table->RecordCount();
    Position = count == 0 ? 0 : count + 1;
}
