#pragma once
// RFC 4180 CSV for the dBase tool: a reader of records (quoted fields may hold
// commas, quotes and line breaks; CRLF or LF line ends) and a writer that quotes
// a field only when it must. Plain functions; any thread.

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Reads the next record; nullopt at the end of the input. Raises Exception on
// an unterminated quoted field.
std::optional<std::vector<std::string>> ReadCsvRecord(std::istream& in);
void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& fields);
