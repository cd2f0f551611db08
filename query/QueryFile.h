#pragma once
// Query files (".sql"): a query tab's editor text and its parameters in one
// text file, so the file stays an ordinary SQL script.
//
// Layout, every line (the last one included) ended by CR LF, UTF-8 (the
// program's own code page) without a byte-order mark:
//   1. the text part: one line for each editor line, unchanged;
//   2. the parameter part, only when there are parameters or when a text line
//      would read as the section line: the line "[Parameters]", then one
//      parameter line (ParameterLine.h) per parameter.
// Reading takes the LAST line that reads "[Parameters]" once leading and
// trailing blanks and control characters are removed (letter case counts) as
// the start of the parameter part; every line before it is text, unchanged.
// Since the writer always puts the section line after the whole text when the
// text holds such a line, a text holding "[Parameters]" reads back whole; a
// hand-written file with one such line and no section reads as before.
// Parameter lines are read trimmed; blank ones are skipped. Line ends CR LF,
// LF and a lone CR are all accepted, a leading byte-order mark is dropped, a
// missing line end after the last line is accepted, and no line is added:
// reading and saving a file again gives the same bytes.
//
// Writing replaces the file atomically (a temporary file beside it, renamed
// over it once complete), so a failed write raises and leaves the old file as
// it was. The frame's save shows the "Write error:" box when it raises, keeps
// the editor's Modified flag set and reports the save as not done.
//
// Plain functions; any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

class TSettings;

struct TQueryFileContent {
    QStringList Lines;          // the editor text, one entry per line
    QStringList ParameterLines; // as CollectParameterLines writes them

    bool operator==(const TQueryFileContent&) const = default;
};

inline constexpr char ParametersSectionText[] = "[Parameters]";

// True for a line that reads "[Parameters]" once trimmed of blanks.
bool IsParametersSectionLine(const QString& line);

QByteArray FormatQueryFile(const TQueryFileContent& content);
TQueryFileContent ParseQueryFile(const QByteArray& data);

// Raises Exception "Unable to write the query file <path>: <reason>"; the old
// file stays untouched.
void WriteQueryFile(const QString& fileName, const TQueryFileContent& content);
// Raises Exception "Unable to read the query file <path>: <reason>".
TQueryFileContent ReadQueryFile(const QString& fileName);

// The file's folder: its absolute path without the file name and without a
// closing separator (the root stays "/").
QString QueryFileFolder(const QString& fileName);
// Options/QueryDir := QueryFileFolder(fileName).
void RememberQueryDir(TSettings& settings, const QString& fileName);
