#pragma once
// The longest input a target wants libFuzzer to make, given from the target's
// LLVMFuzzerInitialize: libFuzzer reads its flags after that call, so the
// target puts "-max_len=<n>" in front of the command line's own flags, and a
// -max_len given there (FUZZ_ARGS) still wins. Without it libFuzzer grows
// inputs up to its default (4096 bytes, or the longest seed), which for a
// reader that parses the whole input several times per run only slows the
// run. The target's own bound on what it reads stays as well: inputs given on
// the command line may be longer.
//
// Called once, before any input; not thread-safe.

#include <cstddef>
#include <string>
#include <vector>

inline void UseMaxLength(int* argc, char*** argv, std::size_t maxLength) {
    static std::string option;
    static std::vector<char*> arguments;
    option = "-max_len=" + std::to_string(maxLength);
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + (arguments.empty() ? 0 : 1), option.data());
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
}
