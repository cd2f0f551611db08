// Wiping passwords before their memory is released, and keeping the process
// memory from others.
#include "platform/secret/Wipe.h"

#include "platform/secret/ProcessProtection.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Every block a string gives back, as it was at that moment.
std::vector<std::string> g_released;

template <class T> struct TRecordingAllocator {
    using value_type = T;
    TRecordingAllocator() = default;
    template <class U> TRecordingAllocator(const TRecordingAllocator<U>&) {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) {
        g_released.emplace_back(reinterpret_cast<const char*>(p), n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    bool operator==(const TRecordingAllocator&) const { return true; }
};
using TText = std::basic_string<char, std::char_traits<char>, TRecordingAllocator<char>>;

bool AllZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

TEST(WipeTest, NoCharacterOfAWipedPasswordIsLeftInMemory) {
    struct Case {
        const char* Name;
        std::vector<std::string> Assignments; // the last one is wiped
    };
    const std::string longPassword(100, 'p');
    const Case cases[] = {
        {"short, held in the string itself", {"tiger"}},
        {"long, on the heap", {longPassword}},
        {"replaced by a shorter one: the longer one lingers past the end", {longPassword, "x"}},
        {"empty", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        g_released.clear();
        {
            TText text;
            for (const std::string& value : c.Assignments)
                text.assign(value.data(), value.size()); // copied in place, no temporary
            WipeString(text);
            EXPECT_TRUE(text.empty());
            // What is still inside the string object, up to its capacity.
            EXPECT_TRUE(AllZero(std::string_view(text.data(), text.capacity())));
        }
        for (const std::string& block : g_released)
            EXPECT_TRUE(AllZero(block)) << "a released block still holds " << block.c_str();
    }
}

TEST(WipeTest, WipeOnExitWipesOnEveryWayOut) {
    g_released.clear();
    try {
        TText secret(200, 's');
        const TWipeOnExit wipe(secret);
        throw 1;
    } catch (int) {
    }
    ASSERT_FALSE(g_released.empty());
    for (const std::string& block : g_released)
        EXPECT_TRUE(AllZero(block));
}

TEST(WipeTest, UndumpableProcessWritesNoCoreAndKeepsOthersOut) {
    // In a child of its own, so the test program stays debuggable.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failures = 0;
        if (::prctl(PR_GET_DUMPABLE) != 1)
            failures |= 1; // the starting state, else the check says nothing
        try {
            MakeProcessUndumpable();
        } catch (...) {
            failures |= 2;
        }
        if (::prctl(PR_GET_DUMPABLE) != 0)
            failures |= 4;
        rlimit core{};
        if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0)
            failures |= 8;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1) << "the test program itself is untouched";
}

} // namespace
