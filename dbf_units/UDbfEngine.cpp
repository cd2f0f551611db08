/*
 * Opens a dBase table with its memo and index files, then reads, appends and rewrites records
 * while keeping the indexes in step. OpenTable comes first, since the index and record methods
 * work on the table file it sets. Reads go through the active cursor, which is the sequential
 * cursor or an index cursor picked by SelectIndex; writes go to the table file and then to each
 * index cursor. File objects are shared between engines through a locked registry and live as long
 * as a cursor or memo pointer holds them. CloseTable gives them back and is also OpenTable's first
 * step.
 */
#include "dbf_units/UDbfEngine.h"

#include "dbf_units/DbfCompanionFiles.h"
#include "dbf_units/DbfErrors.h"

#include <climits>
#include <cstring>
#include <unistd.h>

// CloseTable throws when the header write fails, and an exception leaving a destructor would end
// the program.
TDbfEngine::~TDbfEngine() {
    try {
        CloseTable();
    } catch (...) {
        // A destructor cannot report; CloseTable's callers see its errors.
    }
}

// Worked out once, on the first call, and kept for the life of the process; when the link cannot
// be read the result is "./".
const std::string& TDbfEngine::ProgramFolder() {
    static const std::string folder = [] {
        char buffer[PATH_MAX];
        // readlink adds no terminating null, so the string is built from the returned length.
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        std::string exe = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string("./");
        const std::size_t slash = exe.rfind('/');
        return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
    }();
    return folder;
}

// The last dot starts an extension only when it follows the last slash: "/data.v2/items" has its
// dot at 5 and its slash at 8, so it becomes "/data.v2/items.dbt", while "items.dbf" becomes
// "items.dbt".
std::string TDbfEngine::MemoPathOf(const std::string& tablePath) {
    const std::size_t slash = tablePath.rfind('/');
    const std::size_t dot = tablePath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return tablePath + ".dbt";
    return tablePath.substr(0, dot) + ".dbt";
}

// The members take the file over only after it was laid out or its columns were copied, so an
// exception before that point leaves the engine closed.
void TDbfEngine::OpenTable(TDbfFieldDefs& defs, const std::string& path, bool createNew, bool autoCreate,
                           bool readOnly) {
    CloseTable();
    if (createNew)
        TDbfFile::CheckDefinitions(defs); // before anything is created or emptied
    std::unique_ptr<TDbfCursor> cursor;
    TDbfFile* file = nullptr;
    {
        // Lookup and creation share one lock; otherwise two threads opening the same path could
        // both find nothing and each make a file object for it.
        auto lock = TPagedFile::RegistryLock();
        TPagedFile* found = TPagedFile::FindPagedFile(path);
        if (found) {
            file = dynamic_cast<TDbfFile*>(found);
            if (!file)
                throw EDbfEngineError("File \"" + path + "\" is already open, but not as a table");
            cursor = std::make_unique<TDbfCursor>(file);
        } else {
            // The unique_ptr owns the file until the cursor has counted itself as a user; giving
            // up ownership earlier would leak the file if making the cursor threw.
            auto fresh = std::make_unique<TDbfFile>(path, createNew, autoCreate, readOnly);
            file = fresh.get();
            cursor = std::make_unique<TDbfCursor>(file); // holds it from here on
            fresh.release();
        }
    }
    // From here an error releases the cursor, and with it a file nobody else holds.
    m_tableCreated = file->IsNew() || createNew;
    if (m_tableCreated)
        file->CreateTableFile(defs);
    else
        file->CopyFieldDefs(defs);
    // Records are appended and walked in order: gather the writes, read ahead.
    file->SetWriteBehind(true);
    m_dbfFile = file;
    m_sequentialCursor = std::move(cursor);
    m_spareRecord.assign(static_cast<std::size_t>(std::max(file->RecordSize(), 1)), ' ');
    m_activeCursor = m_sequentialCursor.get();
    m_activeIndex = -1;
    m_readOnly = readOnly;
    m_active = true;
}

