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

// The extremes of a block are found in two passes over lanes of 16 bytes, which the compiler turns
// into one vector instruction per operation where the processor has them (SSE2, NEON) and into
// short loops elsewhere: the smallest and largest value per channel, then, only up to the first
// value per channel that is one of its extremes, which of the two came first. Stereo channels
// alternate in the lanes; 16 bytes hold whole frames of every layout, so a lane always sees one
// channel, and a last vector that overlaps the one before it (the block seldom fills the last one)
// changes neither pass.
template <class T> using TLanes [[gnu::vector_size(16)]] = T;

/// A block of `Channels`-channel samples stored as T: std::int16_t for 16 bits, std::uint8_t for
/// 8 bits (silence 128), at least one vector long.
template <class T, int Channels> struct TBlock {
    static constexpr int kLanes = 16 / sizeof(T);
    using TVector = TLanes<T>;

    const std::uint8_t* data;
    std::int32_t count; ///< values (frames × channels), at least kLanes

    T Value(std::int32_t i) const noexcept
    {
        T value;
        std::memcpy(&value, data + static_cast<std::size_t>(i) * sizeof(T), sizeof value);
        return value;
    }
    /// The kLanes values from value i on, or the last kLanes values when fewer are left.
    TVector Vector(std::int32_t i) const noexcept
    {
        TVector vector;
        const std::int32_t at = std::min(i, count - kLanes);
        std::memcpy(&vector, data + static_cast<std::size_t>(at) * sizeof(T), sizeof vector);
        return vector;
    }
    // The vector conditional, not a mask blend: the compiler makes it one min or max instruction.
    static TVector Min(TVector a, TVector b) noexcept { return a < b ? a : b; }
    static TVector Max(TVector a, TVector b) noexcept { return a > b ? a : b; }
    static bool Any(TVector mask) noexcept
    {
        const auto halves = std::bit_cast<TLanes<std::uint64_t>>(mask);
        return (halves[0] | halves[1]) != 0;
    }
    template <int Shift, std::size_t... Lane>
    static TVector Rotate(TVector v, std::index_sequence<Lane...>) noexcept
    {
        return __builtin_shufflevector(v, v, ((Lane + Shift) % kLanes)...);
    }
    /// Combines the lanes of each channel with `op`, so that every lane holds its channel's result.
    template <int Shift = kLanes / 2, class Op> static TVector Fold(TVector v, Op op) noexcept
    {
        if constexpr (Shift < Channels)
            return v;
        else
            return Fold<Shift / 2>(
                op(v, Rotate<Shift>(v, std::make_index_sequence<std::size_t { kLanes }>())), op);
    }

    /// Per lane the smallest and largest value of the lane's channel.
    void Extremes(TVector& low, TVector& high) const noexcept
    {
        low = high = Vector(0);
        for (std::int32_t i = kLanes; i < count; i += kLanes) {
            const TVector v = Vector(i);
            low = Min(low, v);
            high = Max(high, v);
        }
        low = Fold(low, Min);
        high = Fold(high, Max);
    }

    /// For each channel still `open`: whether its first value that is one of its extremes is the
    /// largest (and not also the smallest).
    void MaxFirst(TVector low, TVector high, bool (&open)[2], bool (&maxFirst)[2]) const noexcept
    {
        int missing = open[0] + (Channels == 2 && open[1]);
        for (std::int32_t i = 0; i < count && missing > 0; i += kLanes) {
            const TVector v = Vector(i);
            const TVector isLow = v == low;
            const TVector isHigh = v == high;
            if (!Any(isLow | isHigh))
                continue;
            for (int lane = 0; lane < kLanes; ++lane) {
                const int channel = lane % Channels;
                if (open[channel] && (isLow[lane] || isHigh[lane])) {
                    open[channel] = false;
                    maxFirst[channel] = !isLow[lane];
                    --missing;
                }
            }
        }
    }
};

/// FindPCMMinMax's rule as it stands, value by value: for blocks shorter than one vector.
template <class T, int Channels>
void ScanShort(const std::uint8_t* data, std::int32_t frames, int limit, int offset, int (&out)[4]) noexcept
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
void Scan(const std::uint8_t* data, std::int32_t frames, int limit, int offset, int (&out)[4]) noexcept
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

    const auto* p = static_cast<const std::uint8_t*>(data);
    int out[4] = { silence, silence, silence, silence };
    if (eightBit)
        channels == 1 ? Scan<std::uint8_t, 1>(p, frames, 127, 128, out)
                      : Scan<std::uint8_t, 2>(p, frames, 127, 128, out);
    else
        channels == 1 ? Scan<std::int16_t, 1>(p, frames, 32767, 0, out)
                      : Scan<std::int16_t, 2>(p, frames, 32767, 0, out);
    firstLeft = out[0];
    secondLeft = out[1];
    firstRight = channels == 1 ? out[0] : out[2];
    secondRight = channels == 1 ? out[1] : out[3];
}

} // namespace vx
