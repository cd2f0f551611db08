// Fuzz target: the file of an unsaved query tab, as the crash-safe tab store
// reads it back at the next start (ParseStoredTab). Any bytes may lie in the
// store's folder after a crash or a full disk. Bytes that are not a tab file
// are refused with an Exception; a tab that is read must be written again
// (FormatStoredTab) to bytes that read back to the same tab.

#include "app/TabStore.h"
#include "platform/core/Exception.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TStoredTab tab;
    try {
        tab = ParseStoredTab(bytes);
    } catch (const Exception&) {
        return 0; // not a tab file: left alone
    }
    if (!(ParseStoredTab(FormatStoredTab(tab)) == tab))
        std::abort(); // a tab offered back would not be kept as it was
    return 0;
}
