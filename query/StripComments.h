#pragma once
// StripComments: removes SQL comments from a statement held as a list of lines,
// in place, before the statement is analysed for parameters or sent to the
// database. No line is added or removed, so line numbers stay as the user sees
// them in the editor.
//
// The lines are scanned from left to right as one text, the line breaks
// included; two states carry from one line to the next:
//   - inside a block comment ("/*" up to the next "*/"): the text is removed,
//     and a line that the comment covers whole becomes empty;
//   - inside a quoted text: '...', "..." or `...`, ended only by the quote that
//     opened it (a doubled quote closes and reopens, so 'it''s' stays whole),
//     or a dollar-quoted body, $$...$$ or $tag$...$tag$, ended only by the
//     same opener (a function body with its own comments and quotes is sent
//     whole). The opener's tag is empty or a name that does not start with a
//     digit, so $1 (a positional marker) opens nothing, and a '$' that goes on
//     a name (price$usd$) is part of the name.
//     A quote still open at the end of a line stays open on the next line, as
//     it does in the statement, whose lines are joined with line breaks.
// Outside quotes and block comments, "--" or "//" cuts the rest of the line and
// "/*" opens a block comment; whichever marker comes first counts, so a "/*"
// after "--" opens nothing. Inside quotes every marker is plain text, so
// 'http://host' and '--' reach the database whole. A block comment that ends on
// the line it separates two non-blank characters on is replaced by one blank,
// so a/**/b becomes "a b" and the two words stay apart.
//
// Pure functions; any thread.

#include <QStringList>
#include <string>
#include <vector>

void StripComments(QStringList& lines);
void StripComments(std::vector<std::string>& lines); // UTF-8 lines
