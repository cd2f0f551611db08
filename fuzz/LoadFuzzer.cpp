// Fuzz target: "Load from file" of a text file in the export's fixed-width
// layout or of a CSV file, into a dataset in memory with one column of each
// kind of value. The first byte chooses the format (bit 0: CSV) and the DOS
// conversion (bit 1, from CP866); the rest is the file, written to a scratch
// file in memory (ScratchFile.h) because the load reads files by name.
// Errors the load raises (a missing column, a short line, a value of the
// wrong form, bad CSV quoting) are expected; crashes and reports are not.

#include "ScratchFile.h"
#include "data/LoadFile.h"
#include "platform/dataset/FieldDef.h"
#include "platform/dataset/MemDataSet.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

TFieldDefs Columns() {
    TFieldDefs defs;
    defs.Add("NAME", TFieldType::ftString, 20);
    defs.Add("N", TFieldType::ftInteger);
    defs.Add("X", TFieldType::ftFloat);
    defs.Add("D", TFieldType::ftDate);
    defs.Add("T", TFieldType::ftDateTime);
    defs.Add("B", TFieldType::ftBoolean);
    defs.Add("M", TFieldType::ftMemo);
    defs.Add("BIN", TFieldType::ftVarBytes, 16);
    return defs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TScratchFile textFile(".txt");
    static TScratchFile csvFile(".csv");
    if (size == 0)
        return 0;
    const bool csv = (data[0] & 1) != 0;
    const bool dos = (data[0] & 2) != 0;
    TScratchFile& file = csv ? csvFile : textFile;
    file.Write(data + 1, size - 1);

    TMemDataSet target(Columns());
    target.Open();
    try {
        LoadFileIntoTable(target, file.Path(), dos, "CP866");
    } catch (const std::exception&) {
        target.Cancel(); // the row being filled when the load stopped
    }
    for (target.First(); !target.Eof(); target.Next())
        for (int i = 0; i < target.FieldCount(); ++i)
            (void)target.Fields(i).AsString();
    return 0;
}
