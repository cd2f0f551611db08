#pragma once
// The texts the data-aware controls show for a value: the one-line cell text
// of a grid, and the whole text of the memo viewer and of a copied cell. Both
// are the locale-independent text forms of platform/dataset/Value.h (NULL is
// the empty text), except where a form cannot be shown as it stands:
//   - in a cell, text is cut to its first line and to CellTextLimit
//     characters, with "…" added whenever something was left out;
//   - binary values (TBytes, or any value of a binary field type) are not
//     text: a cell shows "(BLOB, N bytes)" ("(BLOB, 1 byte)", "(BLOB)" when empty) and the
//     whole text is a hex dump, 16 bytes a line ("0a 1b ff ...").
// Pure functions; any thread.

#include "platform/dataset/FieldType.h"
#include "platform/dataset/Value.h"

#include <QString>

inline constexpr int CellTextLimit = 200;

// True when the value is shown as binary (see above).
bool IsBinaryValue(const TValue& value, TFieldType type);
// The text a grid cell shows.
QString CellText(const TValue& value, TFieldType type);
// The whole text: memo viewer, copy, the in-place editor.
QString FullText(const TValue& value, TFieldType type);
// Whether a column of this type is shown right-aligned (numbers).
bool IsRightAligned(TFieldType type);
