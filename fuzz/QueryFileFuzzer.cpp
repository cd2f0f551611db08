// Fuzz target: the bytes of a query file read as content (ParseQueryFile),
// written back (FormatQueryFile) and read again. The second reading must give
// the same content: saving a file the program read keeps its text and its
// parameters.

#include "query/QueryFile.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TQueryFileContent content = ParseQueryFile(bytes);
    for (const QString& line : content.Lines)
        (void)IsParametersSectionLine(line);
    const TQueryFileContent again = ParseQueryFile(FormatQueryFile(content));
    if (!(again == content))
        std::abort(); // the content did not survive a save
    return 0;
}
