#pragma once
// Quoting of the table and field names that the system itself puts into SQL
// (the cached dataset's updates, the Data page, the INSERT script's head).
//
// A name is quoted with the driver's identifier quotes ("..." for SQLite,
// PostgreSQL and ODBC, `...` for MySQL, the quote doubled inside) exactly when its
// unquoted form would not name that object: it is empty, holds a character other
// than an ASCII letter, digit, '_' or '$', starts with a digit, or (PostgreSQL,
// which folds unquoted names to lower case) holds an upper-case letter. Plain
// names stay as they are, so quoting never changes which object is meant on
// databases that fold unquoted names to upper case.
//
// Pure functions; any thread.

#include "data/access/ConnectionString.h"

#include <string>
#include <vector>

std::string QuoteIdentifier(TDriverKind driver, const std::string& name);

// The parts of a table name: PostgreSQL, MySQL and ODBC names may be qualified
// ("schema.table", each part possibly already in quotes); an SQLite name is one
// part, dots included.
std::vector<std::string> SplitTableName(TDriverKind driver, const std::string& name);

// QuoteIdentifier on each part of SplitTableName, joined by '.'.
std::string QuoteTableName(TDriverKind driver, const std::string& name);
