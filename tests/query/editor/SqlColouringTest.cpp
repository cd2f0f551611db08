// The colours the editor's SQL colouring gives each kind of text: quoted
// names ("..." and `...`) are drawn as names, '...' as a string, and "..."
// as a string again where a database reads it as a text.
#include "query/editor/SqlColouring.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

namespace {

// An editor with the colouring, styled at once; the colour of the text at a
// byte offset.
class SqlColouringTest : public ::testing::Test {
protected:
    void SetUp() override {
        colouring = new TSqlColouring(&view);
        view.setLexer(colouring);
    }
    QColor ColourOf(const QString& text, const QString& part) {
        view.setText(text);
        view.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
        const int at = static_cast<int>(text.toUtf8().indexOf(part.toUtf8()));
        EXPECT_GE(at, 0) << part.toStdString();
        // The middle of the part, past any opening quote.
        const auto middle = static_cast<unsigned long>(at + part.toUtf8().size() / 2);
        const long style = view.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, middle);
        return colouring->color(static_cast<int>(style));
    }

    QsciScintilla view;
    TSqlColouring* colouring = nullptr; // owned by the view
};

TEST_F(SqlColouringTest, QuotedNamesAreColouredAsNamesAndTextsAsStrings) {
    const QString sql = "select \"Order Notes\".note, `the price`, 'a text', plain_name from \"Order Notes\"";
    const QColor name = ColourOf(sql, "plain_name");
    const QColor string = ColourOf(sql, "'a text'");
    ASSERT_NE(name, string);
    EXPECT_EQ(ColourOf(sql, "\"Order Notes\""), name) << "double quotes name a table";
    EXPECT_EQ(ColourOf(sql, "`the price`"), name) << "MySQL's backticks name a column";

    colouring->SetDoubleQuotedIdentifiers(false);
    EXPECT_EQ(ColourOf(sql, "\"Order Notes\""), string) << "a database that reads \"...\" as a text";
    EXPECT_EQ(ColourOf(sql, "`the price`"), name);
    EXPECT_EQ(ColourOf(sql, "'a text'"), string);
}

} // namespace
