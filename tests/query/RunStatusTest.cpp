// The running statement's time and an open transaction's line: whole seconds,
// nothing shown in the first second, minutes from the sixtieth second on.
#include "query/RunStatus.h"

#include <gtest/gtest.h>

namespace {

TEST(RunStatusTest, RunningTextCountsWholeSecondsAfterTheFirst) {
    const struct {
        std::int64_t Ms;
        const char* Text;
    } cases[] = {
        {-5, "Opening query..."},
        {0, "Opening query..."},
        {999, "Opening query..."},
        {1000, "Opening query... 1 s"},
        {59999, "Opening query... 59 s"},
        {60000, "Opening query... 1 min 00 s"},
        {125400, "Opening query... 2 min 05 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunningText(c.Ms).toStdString(), c.Text) << c.Ms;
}

TEST(RunStatusTest, TransactionTextTellsStatementsAndAge) {
    EXPECT_EQ(TransactionStatusText(0, 0).toStdString(), "Transaction open · 0 statements · 0 s");
    EXPECT_EQ(TransactionStatusText(1, 42500).toStdString(), "Transaction open · 1 statement · 42 s");
    EXPECT_EQ(TransactionStatusText(3, 61000).toStdString(), "Transaction open · 3 statements · 1 min 01 s");
}

} // namespace
