#pragma once
// Query parameters: the markers a statement names with a colon and a name, and
// the parser that finds them and rewrites the text for positional binding.
//
// Marker rules, scanning from the start of the text:
//   - the apostrophe, the double quote and the backquote each toggle one quoted
//     state, whichever of them opened it;
//   - outside quotes, "::" is a literal "::" (a PostgreSQL cast) and starts none;
//   - outside quotes, a single ':' starts a parameter whose name runs up to the
//     first blank, ',', ';', ')', CR or LF met outside quotes, or the end; a
//     name in quotes right after the colon may hold those characters and is
//     taken without its enclosing quotes (:"my param");
//   - a colon followed directly by such a delimiter or the end, or by an empty
//     quoted name (:'' or :""), names nothing and stays in the text as it is;
//   - outside quotes, a dollar-quoted body ($$...$$ or $tag$...$tag$, as
//     PostgreSQL writes function bodies) is text up to the same opener: its
//     colons and quotes are plain characters. The tag is empty or a name that
//     does not start with a digit, so $1 opens nothing, and a '$' that goes on
//     a name (price$usd$) is part of the name;
//   - every occurrence makes a parameter, so a name used twice is listed twice.
// The rewritten text has each marker (quoted names included) replaced by '?',
// everything else unchanged; parameters are bound in their order of occurrence.
//
// Plain values; any thread.

#include "platform/dataset/FieldType.h"
#include "platform/dataset/Value.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct TParsedSql {
    std::vector<std::string> Names; // in order of occurrence, duplicates kept
    std::string PositionalText;     // markers replaced by '?'
    // Where each marker's '?' stands in PositionalText, in the order of Names
    // (a '?' of the text itself, inside a literal, is not among them).
    std::vector<std::size_t> MarkerOffsets;
};

TParsedSql ParseSqlParameters(const std::string& text);

// `positional` with the '?' at each of `markers` replaced by what
// `write(i, out)` appends for the i-th one. Raises when a marker is not where
// the text has a '?'.
std::string ReplaceMarkers(const std::string& positional, const std::vector<std::size_t>& markers,
                           const std::function<void(std::size_t, std::string&)>& write);

class TParam {
public:
    explicit TParam(std::string name) : m_name(std::move(name)) {}

    const std::string& Name() const { return m_name; }
    TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType type) { m_dataType = type; }
    const TValue& Value() const { return m_value; }
    void SetValue(TValue value) { m_value = std::move(value); }
    // The value as text; converted to DataType when the statement runs.
    void SetAsString(const std::string& text) { m_value = TValue::FromText(text); }
    // The value the statement is given: converted to DataType unless that is
    // ftUnknown. Raises when the value is not one of that type.
    TValue BindValue() const;

private:
    std::string m_name;
    TFieldType m_dataType = TFieldType::ftUnknown;
    TValue m_value;
};

class TParams {
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    TParam& operator[](int i) { return m_items.at(static_cast<std::size_t>(i)); }
    const TParam& operator[](int i) const { return m_items.at(static_cast<std::size_t>(i)); }
    // The first parameter of that name ignoring ASCII case; nullptr when none.
    TParam* FindParam(const std::string& name);
    // As FindParam, but raises "Parameter 'NAME' not found".
    TParam& ParamByName(const std::string& name);
    // Every parameter of that name (a name used twice binds twice).
    void SetValueByName(const std::string& name, const TValue& value, TFieldType type);

    void Clear() { m_items.clear(); }
    TParam& Add(std::string name);

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<TParam> m_items;
};
