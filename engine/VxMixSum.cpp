#include "engine/VxMixSum.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

constexpr std::int32_t kMin16 = -32768;
constexpr std::int32_t kMax16 = 32767;
constexpr int kGainShift = 14;
/// Values handled per block of the master stage: small enough for the stack, large enough for
/// the vector units.
constexpr std::size_t kBlockValues = 512;

} // namespace

void MixFirstTrack(
    std::int32_t* __restrict sums, const std::int16_t* __restrict values, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        sums[i] = values[i];
}

void MixAddTrack(
    std::int32_t* __restrict sums, const std::int16_t* __restrict values, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        sums[i] += values[i];
}

void MixAddSums(
    std::int32_t* __restrict sums, const std::int32_t* __restrict more, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        sums[i] += more[i];
}

bool MixMasterStage(const std::int32_t* sums, std::uint8_t* out, std::size_t frames, std::int32_t leftGain,
    std::int32_t rightGain) noexcept
{
    const bool unity = leftGain == kMixUnityGain && rightGain == kMixUnityGain;
    const std::size_t count = frames * 2;
    bool clipped = false;
    std::int16_t block[kBlockValues];
    for (std::size_t first = 0; first < count; first += kBlockValues) {
        const std::size_t n = std::min(kBlockValues, count - first);
        const std::int32_t* in = sums + first;
        int over = 0;
        if (unity) {
            // 32 bits suffice without a gain: the sums of 16 tracks stay far inside them.
            for (std::size_t i = 0; i < n; ++i) {
                const std::int32_t v = in[i];
                const std::int32_t held = std::clamp(v, kMin16, kMax16);
                over |= static_cast<int>(held != v);
                block[i] = static_cast<std::int16_t>(held);
            }
        } else {
            // The left value comes first; `first` and the block size are even, so i's parity is
            // the channel's.
            for (std::size_t i = 0; i < n; ++i) {
                const std::int64_t gain = (i & 1) == 0 ? leftGain : rightGain;
                const std::int64_t v = (std::int64_t { in[i] } * gain) >> kGainShift;
                const std::int64_t held = std::clamp<std::int64_t>(v, kMin16, kMax16);
                over |= static_cast<int>(held != v);
                block[i] = static_cast<std::int16_t>(held);
            }
        }
        clipped = clipped || over != 0;
        std::memcpy(out + first * sizeof(std::int16_t), block, n * sizeof(std::int16_t));
    }
    return clipped;
}

std::int16_t MixPeak(const std::int16_t* values, std::size_t count) noexcept
{
    std::int16_t peak = 0;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, values[i]);
    return peak;
}

} // namespace vx
