/*
 * Implements the pure geometry of the arranger's strips: column/value mapping in rounded 64-bit
 * integer arithmetic saturated back into range, grid snapping built on that mapping, hit zones
 * tested in a fixed order, hint texts, envelope rows and ruler steps. Every function depends only
 * on its arguments. The shared MulDivRound64 and ClampTo helpers make each conversion round and
 * saturate the same way, so drawing and mouse tests agree.
 */
#include "arranger/VxArrView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace vx {

namespace {

/// a × b ÷ c rounded half away from zero, in 64 bits; c > 0.
std::int64_t MulDivRound64(std::int64_t a, std::int64_t b, std::int64_t c) noexcept
{
    // Division truncates toward zero, so the remainder carries the product's sign; the result
    // steps one away from zero when the remainder is at least half of c. Example: 7 × 1 ÷ 2 →
    // quotient 3, remainder 1, 2 ≥ 2 → 4; −7 → −3, remainder −1 → −4.
    const std::int64_t product = a * b;
    const std::int64_t quotient = product / c;
    const std::int64_t remainder = product % c;
    if (2 * std::llabs(remainder) >= c)
        return quotient + (product < 0 ? -1 : 1);
    return quotient;
}

// Saturates rather than wraps: a value outside T's range becomes its minimum or maximum.
template <class T> T ClampTo(std::int64_t value) noexcept
{
    return static_cast<T>(
        std::clamp<std::int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

bool Between(int value, int low, int high) noexcept
{
    return value >= low && value <= high;
}

} // namespace

int TVxViewMapping::ValueToPixel(std::int32_t value) const noexcept
{
    if (width <= 0 || Span() <= 0)
        return 0;
    // Example: dispMinX 1000, span 2000, width 400, value 1003: 3 × 400 = 1200, quotient 0,
    // remainder 1200, and 2400 ≥ 2000 rounds up to column 1.
    return ClampTo<int>(MulDivRound64(std::int64_t { value } - dispMinX, width, Span()));
}

std::int32_t TVxViewMapping::PixelToValue(int x) const noexcept
{
    if (width <= 0 || Span() <= 0)
        return dispMinX;
    // The sum is formed in 64 bits before clamping, so a column far right of a view near the top
    // of the range gives the int32 maximum instead of wrapping.
    return ClampTo<std::int32_t>(dispMinX + MulDivRound64(x, Span(), width));
}

std::optional<std::int32_t> SnapToGridLine(
    const TVxViewMapping& view, int x, double gridWidth, int snapRange) noexcept
{
    if (!(gridWidth > 0.0))
        return std::nullopt;
    // Example: value 250 with gridWidth 100 gives k 2, a lower line at 200 and an upper line at
    // 300.
    const double k = std::trunc(view.PixelToValue(x) / gridWidth);
    const auto lower = ClampTo<std::int32_t>(static_cast<std::int64_t>(std::trunc(k * gridWidth)));
    // 64 bits: a line far outside the view has its column held to the ends of int.
    if (std::int64_t { x } - view.ValueToPixel(lower) <= snapRange)
        return lower;
    const auto upper = ClampTo<std::int32_t>(static_cast<std::int64_t>(std::trunc((k + 1) * gridWidth)));
    // The lower line is tried first, so it wins when x is within range of both.
    if (std::int64_t { view.ValueToPixel(upper) } - x <= snapRange)
        return upper;
    return std::nullopt;
}

namespace {

/// The zones of a sample wider than 22 pixels; the caller has checked that (x, y) lies on it.
TVxHitZone WideSampleZone(int h, const TVxSamplePixels& s, int x, int y) noexcept
{
    // Rows from h − 13 down to h − 3, the lowest rows SampleHitZone lets through.
    const bool bottomBand = y >= h - 13;
    if (bottomBand && Between(x, s.xs, s.xs + 10))
        return s.hasFadeIn ? TVxHitZone::TrimStart : TVxHitZone::TrimStartNoFade;
    if (bottomBand && Between(x, s.xe - 10, s.xe))
        return TVxHitZone::TrimEnd;
    // Between the trim handles, the bottom band of a wide enough sample on a tall enough strip
    // drags both fades. Narrower samples or lower strips fall through to the fade and body tests.
    if (bottomBand && s.xe - s.xs > 32 && h > 24)
        return TVxHitZone::CrossFade;
    if (Between(y, 2, 12)) {
        const bool nearIn = Between(x, s.xi, s.xi + 10);
        const bool nearOut = Between(x, s.xo - 10, s.xo);
        // Both tests can hold when the fade points are close, e.g. xi 100, xo 105, x 103, leaving
        // the choice to the drag.
        if (nearIn && nearOut)
            return TVxHitZone::FadeInOut;
        if (nearIn)
            return TVxHitZone::FadeIn;
        if (nearOut)
            return TVxHitZone::FadeOut;
    }
    // Outside the top band a column within 5 pixels of a fade point still grabs it. FadeIn is
    // tested first and wins where both points are that close.
    if (std::abs(x - s.xi) <= 5)
        return TVxHitZone::FadeIn;
    if (std::abs(x - s.xo) <= 5)
        return TVxHitZone::FadeOut;
    // Without a fade-out (xo on xe), the columns xe − 10 .. xe − 6, which the FadeOut test above
    // has not taken, trim the end too.
    if (s.xo == s.xe && x >= s.xe - 10)
        return TVxHitZone::TrimEnd;
    return TVxHitZone::Body;
}

} // namespace

TVxHitZone SampleHitZone(int stripHeight, const TVxSamplePixels& sample, int x, int y) noexcept
{
    // Frozen samples, and points outside the sample's columns or the strip's rows 2..h − 3, hit
    // nothing.
    if (sample.frozen || !Between(x, sample.xs, sample.xe) || !Between(y, 2, stripHeight - 3))
        return TVxHitZone::None;
    // Too narrow for handles: the whole sample moves.
    if (sample.xe - sample.xs <= 22)
        return TVxHitZone::Body;
    return WideSampleZone(stripHeight, sample, x, y);
}

std::string ZoneHint(TVxHitZone zone, std::string_view title)
{
    std::string_view suffix;
    // None returns its fixed hint. Body leaves suffix empty, so the bare title comes back.
    switch (zone) {
    case TVxHitZone::None:
        return std::string(kSelectSamplesHint);
    case TVxHitZone::Body:
        break;
    case TVxHitZone::TrimStart:
    case TVxHitZone::TrimStartNoFade:
        suffix = " - Trim Start";
        break;
    case TVxHitZone::TrimEnd:
        suffix = " - Trim End";
        break;
    case TVxHitZone::FadeIn:
        suffix = " - FadeIn";
        break;
    case TVxHitZone::FadeOut:
        suffix = " - FadeOut";
        break;
    case TVxHitZone::FadeInOut:
        suffix = " - FadeIn/FadeOut";
        break;
    case TVxHitZone::CrossFade:
        suffix = " - CrossFade";
        break;
    }
    std::string hint(title);
    hint += suffix;
    return hint;
}

namespace {

/// h − 17, the rows between level 0 and level 32768; at least 1 so that low strips cannot divide
/// by zero.
int EnvelopeRows(int stripHeight) noexcept
{
    // Example: a strip 40 high gives 23 rows; any strip lower than 18 gives 1.
    return std::max(stripHeight, 18) - 17;
}

} // namespace

int EnvelopeLevelToY(std::int32_t level, int stripHeight) noexcept
{
    const int h = std::max(stripHeight, 18);
    const std::int64_t clamped = std::clamp<std::int32_t>(level, 0, kMaxEnvelopeLevel);
    // Example, h 40: level 16384 → 25 − round(16384 × 23 ÷ 32768) = 25 − 12 (11.5 rounded away
    // from zero) = row 13; level 0 → row 25, level 32768 → row 2.
    return (h - 15) - static_cast<int>(MulDivRound64(clamped, EnvelopeRows(h), kMaxEnvelopeLevel));
}

std::int32_t EnvelopeYToLevel(int y, int stripHeight) noexcept
{
    const int h = std::max(stripHeight, 18);
    // Inverse of EnvelopeLevelToY with the same rounding; rows outside the envelope area clamp to
    // the ends of the level range. Example, h 40, y 13: 12 × 32768 ÷ 23 ≈ 17096.3 → 17096, which
    // maps back to row 13.
    const std::int64_t level = MulDivRound64(std::int64_t { h - 15 } - y, kMaxEnvelopeLevel, EnvelopeRows(h));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(level, 0, kMaxEnvelopeLevel));
}

std::int32_t RulerStepMs(const TVxViewMapping& view, int rate, int minPixels) noexcept
{
    static constexpr std::int32_t kSteps[] = { 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000,
        15000, 30000, 60000, 120000, 300000, 600000, 900000, 1800000, 3600000 };
    // With nothing to measure, the widest step.
    if (view.width <= 0 || view.Span() <= 0 || rate <= 0)
        return kSteps[std::size(kSteps) - 1];
    for (const std::int32_t step : kSteps) {
        // Pixels between labels: step ms × rate ÷ 1000 samples × width ÷ span.
        const double pixels
            = static_cast<double>(step) * rate / 1000.0 * view.width / static_cast<double>(view.Span());
        // The steps ascend, so the first that reaches minPixels is the smallest. Example: 44100
        // Hz, width 1000, span 441000 samples, minPixels 50: 1 ms gives 0.1 pixels and 500 ms
        // gives 50 pixels, so the step is 500.
        if (pixels >= minPixels)
            return step;
    }
    return kSteps[std::size(kSteps) - 1];
}

} // namespace vx
