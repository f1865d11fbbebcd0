#pragma once
// Pixel geometry of the arranger's track strips, free of any window: the mapping between time-line
// values and pixel columns of a view, the mouse modifiers, the grid snap, the hit zones of a sample
// with their hint texts, and the height of a volume-envelope level. The arranger (VxArrang.h) and
// the widgets that draw it share these rules, so a click is judged the same way it is drawn.
//
// Pure functions and plain values: callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// ---- view mapping -----------------------------------------------------------------------------

/// Which part of the time line a view shows on how many pixel columns. Column 0 shows `dispMinX`,
/// column `width` shows `dispMaxX`; values outside the visible range map to columns outside
/// 0..width (held within the int range). A view without width or without span maps everything to
/// column 0 and every column to `dispMinX`.
struct TVxViewMapping {
    int width = 0; ///< drawable pixel columns of the view
    std::int32_t dispMinX = 0; ///< first visible value, samples
    std::int32_t dispMaxX = 0; ///< last visible value, samples

    /// The column of `value`, rounded half away from zero.
    int ValueToPixel(std::int32_t value) const noexcept;
    /// The value shown at column `x`, rounded half away from zero.
    std::int32_t PixelToValue(int x) const noexcept;
    /// dispMaxX − dispMinX, in samples.
    std::int64_t Span() const noexcept { return std::int64_t { dispMaxX } - dispMinX; }
};

// ---- mouse input ------------------------------------------------------------------------------

/// Modifier keys and mouse buttons held with a mouse event. Combine with |, test with Has.
enum class TVxShiftState : unsigned {
    None = 0,
    Shift = 1u << 0,
    Ctrl = 1u << 1,
    Alt = 1u << 2,
    Left = 1u << 3, ///< left button
    Right = 1u << 4, ///< right button
    Middle = 1u << 5, ///< middle button
    Double = 1u << 6, ///< the event is the second press of a double click
};

constexpr TVxShiftState operator|(TVxShiftState a, TVxShiftState b) noexcept
{
    return static_cast<TVxShiftState>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr TVxShiftState operator&(TVxShiftState a, TVxShiftState b) noexcept
{
    return static_cast<TVxShiftState>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
/// True when every flag of `flags` is set in `state`.
constexpr bool Has(TVxShiftState state, TVxShiftState flags) noexcept
{
    return (state & flags) == flags && flags != TVxShiftState::None;
}

// ---- grid -------------------------------------------------------------------------------------

/// The grid line `x` snaps to: with k = value(x) ÷ gridWidth truncated, the lower line
/// trunc(k × gridWidth) when x lies at most `snapRange` pixels right of it, else the upper line
/// trunc((k + 1) × gridWidth) when x lies at most `snapRange` pixels left of it; the lower line
/// wins a tie. Nothing when neither is close, or when gridWidth is not above 0.
std::optional<std::int32_t> SnapToGridLine(
    const TVxViewMapping& view, int x, double gridWidth, int snapRange) noexcept;

// ---- hit zones of a sample --------------------------------------------------------------------

/// Where the mouse lies on a sample drawn on a track strip; each zone is one way of dragging it.
enum class TVxHitZone {
    None, ///< not on the sample
    Body, ///< moving the sample
    TrimStart, ///< trimming the start of a sample that has a fade-in
    TrimStartNoFade, ///< trimming the start of a sample without fade-in (the fade-in point follows)
    TrimEnd, ///< trimming the end
    FadeIn, ///< moving the point where the fade-in ends
    FadeOut, ///< moving the point where the fade-out begins
    FadeInOut, ///< both fade points meet under the mouse; the first move decides which
    CrossFade, ///< both fades at once (a symmetric cross-fade with the neighbours)
};

/// The pixel columns of a sample on a strip.
struct TVxSamplePixels {
    int xs = 0; ///< start
    int xi = 0; ///< end of the fade-in
    int xo = 0; ///< start of the fade-out
    int xe = 0; ///< end
    bool frozen = false; ///< a frozen sample is never hit
    bool hasFadeIn = true; ///< false when the fade-in point lies on the start
};

/// The zone under (x, y) on a strip `stripHeight` pixels high. x must lie in xs..xe and y in
/// 2..h − 3, else None. Samples up to 22 pixels wide are all Body. Otherwise, first match wins:
/// x in xs..xs + 10 in the bottom band (the 10 pixels above h − 3): TrimStart (TrimStartNoFade
/// without fade-in); x in xe − 10..xe in the bottom band: TrimEnd; the bottom band of a sample
/// wider than 32 pixels on a strip taller than 24: CrossFade; in the top band y 2..12, x in
/// xi..xi + 10 and x in xo − 10..xo: FadeInOut, only the first: FadeIn, only the second: FadeOut;
/// within 5 pixels of xi: FadeIn, of xo: FadeOut; within 10 pixels of xe when xo = xe: TrimEnd;
/// elsewhere Body.
TVxHitZone SampleHitZone(int stripHeight, const TVxSamplePixels& sample, int x, int y) noexcept;

/// The strip's hint over empty track space.
inline constexpr std::string_view kSelectSamplesHint = "Select Samples";
/// The strip's hint over a zone of a sample titled `title`: the title followed by " - Trim Start",
/// " - FadeIn", " - FadeIn/FadeOut", " - FadeOut", " - Trim End" or " - CrossFade"; the bare title
/// over the body; "Select Samples" for None.
std::string ZoneHint(TVxHitZone zone, std::string_view title);

// ---- time ruler -------------------------------------------------------------------------------

/// The spacing of labelled ticks on a time ruler, milliseconds: the smallest of 1, 2, 5, 10, 20,
/// 50, 100, 200, 500 ms, 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min and 1 h at which labels
/// stand at least `minPixels` apart on `view` (samples at `rate` per second); 1 h when even that
/// is closer.
std::int32_t RulerStepMs(const TVxViewMapping& view, int rate, int minPixels) noexcept;

// ---- envelope heights -------------------------------------------------------------------------

/// Highest envelope level (16384 = unity gain).
inline constexpr std::int32_t kMaxEnvelopeLevel = 32768;

/// The row of an envelope level (clamped to 0..32768) on a strip `stripHeight` pixels high:
/// (h − 15) − level × (h − 17) ÷ 32768, rounded; level 0 lies on row h − 15, 32768 on row 2.
/// Strips lower than 18 pixels are treated as 18 high.
int EnvelopeLevelToY(std::int32_t level, int stripHeight) noexcept;
/// The level at row y: ((h − 15) − y) × 32768 ÷ (h − 17), rounded and clamped to 0..32768, so that
/// every row of the envelope area maps back to itself.
std::int32_t EnvelopeYToLevel(int y, int stripHeight) noexcept;

} // namespace vx
