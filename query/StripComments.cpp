#include "query/StripComments.h"

namespace {

bool IsQuote(QChar c) {
    return c == u'\'' || c == u'"' || c == u'`';
}

} // namespace

void StripComments(QStringList& lines) {
    bool inBlock = false;
    QChar quote; // the quote that opened the text we are in; null outside quotes
    for (QString& line : lines) {
        QString out;
        out.reserve(line.size());
        const qsizetype n = line.size();
        qsizetype i = 0;
        while (i < n) {
            if (inBlock) {
                const qsizetype end = line.indexOf(QStringLiteral("*/"), i);
                if (end < 0)
                    break; // the comment runs on to the next line
                inBlock = false;
                i = end + 2;
                if (!out.isEmpty() && !out.back().isSpace() && i < n && !line[i].isSpace())
                    out += u' ';
                continue;
            }
            const QChar c = line[i];
            if (!quote.isNull()) {
                out += c;
                if (c == quote)
                    quote = QChar();
                ++i;
                continue;
            }
            if (IsQuote(c)) {
                quote = c;
                out += c;
                ++i;
                continue;
            }
            const QChar next = i + 1 < n ? line[i + 1] : QChar();
            if (c == u'/' && next == u'*') {
                inBlock = true;
                i += 2;
                continue;
            }
            if ((c == u'-' && next == u'-') || (c == u'/' && next == u'/'))
                break; // a line comment: the rest of the line goes
            out += c;
            ++i;
        }
        line = out;
    }
}

void StripComments(std::vector<std::string>& lines) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        list.append(QString::fromStdString(line));
    StripComments(list);
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i] = list[static_cast<qsizetype>(i)].toStdString();
}
