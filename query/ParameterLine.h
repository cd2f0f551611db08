#pragma once
// The parameter line: the text form of one query parameter, shared by query
// files and the script history: the name, ":", the type name, "=", the value,
// with nothing between or around them (DEPT:Integer=10). Also the list of the
// type names a parameter may be given.
//
// Reading a line (ParseParameterLine):
//   - an empty line gives nothing;
//   - without a colon the whole line is the name, the type is "Unknown" and the
//     value empty;
//   - with a colon the name is the text before the first colon, trimmed; of the
//     rest, when it holds "=", the type is the text before the first "=",
//     trimmed (it may stay empty), and the value the text after it, trimmed;
//     without "=" the type is the rest trimmed, or "Unknown" when that is
//     empty, and the value empty.
// So a value may hold ":" and "=", a name holding ":" does not survive, and a
// value's leading and trailing blanks are lost.
//
// Pure functions over values; any thread.

#include <QString>
#include <QStringList>
#include <optional>

struct TParameterRow {
    QString Name;
    QString TypeName;
    QString Value;

    bool operator==(const TParameterRow&) const = default;
};

// Removes leading and trailing blanks and control characters (every character
// up to U+0020), the trimming that query files and parameter lines use.
QString TrimBlanks(const QString& text);

QString FormatParameterLine(const TParameterRow& row);
std::optional<TParameterRow> ParseParameterLine(const QString& line);

// The 36 names of the field type codes 0 to 35, sorted without regard to case
// ("ADT" first, "Word" last): the choices of the parameter dialog.
QStringList ParameterTypeNames();
