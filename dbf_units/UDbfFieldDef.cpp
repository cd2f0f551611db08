/*
 * Translates between dataset field types and dBase's one-letter column types, and keeps width and
 * decimals within what the letter allows. The ordinary setters store their value and end in
 * Normalise, which works from the native letter. SetFoxProType bypasses it, because those columns
 * must keep the layout stored in the file. The list half builds columns through these setters and
 * finds them by name.
 */
#include "dbf_units/UDbfFieldDef.h"

#include "dbf_units/UDbfPagedFile.h"

#include <algorithm>

// Several dataset types share a letter, so the mapping loses detail: ftFixedChar becomes 'C',
// which reads back as ftString. Types without a case, such as ftCurrency, give 0.
std::uint8_t NativeTypeFor(TFieldType type) {
    using enum TFieldType;
    switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
        return 'C';
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
        return 'N';
    case ftBoolean:
        return 'L';
    case ftFloat:
        return 'F';
    case ftDate:
        return 'D';
    case ftDateTime:
        return '@';
    case ftAutoInc:
        return '+';
    case ftBlob:
        return 'B';
    case ftMemo:
        return 'M';
    case ftGraphic:
        return 'G';
    default:
        return 0;
    }
}

// The requested type is kept rather than derived back from the letter, so ftLargeint stays
// ftLargeint whatever the width. A type without a letter turns into ftUnknown.
void TDbfFieldDef::SetFieldType(TFieldType type) {
    m_fieldType = type;
    m_nativeFieldType = NativeTypeFor(type);
    if (m_nativeFieldType == 0)
        m_fieldType = TFieldType::ftUnknown;
    Normalise();
}

void TDbfFieldDef::SetNativeFieldType(std::uint8_t letter) {
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<std::uint8_t>(letter - 'a' + 'A');
    m_nativeFieldType = letter;
    DeriveFieldTypeFromNative();
    Normalise();
}

void TDbfFieldDef::DeriveFieldTypeFromNative() {
    using enum TFieldType;
    switch (m_nativeFieldType) {
    case 'C':
        m_fieldType = ftString;
        break;
    // Without decimals the width picks an integer type that holds every value: 4 digits reach 9999
    // and fit 16 bits, 9 digits reach 999,999,999 and fit 32 bits, and 10 digits may not. The
    // width and decimals must therefore be set before the type is derived.
    case 'N':
        if (m_prec != 0)
            m_fieldType = ftFloat;
        else if (m_size <= 4)
            m_fieldType = ftSmallint;
        else if (m_size <= 9)
            m_fieldType = ftInteger;
        else
            m_fieldType = ftLargeint;
        break;
    case 'F':
    case 'O':
        m_fieldType = ftFloat;
        break;
    case 'D':
        m_fieldType = ftDate;
        break;
    case 'L':
        m_fieldType = ftBoolean;
        break;
    case 'M':
        m_fieldType = ftMemo;
        break;
    case 'B':
        m_fieldType = ftBlob;
        break;
    case 'G':
        m_fieldType = ftGraphic;
        break;
    case 'I':
        m_fieldType = ftInteger;
        break;
    case '+':
        m_fieldType = ftAutoInc;
        break;
    case '@':
        m_fieldType = ftDateTime;
        break;
    default:
        m_nativeFieldType = 0;
        m_fieldType = ftUnknown;
        break;
    }
}

