#include "query/Completion.h"

#include <algorithm>
#include <array>

namespace {

enum class TTokenKind { Word, QuotedName, String, Number, Punct, Comment };

struct TToken {
    TTokenKind Kind = TTokenKind::Punct;
    std::size_t Begin = 0;
    std::size_t End = 0; // one past the last byte
    bool Open = false;   // a quote or comment that the text ends inside
    std::string Value;   // a word as written, a quoted name without its quotes
    char Punct = 0;
};

bool IsNameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$';
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// The tag of a dollar quote opening at `i` ("$$" or "$name$"), its length
// with both dollars, or 0 when no dollar quote opens there.
std::size_t DollarOpener(std::string_view text, std::size_t i) {
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '$')
        return 2;
    if (j >= text.size() || !IsNameStart(static_cast<unsigned char>(text[j])))
        return 0;
    while (j < text.size() && IsNameChar(static_cast<unsigned char>(text[j])) && text[j] != '$')
        ++j;
    return j < text.size() && text[j] == '$' ? j - i + 1 : 0;
}

// Cuts `text` into tokens and hands each to `onToken` (its Value still
// empty): one pass, nothing kept, so the whole text can be scanned at every key.
template <typename F> void Scan(std::string_view text, F&& onToken) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 32) {
            ++i;
            continue;
        }
        TToken t;
        t.Begin = i;
        if ((c == '-' && i + 1 < n && text[i + 1] == '-') || (c == '/' && i + 1 < n && text[i + 1] == '/')) {
            t.Kind = TTokenKind::Comment;
            const std::size_t eol = text.find('\n', i);
            i = eol == std::string_view::npos ? n : eol;
            t.Open = true; // a line comment goes on up to its line break
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            t.Kind = TTokenKind::Comment;
            const std::size_t close = text.find("*/", i + 2);
            t.Open = close == std::string_view::npos;
            i = t.Open ? n : close + 2;
        } else if (c == '\'' || c == '"' || c == '`') {
            t.Kind = c == '\'' ? TTokenKind::String : TTokenKind::QuotedName;
            t.Open = true;
            ++i;
            while (i < n) {
                if (text[i] == static_cast<char>(c)) {
                    if (i + 1 < n && text[i + 1] == static_cast<char>(c)) {
                        i += 2; // a doubled quote stays inside
                        continue;
                    }
                    ++i;
                    t.Open = false;
                    break;
                }
                ++i;
            }
        } else if (c == '$' && DollarOpener(text, i) > 0) {
            t.Kind = TTokenKind::String;
            const std::size_t length = DollarOpener(text, i);
            const std::string_view tag = text.substr(i, length);
            const std::size_t close = text.find(tag, i + length);
            t.Open = close == std::string_view::npos;
            i = t.Open ? n : close + length;
        } else if (IsNameStart(c)) {
            t.Kind = TTokenKind::Word;
            while (i < n && IsNameChar(static_cast<unsigned char>(text[i])))
                ++i;
        } else if (IsDigit(c)) {
            t.Kind = TTokenKind::Number;
            while (i < n && (IsNameChar(static_cast<unsigned char>(text[i])) || text[i] == '.'))
                ++i;
        } else {
            t.Kind = TTokenKind::Punct;
            t.Punct = static_cast<char>(c);
            ++i;
        }
        t.End = i;
        onToken(t);
    }
}

// The tokens of `text` with their values: a word as written, a quoted name
// without its quotes (a doubled quote written once).
std::vector<TToken> Tokenize(std::string_view text) {
    std::vector<TToken> tokens;
    Scan(text, [&](TToken t) {
        if (t.Kind == TTokenKind::Word) {
            t.Value = std::string(text.substr(t.Begin, t.End - t.Begin));
        } else if (t.Kind == TTokenKind::QuotedName) {
            const char q = text[t.Begin];
            const std::size_t end = t.Open ? t.End : t.End - 1;
            for (std::size_t k = t.Begin + 1; k < end; ++k) {
                t.Value += text[k];
                if (text[k] == q && k + 1 < end && text[k + 1] == q)
                    ++k;
            }
        }
        tokens.push_back(std::move(t));
    });
    return tokens;
}

bool IsName(const TToken& t) {
    return t.Kind == TTokenKind::Word || t.Kind == TTokenKind::QuotedName;
}

bool IsPunct(const TToken& t, char c) {
    return t.Kind == TTokenKind::Punct && t.Punct == c;
}

bool IsWord(const TToken& t, std::string_view word) {
    return t.Kind == TTokenKind::Word && SameTextAscii(t.Value, word);
}

