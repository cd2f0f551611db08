/*
 * Builds INSERT, UPDATE and DELETE statements with "?" markers and lists the values in the order
 * of their markers. The constructor quotes the column names once, and the builder's methods pick
 * them by field index. Insert reuses statement texts, cached by which values are null, while
 * Update and Delete share AppendWhere to find the row by its original values. Two free functions
 * work the other way, taking a table's name out of a SELECT and stripping its quoting.
 */
#include "data/access/UpdateSql.h"

#include "data/access/DriverTraits.h"
#include "data/access/Identifier.h"

#include <algorithm>
#include <cctype>

TUpdateSqlBuilder::TUpdateSqlBuilder(TDriverKind driver, std::string tableSql, const TFieldDefs& fields,
                                     std::vector<int> keyColumns)
    : m_driver(driver), m_table(std::move(tableSql)), m_fields(fields), m_keys(std::move(keyColumns)) {
    m_columns.reserve(static_cast<std::size_t>(m_fields.Count()));
    for (int i = 0; i < m_fields.Count(); ++i)
        m_columns.push_back(QuoteIdentifier(m_driver, m_fields[i].Name));
}

const std::string& TUpdateSqlBuilder::InsertSql(const std::vector<TValue>& row, std::size_t count) const {
    // Rows inserted in succession often have nulls in the same places; then the last text is
    // returned without building a pattern or searching the map. The loop stops at the first column
    // that differs.
    bool same = m_lastSql && m_lastPattern.size() == count;
    for (std::size_t i = 0; same && i < count; ++i)
        same = (m_lastPattern[i] == '1') != row[i].IsNull();
    if (same)
        return *m_lastSql;
    // The pattern is the cache key: the row (5, NULL, 7) gives "101", which names the first and
    // third columns and has two markers. Null columns are left out, so the database fills in their
    // defaults.
    m_lastPattern.assign(count, '0');
    for (std::size_t i = 0; i < count; ++i)
        if (!row[i].IsNull())
            m_lastPattern[i] = '1';
    auto [it, added] = m_insertSql.try_emplace(m_lastPattern);
    if (added) {
        std::string columns;
        std::string markers;
        for (std::size_t i = 0; i < count; ++i) {
            if (m_lastPattern[i] == '0')
                continue;
            if (!columns.empty()) {
                columns += ", ";
                markers += ", ";
            }
            columns += Column(static_cast<int>(i));
            markers += '?';
        }
        // With every value null there is no column to name, and an empty column list is not valid
        // in standard SQL.
        if (columns.empty())
            it->second = "INSERT INTO " + m_table + " DEFAULT VALUES";
        else
            it->second = "INSERT INTO " + m_table + " (" + columns + ") VALUES (" + markers + ")";
    }
    m_lastSql = &it->second;
    return it->second;
}

TUpdateStatement TUpdateSqlBuilder::Insert(const std::vector<TValue>& row) const {
    TUpdateStatement st;
    Insert(row, st);
    return st;
}

void TUpdateSqlBuilder::Insert(const std::vector<TValue>& row, TUpdateStatement& into) const {
    const std::size_t count = std::min(m_columns.size(), row.size());
    // InsertSql has to run first: it leaves m_lastPattern matching this row, and the number of '1'
    // characters in it sizes Values. The loop below then fills exactly that many.
    into.Sql = InsertSql(row, count);
    into.ExpectOneRow = false;
    // Assigning over the values already there keeps their text buffers.
    into.Values.resize(static_cast<std::size_t>(
        std::count_if(m_lastPattern.begin(), m_lastPattern.end(), [](char c) { return c == '1'; })));
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!row[i].IsNull())
            into.Values[k++] = row[i];
}

