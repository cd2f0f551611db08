/*
 * Encrypts passwords into prefixed text and back, under a key that is read from its file on first
 * need and then kept in m_key. Protect and Unprotect both go through LoadKey while holding
 * m_mutex; Protect lets it create a missing key file, Unprotect does not. CreateKeyFile puts a key
 * on disk but hands none back: LoadKey reads the file again, so processes that start together end
 * up with the same key. A failure to get the key raises Exception, which Unprotect turns into
 * nullopt.
 */
#include "platform/secret/SecretBox.h"

#include "platform/core/Exception.h"
#include "platform/core/UserConfigFolder.h"
#include "platform/secret/Wipe.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// m_key and ReadKeyFile spell the size as a plain 32, so a library with another key size must fail
// to build here.
static_assert(crypto_secretbox_KEYBYTES == 32);

// sodium_init gives 1 when the library is already set up, so only a negative result is a failure.
// The static remembers a failure: later calls raise again without a new try.
void InitSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Exception("The cryptography library could not be initialised");
}

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// Sets the key's folder back to 0700 when it belongs to this user.
void CloseFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) != 0700)
        ::chmod(folder.c_str(), 0700);
}

// Makes the folder and any missing parents with mode 0700.
void MakeKeyFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::path partial;
    for (const auto& part : fs::path(folder)) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            throw Exception("Unable to create the folder " + partial.string());
    }
    // mkdir answers EEXIST for a plain file of that name too; this check tells the two apart.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Exception("Unable to create the folder " + folder);
    CloseFolder(folder);
}

enum class TKeyFile { Loaded, Missing };

