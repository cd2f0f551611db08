/*
 * Keeps a table's records in key order in a paged tree on disk, and walks, searches and changes
 * that tree. A cursor holds the chain of page images from root to leaf, and each page's
 * CurrentEntry names the child or record chosen there; moving, bookmarks, inserts and deletes all
 * work on this shared path. Pages are read when a path is built and written back as they change,
 * while root and last page numbers live in the file header. A new file needs SetupKeyColumn and
 * then ResetIndex before a cursor can load its root. An insert that finds a full leaf splits one
 * page and descends again, since a split leaves the path out of date.
 */
#include "dbf_units/UDbfIndex.h"

#include "dbf_units/Coding.h"
#include "dbf_units/DbfErrors.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int PageSize = 512;
// Bounds the path to 32 pages, so that a damaged file cannot make a descent run on. InsertEntry
// also derives its limit of 128 rounds from it.
constexpr int MaxDepth = 32;

// Changes only a to z, so 'a' (97) becomes 'A' (65) and bytes above 127 stay as they are. Key
// order therefore does not depend on the locale.
std::uint8_t UpperAscii(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
}

} // namespace

// ---- TIndexPage -------------------------------------------------------------

TIndexPage::TIndexPage(TIndexFile& file, int pageNo) : m_file(file), m_pageNo(pageNo) {
    // The image is loaded at once, so constructing a page throws when its number lies outside the
    // file.
    m_file.ReadPage(pageNo, m_image.data());
}

int TIndexPage::EntryCount() const {
    // The stored count is read as signed: 0xFFFFFFFF becomes -1 and is then raised to 0.
    const std::int64_t raw = static_cast<std::int32_t>(dbf::GetLE32(m_image.data()));
    // Never more entries than the page can hold, whatever it claims.
    const int fit = (PageSize - 4) / m_file.EntrySize() - (IsLeaf() ? 0 : 1);
    // With 10-byte keys an entry takes 18 bytes, so a leaf is cut to 508 / 18 = 28 entries and an
    // inner page to 27, leaving room for its right-most pointer.
    return static_cast<int>(std::clamp<std::int64_t>(raw, 0, std::max(fit, 0)));
}

// Changes the image only; the file sees the new count after Write.
void TIndexPage::SetEntryCount(int count) {
    dbf::PutLE32(m_image.data(), static_cast<std::uint32_t>(count));
}

int TIndexPage::Capacity() const {
    return IsLeaf() ? m_file.KeysPerPage() : m_file.KeysPerPage() - 1;
}

// The index is not checked here. On an inner page EntryCount itself is a valid index, that of the
// right-most pointer.
std::uint8_t* TIndexPage::Entry(int entry) {
    return m_image.data() + 4 + entry * m_file.EntrySize();
}
const std::uint8_t* TIndexPage::Entry(int entry) const {
    return m_image.data() + 4 + entry * m_file.EntrySize();
}
std::uint32_t TIndexPage::Child(int entry) const {
    return dbf::GetLE32(Entry(entry));
}
std::uint32_t TIndexPage::RecNo(int entry) const {
    return dbf::GetLE32(Entry(entry) + 4);
}
const std::uint8_t* TIndexPage::Key(int entry) const {
    return Entry(entry) + 8;
}
void TIndexPage::Write() {
    m_file.WritePage(m_pageNo, m_image.data());
}

// ---- TIndexFile -------------------------------------------------------------

TIndexFile::TIndexFile(const std::string& fileName, bool createNew, bool autoCreate, bool readOnly)
    : TPagedFile(fileName, createNew, autoCreate, readOnly) {
    // Header and record size are both one page, so page n starts at byte 512 * n and page 0 is the
    // header.
    SetHeaderSize(PageSize);
    SetRecordSize(PageSize);
    // A file just created has no header to check yet; SetupKeyColumn fills it in.
    if (!createNew && !IsNew())
        CheckHeader();
}

