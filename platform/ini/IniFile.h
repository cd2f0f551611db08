#pragma once
// A Windows-style INI file read and written with the semantics of the
// private-profile functions: "[Section]" header lines followed by "key=value"
// lines; section and key names compare without regard to ASCII case; blanks
// around names and values are trimmed; a value enclosed in one pair of
// matching double or single quotes loses that pair on reading.
//
// Nothing is cached. Every read opens and parses the file again, so a value
// written by anyone is seen by the next read. Every write reads the file
// again, changes the lines it concerns and replaces the file atomically
// (temporary file beside it, fsync, rename), so an interrupted or failed
// write leaves the old file as it was. Lines this class does not understand
// (comments, blank lines, garbage, anything before the first header) are
// kept byte for byte, and so are all lines a write does not touch.
//
// Reading a missing or unreadable file gives the defaults; the first write
// creates the file. A write the file system refuses raises Exception
// "Unable to write to <full path>". A file the user may not write (no write
// bit in its mode, or refused by access(2)) is never replaced behind the
// user's back, although the rename would succeed in a writable folder: the
// write raises "Unable to write to <full path>: the file is read-only" and
// the file stays as it was.
//
// The temporary file of a write is named ".<file name>.tmp<pid>-<n>" and
// held under an exclusive flock(2) from its creation until it has been
// renamed into place. A write cut off by a crash or kill -9 leaves it
// behind; RemoveStaleTemporaryFiles() removes such leftovers once they are
// old and no live writer holds their lock.
//
// Writing keeps values readable back unchanged: a value that would lose
// characters on reading (one that starts and ends with the same quote
// character, or starts or ends with a blank) is written inside one extra
// pair of double quotes, which reading removes again.
//
// Duplicate sections of the same name act as one: reads find the first
// occurrence of a key in any of them, writes change the first occurrence
// (or add the key to the first section), deleting a key removes every
// occurrence, erasing a section removes all of them.
//
// The object only holds the path. Reads may run on any thread at any time;
// writes from several threads of one process must be serialised by the
// caller (the settings object holds the mutex), or updates may be lost.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class TIniFile {
public:
    // The value length that reads return at most, in characters (code points).
    static constexpr std::size_t MaxValueLength = 2047;

    // A relative path is made absolute against the current folder now.
    explicit TIniFile(const std::string& path);

    const std::string& FileName() const { return m_path; }

    // The value, cut to MaxValueLength characters, or nullopt when the key
    // (or the file) is missing.
    std::optional<std::string> ReadValue(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal with an optional minus sign; a value of more than two
    // characters starting with 0x or 0X is hexadecimal (up to eight digits,
    // taken as a 32-bit pattern). Missing or unparsable gives the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // Read as an integer by the rule above; true when not zero.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // Section names in file order, each name once (the first spelling wins).
    std::vector<std::string> ReadSections() const;
    // Key names of a section in file order, each once.
    std::vector<std::string> ReadSection(const std::string& section) const;

    // A name or value that StorageProblem() refuses raises Exception
    // "Unable to write to <path>: the section name "..." cannot hold ...".
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    // Removes the section headers and their keys; nothing happens (and the
    // file is not rewritten) when the section is missing.
    void EraseSection(const std::string& section);
    // Removes every occurrence of the key; a missing key changes nothing.
    void DeleteKey(const std::string& section, const std::string& key);

    // The parsing rules, exposed for the settings object and for tests.
    static std::optional<int> ParseInteger(const std::string& text);

    // The three kinds of text a write stores.
    enum class TStoredText { SectionName, KeyName, Value };
    // Why `text` cannot be stored as that kind of text, or nullopt when it
    // can. The answer is a phrase that follows the text's own name, such as
    // "cannot hold \"]\"" or "cannot hold a line break". Blanks around a
    // name do not count: writes and reads drop them alike. The writes
    // refuse exactly what this refuses, and dialogs ask it before they
    // accept a name or a value, so the rule lives here alone.
    static std::optional<std::string> StorageProblem(TStoredText kind, const std::string& text);
    // A section or key name as writes store it and reads compare it: without
    // the blanks around it.
    static std::string NameAsStored(const std::string& name);

    // How old a temporary file must be before it counts as left behind.
    static constexpr std::chrono::seconds StaleTemporaryAge{60};
    // Removes the temporary files that interrupted writes of this file left
    // in its folder: only names of our own pattern, regular files of this
    // user, last modified more than StaleTemporaryAge ago, whose lock no
    // writer holds. Cleaning is best effort: an entry that cannot be
    // examined or removed is left for the next start, since it harms
    // nothing and the settings themselves are not concerned.
    void RemoveStaleTemporaryFiles() const;

private:
    std::string m_path;
};