// Key words after which a table name goes.
bool IsTableKeyWord(const TToken& t) {
    static constexpr std::array<std::string_view, 5> words{"from", "join", "into", "update", "table"};
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return IsWord(t, w); });
}

// Words that follow a table reference and so are never its alias.
bool IsClauseWord(const TToken& t) {
    static constexpr std::array<std::string_view, 37> words{
        "where",   "join",      "inner",     "left",          "right",    "full",   "outer",  "cross",
        "natural", "on",        "using",     "group",         "order",    "having", "limit",  "offset",
        "union",   "intersect", "except",    "minus",         "set",      "values", "select", "window",
        "fetch",   "for",       "returning", "straight_join", "into",     "from",   "as",     "default",
        "with",    "when",      "then",      "lateral",       "partition"};
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return IsWord(t, w); });
}

// Words that end a FROM list at their level of parentheses.
bool EndsFromList(const TToken& t) {
    static constexpr std::array<std::string_view, 12> words{"where",  "group", "order",     "having",
                                                            "limit",  "union", "intersect", "except",
                                                            "select", "set",   "values",    "window"};
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return IsWord(t, w); });
}

TNamePart PartOf(const TToken& t) {
    return {t.Value, t.Kind == TTokenKind::QuotedName};
}

bool SameName(const TNamePart& a, const TNamePart& b) {
    if (a.Quoted || b.Quoted)
        return a.Text == b.Text;
    return SameTextAscii(a.Text, b.Text);
}

bool SameDottedName(const TDottedName& a, const TDottedName& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameName(a[i], b[i]))
            return false;
    return true;
}

// The significant tokens (no comments) of the statement at `caret`, and
// whether the caret stands inside a string or comment.
struct TStatement {
    std::vector<TToken> Tokens;
    bool CaretInText = false; // inside a string or a comment
};

TStatement StatementAt(std::string_view text, std::size_t caret) {
    // First the whole text, keeping nothing but where the caret's statement
    // begins and ends and whether the caret stands in a string or comment;
    // then the statement alone, with its tokens.
    TStatement statement;
    std::size_t begin = 0;
    std::size_t end = text.size();
    bool endFound = false;
    bool openNameAtCaret = false; // a quoted name being typed, its closing quote not yet written
    Scan(text, [&](const TToken& t) {
        if ((t.Kind == TTokenKind::Comment || t.Kind == TTokenKind::String) && t.Begin < caret &&
            (caret < t.End || (t.Open && caret == t.End)))
            statement.CaretInText = true;
        if (t.Kind == TTokenKind::QuotedName && t.Open && t.Begin < caret)
            openNameAtCaret = true;
        if (IsPunct(t, ';')) {
            if (t.End <= caret)
                begin = t.End;
            else if (!endFound) {
                end = t.Begin;
                endFound = true;
            }
        }
    });
    const std::string_view body = text.substr(begin, end - begin);
    std::vector<TToken> tokens;
    if (openNameAtCaret) {
        // The name ends at the caret: the rest of the statement is read
        // after it as it stands.
        tokens = Tokenize(body.substr(0, caret - begin));
        const std::size_t restBegin = caret - begin;
        for (TToken rest : Tokenize(body.substr(restBegin))) {
            rest.Begin += restBegin;
            rest.End += restBegin;
            if (IsPunct(rest, ';'))
                break;
            tokens.push_back(std::move(rest));
        }
    } else {
        tokens = Tokenize(body);
    }
    for (TToken& t : tokens)
        if (t.Kind != TTokenKind::Comment) {
            t.Begin += begin;
            t.End += begin;
            statement.Tokens.push_back(std::move(t));
        }
    return statement;
}

// A dotted name starting at token `i`: its parts; `i` moves past it.
TDottedName ReadDottedName(const std::vector<TToken>& tokens, std::size_t& i) {
    TDottedName name;
    if (i >= tokens.size() || !IsName(tokens[i]))
        return name;
    name.push_back(PartOf(tokens[i]));
    ++i;
    while (i + 1 < tokens.size() && IsPunct(tokens[i], '.') && IsName(tokens[i + 1])) {
        name.push_back(PartOf(tokens[i + 1]));
        i += 2;
    }
    return name;
}

