#pragma once
// Reading CSV, record by record, as leniently as the usual readers where no
// text is lost: fields separated by commas; records ended by CR LF, LF or a
// lone CR (mixed in one file too) or by the end of the file; lines with no
// characters at all between records are skipped. A field that starts with a
// double quote is quoted: it runs to the closing quote and may hold commas,
// line breaks (kept as they stand) and doubled quotes (one quote each). A
// quote anywhere else in an unquoted field is text ("37°36'37.8\"N"). A UTF-8
// byte-order mark at the start of the file is skipped. Bytes are returned as
// they stand; any code-page conversion is the caller's.
//
// With an escape character (MySQL's LOAD DATA reads '\\' so by default), the
// character after it is taken as data in quoted and unquoted fields alike,
// never ending a field or its quotes: \0 is NUL, \b backspace, \n LF, \r CR,
// \t TAB, \Z Ctrl+Z, any other character stands for itself; a field that is
// exactly \N, quoted or not, is NULL (Null), as is the word NULL unquoted, as
// LOAD DATA reads them.
//
// A malformed quoted field raises Exception naming the file and the line:
// text after a closing quote, a quoted field still open at the end of the
// file (the line where it opened).
//
// The reader does not own the file; it reads it through a buffer of its own.
// One thread at a time.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct TCsvField {
    std::string Text;
    bool Quoted = false; // written between quotes: "" is the empty string, not NULL
    bool Null = false;   // \N with an escape character
};

class TCsvReader {
public:
    // `fileName` is used in error messages only; `escape` 0: none.
    TCsvReader(std::FILE* file, std::string fileName, char escape = 0);

    // Reads the next record; false at the end of the file. A file that ends
    // with a line break has no record after it.
    bool ReadRecord();
    // The fields of the record read last (FieldCount() of them; the vector's
    // strings are reused from record to record).
    const std::vector<TCsvField>& Fields() const { return m_fields; }
    std::vector<TCsvField>& Fields() { return m_fields; }
    std::size_t FieldCount() const { return m_count; }
    // Line of the file (1-based) where the record read last starts.
    int RecordLine() const { return m_recordLine; }
    // `fileName` as given: the start of every error message.
    const std::string& FileName() const { return m_fileName; }

private:
    static constexpr int End = -1;
    int Get() {
        if (m_pos == m_size && !Fill())
            return End;
        return static_cast<unsigned char>(m_buffer[m_pos++]);
    }
    int Peek() {
        if (m_pos == m_size && !Fill())
            return End;
        return static_cast<unsigned char>(m_buffer[m_pos]);
    }
    bool Fill();
    TCsvField& NextField();
    // Appends the escaped character `c` (read after the escape) to `field`.
    void AddEscaped(TCsvField& field, int c);
    // Counts a line end whose first character `c` was just read (CR LF
    // taken whole); false when `c` is no line end.
    bool EndLine(int c);
    [[noreturn]] void Fail(int line, const std::string& what) const;

    std::FILE* m_file;
    std::string m_fileName;
    int m_escape;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_size = 0;
    bool m_started = false;
    int m_line = 1;
    int m_recordLine = 0;
    std::vector<TCsvField> m_fields;
    std::size_t m_count = 0;
};
