/*
 * Holds fade points, each with a value and a left and right gain, kept in position order by Add
 * and Sort, and applies their gains in place to 8- or 16-bit PCM buffers. Interpolated draws a
 * straight line through the two points around a position. Apply walks the buffer one point at a
 * time. StartRamps turns the gap between the current gain and the next point's gain into a
 * per-frame step plus a remainder, and RampChannel spreads that remainder with an error term. The
 * fade state persists between Apply calls, so consecutive buffers continue one ramp; Seek or
 * SetState move it elsewhere.
 */
#include "core/VxFade.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace vx {

// Load and Store copy raw bytes into native integers, which is only correct when the machine
// itself is little-endian.
static_assert(std::endian::native == std::endian::little, "PCM data is shaped in place as little-endian");

namespace {

// A gain of 16384 leaves a sample unchanged; RampChannel skips the work for a constant unity gain.
constexpr std::int64_t kUnityGain = 16384;

/// The line through two points at `position`, cut toward zero; wide arithmetic so that absurd
/// points cannot overflow (the result keeps its low 32 bits).
std::int32_t LineAt(
    std::int32_t position, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept
{
    const __int128 dy = std::int64_t { y1 } - y0;
    const __int128 dx = std::int64_t { position } - x0;
    // Division truncates toward zero. Through points (0, 0) and (100, 16384), position 50 gives
    // 16384 × 50 / 100 = 8192.
    const auto offset = static_cast<std::int64_t>(dy * dx / (std::int64_t { x1 } - x0));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(y0) + static_cast<std::uint32_t>(offset));
}

/// The interpolation rule of the fade list over one field of its points.
std::int32_t Interpolated(std::span<const TVxFadePoint> points, std::int32_t index, std::int32_t position,
    std::int32_t TVxFadePoint::*field) noexcept
{
    // Index is the first point after `position`. Below 1 there is no point at or before it, so the
    // result is 0.
    if (index < 1)
        return 0;
    // Beyond the last point, the last segment is extended rather than held.
    const std::int32_t j = std::min(index, static_cast<std::int32_t>(points.size()) - 1);
    if (j < 1)
        return 0;
    const auto& a = points[static_cast<std::size_t>(j - 1)];
    const auto& b = points[static_cast<std::size_t>(j)];
    // Also guards the division in LineAt against equal positions.
    if (b.position <= a.position)
        return 0;
    return LineAt(position, a.position, a.*field, b.position, b.*field);
}

// Sample layouts: signed 16-bit little-endian, and unsigned 8-bit with silence at 128.
struct TSample16 {
    static constexpr int kBytes = 2;
    static constexpr std::int64_t kMin = -32768;
    static constexpr std::int64_t kMax = 32767;
    static constexpr std::uint8_t kSilenceByte = 0;
    static std::int64_t Load(const std::uint8_t* p) noexcept
    {
        std::int16_t x;
        std::memcpy(&x, p, sizeof x);
        return x;
    }
    static void Store(std::uint8_t* p, std::int64_t y) noexcept
    {
        const auto x = static_cast<std::int16_t>(y);
        std::memcpy(p, &x, sizeof x);
    }
    static void StoreSilence(std::uint8_t* p) noexcept { Store(p, 0); }
};

struct TSample8 {
    static constexpr int kBytes = 1;
    static constexpr std::int64_t kMin = -128;
    static constexpr std::int64_t kMax = 127;
    static constexpr std::uint8_t kSilenceByte = 128;
    static std::int64_t Load(const std::uint8_t* p) noexcept { return std::int64_t { *p } - 128; }
    static void Store(std::uint8_t* p, std::int64_t y) noexcept { *p = static_cast<std::uint8_t>(y + 128); }
    static void StoreSilence(std::uint8_t* p) noexcept { *p = 128; }
};

// sample × gain ÷ 16384 (arithmetic shift), limited to the sample range; true when it was limited.
// The wide product stands for the 32-bit product of the stored form and its overflow test: it clips
// exactly where that product would overflow, and it cannot wrap for any gain.
template <class S> inline bool ScaleSample(std::uint8_t* p, std::int64_t gain) noexcept
{
    // The shift rounds toward minus infinity: a 16-bit sample of 20000 at gain 32768 gives 40000,
    // which clamps to 32767 and reports a clip, while −1 at gain 8192 gives −1.
    const std::int64_t y = (S::Load(p) * gain) >> 14;
    const std::int64_t c = std::clamp(y, S::kMin, S::kMax);
    S::Store(p, c);
    return c != y;
}

// Collects the clip flag locally and merges it once at the end.
template <class S>
void ScaleConstant(
    std::uint8_t* p, std::int32_t frames, int stride, std::int64_t gain, bool& clipped) noexcept
{
    bool clip = false;
    for (std::int32_t i = 0; i < frames; ++i, p += stride)
        clip |= ScaleSample<S>(p, gain);
    clipped |= clip;
}

template <class S> void FillSilence(std::uint8_t* p, std::int32_t frames, int stride) noexcept
{
    for (std::int32_t i = 0; i < frames; ++i, p += stride)
        S::StoreSilence(p);
}

} // namespace

