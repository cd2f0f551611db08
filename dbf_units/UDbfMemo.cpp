#include "dbf_units/UDbfMemo.h"

#include "dbf_units/Coding.h"
#include "dbf_units/DbfErrors.h"

#include <algorithm>
#include <cstring>
#include <vector>

TDBTFile::TDBTFile(const std::string& fileName, bool createNew, bool autoCreate, bool readOnly,
                   int memoVersion, bool foxPro)
    : TPagedFile(fileName, createNew, autoCreate, readOnly), m_memoVersion(memoVersion), m_foxPro(foxPro) {
    if (foxPro) {
        if (createNew || IsNew())
            throw EDbfFileError("FoxPro memo files are read only: " + PathAsGiven());
        // This header stays 512 bytes whatever the block size, so values are found by block *
        // m_foxBlockSize and not by record number. Size bytes 00 40 give blocks of 64 bytes.
        SetHeaderSize(512);
        const int blockSize = (Header()[6] << 8) | Header()[7];
        m_foxBlockSize = blockSize == 0 ? 1 : blockSize;
        SetRecordSize(m_foxBlockSize);
        return;
    }
    SetHeaderSize(512);
    if (createNew || IsNew()) {
        // A new table's memo file starts empty: blocks of an earlier file of
        // that name belong to no record of the new table.
        if (!IsNew())
            TruncateTo(0);
        // Truncating leaves the old header bytes in memory, so they are cleared here. The first
        // free block is 1 because block 0 is the header.
        FillHeader(0);
        dbf::PutLE32(Header(), 1);
        TPagedFile::WriteHeader();
    }
    int blockSize = dbf::GetLE16(Header() + 20);
    if (blockSize == 0 || blockSize % 128 != 0) {
        // The replacement is made in memory; for an existing file it reaches the disk with the
        // next header write.
        blockSize = 512;
        dbf::PutLE16(Header() + 20, 512);
    }
    if (m_memoVersion < 3)
        blockSize = 512;
    // Keep the header's block size field in memory across the re-read.
    std::vector<std::uint8_t> first(Header(), Header() + 512);
    // With header and record size equal, RecordOffset(n) is n * blockSize: block 3 of 512 bytes
    // lies at 512 + 2 * 512 = 1536.
    SetRecordSize(blockSize);
    SetHeaderSize(blockSize);
    std::memcpy(Header(), first.data(), std::min(512, blockSize));
}

std::uint32_t TDBTFile::NextFreeBlock() const {
    return m_foxPro ? dbf::GetBE32(Header()) : dbf::GetLE32(Header());
}

void TDBTFile::ReadFoxProValue(std::int64_t block, std::string& stream) {
    // A block past the file holds nothing. Checked before the block's offset
    // is reckoned: a record may name a block of any number of digits, whose
    // offset would overflow and wrap around to a block of the file.
    if (block > FileLength() / m_foxBlockSize)
        return;
    const std::int64_t at = block * m_foxBlockSize;
    std::uint8_t head[8];
    if (at < 512 || ReadAtPartial(at, head, sizeof head) != static_cast<std::int64_t>(sizeof head))
        return; // a block inside the header or past the file holds nothing
    // Never take more than the file holds after the block's head.
    const std::int64_t length =
        std::min<std::int64_t>(dbf::GetBE32(head + 4), std::max<std::int64_t>(FileLength() - at - 8, 0));
    if (length <= 0)
        return;
    const std::size_t start = stream.size();
    stream.resize(start + static_cast<std::size_t>(length));
    const std::int64_t got = ReadAtPartial(at + 8, stream.data() + start, static_cast<std::size_t>(length));
    stream.resize(start + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
}

void TDBTFile::SetNextFreeBlock(std::uint32_t block) {
    dbf::PutLE32(Header(), block);
}

void TDBTFile::ReadMemoValue(std::int64_t block, std::string& stream) {
    if (m_foxPro) {
        if (block > 0)
            ReadFoxProValue(block, stream);
        return;
    }
    const int bs = BlockSize();
    if (block <= 0 || bs <= 0)
        return;
    const std::int64_t lastBlock = FileLength() / bs; // a block starting past the file holds nothing
    if (block > lastBlock || block > INT32_MAX)
        return;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bs));
    // Block n begins at n * BlockSize: record n + 1 of the paged file (header = block 0).
    auto readBlock = [&](std::int64_t n) -> int {
        std::fill(buffer.begin(), buffer.end(), 0);
        return ReadRecordPartial(static_cast<int>(n), buffer.data());
    };
    if (m_memoVersion >= 3) {
        const int got = readBlock(block);
        if (got < 8 || buffer[0] != 0xFF || buffer[1] != 0xFF || buffer[2] != 0x08 || buffer[3] != 0x00)
            return;
        const std::uint32_t total = dbf::GetLE32(buffer.data() + 4);
        if (total <= 8)
            return;
        // Never take more than the file can hold from this block on.
        const std::int64_t available = FileLength() - block * bs - 8;
        std::int64_t due = std::min<std::int64_t>(total - 8, std::max<std::int64_t>(available, 0));
        const std::int64_t first = std::min<std::int64_t>(due, std::min(got, bs) - 8);
        stream.append(reinterpret_cast<const char*>(buffer.data() + 8), static_cast<std::size_t>(first));
        due -= first;
        std::int64_t n = block + 1;
        while (due > 0) {
            const int g = readBlock(n++);
            if (g <= 0)
                break;
            const std::int64_t take = std::min<std::int64_t>(due, g);
            stream.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(take));
            due -= take;
        }
        return;
    }
    bool previousEndedWith1A = false;
    for (std::int64_t n = block; n <= lastBlock; ++n) {
        const int got = readBlock(n);
        if (got <= 0)
            return;
        // The 1A 1A marker ends a value: zero bytes are part of it (a
        // picture or other bytes kept in a dBase III memo). So does a lone 1A
        // with only zeros after it in its block, as writers that end a value
        // with one marker and pad the block leave it.
        const int held = std::min(got, bs);
        auto zerosFrom = [&](int from) {
            for (int q = from; q < held; ++q)
                if (buffer[static_cast<std::size_t>(q)] != 0)
                    return false;
            return true;
        };
        for (int p = 0; p < held; ++p) {
            const std::uint8_t c = buffer[static_cast<std::size_t>(p)];
            if (c != 0x1A)
                continue;
            const bool end = (p + 1 < held && buffer[static_cast<std::size_t>(p) + 1] == 0x1A) ||
                             (p == 0 && previousEndedWith1A) || (p + 1 < held && zerosFrom(p + 1));
            if (end) {
                if (p == 0 && previousEndedWith1A && !stream.empty())
                    stream.pop_back();
                stream.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(p));
                return;
            }
        }
        stream.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(held));
        if (held < bs)
            return; // the file ends without a marker
        previousEndedWith1A = buffer[static_cast<std::size_t>(bs) - 1] == 0x1A;
    }
}

