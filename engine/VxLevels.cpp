// Peak levels of the audio passing a meter connector (see VxLevels.h).

#include "engine/VxLevels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx {

namespace {

/// Magnitude and clip test of one sample, on the 16-bit level scale.
struct TSampleLevel {
    std::int32_t magnitude;
    bool atLimit;
};

TSampleLevel Level8(const std::uint8_t* p) noexcept
{
    // Centres the unsigned byte on 128 and scales it to the 16-bit level scale: 0 gives -32768
    // (magnitude 32768), 128 gives 0 and 255 gives 32512.
    const std::int32_t value = (std::int32_t { *p } - 128) * 256;
    return { value < 0 ? -value : value, *p == 0 || *p == 255 };
}

TSampleLevel Level16(const std::uint8_t* p) noexcept
{
    // Assembles a little-endian sample and reinterprets it through uint16 as signed, so bytes FF
    // FF read as -1.
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    // The sample is widened before it is negated, so -32768 becomes a magnitude of 32768 without
    // overflowing int16.
    const std::int32_t wide = value;
    return { wide < 0 ? -wide : wide,
        value == std::numeric_limits<std::int16_t>::min()
            || value == std::numeric_limits<std::int16_t>::max() };
}

/// Raises `target` to `value` when that is larger.
void RaiseTo(std::atomic<std::int32_t>& target, std::int32_t value) noexcept
{
    std::int32_t seen = target.load(std::memory_order_relaxed);
    // When the exchange fails, `seen` is refreshed with the stored value. The loop ends once the
    // stored value is at least `value`, including after a concurrent `Take` has reset it to 0.
    while (value > seen && !target.compare_exchange_weak(seen, value, std::memory_order_relaxed)) { }
}

} // namespace

double LevelToDb(std::int32_t peak) noexcept
{
    if (peak <= 0)
        return -std::numeric_limits<double>::infinity();
    // For example, a peak of 16384 gives 20 × log10(0.5), about -6.02 dB.
    return 20.0 * std::log10(static_cast<double>(peak) / kLevelFullScale);
}

void TVxLevels::SetFormat(const TVxWaveFormat& format) noexcept
{
    // These zeros are stored for any unmeasured format, so `Measure` returns at once.
    int channels = 0;
    int bytesPerSample = 0;
    int blockAlign = 0;
    if (!format.IsMissing() && format->wFormatTag == kWaveFormatPCM
        && (format->wBitsPerSample == 8 || format->wBitsPerSample == 16) && format->nChannels > 0) {
        bytesPerSample = format->wBitsPerSample / 8;
        blockAlign = format->nBlockAlign;
        // A block too small for its channels is no layout to measure by.
        if (blockAlign >= bytesPerSample * format->nChannels)
            channels = std::min<int>(format->nChannels, kLevelMaxChannels);
    }
    m_bytesPerSample.store(bytesPerSample, std::memory_order_relaxed);
    m_blockAlign.store(blockAlign, std::memory_order_relaxed);
    m_channels.store(channels, std::memory_order_relaxed);
    // Peaks and clip flags of the previous layout must not show under the new one.
    Reset();
}

int TVxLevels::Channels() const noexcept
{
    return m_channels.load(std::memory_order_relaxed);
}

void TVxLevels::Measure(std::span<const std::uint8_t> audio) noexcept
{
    const int channels = m_channels.load(std::memory_order_relaxed);
    const int bytesPerSample = m_bytesPerSample.load(std::memory_order_relaxed);
    const auto blockAlign = static_cast<std::size_t>(m_blockAlign.load(std::memory_order_relaxed));
    if (channels == 0 || blockAlign == 0)
        return;
    // Peaks are gathered locally, so each channel's atomics are touched once per buffer rather
    // than once per sample.
    std::array<std::int32_t, kLevelMaxChannels> peak {};
    std::array<bool, kLevelMaxChannels> clipped {};
    // A partial frame is dropped: 10 bytes at a `blockAlign` of 4 give 2 frames, and 2 bytes are
    // ignored.
    const std::size_t frames = audio.size() / blockAlign;
    const std::uint8_t* frame = audio.data();
    for (std::size_t f = 0; f < frames; ++f, frame += blockAlign) {
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* sample = frame + c * bytesPerSample;
            const TSampleLevel level = bytesPerSample == 1 ? Level8(sample) : Level16(sample);
            const auto index = static_cast<std::size_t>(c);
            peak[index] = std::max(peak[index], level.magnitude);
            clipped[index] = clipped[index] || level.atLimit;
        }
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
        // Raising rather than storing keeps a larger peak that an earlier buffer left and no
        // `Take` has collected yet.
        RaiseTo(m_peak[c], peak[c]);
        if (clipped[c])
            m_clipped[c].store(true, std::memory_order_relaxed);
    }
}

TVxLevelReading TVxLevels::Take() noexcept
{
    TVxLevelReading reading;
    reading.channels = m_channels.load(std::memory_order_relaxed);
    for (std::size_t c = 0; c < static_cast<std::size_t>(reading.channels); ++c) {
        // The exchange reads and clears in one step, so a raise from the audio thread cannot fall
        // between the two.
        reading.channel[c].peak = m_peak[c].exchange(0, std::memory_order_relaxed);
        reading.channel[c].clipped = m_clipped[c].load(std::memory_order_relaxed);
    }
    return reading;
}

void TVxLevels::ResetClip() noexcept
{
    for (auto& clipped : m_clipped)
        clipped.store(false, std::memory_order_relaxed);
}

void TVxLevels::Reset() noexcept
{
    for (auto& peak : m_peak)
        peak.store(0, std::memory_order_relaxed);
    // `Reset` and `SetFormat` clear the clip flags through `ResetClip`.
    ResetClip();
}

} // namespace vx
