#include "core/VxPCMSup.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace vx {

static_assert(std::endian::native == std::endian::little, "PCM data is little-endian");

namespace {

std::atomic<bool> g_clipping { false };

std::int16_t Load16(const std::uint8_t* p) noexcept
{
    std::int16_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The extremes of a block are found in two passes over lanes of 32 bytes, which the compiler turns
// into one vector instruction per operation with AVX2, into two with SSE2 (FindPCMMinMax is built
// for both and picks on first use) and into short loops elsewhere: the smallest and largest value
// per channel, then, only up to the first value per channel that is one of its extremes, which of
// the two came first. Stereo channels alternate in the lanes; 32 bytes hold whole frames of every
// layout, so a lane always sees one channel, and a last vector that overlaps the one before it (the
// block seldom fills the last one) changes neither pass. Everything a scan calls is inlined into
// it, so each build of FindPCMMinMax runs on its own instructions.
template <class T> using TLanes [[gnu::vector_size(32)]] = T;
// Every function that takes or returns a vector is inlined, also without optimisation (hence the
// builtin bit cast: std::bit_cast is a function), so the note that their calling convention differs
// with and without AVX concerns no call here.
#pragma GCC diagnostic ignored "-Wpsabi"

/// A block of `Channels`-channel samples stored as T: std::int16_t for 16 bits, std::uint8_t for
/// 8 bits (silence 128), at least one vector long.
template <class T, int Channels> struct TBlock {
    static constexpr int kLanes = 32 / sizeof(T);
    using TVector = TLanes<T>;

    const std::uint8_t* data;
    std::int32_t count; ///< values (frames × channels), at least kLanes

    [[gnu::always_inline]] T Value(std::int32_t i) const noexcept
    {
        T value;
        std::memcpy(&value, data + static_cast<std::size_t>(i) * sizeof(T), sizeof value);
        return value;
    }
    /// The kLanes values from value i on, or the last kLanes values when fewer are left.
    [[gnu::always_inline]] TVector Vector(std::int32_t i) const noexcept
    {
        TVector vector;
        const std::int32_t at = std::min(i, count - kLanes);
        std::memcpy(&vector, data + static_cast<std::size_t>(at) * sizeof(T), sizeof vector);
        return vector;
    }
    // The vector conditional, not a mask blend: the compiler makes it one min or max instruction.
    [[gnu::always_inline]] static TVector Min(TVector a, TVector b) noexcept { return a < b ? a : b; }
    [[gnu::always_inline]] static TVector Max(TVector a, TVector b) noexcept { return a > b ? a : b; }
    [[gnu::always_inline]] static bool Any(TVector mask) noexcept
    {
        const auto quarters = __builtin_bit_cast(TLanes<std::uint64_t>, mask);
        return (quarters[0] | quarters[1] | quarters[2] | quarters[3]) != 0;
    }
    template <int Shift, std::size_t... Lane>
    [[gnu::always_inline]] static TVector Rotate(TVector v, std::index_sequence<Lane...>) noexcept
    {
        return __builtin_shufflevector(v, v, ((Lane + Shift) % kLanes)...);
    }
    /// Combines the lanes of each channel into their smallest (Lowest) or largest value, so that
    /// every lane holds its channel's result. Min and Max are called by name, never through a
    /// pointer: a call that is not inlined would pass the vector differently with and without AVX.
    template <bool Lowest, int Shift = kLanes / 2>
    [[gnu::always_inline]] static TVector Fold(TVector v) noexcept
    {
        if constexpr (Shift < Channels) {
            return v;
        } else {
            const TVector rotated = Rotate<Shift>(v, std::make_index_sequence<std::size_t { kLanes }>());
            return Fold<Lowest, Shift / 2>(Lowest ? Min(v, rotated) : Max(v, rotated));
        }
    }

    /// Per lane the smallest and largest value of the lane's channel.
    [[gnu::always_inline]] void Extremes(TVector& low, TVector& high) const noexcept
    {
        low = high = Vector(0);
        for (std::int32_t i = kLanes; i < count; i += kLanes) {
            const TVector v = Vector(i);
            low = Min(low, v);
            high = Max(high, v);
        }
        low = Fold<true>(low);
        high = Fold<false>(high);
    }

    /// For each channel still `open`: whether its first value that is one of its extremes is the
    /// largest (and not also the smallest).
    [[gnu::always_inline]] void MaxFirst(
        TVector low, TVector high, bool (&open)[2], bool (&maxFirst)[2]) const noexcept
    {
        int missing = open[0] + (Channels == 2 && open[1]);
        for (std::int32_t i = 0; i < count && missing > 0; i += kLanes) {
            const TVector v = Vector(i);
            const TVector isLow = v == low;
            const TVector isHigh = v == high;
            if (!Any(isLow | isHigh))
                continue;
            for (int channel = 0; channel < Channels; ++channel) {
                if (!open[channel])
                    continue;
                const int lane
                    = FirstLane(Channels == 1 ? isLow | isHigh : (isLow | isHigh) & ChannelLanes(channel));
                if (lane < kLanes) {
                    open[channel] = false;
                    maxFirst[channel] = !isLow[lane];
                    --missing;
                }
            }
        }
    }

private:
    /// The first lane set in `mask`, kLanes when none is.
    [[gnu::always_inline]] static int FirstLane(TVector mask) noexcept
    {
        const auto quarters = __builtin_bit_cast(TLanes<std::uint64_t>, mask);
        for (int q = 0; q < 4; ++q)
            if (quarters[q] != 0)
                return (q * 64 + std::countr_zero(quarters[q])) / static_cast<int>(8 * sizeof(T));
        return kLanes;
    }
    /// All bits set in the lanes of `channel`.
    [[gnu::always_inline]] static TVector ChannelLanes(int channel) noexcept
    {
        TVector lanes {};
        for (int lane = channel; lane < kLanes; lane += Channels)
            lanes[lane] = static_cast<T>(~T {});
        return lanes;
    }
};

/// FindPCMMinMax's rule as it stands, value by value: for blocks shorter than one vector.
template <class T, int Channels>
[[gnu::always_inline]] inline void ScanShort(
    const std::uint8_t* data, std::int32_t frames, int limit, int offset, int (&out)[4]) noexcept
{
    int min[2] = { limit, limit };
    int max[2] = { -limit, -limit };
    std::int32_t minAt[2] = { 0, 0 };
    std::int32_t maxAt[2] = { 0, 0 };
    for (std::int32_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < Channels; ++channel) {
            T stored;
            std::memcpy(&stored, data + static_cast<std::size_t>(frame * Channels + channel) * sizeof(T),
                sizeof stored);
            const int value = stored - offset;
            if (value < min[channel]) {
                min[channel] = value;
                minAt[channel] = frame;
            }
            if (value > max[channel]) {
                max[channel] = value;
                maxAt[channel] = frame;
            }
        }
    }
    for (int channel = 0; channel < Channels; ++channel) {
        const bool maxFirst = maxAt[channel] < minAt[channel];
        out[2 * channel] = (maxFirst ? max[channel] : min[channel]) + offset;
        out[2 * channel + 1] = (maxFirst ? min[channel] : max[channel]) + offset;
    }
}

/// FindPCMMinMax for one layout. `offset` maps stored values to signed ones (128 for 8 bits);
/// `limit` is where the rule's scan starts (the minimum from limit, the maximum from −limit).
template <class T, int Channels>
[[gnu::always_inline]] inline void Scan(
    const std::uint8_t* data, std::int32_t frames, int limit, int offset, int (&out)[4]) noexcept
{
    using TScanBlock = TBlock<T, Channels>;
    const TScanBlock block { data, frames * Channels };
    if (block.count < TScanBlock::kLanes) {
        ScanShort<T, Channels>(data, frames, limit, offset, out);
        return;
    }
    typename TScanBlock::TVector low;
    typename TScanBlock::TVector high;
    block.Extremes(low, high);
    bool open[2] = { false, false };
    bool maxFirst[2] = { false, false };
    for (int channel = 0; channel < Channels; ++channel) {
        // An extreme that never passes the scan's start value counts as met at frame 0; a minimum
        // that never passes it means every value is that limit, and the order does not matter.
        const bool minMoved = low[channel] - offset < limit;
        const bool maxMoved = high[channel] - offset > -limit;
        open[channel] = minMoved && maxMoved;
        maxFirst[channel] = minMoved && !maxMoved && block.Value(channel) != low[channel];
    }
    block.MaxFirst(low, high, open, maxFirst);
    for (int channel = 0; channel < Channels; ++channel) {
        const int min = low[channel];
        const int max = std::max(high[channel] - offset, -limit) + offset;
        out[2 * channel] = maxFirst[channel] ? max : min;
        out[2 * channel + 1] = maxFirst[channel] ? min : max;
    }
}

/// Scan for the layout of the samples; `frames` is at least 1.
[[gnu::always_inline]] inline void ScanAnyLayout(
    const std::uint8_t* data, std::int32_t frames, int bits, int channels, int (&out)[4]) noexcept
{
    if (bits == 8)
        channels == 1 ? Scan<std::uint8_t, 1>(data, frames, 127, 128, out)
                      : Scan<std::uint8_t, 2>(data, frames, 127, 128, out);
    else
        channels == 1 ? Scan<std::int16_t, 1>(data, frames, 32767, 0, out)
                      : Scan<std::int16_t, 2>(data, frames, 32767, 0, out);
}

using TScanFunction = void (*)(const std::uint8_t*, std::int32_t, int, int, int (&)[4]) noexcept;

void ScanPortably(
    const std::uint8_t* data, std::int32_t frames, int bits, int channels, int (&out)[4]) noexcept
{
    ScanAnyLayout(data, frames, bits, channels, out);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void ScanWithAvx2(
    const std::uint8_t* data, std::int32_t frames, int bits, int channels, int (&out)[4]) noexcept
{
    ScanAnyLayout(data, frames, bits, channels, out);
}
#endif

/// The scan built for the processor the program runs on. Chosen here rather than by the loader
/// (an indirect function): the loader would choose before a sanitizer's runtime is ready.
TScanFunction ChosenScan() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    static const TScanFunction chosen = __builtin_cpu_supports("avx2") ? ScanWithAvx2 : ScanPortably;
    return chosen;
#else
    return ScanPortably;
#endif
}

} // namespace

