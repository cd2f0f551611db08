// The providers' records: every driver kind has its own, it names a Qt driver
// this build has, and the names it gives lead back to it.
#include "data/access/DriverTraits.h"

#include "data/access/ConnectionString.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// Holds every provider's record to the same rules, so that a wrong or incomplete one fails here by
// name. The parameterized tests take one driver kind at a time, fetch its record through Traits
// and check it against the list, Qt's installed drivers and DriverFromProvider. The final test
// looks across all records at once, because a name shared by two of them could not lead back to
// both.
struct TKindCase {
    const char* name;
    TDriverKind kind;
};

class DriverTraits : public ::testing::TestWithParam<TKindCase> {};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST_P(DriverTraits, TheKindHasARecordOfItsOwnInTheList) {
    const TDriverKind kind = GetParam().kind;
    EXPECT_EQ(Traits(kind).Kind, kind);
    const auto all = AllDriverTraits();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const TDriverTraits& t) { return t.Kind == kind; }),
              1);
}

TEST_P(DriverTraits, ItsQtDriverIsInThisBuild) {
    const TDriverTraits& traits = Traits(GetParam().kind);
    EXPECT_TRUE(QSqlDatabase::drivers().contains(QString::fromLatin1(traits.QtDriver)))
        << traits.QtDriver << " is not among " << QSqlDatabase::drivers().join(", ").toStdString();
}

TEST_P(DriverTraits, EveryNameItGivesLeadsBackToIt) {
    const TDriverTraits& traits = Traits(GetParam().kind);
    for (const char* name : {traits.Provider, traits.QtDriver, traits.OtherName}) {
        // A record may leave a name out by giving null.
        if (!name)
            continue;
        EXPECT_EQ(DriverFromProvider(name), traits.Kind) << name;
        EXPECT_EQ(DriverFromProvider(Lower(name)), traits.Kind) << name;
    }
}

TEST_P(DriverTraits, ItOpensReadOnlyOneWay) {
    // An open for reading that the record gives no way for would quietly
    // allow writes.
    const TDriverTraits& traits = Traits(GetParam().kind);
    // Comparing the two null tests demands exactly one way: with both missing it compares true
    // with true and fails, and with both set false with false.
    EXPECT_NE(traits.ReadOnlyOption == nullptr, traits.ReadOnlySessionSql == nullptr);
}

TEST_P(DriverTraits, ItHasTheHooksEveryProviderNeeds) {
    const TDriverTraits& traits = Traits(GetParam().kind);
    EXPECT_NE(traits.IsConnectionLost, nullptr);
    EXPECT_NE(traits.FieldDefFromColumn, nullptr);
    EXPECT_NE(traits.QuoteChar, '\0');
}

INSTANTIATE_TEST_SUITE_P(Kinds, DriverTraits,
                         ::testing::Values(TKindCase{"SQLite", TDriverKind::SQLite},
                                           TKindCase{"PostgreSQL", TDriverKind::PostgreSQL},
                                           TKindCase{"MySQL", TDriverKind::MySQL},
                                           TKindCase{"ODBC", TDriverKind::ODBC}),
                         [](const ::testing::TestParamInfo<TKindCase>& info) { return info.param.name; });

TEST(DriverTraitsList, NoTwoRecordsShareAName) {
    std::set<std::string> names;
    for (const TDriverTraits& traits : AllDriverTraits())
        for (const char* name : {traits.Provider, traits.QtDriver, traits.OtherName}) {
            if (!name)
                continue;
            // insert reports false in second when the name is already there. Names go in lower
            // case because the lookup ignores case, so two that differ only in case would clash.
            EXPECT_TRUE(names.insert(Lower(name)).second) << name;
        }
}

} // namespace
