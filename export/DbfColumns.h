#pragma once
// How the columns of an exported result become dBase columns: the type, width
// and decimals of each (their names follow DbfColumnNames.h).
//
// Types (so that no value is lost and no ordinary column fails):
//   String, FixedChar, WideString, Guid  C(size) for a size of 1..254; Memo
//                                        when wider or without a size
//   Smallint, Integer, Largeint, Word,   N(20,0) (an autoincrement column is
//   AutoInc                              written as a plain number, keeping its values)
//   Float                                F(20, scale), or the engine's default
//                                        decimals when the scale is unknown
//   BCD, FMTBcd                          N(precision + 2, scale), at most N(20);
//                                        N(20, ...) when the precision is unknown
//   Currency                             N(20,4)
//   Boolean L, Date D
//   DateTime, TimeStamp                  C(35), the text form (Value.h): up to
//                                        "yyyy-mm-dd hh:mm:ss.ffffff+hh:mm:ss",
//                                        or infinity / -infinity
//   Time                                 C(15), the text "hh:mm:ss[.ffffff]"
//   Memo, FmtMemo, OraClob, Unknown,     M (memo text)
//   Variant
//   binary: Bytes, VarBytes, Blob,       B (bytes in the memo file)
//   Graphic, TypedBinary, the OLE and
//   Oracle blobs
// Date-times are text because the engine's binary date-time column (@, a
// double of milliseconds) is not the form other dBase programs read under that
// letter (python3-dbfread takes it for two day and time numbers and fails);
// the text keeps every digit, every reader shows it, and the load parses it.
// Every other type (ADT, Array, Reference, DataSet, Cursor, Interface,
// IDispatch) has no dBase counterpart: CheckDbfColumns raises naming the column
// and its type, before any file is made.
//
// Names: a dBase column name holds at most 10 bytes (the engine keeps the
// first 10 and reads names back in upper case). Each name is cut to 10 bytes
// without splitting a UTF-8 character. A name that equals one made before it,
// ignoring letter case, is made unique by replacing its end with a number: the
// name cut to 10 - (digits of k) bytes followed by k, for k = 1, 2, ... until it
// is unique (two CUSTOMER_NAME_A/B columns give CUSTOMER_N and CUSTOMER_1). An
// empty name becomes "F" followed by the column's position from 1.
//
// A table written in UTF-8 holds up to 4 bytes per character where a one-byte
// code page holds one, and a character column's width counts bytes: its
// character columns are made 4 times the size (at most 254), so a value of the
// column's size always fits whole.
//
// Pure functions; any thread.

#include "dbf_units/DbfColumnNames.h"
#include "dbf_units/UDbfFieldDef.h"
#include "platform/dataset/FieldDef.h"

#include <cstdint>
#include <string>
#include <vector>

// The dBase column a result column becomes.
struct TDbfColumnPlan {
    TFieldType Type = TFieldType::ftUnknown; // the type given to AddFieldDef
    std::uint8_t Native = 0;                 // the native letter wanted
    int Size = 0;
    int Prec = 0;
};

// Raises Exception "Column 'x' has the type ADT, which a dBase table cannot
// hold" for a column without a dBase counterpart.
TDbfColumnPlan DbfColumnFor(const TFieldDef& def);

// DbfColumnFor for every column, so that one that cannot be held fails before
// anything is written.
// `utf8`: the table is written in UTF-8 (character columns widened).
std::vector<TDbfColumnPlan> CheckDbfColumns(const std::vector<TFieldDef>& defs, bool utf8 = false);

// Adds the planned column to a table's definitions.
void AddDbfColumn(TDbfFieldDefs& defs, const std::string& name, const TDbfColumnPlan& plan, bool required);
