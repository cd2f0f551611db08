#pragma once
// A new, empty SQLite database and the alias that reaches it: the pieces of
// DataBase > "New SQLite database..." that do not need a window.
//
// CreateEmptySqliteDatabase writes a valid empty database (its first page,
// so that every SQLite reader takes it for a database, not for an empty
// file) into a temporary file beside the target and renames it over the
// target only when complete: a failure leaves no file and no old file lost.
// It refuses a target that SQLite still has a journal or write-ahead log for
// ("<file>-journal", "<file>-wal"): SQLite would play that log into the new
// database when it is next opened. Errors raise Exception with the system's
// reason ("Cannot create the database /x/shop.db: Permission denied").
//
// NewAliasName makes an alias name from a file's base name that the settings
// file can keep (AliasNameProblem) and that no alias has yet, compared
// without regard to case: "shop", else "shop (2)", "shop (3)", ...
//
// SqliteConnectionString is the alias's connection string for a file, with the
// path quoted where it must be. Any thread.

#include <string>
#include <vector>

void CreateEmptySqliteDatabase(const std::string& path);

std::string NewAliasName(const std::string& fileBaseName, const std::vector<std::string>& existingAliases);

std::string SqliteConnectionString(const std::string& path);
