/*
 * Checks that TSecretBox turns a password into text starting with enc1: and back, using a 32-byte
 * key kept in a file. The fixture gives each of its tests a new temporary folder without a key, so
 * the first Protect has to make one. Protect throws when the key file has a wrong size, while
 * Unprotect returns nullopt for marked text it cannot open and hands unmarked text back unchanged.
 * Several tests build a second box over the same path, so the key has to come from the file. The
 * path test needs no folder.
 */
#include "platform/secret/SecretBox.h"

#include "platform/core/Exception.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const fs::path& path) {
    // Zeroed first, so a failed stat returns mode 0 after the recorded failure instead of random
    // bits.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type but keeps the set-id and sticky bits, so an extra one of those
    // would fail a comparison with 0600 too.
    return st.st_mode & 07777;
}

class SecretBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "querbit-secret-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer, and m_folder can only be set afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        // Neither config nor querbit exists yet; making both is left to Protect.
        m_keyPath = (m_folder / "config" / "querbit" / "secret.key").string();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
    std::string m_keyPath;
};

TEST_F(SecretBoxTest, ProtectedTextHidesThePasswordAndReadsBack) {
    TSecretBox box(m_keyPath);
    const std::string passwords[] = {
        "", "tiger", "пароль", "enc1:not really", "a;b=c\"d", std::string(1000, 'p')};
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password.size());
        const std::string stored = box.Protect(password);
        EXPECT_TRUE(TSecretBox::IsProtected(stored));
        EXPECT_EQ(stored.rfind("enc1:", 0), 0u);
        // An empty password is found at position 0 of any text, and a very short one could turn up
        // in the encoded text by chance.
        if (password.size() >= 3) {
            EXPECT_EQ(stored.find(password), std::string::npos);
        }
        // The explicit count of 4 keeps the NUL in the searched set; without it the literal would
        // end there and the semicolon would go unchecked.
        EXPECT_EQ(stored.find_first_of("\r\n\0;", 0, 4), std::string::npos)
            << "stored text fits an INI value";
        EXPECT_EQ(box.Unprotect(stored), password);
        EXPECT_NE(box.Protect(password), stored) << "each protection uses a fresh nonce";
    }
    // Another object over the same key file reads it too.
    const std::string stored = box.Protect("tiger");
    EXPECT_EQ(TSecretBox(m_keyPath).Unprotect(stored), "tiger");
}

