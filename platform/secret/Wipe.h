#pragma once
// Wiping secrets from memory before it is released: the characters of a
// password are overwritten in place (in a way the compiler may not leave
// out), then the string is emptied. Header only and free of any library, so
// every layer that holds a password can use it.
//
// Works for std::string and for string classes with implicitly shared data
// (QString): such a string is overwritten only while it is the only owner of
// its characters; a shared one is just released, and the last owner, which
// wipes it too, overwrites it. So every owner of a password must release it
// through WipeString. Any thread, on the caller's own strings.

#include <cstddef>
#include <string.h>
#include <string>

// Overwrites `size` bytes at `data` with zeros; never optimised away.
inline void WipeBytes(void* data, std::size_t size) {
    if (data && size > 0)
        ::explicit_bzero(data, size);
}

// Overwrites the string's characters and empties it. A std::string is
// overwritten up to its capacity, where earlier contents may linger.
template <class TText> void WipeString(TText& text) {
    if constexpr (requires { text.isDetached(); }) {
        // Shared characters belong to another owner as well: touching them
        // here would first copy them. (Growing such a string could move its
        // characters, so only its own length is overwritten.)
        if (!text.isDetached()) {
            text.clear();
            return;
        }
    } else {
        text.resize(text.capacity()); // within its capacity: nothing moves
    }
    WipeBytes(text.data(), static_cast<std::size_t>(text.size()) * sizeof(*text.data()));
    text.clear();
}

// The UTF-8 form of a Qt string (anything with toUtf8()) as a std::string,
// wiping the intermediate byte array instead of leaving it behind as
// QString::toStdString() would. The caller wipes the result.
template <class TQtString> std::string SecretToUtf8(const TQtString& text) {
    auto utf8 = text.toUtf8();
    std::string result(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    WipeString(utf8);
    return result;
}

// Wipes the string when the scope ends, whichever way it ends.
template <class TText> class TWipeOnExit {
public:
    explicit TWipeOnExit(TText& text) : m_text(text) {}
    ~TWipeOnExit() { WipeString(m_text); }
    TWipeOnExit(const TWipeOnExit&) = delete;
    TWipeOnExit& operator=(const TWipeOnExit&) = delete;

private:
    TText& m_text;
};
