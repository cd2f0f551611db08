// Fuzz target: a connection string of any text parsed, its keys read, changed
// and removed, its Data Source read as a list of hosts, and its canonical
// text parsed again. The canonical text must
// read back to the same pairs, and no credential key may survive a parse.

#include "data/access/ConnectionString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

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
    // The servers of the Data Source, written back as a list, read back the same.
    std::vector<TServerHost> hosts;
    bool listed = true;
    try {
        hosts = ParseHostList(parsed.DataSource());
    } catch (const std::exception&) {
        listed = false; // not a list of hosts, refused with a message
    }
    if (listed) {
        std::string list;
        for (const TServerHost& host : hosts)
            list += (list.empty() ? "" : ",") + host.Label();
        try {
            if (ParseHostList(list) != hosts)
                std::abort(); // a host's label does not read back
        } catch (const std::exception&) {
            std::abort(); // a host's label is refused
        }
    }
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
