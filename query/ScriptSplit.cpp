#include "query/ScriptSplit.h"

namespace {

bool IsQuote(QChar c) {
    return c == u'\'' || c == u'"' || c == u'`';
}

bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// The length of the dollar-quote opener ($$ or $tag$) at `i`, or 0: the rule
// of StripComments ($1 opens nothing, a$b$ is one name).
qsizetype DollarOpenerLength(const QString& text, qsizetype i) {
    if (text[i] != u'$' || (i > 0 && IsWordChar(text[i - 1])))
        return 0;
    qsizetype j = i + 1;
    if (j < text.size() && text[j].isDigit())
        return 0;
    while (j < text.size() && (text[j].isLetterOrNumber() || text[j] == u'_'))
        ++j;
    return j < text.size() && text[j] == u'$' ? j - i + 1 : 0;
}

bool WordIs(QStringView word, const char* keyword) {
    return word.compare(QLatin1StringView(keyword), Qt::CaseInsensitive) == 0;
}

// What the scanner knows of the statement being read.
struct TStatementState {
    qsizetype Begin = -1; // first code character, -1 while only blanks and comments came
    bool FirstWordCreate = false;
    bool HasBody = false; // CREATE ... TRIGGER / FUNCTION / PROCEDURE: BEGIN opens a body
    int Depth = 0;        // open BEGIN / CASE of the body
    int Words = 0;

    void Word(QStringView word) {
        if (Words++ == 0)
            FirstWordCreate = WordIs(word, "CREATE");
        if (FirstWordCreate && !HasBody && Depth == 0 &&
            (WordIs(word, "TRIGGER") || WordIs(word, "FUNCTION") || WordIs(word, "PROCEDURE")))
            HasBody = true;
        if (!HasBody)
            return;
        if (WordIs(word, "BEGIN") || (Depth > 0 && WordIs(word, "CASE")))
            ++Depth;
        else if (Depth > 0 && WordIs(word, "END"))
            --Depth;
    }
};

} // namespace

std::vector<TScriptStatement> SplitScript(const QStringList& lines) {
    const QString text = lines.join(u'\n');
    const qsizetype n = text.size();
    std::vector<TScriptStatement> statements;
    TStatementState state;
    // The line of an offset, counted on from the last statement's start:
    // statements start in order, so the text is counted once, not once per
    // statement (a script of 100,000 statements took half a minute).
    qsizetype countedTo = 0;
    int line = 1;
    auto lineOf = [&](qsizetype offset) {
        line += static_cast<int>(QStringView(text).mid(countedTo, offset - countedTo).count(u'\n'));
        countedTo = offset;
        return line;
    };

    auto finish = [&](qsizetype end) {
        if (state.Begin >= 0) {
            TScriptStatement statement;
            qsizetype last = end;
            while (last > state.Begin && text[last - 1].isSpace())
                --last;
            statement.Text = text.mid(state.Begin, last - state.Begin);
            statement.Line = lineOf(state.Begin);
            statement.Begin = state.Begin;
            statement.End = end;
            statements.push_back(std::move(statement));
        }
        state = TStatementState();
    };
    auto code = [&](qsizetype i) {
        if (state.Begin < 0)
            state.Begin = i;
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (c == u'/' && next == u'*') {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        if ((c == u'-' && next == u'-') || (c == u'/' && next == u'/')) {
            const qsizetype end = text.indexOf(u'\n', i);
            i = end < 0 ? n : end;
            continue;
        }
        if (IsQuote(c)) {
            code(i);
            const qsizetype end = text.indexOf(c, i + 1);
            i = end < 0 ? n : end + 1; // a doubled quote closes and reopens
            continue;
        }
        if (const qsizetype opener = DollarOpenerLength(text, i)) {
            code(i);
            const qsizetype end = text.indexOf(QStringView(text).mid(i, opener), i + opener);
            i = end < 0 ? n : end + opener;
            continue;
        }
        if (c == u';' && state.Depth == 0) {
            finish(i);
            ++i;
            continue;
        }
        if (IsWordChar(c)) {
            code(i);
            qsizetype j = i;
            while (j < n && IsWordChar(text[j]))
                ++j;
            state.Word(QStringView(text).mid(i, j - i));
            i = j;
            continue;
        }
        if (!c.isSpace())
            code(i);
        ++i;
    }
    finish(n);
    return statements;
}

int StatementAtCaret(const std::vector<TScriptStatement>& statements, const QStringList& lines, int line,
                     int column) {
    if (statements.empty())
        return -1;
    qsizetype caret = 0;
    for (int k = 0; k < line && k < lines.size(); ++k)
        caret += lines[k].size() + 1;
    if (line >= 0 && line < lines.size())
        caret += std::min<qsizetype>(std::max(column, 0), lines[line].size());
    for (std::size_t k = 0; k < statements.size(); ++k)
        if (caret <= statements[k].End + 1)
            return static_cast<int>(k);
    return static_cast<int>(statements.size()) - 1;
}
