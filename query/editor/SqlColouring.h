#pragma once
// The SQL colouring of the query editor: QScintilla's SQL lexer with the
// editor's colours (comments grey, numbers purple, strings blue, operators and
// punctuation bold, key words bold dark teal) in one font chosen by the user.
// Quoted names are drawn as names: "..." (the SQL standard's quoting, as in
// PostgreSQL and SQLite) and MySQL's `...`; only '...' is a string. For a
// database that reads "..." as a string (MySQL without ANSI_QUOTES) the
// owner turns that off with SetDoubleQuotedIdentifiers(false).
// The editor's view owns the lexer as its Qt child. User-interface thread only.

#include <Qsci/qscilexersql.h>

class TSqlColouring : public QsciLexerSQL {
    Q_OBJECT
public:
    explicit TSqlColouring(QObject* parent = nullptr);

    // Every style takes this font; key words and symbols add bold, comments italic.
    void ApplyFont(const QFont& font);
    // Whether "..." is drawn as a name (the default) or as a string.
    void SetDoubleQuotedIdentifiers(bool identifiers);
    bool DoubleQuotedIdentifiers() const { return m_doubleQuotedIdentifiers; }

    QColor defaultColor(int style) const override;
    QColor defaultPaper(int style) const override;
    QFont defaultFont(int style) const override;

private:
    QFont m_font;
    bool m_doubleQuotedIdentifiers = true;
};
