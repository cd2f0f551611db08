#pragma once
// The program's one settings object: the settings file (an INI file beside
// the executable) read and written by section, key and default. Every read
// goes to the file and every write goes straight through to it; nothing is
// cached, so a value written anywhere is seen by the next read. A write the
// file system refuses raises Exception "Unable to write to <full path>"; a
// read-only settings file is not replaced ("...: the file is read-only").
//
// Owns its TIniFile by value. One mutex guards every call, so any thread may
// use the object; a read and a write from two threads never interleave.
// The typed overloads take the key constants of SettingsKeys.h.

#include "platform/ini/IniFile.h"
#include "platform/settings/SettingsKeys.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TSettings {
public:
    explicit TSettings(const std::string& path);

    // The running executable's path (/proc/self/exe) with its extension
    // replaced by ".ini", or ".ini" appended when it has none.
    static std::string DefaultPath();
    // The same rule for a given executable path.
    static std::string IniPathFor(const std::string& executablePath);

    // The full path of the settings file.
    std::string FileName() const;

    // Removes what interrupted writes left beside the file (see
    // TIniFile::RemoveStaleTemporaryFiles); start-up calls it once.
    void RemoveStaleTemporaryFiles() const;

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    // The value, or nullopt when the key is missing.
    std::optional<std::string> ReadValue(const std::string& section, const std::string& key) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    bool SectionExists(const std::string& section) const;
    std::vector<std::string> ReadSections() const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);

    // While an object of this class lives, a write that fails does not raise:
    // the first failure is kept for FirstError() and later writes go on being
    // tried. A sequence of writes that belong together (everything written
    // while the window closes) then reports one error once, instead of one
    // box per key. The scope covers writes from every thread; scopes nest.
    class TDeferredWriteErrors {
    public:
        explicit TDeferredWriteErrors(TSettings& settings);
        ~TDeferredWriteErrors();
        TDeferredWriteErrors(const TDeferredWriteErrors&) = delete;
        TDeferredWriteErrors& operator=(const TDeferredWriteErrors&) = delete;
        // The first write error since this scope began, or null.
        std::exception_ptr FirstError() const;

    private:
        TSettings& m_settings;
        std::exception_ptr m_outer; // the enclosing scope's error, kept for it
    };

    // ---- Typed keys
    std::string Read(const TStringKey& key) const;
    int Read(const TIntegerKey& key) const;
    bool Read(const TBoolKey& key) const;
    std::vector<std::string> Read(const TKeyWordListKey& key) const;
    void Write(const TStringKey& key, const std::string& value);
    void Write(const TIntegerKey& key, int value);
    void Write(const TBoolKey& key, bool value);
    void Write(const TKeyWordListKey& key, const std::vector<std::string>& entries);
    bool Exists(const TStringKey& key) const;
    void Delete(const TStringKey& key);

private:
    // Runs a write of the file under the mutex; a failure raises, or is kept
    // while a TDeferredWriteErrors scope lives.
    template <typename F> void Guarded(F&& write);

    mutable std::mutex m_mutex;
    TIniFile m_file;
    int m_deferDepth = 0;               // guarded by m_mutex
    std::exception_ptr m_deferredError; // guarded by m_mutex
};
