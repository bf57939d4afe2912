#include "core/maths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirvak {
namespace {

TEST(Trig, TablesWrapAndTruncate) {
    fillTrigTables();
    EXPECT_FLOAT_EQ(tableCos(0), 1.0f);
    EXPECT_NEAR(tableSin(kTwoPi / 4), 1.0f, 1e-6f);
    EXPECT_EQ(trigIndex(-kTwoPi / 4), kTrigTableSize - 8191);  // truncates toward zero, then wraps
    EXPECT_EQ(trigIndex(kTwoPi), 0);
    EXPECT_GE(trigIndex(1e30f), 0);  // huge angles stay inside the table
    EXPECT_EQ(trigIndex(std::nanf("")), 0);
}

}  // namespace
}  // namespace mirvak
