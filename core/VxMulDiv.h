#pragma once
// Integer multiply-divide with a 64-bit intermediate product. Pure integer code, no allocation:
// the real-time engine calls these for every buffer. Callers never pass c = 0 (see the format
// owners); a quotient that does not fit in 32 bits is truncated to its low 32 bits.

#include <cstdint>

namespace vx {

/// a × b ÷ c, the quotient truncated toward zero.
std::int32_t MulDivTrunc(std::int32_t a, std::int32_t b, std::int32_t c);

/// a × b ÷ c rounded half away from zero: q + (2 × r) ÷ c with q, r the truncated quotient and
/// remainder (5/2 gives 3, -5/2 gives -3).
std::int32_t MulDivRound(std::int32_t a, std::int32_t b, std::int32_t c);

/// Unsigned (a × b + c div 2) div c.
std::uint32_t MulDivRoundUnsigned(std::uint32_t a, std::uint32_t b, std::uint32_t c);

/// Linear interpolation ((x − x1) × y2 + (x2 − x) × y1) ÷ (x2 − x1), truncated toward zero.
std::int32_t Interpolate(std::int32_t x, std::int32_t x1, std::int32_t x2, std::int32_t y1, std::int32_t y2);

/// True when a × b equals c × d, both products formed in 64 bits.
bool MulEqual(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);

} // namespace vx
