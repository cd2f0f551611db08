#include "platform/settings/Settings.h"

#include "platform/core/Exception.h"
#include "platform/settings/KeyWordList.h"

#include <filesystem>
#include <system_error>
#include <utility>

TSettings::TSettings(const std::string& path) : m_file(path) {}

std::string TSettings::IniPathFor(const std::string& executablePath) {
    std::filesystem::path path(executablePath);
    path.replace_extension(".ini");
    return path.string();
}

std::string TSettings::DefaultPath() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw Exception("Cannot find the running executable: " + error.message());
    return IniPathFor(executable.string());
}

std::string TSettings::FileName() const {
    return m_file.FileName();
}

void TSettings::RemoveStaleTemporaryFiles() const {
    m_file.RemoveStaleTemporaryFiles();
}

std::string TSettings::ReadString(const std::string& section, const std::string& key,
                                  const std::string& defaultValue) const {
    std::lock_guard lock(m_mutex);
    return m_file.ReadString(section, key, defaultValue);
}

int TSettings::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
    std::lock_guard lock(m_mutex);
    return m_file.ReadInteger(section, key, defaultValue);
}

bool TSettings::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    std::lock_guard lock(m_mutex);
    return m_file.ReadBool(section, key, defaultValue);
}

std::optional<std::string> TSettings::ReadValue(const std::string& section, const std::string& key) const {
    std::lock_guard lock(m_mutex);
    return m_file.ReadValue(section, key);
}

bool TSettings::ValueExists(const std::string& section, const std::string& key) const {
    std::lock_guard lock(m_mutex);
    return m_file.ValueExists(section, key);
}

bool TSettings::SectionExists(const std::string& section) const {
    std::lock_guard lock(m_mutex);
    return m_file.SectionExists(section);
}

std::vector<std::string> TSettings::ReadSections() const {
    std::lock_guard lock(m_mutex);
    return m_file.ReadSections();
}

template <typename F> void TSettings::Guarded(F&& write) {
    std::lock_guard lock(m_mutex);
    try {
        write();
    } catch (...) {
        if (m_deferDepth == 0)
            throw;
        if (!m_deferredError)
            m_deferredError = std::current_exception();
    }
}

TSettings::TDeferredWriteErrors::TDeferredWriteErrors(TSettings& settings) : m_settings(settings) {
    std::lock_guard lock(m_settings.m_mutex);
    m_outer = std::exchange(m_settings.m_deferredError, nullptr);
    ++m_settings.m_deferDepth;
}

TSettings::TDeferredWriteErrors::~TDeferredWriteErrors() {
    std::lock_guard lock(m_settings.m_mutex);
    --m_settings.m_deferDepth;
    // An enclosing scope sees its own first error, or else this one's.
    if (m_outer)
        m_settings.m_deferredError = m_outer;
    else if (m_settings.m_deferDepth == 0)
        m_settings.m_deferredError = nullptr;
}

std::exception_ptr TSettings::TDeferredWriteErrors::FirstError() const {
    std::lock_guard lock(m_settings.m_mutex);
    return m_settings.m_deferredError;
}

void TSettings::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Guarded([&] { m_file.WriteString(section, key, value); });
}

void TSettings::WriteInteger(const std::string& section, const std::string& key, int value) {
    Guarded([&] { m_file.WriteInteger(section, key, value); });
}

void TSettings::WriteBool(const std::string& section, const std::string& key, bool value) {
    Guarded([&] { m_file.WriteBool(section, key, value); });
}

void TSettings::EraseSection(const std::string& section) {
    Guarded([&] { m_file.EraseSection(section); });
}

void TSettings::DeleteKey(const std::string& section, const std::string& key) {
    Guarded([&] { m_file.DeleteKey(section, key); });
}

std::string TSettings::Read(const TStringKey& key) const {
    return ReadString(key.Section, key.Key, key.Default);
}

int TSettings::Read(const TIntegerKey& key) const {
    return ReadInteger(key.Section, key.Key, key.Default);
}

bool TSettings::Read(const TBoolKey& key) const {
    return ReadBool(key.Section, key.Key, key.Default);
}

std::vector<std::string> TSettings::Read(const TKeyWordListKey& key) const {
    // One read decides both presence and value.
    const auto text = ReadValue(key.Section, key.Key);
    return text ? ParseKeyWordList(*text) : DefaultKeyWords();
}

void TSettings::Write(const TStringKey& key, const std::string& value) {
    WriteString(key.Section, key.Key, value);
}

void TSettings::Write(const TIntegerKey& key, int value) {
    WriteInteger(key.Section, key.Key, value);
}

void TSettings::Write(const TBoolKey& key, bool value) {
    WriteBool(key.Section, key.Key, value);
}

void TSettings::Write(const TKeyWordListKey& key, const std::vector<std::string>& entries) {
    WriteString(key.Section, key.Key, FormatKeyWordList(entries));
}

bool TSettings::Exists(const TStringKey& key) const {
    return ValueExists(key.Section, key.Key);
}

void TSettings::Delete(const TStringKey& key) {
    DeleteKey(key.Section, key.Key);
}
