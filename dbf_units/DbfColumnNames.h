#pragma once
// The names of a new table's columns: a dBase column name holds at most 10
// bytes, so longer names are cut (never inside a UTF-8 character), and a cut
// name that equals an earlier one, letter case ignored, ends in a number
// instead (CUSTOMER_NAME_A, CUSTOMER_NAME_B -> CUSTOMER_N, CUSTOMER_1); an
// empty name becomes F<position>. The export names its columns so, and the
// load finds a field's column again by the same rule. Pure functions; Qt-free.

#include <cstddef>
#include <string>
#include <vector>

// The longest a dBase column name is.
constexpr std::size_t DbfNameLength = 10;

// The table's column names for the given names, in order.
std::vector<std::string> DbfColumnNames(const std::vector<std::string>& names);