void TVxFadeList::Modifying() noexcept
{
    DropRamp();
}

// FindIndex gives the first point after the position, so the one before it is the last point at or
// before. A point already at this exact position makes Add return false and insert nothing.
bool TVxFadeList::Add(const TVxFadePoint& point, bool interpolate)
{
    const std::int32_t index = FindIndex(point.position);
    if (index > 0 && Records()[static_cast<std::size_t>(index - 1)].position == point.position)
        return false;
    TVxFadePoint added = point;
    // Takes the value the line already has at this position, so adding the point does not change
    // the curve's shape.
    if (interpolate)
        added.value = Value(point.position);
    Insert(std::max(index, 0), added);
    return true;
}

bool TVxFadeList::Add(std::int32_t position, std::int32_t value, bool interpolate)
{
    // The value is used for both gains; the last field is 0.
    return Add(TVxFadePoint { position, value, value, value, 0 }, interpolate);
}

void TVxFadeList::Sort()
{
    TUpdateScope scope(*this);
    auto& points = Records();
    const std::size_t count = points.size();
    std::size_t gap = 1;
    // Builds the gap sequence 1, 4, 13, 40 … while it stays below a ninth of the count. For 100
    // points, the gaps are 4 and then 1.
    while (3 * gap + 1 <= count / 9)
        gap = 3 * gap + 1;
    // The final pass with gap 1 is a plain insertion sort, so the result is fully ordered; equal
    // positions may swap places.
    for (; gap > 0; gap /= 3) {
        for (std::size_t i = gap; i < count; ++i) {
            const TVxFadePoint moving = points[i];
            std::size_t j = i;
            for (; j >= gap && points[j - gap].position > moving.position; j -= gap)
                points[j] = points[j - gap];
            points[j] = moving;
        }
    }
}

std::int32_t TVxFadeList::FindIndex(std::int32_t position) const noexcept
{
    return FindFirstGreater(Items(), position, [](const TVxFadePoint& p) { return p.position; });
}

std::int32_t TVxFadeList::Value(std::int32_t position) const noexcept
{
    return Interpolated(Items(), FindIndex(position), position, &TVxFadePoint::value);
}

std::int32_t TVxFadeList::GainAt(std::int32_t position, bool right) const noexcept
{
    return Interpolated(
        Items(), FindIndex(position), position, right ? &TVxFadePoint::rightGain : &TVxFadePoint::leftGain);
}

void TVxFadeList::Assign(const TVxFadeList& other)
{
    if (&other != this)
        ReplaceRecords(other.Items());
}

void TVxFadeList::AssignFromEnvelope(const TVxEnvelopePointList& envelope)
{
    std::vector<TVxFadePoint> points;
    points.reserve(static_cast<std::size_t>(envelope.Count()));
    for (const auto& point : envelope.Points())
        points.push_back(TVxFadePoint { point.Position(), point.Value(), 0, 0, 0 });
    // The envelope has no gains, so both gains start at 0.
    ReplaceRecords(points);
}

void TVxFadeList::AssignToEnvelope(TVxEnvelopePointList& envelope) const
{
    // Inserts at the end in list order, so the envelope keeps this order as it is. The batch makes
    // it one OnChange, and the catch closes the batch before rethrowing an insert error.
    envelope.BeginUpdate();
    try {
        envelope.Clear();
        for (const auto& point : Items())
            envelope.Insert(envelope.Count(), TVxEnvelopePoint(point.position, point.value));
    } catch (...) {
        envelope.EndUpdate();
        throw;
    }
    envelope.EndUpdate();
}

