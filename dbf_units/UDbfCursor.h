#pragma once
// TVirtualCursor: the cursor interface the engine walks a table through, in
// record order (TDbfCursor, UDbfFile.h) or in key order (TIndexCursor,
// UDbfIndex.h). A cursor holds one user of the paged file it walks (AddRef on
// creation, Release on destruction). Used by the thread of its engine.

#include "dbf_units/UDbfPagedFile.h"

#include <cstdint>

class TVirtualCursor {
public:
    explicit TVirtualCursor(TPagedFile* file) : m_file(file) {
        if (m_file)
            m_file->AddRef();
    }
    virtual ~TVirtualCursor() {
        if (m_file)
            m_file->Release();
    }
    TVirtualCursor(const TVirtualCursor&) = delete;
    TVirtualCursor& operator=(const TVirtualCursor&) = delete;

    TPagedFile* File() const { return m_file; }
    int RecordSize() const { return m_file ? m_file->RecordSize() : 0; }

    virtual bool Next() = 0;
    virtual bool Prev() = 0;
    virtual void First() = 0;
    virtual void Last() = 0;
    virtual int GetPhysicalRecNo() = 0;
    virtual int GetRecordCount() = 0;
    virtual int GetRecNo() = 0;
    virtual void SetRecNo(int recNo) = 0;
    virtual int GetBookmark() = 0;
    virtual void GotoBookmark(int bookmark) = 0;
    virtual void InsertKey(int recNo, const std::uint8_t* record) = 0;
    virtual void UpdateKey(int recNo, const std::uint8_t* oldRecord, const std::uint8_t* newRecord) = 0;

private:
    TPagedFile* m_file; // one user held
};
