#pragma once
// The SQL colouring of the query editor: QScintilla's SQL lexer with the
// editor's colours (comments grey, numbers purple, strings blue, operators and
// punctuation bold, key words bold dark teal) in one font chosen by the user.
// The editor's view owns the lexer as its Qt child. User-interface thread only.

#include <Qsci/qscilexersql.h>

class TSqlColouring : public QsciLexerSQL {
    Q_OBJECT
public:
    explicit TSqlColouring(QObject* parent = nullptr);

    // Every style takes this font; key words and symbols add bold, comments italic.
    void ApplyFont(const QFont& font);

    QColor defaultColor(int style) const override;
    QColor defaultPaper(int style) const override;
    QFont defaultFont(int style) const override;

private:
    QFont m_font;
};
