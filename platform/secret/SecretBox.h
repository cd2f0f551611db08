#pragma once
// Saved passwords in a protected text form that only the same user account
// can turn back into the password: libsodium crypto_secretbox under a
// 32-byte per-user key kept in the user's configuration folder.
//
// Stored form: "enc1:" followed by the base64 (standard alphabet, padded)
// of the 24-byte random nonce and the secretbox ciphertext (16-byte tag,
// then the encrypted password). A stored value without the prefix is a
// plain password.
//
// Key file: exactly 32 random bytes, mode 0600, in a folder of mode 0700,
// made on first Protect (written to a temporary file and linked into
// place, so a reader never sees half a key and two processes never make
// two keys). A key file of another size is refused; a key file readable by
// others is still used, and its mode is set back to 0600 (its folder to
// 0700).
//
// The object owns the key once loaded and wipes it on destruction. One
// mutex guards it, so any thread may call. No password or key is ever put
// into a message.

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class TSecretBox {
public:
    static constexpr std::string_view Prefix = "enc1:";

    explicit TSecretBox(std::string keyPath);
    ~TSecretBox();
    TSecretBox(const TSecretBox&) = delete;
    TSecretBox& operator=(const TSecretBox&) = delete;

    // $XDG_CONFIG_HOME/querbit/secret.key, or $HOME/.config/querbit/secret.key
    // when XDG_CONFIG_HOME is not set or not an absolute path.
    static std::string DefaultKeyPath();
    // The same rule for given values of the two variables (nullopt: not set).
    static std::string KeyPathFor(const std::optional<std::string>& xdgConfigHome,
                                  const std::optional<std::string>& home);

    const std::string& KeyPath() const { return m_keyPath; }

    // The protected form; a fresh random nonce each time, so protecting the
    // same password twice gives two different texts. An empty password
    // protects fine. Raises Exception when the key cannot be made or read.
    std::string Protect(const std::string& password);
    // The password: the empty value gives the empty password, a value
    // without the prefix is the password itself, a protected value is
    // decrypted; nullopt when that fails (damaged or truncated text,
    // another user's key, no usable key file). The caller owns the password
    // and wipes it when done (WipeString, Wipe.h).
    std::optional<std::string> Unprotect(const std::string& stored) const;
    static bool IsProtected(std::string_view stored);

private:
    // Loads the key into m_key when not loaded yet; creates the key file
    // first when create is set and it is missing. False when there is no
    // key file and create is not set. Raises for an unusable key file.
    bool LoadKey(bool create) const;

    std::string m_keyPath;
    mutable std::mutex m_mutex;
    mutable std::array<unsigned char, 32> m_key{};
    mutable bool m_haveKey = false;
};
