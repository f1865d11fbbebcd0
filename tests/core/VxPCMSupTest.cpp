/*
 * Tests for PCM helpers: ConvertPCMBits between 8-bit unsigned and 16-bit signed samples,
 * ClipSample16 with a clipping flag that stays set until taken or cleared, and FindPCMMinMax,
 * which gives each channel's two extremes in the order the signal reached them. Bytes16 and
 * Samples16 move samples to and from raw bytes in host byte order. RuleMinMax restates the min/max
 * rule one value at a time, and a broad sweep of lengths and byte patterns checks FindPCMMinMax
 * against it.
 */
#include "core/VxPCMSup.h"

#include <array>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace vx {
namespace {

std::vector<std::uint8_t> Bytes16(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Takes count samples from the start of the bytes.
std::vector<std::int16_t> Samples16(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    std::memcpy(samples.data(), bytes.data(), count * 2);
    return samples;
}

TEST(VxPCMSupConvert, EightToSixteenBitsCentresOnZero)
{
    // 8-bit samples centre on 128, and each becomes (x-128)*256: 0 gives -32768, 127 gives -256,
    // 255 gives 32512.
    const std::vector<std::uint8_t> src = { 0, 127, 128, 255 };
    std::vector<std::uint8_t> dst(8);
    // The result is the number of bytes written: 4 samples times 2 bytes.
    EXPECT_EQ(ConvertPCMBits(16, dst.data(), 8, src.data(), 4), 8);
    EXPECT_EQ(Samples16(dst, 4), (std::vector<std::int16_t> { -32768, -256, 0, 32512 }));
}

TEST(VxPCMSupConvert, SixteenToEightBitsCutsTowardZero)
{
    const std::vector<std::int16_t> values = { -32768, -257, -256, -255, -1, 0, 255, 256, 32767 };
    std::vector<std::uint8_t> src = Bytes16(values);
    src.push_back(0x7F); // an odd last byte is no sample
    std::vector<std::uint8_t> dst(values.size(), 0xEE);
    // 19 bytes hold 9 samples plus a spare byte, so 9 bytes are written.
    EXPECT_EQ(ConvertPCMBits(8, dst.data(), 16, src.data(), static_cast<std::int32_t>(src.size())), 9);
    // The result is x/256 cut toward zero, plus 128: -257 and -256 give 127, while -255 and 255
    // give 128, and 256 gives 129.
    EXPECT_EQ(dst, (std::vector<std::uint8_t> { 0, 127, 127, 128, 128, 128, 128, 129, 255 }));
}

TEST(VxPCMSupConvert, EqualWidthsCopyAndUnsupportedWidthsWriteNothing)
{
    const std::vector<std::uint8_t> src = { 1, 2, 3 };
    std::vector<std::uint8_t> dst(3, 0);
    // When the widths match, the bytes are copied as they are, even an odd count of them.
    EXPECT_EQ(ConvertPCMBits(16, dst.data(), 16, src.data(), 3), 3);
    EXPECT_EQ(dst, src);
    std::vector<std::uint8_t> untouched(6, 0xEE);
    // 24-bit and 4-bit sources are refused and a negative length is refused too; each returns 0
    // and leaves the target unchanged.
    EXPECT_EQ(ConvertPCMBits(16, untouched.data(), 24, src.data(), 3), 0);
    EXPECT_EQ(ConvertPCMBits(16, untouched.data(), 4, src.data(), 3), 0);
    EXPECT_EQ(ConvertPCMBits(16, untouched.data(), 8, src.data(), -3), 0);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(6, 0xEE));
}

TEST(VxPCMSupConvert, EightBitSamplesSurviveTheRoundTrip)
{
    // Every 8-bit value survives, since widening gives exact multiples of 256 and narrowing
    // divides them back.
    std::array<std::uint8_t, 256> all {};
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    std::array<std::uint8_t, 512> wide {};
    std::array<std::uint8_t, 256> back {};
    ConvertPCMBits(16, wide.data(), 8, all.data(), 256);
    ConvertPCMBits(8, back.data(), 16, wide.data(), 512);
    EXPECT_EQ(back, all);
}

TEST(VxPCMSupClip, ClipsToSixteenBitsAndRaisesTheFlagUntilCleared)
{
    // The flag is shared state, so it is cleared first to keep earlier tests from affecting this
    // one.
    ClearClippingFlag();
    EXPECT_EQ(ClipSample16(32767), 32767);
    EXPECT_EQ(ClipSample16(-32768), -32768);
    EXPECT_EQ(ClipSample16(0), 0);
    EXPECT_FALSE(ClippingFlag());

    EXPECT_EQ(ClipSample16(32768), 32767);
    EXPECT_TRUE(ClippingFlag());
    EXPECT_EQ(ClipSample16(5), 5);
    EXPECT_TRUE(ClippingFlag()) << "an unclipped value must not lower the flag";
    // TakeClippingFlag returns the flag and lowers it.
    EXPECT_TRUE(TakeClippingFlag());
    EXPECT_FALSE(ClippingFlag());

    EXPECT_EQ(ClipSample16(-1000000), -32768);
    EXPECT_TRUE(TakeClippingFlag());
    EXPECT_FALSE(TakeClippingFlag());
}

// Two extremes per channel, in order of appearance, as FindPCMMinMax reports them.
struct MinMax {
    int firstLeft, secondLeft, firstRight, secondRight;
    bool operator==(const MinMax&) const = default;
};

// Lets gtest print a MinMax when an expectation fails.
std::ostream& operator<<(std::ostream& out, const MinMax& m)
{
    return out << "(" << m.firstLeft << ", " << m.secondLeft << " | " << m.firstRight << ", " << m.secondRight
               << ")";
}

// Fills the results with -9 so any output left unwritten shows up. bytes overrides the length
// passed in, which allows negative lengths.
MinMax Find(
    int bits, int channels, const std::vector<std::uint8_t>& data, std::optional<std::int32_t> bytes = {})
{
    TWaveFormatEx format;
    format.wFormatTag = kWaveFormatPCM;
    format.wBitsPerSample = static_cast<std::uint16_t>(bits);
    format.nChannels = static_cast<std::uint16_t>(channels);
    MinMax m { -9, -9, -9, -9 };
    FindPCMMinMax(format, data.data(), bytes.value_or(static_cast<std::int32_t>(data.size())), m.firstLeft,
        m.secondLeft, m.firstRight, m.secondRight);
    return m;
}

TEST(VxPCMSupMinMax, ReturnsExtremesInTheOrderTheSignalReachedThem)
{
    EXPECT_EQ(Find(16, 1, Bytes16({ -100, 0, 100, 200 })), (MinMax { -100, 200, -100, 200 }));
    // In a falling signal the maximum is reached first, so it is reported first.
    EXPECT_EQ(Find(16, 1, Bytes16({ 200, 100, 0, -100 })), (MinMax { 200, -100, 200, -100 }));
    // Only the first occurrence counts: the maximum at frame 1 comes before the minimum at frame 2.
    EXPECT_EQ(Find(16, 1, Bytes16({ 0, 50, -50, 50, -50 })), (MinMax { 50, -50, 50, -50 }));
    // A single sample is both extremes of both channels.
    EXPECT_EQ(Find(16, 1, Bytes16({ 7 })), (MinMax { 7, 7, 7, 7 }));
    EXPECT_EQ(Find(16, 1, Bytes16({ -32768, 32767 })), (MinMax { -32768, 32767, -32768, 32767 }));
}

TEST(VxPCMSupMinMax, ScansEachStereoChannelOnItsOwn)
{
    const auto data = Bytes16({ -5, 9, 10, -20, 3, 4 });
    // Left holds -5, 10, 3 and right holds 9, -20, 4. Left's minimum comes first; right's maximum,
    // at frame 0, comes before its minimum.
    EXPECT_EQ(Find(16, 2, data), (MinMax { -5, 10, 9, -20 }));
    // A trailing partial frame is ignored.
    auto longer = data;
    // Two more bytes make only half of a stereo 16-bit frame.
    longer.insert(longer.end(), { 0x00, 0x80 });
    EXPECT_EQ(Find(16, 2, longer), (MinMax { -5, 10, 9, -20 }));
}

TEST(VxPCMSupMinMax, EightBitResultsStayUnsigned)
{
    // 108 comes at frame 1, before 158 at frame 2, and the values are reported in the unsigned
    // 8-bit range.
    EXPECT_EQ(Find(8, 1, { 138, 108, 158 }), (MinMax { 108, 158, 108, 158 }));
    EXPECT_EQ(Find(8, 2, { 255, 0, 0, 255 }), (MinMax { 255, 0, 0, 255 }));
    EXPECT_EQ(Find(8, 1, { 0, 255 }), (MinMax { 0, 255, 0, 255 }));
}

TEST(VxPCMSupMinMax, LessThanOneFrameOrAnUnknownLayoutGivesSilence)
{
    // Under one full frame the result is silence: 0 for 16-bit and 128 for 8-bit.
    EXPECT_EQ(Find(16, 2, { 1, 2, 3 }), (MinMax { 0, 0, 0, 0 }));
    EXPECT_EQ(Find(16, 1, { 1 }), (MinMax { 0, 0, 0, 0 }));
    EXPECT_EQ(Find(8, 2, { 1 }), (MinMax { 128, 128, 128, 128 }));
    EXPECT_EQ(Find(8, 1, {}), (MinMax { 128, 128, 128, 128 }));
    EXPECT_EQ(Find(16, 1, Bytes16({ 5, 6 }), -4), (MinMax { 0, 0, 0, 0 }));
    // 24-bit samples and six channels are layouts outside what is handled, so they also give
    // 16-bit silence.
    EXPECT_EQ(Find(24, 2, std::vector<std::uint8_t>(12, 0x40)), (MinMax { 0, 0, 0, 0 }));
    EXPECT_EQ(Find(16, 6, std::vector<std::uint8_t>(24, 0x40)), (MinMax { 0, 0, 0, 0 }));
}

/// The rule itself, value by value: per channel the running minimum from the limit and maximum from
/// minus the limit, each replaced only by a strictly smaller (larger) value, with the frame of that
/// replacement; the maximum goes first only when its frame is earlier.
MinMax RuleMinMax(int bits, int channels, const std::vector<std::uint8_t>& data)
{
    // The running values start at plus and minus limit and are shifted back by offset at the end,
    // so 8-bit results come out unsigned.
    const int limit = bits == 8 ? 127 : 32767;
    const int offset = bits == 8 ? 128 : 0;
    int min[2] = { limit, limit };
    int max[2] = { -limit, -limit };
    int minAt[2] = { 0, 0 };
    int maxAt[2] = { 0, 0 };
    // Integer division drops a trailing partial frame.
    const int frames = static_cast<int>(data.size()) / (bits / 8 * channels);
    for (int frame = 0; frame < frames; ++frame) {
        for (int c = 0; c < channels; ++c) {
            const std::size_t at = static_cast<std::size_t>(frame * channels + c);
            // For 16-bit data, at indexes samples rather than bytes, so it reads sample at from
            // the first at+1 samples.
            const int value = bits == 8 ? data[at] - 128 : Samples16(data, at + 1)[at];
            if (value < min[c]) {
                min[c] = value;
                minAt[c] = frame;
            }
            if (value > max[c]) {
                max[c] = value;
                maxAt[c] = frame;
            }
        }
    }
    int out[2][2];
    for (int c = 0; c < channels; ++c) {
        // When both extremes fall in the same frame, the minimum is reported first.
        const bool maxFirst = maxAt[c] < minAt[c];
        out[c][0] = (maxFirst ? max[c] : min[c]) + offset;
        out[c][1] = (maxFirst ? min[c] : max[c]) + offset;
    }
    // For mono, the right-channel outputs repeat the left ones.
    const int right = channels - 1;
    return { out[0][0], out[0][1], out[right][0], out[right][1] };
}

TEST(VxPCMSupMinMax, LongBlocksFollowTheRuleValueByValue)
{
    // Lengths around the 16-byte steps the scan takes, values that reach the limits the rule starts
    // from, and runs of equal extremes.
    std::uint32_t seed = 1;
    // A linear congruential generator with a fixed seed, so every run sees the same data; it
    // returns the state's upper bits.
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const std::function<std::uint8_t(int)> patterns[] = {
        [&](int) { return static_cast<std::uint8_t>(next()); },
        [&](int) { return static_cast<std::uint8_t>(next() % 3); },
        [&](int i) { return static_cast<std::uint8_t>(i % 2 ? (next() % 2 ? 0x80 : 0x7F) : next() % 2); },
        [&](int) { return static_cast<std::uint8_t>(next() % 2 ? 0xFF : 0x00); },
        [&](int i) { return static_cast<std::uint8_t>(i % 2 ? 0x80 : 0x00); },
        [&](int i) { return static_cast<std::uint8_t>(i % 2 ? 0x80 : next() % 2); },
        [&](int i) { return static_cast<std::uint8_t>(i % 2 ? 0x7F : 0xFF); },
    };
    // Every pattern is tried for 8 and 16 bits, mono and stereo, and 1 to 80 frames.
    for (const int bits : { 8, 16 })
        for (const int channels : { 1, 2 })
            for (int frames = 1; frames <= 80; ++frames)
                for (const auto& pattern : patterns) {
                    std::vector<std::uint8_t> data(static_cast<std::size_t>(frames * channels * bits / 8));
                    for (std::size_t i = 0; i < data.size(); ++i)
                        data[i] = pattern(static_cast<int>(i));
                    // ASSERT stops at the first mismatch instead of reporting thousands of them.
                    ASSERT_EQ(Find(bits, channels, data), RuleMinMax(bits, channels, data))
                        << bits << " bits, " << channels << " channels, " << frames << " frames";
                }
}

TEST(VxPCMSupMinMax, ReadsSixteenBitDataAtAnyAlignment)
{
    // The leading byte shifts the 16-bit samples onto an odd address.
    std::vector<std::uint8_t> shifted = { 0xEE };
    const auto data = Bytes16({ 300, -300 });
    shifted.insert(shifted.end(), data.begin(), data.end());
    TWaveFormatEx format;
    format.wBitsPerSample = 16;
    format.nChannels = 1;
    int a, b, c, d;
    FindPCMMinMax(format, shifted.data() + 1, 4, a, b, c, d);
    EXPECT_EQ((MinMax { a, b, c, d }), (MinMax { 300, -300, 300, -300 }));
}

} // namespace
} // namespace vx