TKeyFile ReadKeyFile(const std::string& path, std::array<unsigned char, 32>& key) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file that is there but cannot be opened must not count as Missing, or LoadKey would go
        // on to create a key beside an existing one.
        if (errno == ENOENT)
            return TKeyFile::Missing;
        throw Exception("Unable to read the key file " + path);
    }
    struct stat st {};
    // fstat asks about the open descriptor, so the checks and the read concern the same file even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Exception("Unable to read the key file " + path);
    }
    if (st.st_size != static_cast<off_t>(key.size())) {
        ::close(fd);
        throw Exception("The key file " + path + " has the wrong size (" + std::to_string(st.st_size) +
                        " bytes instead of " + std::to_string(key.size()) + ")");
    }
    // Still used when others may read it, but closed to them from now on.
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
    std::size_t done = 0;
    // read may deliver fewer bytes than asked, so the loop runs until all 32 are in; a 0 before
    // that means the file shrank after the size check.
    while (done < key.size()) {
        const ssize_t n = ::read(fd, key.data() + done, key.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            sodium_memzero(key.data(), key.size());
            throw Exception("Unable to read the key file " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    CloseFolder(std::filesystem::path(path).parent_path().string());
    return TKeyFile::Loaded;
}

// Writes a new random key to a temporary file and links it into place. When
// another process made the key file in the meantime, that key is used.
void CreateKeyFile(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string folder = fs::path(path).parent_path().string();
    MakeKeyFolder(folder);

    static std::atomic<unsigned> counter{0};
    // Process id and counter keep the names of concurrent writers apart, as in
    // ".secret.key.tmp4242-0". The file lies in the key's own folder because a link cannot cross
    // file systems.
    const std::string temp = folder + "/." + fs::path(path).filename().string() + ".tmp" +
                             std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Exception("Unable to write to " + path);
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
    randombytes_buf(key.data(), key.size());
    std::size_t done = 0;
    // The umask may have taken bits away from the mode given to open.
    bool ok = ::fchmod(fd, 0600) == 0;
    while (ok && done < key.size()) {
        const ssize_t n = ::write(fd, key.data() + done, key.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    sodium_memzero(key.data(), key.size());
    // The bytes must be on disk before the final name exists, or a crash could leave a key file
    // without its content.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // link fails on an existing target, where rename would replace it and with it the key that
    // stored passwords depend on.
    if (ok && ::link(temp.c_str(), path.c_str()) != 0) {
        if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            // A file system without hard links: no other process may be
            // racing here in practice, a plain rename does.
            struct stat st {};
            ok = ::stat(path.c_str(), &st) != 0 && ::rename(temp.c_str(), path.c_str()) == 0;
        } else {
            ok = errno == EEXIST; // someone else's key won the race
        }
    }
    ::unlink(temp.c_str());
    if (!ok)
        throw Exception("Unable to write to " + path);
    // Syncing the folder lets the new name itself survive a crash; this is a best effort whose
    // result is not checked.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

std::string ToBase64(const std::vector<unsigned char>& bytes) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The encoded length counts the terminating NUL: 48 bytes give 65, of which 64 characters are
    // kept.
    std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

std::optional<std::vector<unsigned char>> FromBase64(std::string_view text) {
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at the first foreign character and still reports
    // success, so only comparing that pointer with the end of the text refuses trailing
    // characters.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

} // namespace

TSecretBox::TSecretBox(std::string keyPath) : m_keyPath(std::move(keyPath)) {}

TSecretBox::~TSecretBox() {
    sodium_memzero(m_key.data(), m_key.size());
}

std::string TSecretBox::KeyPathFor(const std::optional<std::string>& xdgConfigHome,
                                   const std::optional<std::string>& home) {
    return (std::filesystem::path(UserConfigFolder(xdgConfigHome, home, "the key file")) / "secret.key")
        .string();
}

std::string TSecretBox::DefaultKeyPath() {
    return KeyPathFor(Environment("XDG_CONFIG_HOME"), Environment("HOME"));
}

bool TSecretBox::IsProtected(std::string_view stored) {
    return stored.substr(0, Prefix.size()) == Prefix;
}

// The caller holds m_mutex, which guards the mutable key fields. m_haveKey is set last, so after
// an exception the next call starts over.
bool TSecretBox::LoadKey(bool create) const {
    if (m_haveKey)
        return true;
    InitSodium();
    if (ReadKeyFile(m_keyPath, m_key) == TKeyFile::Missing) {
        if (!create)
            return false;
        CreateKeyFile(m_keyPath);
        if (ReadKeyFile(m_keyPath, m_key) == TKeyFile::Missing)
            throw Exception("Unable to read the key file " + m_keyPath);
    }
    m_haveKey = true;
    return true;
}

std::string TSecretBox::Protect(const std::string& password) {
    std::lock_guard lock(m_mutex);
    LoadKey(true);
    // Layout: nonce, tag, encrypted password. Eight password bytes make 24 + 16 + 8 = 48 bytes, 64
    // characters in base64 and 69 with the prefix.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(), nonce,
                          m_key.data());
    return std::string(Prefix) + ToBase64(box);
}

std::optional<std::string> TSecretBox::Unprotect(const std::string& stored) const {
    if (stored.empty())
        return std::string();
    if (!IsProtected(stored))
        return stored;
    const auto box = FromBase64(std::string_view(stored).substr(Prefix.size()));
    // Exactly 40 bytes is valid and holds an empty password. Anything shorter would make the size
    // subtraction below wrap around.
    if (!box || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    try {
        // A key made now could not open text protected under an earlier one, so none is created
        // here.
        if (!LoadKey(false))
            return std::nullopt;
    } catch (const Exception&) {
        return std::nullopt; // no usable key: nothing can be read back
    }
    // Decrypted straight into the string handed back, so no other copy of
    // the password is left behind; the caller wipes it (Wipe.h).
    std::optional<std::string> password(
        std::in_place, box->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The tag is checked with the key, so changed text or a different key fails here instead of
    // giving a wrong password.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(password->data()), box->data() + crypto_secretbox_NONCEBYTES,
            box->size() - crypto_secretbox_NONCEBYTES, box->data(), m_key.data()) != 0) {
        WipeString(*password);
        return std::nullopt;
    }
    return password;
}
