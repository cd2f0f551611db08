// Fuzz target: a saved password as the settings file holds it, turned back
// into the password (TSecretBox::Unprotect): any text may stand in an alias's
// Password key. A value without the "enc1:" prefix is the password itself;
// a damaged protected value gives no password, never a crash. The input taken
// as a password must also come back from its protected form.
//
// The key file lives in a folder of this process in /dev/shm (memory), made
// on the first input and removed when the process ends.

#include "platform/secret/SecretBox.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

class TKeyFolder {
public:
    TKeyFolder() {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        m_folder = base / ("querbit-fuzz-secret-" + std::to_string(::getpid()));
    }
    ~TKeyFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    TKeyFolder(const TKeyFolder&) = delete;
    TKeyFolder& operator=(const TKeyFolder&) = delete;
    std::string KeyPath() const { return (m_folder / "secret.key").string(); }

private:
    std::filesystem::path m_folder;
};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TKeyFolder folder;
    static TSecretBox box(folder.KeyPath());
    const std::string stored(reinterpret_cast<const char*>(data), size);

    const auto password = box.Unprotect(stored);
    if (!TSecretBox::IsProtected(stored))
        Check(password == stored);

    const std::string protectedForm = box.Protect(stored);
    Check(TSecretBox::IsProtected(protectedForm));
    Check(box.Unprotect(protectedForm) == stored);
    // Cut short, the protected form gives no password.
    Check(!box.Unprotect(protectedForm.substr(0, protectedForm.size() - 4)).has_value());
    return 0;
}