// Fade state

void TVxFadeList::ResetState() noexcept
{
    SetState(0, 0, 0, 0);
}

void TVxFadeList::SetState(
    std::int32_t bytePosition, std::int32_t index, std::int32_t leftGain, std::int32_t rightGain) noexcept
{
    m_position = bytePosition;
    m_index = index;
    m_gain[0] = leftGain;
    m_gain[1] = rightGain;
    DropRamp();
}

void TVxFadeList::Seek(std::int32_t bytePosition) noexcept
{
    // Takes the index of the last point at or before the position and the interpolated gains
    // there, so Apply continues from the right segment.
    SetState(bytePosition, std::max(FindIndex(bytePosition) - 1, 0), GainAt(bytePosition, false),
        GainAt(bytePosition, true));
}

void TVxFadeList::StartRamps(std::int32_t targetIndex, std::int64_t frames) noexcept
{
    const auto& points = Records();
    const auto& target = points[static_cast<std::size_t>(targetIndex)];
    // Between two points of value 0, the whole span is written as silence, whatever the gains say.
    m_silentSpan = targetIndex > 0 && target.value == 0
        && points[static_cast<std::size_t>(targetIndex - 1)].value == 0;
    const std::int32_t targets[2] = { target.leftGain, target.rightGain };
    for (int ch = 0; ch < 2; ++ch) {
        TRamp& ramp = m_ramp[ch];
        ramp.gain = m_gain[ch];
        // A span shorter than one frame cannot ramp, so the ramp jumps to the target gain with no
        // step.
        if (frames < 1) {
            // Closer than one frame: the target gain holds from here.
            ramp = TRamp {};
            ramp.gain = targets[ch];
            continue;
        }
        const std::int64_t difference = std::int64_t { targets[ch] } - ramp.gain;
        const std::int64_t delta = difference < 0 ? -difference : difference;
        ramp.unit = difference < 0 ? -1 : (difference > 0 ? 1 : 0);
        // For a gain from 0 to 10 over 4 frames: step 2, remainder 2, error 2. RampChannel then
        // uses gains 0, 2, 5 and 7, and ends at exactly 10.
        ramp.step = ramp.unit * (delta / frames);
        ramp.remainder = delta % frames;
        ramp.frames = frames;
        ramp.error = frames / 2;
    }
    m_rampTarget = targetIndex;
    m_rampTargetPosition = target.position;
}

void TVxFadeList::AdvanceRamp(TRamp& ramp, std::int64_t frames) noexcept
{
    ramp.gain += ramp.step * frames;
    if (ramp.remainder == 0)
        return;
    // The error term loses remainder × frames; each time it would drop below 0 it gains one
    // ramp length back and the gain one unit.
    const std::int64_t loss = ramp.remainder * frames;
    // Rounds up the number of times the error term would fall below 0. In the 0-to-10 example,
    // advancing 4 frames gives loss 8 and units (8 − 2 + 3) / 4 = 2, so the gain is 8 + 2 = 10 and
    // the error is back to 2, matching the per-sample loop.
    const std::int64_t units = loss > ramp.error ? (loss - ramp.error + ramp.frames - 1) / ramp.frames : 0;
    ramp.error += units * ramp.frames - loss;
    ramp.gain += ramp.unit * units;
}

template <class S>
void TVxFadeList::RampChannel(std::uint8_t* p, std::int32_t frames, int stride, TRamp& ramp) noexcept
{
    // The samples become silence, but the ramp still advances so the gain state stays in step with
    // the position.
    if (m_silentSpan) {
        FillSilence<S>(p, frames, stride);
        AdvanceRamp(ramp, frames);
        return;
    }
    // A constant gain needs no per-sample step: gain 0 writes silence, unity leaves the bytes as
    // they are, and anything else scales.
    if (ramp.step == 0 && ramp.remainder == 0) {
        if (ramp.gain == 0)
            FillSilence<S>(p, frames, stride);
        else if (ramp.gain != kUnityGain)
            ScaleConstant<S>(p, frames, stride, ramp.gain, m_clipped);
        return;
    }
    std::int64_t gain = ramp.gain;
    std::int64_t error = ramp.error;
    const std::int64_t step = ramp.step;
    const std::int64_t remainder = ramp.remainder;
    const std::int64_t length = ramp.frames;
    const std::int64_t unit = ramp.unit;
    bool clip = false;
    for (std::int32_t i = 0; i < frames; ++i, p += stride) {
        clip |= ScaleSample<S>(p, gain);
        gain += step;
        error -= remainder;
        // One unit of gain is added each time the accumulated remainder uses up one ramp length.
        if (error < 0) {
            gain += unit;
            error += length;
        }
    }
    ramp.gain = gain;
    ramp.error = error;
    m_clipped |= clip;
}