std::int32_t ConvertPCMBits(int dstBits, void* dst, int srcBits, const void* src, std::int32_t srcBytes)
{
    if (srcBytes <= 0)
        return 0;
    if (dstBits == srcBits) {
        std::memmove(dst, src, static_cast<std::size_t>(srcBytes));
        return srcBytes;
    }
    const auto* in = static_cast<const std::uint8_t*>(src);
    auto* out = static_cast<std::uint8_t*>(dst);
    if (srcBits == 8 && dstBits == 16) {
        for (std::int32_t i = 0; i < srcBytes; ++i) {
            const auto value = static_cast<std::int16_t>((in[i] - 128) * 256);
            std::memcpy(out + 2 * i, &value, sizeof value);
        }
        return 2 * srcBytes;
    }
    if (srcBits == 16 && dstBits == 8) {
        const std::int32_t count = srcBytes / 2;
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint8_t>(Load16(in + 2 * i) / 256 + 128);
        return count;
    }
    return 0;
}

void detail::RaiseClippingFlag() noexcept
{
    g_clipping.store(true, std::memory_order_relaxed);
}

bool ClippingFlag() noexcept
{
    return g_clipping.load(std::memory_order_relaxed);
}

void ClearClippingFlag() noexcept
{
    g_clipping.store(false, std::memory_order_relaxed);
}

bool TakeClippingFlag() noexcept
{
    return g_clipping.exchange(false, std::memory_order_relaxed);
}

void FindPCMMinMax(const TWaveFormatEx& format, const void* data, std::int32_t bytes, int& firstLeft,
    int& secondLeft, int& firstRight, int& secondRight)
{
    const int bits = format.wBitsPerSample;
    const int channels = format.nChannels;
    const bool eightBit = bits == 8;
    const int silence = eightBit ? 128 : 0;
    firstLeft = secondLeft = firstRight = secondRight = silence;
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2))
        return;
    const std::int32_t frames = bytes <= 0 ? 0 : bytes / (bits / 8 * channels);
    if (frames == 0)
        return;

    int out[4] = { silence, silence, silence, silence };
    ChosenScan()(static_cast<const std::uint8_t*>(data), frames, bits, channels, out);
    firstLeft = out[0];
    secondLeft = out[1];
    firstRight = channels == 1 ? out[0] : out[2];
    secondRight = channels == 1 ? out[1] : out[3];
}

} // namespace vx
