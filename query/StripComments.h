#pragma once
// StripComments: removes SQL comments from a statement held as a list of lines,
// in place, before the statement is analysed for parameters or sent to the
// database. No line is added or removed, so line numbers stay as the user sees
// them in the editor.
//
// The lines are scanned from left to right as one text, the line breaks
// included, by the lexical rules of the database the statement goes to
// (TSqlLexis, DriverTraits.h; SqlLexing.h says where quotes and comments
// begin and end; the defaults are the rules common to every database):
//   - a block comment ("/*" up to the next "*/", nested where the database
//     nests them) is removed, and a line that the comment covers whole
//     becomes empty;
//   - quoted text ('...', "...", `...`, a doubled quote closing and
//     reopening, a backslash escape where the database has them) and
//     dollar-quoted bodies ($$...$$, $tag$...$tag$) stay as they are, with
//     every comment marker inside them, so 'http://host', '--' and a function
//     body with its own comments reach the database whole; a quote still open
//     at the end of a line stays open on the next line;
//   - "--", "//" or MySQL's '#' cut the rest of the line (MySQL's "--" only
//     when a blank follows); whichever marker comes first counts, so a "/*"
//     after "--" opens nothing;
//   - MySQL's executable comments (/*!40014 ... */, /*M!100316 ... */) are SQL
//     the server runs: they stay, and only the comments inside them go.
// A block comment that ends on the line it separates two non-blank characters
// on is replaced by one blank, so a/**/b becomes "a b" and the two words stay
// apart.
//
// Pure functions; any thread.

#include "data/access/DriverTraits.h"

#include <QStringList>
#include <string>
#include <vector>

void StripComments(QStringList& lines, const TSqlLexis& lexis = TSqlLexis());
void StripComments(std::vector<std::string>& lines, const TSqlLexis& lexis = TSqlLexis()); // UTF-8 lines
