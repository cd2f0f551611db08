// The parts of the user-interface layer that tools and Qt-free tests use
// without any application object.

#include "platform/core/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/BusyCursor.h"

#include <gtest/gtest.h>

namespace {

TEST(WithoutApplication, BusyCursorDoesNothing) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_THROW(
        {
            TBusyCursor busy;
            TBusyCursor nested;
            throw Exception("no application");
        },
        Exception);
}

TEST(WithoutApplication, RunOnUiThreadCallsDirectly) {
    bool ran = false;
    RunOnUiThread([&] { ran = true; });
    EXPECT_TRUE(ran);
}

} // namespace
