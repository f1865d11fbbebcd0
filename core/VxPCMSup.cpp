#include "core/VxPCMSup.h"

#include <atomic>
#include <bit>
#include <cstring>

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

// Extremes of one channel and the frame where each first occurred.
struct Extremes {
    int min;
    int max;
    std::int32_t minAt = 0;
    std::int32_t maxAt = 0;

    void Add(int value, std::int32_t frame) noexcept
    {
        if (value < min) {
            min = value;
            minAt = frame;
        }
        if (value > max) {
            max = value;
            maxAt = frame;
        }
    }
    // The pair in the order the signal moved; `offset` shifts 8-bit values back to unsigned.
    void Result(int offset, int& first, int& second) const noexcept
    {
        const bool maxFirst = maxAt < minAt;
        first = (maxFirst ? max : min) + offset;
        second = (maxFirst ? min : max) + offset;
    }
};

template <int Bits, int Channels>
void Scan(const std::uint8_t* data, std::int32_t frames, Extremes (&extremes)[2]) noexcept
{
    constexpr int kSampleBytes = Bits / 8;
    for (std::int32_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < Channels; ++channel) {
            const std::uint8_t* p = data + (frame * Channels + channel) * kSampleBytes;
            const int value = Bits == 16 ? Load16(p) : *p - 128;
            extremes[channel].Add(value, frame);
        }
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

    const int limit = eightBit ? 127 : 32767;
    Extremes extremes[2] = { { limit, -limit }, { limit, -limit } };
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (eightBit)
        channels == 1 ? Scan<8, 1>(p, frames, extremes) : Scan<8, 2>(p, frames, extremes);
    else
        channels == 1 ? Scan<16, 1>(p, frames, extremes) : Scan<16, 2>(p, frames, extremes);

    extremes[0].Result(silence, firstLeft, secondLeft);
    if (channels == 1) {
        firstRight = firstLeft;
        secondRight = secondLeft;
    } else {
        extremes[1].Result(silence, firstRight, secondRight);
    }
}

} // namespace vx
