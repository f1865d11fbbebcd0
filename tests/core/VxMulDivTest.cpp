/*
 * Checks integer a*b/c helpers that round or truncate, an unsigned rounding variant, Interpolate
 * and MulEqual, with products that overflow 32 bits.
 */
#include "core/VxMulDiv.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// One table row: the operands a, b and c, then the expected results of rounding and of truncating
// a*b/c.
struct MulDivCase {
    std::int32_t a, b, c, round, trunc;
};

TEST(VxMulDiv, RoundsHalvesAwayFromZeroAndTruncatesTowardZero)
{
    // 5/2 = 2.5 rounds to 3 and -2.5 to -3, while truncation gives 2 and -2. A negative divisor
    // flips the sign just as a negative dividend does. 2000000000*3 overflows int32, yet
    // 1500000000 comes out.
    const MulDivCase cases[] = {
        { 5, 1, 2, 3, 2 },
        { -5, 1, 2, -3, -2 },
        { 7, 1, 2, 4, 3 },
        { -7, 1, 2, -4, -3 },
        { 1, 1, 3, 0, 0 },
        { 2, 1, 3, 1, 0 },
        { -2, 1, 3, -1, 0 },
        { 5, 1, -2, -3, -2 },
        { 176400, 44100, 176400, 44100, 44100 },
        { 44100, 1000, 44100, 1000, 1000 },
        { 2000000000, 3, 4, 1500000000, 1500000000 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.round) << c.a << "*" << c.b << "/" << c.c;
        EXPECT_EQ(MulDivTrunc(c.a, c.b, c.c), c.trunc) << c.a << "*" << c.b << "/" << c.c;
    }
}

TEST(VxMulDiv, UnsignedRoundingAddsHalfTheDivisor)
{
    // (5*1 + 2/2)/2 = 3.
    EXPECT_EQ(MulDivRoundUnsigned(5, 1, 2), 3u);
    // The product 12000000000 needs more than 32 bits, but the quotient fits in an unsigned 32-bit
    // value.
    EXPECT_EQ(MulDivRoundUnsigned(4000000000u, 3, 4), 3000000000u);
}

TEST(VxMulDiv, InterpolatesWithSixtyFourBitProducts)
{
    // Each case maps a position in one range onto another; here 5 of 0..10 lands at 50 of 0..100.
    EXPECT_EQ(Interpolate(5, 0, 10, 0, 100), 50);
    EXPECT_EQ(Interpolate(1, 0, 3, 0, -100), -33);
    // 1000000 * 2000000000 only fits in a 64-bit product.
    EXPECT_EQ(Interpolate(1000000, 0, 2000000, 0, 2000000000), 1000000000);
    // MulEqual compares two products, here 10^10 against 10^10, without overflowing.
    EXPECT_TRUE(MulEqual(100000, 100000, 1000000, 10000));
    EXPECT_FALSE(MulEqual(100000, 100001, 1000000, 10000));
}

} // namespace
} // namespace vx