std::vector<TTableReference> ReferencesOf(const std::vector<TToken>& tokens) {
    std::vector<TTableReference> refs;
    // Whether a FROM list is open at each level of parentheses.
    std::vector<bool> inFrom{false};
    std::size_t i = 0;
    while (i < tokens.size()) {
        const TToken& t = tokens[i];
        if (IsPunct(t, '(')) {
            inFrom.push_back(false);
            ++i;
            continue;
        }
        if (IsPunct(t, ')')) {
            if (inFrom.size() > 1)
                inFrom.pop_back();
            ++i;
            continue;
        }
        const bool startsReference = IsTableKeyWord(t) || (IsPunct(t, ',') && inFrom.back());
        if (IsWord(t, "from"))
            inFrom.back() = true;
        else if (EndsFromList(t))
            inFrom.back() = false;
        ++i;
        if (!startsReference || i >= tokens.size())
            continue;
        if (IsWord(tokens[i], "only") || IsWord(tokens[i], "lateral"))
            ++i;
        std::size_t at = i;
        TTableReference ref;
        ref.Table = ReadDottedName(tokens, at);
        if (ref.Table.empty())
            continue;
        if (at < tokens.size() && IsWord(tokens[at], "as")) {
            if (at + 1 < tokens.size() && IsName(tokens[at + 1])) {
                ref.Alias = PartOf(tokens[at + 1]);
                at += 2;
            }
        } else if (at < tokens.size() && IsName(tokens[at]) && !IsClauseWord(tokens[at])) {
            ref.Alias = PartOf(tokens[at]);
            ++at;
        }
        refs.push_back(std::move(ref));
        i = at;
    }
    return refs;
}

// The index one past the ')' that closes the '(' at `open`, or tokens.size().
std::size_t PastClosing(const std::vector<TToken>& tokens, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < tokens.size(); ++i) {
        if (IsPunct(tokens[i], '('))
            ++depth;
        else if (IsPunct(tokens[i], ')') && --depth == 0)
            return i + 1;
    }
    return tokens.size();
}

std::vector<TCommonTable> CommonTablesOf(const std::vector<TToken>& tokens) {
    std::vector<TCommonTable> tables;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!IsWord(tokens[i], "with"))
            continue;
        std::size_t at = i + 1;
        if (at < tokens.size() && IsWord(tokens[at], "recursive"))
            ++at;
        // name [(columns)] AS [NOT] [MATERIALIZED] ( ... ) [, ...]
        while (at < tokens.size() && IsName(tokens[at])) {
            TCommonTable table;
            table.Name = PartOf(tokens[at]);
            ++at;
            if (at < tokens.size() && IsPunct(tokens[at], '(')) {
                const std::size_t close = PastClosing(tokens, at);
                for (std::size_t k = at + 1; k + 1 < close; ++k)
                    if (IsName(tokens[k]))
                        table.Columns.push_back(PartOf(tokens[k]));
                at = close;
            }
            if (at >= tokens.size() || !IsWord(tokens[at], "as"))
                break; // not a common table expression ("with time zone")
            ++at;
            if (at < tokens.size() && IsWord(tokens[at], "not"))
                ++at;
            if (at < tokens.size() && IsWord(tokens[at], "materialized"))
                ++at;
            if (at >= tokens.size() || !IsPunct(tokens[at], '('))
                break;
            tables.push_back(std::move(table));
            // The body's own WITHs are found as the outer loop reads on
            // through it; the list goes on after a comma.
            const std::size_t close = PastClosing(tokens, at);
            if (close >= tokens.size() || !IsPunct(tokens[close], ','))
                break;
            at = close + 1;
        }
    }
    return tables;
}

// Whether token `index` stands in an open FROM list of its level.
bool InFromList(const std::vector<TToken>& tokens, std::size_t index) {
    std::vector<bool> inFrom{false};
    for (std::size_t i = 0; i < index && i < tokens.size(); ++i) {
        const TToken& t = tokens[i];
        if (IsPunct(t, '('))
            inFrom.push_back(false);
        else if (IsPunct(t, ')')) {
            if (inFrom.size() > 1)
                inFrom.pop_back();
        } else if (IsWord(t, "from") || IsWord(t, "join"))
            inFrom.back() = true;
        else if (EndsFromList(t) || IsWord(t, "on") || IsWord(t, "using"))
            inFrom.back() = false;
    }
    return inFrom.back();
}

} // namespace

std::vector<TCommonTable> StatementCommonTables(std::string_view text, std::size_t caret) {
    return CommonTablesOf(StatementAt(text, std::min(caret, text.size())).Tokens);
}

const TCommonTable* FindCommonTable(const TCompletionContext& context, const TDottedName& name) {
    if (name.size() != 1)
        return nullptr;
    for (const TCommonTable& table : context.CommonTables)
        if (SameName(table.Name, name[0]))
            return &table;
    return nullptr;
}

