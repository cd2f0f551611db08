#include "platform/ini/IniFile.h"

#include "platform/core/Exception.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------- text helpers

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// What reading does to a stored value after trimming: one pair of matching
// enclosing quotes goes.
std::string Unquote(std::string value) {
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The stored form of a value, chosen so that trimming and Unquote give the
// value back unchanged.
std::string EncodeValue(const std::string& value) {
    if (value.empty())
        return value;
    const bool losesQuotes = value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
    if (losesQuotes || IsBlank(value.front()) || IsBlank(value.back()))
        return '"' + value + '"';
    return value;
}

// Cuts UTF-8 text after maxChars code points (continuation bytes stay with
// the character they belong to, so the result is never split inside one).
std::string CutToChars(std::string value, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if ((byte & 0xC0) != 0x80) {
            if (chars == maxChars) {
                value.resize(i);
                break;
            }
            ++chars;
        }
    }
    return value;
}

// ---------------------------------------------------------------- file access

enum class TReadState { Read, Missing, Unreadable };

TReadState ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? TReadState::Missing : TReadState::Unreadable;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            content.clear();
            return TReadState::Unreadable;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return TReadState::Read;
}

[[noreturn]] void ThrowUnableToWrite(const std::string& path, const std::string& reason = {}) {
    throw Exception("Unable to write to " + path + (reason.empty() ? std::string() : ": " + reason));
}

bool WriteAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the file at path by content: a temporary file in the same
// folder is written, flushed to disk and renamed over the old one, so the
// file is either the old one or the new one, never a mixture.
void ReplaceFile(const std::string& path, const std::string& content) {
    namespace fs = std::filesystem;
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Write through a symbolic link to the file it names.
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        ThrowUnableToWrite(path);

    const fs::path targetPath(target);
    const std::string folder = targetPath.parent_path().string();
    static std::atomic<unsigned> counter{0};
    std::string tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = folder + "/." + targetPath.filename().string() + ".tmp" + std::to_string(::getpid()) +
                   "-" + std::to_string(counter.fetch_add(1));
        fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        ThrowUnableToWrite(path);

    bool ok = true;
    if (exists && ::fchmod(fd, st.st_mode & 07777) != 0)
        ok = false;
    ok = ok && WriteAll(fd, content);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempName.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempName.c_str());
        ThrowUnableToWrite(path);
    }
    // Make the rename itself durable; the new file is in place already, so
    // a failure here is not a failed write.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// ---------------------------------------------------------------- document

enum class TLineKind { Other, Section, Key };

struct TLine {
    std::string Text; // the line without its line ending
    std::string Eol;  // "\n", "\r\n" or "" (last line without one)
    TLineKind Kind = TLineKind::Other;
    std::string Name;  // trimmed section or key name
    std::string Value; // trimmed stored value (keys only)
    int Section = -1;  // index of the header line this line belongs to
};

// The file as a list of lines. Only the lines a change concerns are
// rebuilt; every other line is written back exactly as it was read.
class TDocument {
public:
    explicit TDocument(const std::string& content) {
        std::size_t pos = 0;
        while (pos < content.size()) {
            const std::size_t nl = content.find('\n', pos);
            TLine line;
            if (nl == std::string::npos) {
                line.Text = content.substr(pos);
                pos = content.size();
            } else {
                line.Text = content.substr(pos, nl - pos);
                line.Eol.assign(1, '\n'); // not = "\n": GCC 12 -O3 warns falsely (-Wrestrict)
                pos = nl + 1;
                if (!line.Text.empty() && line.Text.back() == '\r') {
                    line.Text.pop_back();
                    line.Eol = "\r\n";
                }
                if (m_lines.empty())
                    m_eol = line.Eol;
            }
            m_lines.push_back(std::move(line));
        }
        Classify();
    }

    std::string Content() const {
        std::string out;
        for (const auto& line : m_lines)
            out += line.Text + line.Eol;
        return out;
    }

    const std::vector<TLine>& Lines() const { return m_lines; }

    bool IsInSection(const TLine& line, const std::string& section) const {
        return line.Section >= 0 && SameName(m_lines[static_cast<std::size_t>(line.Section)].Name, section);
    }

