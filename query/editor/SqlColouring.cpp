/*
 * Gives each style of the QScintilla SQL lexer its colour, paper and font. The default...
 * overrides compute the values, and the constructor pushes them into the lexer, which keeps its
 * own copy per style. A change to the font or to the meaning of double quotes must therefore be
 * pushed again, as ApplyFont and SetDoubleQuotedIdentifiers do.
 */
#include "query/editor/SqlColouring.h"

namespace {

const QColor TextColour(0x1F, 0x1F, 0x1F);
const QColor CommentColour(0x8A, 0x8A, 0x8A);
const QColor NumberColour(0x80, 0x1F, 0x9E);
const QColor StringColour(0x0B, 0x4F, 0xD0);
const QColor KeywordColour(0x00, 0x62, 0x70);
const QColor PaperColour(0xFF, 0xFF, 0xFF);

// Inclusive bound of the loops below; a style numbered above it would not be set by them.
constexpr int LastStyle = QsciLexerSQL::QuotedOperator;

// Key words inside documentation comments count as comment, so they turn grey and italic instead
// of bold.
bool IsComment(int style) {
    switch (style) {
    case QsciLexerSQL::Comment:
    case QsciLexerSQL::CommentLine:
    case QsciLexerSQL::CommentDoc:
    case QsciLexerSQL::PlusComment:
    case QsciLexerSQL::CommentLineHash:
    case QsciLexerSQL::CommentDocKeyword:
    case QsciLexerSQL::CommentDocKeywordError:
        return true;
    default:
        return false;
    }
}

bool IsKeyword(int style) {
    switch (style) {
    case QsciLexerSQL::Keyword:
    case QsciLexerSQL::PlusKeyword:
    case QsciLexerSQL::KeywordSet5:
    case QsciLexerSQL::KeywordSet6:
    case QsciLexerSQL::KeywordSet7:
    case QsciLexerSQL::KeywordSet8:
        return true;
    default:
        return false;
    }
}

} // namespace

TSqlColouring::TSqlColouring(QObject* parent) : QsciLexerSQL(parent) {
    m_font = QFont(QStringLiteral("Courier New"));
    // Lets Qt choose another typewriter font where Courier New is not installed.
    m_font.setStyleHint(QFont::TypeWriter);
    // With escapes off, the string in 'C:\' ends at its second quote.
    setBackslashEscapes(false);
    setFoldComments(false);
    setFoldCompact(false);
    setQuotedIdentifiers(true);
    setDottedWords(true); // "o.day" names a column, not the key word day
    ApplyFont(m_font);
    // Virtual calls made in a constructor reach this class's overrides, not those of a derived
    // class.
    for (int style = 0; style <= LastStyle; ++style) {
        setColor(defaultColor(style), style);
        setPaper(defaultPaper(style), style);
    }
    setDefaultPaper(PaperColour);
    setDefaultColor(TextColour);
}

void TSqlColouring::ApplyFont(const QFont& font) {
    // Must come first, because defaultFont derives each style's font from m_font.
    m_font = font;
    setDefaultFont(font);
    for (int style = 0; style <= LastStyle; ++style)
        setFont(defaultFont(style), style);
}

QColor TSqlColouring::defaultColor(int style) const {
    if (IsComment(style))
        return CommentColour;
    if (IsKeyword(style))
        return KeywordColour;
    switch (style) {
    case Number:
        return NumberColour;
    case SingleQuotedString:
        return StringColour;
    case DoubleQuotedString:
        // The lexer gives "..." a string's style; it is a name unless the
        // database reads it as a text.
        return m_doubleQuotedIdentifiers ? TextColour : StringColour;
    default:
        return TextColour;
    }
}

void TSqlColouring::SetDoubleQuotedIdentifiers(bool identifiers) {
    m_doubleQuotedIdentifiers = identifiers;
    // Only this style depends on the flag, so the other colours need no refresh.
    setColor(defaultColor(DoubleQuotedString), DoubleQuotedString);
}

QColor TSqlColouring::defaultPaper(int) const {
    return PaperColour;
}

QFont TSqlColouring::defaultFont(int style) const {
    // Works on a copy, so italic and bold do not leak into m_font and from there into other
    // styles.
    QFont font = m_font;
    if (IsComment(style))
        font.setItalic(true);
    if (IsKeyword(style) || style == Operator || style == QuotedOperator)
        font.setBold(true);
    return font;
}
