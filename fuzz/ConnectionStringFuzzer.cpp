// Fuzz target: a connection string of any text parsed, its keys read, changed
// and removed, and its canonical text parsed again. The canonical text must
// read back to the same pairs, and no credential key may survive a parse.

#include "data/access/ConnectionString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TConnectionString parsed;
    try {
        parsed = TConnectionString::Parse(text);
    } catch (const std::exception&) {
        return 0; // a malformed text, refused with a message
    }
    for (const auto& pair : parsed.Pairs()) {
        if (TConnectionString::IsCredentialKey(pair.first))
            std::abort(); // a password or user name kept
        (void)parsed.Get(pair.first);
    }
    (void)parsed.Catalog();
    try {
        (void)parsed.Driver();
    } catch (const std::exception&) {
    }
    const TConnectionString again = TConnectionString::Parse(parsed.ToString());
    if (again.Pairs() != parsed.Pairs())
        std::abort(); // the canonical text does not read back
    TConnectionString changed = parsed;
    try {
        changed.Set("Data Source", text);
        changed.Set("Extended Properties", parsed.ToString());
        if (!parsed.Pairs().empty())
            changed.Remove(parsed.Pairs().front().first);
    } catch (const std::exception&) {
        return 0; // a value Set refuses
    }
    // Outside the try: a canonical text that does not parse is a fault.
    if (TConnectionString::Parse(changed.ToString()).Pairs() != changed.Pairs())
        std::abort(); // a value set from any text does not read back
    return 0;
}
