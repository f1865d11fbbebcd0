/*
 * Each product is formed in 64 bits from 32-bit operands, so a × b cannot overflow before the
 * division; only the final quotient is narrowed back to 32 bits.
 */
#include "core/VxMulDiv.h"

namespace vx {

std::int32_t MulDivTrunc(std::int32_t a, std::int32_t b, std::int32_t c)
{
    return static_cast<std::int32_t>(std::int64_t { a } * b / c);
}

std::int32_t MulDivRound(std::int32_t a, std::int32_t b, std::int32_t c)
{
    const std::int64_t product = std::int64_t { a } * b;
    const auto quotient = static_cast<std::int32_t>(product / c);
    // The doubled remainder is a 32-bit value by definition of the rule.
    const auto doubledRemainder = static_cast<std::int32_t>(static_cast<std::uint32_t>(product % c) * 2u);
    // Example: 8 ÷ 3 gives q 2, r 2, and 4 ÷ 3 adds 1 for 3; 7 ÷ 3 gives r 1, and 2 ÷ 3 adds 0 for
    // 2.
    return quotient + doubledRemainder / c;
}

std::uint32_t MulDivRoundUnsigned(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    // Example: a 7, b 1, c 2 gives (7 + 1) ÷ 2 = 4.
    return static_cast<std::uint32_t>((std::uint64_t { a } * b + c / 2) / c);
}

std::int32_t Interpolate(std::int32_t x, std::int32_t x1, std::int32_t x2, std::int32_t y1, std::int32_t y2)
{
    // x = x1 yields y1 and x = x2 yields y2. Example: x1 0, x2 10, y1 0, y2 100, x 3 gives 300 ÷
    // 10 = 30.
    const std::int64_t sum = std::int64_t { x - x1 } * y2 + std::int64_t { x2 - x } * y1;
    return static_cast<std::int32_t>(sum / (x2 - x1));
}

bool MulEqual(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    return std::int64_t { a } * b == std::int64_t { c } * d;
}

} // namespace vx