void TDbfEngine::OpenMemoFile(const std::string& tablePath, bool createNew, bool autoCreate, bool readOnly) {
    std::string memoPath = MemoPathOf(tablePath);
    bool create = createNew;
    bool foxPro = false;
    if (!createNew) {
        const TMemoFileLookup lookup = FindMemoFile(tablePath, m_dbfFile ? m_dbfFile->VersionByte() : 0);
        if (lookup.Form == TMemoFileForm::Fpt) {
            memoPath = lookup.Path;
            foxPro = true;
        } else if (lookup.Form == TMemoFileForm::Dbt) {
            memoPath = lookup.Path;
        } else if (!autoCreate) {
            throw EDbfMemoNotFound("Open: Table file not found : " + memoPath);
        } else if (!m_tableCreated || readOnly) {
            // The user's table is not changed by opening it: no memo file is
            // made beside it, whatever the open mode.
            throw EDbfMemoUnavailable("The memo file of " + tablePath + " was not found (looked for " +
                                      lookup.LookedFor +
                                      " in any letter case); its memo columns read as NULL");
        } else {
            create = true;
        }
    }
    auto lock = TPagedFile::RegistryLock();
    TPagedFile* found = TPagedFile::FindPagedFile(memoPath);
    TDBTFile* memo = nullptr;
    if (found) {
        memo = dynamic_cast<TDBTFile*>(found);
        // One file object reads in one form, so a memo open in the dBase form cannot be shared
        // with a request for the FoxPro form, or the reverse.
        if (!memo || memo->IsFoxPro() != foxPro)
            throw EDbfEngineError("File \"" + memoPath + "\" is already open, but not as a memo file");
        memo->AddRef();
    } else {
        auto fresh = std::make_unique<TDBTFile>(memoPath, createNew, create, readOnly,
                                                m_dbfFile ? m_dbfFile->TableVersion() : 3, foxPro);
        fresh->AddRef();
        memo = fresh.release();
    }
    // The new user was counted before the old one is given back, so reopening the same memo file
    // never drops its count to zero in between.
    if (m_memoFile)
        m_memoFile->Release();
    m_memoFile = memo;
}

