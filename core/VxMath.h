#pragma once
// Extended-precision (long double) arithmetic for the level and spectrum displays. Pure functions,
// callable from any thread.

namespace vx {

long double Min(long double a, long double b) noexcept;
long double Max(long double a, long double b) noexcept;
/// `low` when value < low, otherwise `high` when value > high, otherwise value (bounds unchecked).
long double Clamp(long double value, long double low, long double high) noexcept;
long double Floor(long double x) noexcept;
/// Angle of the point (x, y) in radians, −π .. π.
long double ArcTan2(long double y, long double x) noexcept;
/// Natural logarithm; −∞ for 0, NaN for negative x.
long double Ln(long double x) noexcept;
long double Log2(long double x) noexcept;
long double Log10(long double x) noexcept;
/// x to the power y, computed as 2^(y × log2 x), so defined for x > 0 only: x = 0 gives 0 for
/// y > 0 and NaN for y = 0; negative x gives NaN even for whole y.
long double Power(long double x, long double y) noexcept;

} // namespace vx
