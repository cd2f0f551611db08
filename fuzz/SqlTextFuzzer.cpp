// Fuzz target: the readers of the SQL text a user types or opens: the script
// splitter, the completion context before the caret and the parameter parser.
//
// Input layout: a flags byte (bit 0: completion was asked for with
// Ctrl+Space; bits 1-2: the database whose lexical rules the splitter and the
// comment stripper follow, in the order of AllDriverTraits), the caret as a 16-bit little-endian byte offset
// (taken modulo the text's length plus one), then the text. Inputs longer than MaxInput are skipped: every
// reader here is linear, and long inputs only slow the run.
//
// Besides crashes and sanitizer reports, the target checks what each reader
// promises about its result: statements in order inside the text, trimmed and
// on the line they start on, COPY data and refused client commands outside
// every statement; comment stripping that keeps the count of lines; the
// replaced range of a completion ending at the
// caret; one '?' of the rewritten text per parameter, each parameter named.

#include "FuzzReader.h"
#include "data/access/Params.h"
#include "query/Completion.h"
#include "query/ScriptSplit.h"
#include "query/StripComments.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t MaxInput = 8192;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckScript(const QStringList& lines, std::size_t caretSeed, const TSqlLexis& lexis) {
    const std::vector<TScriptStatement> statements = SplitScript(lines, lexis);
    const QString text = lines.join(u'\n');
    qsizetype previousEnd = -1;
    qsizetype counted = 0; // line breaks counted up to the previous statement's start
    int lineNumber = 1;
    for (const TScriptStatement& s : statements) {
        Check(s.Begin > previousEnd && s.Begin <= s.End && s.End <= text.size());
        Check(!s.Text.isEmpty() && !s.Text.back().isSpace() && !s.Text.front().isSpace());
        Check(text.mid(s.Begin, s.Text.size()) == s.Text && s.Begin + s.Text.size() <= s.End);
        lineNumber += static_cast<int>(QStringView(text).mid(counted, s.Begin - counted).count(u'\n'));
        counted = s.Begin;
        Check(s.Line == lineNumber);
        Check(s.Refusal.isEmpty() || !s.CopyIn);
        Check(!s.CopyIn || lexis.PsqlCommands);
        previousEnd = s.End;
    }
    const int line =
        lines.isEmpty() ? 0 : static_cast<int>(caretSeed % static_cast<std::size_t>(lines.size()));
    const int column = static_cast<int>(caretSeed / 7 % 300);
    const int at = StatementAtCaret(statements, lines, line, column);
    Check(at >= -1 && at < static_cast<int>(statements.size()));
    Check((at == -1) == statements.empty());

    QStringList stripped = lines;
    StripComments(stripped, lexis);
    Check(stripped.size() == lines.size());
}

void CheckCompletion(const std::string& text, std::size_t caret, bool asked) {
    const TCompletionContext context = CompletionContextAt(text, caret, asked);
    const std::size_t end = std::min(caret, text.size());
    Check(context.ReplaceFrom <= context.ReplaceTo && context.ReplaceTo == end);
    if (context.Kind == TCompletionKind::Fields)
        Check(!context.Table.empty());
    (void)StatementTableReferences(text, caret);
    (void)StatementCommonTables(text, caret);
}

void CheckParameters(const std::string& text) {
    const TParsedSql parsed = ParseSqlParameters(text);
    Check(parsed.Names.size() == parsed.MarkerOffsets.size());
    std::size_t previous = 0;
    for (std::size_t k = 0; k < parsed.Names.size(); ++k) {
        Check(!parsed.Names[k].empty());
        const std::size_t at = parsed.MarkerOffsets[k];
        Check(at < parsed.PositionalText.size() && parsed.PositionalText[at] == '?');
        Check(k == 0 || at > previous);
        previous = at;
    }
    if (text.find(':') == std::string::npos)
        Check(parsed.Names.empty() && parsed.PositionalText == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > MaxInput)
        return 0;
    TFuzzReader input(data, size);
    const unsigned flags = input.Byte();
    const bool asked = (flags & 1) != 0;
    const TSqlLexis& lexis = AllDriverTraits()[(flags >> 1) % AllDriverTraits().size()].Lexis;
    const std::size_t caretSeed = static_cast<std::size_t>(input.Number(2));
    const std::string text = input.Rest();
    const std::size_t caret = caretSeed % (text.size() + 1);

    const QStringList lines =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split(u'\n');
    CheckScript(lines, caretSeed, lexis);
    CheckCompletion(text, caret, asked);
    CheckParameters(text);
    return 0;
}