// Normalise must not run here: it would widen a Visual FoxPro memo column from 4 bytes to 10, and
// the width would no longer match the record.
void TDbfFieldDef::SetFoxProType(std::uint8_t letter, bool visualFoxPro, std::uint8_t flags) {
    using enum TFieldType;
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<std::uint8_t>(letter - 'a' + 'A');
    const int size = m_size;
    const int prec = m_prec;
    m_visualFoxPro = visualFoxPro;
    m_nativeFieldType = letter;
    switch (letter) {
    case 'G':
    case 'P':
        m_fieldType = ftBlob;
        break;
    default:
        // dBase 7's binary double reads wherever it appears.
        if (visualFoxPro && letter != 'C' && letter != 'N' && letter != 'F' && letter != 'D' &&
            letter != 'L' && letter != 'M' && letter != 'O')
            m_fieldType = ftUnknown;
        else
            DeriveFieldTypeFromNative(); // as dBase reads them
        break;
    }
    // Here letters take their Visual FoxPro meaning over the result above: 'B' is a double, where
    // dBase has a blob.
    if (visualFoxPro) {
        switch (letter) {
        case 'W':
        case 'Q':
            m_fieldType = ftBlob;
            break;
        case 'I':
            // Both bits must be set: flags 0x04 alone means binary and gives ftInteger, while 0x0E
            // masks to 0x0C and gives ftAutoInc.
            m_fieldType = (flags & 0x0C) == 0x0C ? ftAutoInc : ftInteger;
            break;
        case 'T':
            m_fieldType = ftDateTime;
            break;
        case 'Y':
            m_fieldType = ftCurrency;
            break;
        case 'B':
            m_fieldType = ftFloat;
            break;
        case 'V':
            m_fieldType = ftString;
            break;
        default:
            break;
        }
    }
    if (m_fieldType == ftUnknown)
        m_nativeFieldType = 0;
    m_size = size;
    m_prec = prec;
}

void TDbfFieldDef::SetSize(int size) {
    m_size = size;
    Normalise();
}

void TDbfFieldDef::SetPrec(int prec) {
    m_prec = prec;
    Normalise();
}

void TDbfFieldDef::Normalise() {
    switch (m_nativeFieldType) {
    case '+':
    case 'I':
        m_size = 4;
        m_prec = 0;
        break;
    case '@':
    case 'D':
    case 'O':
        m_size = 8;
        m_prec = 0;
        break;
    case 'B':
    case 'G':
    case 'M':
        m_size = 10;
        m_prec = 0;
        break;
    case 'C':
        m_size = std::clamp(m_size, 1, 254);
        m_prec = 0;
        break;
    case 'L':
        m_size = 1;
        m_prec = 0;
        break;
    case 'N':
    case 'F':
        if (m_size < 1 || m_size > 20)
            m_size = 20;
        // Two places stay free for the point and a digit before it: width 5 with 9 decimals is cut
        // to 3. Width 1 would give -1, which is why the check for negatives comes last.
        if (m_prec > m_size - 2)
            m_prec = m_size - 2;
        if (m_prec < 0)
            m_prec = 0;
        break;
    default:
        break;
    }
}

// Each definition is allocated on its own, so the returned reference stays valid while the list
// grows, until Clear.
TDbfFieldDef& TDbfFieldDefs::Add() {
    m_items.push_back(std::make_unique<TDbfFieldDef>());
    return *m_items.back();
}

TDbfFieldDef& TDbfFieldDefs::AddFieldDef(const std::string& name, TFieldType type, int size, bool required,
                                         int scale) {
    TDbfFieldDef& def = Add();
    def.SetName(name);
    def.SetFieldType(type);
    if (def.NativeFieldType() == 'F') {
        // A floating column keeps its values: full width and enough decimals.
        def.SetSize(FloatColumnWidth);
        // A scale of 18 is cut to 15, and -1 gives the default of 8. The width is set first
        // because it limits the decimals.
        def.SetPrec(scale >= 0 ? std::min(scale, 15) : DefaultFloatDecimals);
    } else {
        def.SetSize(size);
    }
    def.SetRequired(required);
    return def;
}

const TDbfFieldDef* TDbfFieldDefs::Find(const std::string& name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : m_items[static_cast<std::size_t>(i)].get();
}

// Scans in column order, so the first of two equal names wins; -1 means not found.
int TDbfFieldDefs::IndexOf(const std::string& name) const {
    const std::string key = UpperCaseAscii(name);
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (UpperCaseAscii(m_items[i]->Name()) == key)
            return static_cast<int>(i);
    return -1;
}
