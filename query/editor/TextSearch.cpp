#include "query/editor/TextSearch.h"

#include <algorithm>

bool IsWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

namespace {

bool IsWholeWord(const QString& text, qsizetype start, qsizetype length) {
    if (start > 0 && IsWordCharacter(text.at(start - 1)))
        return false;
    const qsizetype end = start + length;
    return end >= text.size() || !IsWordCharacter(text.at(end));
}

} // namespace

TextMatch FindInText(const QString& text, const QString& what, qsizetype from, qsizetype scopeStart,
                     qsizetype scopeEnd, bool matchCase, bool wholeWords, bool backwards) {
    const qsizetype length = what.size();
    scopeStart = std::clamp<qsizetype>(scopeStart, 0, text.size());
    scopeEnd = std::clamp<qsizetype>(scopeEnd, scopeStart, text.size());
    if (length == 0 || length > scopeEnd - scopeStart)
        return {};
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;

    if (!backwards) {
        qsizetype pos = std::max(from, scopeStart);
        while (pos + length <= scopeEnd) {
            const qsizetype found = text.indexOf(what, pos, cs);
            if (found < 0 || found + length > scopeEnd)
                return {};
            if (!wholeWords || IsWholeWord(text, found, length))
                return {found, length};
            pos = found + 1;
        }
        return {};
    }

    qsizetype pos = std::min(from, scopeEnd) - length;
    while (pos >= scopeStart) {
        const qsizetype found = text.lastIndexOf(what, pos, cs);
        if (found < scopeStart)
            return {};
        if (!wholeWords || IsWholeWord(text, found, length))
            return {found, length};
        pos = found - 1;
    }
    return {};
}
