#pragma once
// The lexical step that the script splitter (ScriptSplit.h) and the comment
// stripper (StripComments.h) share: what stands at an offset of a SQL text
// by the rules of one database (TSqlLexis, DriverTraits.h) - a quoted text, a
// comment, the opener or closer of a MySQL executable comment, or one
// character of code - and where it ends. Both readers walk a text with it, so
// they agree on where quotes and comments begin and end.
//
// Quoted text: '...', "..." and `...`, ended by the quote that opened it (a
// doubled quote closes and reopens); with BackslashEscapes a '\' inside '...'
// or "..." escapes the next character, and so it does inside a PostgreSQL
// E'...' string. Dollar-quoted bodies ($$...$$, $tag$...$tag$) end only at the
// same opener; the tag is empty or a name that does not start with a digit,
// so $1 opens nothing, and a '$' that goes on a name (price$usd$) is part of
// the name. Unclosed, each runs to the end of the text.
//
// Pure functions; any thread.

#include "data/access/DriverTraits.h"

#include <QString>

enum class TLexKind {
    Code,            // one character of code
    Quoted,          // a quoted text or dollar-quoted body, quotes included
    LineComment,     // "--", "//" or '#' up to the line break (left out)
    BlockComment,    // "/* ... */", nested where the database nests them
    ExecutableOpen,  // "/*!" or "/*M!" with its version digits: what follows is code
    ExecutableClose, // the "*/" that ends an executable comment
};

struct TLexToken {
    TLexKind Kind = TLexKind::Code;
    qsizetype End = 0; // the offset just after the token
};

// The token that starts at `i` (< text.size()); `inExecutable` tells that an
// executable comment is open, so "*/" closes it.
TLexToken LexAt(const QString& text, qsizetype i, const TSqlLexis& lexis, bool inExecutable);

// Whether `text` holds a parameter marker outside quotes and comments: a ':'
// followed by a name, a quoted name or anything but a blank, ',', ';', ')',
// '=' or another ':' ("::" is a cast, ":=" an assignment). A text without one
// can be sent exactly as it stands.
bool HasParameterMarkers(const QString& text, const TSqlLexis& lexis);

// A character of a name or key word.
bool IsSqlWordChar(QChar c);
