#pragma once
// Field definitions: what a dataset's columns are, before or without field objects.
// Plain data; a dataset owns its TFieldDefs.

#include "platform/dataset/FieldType.h"

#include <string>
#include <vector>

struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    // String types: the declared length in characters. BCD: the number of
    // decimals (as the table description shows it). Bytes: the length. 0 = none.
    int Size = 0;
    // Total significant digits for numeric types, 0 when unknown.
    int Precision = 0;
    // Digits after the decimal point for Float, Currency and BCD; -1 when unknown.
    int Scale = -1;
    bool Required = false;
};

class TFieldDefs {
public:
    TFieldDef& Add(std::string name, TFieldType type, int size = 0, bool required = false);
    void Clear() { m_defs.clear(); }
    int Count() const { return static_cast<int>(m_defs.size()); }
    TFieldDef& operator[](int i) { return m_defs.at(i); }
    const TFieldDef& operator[](int i) const { return m_defs.at(i); }
    // Index of the definition whose name equals `name` ignoring ASCII case, or -1.
    int IndexOf(const std::string& name) const;

    auto begin() const { return m_defs.begin(); }
    auto end() const { return m_defs.end(); }

private:
    std::vector<TFieldDef> m_defs;
};