std::optional<TUpdateStatement> TUpdateSqlBuilder::Update(const std::vector<TValue>& original,
                                                          const std::vector<TValue>& current) const {
    TUpdateStatement st;
    std::string sets;
    for (int i = 0; i < m_fields.Count(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (k >= current.size() || k >= original.size() || current[k] == original[k])
            continue;
        if (!sets.empty())
            sets += ", ";
        sets += Column(i) + " = ?";
        // A new value of NULL is bound like any other, since SET may assign NULL through a marker;
        // only the WHERE clause needs a special form.
        st.Values.push_back(current[k]);
    }
    if (sets.empty())
        return std::nullopt;
    st.Sql = "UPDATE " + m_table + " SET " + sets;
    // The WHERE values must follow the SET values, as the markers do: changing b in the row with
    // id 7 binds the new b first, then 7.
    AppendWhere(st, original);
    st.ExpectOneRow = true;
    return st;
}

TUpdateStatement TUpdateSqlBuilder::Delete(const std::vector<TValue>& original) const {
    TUpdateStatement st;
    st.Sql = "DELETE FROM " + m_table;
    AppendWhere(st, original);
    st.ExpectOneRow = true;
    return st;
}

void TUpdateSqlBuilder::AppendWhere(TUpdateStatement& st, const std::vector<TValue>& original) const {
    // Without key columns, the row is identified by all its columns except blobs.
    std::vector<int> columns = m_keys;
    if (columns.empty())
        for (int i = 0; i < m_fields.Count(); ++i)
            if (!IsBlobType(m_fields[i].DataType))
                columns.push_back(i);
    std::string where;
    for (int i : columns) {
        const auto k = static_cast<std::size_t>(i);
        if (!where.empty())
            where += " AND ";
        // In SQL a comparison "= NULL" is not true even for a null column, so such a row would not
        // be found. IS NULL has no marker, so no value is added for it.
        if (k >= original.size() || original[k].IsNull()) {
            where += Column(i) + " IS NULL";
        } else {
            where += Column(i) + " = ?";
            st.Values.push_back(original[k]);
        }
    }
    if (!where.empty())
        st.Sql += " WHERE " + where;
}

namespace {

bool IsQuote(char c) {
    return c == '\'' || c == '"' || c == '`';
}
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

} // namespace

std::string TableFromSelect(const std::string& sql) {
    const std::size_t n = sql.size();
    char quote = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (IsQuote(c)) {
            quote = c;
            continue;
        }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n')
                ++i;
            continue;
        }
        // Matches FROM only as a whole word, so neither "valid_from" nor "from_date" is taken for
        // it.
        if ((c == 'f' || c == 'F') && i + 4 <= n && (i == 0 || !IsWordChar(sql[i - 1])) &&
            (i + 4 == n || !IsWordChar(sql[i + 4]))) {
            std::string word = sql.substr(i, 4);
            for (char& w : word)
                w = static_cast<char>(std::tolower(static_cast<unsigned char>(w)));
            if (word != "from")
                continue;
            std::size_t p = i + 4;
            while (p < n && std::isspace(static_cast<unsigned char>(sql[p])))
                ++p;
            const std::size_t start = p;
            char q = 0;
            // Reads the name as written, quotes included, up to the first character outside quotes
            // that is neither a word character nor a dot: "FROM a.b, c" gives "a.b". A bracket is
            // closed by its counterpart, the other quotes by themselves.
            while (p < n) {
                const char d = sql[p];
                if (q) {
                    if (d == q)
                        q = 0;
                } else if (d == '"' || d == '`' || d == '[') {
                    q = d == '[' ? ']' : d;
                } else if (!IsWordChar(d) && d != '.') {
                    break;
                }
                ++p;
            }
            return sql.substr(start, p - start);
        }
    }
    return {};
}

std::string RawTableName(TDriverKind driver, const std::string& sqlName) {
    // Here only a pair of outer quotes is removed and dots stay part of the name. Doubled quotes
    // inside become single ones, so "a""b" gives a"b.
    if (!Traits(driver).SchemaQualifiedNames) {
        if (sqlName.size() >= 2) {
            const char f = sqlName.front();
            const char b = sqlName.back();
            if ((f == '"' && b == '"') || (f == '`' && b == '`') || (f == '[' && b == ']')) {
                std::string inner = sqlName.substr(1, sqlName.size() - 2);
                if (f != '[') {
                    const std::string twice(2, f);
                    for (std::size_t pos = inner.find(twice); pos != std::string::npos;
                         pos = inner.find(twice, pos + 1))
                        inner.erase(pos, 1);
                }
                return inner;
            }
        }
        return sqlName;
    }
    // Split and unquote; unquoted parts fold to lower case where the database
    // folds them (PostgreSQL).
    const char quote = Traits(driver).QuoteChar;
    std::string out;
    std::string part;
    bool inQuotes = false;
    bool partQuoted = false;
    auto flush = [&] {
        // Folding is decided for each part: with PostgreSQL, Sales."My Table" becomes sales.My
        // Table.
        if (!partQuoted && Traits(driver).FoldsUnquotedToLower)
            for (char& c : part)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!out.empty())
            out += '.';
        out += part;
        part.clear();
        partQuoted = false;
    };
    for (std::size_t i = 0; i < sqlName.size(); ++i) {
        const char c = sqlName[i];
        if (inQuotes) {
            if (c == quote) {
                if (i + 1 < sqlName.size() && sqlName[i + 1] == quote) {
                    part += quote;
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                part += c;
            }
        } else if (c == quote) {
            inQuotes = true;
            partQuoted = true;
        } else if (c == '.') {
            flush();
        } else {
            part += c;
        }
    }
    // The last part has no dot after it to trigger the flush.
    flush();
    return out;
}