void TIndexFile::CheckHeader() {
    // The smallest valid index is the header plus page 1, which makes 1024 bytes.
    if (FileLength() < 2 * PageSize)
        throw EDbfFileError("Index file \"" + PathAsGiven() + "\" is too short (" +
                            std::to_string(FileLength()) + " bytes)");
    const int keyWidth = dbf::GetLE16(Header() + 12);
    if (keyWidth < 1 || keyWidth + 8 > (PageSize - 4) / 2)
        throw EDbfFileError("Index file \"" + PathAsGiven() + "\" has an invalid key width " +
                            std::to_string(keyWidth));
    // CompareKeys reads such keys as 8-byte doubles, so another width cannot be compared.
    if (KeyType() != 'C' && keyWidth != 8)
        throw EDbfFileError("Index file \"" + PathAsGiven() + "\" has numeric keys of width " +
                            std::to_string(keyWidth));
    m_keyWidth = keyWidth;
    // The 8 bytes set aside are the entry count and the child number of the right-most pointer.
    // The later test for three entries limits keys to 160 bytes: 504 / 168 is 3, but 504 / 169 is
    // only 2.
    const int fit = (PageSize - 8) / EntrySize();
    m_keysPerPage = std::clamp<int>(dbf::GetLE16(Header() + 14), 2, std::max(fit, 2));
    if (fit < 3)
        throw EDbfFileError("Index file \"" + PathAsGiven() + "\" has keys too wide for its pages");
}

std::uint32_t TIndexFile::RootPage() const {
    return dbf::GetLE32(Header());
}
std::uint32_t TIndexFile::LastPage() const {
    return dbf::GetLE32(Header() + 4);
}

void TIndexFile::SetRootPage(std::uint32_t page) {
    dbf::PutLE32(Header(), page);
    WriteHeader();
}

std::string TIndexFile::KeyColumnName() const {
    const char* name = reinterpret_cast<const char*>(Header() + 24);
    // The search is bounded, so a name without a closing zero ends after 232 bytes.
    const void* zero = std::memchr(name, 0, 232);
    return std::string(name, zero ? static_cast<const char*>(zero) : name + 232);
}

// Writes a fresh header and drops all pages. Root and last page already say 1, but that page does
// not exist until ResetIndex writes it, and ReadPage refuses it until then.
void TIndexFile::SetupKeyColumn(int keyOffset, int keyWidth, const std::string& columnName) {
    if (keyWidth < 1 || (PageSize - 8) / (keyWidth + 8) < 3)
        throw EDbfEngineError("Cannot create index based on field \"" + columnName + "\": its width " +
                              std::to_string(keyWidth) + " does not fit an index page");
    FillHeader(0);
    std::uint8_t* h = Header();
    dbf::PutLE32(h, 1);
    dbf::PutLE32(h + 4, 1);
    h[9] = 'C';
    dbf::PutLE16(h + 10, 0x5800);
    dbf::PutLE16(h + 12, static_cast<std::uint16_t>(keyWidth));
    dbf::PutLE16(h + 14, static_cast<std::uint16_t>(504 / (keyWidth + 8)));
    dbf::PutLE16(h + 18, static_cast<std::uint16_t>(keyWidth + 8));
    const std::string name = UpperCaseAscii(columnName).substr(0, 255);
    std::memcpy(h + 24, name.data(), name.size());
    WriteHeader();
    TruncateTo(PageSize);
    m_keyOffset = keyOffset;
    m_keyWidth = keyWidth;
    m_keysPerPage = 504 / (keyWidth + 8);
}

// The file stores the key width but not the column's place in the record, so the offset must come
// from the table. The widths must agree because the width fixes the size of every entry.
void TIndexFile::SetKeyPosition(int keyOffset, int keyWidth) {
    m_keyOffset = keyOffset;
    if (keyWidth != m_keyWidth)
        throw EDbfFileError("Index file \"" + PathAsGiven() + "\" has keys of width " +
                            std::to_string(m_keyWidth) + " for a column of width " +
                            std::to_string(keyWidth));
}

// Empties the index but keeps its key description: the file is cut to header and page 1, and a
// page of zeros is an empty leaf, since its first child is 0.
void TIndexFile::ResetIndex() {
    dbf::PutLE32(Header(), 1);
    dbf::PutLE32(Header() + 4, 1);
    WriteHeader();
    TruncateTo(2 * PageSize);
    std::array<std::uint8_t, PageSize> empty{};
    WritePage(1, empty.data());
}

void TIndexFile::ReadPage(int pageNo, std::uint8_t* image) {
    // The header block is not counted: a file of 2048 bytes has pages 1 to 3. Page 0, which marks
    // "no child", is refused too.
    const std::int64_t pages = FileLength() / PageSize - 1;
    if (pageNo < 1 || pageNo > pages)
        throw EDbfFileError("Index file \"" + PathAsGiven() + "\" is damaged: page " +
                            std::to_string(pageNo) + " lies outside the file");
    ReadRecord(pageNo, image);
}

