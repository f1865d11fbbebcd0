#pragma once
// The fade list: gain points that are interpolated and multiplied into PCM data while a wave is
// read. Gains are fixed point, 16384 = unity (×1.0), 0 = silence. Positions are frames in an
// envelope's own list and bytes of the play list in a wave's runtime list.
//
// Design notes
// - Editing (Add, Insert, Delete, Sort, Assign, ...) runs on the main thread; Apply runs on the
//   thread that reads the wave. The owner keeps the two apart.
// - Apply shapes one buffer after another and keeps a fade state between them: the current byte
//   position, index and gains, and the integer line of the ramp in progress (its step, remainder
//   and error term per channel). A ramp that a buffer end interrupts continues on exactly the same
//   line in the next buffer, so the samples do not depend on how the reads are cut.
// - Any change of the points, Seek and ResetState start the next ramp afresh from the current
//   gains.

#include "core/VxEnvelp.h"
#include "core/VxRecordList.h"
#include "core/VxWaveFormat.h"

#include <cstdint>

namespace vx {

/// One fade point, 5 × 32 bits in this order.
struct TVxFadePoint {
    std::int32_t position = 0; ///< frames or bytes, as the list's owner says
    std::int32_t value = 0; ///< gain of the curve (16384 = unity)
    std::int32_t leftGain = 0; ///< gain applied to the left (or only) channel
    std::int32_t rightGain = 0; ///< gain applied to the right channel
    std::int32_t flag = 0; ///< reserved, 0
    friend bool operator==(const TVxFadePoint&, const TVxFadePoint&) = default;
};
static_assert(sizeof(TVxFadePoint) == 20);

class TVxFadeList : public TVxRecordList<TVxFadePoint> {
public:
    /// Inserts `point` where its position belongs. Refused (false) when a point with the same
    /// position exists. With `interpolate` its value is first replaced by Value(point.position).
    bool Add(const TVxFadePoint& point, bool interpolate = false);
    /// Convenience form: a point whose value and both gains are `value`.
    bool Add(std::int32_t position, std::int32_t value, bool interpolate = false);

    /// First and last point (EVxListError when the list is empty).
    const TVxFadePoint& First() const { return Item(0); }
    const TVxFadePoint& Last() const { return Item(Count() - 1); }

    /// Sorts by position (a Shell sort with the gaps 1, 4, 13, 40, ...).
    void Sort();
    /// Removes every point and resets the fade state (ResetState resets only the state).
    void Reset()
    {
        Clear();
        ResetState();
    }

    /// Index of the first point whose position is greater than `position`; Count() when none is;
    /// −1 for an empty list.
    std::int32_t FindIndex(std::int32_t position) const noexcept;
    /// The curve's value at `position`: 0 before the first point (and for fewer than two points);
    /// the line through the neighbouring points, cut toward zero; after the last point the line
    /// through the last two continues.
    std::int32_t Value(std::int32_t position) const noexcept;

    /// Copies points of another fade list (one change).
    void Assign(const TVxFadeList& other);
    /// One point per envelope point: its position and value, the other fields 0.
    void AssignFromEnvelope(const TVxEnvelopePointList& envelope);
    /// Replaces the envelope's points by one (not selected) point per fade point.
    void AssignToEnvelope(TVxEnvelopePointList& envelope) const;

    // Fade state and application.

    /// Multiplies the fades into `bytes` bytes of PCM data at `data` that start at the current
    /// position, and moves the current position on. Between the current position and each next
    /// point the gains of each channel run on an exact integer line from the current gains to the
    /// point's gains, reaching them at the point. A sample becomes sample × gain ÷ 16384 (rounded
    /// down), limited to the sample range; a limited sample (8 or 16 bits) sets the clipping flag.
    /// A span between two points of value 0, or a channel whose gain stays 0, is written as
    /// silence; a channel whose gain stays 16384 is left as it is. 8- and 16-bit mono or stereo
    /// PCM only; other formats are left untouched. Bytes after the last point are left as they
    /// are. Returns true when a sample had to be limited. Whole frames are expected; a partial
    /// frame at the end is left as it is.
    // audio thread: no allocation, no blocking
    bool Apply(const TWaveFormatEx& format, void* data, std::int32_t bytes) noexcept;
    /// True when the last Apply clipped.
    bool Clipped() const noexcept { return m_clipped; }

    /// Moves the current position to `bytePosition`: the current index becomes the point before it
    /// and the current gains the left and right gains interpolated there (as Value does for the
    /// value field).
    // audio thread: no allocation, no blocking
    void Seek(std::int32_t bytePosition) noexcept;
    /// Current position, index and gains back to 0.
    void ResetState() noexcept;
    /// Sets the fade state directly (the ramp in progress starts afresh).
    void SetState(std::int32_t bytePosition, std::int32_t index, std::int32_t leftGain,
        std::int32_t rightGain) noexcept;

    std::int32_t CurrentPosition() const noexcept { return m_position; }
    std::int32_t CurrentIndex() const noexcept { return m_index; }
    std::int32_t CurrentLeftGain() const noexcept { return m_gain[0]; }
    std::int32_t CurrentRightGain() const noexcept { return m_gain[1]; }

private:
    /// The integer line of one channel from its current gain to the target gain: per frame the
    /// gain moves by `step` and one more unit whenever the error term drops below 0.
    struct TRamp {
        std::int64_t gain = 0;
        std::int64_t step = 0; ///< signed
        std::int64_t remainder = 0; ///< |delta| mod frames
        std::int64_t error = 0;
        std::int64_t frames = 1;
        std::int64_t unit = 0; ///< +1, −1 or 0
    };

    void Modifying() noexcept override;
    void StartRamps(std::int32_t targetIndex, std::int64_t frames) noexcept;
    static void AdvanceRamp(TRamp& ramp, std::int64_t frames) noexcept;
    template <class S> void ApplySpan(std::uint8_t* data, std::int32_t frames, int channels) noexcept;
    template <class S>
    void RampChannel(std::uint8_t* data, std::int32_t frames, int stride, TRamp& ramp) noexcept;
    void DropRamp() noexcept { m_rampTarget = -1; }
    std::int32_t GainAt(std::int32_t position, bool right) const noexcept;

    std::int32_t m_position = 0;
    std::int32_t m_index = 0;
    std::int32_t m_gain[2] = { 0, 0 };
    bool m_clipped = false;
    TRamp m_ramp[2];
    std::int32_t m_rampTarget = -1; ///< index of the point the ramps head for, −1 for none
    std::int32_t m_rampTargetPosition = 0;
    bool m_silentSpan = false; ///< both points of the ramp have value 0
};

} // namespace vx
