#include "data/CsvReader.h"

#include "platform/core/Exception.h"

#include <cerrno>
#include <cstring>

TCsvReader::TCsvReader(std::FILE* file, std::string fileName, char escape)
    : m_file(file), m_fileName(std::move(fileName)), m_escape(static_cast<unsigned char>(escape)),
      m_buffer(1 << 16) {}

bool TCsvReader::Fill() {
    m_pos = 0;
    m_size = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
    if (m_size == 0 && std::ferror(m_file))
        throw Exception("Can`t read file " + m_fileName + ": " + std::strerror(errno));
    return m_size > 0;
}

void TCsvReader::Fail(int line, const std::string& what) const {
    throw Exception(m_fileName + ", line " + std::to_string(line) + ": " + what);
}

bool TCsvReader::EndLine(int c) {
    if (c == '\r') {
        if (Peek() == '\n')
            Get();
    } else if (c != '\n') {
        return false;
    }
    ++m_line;
    return true;
}

TCsvField& TCsvReader::NextField() {
    if (m_count == m_fields.size())
        m_fields.emplace_back();
    TCsvField& field = m_fields[m_count++];
    field.Text.clear();
    field.Quoted = false;
    field.Null = false;
    return field;
}

void TCsvReader::AddEscaped(TCsvField& field, int c) {
    switch (c) {
    case '0':
        field.Text += '\0';
        break;
    case 'b':
        field.Text += '\b';
        break;
    case 'n':
        field.Text += '\n';
        break;
    case 'r':
        field.Text += '\r';
        break;
    case 't':
        field.Text += '\t';
        break;
    case 'Z':
        field.Text += '\x1a';
        break;
    default:
        field.Text += static_cast<char>(c);
        break;
    }
}

bool TCsvReader::ReadRecord() {
    if (!m_started) {
        m_started = true;
        static const unsigned char bom[] = {0xEF, 0xBB, 0xBF};
        if (Peek() == bom[0] && m_size - m_pos >= 3 && std::memcmp(&m_buffer[m_pos], bom, 3) == 0)
            m_pos += 3;
    }
    m_count = 0;
    int c = Get();
    // Blank lines between records hold no record.
    while (EndLine(c))
        c = Get();
    if (c == End)
        return false;
    m_recordLine = m_line;
    for (;;) {
        TCsvField& field = NextField();
        // Bytes of the field's data as written, and whether they start with
        // the escape and N: exactly those two are NULL.
        std::size_t written = 0;
        bool nullEscape = false;
        if (c == '"') {
            field.Quoted = true;
            const int openLine = m_line;
            for (;;) {
                c = Get();
                if (c == End)
                    Fail(openLine, "a quoted field is not closed before the end of the file");
                if (m_escape != 0 && c == m_escape) {
                    c = Get();
                    if (c == End)
                        Fail(openLine, "a quoted field is not closed before the end of the file");
                    if (c == '\n' || (c == '\r' && Peek() != '\n'))
                        ++m_line;
                    nullEscape = nullEscape || (written == 0 && c == 'N');
                    written += 2;
                    AddEscaped(field, c);
                    continue;
                }
                if (c == '"') {
                    if (Peek() != '"')
                        break;
                    Get();
                } else if (c == '\n' || (c == '\r' && Peek() != '\n')) {
                    ++m_line; // the line break stays in the text as written
                }
                ++written;
                field.Text += static_cast<char>(c);
            }
            field.Null = nullEscape && written == 2;
            c = Get();
            if (c == ',') {
                c = Get();
                continue;
            }
            if (c == End || EndLine(c))
                return true;
            Fail(m_line, "text after the closing quote of a field");
        }
        for (;;) {
            if (c == ',' || c == '\n' || c == '\r' || c == End)
                break;
            if (m_escape != 0 && c == m_escape) {
                const int next = Get();
                if (next == End) {
                    // An escape that ends the file stands for itself.
                    field.Text += static_cast<char>(c);
                    c = End;
                    break;
                }
                if (next == '\n' || (next == '\r' && Peek() != '\n'))
                    ++m_line;
                nullEscape = nullEscape || (written == 0 && next == 'N');
                written += 2;
                AddEscaped(field, next);
                c = Get();
                continue;
            }
            // A quote inside an unquoted field is text, as the usual readers take it.
            ++written;
            field.Text += static_cast<char>(c);
            c = Get();
        }
        // LOAD DATA also reads the word NULL unquoted as NULL.
        field.Null = (nullEscape && written == 2) || (m_escape != 0 && field.Text == "NULL" && written == 4);
        if (c == ',') {
            c = Get();
            continue;
        }
        EndLine(c);
        return true;
    }
}