std::uint32_t TDBTFile::WriteMemoValue(const std::string& stream, std::int64_t oldBlock,
                                       std::int64_t oldLength) {
    if (m_foxPro)
        throw EDbfFileError("FoxPro memo files are read only: " + PathAsGiven());
    const std::int64_t length = static_cast<std::int64_t>(stream.size());
    // Nothing is written for an empty value; 0 is the block number that ReadMemoValue loads as
    // nothing.
    if (length == 0)
        return 0;
    const int bs = BlockSize();
    const bool dbase4 = m_memoVersion >= 3;
    const std::int64_t h = dbase4 ? 8 : 0;
    const std::int64_t t = dbase4 ? 0 : 2;
    // Rounds up, counting the head or the two end bytes. In dBase IV form with 512-byte blocks,
    // 504 bytes need one block and 505 need two.
    const std::int64_t blocks = (h + length + t + bs - 1) / bs;
    // Counts oldLength alone, without head or end bytes, so a value near a block boundary may be
    // appended although its old blocks would have held it.
    const std::int64_t oldBlocks = (oldLength + bs - 1) / bs;
    std::int64_t first;
    const bool append = oldBlock <= 0 || oldBlocks < blocks;
    if (append) {
        if (NextFreeBlock() == 0)
            SetNextFreeBlock(1);
        first = NextFreeBlock();
    } else {
        first = oldBlock;
    }
    if (first + blocks > INT32_MAX)
        throw EDbfFileError("Memo file \"" + PathAsGiven() + "\" is full");
    // Sized in whole blocks, so the next value can start on a block boundary. In dBase III form
    // the bytes after 1A 1A remain zero.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(blocks * bs), 0);
    std::size_t at = 0;
    if (dbase4) {
        image[0] = 0xFF;
        image[1] = 0xFF;
        image[2] = 0x08;
        image[3] = 0x00;
        dbf::PutLE32(image.data() + 4, static_cast<std::uint32_t>(length + 8));
        at = 8;
    }
    std::memcpy(image.data() + at, stream.data(), stream.size());
    at += stream.size();
    if (dbase4) {
        // The rest of the last block holds field terminators: readers that
        // take the length field as the value's own length stop there.
        std::fill(image.begin() + static_cast<std::ptrdiff_t>(at), image.end(), 0x1F);
    } else {
        image[at] = 0x1A;
        image[at + 1] = 0x1A;
    }
    SeekToRecord(static_cast<int>(first));
    WriteBytes(image.data(), image.size());
    // The counter moves after the value is handed over, so a write that raises above leaves it
    // unchanged. Writing over old blocks needs no header change.
    if (append) {
        SetNextFreeBlock(static_cast<std::uint32_t>(first + blocks));
        if (dbf::GetLE16(Header() + 20) == 0)
            dbf::PutLE16(Header() + 20, static_cast<std::uint16_t>(bs));
        TPagedFile::WriteHeader();
    }
    return static_cast<std::uint32_t>(first);
}
