#pragma once
// SplitScript: cuts a SQL text into the statements a script run executes one
// after another, and finds the statement under the editor's caret.
//
// The text is read by the lexical rules of the database it runs on
// (TSqlLexis, DriverTraits.h); the defaults are the rules common to every
// database. Statements are separated by ';' outside quoted text ('...',
// "...", `...`, a doubled quote closing and reopening; with backslash escapes
// or in a PostgreSQL E'...' string, "\'" stays inside), outside comments
// ("--" and "//" to the end of the line - on MySQL "--" only before a blank
// and no "//", which scripts use as a DELIMITER - MySQL's '#', "/* ... */",
// nested where the database nests them) and outside dollar-quoted bodies ($$...$$,
// $tag$...$tag$), by the same rules StripComments follows, so a statement is
// cut where the database would see its end. MySQL's executable comments
// (/*!40101 ... */, /*M!100316 ... */) are SQL: their text is read as code.
//
// A CREATE TRIGGER, FUNCTION, PROCEDURE or EVENT statement keeps the ';' of
// its BEGIN ... END body (SQLite trigger bodies, SQL-standard function
// bodies, MySQL compound statements); CASE ... END and BEGIN ... END inside
// such a body nest, and END IF, END WHILE, END LOOP and END REPEAT close
// their own block, not the body.
//
// Commands of the database's own client, as it takes them from a script:
//   - MySQL's "DELIMITER x" line, where no statement is pending, makes x the
//     separator for the rest of the text (until the next DELIMITER); the line
//     is not a statement. With a separator other than ';' the text is cut at
//     that separator only, as the mysql client cuts it.
//   - psql's meta-commands (a line whose first character is '\') and
//     sqlite3's dot commands (a line starting with '.' where a statement would
//     begin) are no SQL: each comes back as a statement with a Refusal saying
//     why the script cannot run, and the caller runs none of the script.
//   - psql's COPY ... FROM stdin: the lines after the statement, up to a line
//     "\." or the end of the text, are its data (CopyData), not statements.
//
// Each statement keeps its comments (the run strips them as a single statement
// does) and leaves out its separator; one made only of blanks and comments is
// skipped. It starts at its first character that is neither blank nor comment,
// so its line number is the line its code starts on. The split takes time in
// proportion to the text's length.
//
// Pure functions; any thread.

#include "data/access/DriverTraits.h"

#include <QString>
#include <QStringList>
#include <vector>

struct TScriptStatement {
    QString Text;        // the statement, trailing blanks removed, lines joined with "\n"
    int Line = 1;        // the line (from 1) its first character stands on
    qsizetype Begin = 0; // offset of its first character in the joined text
    qsizetype End = 0;   // offset of its separator, or the text's length for the last
    // A client command that no server runs: why the script cannot run
    // (without the line number); empty for SQL.
    QString Refusal;
    // COPY ... FROM stdin: true, with the data lines that followed it, each
    // ended by "\n", the closing "\." left out.
    bool CopyIn = false;
    QString CopyData;
};

// `lines` are joined with "\n"; offsets and lines refer to that text.
std::vector<TScriptStatement> SplitScript(const QStringList& lines, const TSqlLexis& lexis = TSqlLexis());

// The statement the caret stands in: caret at `line` (from 0) and `column`
// (UTF-16 units, from 0) of `lines`. A caret just after a statement's ';'
// still belongs to it; one in the blanks between two statements to the next;
// one after the last statement to the last. -1 when there is none.
int StatementAtCaret(const std::vector<TScriptStatement>& statements, const QStringList& lines, int line,
                     int column);
