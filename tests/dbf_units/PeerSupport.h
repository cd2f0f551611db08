#pragma once
// Running the peer script (peers/peer.py) that makes and reads dBase tables
// with independent Python libraries, for the tests that compare our values
// with theirs.

#include "support/Shell.h"

#include <string>

namespace dbftest {

inline const char* const Python = "/usr/bin/python3";

// The text in single quotes, for a shell command line (paths of our own
// temporary folders, which hold no quote).
inline std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// The command line that runs the peer script with `args`.
inline std::string Peer(const std::string& args) {
    return std::string(Python) + " " + Quote(QUERBIT_PEER_SCRIPT) + " " + args;
}

// True when the Python module can be imported.
inline bool HavePython(const char* module) {
    return RunCommand(std::string(Python) + " -c 'import " + module + "'").Code == 0;
}

} // namespace dbftest
