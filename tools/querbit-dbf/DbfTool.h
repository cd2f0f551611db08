#pragma once
// The commands of querbit-dbf over the table component:
//   info FILE                 the header facts, the memo file read, and one line per column
//   dump FILE [--deleted]     the records as CSV (UTF-8, header line, memo contents inline)
//   create FILE --schema S    a new table from CSV rows on the input, made as the dBase export makes it
// and the option --oem CODEPAGE for the OEM code page of character columns
// (without it: Options/OemCodePage of the main program's settings file, found
// as the main program finds it from this tool's folder, else the locale's OEM
// code page).
// Information messages and warnings go to `err`. Returns the exit code (0 or 1);
// output that could not be written (a full disk) is an error, exit code 1.
// Runs on the calling thread.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

int RunDbfTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
