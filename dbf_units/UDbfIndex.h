#pragma once
// TIndexFile: an index file that orders a table's records by one column, a
// paged file of 512-byte pages forming a balanced tree, with a 512-byte header.
// TIndexPage holds one page in memory; TIndexCursor walks the records in key
// order and keeps the index current when records are appended or rewritten.
//
// Header (block 0), little-endian:
//   offset  width  meaning
//   0       4      RootPage
//   4       4      last page number in use
//   8       1      0
//   9       1      key type: 'C' (character keys; this engine writes only these)
//   10      2      0x5800
//   12      2      KeyWidth: the key column's width
//   14      2      KeysPerPage: 504 / (KeyWidth + 8)
//   16      2      0
//   18      2      EntrySize: KeyWidth + 8
//   20      4      0
//   24      488    key column name, upper-cased, zero-terminated
//
// Page n (from 1) at byte 512 * n:
//   0               4          EntryCount
//   4 + i*EntrySize EntrySize  entry i: child page (0 on a leaf), record number
//                              (0 on inner pages), then the key, blank-padded
// An inner page holds EntryCount keyed entries and one more entry after them
// whose child is the right-most child; an inner key is the last key of the
// subtree it points to. Leaves are ordered by key (letters a to z compared
// without regard to case), equal keys by record number.
//
// Capacity: a leaf holds KeysPerPage entries; an inner page KeysPerPage - 1 keys
// so that its right-most pointer still fits in the page. Pages read from a file
// are checked: counts are cut to what fits a page, a path deeper than 32 levels
// or a page past the end of the file raises EDbfFileError, never an overrun.
//
// Splitting (TIndexCursor::SplitFull): a key goes into the leaf where it
// belongs; when that leaf is full, the leaf is split first and the insert
// starts again from the root. A split cuts the full page at the place where
// the new key goes, kept at least two entries from either end: the entries
// before the cut move to a new page, which is entered in the parent just
// before the old one with the new page's last key; the entries from the cut on
// stay on the old page, whose page number and parent entry stay as they were.
// On an inner page the entry at the cut's left becomes the new page's
// right-most pointer. Cutting at the insert place keeps pages full when keys
// come in order: records appended in key order leave each left page with all
// but two of its entries. A full parent is split before its child (the same
// rule one level up); a full root gets a new root above it whose only entry
// is the right-most pointer to the old root, so the tree grows at the top and
// every leaf stays at the same depth.
//
// Every change is written at once; pages are never freed or reused. Shared
// through the registry; used by one thread at a time.

#include "dbf_units/UDbfCursor.h"
#include "dbf_units/UDbfPagedFile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TIndexFile;

class TIndexPage {
public:
    TIndexPage(TIndexFile& file, int pageNo);

    int PageNo() const { return m_pageNo; }
    int EntryCount() const;
    void SetEntryCount(int count);
    bool IsLeaf() const { return Child(0) == 0; }
    // Keys this page may hold: KeysPerPage on a leaf, one less on an inner page.
    int Capacity() const;
    std::uint32_t Child(int entry) const;
    std::uint32_t RecNo(int entry) const;
    const std::uint8_t* Key(int entry) const;
    std::uint8_t* Entry(int entry);
    const std::uint8_t* Entry(int entry) const;
    void Write();

    int CurrentEntry = -1;
    // What one entry of this page counts for in a bookmark: (KeysPerPage + 1)
    // to the power of the levels below it (1 on a leaf).
    std::int64_t Weight = 1;

private:
    TIndexFile& m_file;
    int m_pageNo;
    std::array<std::uint8_t, 512> m_image{};
};

class TIndexFile : public TPagedFile {
public:
    TIndexFile(const std::string& fileName, bool createNew, bool autoCreate, bool readOnly);

    std::uint32_t RootPage() const;
    std::uint32_t LastPage() const;
    int KeyWidth() const { return m_keyWidth; }
    int KeyOffset() const { return m_keyOffset; }
    int KeysPerPage() const { return m_keysPerPage; }
    int EntrySize() const { return m_keyWidth + 8; }
    char KeyType() const { return static_cast<char>(Header()[9]); }
    // The key column name stored at offset 24 (at most 232 characters).
    std::string KeyColumnName() const;

    void SetupKeyColumn(int keyOffset, int keyWidth, const std::string& columnName);
    // Takes the key position in a table record for an index opened from a file.
    void SetKeyPosition(int keyOffset, int keyWidth);
    void ResetIndex();

    // Page images, checked against the file.
    void ReadPage(int pageNo, std::uint8_t* image);
    void WritePage(int pageNo, const std::uint8_t* image);
    int TakeNewPage();
    void SetRootPage(std::uint32_t page);

    // Key comparison: C keys as texts without regard to a..z case (stopping at
    // a zero byte), other key types as doubles.
    int CompareKeys(const std::uint8_t* a, const std::uint8_t* b) const;
    // The key of a table record: the column's bytes cut at a zero byte and
    // padded with blanks to KeyWidth.
    std::vector<std::uint8_t> KeyOf(const std::uint8_t* record, int recordSize) const;

private:
    void CheckHeader();
    int m_keyOffset = 0;
    int m_keyWidth = 0;
    int m_keysPerPage = 0;
};

class TIndexCursor : public TVirtualCursor {
public:
    explicit TIndexCursor(TIndexFile* file);

    TIndexFile& Index() const { return *m_index; }
    int Depth() const { return static_cast<int>(m_path.size()); }

    bool Next() override;
    bool Prev() override;
    void First() override;
    void Last() override;
    int GetPhysicalRecNo() override;
    // An upper bound of the keys, not their number: the number of positions
    // the bookmarks can name, (root entries + 1) times the weight of a root
    // entry, as if every page below the root were full. It never counts fewer
    // than the keys, so it serves as the end of a scroll range; counting the
    // keys themselves would read every page. TDbf::RecordCount gives it while
    // an index is active.
    int GetRecordCount() override;
    // The bookmark of the current entry (see GetBookmark), not a record number.
    int GetRecNo() override { return GetBookmark(); }
    void SetRecNo(int) override {}
    // The path's entry positions read as one number, each times its page's
    // Weight: it grows in key order, and GotoBookmark finds the path again.
    // It names a place in the tree, so a split can give an entry another one.
    int GetBookmark() override;
    void GotoBookmark(int bookmark) override;
    void InsertKey(int recNo, const std::uint8_t* record) override;
    void UpdateKey(int recNo, const std::uint8_t* oldRecord, const std::uint8_t* newRecord) override;

    // The table record size the keys are taken from (set by the engine).
    void SetRecordSizeOfTable(int size) { m_tableRecordSize = size; }
    // Root to the first leaf entry, as after opening.
    void BuildPath();

private:
    void LoadRoot();
    void DescendFirst(int level, bool last);
    void Truncate(int level);
    void LoadChild(int level);
    void SetWeights();
    // Builds the path for (key, recNo); returns true when that entry exists.
    bool Descend(const std::uint8_t* key, int recNo);
    int SearchPage(const TIndexPage& page, const std::uint8_t* key, int recNo, bool& found) const;
    void InsertAt(int level, int recNo, const std::uint8_t* key, std::uint32_t child);
    bool SplitFull(int level);
    void UpdateParentKeys(int level);
    void DeleteCurrent(int level);
    void InsertEntry(const std::uint8_t* key, int recNo);
    bool FindEntry(const std::uint8_t* key, int recNo);

    TIndexFile* m_index;
    std::vector<std::unique_ptr<TIndexPage>> m_path; // root first
    int m_tableRecordSize = 0;
};
