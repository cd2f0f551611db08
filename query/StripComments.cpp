#include "query/StripComments.h"

namespace {

bool IsQuote(QChar c) {
    return c == u'\'' || c == u'"' || c == u'`';
}

bool IsIdentifierChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// The length of the dollar-quote opener ($$ or $tag$) at `i`, or 0 when none
// stands there: the tag is empty or an identifier without '$' that does not
// start with a digit ($1 is a positional marker), and the '$' does not go on
// an identifier (a$b$ is one name).
qsizetype DollarOpenerLength(const QString& line, qsizetype i) {
    if (line[i] != u'$' || (i > 0 && IsIdentifierChar(line[i - 1])))
        return 0;
    qsizetype j = i + 1;
    if (j < line.size() && line[j].isDigit())
        return 0;
    while (j < line.size() && (line[j].isLetterOrNumber() || line[j] == u'_'))
        ++j;
    return j < line.size() && line[j] == u'$' ? j - i + 1 : 0;
}

} // namespace

void StripComments(QStringList& lines) {
    bool inBlock = false;
    QChar quote;    // the quote that opened the text we are in; null outside quotes
    QString dollar; // the $tag$ that opened the dollar-quoted text we are in; empty outside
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
            if (!dollar.isEmpty()) {
                const qsizetype end = line.indexOf(dollar, i);
                if (end < 0) {
                    out += QStringView(line).mid(i); // the text runs on to the next line
                    break;
                }
                out += QStringView(line).mid(i, end + dollar.size() - i);
                i = end + dollar.size();
                dollar.clear();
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
            if (const qsizetype opener = DollarOpenerLength(line, i)) {
                dollar = line.mid(i, opener);
                out += dollar;
                i += opener;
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