// Opening an index does not select it: records keep coming in the present order until SelectIndex
// is called. An index that must be built is filled from the table's records before this returns.
void TDbfEngine::OpenIndexFile(const std::string& indexPath, const std::string& column, bool createNew) {
    if (!m_dbfFile)
        throw EDbfEngineError("Cannot open index \"" + indexPath + "\": no table is open");
    const std::string key = PagedFileKey(indexPath);
    auto lock = TPagedFile::RegistryLock();
    TPagedFile* found = TPagedFile::FindPagedFile(key);
    // A file that is already open counts as existing without asking the file system, so it is
    // rebuilt only on createNew.
    const bool build = createNew || (!found && !TDbfFileSystem::Current().Exists(indexPath));
    TIndexFile* index = nullptr;
    std::unique_ptr<TIndexFile> fresh;
    if (found && !createNew) {
        index = dynamic_cast<TIndexFile*>(found);
        if (!index)
            throw EDbfEngineError("File \"" + indexPath + "\" is already open, but not as an index");
    } else if (found) {
        index = dynamic_cast<TIndexFile*>(found);
        if (!index)
            throw EDbfEngineError("File \"" + indexPath + "\" is already open, but not as an index");
    }
    if (!index) {
        if (build) {
            const TDbfFieldDef* def = m_dbfFile->FindFieldDef(column);
            if (!def)
                throw EDbfEngineError("Cannot create index based on field \"" + column + "\"");
            fresh = std::make_unique<TIndexFile>(indexPath, true, true, m_readOnly);
            fresh->SetupKeyColumn(def->FieldOffset(), def->Size(), def->Name());
        } else {
            // An existing index names its own key column, so the column argument is not used here.
            // The name is looked up in this table to find where the key lies in the record.
            fresh = std::make_unique<TIndexFile>(indexPath, false, false, m_readOnly);
            const std::string stored = fresh->KeyColumnName();
            const TDbfFieldDef* def = m_dbfFile->FindFieldDef(stored);
            if (!def)
                throw EDbfEngineError("Index based on unknown field \"" + stored + "\"");
            fresh->SetKeyPosition(def->FieldOffset(), def->Size());
        }
        index = fresh.get();
    } else if (build) {
        const TDbfFieldDef* def = m_dbfFile->FindFieldDef(column);
        if (!def)
            throw EDbfEngineError("Cannot create index based on field \"" + column + "\"");
        index->SetupKeyColumn(def->FieldOffset(), def->Size(), def->Name());
    }
    if (build)
        index->ResetIndex();
    TIndexCursor* cursor = nullptr;
    // An index opened twice keeps its one cursor. A second cursor in the list would make
    // AppendRecord and UpdateRecordAt apply each key change twice.
    for (const auto& c : m_indexCursors)
        if (&c->Index() == index)
            cursor = c.get();
    if (!cursor) {
        m_indexCursors.push_back(std::make_unique<TIndexCursor>(index)); // holds the file from here on
        fresh.release();
        cursor = m_indexCursors.back().get();
    }
    cursor->SetRecordSizeOfTable(m_dbfFile->RecordSize());
    if (build) {
        // Record numbers start at 1. Deleted records are given keys too; FetchRecord is what hides
        // them.
        for (int n = 1; n <= m_dbfFile->RecordCount(); ++n) {
            m_dbfFile->ReadRecord(n, m_spareRecord.data());
            cursor->InsertKey(n, m_spareRecord.data());
        }
    }
    cursor->First();
}

// Record order is set first, so an empty key or an index that is not open leaves the engine on the
// sequential cursor without an error.
void TDbfEngine::SelectIndex(const std::string& indexPath) {
    const std::string key = PagedFileKey(indexPath);
    m_activeCursor = m_sequentialCursor.get();
    m_activeIndex = -1;
    if (key.empty())
        return;
    for (std::size_t i = 0; i < m_indexCursors.size(); ++i)
        if (m_indexCursors[i]->Index().FileName() == key) {
            m_activeCursor = m_indexCursors[i].get();
            m_activeIndex = static_cast<int>(i);
            return;
        }
}

