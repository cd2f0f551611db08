/*
 * Reads SQL one token at a time: LexAt judges the character at an offset by the database's flags
 * and returns the token's kind and the offset just after it, where the caller goes on. No state is
 * kept here, so the caller must carry whether an executable comment is open. The helpers find
 * where quotes and comments end and fall back to the end of the text when the closer is missing.
 * Each token is therefore at least one character long, and a walk such as HasParameterMarkers
 * terminates.
 */
#include "query/SqlLexing.h"

namespace {

bool IsQuote(QChar c) {
    return c == u'\'' || c == u'"' || c == u'`';
}

// The length of the dollar-quote opener ($$ or $tag$) at `i`, or 0.
qsizetype DollarOpenerLength(const QString& text, qsizetype i) {
    if (text[i] != u'$' || (i > 0 && IsSqlWordChar(text[i - 1])))
        return 0;
    qsizetype j = i + 1;
    if (j < text.size() && text[j].isDigit())
        return 0;
    while (j < text.size() && (text[j].isLetterOrNumber() || text[j] == u'_'))
        ++j;
    // For "$tag$" at offset 0, j stops at 4 and the length is 5; for "$$" it is 2.
    return j < text.size() && text[j] == u'$' ? j - i + 1 : 0;
}

// The end of the quoted text whose opening quote stands at `open`.
qsizetype QuotedEnd(const QString& text, qsizetype open, bool escapes) {
    const QChar quote = text[open];
    const qsizetype n = text.size();
    qsizetype j = open + 1;
    while (j < n) {
        const QChar c = text[j];
        if (c == quote)
            return j + 1;
        // A backslash as the last character takes j past n; the loop then ends and n is returned.
        j += escapes && c == u'\\' ? 2 : 1;
    }
    return n;
}

qsizetype BlockCommentEnd(const QString& text, qsizetype i, bool nested) {
    const qsizetype n = text.size();
    if (!nested) {
        const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
        return end < 0 ? n : end + 2;
    }
    int depth = 1;
    qsizetype j = i + 2;
    while (j + 1 < n) {
        if (text[j] == u'/' && text[j + 1] == u'*') {
            ++depth;
            j += 2;
        } else if (text[j] == u'*' && text[j + 1] == u'/') {
            j += 2;
            if (--depth == 0)
                return j;
        } else {
            ++j;
        }
    }
    return n;
}

qsizetype LineEnd(const QString& text, qsizetype i) {
    const qsizetype end = text.indexOf(u'\n', i);
    return end < 0 ? text.size() : end;
}

} // namespace

bool IsSqlWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// The first matching test wins. The offset must be a token boundary, since one inside a quoted
// text would be read as code.
TLexToken LexAt(const QString& text, qsizetype i, const TSqlLexis& lexis, bool inExecutable) {
    const qsizetype n = text.size();
    const QChar c = text[i];
    const QChar next = i + 1 < n ? text[i + 1] : QChar();
    if (IsQuote(c))
        return {TLexKind::Quoted, QuotedEnd(text, i, lexis.BackslashEscapes && c != u'`')};
    // The check on the preceding character keeps a name that merely ends in "e" from turning the
    // quote after it into an escape string.
    if (lexis.EscapeStrings && (c == u'E' || c == u'e') && next == u'\'' &&
        (i == 0 || !IsSqlWordChar(text[i - 1])))
        return {TLexKind::Quoted, QuotedEnd(text, i + 1, true)};
    if (lexis.DollarQuotes) {
        if (const qsizetype opener = DollarOpenerLength(text, i)) {
            const qsizetype end = text.indexOf(QStringView(text).mid(i, opener), i + opener);
            return {TLexKind::Quoted, end < 0 ? n : end + opener};
        }
    }
    if (c == u'/' && next == u'*') {
        if (lexis.ExecutableComments && !inExecutable) {
            qsizetype j = i + 2;
            if (j < n && text[j] == u'M' && j + 1 < n && text[j + 1] == u'!')
                ++j;
            if (j < n && text[j] == u'!') {
                ++j;
                while (j < n && text[j].isDigit())
                    ++j;
                return {TLexKind::ExecutableOpen, j};
            }
        }
        return {TLexKind::BlockComment, BlockCommentEnd(text, i, lexis.NestedBlockComments)};
    }
    if (inExecutable && c == u'*' && next == u'/')
        return {TLexKind::ExecutableClose, i + 2};
    if (c == u'-' && next == u'-') {
        // The end of the text stands in for a line break, so a final "--" is a comment even where
        // a blank is required.
        const QChar after = i + 2 < n ? text[i + 2] : QChar(u'\n');
        if (!lexis.DashCommentNeedsBlank || after.isSpace() || after.unicode() < 0x20)
            return {TLexKind::LineComment, LineEnd(text, i)};
    }
    if ((lexis.SlashComments && c == u'/' && next == u'/') || (lexis.HashComments && c == u'#'))
        return {TLexKind::LineComment, LineEnd(text, i)};
    return {TLexKind::Code, i + 1};
}

bool HasParameterMarkers(const QString& text, const TSqlLexis& lexis) {
    const qsizetype n = text.size();
    bool inExecutable = false;
    qsizetype i = 0;
    while (i < n) {
        const TLexToken token = LexAt(text, i, lexis, inExecutable);
        if (token.Kind == TLexKind::ExecutableOpen || token.Kind == TLexKind::ExecutableClose)
            inExecutable = token.Kind == TLexKind::ExecutableOpen;
        if (token.Kind == TLexKind::Code && text[i] == u':') {
            // Both colons are skipped together; otherwise the second one in "a::int" would count
            // as a marker before "int".
            if (i + 1 < n && text[i + 1] == u':') {
                i += 2;
                continue;
            }
            if (i + 1 < n) {
                const QChar next = text[i + 1];
                if (!next.isSpace() && next != u',' && next != u';' && next != u')' && next != u'=')
                    return true;
            }
        }
        i = token.End;
    }
    return false;
}
