#pragma once
// TDBTFile: the memo file beside a table (found by DbfCompanionFiles.h; this
// engine writes the table's stem with ".dbt"), a paged
// file whose records are blocks and whose header is block 0. M, B and G columns
// hold a block number as text; the value occupies that block and the next ones.
//
// Header (block 0), little-endian:
//   offset  width  meaning
//   0       4      NextFreeBlock: the first block after all used ones (0 counts as 1)
//   4       16     not used (kept)
//   20      2      block size; used when a multiple of 128 other than 0, else 512
//   22      ..     not used (kept)
//
// dBase IV form (MemoVersion 3 and above), value starting in block B:
//   0  4  FF FF 08 00
//   4  4  length of the value + 8
//   8  .. the value, continued in blocks B + 1, B + 2, ... without headers;
//         the rest of its last block is filled with 1F bytes when written
// dBase III form (MemoVersion below 3; BlockSize is always 512): the value from
// the first byte of block B on, ended by 1A 1A (zero bytes are
// part of the value; the end of the file also ends it).
//
// FoxPro form (".fpt" files, opened with foxPro set), big-endian:
//   header (512 bytes): 0 4 NextFreeBlock; 6 2 block size (0 means 1 byte)
//   value in block B, at B * block size:
//     0  4  type: 1 text, 0 picture, 2 object
//     4  4  length of the value
//     8  .. the value, continued over the next blocks
// The form is only read here: WriteMemoValue raises for it.
//
// A value that grows past its blocks is appended at NextFreeBlock; one that
// keeps or shrinks its number of blocks is written over the old one. Blocks are
// never reused. Block numbers or lengths that run past the end of the file read
// only what the file holds (never more than the file's length), so a damaged
// memo file gives a short or empty value, never an overrun.
//
// Opened with CreateNew, an existing file is emptied and gets a new header.
//
// Shared through the registry; used by one thread at a time.

#include "dbf_units/UDbfPagedFile.h"

#include <cstdint>
#include <string>

class TDBTFile : public TPagedFile {
public:
    TDBTFile(const std::string& fileName, bool createNew, bool autoCreate, bool readOnly, int memoVersion,
             bool foxPro = false);

    int MemoVersion() const { return m_memoVersion; }
    bool IsFoxPro() const { return m_foxPro; }
    int BlockSize() const { return RecordSize(); }
    std::uint32_t NextFreeBlock() const;

    // Appends the value stored from `block` to `stream`; block 0 loads nothing.
    void ReadMemoValue(std::int64_t block, std::string& stream);
    // Stores `stream` and returns its first block (0 for an empty value).
    std::uint32_t WriteMemoValue(const std::string& stream, std::int64_t oldBlock, std::int64_t oldLength);

private:
    void SetNextFreeBlock(std::uint32_t block);
    void ReadFoxProValue(std::int64_t block, std::string& stream);
    int m_memoVersion;
    bool m_foxPro;
    int m_foxBlockSize = 0;
};
