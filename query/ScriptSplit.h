#pragma once
// SplitScript: cuts a SQL text into the statements a script run executes one
// after another, and finds the statement under the editor's caret.
//
// Statements are separated by ';' outside quoted text ('...', "...", `...`,
// a doubled quote closing and reopening), outside comments ("--" and "//" to
// the end of the line, "/* ... */") and outside PostgreSQL dollar-quoted
// bodies ($$...$$, $tag$...$tag$), by the same rules StripComments follows, so
// a statement is cut where the database would see its end. A CREATE TRIGGER,
// CREATE FUNCTION or CREATE PROCEDURE statement keeps the ';' of its
// BEGIN ... END body (SQLite trigger bodies, SQL-standard function bodies);
// CASE ... END inside such a body nests.
//
// Each statement keeps its comments (the run strips them as a single statement
// does) and leaves out its separator; one made only of blanks and comments is
// skipped. It starts at its first character that is neither blank nor comment,
// so its line number is the line its code starts on.
//
// Pure functions; any thread.

#include <QString>
#include <QStringList>
#include <vector>

struct TScriptStatement {
    QString Text;        // the statement, trailing blanks removed, lines joined with "\n"
    int Line = 1;        // the line (from 1) its first character stands on
    qsizetype Begin = 0; // offset of its first character in the joined text
    qsizetype End = 0;   // offset of its separator, or the text's length for the last
};

// `lines` are joined with "\n"; offsets and lines refer to that text.
std::vector<TScriptStatement> SplitScript(const QStringList& lines);

// The statement the caret stands in: caret at `line` (from 0) and `column`
// (UTF-16 units, from 0) of `lines`. A caret just after a statement's ';'
// still belongs to it; one in the blanks between two statements to the next;
// one after the last statement to the last. -1 when there is none.
int StatementAtCaret(const std::vector<TScriptStatement>& statements, const QStringList& lines, int line,
                     int column);
