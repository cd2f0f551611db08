#pragma once
// TRowCursor: one statement's result read through a database's own client
// library, row by row, into the values of the field types (SqliteCursor.h,
// MysqlCursor.h, PgCursor.h). The statement has run (or is running on the
// server) once the cursor is made; a query (Query.h) keeps one per open result.
//
// Columns() describes the result columns as the type mapping wants them
// (empty for a statement without rows, which has then run to its end);
// RowsAffected() tells the rows such a statement changed. Next() reads the next
// row into `row`, one value per definition, and returns false at the end.
// Errors raise Exception with the database's message (EConnectionLost when the
// session is gone). Connection's thread only, like the handle it runs on.

#include "data/access/TypeMap.h"
#include "platform/dataset/FieldDef.h"
#include "platform/dataset/Value.h"

#include <vector>

class TRowCursor {
public:
    virtual ~TRowCursor() = default;
    virtual const std::vector<TColumnInfo>& Columns() const = 0;
    bool ReturnsRows() const { return !Columns().empty(); }
    virtual int RowsAffected() const = 0;
    virtual bool Next(const TFieldDefs& defs, std::vector<TValue>& row) = 0;
};
