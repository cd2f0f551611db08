// Finding one occurrence inside a range: direction, letter case, whole words
// and the range's edges.
#include "query/editor/TextSearch.h"

#include <gtest/gtest.h>

namespace {

// Checks FindInText against a table in which each row gives a text, the string to find, a starting
// position, a scope and three switches. The test turns a row into one call and compares the start
// of the match, with -1 for none. Positions count UTF-16 units from 0, and both From and ScopeEnd
// act as exclusive ends: From for a backward search, ScopeEnd for the scope.
struct SearchCase {
    const char* Name;
    const char* Text;
    const char* What;
    qsizetype From, ScopeStart, ScopeEnd; // ScopeEnd -1: the text's end
    bool MatchCase, WholeWords, Backwards;
    qsizetype Expected; // -1: not found
};

class FindInTextTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FindInTextTest, FindsTheExpectedOccurrence) {
    const SearchCase& c = GetParam();
    const QString text = QString::fromUtf8(c.Text);
    const qsizetype end = c.ScopeEnd < 0 ? text.size() : c.ScopeEnd;
    const TTextMatch match = FindInText(text, QString::fromUtf8(c.What), c.From, c.ScopeStart, end,
                                        c.MatchCase, c.WholeWords, c.Backwards);
    EXPECT_EQ(match.Start, c.Expected);
    // A failed search makes no promise about Length here, so it is compared for matches alone.
    if (match.Found()) {
        EXPECT_EQ(match.Length, QString::fromUtf8(c.What).size());
    }
}

// "abc Abc abcd x_abc abc" : abc@0 Abc@4 abcd@8 x_abc@13(abc@15) abc@19
const char* const T = "abc Abc abcd x_abc abc";

// Backward from 7 finds Abc, which fills 4 to 6; from 6 that match would cross the start, so the
// answer is 0. In whole-word searches abcd at 8 and x_abc at 13 don't count: forward from 5 gives
// 19, and backward from 19 gives 4, or 0 once case matters. A scope ending at 11 cuts off the d of
// abcd, so nothing is found.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindInTextTest,
    ::testing::Values(
        SearchCase{"ForwardFromStart", T, "abc", 0, 0, -1, false, false, false, 0},
        SearchCase{"ForwardIgnoresCase", T, "abc", 1, 0, -1, false, false, false, 4},
        SearchCase{"ForwardMatchCase", T, "abc", 1, 0, -1, true, false, false, 8},
        SearchCase{"ForwardWholeWordsSkipsPartsOfWords", T, "abc", 5, 0, -1, false, true, false, 19},
        SearchCase{"UnderscoreBelongsToTheWord", T, "x", 0, 0, -1, false, true, false, -1},
        SearchCase{"ForwardStartsAtFrom", T, "abc", 4, 0, -1, false, false, false, 4},
        SearchCase{"BackwardEndsAtFrom", T, "abc", 7, 0, -1, false, false, true, 4},
        SearchCase{"BackwardSkipsOccurrenceCrossingFrom", T, "abc", 6, 0, -1, false, false, true, 0},
        SearchCase{"BackwardFromEnd", T, "abc", 22, 0, -1, false, false, true, 19},
        SearchCase{"BackwardWholeWords", T, "abc", 19, 0, -1, false, true, true, 4},
        SearchCase{"BackwardMatchCaseWholeWords", T, "abc", 19, 0, -1, true, true, true, 0},
        SearchCase{"OccurrenceMustEndInsideScope", T, "abcd", 0, 0, 11, false, false, false, -1},
        SearchCase{"OccurrenceMustStartInsideScope", T, "abc", 3, 1, -1, false, false, true, -1},
        SearchCase{"FromBeforeScopeStartsAtScope", T, "abc", 0, 5, -1, false, false, false, 8},
        SearchCase{"NotFound", T, "zz", 0, 0, -1, false, false, false, -1},
        SearchCase{"EmptyTextToFindIsNeverFound", T, "", 0, 0, -1, false, false, false, -1},
        SearchCase{"WholeWordAtTextEdges", "abc", "abc", 0, 0, -1, true, true, false, 0},
        SearchCase{"CyrillicIgnoresCase", "выбор ВЫБОР", "выбор", 1, 0, -1, false, true, false, 6},
        SearchCase{"CyrillicLettersAreWordCharacters", "подвыбор выбор", "выбор", 0, 0, -1, false, true,
                   false, 9},
        SearchCase{"TextLongerThanScope", "ab", "abc", 0, 0, -1, false, false, false, -1}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.Name); });

} // namespace
