#pragma once
// Peak levels of the audio that passes a meter connector, for the level meters of the windows and
// the command-line tool.
//
// Design notes
// - The thread that drives a chain measures each buffer (`Measure`); the main thread reads the
//   result later (`Take`), every few tens of milliseconds. The two never wait for each other: each
//   channel's peak and clip flag is one atomic value, which the audio thread raises and the reader
//   takes and clears. No allocation anywhere.
// - Levels are on a 16-bit scale whatever the width of the audio: a magnitude of 32768 is full
//   scale. An 8-bit sample s counts as (s - 128) × 256.
// - A channel clips when one of its samples reaches either end of the format's range (-32768 or
//   32767 for 16 bits, 0 or 255 for 8 bits): that is where a converter that ran out of room
//   stops. The clip flag stays set until `ResetClip`, as a clip light does.

#include "core/VxWaveFormat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace vx {

/// The most channels measured; channels beyond it are not measured.
inline constexpr int kLevelMaxChannels = 8;
/// Full scale on the level scale.
inline constexpr std::int32_t kLevelFullScale = 32768;

/// One channel as a meter shows it.
struct TVxChannelLevel {
    /// Largest magnitude since the previous reading: 0 .. kLevelFullScale.
    std::int32_t peak = 0;
    /// A sample reached full scale since the clip flag was last reset.
    bool clipped = false;
};

/// What `TVxLevels::Take` reads.
struct TVxLevelReading {
    /// Channels of the measured audio (0 .. kLevelMaxChannels); 0 when the format is not measured.
    int channels = 0;
    std::array<TVxChannelLevel, kLevelMaxChannels> channel {};
};

/// Decibels relative to full scale of a peak on the level scale: 0 at kLevelFullScale, about -6.02
/// at half of it, minus infinity for 0 (silence).
double LevelToDb(std::int32_t peak) noexcept;

/// The peak and clip state of the audio of one chain position. Thread safe; see the design notes.
class TVxLevels {
public:
    /// The layout of the audio `Measure` gets. PCM of 8 or 16 bits is measured; any other format
    /// (or none) is not, and reads as 0 channels. Call while no buffer is measured (the chain is
    /// stopped when its format changes). Clears peaks and clip flags.
    void SetFormat(const TVxWaveFormat& format) noexcept;
    /// Channels measured (0 when the format is not measured). Any thread.
    int Channels() const noexcept;

    /// Measures `audio`: whole frames of the format set, a partial frame at the end is ignored.
    // audio thread: no allocation, no blocking
    void Measure(std::span<const std::uint8_t> audio) noexcept;

    /// The peaks since the previous `Take` (which this one clears) and the clip flags (which stay
    /// set). Any thread; meant for one reader.
    TVxLevelReading Take() noexcept;
    /// Clears the clip flags. Any thread.
    void ResetClip() noexcept;
    /// Clears peaks and clip flags. Any thread.
    void Reset() noexcept;

private:
    std::atomic<int> m_channels { 0 };
    std::atomic<int> m_bytesPerSample { 0 };
    std::atomic<int> m_blockAlign { 0 };
    std::array<std::atomic<std::int32_t>, kLevelMaxChannels> m_peak {};
    std::array<std::atomic<bool>, kLevelMaxChannels> m_clipped {};
};

} // namespace vx