void TIndexFile::WritePage(int pageNo, const std::uint8_t* image) {
    WriteRecord(pageNo, image);
}

// Appends an empty leaf and returns its number. The blank page has to be written here, because the
// caller builds a TIndexPage on it and ReadPage accepts only pages within the file length.
int TIndexFile::TakeNewPage() {
    const std::uint32_t page = LastPage() + 1;
    dbf::PutLE32(Header() + 4, page);
    WriteHeader();
    std::array<std::uint8_t, PageSize> empty{};
    WritePage(static_cast<int>(page), empty.data());
    return static_cast<int>(page);
}

int TIndexFile::CompareKeys(const std::uint8_t* a, const std::uint8_t* b) const {
    if (KeyType() != 'C' && m_keyWidth >= 8) {
        double x, y;
        // Copied rather than cast, as a key inside a page image need not be aligned for a double.
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    for (int i = 0; i < m_keyWidth; ++i) {
        const std::uint8_t ca = UpperAscii(a[i]);
        const std::uint8_t cb = UpperAscii(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both bytes are zero here, so the texts end together and whatever follows does not count.
        if (ca == 0)
            break;
    }
    return 0;
}

std::vector<std::uint8_t> TIndexFile::KeyOf(const std::uint8_t* record, int recordSize) const {
    std::vector<std::uint8_t> key(static_cast<std::size_t>(m_keyWidth), ' ');
    // A column that does not lie wholly inside the record gives an all-blank key instead of a read
    // past its end.
    if (m_keyOffset < 0 || m_keyOffset + m_keyWidth > recordSize)
        return key;
    const std::uint8_t* src = record + m_keyOffset;
    for (int i = 0; i < m_keyWidth && src[i] != 0; ++i)
        key[static_cast<std::size_t>(i)] = src[i];
    return key;
}

// ---- TIndexCursor -----------------------------------------------------------

TIndexCursor::TIndexCursor(TIndexFile* file) : TVirtualCursor(file), m_index(file) {}

void TIndexCursor::LoadRoot() {
    m_path.clear();
    m_path.push_back(std::make_unique<TIndexPage>(*m_index, static_cast<int>(m_index->RootPage())));
    m_path.back()->CurrentEntry = 0;
}

void TIndexCursor::Truncate(int level) {
    m_path.resize(static_cast<std::size_t>(level));
}

// Appends the page that the current entry of the given level points to; that level must be the
// last one in the path. The entry is clamped because GotoBookmark can leave it at -1.
void TIndexCursor::LoadChild(int level) {
    if (level + 1 >= MaxDepth)
        throw EDbfFileError("Index file \"" + m_index->PathAsGiven() + "\" is damaged: its tree is too deep");
    const TIndexPage& page = *m_path[static_cast<std::size_t>(level)];
    const std::uint32_t child = page.Child(std::clamp(page.CurrentEntry, 0, page.EntryCount()));
    // A page already on the path would be its own ancestor, and the descent would go round in a
    // circle.
    for (const auto& p : m_path)
        if (p->PageNo() == static_cast<int>(child))
            throw EDbfFileError("Index file \"" + m_index->PathAsGiven() + "\" is damaged: page " +
                                std::to_string(child) + " points back to itself");
    m_path.push_back(std::make_unique<TIndexPage>(*m_index, static_cast<int>(child)));
}

// Keeps the path down to the given level, whose CurrentEntry the caller has set, and reloads
// everything below it along the left or the right edge. On an inner page the last entry is
// EntryCount, the right-most pointer; on a leaf it is EntryCount - 1.
void TIndexCursor::DescendFirst(int level, bool last) {
    Truncate(level + 1);
    while (!m_path.back()->IsLeaf()) {
        LoadChild(static_cast<int>(m_path.size()) - 1);
        TIndexPage& page = *m_path.back();
        page.CurrentEntry = last ? (page.IsLeaf() ? page.EntryCount() - 1 : page.EntryCount()) : 0;
    }
    SetWeights();
}

// Works from the leaf up: with 28 keys per page the weights are 1, 29, 841 and so on, capped so
// that they fit a 32-bit bookmark.
void TIndexCursor::SetWeights() {
    std::int64_t weight = 1;
    for (auto it = m_path.rbegin(); it != m_path.rend(); ++it) {
        (*it)->Weight = weight;
        weight = std::min<std::int64_t>(weight * (m_index->KeysPerPage() + 1), INT32_MAX);
    }
}

void TIndexCursor::BuildPath() {
    LoadRoot();
    DescendFirst(0, false);
    m_path.back()->CurrentEntry = 0;
}

void TIndexCursor::First() {
    BuildPath();
    // Stands before the first entry, so that the following Next lands on entry 0. Last does the
    // mirror image for Prev.
    m_path.back()->CurrentEntry = -1;
}

void TIndexCursor::Last() {
    LoadRoot();
    TIndexPage& root = *m_path.front();
    root.CurrentEntry = root.IsLeaf() ? root.EntryCount() - 1 : root.EntryCount();
    DescendFirst(0, true);
    m_path.back()->CurrentEntry = m_path.back()->EntryCount();
}

bool TIndexCursor::Next() {
    if (m_path.empty())
        First();
    TIndexPage* leaf = m_path.back().get();
    if (leaf->CurrentEntry + 1 < leaf->EntryCount()) {
        ++leaf->CurrentEntry;
        return true;
    }
    for (;;) {
        // Climbs from the leaf's parent to the deepest page that still has an entry to the right.
        // An inner page may advance as far as EntryCount, because its right-most pointer is a
        // child as well.
        int l = static_cast<int>(m_path.size()) - 2;
        while (l >= 0 && m_path[static_cast<std::size_t>(l)]->CurrentEntry >=
                             m_path[static_cast<std::size_t>(l)]->EntryCount())
            --l;
        if (l < 0) {
            // Parks the cursor behind the last entry: GetPhysicalRecNo then gives -1, and Prev
            // returns to the last record.
            m_path.back()->CurrentEntry = m_path.back()->EntryCount();
            return false;
        }
        ++m_path[static_cast<std::size_t>(l)]->CurrentEntry;
        DescendFirst(l, false);
        leaf = m_path.back().get();
        leaf->CurrentEntry = 0;
        // An empty leaf is stepped over by going round the loop again.
        if (leaf->EntryCount() > 0)
            return true;
    }
}

bool TIndexCursor::Prev() {
    if (m_path.empty())
        Last();
    TIndexPage* leaf = m_path.back().get();
    if (leaf->CurrentEntry > 0) {
        // A position past the end is first cut to the count. On an empty leaf this gives -1, and
        // the search goes on in the subtree before.
        leaf->CurrentEntry = std::min(leaf->CurrentEntry, leaf->EntryCount()) - 1;
        if (leaf->CurrentEntry >= 0)
            return true;
    }
    for (;;) {
        int l = static_cast<int>(m_path.size()) - 2;
        while (l >= 0 && m_path[static_cast<std::size_t>(l)]->CurrentEntry <= 0)
            --l;
        if (l < 0) {
            m_path.back()->CurrentEntry = -1;
            return false;
        }
        --m_path[static_cast<std::size_t>(l)]->CurrentEntry;
        DescendFirst(l, true);
        leaf = m_path.back().get();
        leaf->CurrentEntry = leaf->EntryCount() - 1;
        if (leaf->CurrentEntry >= 0)
            return true;
    }
}

int TIndexCursor::GetPhysicalRecNo() {
    if (m_path.empty())
        return -1;
    const TIndexPage& leaf = *m_path.back();
    if (leaf.CurrentEntry < 0 || leaf.CurrentEntry >= leaf.EntryCount())
        return -1;
    return static_cast<int>(leaf.RecNo(leaf.CurrentEntry));
}

int TIndexCursor::GetRecordCount() {
    if (m_path.empty())
        BuildPath();
    const TIndexPage& root = *m_path.front();
    // A root with 3 keyed entries above leaves of 28 keys gives (3 + 1) * 29 = 116.
    return static_cast<int>(std::min<std::int64_t>((root.EntryCount() + 1) * root.Weight, INT32_MAX));
}

// Root entry 2 and leaf entry 5 with weights 29 and 1 give 2 * 29 + 5 = 63. The position before
// the first entry gives -1.
int TIndexCursor::GetBookmark() {
    std::int64_t code = 0;
    for (const auto& page : m_path)
        code += static_cast<std::int64_t>(page->CurrentEntry) * page->Weight;
    return static_cast<int>(std::clamp<std::int64_t>(code, INT32_MIN, INT32_MAX));
}

void TIndexCursor::GotoBookmark(int bookmark) {
    BuildPath(); // gives the depth and the weights
    const std::size_t depth = m_path.size();
    LoadRoot();
    std::int64_t code = bookmark;
    for (std::size_t level = 0; level < depth; ++level) {
        TIndexPage& page = *m_path[level];
        const std::int64_t weight = page.Weight = [&] {
            std::int64_t w = 1;
            for (std::size_t i = level + 1; i < depth; ++i)
                w *= m_index->KeysPerPage() + 1;
            return w;
        }();
        // Undoes GetBookmark level by level: 63 / 29 is entry 2, and the remaining 5 is the leaf
        // entry. For -1 the division yields 0 on the upper levels and leaves -1 for the leaf,
        // which is the state after First.
        std::int64_t entry = code / weight;
        code -= entry * weight;
        page.CurrentEntry = static_cast<int>(std::clamp<std::int64_t>(entry, -1, page.EntryCount()));
        if (page.IsLeaf())
            break;
        LoadChild(static_cast<int>(level));
    }
    SetWeights();
}

// Returns where the descent goes on or where the entry belongs. On a leaf holding record numbers 3
// and 7 under one key, a search for 5 returns the place of 7. On an inner page an equal key does
// not stop the search, so it continues in a later subtree; FindEntry makes up for that.
int TIndexCursor::SearchPage(const TIndexPage& page, const std::uint8_t* key, int recNo, bool& found) const {
    found = false;
    const int count = page.EntryCount();
    const bool leaf = page.IsLeaf();
    for (int i = 0; i < count; ++i) {
        const int c = m_index->CompareKeys(key, page.Key(i));
        if (c < 0)
            return i;
        if (c == 0 && leaf) {
            const int r = static_cast<int>(page.RecNo(i));
            if (r == recNo) {
                found = true;
                return i;
            }
            if (recNo < r)
                return i;
        }
    }
    return count;
}

bool TIndexCursor::Descend(const std::uint8_t* key, int recNo) {
    LoadRoot();
    for (;;) {
        TIndexPage& page = *m_path.back();
        bool found = false;
        page.CurrentEntry = SearchPage(page, key, recNo, found);
        if (page.IsLeaf()) {
            SetWeights();
            return found;
        }
        LoadChild(static_cast<int>(m_path.size()) - 1);
    }
}

// Puts an entry before the level's CurrentEntry and writes the page. The caller must have made
// sure there is room. A child of 0 means a leaf entry; otherwise the right-most pointer has to
// move along, so with 5 keyed entries and position 3 an inner page shifts 3 entries and a leaf 2.
void TIndexCursor::InsertAt(int level, int recNo, const std::uint8_t* key, std::uint32_t child) {
    TIndexPage& page = *m_path[static_cast<std::size_t>(level)];
    const int count = page.EntryCount();
    const bool leaf = page.IsLeaf() && child == 0;
    const int pos = std::clamp(page.CurrentEntry, 0, count);
    const int size = m_index->EntrySize();
    const int moving = (leaf ? count : count + 1) - pos;
    if (moving > 0)
        std::memmove(page.Entry(pos + 1), page.Entry(pos), static_cast<std::size_t>(moving * size));
    std::uint8_t* e = page.Entry(pos);
    dbf::PutLE32(e, child);
    dbf::PutLE32(e + 4, static_cast<std::uint32_t>(recNo));
    std::memcpy(e + 8, key, static_cast<std::size_t>(m_index->KeyWidth()));
    page.SetEntryCount(count + 1);
    page.CurrentEntry = pos;
    page.Write();
    // Only a new last leaf entry changes the subtree's last key. A page entered by a split goes in
    // before its old sibling, so the keys above stay right.
    if (leaf && pos == count)
        UpdateParentKeys(level);
}

// Carries a page's last key upward. It stops at the first ancestor reached through a keyed entry,
// because the pages above that one end in another subtree.
void TIndexCursor::UpdateParentKeys(int level) {
    const TIndexPage& page = *m_path[static_cast<std::size_t>(level)];
    const int count = page.EntryCount();
    if (count == 0 && page.IsLeaf())
        return;
    const std::uint8_t* last = page.IsLeaf() ? page.Key(count - 1) : page.Key(count);
    for (int l = level; l > 0; --l) {
        TIndexPage& parent = *m_path[static_cast<std::size_t>(l - 1)];
        if (parent.CurrentEntry < parent.EntryCount()) {
            std::memcpy(parent.Entry(parent.CurrentEntry) + 8, last,
                        static_cast<std::size_t>(m_index->KeyWidth()));
            parent.Write();
            return;
        }
        // The right-most pointer's key is not significant: the subtree's last
        // key belongs to the level above.
        std::memcpy(parent.Entry(parent.CurrentEntry) + 8, last,
                    static_cast<std::size_t>(m_index->KeyWidth()));
        parent.Write();
    }
}

// Splits one page and leaves the path stale, so the caller has to descend again. If the parent is
// full, only the parent is split in this call and the page itself waits for a later round.
bool TIndexCursor::SplitFull(int level) {
    if (level == 0) {
        const int oldRoot = m_path.front()->PageNo();
        const int newRoot = m_index->TakeNewPage();
        auto root = std::make_unique<TIndexPage>(*m_index, newRoot);
        root->SetEntryCount(0);
        dbf::PutLE32(root->Entry(0), static_cast<std::uint32_t>(oldRoot));
        // The new root's only pointer carries the old root's last key.
        const TIndexPage& old = *m_path.front();
        const int oc = old.EntryCount();
        if (oc > 0)
            std::memcpy(root->Entry(0) + 8, old.IsLeaf() ? old.Key(oc - 1) : old.Key(oc),
                        static_cast<std::size_t>(m_index->KeyWidth()));
        root->CurrentEntry = 0;
        root->Write();
        m_index->SetRootPage(static_cast<std::uint32_t>(newRoot));
        // The path gains a level at the front, so the old root is now level 1 and has a parent
        // that can take the new page's entry.
        m_path.insert(m_path.begin(), std::move(root));
        level = 1;
    }
    TIndexPage& parent = *m_path[static_cast<std::size_t>(level - 1)];
    if (parent.EntryCount() >= parent.Capacity()) {
        SplitFull(level - 1);
        return false;
    }
    TIndexPage& page = *m_path[static_cast<std::size_t>(level)];
    const int count = page.EntryCount();
    const bool leaf = page.IsLeaf();
    const int size = m_index->EntrySize();
    // With 28 entries and an insert at the end the cut is 26: 26 entries move out and 2 stay. A
    // full leaf of only three is cut at 2 and keeps one.
    const int s = std::clamp(page.CurrentEntry, 2, std::max(count - 2, 2));
    const int newNo = m_index->TakeNewPage();
    TIndexPage fresh(*m_index, newNo);
    std::memcpy(fresh.Entry(0), page.Entry(0), static_cast<std::size_t>(s * size));
    // An inner page turns its last moved entry into the right-most pointer, which is not counted.
    // With 27 keyed entries cut at 20, the new page has 19 plus a pointer and the old one 7 plus a
    // pointer.
    fresh.SetEntryCount(leaf ? s : s - 1);
    const int rest = (leaf ? count : count + 1) - s;
    std::memmove(page.Entry(0), page.Entry(s), static_cast<std::size_t>(rest * size));
    page.SetEntryCount(count - s);
    fresh.Write();
    page.Write();
    std::vector<std::uint8_t> lastKey(fresh.Key(s - 1), fresh.Key(s - 1) + m_index->KeyWidth());
    // The parent's CurrentEntry still points to the old page, so the new page with the smaller
    // keys lands directly before it.
    InsertAt(level - 1, 0, lastKey.data(), static_cast<std::uint32_t>(newNo));
    return false;
}

void TIndexCursor::InsertEntry(const std::uint8_t* key, int recNo) {
    // Each round splits one page. With leaf and parent both full, the first round splits the
    // parent, the second the leaf, and the third inserts. The cursor ends on the inserted entry.
    for (int attempt = 0; attempt < 4 * MaxDepth; ++attempt) {
        if (Descend(key, recNo))
            return; // already indexed
        const int leafLevel = static_cast<int>(m_path.size()) - 1;
        TIndexPage& leaf = *m_path.back();
        if (leaf.EntryCount() < leaf.Capacity()) {
            InsertAt(leafLevel, recNo, key, 0);
            return;
        }
        SplitFull(leafLevel);
    }
    throw Exception("Assertion failure (index insert did not settle)");
}

// Removes the entry the path stands on, and climbs when that leaves a page without entries. The
// path is not repaired, so it must be rebuilt before further use.
void TIndexCursor::DeleteCurrent(int level) {
    TIndexPage& page = *m_path[static_cast<std::size_t>(level)];
    const int count = page.EntryCount();
    const bool leaf = page.IsLeaf();
    const int pos = page.CurrentEntry;
    if (pos < 0 || pos > (leaf ? count - 1 : count))
        throw Exception("Assertion failure (no current index entry)");
    const int size = m_index->EntrySize();
    if (!leaf && pos == count) {
        // Removing the right-most pointer: the last keyed entry takes its place.
        if (count == 0) {
            // A first child of 0 makes the page count as a leaf. When this reaches the root, the
            // tree is a single empty leaf again and can take new keys.
            dbf::PutLE32(page.Entry(0), 0); // no children left: an empty page
            page.Write();
            if (level > 0)
                DeleteCurrent(level - 1);
            return;
        }
        // Lowering the count is enough: the entry now at index count - 1 is read as the right-most
        // pointer. Its key becomes the subtree's last key and is passed upward.
        page.SetEntryCount(count - 1);
        page.Write();
        UpdateParentKeys(level);
        return;
    }
    const int moving = (leaf ? count : count + 1) - pos - 1;
    if (moving > 0)
        std::memmove(page.Entry(pos), page.Entry(pos + 1), static_cast<std::size_t>(moving * size));
    page.SetEntryCount(count - 1);
    page.Write();
    if (leaf) {
        if (count - 1 == 0) {
            // An empty leaf loses its entry in the parent; an empty root leaf simply stays.
            if (level > 0)
                DeleteCurrent(level - 1);
        } else if (pos == count - 1) {
            UpdateParentKeys(level);
        }
    }
}

// Leaves the path on the entry for exactly this key and record number, ready for DeleteCurrent.
// Descend alone misses an entry that ends its subtree, as the inner key then equals the wanted key
// and the search passes by it.
bool TIndexCursor::FindEntry(const std::uint8_t* key, int recNo) {
    if (Descend(key, recNo))
        return true;
    // An equal key may sit at the end of the subtree before: walk from there.
    LoadRoot();
    for (;;) {
        TIndexPage& page = *m_path.back();
        int pos = 0;
        const int count = page.EntryCount();
        while (pos < count && m_index->CompareKeys(page.Key(pos), key) < 0)
            ++pos;
        // The leaf position is set one short, because the loop below begins with Next, which also
        // crosses into the following leaf if needed.
        page.CurrentEntry = page.IsLeaf() ? pos - 1 : pos;
        if (page.IsLeaf())
            break;
        LoadChild(static_cast<int>(m_path.size()) - 1);
    }
    SetWeights();
    while (Next()) {
        const TIndexPage& leaf = *m_path.back();
        const int c = m_index->CompareKeys(leaf.Key(leaf.CurrentEntry), key);
        // Keys only grow from here, so the first greater one ends the search.
        if (c > 0)
            return false;
        if (c == 0 && static_cast<int>(leaf.RecNo(leaf.CurrentEntry)) == recNo)
            return true;
    }
    return false;
}

void TIndexCursor::InsertKey(int recNo, const std::uint8_t* record) {
    if (m_index->KeyWidth() == 0)
        return;
    const std::vector<std::uint8_t> key = m_index->KeyOf(record, m_tableRecordSize);
    InsertEntry(key.data(), recNo);
}

void TIndexCursor::UpdateKey(int recNo, const std::uint8_t* oldRecord, const std::uint8_t* newRecord) {
    if (m_index->KeyWidth() == 0)
        return;
    const std::vector<std::uint8_t> oldKey = m_index->KeyOf(oldRecord, m_tableRecordSize);
    const std::vector<std::uint8_t> newKey = m_index->KeyOf(newRecord, m_tableRecordSize);
    // Compares the bytes exactly, unlike CompareKeys: a change from "abc" to "ABC" keeps its place
    // in the order but still replaces the stored key.
    if (oldKey == newKey)
        return;
    // The changed record's own entry, wherever the cursor stands.
    if (FindEntry(oldKey.data(), recNo))
        DeleteCurrent(static_cast<int>(m_path.size()) - 1);
    // The new key goes in even when no old entry was found, so the record is indexed afterwards in
    // either case.
    InsertEntry(newKey.data(), recNo);
}
