#pragma once
// The mix engine's inner loops: summing 16-bit tracks into 32-bit sums, the master stage that
// scales, saturates and stores them, and the peak scan for the track meters. Plain loops over
// arrays that the compiler vectorises.

#include <cstddef>
#include <cstdint>

namespace vx {

/// Unity of the master gains.
inline constexpr std::int32_t kMixUnityGain = 16384;

/// sums[i] = values[i] for `count` values.
// audio thread: no allocation, no blocking
void MixFirstTrack(std::int32_t* sums, const std::int16_t* values, std::size_t count) noexcept;
/// sums[i] += values[i] for `count` values (16 tracks of full scale stay far inside 32 bits).
// audio thread: no allocation, no blocking
void MixAddTrack(std::int32_t* sums, const std::int16_t* values, std::size_t count) noexcept;

/// sums[i] += more[i] for `count` values: the sums of two sets of tracks made one.
// audio thread: no allocation, no blocking
void MixAddSums(std::int32_t* sums, const std::int32_t* more, std::size_t count) noexcept;

/// Writes `frames` stereo frames of 16-bit values to `out` (any alignment): with both gains at
/// kMixUnityGain each sum as it is, otherwise sum × its channel's gain (a 64-bit product) shifted
/// right arithmetically by 14 bits; either way saturated to −32768 .. 32767. Returns true when a
/// value had to be saturated.
// audio thread: no allocation, no blocking
bool MixMasterStage(const std::int32_t* sums, std::uint8_t* out, std::size_t frames, std::int32_t leftGain,
    std::int32_t rightGain) noexcept;

/// The larger of 0 and every value of `count` interleaved values (signed: only positive excursions
/// count).
// audio thread: no allocation, no blocking
std::int16_t MixPeak(const std::int16_t* values, std::size_t count) noexcept;

} // namespace vx
