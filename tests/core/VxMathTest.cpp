/*
 * Checks Power and the long double overloads of Clamp, Min and Max, including the inputs for which
 * Power gives NaN.
 */
#include "core/VxMath.h"

#include "core/VxUtils.h"

#include <cmath>
#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(VxMath, PowerGoesThroughTheBaseTwoLogarithmSoNeedsAPositiveBase)
{
    EXPECT_NEAR(static_cast<double>(Power(2.0L, 10.0L)), 1024.0, 1e-12);
    // 10 to the power -0.5 is 1 divided by the square root of 10.
    EXPECT_NEAR(static_cast<double>(Power(10.0L, -0.5L)), 0.31622776601683794, 1e-15);
    // A negative base gives NaN even with a whole exponent, and 0 to the power 0 also gives NaN.
    EXPECT_TRUE(std::isnan(Power(-2.0L, 2.0L)));
    EXPECT_EQ(Power(0.0L, 3.0L), 0.0L);
    EXPECT_TRUE(std::isnan(Power(0.0L, 0.0L)));
}

TEST(VxMath, ExtendedClampSitsBesideTheIntegerOne)
{
    EXPECT_EQ(Clamp(1.5L, 0.0L, 1.0L), 1.0L);
    EXPECT_EQ(Clamp(0.5L, 1.0L, 0.0L), 1.0L); // crossed bounds: below low wins
    // The integer Clamp is still chosen for int arguments.
    EXPECT_EQ(Clamp(7, 0, 5), 5);
    EXPECT_EQ(Min(1.0L, 2.0L), 1.0L);
    EXPECT_EQ(Max(1.0L, 2.0L), 2.0L);
}

} // namespace
} // namespace vx
