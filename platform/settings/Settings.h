#pragma once
// The program's one settings object: the settings file (an INI file beside
// the executable, or in the user's configuration folder for an installed
// program or when the executable's folder cannot be written; see LocatePath)
// read and written by section, key and default. Every read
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
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TSettings {
public:
    explicit TSettings(const std::string& path);

    // The settings file of the running executable (/proc/self/exe), as
    // PathFor says.
    static std::string DefaultPath();
    // The settings file of the program at `executablePath`: LocatePath with
    // the folder's real writability (FolderWritable) and the environment's
    // XDG_CONFIG_HOME and HOME.
    static std::string PathFor(const std::string& executablePath);
    // The executable's path with its extension replaced by ".ini", or ".ini"
    // appended when it has none.
    static std::string IniPathFor(const std::string& executablePath);
    // Where the settings file lives: beside the executable (IniPathFor) when
    // `folderWritable` says the executable's folder can be written (a build
    // folder, a program unpacked into a folder of the user's) and it is not
    // an installed program (no InstalledDefaultsFolder), else querbit.ini in
    // ConfigFolderFor (a program installed under any prefix). Raises when neither a configuration base nor a
    // home folder is known.
    static std::string LocatePath(const std::string& executablePath,
                                  const std::function<bool(const std::string& folder)>& folderWritable,
                                  const std::optional<std::string>& xdgConfigHome,
                                  const std::optional<std::string>& home);
    // The program's folder in the user's configuration folder:
    // $XDG_CONFIG_HOME/querbit when that is an absolute path, else
    // <home>/.config/querbit, the home folder taken from the password
    // database when `home` is missing or empty.
    static std::string ConfigFolderFor(const std::optional<std::string>& xdgConfigHome,
                                       const std::optional<std::string>& home);
    // True when this process may create files in `folder` (access(2) with
    // W_OK: a read-only file system refuses even root).
    static bool FolderWritable(const std::string& folder);

    // The files an installed program starts from, beside its executable's
    // folder: <prefix>/share/querbit for <prefix>/bin/querbit.
    static std::string InstalledDefaultsFolder(const std::string& executablePath);
    // The first start: when there is no settings file at `settingsPath`, makes
    // its folder if missing (mode 0700, so the settings can be written), and
    // when `defaultsFolder` holds a querbit.ini, copies it there, and the demo
    // database demo.db beside it (or in `demoFolder` when given, made
    // like the settings folder) unless one is there already (a user's
    // database is never replaced).
    // Each file is copied to a temporary name and renamed, the database
    // first, so an interrupted copy leaves no settings file and the next
    // start tries again. Returns whether the settings file was placed; a copy
    // that fails raises Exception naming the file.
    static bool PlaceDefaults(const std::string& settingsPath, const std::string& defaultsFolder,
                              const std::string& demoFolder = {});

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