template <class S> void TVxFadeList::ApplySpan(std::uint8_t* data, std::int32_t frames, int channels) noexcept
{
    // Only the channels in use are checked; the right ramp of a mono buffer does not prevent the
    // fast silent path.
    const auto allSilent = [&] {
        if (m_silentSpan)
            return true;
        for (int ch = 0; ch < channels; ++ch)
            if (m_ramp[ch].step != 0 || m_ramp[ch].remainder != 0 || m_ramp[ch].gain != 0)
                return false;
        return true;
    };
    if (allSilent()) {
        // Silence covers every channel of every frame, so one memset fills the whole span.
        std::memset(data, S::kSilenceByte, static_cast<std::size_t>(frames * channels) * S::kBytes);
        for (auto& ramp : m_ramp)
            AdvanceRamp(ramp, frames);
        return;
    }
    const int stride = channels * S::kBytes;
    for (int ch = 0; ch < channels; ++ch)
        RampChannel<S>(data + ch * S::kBytes, frames, stride, m_ramp[ch]);
    // A mono buffer moves only the left ramp; the right one keeps pace so the state stays whole.
    for (int ch = channels; ch < 2; ++ch)
        AdvanceRamp(m_ramp[ch], frames);
}

// Returns false, with nothing changed, for anything other than 8- or 16-bit PCM with one or two
// channels, or for an empty or null buffer. Otherwise it returns whether any sample clipped.
bool TVxFadeList::Apply(const TWaveFormatEx& format, void* data, std::int32_t bytes) noexcept
{
    m_clipped = false;
    const int bits = format.wBitsPerSample;
    const int channels = format.nChannels;
    if (format.wFormatTag != kWaveFormatPCM || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)
        || data == nullptr || bytes <= 0)
        return false;
    // The frame size in bytes: 16-bit stereo is 4, 8-bit mono is 1.
    const std::int32_t frameBytes = bits / 8 * channels;
    const auto points = Items();
    const auto count = static_cast<std::int32_t>(points.size());
    auto* p = static_cast<std::uint8_t*>(data);
    // Starts from the last point at or before the current byte position.
    std::int32_t index = std::max(FindIndex(m_position) - 1, 0);
    while (bytes > 0 && index < count) {
        const auto& target = points[static_cast<std::size_t>(index)];
        const std::int64_t distance = std::int64_t { target.position } - m_position;
        if (distance > 0) {
            // The span ends at the buffer's end or at the target point, whichever comes first.
            const auto span = static_cast<std::int32_t>(std::min<std::int64_t>(bytes, distance));
            // The ramp restarts only when the target point changes. A buffer that ends mid-ramp
            // therefore continues the same ramp in the next call.
            if (m_rampTarget != index || m_rampTargetPosition != target.position)
                StartRamps(index, distance / frameBytes);
            if (bits == 16)
                ApplySpan<TSample16>(p, span / frameBytes, channels);
            else
                ApplySpan<TSample8>(p, span / frameBytes, channels);
            // The current gains are saved so that a later StartRamps begins where this span left
            // off.
            m_gain[0] = static_cast<std::int32_t>(m_ramp[0].gain);
            m_gain[1] = static_cast<std::int32_t>(m_ramp[1].gain);
            p += span;
            bytes -= span;
            m_position += span;
        }
        // The next point becomes the target only once the position has reached this one. A point
        // at or behind the position is passed over without processing any bytes.
        if (m_position >= target.position)
            ++index;
    }
    // Saves the index reached, so the state shows which point the fade stopped before.
    m_index = index;
    return m_clipped;
}

} // namespace vx