// A second call finds nothing held and returns at once, so closing explicitly before destruction
// does no harm.
void TDbfEngine::CloseTable(bool writeHeader) {
    if (!m_dbfFile && !m_memoFile && m_indexCursors.empty())
        return;
    std::string error;
    if (writeHeader && m_dbfFile && !m_readOnly && m_dbfFile->HeaderSize() > 0 && m_dbfFile->Written()) {
        try {
            m_dbfFile->WriteHeader();
            m_dbfFile->Flush();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    // This pointer refers to a cursor destroyed just below, and m_dbfFile is held by the
    // sequential cursor, so both are cleared along with their owners. The header had to be written
    // before this.
    m_activeCursor = nullptr;
    m_sequentialCursor.reset();
    m_dbfFile = nullptr;
    m_indexCursors.clear();
    m_activeIndex = -1;
    if (m_memoFile) {
        m_memoFile->Release();
        m_memoFile = nullptr;
    }
    m_spareRecord.clear();
    m_active = false;
    // Everything is given back first; a failed header write is still reported.
    if (!error.empty())
        throw EDbfFileError(error);
}

// Moves the active cursor as the mode asks and skips deleted records unless ShowDeleted is set.
// With record 2 of 3 deleted, gmNext from record 1 reads 2, rejects it, loops and returns 3.
// Rejected records are read into the caller's buffer as well, so its content counts only on grOK.
TGetResult TDbfEngine::FetchRecord(std::uint8_t* buffer, TGetMode mode) {
    if (!m_dbfFile || !m_activeCursor || m_dbfFile->RecordCount() < 1)
        return TGetResult::grEOF;
    for (;;) {
        TGetResult result = TGetResult::grOK;
        if (mode == TGetMode::gmNext) {
            if (!m_activeCursor->Next()) {
                m_activeCursor->Last();
                return TGetResult::grEOF;
            }
        } else if (mode == TGetMode::gmPrior) {
            if (!m_activeCursor->Prev()) {
                m_activeCursor->First();
                return TGetResult::grBOF;
            }
        }
        const int recNo = m_activeCursor->GetPhysicalRecNo();
        // ReadRecord is reached only with a number from 1 to the record count; a cursor standing
        // on no such record gives grError.
        if (recNo < 1 || recNo > m_dbfFile->RecordCount())
            return TGetResult::grError;
        m_dbfFile->ReadRecord(recNo, buffer);
        const bool accepted = ShowDeleted || !IsDeletedRecord(buffer);
        if (accepted)
            return result;
        // gmCurrent does not move the cursor, so another round would read the same deleted record
        // forever.
        if (mode == TGetMode::gmCurrent)
            return TGetResult::grError;
    }
}

// The new number is the count plus one, taken before the write: a table of 7 records gets record
// 8. Indexes receive the key only after the record is written, so a failed write leaves no key
// pointing to a missing record.
void TDbfEngine::AppendRecord(const std::uint8_t* record) {
    const int n = m_dbfFile->RecordCount() + 1;
    m_sequentialCursor->SetRecNo(n);
    m_dbfFile->WriteRecord(n, record);
    for (const auto& cursor : m_indexCursors)
        cursor->InsertKey(n, record);
    m_dbfFile->IncrementAutoInc();
}

// Uses the physical record number, not the position in key order, because the two differ when an
// index is active.
void TDbfEngine::UpdateRecord(const std::uint8_t* record) {
    UpdateRecordAt(m_activeCursor->GetPhysicalRecNo(), record);
}

void TDbfEngine::UpdateRecordAt(int recNo, const std::uint8_t* record) {
    if (recNo < 1 || recNo > m_dbfFile->RecordCount())
        throw EDbfEngineError("Cannot rewrite record " + std::to_string(recNo) + ": it is not in the table");
    // The old content must be read before it is overwritten, because UpdateKey needs both the old
    // and the new record. Without indexes the extra read is saved.
    if (!m_indexCursors.empty())
        m_dbfFile->ReadRecord(recNo, m_spareRecord.data());
    m_dbfFile->WriteRecord(recNo, record);
    for (const auto& cursor : m_indexCursors)
        cursor->UpdateKey(recNo, m_spareRecord.data(), record);
}

void TDbfEngine::PublishFieldDefs(TDbfFieldDefs& defs, TFieldDefs& datasetDefs) {
    datasetDefs.Clear();
    // A table read may have no columns; one made by this open must have some.
    if (m_tableCreated && m_dbfFile->FileFieldDefs().Count() == 0)
        throw EDbfFileError("Invalid field count : 0 (must be between 1 and 4095)");
    m_dbfFile->CopyFieldDefs(defs);
    const TDbfFieldDefs& columns = m_dbfFile->FileFieldDefs();
    for (int i = 0; i < columns.Count(); ++i) {
        const TDbfFieldDef& column = columns[i];
        TFieldDef& def =
            datasetDefs.Add(column.Name(), column.FieldType(),
                            column.FieldType() == TFieldType::ftString ? column.Size() : 0, false);
        // For text-form numbers the stored width and decimals describe the digits, so an 'N'
        // column of width 10 with 2 decimals gets Precision 10 and Scale 2. An 'O' column is 8
        // binary bytes, and its width says nothing about digits.
        if (column.FieldType() == TFieldType::ftFloat && column.NativeFieldType() != 'O') {
            def.Precision = column.Size();
            def.Scale = column.Prec();
        }
    }
}
