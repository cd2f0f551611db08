#pragma once
// Running a peer program in a shell from a test: its exit code and its output
// (standard error joined to standard output), and quoting a word for the
// shell. Header-only, for any test.

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

struct TRun {
    int Code = -1;
    std::string Output;
};

inline TRun RunCommand(const std::string& command) {
    TRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Single-quotes a word for the shell.
inline std::string ShellQuote(const std::string& s) {
    std::string quoted = "'";
    for (char c : s)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
