#pragma once
// TExportFile: the output file of a text, script or CSV export. It creates (or
// empties) the file, gathers what is written in a large buffer and hands it to
// the system in big write(2) calls, so a million short lines cost a few hundred
// system calls.
//
// Every failure raises Exception with the file's name and the system's own
// message ("Cannot write /dev/full: No space left on device"): creating the
// file, each write, and closing it (a failed close can be the first report of a
// lost write on some file systems). What was handed to the system before a
// failure stays in the file. The destructor, reached on an error path, still
// writes what is buffered (the rows so far) and closes the file, but reports
// nothing: call Close() to see the errors.
//
// Text may be written converted: WriteText takes UTF-8 and, when the file was
// given a code page (the OEM one for DOS files), converts it on the way.
//
// One thread at a time.

#include <cstddef>
#include <string>
#include <string_view>

class TExportFile {
public:
    // Creates the file, replacing one of that name. Raises when it cannot.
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
    // Flushes and closes; raises on any failure. Afterwards nothing may be written.
    void Close();

    const std::string& Path() const { return m_path; }

private:
    void WriteLarge(std::string_view bytes);
    void WriteConverted(std::string_view text);
    void WriteAll(const char* data, std::size_t size);
    [[noreturn]] void Fail(const char* what, int error) const;

    std::string m_path;
    std::string m_buffer;
    std::string m_codePage;
    int m_fd = -1;
};
