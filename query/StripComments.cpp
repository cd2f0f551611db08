/*
 * Joins the lines into one text, walks it with LexAt, copies everything except comments and splits
 * the result at the line breaks. Breaks inside a removed comment are copied too, which keeps the
 * line count unchanged. The std::string overload relies on that count when it writes results back
 * by index.
 */
#include "query/StripComments.h"

#include "query/SqlLexing.h"

void StripComments(QStringList& lines, const TSqlLexis& lexis) {
    const QString text = lines.join(u'\n');
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    bool inExecutable = false;
    qsizetype i = 0;
    while (i < n) {
        const TLexToken token = LexAt(text, i, lexis, inExecutable);
        switch (token.Kind) {
        case TLexKind::LineComment:
            break; // up to the line break, which stays
        case TLexKind::BlockComment: {
            // Its line breaks stay, so no line goes.
            for (qsizetype k = i; k < token.End; ++k)
                if (text[k] == u'\n')
                    out += u'\n';
            // A comment that spanned a break leaves out ending in a line break, which is already a
            // space, so no blank is added.
            if (!out.isEmpty() && !out.back().isSpace() && token.End < n && !text[token.End].isSpace())
                out += u' ';
            break;
        }
        case TLexKind::ExecutableOpen:
        case TLexKind::ExecutableClose:
            inExecutable = token.Kind == TLexKind::ExecutableOpen;
            out += QStringView(text).mid(i, token.End - i);
            break;
        case TLexKind::Quoted:
        case TLexKind::Code:
            out += QStringView(text).mid(i, token.End - i);
            break;
        }
        i = token.End;
    }
    QStringList stripped = out.split(u'\n');
    // Splitting an empty text yields one empty string, so an empty list would otherwise come back
    // with one line.
    if (lines.isEmpty())
        stripped.clear();
    lines = std::move(stripped);
}

void StripComments(std::vector<std::string>& lines, const TSqlLexis& lexis) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        list.append(QString::fromStdString(line));
    StripComments(list, lexis);
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i] = list[static_cast<qsizetype>(i)].toStdString();
}
