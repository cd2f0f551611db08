#pragma once
// TExportFile: the output file of a text, script or CSV export (and of a
// saved query file). What is written goes to a temporary file beside the
// target, gathered in a large buffer and handed to the system in big write(2)
// calls, so a million short lines cost a few hundred system calls. Close()
// flushes it to disk and renames it over the target: the target is either the
// old file or the whole new one, never a cut one, whatever happens meanwhile
// (a full disk, a kill, a power cut). A stopped export closes as usual: its
// file holds the rows written so far and is valid.
//
// A target that exists and is no regular file (a device, a pipe) is written
// directly, as there is nothing to replace.
//
// Every failure raises Exception with the file's name and the system's own
// message ("Cannot write /dev/full: No space left on device"): creating the
// file, each write, syncing and renaming it. After a failure, and when the
// file is destroyed without Close() (on an error path), the temporary file is
// removed and the target stays as it was. A temporary file that a killed
// export left behind (".name.querbit-<pid>-<n>", locked while in use) is
// removed by the next export to the same target.
//
// Text may be written converted: WriteText takes UTF-8 and, when the file was
// given a code page (the OEM one for DOS files), converts it on the way.
//
// One thread at a time.

#include <cstddef>
#include <string>
#include <string_view>

// A new name for a temporary file beside `target` (".name.querbit-<pid>-<n>"),
// and the removal of such files that killed exports to `target` left (those
// of this user that no live export holds locked).
std::string ExportTemporaryName(const std::string& target);
void RemoveExportLeftovers(const std::string& target);
// Puts `from` in place of `to` and makes the rename durable; raises with the
// system's reason.
void ReplaceExportFile(const std::string& from, const std::string& to);

class TExportFile {
public:
    // Creates the temporary file beside `path`. Raises when it cannot.
    explicit TExportFile(std::string path, std::size_t bufferSize = 1 << 20);
    ~TExportFile();
    TExportFile(const TExportFile&) = delete;
    TExportFile& operator=(const TExportFile&) = delete;

    // UTF-8 text, converted to `codePage` when one is set (empty: as it is).
    void SetCodePage(std::string codePage) { m_codePage = std::move(codePage); }
    void WriteText(std::string_view text) {
        if (m_codePage.empty())
            Write(text);
        else
            WriteConverted(text);
    }

    void Write(std::string_view bytes) {
        if (bytes.size() <= m_buffer.capacity() - m_buffer.size())
            m_buffer.append(bytes);
        else
            WriteLarge(bytes);
    }
    // Hands the buffer to the system.
    void Flush();
    // Flushes, syncs, closes and puts the file in place of the target;
    // raises on any failure (the target then stays as it was). Afterwards
    // nothing may be written.
    void Close();
    // Gives up the file: the temporary one is removed, the target untouched.
    void Discard();

    const std::string& Path() const { return m_path; }
    // Where the bytes go until Close() (the target itself when written directly).
    const std::string& WritingPath() const { return m_writing; }

private:
    void WriteLarge(std::string_view bytes);
    void WriteConverted(std::string_view text);
    void WriteAll(const char* data, std::size_t size);
    [[noreturn]] void Fail(const char* what, int error) const;

    std::string m_path;
    std::string m_writing; // the temporary file, or m_path when written directly
    std::string m_buffer;
    std::string m_codePage;
    int m_fd = -1;
};
