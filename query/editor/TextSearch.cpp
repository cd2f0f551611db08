/*
 * Searching runs in two layers: FindInText does one bounded search, and TOccurrenceScanner calls
 * it again and again with whole words off, because it judges word boundaries itself. Next()
 * remembers the match it returns; Replaced() uses that match up and records which character now
 * adjoins the replaced edge, so it belongs between one Next() and the following one. The scanner
 * keeps the searched text by reference, so that text must outlive it and stay unchanged during the
 * walk.
 */
#include "query/editor/TextSearch.h"

#include <algorithm>

bool IsWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

namespace {

// Neighbours come from the whole text, not from the search range, so a range edge is no word
// boundary: "cat" at index 3 of "concat" is refused even when the range starts at 3.
bool IsWholeWord(const QString& text, qsizetype start, qsizetype length) {
    if (start > 0 && IsWordCharacter(text.at(start - 1)))
        return false;
    const qsizetype end = start + length;
    return end >= text.size() || !IsWordCharacter(text.at(end));
}

} // namespace

TTextMatch FindInText(const QString& text, const QString& what, qsizetype from, qsizetype scopeStart,
                      qsizetype scopeEnd, bool matchCase, bool wholeWords, bool backwards) {
    const qsizetype length = what.size();
    // The start is clamped first because it is the lower bound for the end; a reversed range thus
    // becomes empty instead of breaking std::clamp's precondition.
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
            // Moves on by one, not by the length, so an overlapping occurrence is still found: for
            // "a a" in "ba a a" the match at 1 is refused and the one at 3 accepted.
            pos = found + 1;
        }
        return {};
    }

    // The last index where an occurrence can start and still end by `from`: 10 with length 3 gives
    // 7. It can be negative, which the loop condition keeps away from lastIndexOf, where it would
    // count from the end.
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

TOccurrenceScanner::TOccurrenceScanner(const QString& text, const QString& what, const QString& replacement,
                                       qsizetype from, qsizetype scopeStart, qsizetype scopeEnd,
                                       bool matchCase, bool wholeWords, bool backwards)
    : m_text(text), m_what(what), m_replacement(replacement), m_pos(from), m_scopeStart(scopeStart),
      m_scopeEnd(scopeEnd), m_matchCase(matchCase), m_wholeWords(wholeWords), m_backwards(backwards) {}

bool TOccurrenceScanner::IsWholeWord(const TTextMatch& match) const {
    const qsizetype end = match.Start + match.Length;
    bool hasBefore = match.Start > 0;
    QChar before = hasBefore ? m_text.at(match.Start - 1) : QChar();
    bool hasAfter = end < m_text.size();
    QChar after = hasAfter ? m_text.at(end) : QChar();
    // At the replaced edge the unchanged text shows the wrong neighbour. Replacing "-" by "a" in
    // "--" makes 'a' stand before the second "-", which is then no whole word.
    if (!m_backwards && match.Start == m_replacedEdge) {
        hasBefore = m_hasBesideEdge;
        before = m_besideEdge;
    }
    if (m_backwards && end == m_replacedEdge) {
        hasAfter = m_hasBesideEdge;
        after = m_besideEdge;
    }
    return !(hasBefore && IsWordCharacter(before)) && !(hasAfter && IsWordCharacter(after));
}

TTextMatch TOccurrenceScanner::Next() {
    for (;;) {
        const TTextMatch match =
            FindInText(m_text, m_what, m_pos, m_scopeStart, m_scopeEnd, m_matchCase, false, m_backwards);
        if (!match.Found()) {
            m_last = {};
            return {};
        }
        if (!m_wholeWords || IsWholeWord(match)) {
            m_last = match;
            m_pos = m_backwards ? match.Start : match.Start + match.Length;
            return match;
        }
        // A refused match is passed by a single character in either direction, while an accepted
        // one is passed entirely.
        m_pos = m_backwards ? match.Start + match.Length - 1 : match.Start + 1;
    }
}

void TOccurrenceScanner::Replaced() {
    if (!m_last.Found())
        return;
    const qsizetype end = m_last.Start + m_last.Length;
    if (!m_backwards) {
        // What now stands before the end: the replacement's last character,
        // or with an empty replacement whatever stood before the occurrence.
        if (!m_replacement.isEmpty()) {
            m_besideEdge = m_replacement.back();
            m_hasBesideEdge = true;
        } else if (m_last.Start != m_replacedEdge) {
            // Skipped when this occurrence began at the previous edge: with both removed, the
            // character remembered then is still the neighbour. Removing each "-" from " --" keeps
            // the blank.
            m_hasBesideEdge = m_last.Start > 0;
            m_besideEdge = m_hasBesideEdge ? m_text.at(m_last.Start - 1) : QChar();
        }
        m_replacedEdge = end;
    } else {
        if (!m_replacement.isEmpty()) {
            m_besideEdge = m_replacement.front();
            m_hasBesideEdge = true;
        } else if (end != m_replacedEdge) {
            m_hasBesideEdge = end < m_text.size();
            m_besideEdge = m_hasBesideEdge ? m_text.at(end) : QChar();
        }
        m_replacedEdge = m_last.Start;
    }
    // Forgetting the match makes a second call without a new Next() do nothing.
    m_last = {};
}
