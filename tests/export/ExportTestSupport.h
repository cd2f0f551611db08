#pragma once
// Helpers of the export tests: a temporary folder per test, whole-file reads,
// running a command, in-memory sources, and a source that asks to stop after
// a number of rows.

#include "export/ExportRows.h"
#include "platform/dataset/MemDataSet.h"
#include "support/Shell.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace exporttest {

class TTempFolder {
public:
    TTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "querbit-export-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        m_path = pattern;
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct TColumn {
    std::string Name;
    TFieldType Type;
    int Size = 0;
    int Precision = 0;
    int Scale = -1;
};

inline TFieldDefs Defs(const std::vector<TColumn>& columns) {
    TFieldDefs defs;
    for (const TColumn& c : columns) {
        TFieldDef& def = defs.Add(c.Name, c.Type, c.Size);
        def.Precision = c.Precision;
        def.Scale = c.Scale;
    }
    return defs;
}

// A memory dataset that sets a stop flag once `stopAfter` rows were moved past,
// as the user's stop arrives while the export runs.
class TStoppingDataSet : public TMemDataSet {
public:
    TStoppingDataSet(TFieldDefs defs, std::atomic<bool>& stop, int stopAfter)
        : TMemDataSet(std::move(defs)), m_stop(stop), m_stopAfter(stopAfter) {}
    ~TStoppingDataSet() override { Close(); }

protected:
    bool InternalNext() override {
        if (++m_moves >= m_stopAfter)
            m_stop.store(true);
        return TMemDataSet::InternalNext();
    }

private:
    std::atomic<bool>& m_stop;
    int m_stopAfter;
    int m_moves = 0;
};

// Runs the export with no stop and returns the rows written.
inline std::int64_t Export(TDataSet& source, const TExportTarget& target) {
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> rows{0};
    const std::int64_t written = ExportDataSet(source, target, stop, rows);
    EXPECT_EQ(rows.load(), written);
    return written;
}

inline TExportTarget Target(const std::string& fileName, const std::string& tableName = "T") {
    TExportTarget target;
    target.FileName = fileName;
    target.TableName = tableName;
    return target;
}

} // namespace exporttest
