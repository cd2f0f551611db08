#pragma once
// The spacing rule of the query frame's InsertIntoEditor: whether a text typed
// into the editor at a caret gets one space in front of it, so a table or field
// name inserted after a word does not run into it, while one inserted after an
// owner prefix ("scott."), a parameter marker (":"), an opening quote or a
// blank does not get one. Also the conversion of a position in the editor's
// whole text (every line break counting two, CR LF) into a caret position.
//
// Positions count from 1 (CaretX the column, CaretY the line), as the editor's
// caret does. Pure functions; any thread.

#include <QStringList>

struct TCaretPosition {
    int X = 1;
    int Y = 1;

    bool operator==(const TCaretPosition&) const = default;
};

// With at least one line and caretX > 1: the character at position
// min(caretX - 1, length of the caret line) of the caret line decides (an empty
// line gives a space); a space is wanted unless it is a space, '"', '\'', '.'
// or ':'. Column 1 or an empty editor never gets one.
bool NeedsLeadingSpace(const QStringList& lines, int caretX, int caretY);

// The caret position of index `index` (from 0) into the text that joins
// `lines` with CR LF after each; an index past the end gives the end.
TCaretPosition CaretFromIndex(const QStringList& lines, int index);