std::vector<TTableReference> StatementTableReferences(std::string_view text, std::size_t caret) {
    return ReferencesOf(StatementAt(text, std::min(caret, text.size())).Tokens);
}

TCompletionContext CompletionContextAt(std::string_view text, std::size_t caret, bool asked) {
    caret = std::min(caret, text.size());
    TCompletionContext context;
    context.ReplaceFrom = caret;
    context.ReplaceTo = caret;
    const TStatement statement = StatementAt(text, caret);
    if (statement.CaretInText)
        return context;
    const std::vector<TToken>& tokens = statement.Tokens;
    context.References = ReferencesOf(tokens);
    context.CommonTables = CommonTablesOf(tokens);

    // The tokens before the caret; `end` is one past the last of them.
    std::size_t end = 0;
    while (end < tokens.size() && tokens[end].Begin < caret)
        ++end;

    // The name being typed: a word or quoted name that reaches the caret.
    std::size_t chainStart = end; // first token of the dotted name at the caret
    std::size_t nameBegin = caret;
    if (end > 0) {
        const TToken& t = tokens[end - 1];
        const bool reaches = t.End > caret || t.End == caret;
        if (reaches && t.Kind == TTokenKind::Word) {
            context.Prefix = std::string(text.substr(t.Begin, caret - t.Begin));
            nameBegin = t.Begin;
            chainStart = end - 1;
        } else if (reaches && t.Kind == TTokenKind::QuotedName) {
            context.PrefixQuoted = true;
            // The typed part: up to the caret, inner quotes written once.
            const std::size_t closeLength = (!t.Open && caret == t.End) ? 1 : 0;
            std::string typed(text.substr(t.Begin + 1, caret - t.Begin - 1 - closeLength));
            const char q = text[t.Begin];
            std::string unquoted;
            for (std::size_t k = 0; k < typed.size(); ++k) {
                unquoted += typed[k];
                if (typed[k] == q && k + 1 < typed.size() && typed[k + 1] == q)
                    ++k;
            }
            context.Prefix = unquoted;
            nameBegin = t.Begin;
            chainStart = end - 1;
        } else if (t.Kind == TTokenKind::Number && t.End >= caret) {
            return context; // inside a number
        }
    }

    // The qualifier in front: name '.' name '.' ... each touching the next.
    TDottedName qualifier;
    std::size_t touch = nameBegin;
    while (chainStart >= 2 && IsPunct(tokens[chainStart - 1], '.') && tokens[chainStart - 1].End == touch &&
           IsName(tokens[chainStart - 2]) && tokens[chainStart - 2].End == tokens[chainStart - 1].Begin) {
        qualifier.insert(qualifier.begin(), PartOf(tokens[chainStart - 2]));
        touch = tokens[chainStart - 2].Begin;
        chainStart -= 2;
    }
    // A dot that touches nothing before it ("1." or ". ") qualifies nothing.
    if (qualifier.empty() && chainStart >= 1 && IsPunct(tokens[chainStart - 1], '.') &&
        tokens[chainStart - 1].End == nameBegin)
        return context;

    const bool tablePlace =
        chainStart >= 1 && (IsTableKeyWord(tokens[chainStart - 1]) ||
                            (IsPunct(tokens[chainStart - 1], ',') && InFromList(tokens, chainStart - 1)));
    if (tablePlace) {
        context.Kind = TCompletionKind::Tables;
        if (!qualifier.empty()) {
            std::string schema;
            for (const TNamePart& part : qualifier)
                schema += part.Text + ".";
            context.Prefix = schema + context.Prefix;
            nameBegin = touch;
        }
        context.ReplaceFrom = nameBegin;
        return context;
    }
    if (!qualifier.empty()) {
        context.Kind = TCompletionKind::Fields;
        context.ReplaceFrom = nameBegin;
        context.Table = qualifier;
        if (qualifier.size() == 1) {
            for (const TTableReference& ref : context.References)
                if (!ref.Alias.Text.empty() && SameName(ref.Alias, qualifier[0])) {
                    context.Table = ref.Table;
                    context.Resolved = true;
                    return context;
                }
            for (const TTableReference& ref : context.References)
                if (SameName(ref.Table.back(), qualifier[0])) {
                    context.Table = ref.Table;
                    context.Resolved = true;
                    return context;
                }
        } else {
            for (const TTableReference& ref : context.References)
                if (SameDottedName(ref.Table, qualifier)) {
                    context.Resolved = true;
                    return context;
                }
        }
        return context;
    }
    if (asked) {
        context.Kind = TCompletionKind::Anything;
        context.ReplaceFrom = nameBegin;
    }
    return context;
}
