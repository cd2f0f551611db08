// Exports replace their target only when complete: a full disk (a file size
// limit in a child process) or a kill in the middle leaves the old file as it
// was, in every format, and the next export removes what the killed one left.
#include "ExportTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace exporttest;

namespace {

// What the writer child left beside the target: temporary files.
std::vector<std::string> Leftovers(const TTempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        if (entry.path().filename().string().find(".querbit-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

TRun Writer(const std::string& file, long rows, const std::string& options = {}) {
    return RunCommand(ShellQuote(QUERBIT_EXPORT_WRITER) + " " + ShellQuote(file) + " " +
                      std::to_string(rows) + " " + options);
}

TEST(AtomicExport, AFullDiskOrAKillLeavesTheOldFileAsItWas) {
    for (const char* name : {"out.csv", "out.sql", "out.txt", "out.dbf"}) {
        SCOPED_TRACE(name);
        TTempFolder folder;
        const std::string file = folder.File(name);
        // The file of an earlier, complete export of three rows.
        ASSERT_EQ(Writer(file, 3).Code, 0);
        const std::string old = ReadFile(file);
        ASSERT_FALSE(old.empty());

        const TRun full = Writer(file, 20000, "--limit 65536");
        EXPECT_NE(full.Code, 0) << full.Output;
        EXPECT_NE(full.Output.find("File too large"), std::string::npos) << full.Output;
        EXPECT_TRUE(ReadFile(file) == old) << "the old file changed";
        EXPECT_TRUE(Leftovers(folder).empty());

        const TRun killed = Writer(file, 200000, "--kill-after 100000");
        // Ended by its signal (the shell says 128 + 9).
        EXPECT_TRUE(killed.Code == 137 || killed.Code == -1) << killed.Code << killed.Output;
        EXPECT_TRUE(ReadFile(file) == old) << "the old file changed";
        EXPECT_FALSE(Leftovers(folder).empty()) << "the killed export left nothing to clean";

        // The next export to the same file removes what the killed one left.
        ASSERT_EQ(Writer(file, 10).Code, 0);
        EXPECT_NE(ReadFile(file), old);
        EXPECT_TRUE(Leftovers(folder).empty());
    }
}

} // namespace