    const TLine* FindKey(const std::string& section, const std::string& key) const {
        for (const auto& line : m_lines) {
            if (line.Kind == TLineKind::Key && SameName(line.Name, key) && IsInSection(line, section))
                return &line;
        }
        return nullptr;
    }

    bool HasSection(const std::string& section) const {
        for (const auto& line : m_lines) {
            if (line.Kind == TLineKind::Section && SameName(line.Name, section))
                return true;
        }
        return false;
    }

    void Set(const std::string& section, const std::string& key, const std::string& stored) {
        for (auto& line : m_lines) {
            if (line.Kind == TLineKind::Key && SameName(line.Name, key) && IsInSection(line, section)) {
                line.Text = line.Name + "=" + stored;
                return;
            }
        }
        const std::string keyLine = key + "=" + stored;
        // Into the first section of that name, after its last key.
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].Kind != TLineKind::Section || !SameName(m_lines[i].Name, section))
                continue;
            std::size_t after = i;
            for (std::size_t j = i + 1; j < m_lines.size() && m_lines[j].Section == static_cast<int>(i);
                 ++j) {
                if (m_lines[j].Kind == TLineKind::Key)
                    after = j;
            }
            InsertLine(after + 1, keyLine);
            return;
        }
        // A new section at the end, set off by a blank line.
        if (!m_lines.empty() && !Trim(m_lines.back().Text).empty())
            InsertLine(m_lines.size(), "");
        InsertLine(m_lines.size(), "[" + section + "]");
        InsertLine(m_lines.size(), keyLine);
    }

    // Removes each header of the section and its body up to its last key;
    // lines after the last key (blank lines, a comment that introduces the
    // next section) stay.
    bool EraseSection(const std::string& section) {
        std::vector<bool> drop(m_lines.size(), false);
        bool any = false;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].Kind != TLineKind::Section || !SameName(m_lines[i].Name, section))
                continue;
            any = true;
            std::size_t last = i;
            for (std::size_t j = i + 1; j < m_lines.size() && m_lines[j].Section == static_cast<int>(i);
                 ++j) {
                if (m_lines[j].Kind == TLineKind::Key)
                    last = j;
            }
            for (std::size_t j = i; j <= last; ++j)
                drop[j] = true;
        }
        Remove(drop);
        return any;
    }

    bool DeleteKey(const std::string& section, const std::string& key) {
        std::vector<bool> drop(m_lines.size(), false);
        bool any = false;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const auto& line = m_lines[i];
            if (line.Kind == TLineKind::Key && SameName(line.Name, key) && IsInSection(line, section)) {
                drop[i] = true;
                any = true;
            }
        }
        Remove(drop);
        return any;
    }

private:
    void Classify() {
        int section = -1;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            auto& line = m_lines[i];
            std::string_view text = line.Text;
            if (i == 0 && text.substr(0, 3) == "\xEF\xBB\xBF")
                text.remove_prefix(3); // UTF-8 byte order mark
            const std::string trimmed = Trim(text);
            line.Kind = TLineKind::Other;
            line.Name.clear();
            line.Value.clear();
            if (!trimmed.empty() && trimmed.front() == '[') {
                const std::size_t close = trimmed.find(']');
                if (close != std::string::npos) {
                    line.Kind = TLineKind::Section;
                    line.Name = Trim(std::string_view(trimmed).substr(1, close - 1));
                    section = static_cast<int>(i);
                }
            } else if (!trimmed.empty() && trimmed.front() != ';' && section >= 0) {
                const std::size_t eq = trimmed.find('=');
                if (eq != std::string::npos) {
                    line.Kind = TLineKind::Key;
                    line.Name = Trim(std::string_view(trimmed).substr(0, eq));
                    line.Value = Trim(std::string_view(trimmed).substr(eq + 1));
                }
            }
            line.Section = line.Kind == TLineKind::Section ? -1 : section;
        }
    }

    void InsertLine(std::size_t at, const std::string& text) {
        if (at > 0 && m_lines[at - 1].Eol.empty())
            m_lines[at - 1].Eol = m_eol;
        TLine line;
        line.Text = text;
        line.Eol = m_eol;
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        Classify();
    }

    void Remove(const std::vector<bool>& drop) {
        std::vector<TLine> kept;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (!drop[i])
                kept.push_back(std::move(m_lines[i]));
        }
        m_lines = std::move(kept);
        Classify();
    }

    std::vector<TLine> m_lines;
    std::string m_eol = "\n"; // the file's own line ending, from its first line
};

