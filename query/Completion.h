#pragma once
// What the query editor offers to complete at the caret: the tables and views
// of the connection (the caret stands where a table name goes: after FROM,
// JOIN, INTO, UPDATE, TABLE, or after a comma of a FROM list), the fields of
// one table (after a table name or an alias and a dot: `m.` in
// `select m. from measurements m`), anything (names and key words, when the
// user asks with Ctrl+Space elsewhere), or nothing (inside a string or a
// comment, or where no name is expected and the user did not ask).
//
// The text is read as the database reads it: '...' strings (a doubled quote
// stays inside), "..." and `...` quoted names, PostgreSQL dollar-quoted bodies
// ($$...$$, $tag$...$tag$), comments ("--" and "//" to the end of the line,
// "/* ... */"). Only the statement the caret stands in counts (statements are
// separated by ';'); its table references, also those after the caret, give
// the aliases: `from measurements m`, `from measurements as m`,
// `join "Order Notes" n`, `from public.orders o`; its common table
// expressions (`with c(x) as (...)`) are names it offers too. A qualifier that is no alias
// of the statement is taken as a table name itself (`measurements.`), and
// Resolved tells the caller so: it then offers fields only when the
// connection has such a table.
//
// Offsets count bytes of the UTF-8 text. Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class TCompletionKind { None, Tables, Fields, Anything };

// One part of a dotted name as written: its text without the quotes, and
// whether it was written in quotes (a quoted name keeps its letter case).
struct TNamePart {
    std::string Text;
    bool Quoted = false;
    bool operator==(const TNamePart&) const = default;
};
using TDottedName = std::vector<TNamePart>;

// A table reference of the statement: the table's name and its alias (empty
// when it has none).
struct TTableReference {
    TDottedName Table;
    TNamePart Alias;
    bool operator==(const TTableReference&) const = default;
};

// A common table expression of the statement (`with c(x, y) as (...)`): its
// name and the column names its list gives (empty when it has none).
struct TCommonTable {
    TNamePart Name;
    std::vector<TNamePart> Columns;
    bool operator==(const TCommonTable&) const = default;
};

struct TCompletionContext {
    TCompletionKind Kind = TCompletionKind::None;
    // Fields: the table whose fields are offered.
    TDottedName Table;
    // Fields: the table came from the statement's references (an alias or a
    // table the statement names); false when the qualifier is taken as it is.
    bool Resolved = false;
    // The name typed so far before the caret, without its opening quote; for
    // Tables a schema typed in front is part of it ("public.or").
    std::string Prefix;
    bool PrefixQuoted = false;
    // The range the chosen name replaces: from the start of the typed name
    // (its quote and any schema in front included) to the caret.
    std::size_t ReplaceFrom = 0;
    std::size_t ReplaceTo = 0;
    // The tables the statement names (for Anything: their fields are offered).
    std::vector<TTableReference> References;
    // The statement's common table expressions: offered where a table name
    // goes, and their listed columns where their fields go.
    std::vector<TCommonTable> CommonTables;
};

// The common table expression of `context` named `name` (one part), or null.
const TCommonTable* FindCommonTable(const TCompletionContext& context, const TDottedName& name);

// The context at `caret` (a byte offset into `text`; past the end counts as
// the end). `asked`: the user asked for completion (Ctrl+Space), so a place
// where no name is expected gives Anything instead of None.
TCompletionContext CompletionContextAt(std::string_view text, std::size_t caret, bool asked);

// The common table expressions of the statement that stands at `caret`, in
// the order written: every `WITH [RECURSIVE] name [(columns)] AS [NOT]
// [MATERIALIZED] (...)` list, nested ones too.
std::vector<TCommonTable> StatementCommonTables(std::string_view text, std::size_t caret);

// The table references of the statement that stands at `caret`.
std::vector<TTableReference> StatementTableReferences(std::string_view text, std::size_t caret);
