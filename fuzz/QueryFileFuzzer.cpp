// Fuzz target: the bytes of a query file read as content (ParseQueryFile),
// written back (FormatQueryFile) and read again; and the same bytes read as a
// file is opened (DecodeQueryFile), in UTF-8 or else in an ANSI code page.
//
// The second reading must give the same content: saving a file the program
// read keeps its text and its parameters. A file read in an ANSI code page
// and saved (in UTF-8) must read back as UTF-8 with the same content. Bytes
// holding a NUL must be refused, and only those.

#include "platform/core/Exception.h"
#include "query/QueryFile.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Windows-1252 and the Cyrillic 1251, the ANSI code pages of the locales.
void CheckDecoding(const QByteArray& bytes, int ansiCodePage) {
    TQueryFileRead read;
    try {
        read = DecodeQueryFile(bytes, ansiCodePage);
    } catch (const Exception&) {
        Check(bytes.contains('\0'));
        return;
    }
    Check(!bytes.contains('\0'));
    if (read.CodePage == 0) {
        Check(read.Content == ParseQueryFile(bytes));
        return;
    }
    Check(read.CodePage == ansiCodePage);
    const TQueryFileRead saved = DecodeQueryFile(FormatQueryFile(read.Content), ansiCodePage);
    Check(saved.CodePage == 0 && saved.Content == read.Content);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TQueryFileContent content = ParseQueryFile(bytes);
    for (const QString& line : content.Lines)
        (void)IsParametersSectionLine(line);
    const TQueryFileContent again = ParseQueryFile(FormatQueryFile(content));
    Check(again == content); // the content did not survive a save
    CheckDecoding(bytes, 1252);
    CheckDecoding(bytes, 1251);
    return 0;
}
