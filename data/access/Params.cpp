#include "data/access/Params.h"

#include "platform/core/Exception.h"
#include "platform/dataset/Like.h"
#include "platform/dataset/TextForms.h"

#include <cctype>

namespace {

bool IsQuote(char c) {
    return c == '\'' || c == '"' || c == '`';
}

bool IsNameDelimiter(char c) {
    return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n';
}

// Letters and digits of a tag; bytes from 0x80 are parts of non-ASCII letters.
bool IsTagChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_';
}

// The length of the dollar-quote opener ($$ or $tag$) at `i`, or 0 when none
// stands there (see the header).
std::size_t DollarOpenerLength(const std::string& text, std::size_t i) {
    if (text[i] != '$' || (i > 0 && (IsTagChar(text[i - 1]) || text[i - 1] == '$')))
        return 0;
    std::size_t j = i + 1;
    if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
        return 0;
    while (j < text.size() && IsTagChar(text[j]))
        ++j;
    return j < text.size() && text[j] == '$' ? j - i + 1 : 0;
}

} // namespace

std::string ReplaceMarkers(const std::string& positional, const std::vector<std::size_t>& markers,
                           const std::function<void(std::size_t, std::string&)>& write) {
    std::string out;
    out.reserve(positional.size() + 8 * markers.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const std::size_t at = markers[i];
        if (at < from || at >= positional.size() || positional[at] != '?')
            throw Exception("A parameter marker is not where the statement's text has it");
        out.append(positional, from, at - from);
        write(i, out);
        from = at + 1;
    }
    out.append(positional, from, std::string::npos);
    return out;
}

TParsedSql ParseSqlParameters(const std::string& text) {
    TParsedSql result;
    std::string& out = result.PositionalText;
    out.reserve(text.size());
    bool quoted = false;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (IsQuote(c)) {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (!quoted) {
            if (const std::size_t opener = DollarOpenerLength(text, i)) {
                // A dollar-quoted body is text: copied up to and with the same
                // opener, or to the end when it is never closed.
                const std::size_t close = text.find(text.substr(i, opener), i + opener);
                const std::size_t end = close == std::string::npos ? n : close + opener;
                out.append(text, i, end - i);
                i = end;
                continue;
            }
        }
        if (c != ':' || quoted) {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && text[i + 1] == ':') {
            out += "::";
            i += 2;
            continue;
        }
        // A parameter name: up to a delimiter outside quotes.
        std::size_t end = i + 1;
        bool inName = false;
        while (end < n) {
            const char d = text[end];
            if (IsQuote(d))
                inName = !inName;
            else if (!inName && IsNameDelimiter(d))
                break;
            ++end;
        }
        std::string name = text.substr(i + 1, end - i - 1);
        if (name.size() >= 2 && IsQuote(name.front()) && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        if (name.empty()) {
            // No name, bare (":" before a delimiter) or quoted (:''): the colon
            // stays text and the scan goes on after it, so its quotes are
            // read as the text's own.
            out += c;
            ++i;
            continue;
        }
        // An unbalanced quote inside the name carries on to the end of the
        // scan, as it would for any other quote in the text.
        if (inName)
            quoted = true;
        result.Names.push_back(std::move(name));
        result.MarkerOffsets.push_back(out.size());
        out += '?';
        i = end;
    }
    return result;
}

TValue TParam::BindValue() const {
    if (m_dataType == TFieldType::ftUnknown)
        return m_value;
    try {
        return CoerceValue(m_value, m_dataType);
    } catch (const Exception& e) {
        throw Exception("Parameter '" + m_name + "': " + e.Message());
    }
}

TParam* TParams::FindParam(const std::string& name) {
    for (TParam& p : m_items)
        if (SameTextAscii(p.Name(), name))
            return &p;
    return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) {
    if (TParam* p = FindParam(name))
        return *p;
    throw Exception("Parameter '" + name + "' not found");
}

void TParams::SetValueByName(const std::string& name, const TValue& value, TFieldType type) {
    bool found = false;
    for (TParam& p : m_items)
        if (SameTextAscii(p.Name(), name)) {
            p.SetDataType(type);
            p.SetValue(value);
            found = true;
        }
    if (!found)
        throw Exception("Parameter '" + name + "' not found");
}

TParam& TParams::Add(std::string name) {
    return m_items.emplace_back(std::move(name));
}