TEST_F(SecretBoxTest, KeyFileIsMadeOnFirstUseWithPrivateModes) {
    TSecretBox box(m_keyPath);
    EXPECT_EQ(box.Unprotect("plain"), "plain");
    // The prefix rules out a plain pass-through, so this takes the path that needs a key and finds
    // none.
    EXPECT_EQ(box.Unprotect("enc1:" + std::string(60, 'A')), std::nullopt);
    EXPECT_FALSE(fs::exists(m_keyPath)) << "reading alone makes no key";

    box.Protect("tiger");
    ASSERT_TRUE(fs::exists(m_keyPath));
    EXPECT_EQ(fs::file_size(m_keyPath), 32u);
    EXPECT_EQ(ModeOf(m_keyPath), 0600u);
    EXPECT_EQ(ModeOf(fs::path(m_keyPath).parent_path()), 0700u);
    EXPECT_EQ(ModeOf(m_folder / "config"), 0700u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path(m_keyPath).parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

TEST_F(SecretBoxTest, OpenModesAreClosedAgain) {
    const std::string stored = TSecretBox(m_keyPath).Protect("tiger");
    ASSERT_EQ(::chmod(m_keyPath.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(fs::path(m_keyPath).parent_path().c_str(), 0755), 0);
    // A new box has to read the key from the file whose mode was just loosened.
    TSecretBox box(m_keyPath);
    EXPECT_EQ(box.Unprotect(stored), "tiger") << "a key readable by others is still used";
    EXPECT_EQ(ModeOf(m_keyPath), 0600u);
    // The folder's mode is checked only after a Protect, the key file's already after the
    // Unprotect above.
    box.Protect("x");
    EXPECT_EQ(ModeOf(fs::path(m_keyPath).parent_path()), 0700u);
}

TEST_F(SecretBoxTest, AnotherKeyOrDamagedTextGivesNothing) {
    TSecretBox box(m_keyPath);
    TSecretBox other((m_folder / "other" / "secret.key").string());
    const std::string stored = box.Protect("tiger");
    // Without this the other box would have no key at all, and its nullopt below would not show
    // that a wrong key is rejected.
    other.Protect("make the other key");

    std::string flipped = stored;
    // Index 10 lies past the five-character prefix, and the swap always gives a different
    // character: A becomes B, anything else becomes A.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    struct Case {
        const char* Name;
        std::string Stored;
    };
    const Case cases[] = {
        {"prefix only", "enc1:"},
        {"not base64", "enc1:!!!!not base64!!!!"},
        {"too short for nonce and tag", "enc1:AAAA"},
        {"truncated", stored.substr(0, stored.size() - 4)},
        {"one character changed", flipped},
        {"trailing garbage", stored + "x"},
        {"line of garbage", "enc1:" + std::string(64, 'Q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(box.Unprotect(c.Stored), std::nullopt);
    }
    EXPECT_EQ(other.Unprotect(stored), std::nullopt);
    // The intact text still opens after all the failures, so the rejections above come from the
    // damage and not from a broken box.
    EXPECT_EQ(box.Unprotect(stored), "tiger");
}

TEST_F(SecretBoxTest, UnprotectedValuesPassThrough) {
    TSecretBox box(m_keyPath);
    struct Case {
        std::string Stored;
        bool Protected;
    };
    // The prefix alone decides: it must stand at the very start, in lower case and with its colon.
    // So enc1:abc counts as protected, whether or not it can be opened.
    const Case cases[] = {
        {"", false},        {"tiger", false}, {"ENC1:tiger", false}, {"enc1", false},
        {" enc1:x", false}, {"enc1:", true},  {"enc1:abc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        EXPECT_EQ(TSecretBox::IsProtected(c.Stored), c.Protected);
        if (!c.Protected) {
            EXPECT_EQ(box.Unprotect(c.Stored), c.Stored);
        }
    }
}

TEST_F(SecretBoxTest, KeyFileOfWrongSizeIsRefused) {
    const std::string stored = TSecretBox(m_keyPath).Protect("tiger");
    // Empty, one byte short and one byte long, around the valid 32.
    for (const std::size_t size : {std::size_t{0}, std::size_t{31}, std::size_t{33}}) {
        SCOPED_TRACE(size);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the box reads it.
        std::ofstream(m_keyPath, std::ios::binary | std::ios::trunc) << std::string(size, 'k');
        TSecretBox box(m_keyPath);
        try {
            box.Protect("tiger");
            ADD_FAILURE() << "no error raised";
        } catch (const Exception& e) {
            // The message must name the key file to be useful, but never the password being
            // protected.
            EXPECT_NE(e.Message().find(m_keyPath), std::string::npos) << e.Message();
            EXPECT_EQ(e.Message().find("tiger"), std::string::npos);
        }
        EXPECT_EQ(box.Unprotect(stored), std::nullopt);
        EXPECT_EQ(fs::file_size(m_keyPath), size) << "a refused key is not replaced";
    }
}

TEST_F(SecretBoxTest, ProcessesRacingForTheFirstKeyAgreeOnOne) {
    // Sized before the threads start, so each one writes its own element without a lock and
    // nothing is reallocated.
    std::vector<std::string> stored(8);
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < stored.size(); ++t)
        workers.emplace_back(
            [this, t, &stored] { stored[t] = TSecretBox(m_keyPath).Protect("pw" + std::to_string(t)); });
    for (auto& worker : workers)
        worker.join();
    // Reads all eight texts with the key that ended up on disk; had two threads used different
    // keys, some would give nullopt.
    TSecretBox box(m_keyPath);
    for (std::size_t t = 0; t < stored.size(); ++t)
        EXPECT_EQ(box.Unprotect(stored[t]), "pw" + std::to_string(t));
}

TEST(SecretBoxPath, FollowsXdgConfigHomeThenHome) {
    struct Case {
        const char* Name;
        // nullopt stands for an unset variable and "" for one set to nothing; both fall back to
        // Home.
        std::optional<std::string> Xdg;
        std::optional<std::string> Home;
        const char* Path;
    };
    const Case cases[] = {
        {"XDG set", "/x/cfg", "/home/u", "/x/cfg/querbit/secret.key"},
        {"XDG with slash", "/x/cfg/", "/home/u", "/x/cfg/querbit/secret.key"},
        {"XDG unset", std::nullopt, "/home/u", "/home/u/.config/querbit/secret.key"},
        {"XDG empty", "", "/home/u", "/home/u/.config/querbit/secret.key"},
        {"XDG relative is ignored", "cfg", "/home/u", "/home/u/.config/querbit/secret.key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TSecretBox::KeyPathFor(c.Xdg, c.Home), c.Path);
    }
    // Only the file name is compared, as the folders may depend on the environment of the test
    // run.
    EXPECT_EQ(fs::path(TSecretBox::DefaultKeyPath()).filename(), "secret.key");
}

} // namespace
