#pragma once
// The text of a statement with bound parameters as MySQL or MariaDB is sent
// it: every parameter marker replaced by its value written as an SQL literal
// of its type, the way client-side prepared statements of MySQL's own
// connectors send them. The statement then runs and is read like any other
// (MysqlCursor.h): its rows stream, and no value passes through the binary
// protocol of server-side prepared statements, whose DATE results some
// client library versions read back as 0000-00-00.
//
// Literals by kind: NULL; TRUE/FALSE; integers and exact decimals as their
// digits; floats in their shortest exact form with an exponent, so they stay
// doubles (infinities and NaN raise: MySQL has none); texts quoted and escaped by the client library for the
// session's character set and SQL mode (NO_BACKSLASH_ESCAPES doubles the
// quotes instead); dates, times and date-times as typed literals (DATE'...',
// TIME'...', TIMESTAMP'...') with their microseconds, so `select ?` keeps
// the type; a date the server's zero date stands for ('0000-00-00') as quoted
// text; bytes as X'hex'. Nothing of a value can end its literal early.

#include "platform/dataset/Value.h"

#include <cstddef>
#include <string>
#include <vector>

struct st_mysql;

// `positional` holds a '?' at each of `markers` (ParseSqlParameters); one
// value per marker. Raises Exception when a value has no MySQL literal.
std::string MysqlTextWithValues(st_mysql* handle, const std::string& positional,
                                const std::vector<std::size_t>& markers, const std::vector<TValue>& values);

// One value's literal, appended to `out`.
void AppendMysqlLiteral(st_mysql* handle, const TValue& value, std::string& out);
