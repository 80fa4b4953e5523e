#include "app/data/money.h"

#include <gtest/gtest.h>

TEST(Money, RoundsToCentsHalfAwayFromZero)
{
    const struct {
        double in, out;
    } cases[] = {{1.005, 1.01}, {-1.005, -1.01}, {2.675, 2.68}, {0.004, 0.0}, {0.005, 0.01},
                 {-0.005, -0.01}, {12.344999, 12.34}, {99999999.995, 100000000.0}, {0.1 + 0.2, 0.3}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(kova::roundCents(c.in), c.out) << c.in;
}
