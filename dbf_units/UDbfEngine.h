#pragma once
// TDbfEngine: the file work behind one table component (TDbf). It opens the
// table file, its memo file and its index files (sharing each through the
// registry of open files), owns the cursors, fetches, appends and rewrites
// records, and hands the column list to the dataset layer.
//
// Ownership: the engine holds one user of each file it opened (the sequential
// cursor holds the table file, each index cursor its index file, the engine the
// memo file) and gives them all back in CloseTable. A failed open gives back
// what it had taken, so no stale file object stays registered.
//
// One engine is used by the thread of its component; engines on one path share
// one table file object, its header copy and its record count.

#include "dbf_units/UDbfFile.h"
#include "dbf_units/UDbfIndex.h"
#include "dbf_units/UDbfMemo.h"
#include "platform/dataset/FieldDef.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };

class TDbfEngine {
public:
    TDbfEngine() = default;
    ~TDbfEngine();
    TDbfEngine(const TDbfEngine&) = delete;
    TDbfEngine& operator=(const TDbfEngine&) = delete;

    void OpenTable(TDbfFieldDefs& defs, const std::string& path, bool createNew, bool autoCreate,
                   bool readOnly);
    // Finds the memo file beside the table in any letter case (DbfCompanionFiles.h)
    // and opens it. CreateNew makes an empty "<stem>.dbt" (for a new table);
    // a missing memo file is also created when AutoCreate is set and the table
    // file itself was created by this open, never for an existing table.
    // Raises EDbfMemoNotFound when it is missing without AutoCreate, and
    // EDbfMemoUnavailable when it is missing with AutoCreate for a table that
    // exists (or is opened read-only). A ".fpt" file is opened in the FoxPro
    // form (read only, UDbfMemo.h), a ".dbt" file in the dBase form.
    void OpenMemoFile(const std::string& tablePath, bool createNew, bool autoCreate, bool readOnly);
    void OpenIndexFile(const std::string& indexPath, const std::string& column, bool createNew);
    void SelectIndex(const std::string& indexPath);
    // Gives every file back. The header is written only when something was
    // written to the table file (a new table, a posted or deleted record), and
    // never when the table is read-only or `writeHeader` is false (an open
    // that failed leaves the file as it was): reading changes no byte.
    void CloseTable(bool writeHeader = true);

    TGetResult FetchRecord(std::uint8_t* buffer, TGetMode mode);
    void AppendRecord(const std::uint8_t* record);
    void UpdateRecord(const std::uint8_t* record);
    // Rewrites record `recNo` (a deletion flag change or an edit), telling the indexes.
    void UpdateRecordAt(int recNo, const std::uint8_t* record);
    void PublishFieldDefs(TDbfFieldDefs& defs, TFieldDefs& datasetDefs);

    int RecordSize() const { return m_dbfFile ? m_dbfFile->RecordSize() : 0; }
    bool Active() const { return m_active; }
    bool ShowDeleted = false;
    bool ReadOnly() const { return m_readOnly; }

    TDbfFile* DbfFile() const { return m_dbfFile; }
    TDBTFile* MemoFile() const { return m_memoFile; }
    TVirtualCursor* ActiveCursor() const { return m_activeCursor; }
    TDbfCursor* SequentialCursor() const { return m_sequentialCursor.get(); }
    int ActiveIndex() const { return m_activeIndex; }
    const std::vector<std::unique_ptr<TIndexCursor>>& IndexCursors() const { return m_indexCursors; }

    // The folder of the program's executable, with a trailing separator.
    static const std::string& ProgramFolder();
    // The memo path this engine writes for a table: its extension replaced by
    // ".dbt" (added when it has none).
    static std::string MemoPathOf(const std::string& tablePath);

private:
    TDbfFile* m_dbfFile = nullptr; // held by m_sequentialCursor
    std::unique_ptr<TDbfCursor> m_sequentialCursor;
    std::vector<std::unique_ptr<TIndexCursor>> m_indexCursors;
    int m_activeIndex = -1;
    TVirtualCursor* m_activeCursor = nullptr;
    TDBTFile* m_memoFile = nullptr; // one user held
    std::vector<std::uint8_t> m_spareRecord;
    bool m_active = false;
    bool m_readOnly = false;
    bool m_tableCreated = false; // the table file was created or emptied by this open
};
