// Fuzz target: the CSV reader of the dBase tool (tools/querbit-dbf/Csv.h),
// which reads the records a user pipes into "querbit-dbf create". Every record
// of the input is read until the end or until the reader refuses a quoted
// field that never closes; the records read are written again with the tool's
// CSV writer, and that text must read back to the same records.

#include "platform/core/Exception.h"
#include "tools/querbit-dbf/Csv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TRecords = std::vector<std::vector<std::string>>;

// The records up to the end, or up to the first refused one.
TRecords ReadAll(const std::string& text, bool& refused) {
    std::istringstream in(text);
    TRecords records;
    refused = false;
    try {
        while (auto record = ReadCsvRecord(in))
            records.push_back(std::move(*record));
    } catch (const Exception&) {
        refused = true;
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool refused = false;
    const TRecords records = ReadAll(std::string(reinterpret_cast<const char*>(data), size), refused);
    std::ostringstream out;
    for (const auto& record : records)
        WriteCsvRecord(out, record);
    bool refusedAgain = false;
    if (ReadAll(out.str(), refusedAgain) != records || refusedAgain)
        std::abort(); // written records that do not read back
    return 0;
}
