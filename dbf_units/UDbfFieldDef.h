#pragma once
// TDbfFieldDef: one dBase column's description, keeping its two views in step:
// the one-letter native type with width and decimals, and the dataset's field
// type (TFieldType). Setting either type derives the other; every setter then
// normalises width and decimals to what the native type allows:
//
//   native  dataset type                       width          decimals
//   C       String                             1..254         0
//   N       Smallint (w<=4), Integer (w 5..9),  1..20 (0->20)  0..w-2
//           Largeint (w>=10) without decimals;
//           Float with decimals
//   F       Float                              1..20 (0->20)  0..w-2
//   D       Date                               8              0
//   L       Boolean                            1              0
//   M B G   Memo, Blob, Graphic                10             0
//   I +     Integer, AutoInc (4 bytes binary)   4              0
//   O       Float (8 bytes binary)             8              0
//   @       DateTime (8 bytes binary)          8              0
//   other   Unknown, native 0                  unchanged
//
// FoxPro and Visual FoxPro columns (SetFoxProType, chosen by the table's
// version byte) keep the width and decimals their descriptor stores:
//
//   native  dataset type   form in the record
//   C N F D L               as above (FoxPro 2 and FoxBASE: every other
//                          letter too)
//   M G P   Memo, Blob     block number: 10 digits (FoxPro 2), 4 bytes (VFP)
//   W       Blob           VFP: 4-byte block number
//   I       Integer        VFP: 4 bytes little-endian two's complement;
//                          AutoInc when the descriptor marks it so
//   T       DateTime       VFP: Julian day, msec since midnight (4 + 4 bytes)
//   Y       Currency       VFP: 8-byte integer of 1/10,000 units
//   B       Float          VFP: 8-byte IEEE double
//   V       String         VFP: text up to the width, its length in the last
//                          byte when the column's length bit is set
//   Q       Blob           VFP: bytes in the record, like V
//
// A Visual FoxPro column may own bits of the table's hidden null-flags column
// (NullFlagsOffset/Size): NullBit set means NULL; LengthBit (V and Q) set means
// the value is shorter than the column.
//
// A column read from a file keeps the width and decimals stored in its
// descriptor (SetStoredLayout), so offsets and values follow the file even where
// it is wider than this engine would write.
//
// TDbfFieldDefs is the ordered list; it owns its definitions. Plain data, used by
// one thread at a time.

#include "platform/dataset/FieldType.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Decimals of a Float column made by AddFieldDef when the source's scale is unknown.
constexpr int DefaultFloatDecimals = 8;
// Width of a Float column made by AddFieldDef.
constexpr int FloatColumnWidth = 20;

class TDbfFieldDef {
public:
    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    TFieldType FieldType() const { return m_fieldType; }
    void SetFieldType(TFieldType type);
    std::uint8_t NativeFieldType() const { return m_nativeFieldType; }
    void SetNativeFieldType(std::uint8_t letter);
    int Size() const { return m_size; }
    void SetSize(int size);
    int Prec() const { return m_prec; }
    void SetPrec(int prec);
    // The width and decimals exactly as a file stores them, without normalising.
    void SetStoredLayout(int size, int prec) {
        m_size = size;
        m_prec = prec;
    }

    // The type byte exactly as the file's descriptor holds it (0 for a column
    // not read from a file); it names the type of a column this engine does
    // not read, whose NativeFieldType is 0.
    std::uint8_t FileTypeLetter() const { return m_fileTypeLetter; }
    void SetFileTypeLetter(std::uint8_t letter) { m_fileTypeLetter = letter; }

    int FieldOffset() const { return m_fieldOffset; }
    void SetFieldOffset(int offset) { m_fieldOffset = offset; }
    std::int32_t AutoIncNext() const { return m_autoIncNext; }
    void SetAutoIncNext(std::int32_t next) { m_autoIncNext = next; }
    bool Required() const { return m_required; }
    void SetRequired(bool required) { m_required = required; }

    // Reads the column as a FoxPro (`visualFoxPro` false: FoxPro 2, FoxBASE)
    // or Visual FoxPro table stores it; `flags` is the descriptor's flag
    // byte (0x02 nullable, 0x04 binary, 0x0C autoincrement). Call after
    // SetStoredLayout: the stored width and decimals are kept.
    void SetFoxProType(std::uint8_t letter, bool visualFoxPro, std::uint8_t flags);
    // Whether the column was read from a Visual FoxPro table: its value is in
    // that table's form (see above).
    bool VisualFoxPro() const { return m_visualFoxPro; }
    // Bits of the hidden null-flags column, -1 when the column has none.
    int NullBit() const { return m_nullBit; }
    int LengthBit() const { return m_lengthBit; }
    void SetNullFlagBits(int nullBit, int lengthBit) {
        m_nullBit = nullBit;
        m_lengthBit = lengthBit;
    }
    // Where the null-flags column lies in the record (size 0: it has none).
    int NullFlagsOffset() const { return m_nullFlagsOffset; }
    int NullFlagsSize() const { return m_nullFlagsSize; }
    void SetNullFlagsColumn(int offset, int size) {
        m_nullFlagsOffset = offset;
        m_nullFlagsSize = size;
    }

    // Whether the value lies in the memo file (the record holds its block number).
    bool IsBlob() const {
        switch (m_nativeFieldType) {
        case 'M':
        case 'G':
            return true;
        case 'B':
            return !m_visualFoxPro;
        case 'P':
        case 'W':
            return true; // set by SetFoxProType only
        default:
            return false;
        }
    }

private:
    void Normalise();
    void DeriveFieldTypeFromNative();

    std::string m_name;
    TFieldType m_fieldType = TFieldType::ftUnknown;
    std::uint8_t m_nativeFieldType = 0;
    std::uint8_t m_fileTypeLetter = 0;
    int m_size = 0;
    int m_prec = 0;
    int m_fieldOffset = 0;
    std::int32_t m_autoIncNext = 0;
    bool m_required = false;
    bool m_visualFoxPro = false;
    int m_nullBit = -1;
    int m_lengthBit = -1;
    int m_nullFlagsOffset = 0;
    int m_nullFlagsSize = 0;
};

class TDbfFieldDefs {
public:
    // Appends a column and sets Name, FieldType, Size and Required in this order.
    // A Float column gets width FloatColumnWidth and `scale` decimals (the
    // source's scale), or DefaultFloatDecimals when the scale is unknown (-1).
    TDbfFieldDef& AddFieldDef(const std::string& name, TFieldType type, int size, bool required,
                              int scale = -1);
    TDbfFieldDef& Add();
    void Clear() { m_items.clear(); }
    int Count() const { return static_cast<int>(m_items.size()); }
    TDbfFieldDef& operator[](int i) { return *m_items.at(static_cast<std::size_t>(i)); }
    const TDbfFieldDef& operator[](int i) const { return *m_items.at(static_cast<std::size_t>(i)); }
    // First definition whose name equals `name` ignoring ASCII letter case, or null.
    const TDbfFieldDef* Find(const std::string& name) const;
    int IndexOf(const std::string& name) const;

private:
    std::vector<std::unique_ptr<TDbfFieldDef>> m_items;
};

// The native letter a dataset type is stored as, 0 when there is none.
std::uint8_t NativeTypeFor(TFieldType type);
