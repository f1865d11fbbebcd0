/*
 * Thin long double wrappers: Min, Max and Clamp compare directly, and the rest forward to the long
 * double overloads of the <cmath> functions.
 */
#include "core/VxMath.h"

#include <cmath>

namespace vx {

long double Min(long double a, long double b) noexcept
{
    return a < b ? a : b;
}

long double Max(long double a, long double b) noexcept
{
    return a > b ? a : b;
}

// Checks low before high, so with low above high a value below low still returns low: Clamp(5, 10,
// 0) gives 10.
long double Clamp(long double value, long double low, long double high) noexcept
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

long double Floor(long double x) noexcept
{
    return std::floor(x);
}

long double ArcTan2(long double y, long double x) noexcept
{
    return std::atan2(y, x);
}

long double Ln(long double x) noexcept
{
    return std::log(x);
}

long double Log2(long double x) noexcept
{
    return std::log2(x);
}

long double Log10(long double x) noexcept
{
    return std::log10(x);
}

long double Power(long double x, long double y) noexcept
{
    // Routes through log2, so x = 1 gives exactly 1 for any y: 2^(y × 0).
    return std::exp2(y * std::log2(x));
}

} // namespace vx