bool HasLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

} // namespace

// ---------------------------------------------------------------- TIniFile

TIniFile::TIniFile(const std::string& path)
    : m_path(std::filesystem::absolute(path).lexically_normal().string()) {}

std::optional<std::string> TIniFile::ReadValue(const std::string& section, const std::string& key) const {
    std::string content;
    if (ReadWholeFile(m_path, content) != TReadState::Read)
        return std::nullopt;
    const TDocument doc(content);
    const TLine* line = doc.FindKey(Trim(section), Trim(key));
    if (!line)
        return std::nullopt;
    return CutToChars(Unquote(line->Value), MaxValueLength);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    return ReadValue(section, key).value_or(defaultValue);
}

std::optional<int> TIniFile::ParseInteger(const std::string& text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t value = 0;
        const auto [ptr, ec] = std::from_chars(begin + 2, end, value, 16);
        if (ec != std::errc() || ptr != end || value > 0xFFFFFFFFu)
            return std::nullopt;
        return static_cast<int>(static_cast<std::uint32_t>(value));
    }
    if (text.empty() || text[0] == '+')
        return std::nullopt;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, 10);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
    const auto text = ReadValue(section, key);
    if (!text)
        return defaultValue;
    return ParseInteger(*text).value_or(defaultValue);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const std::string& section) const {
    std::string content;
    if (ReadWholeFile(m_path, content) != TReadState::Read)
        return false;
    return TDocument(content).HasSection(Trim(section));
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return ReadValue(section, key).has_value();
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> names;
    std::string content;
    if (ReadWholeFile(m_path, content) != TReadState::Read)
        return names;
    const TDocument doc(content);
    for (const auto& line : doc.Lines()) {
        if (line.Kind != TLineKind::Section)
            continue;
        bool seen = false;
        for (const auto& name : names)
            seen = seen || SameName(name, line.Name);
        if (!seen)
            names.push_back(line.Name);
    }
    return names;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    std::string content;
    if (ReadWholeFile(m_path, content) != TReadState::Read)
        return keys;
    const TDocument doc(content);
    const std::string name = Trim(section);
    for (const auto& line : doc.Lines()) {
        if (line.Kind != TLineKind::Key || !doc.IsInSection(line, name))
            continue;
        bool seen = false;
        for (const auto& key : keys)
            seen = seen || SameName(key, line.Name);
        if (!seen)
            keys.push_back(line.Name);
    }
    return keys;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    const std::string sectionName = Trim(section);
    const std::string keyName = Trim(key);
    if (HasLineBreakOrNul(sectionName) || sectionName.find(']') != std::string::npos)
        ThrowUnableToWrite(m_path, "the section name \"" + sectionName + "\" cannot be stored");
    if (HasLineBreakOrNul(keyName) || keyName.find('=') != std::string::npos ||
        (!keyName.empty() && (keyName.front() == '[' || keyName.front() == ';')))
        ThrowUnableToWrite(m_path, "the key name \"" + keyName + "\" cannot be stored");
    // The value itself is not echoed: it may be a password.
    if (HasLineBreakOrNul(value))
        ThrowUnableToWrite(m_path, "a value with a line break cannot be stored under " + keyName);

    std::string content;
    if (ReadWholeFile(m_path, content) == TReadState::Unreadable)
        ThrowUnableToWrite(m_path);
    TDocument doc(content);
    doc.Set(sectionName, keyName, EncodeValue(value));
    ReplaceFile(m_path, doc.Content());
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(const std::string& section) {
    std::string content;
    const TReadState state = ReadWholeFile(m_path, content);
    if (state == TReadState::Missing)
        return;
    if (state == TReadState::Unreadable)
        ThrowUnableToWrite(m_path);
    TDocument doc(content);
    if (doc.EraseSection(Trim(section)))
        ReplaceFile(m_path, doc.Content());
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::string content;
    const TReadState state = ReadWholeFile(m_path, content);
    if (state == TReadState::Missing)
        return;
    if (state == TReadState::Unreadable)
        ThrowUnableToWrite(m_path);
    TDocument doc(content);
    if (doc.DeleteKey(Trim(section), Trim(key)))
        ReplaceFile(m_path, doc.Content());
}
