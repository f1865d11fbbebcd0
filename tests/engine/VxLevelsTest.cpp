/*
 * Tests for TVxLevels: SetFormat decides how Measure reads raw PCM bytes, Measure raises a
 * per-channel peak magnitude and clip flag, and Take hands the accumulated values back as a
 * TVxLevelReading. A format that is not 8- or 16-bit PCM makes the reading empty. Peaks reset on
 * each Take, while clip flags stay latched until ResetClip. One test runs Measure and Take on two
 * threads at once to check that no raised peak falls between two readings.
 */
#include "engine/VxLevels.h"

#include "tests/support/Watchdog.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// 16-bit little-endian frames from interleaved sample values.
Bytes Pcm16(const std::vector<int>& samples)
{
    Bytes bytes;
    for (const int value : samples) {
        // Going through int16 then uint16 yields the two's-complement bits, written low byte
        // first: -20000 becomes 0xB1E0, so the bytes are E0 then B1.
        const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return bytes;
}

Bytes Pcm8(const std::vector<int>& samples)
{
    // 8-bit samples are unsigned bytes, one per value, where 128 is the silent level as Magnitude8
    // reads it.
    Bytes bytes;
    for (const int value : samples)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

/// The level-scale magnitude of an 8-bit sample by the rule: (s - 128) × 256, made positive.
std::int32_t Magnitude8(int sample)
{
    // For example, 192 gives 16384, 100 gives 7168, 0 gives 32768 and 255 gives 32512.
    return std::abs((sample - 128) * 256);
}

// One parameterized case: the format's bits and channels, the interleaved audio, and the expected
// peak and clip flag for each channel by index.
struct LevelCase {
    std::string what;
    int bits;
    int channels;
    Bytes audio;
    std::vector<std::int32_t> peaks;
    std::vector<bool> clips;
};

// gtest prints a parameter through this overload, so a failure names the case by its label instead
// of dumping its bytes.
void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.what;
}

class LevelsOfAudio : public ::testing::TestWithParam<LevelCase> { };

TEST_P(LevelsOfAudio, GiveEachChannelItsLargestMagnitudeAndClipState)
{
    const LevelCase& c = GetParam();
    TVxLevels levels;
    levels.SetFormat(BuildPCMFormat(c.bits, c.channels, 22050));
    levels.Measure(c.audio);
    const TVxLevelReading reading = levels.Take();
    ASSERT_EQ(reading.channels, c.channels);
    // Only the channels listed in the case are checked, after the channel count has matched
    // exactly.
    for (std::size_t ch = 0; ch < c.peaks.size(); ++ch) {
        EXPECT_EQ(reading.channel[ch].peak, c.peaks[ch]) << "channel " << ch;
        EXPECT_EQ(reading.channel[ch].clipped, c.clips[ch]) << "channel " << ch;
    }
}

// In stereo16 the left channel gets 1000, -999 and 0 and the right gets -20000, 19999 and 0. Only
// the exact ends 32767 and -32768 count as clipped, while 32766 and -32767 do not. In
// partialFrameIgnored16 the lone 30000 is half a frame and is never measured.
INSTANTIATE_TEST_SUITE_P(Formats, LevelsOfAudio,
    ::testing::Values(LevelCase { "stereo16", 16, 2, Pcm16({ 1000, -20000, -999, 19999, 0, 0 }),
                          { 1000, 20000 }, { false, false } },
        LevelCase { "positiveEnd16", 16, 1, Pcm16({ 5, 32767, -7 }), { 32767 }, { true } },
        LevelCase { "negativeEnd16", 16, 1, Pcm16({ -32768, 3 }), { 32768 }, { true } },
        LevelCase { "nearlyFull16", 16, 2, Pcm16({ 32766, -32767 }), { 32766, 32767 }, { false, false } },
        LevelCase { "silence8", 8, 1, Pcm8({ 128, 128, 128 }), { 0 }, { false } },
        LevelCase { "mono8", 8, 1, Pcm8({ 128, 192, 100 }), { Magnitude8(192) }, { false } },
        LevelCase { "stereoEnds8", 8, 2, Pcm8({ 0, 130, 128, 255 }), { Magnitude8(0), Magnitude8(255) },
            { true, true } },
        LevelCase { "partialFrameIgnored16", 16, 2, Pcm16({ 10, 20, 30000 }), { 10, 20 }, { false, false } }),
    [](const auto& info) { return info.param.what; });

// The third Take follows no Measure, so its peak is 0, and only ResetClip clears the latched clip
// flag.
TEST(LevelsReading, TakeClearsPeaksButClipStaysUntilReset)
{
    TVxLevels levels;
    levels.SetFormat(BuildPCMFormat(16, 1, 44100));
    levels.Measure(Pcm16({ 32767 }));
    TVxLevelReading first = levels.Take();
    EXPECT_EQ(first.channel[0].peak, 32767);
    EXPECT_TRUE(first.channel[0].clipped);

    levels.Measure(Pcm16({ 100 }));
    TVxLevelReading second = levels.Take();
    EXPECT_EQ(second.channel[0].peak, 100);
    EXPECT_TRUE(second.channel[0].clipped);

    levels.ResetClip();
    TVxLevelReading third = levels.Take();
    EXPECT_EQ(third.channel[0].peak, 0);
    EXPECT_FALSE(third.channel[0].clipped);
}

// The left channel sees 300, 200 and -100 and the right sees 10, -4000 and 20, so each keeps its
// largest magnitude, 300 and 4000.
TEST(LevelsReading, KeepTheLargestPeakOfSeveralBuffers)
{
    TVxLevels levels;
    levels.SetFormat(BuildPCMFormat(16, 2, 44100));
    levels.Measure(Pcm16({ 300, 10 }));
    levels.Measure(Pcm16({ 200, -4000 }));
    levels.Measure(Pcm16({ -100, 20 }));
    const TVxLevelReading reading = levels.Take();
    EXPECT_EQ(reading.channel[0].peak, 300);
    EXPECT_EQ(reading.channel[1].peak, 4000);
}

// The -32768 measured under the old format is discarded, and the reading reports the new format's
// two channels.
TEST(LevelsReading, ANewFormatClearsWhatWasMeasured)
{
    TVxLevels levels;
    levels.SetFormat(BuildPCMFormat(16, 1, 44100));
    levels.Measure(Pcm16({ -32768 }));
    levels.SetFormat(BuildPCMFormat(8, 2, 11025));
    const TVxLevelReading reading = levels.Take();
    EXPECT_EQ(reading.channels, 2);
    EXPECT_EQ(reading.channel[0].peak, 0);
    EXPECT_FALSE(reading.channel[0].clipped);
}

// An empty format, a non-PCM tag, a 32-bit format and 24-bit PCM must each yield zero channels,
// even though the same full-scale bytes are fed in.
TEST(LevelsReading, FormatsThatAreNotEightOrSixteenBitPcmAreNotMeasured)
{
    TWaveFormatEx adpcm { 2, 1, 22050, 11155, 512, 4, 0 };
    TVxWaveFormat float32 = BuildPCMFormat(16, 1, 22050);
    float32->wFormatTag = 3;
    float32->wBitsPerSample = 32;
    float32->nBlockAlign = 4;
    const std::vector<TVxWaveFormat> formats
        = { TVxWaveFormat {}, TVxWaveFormat(adpcm), float32, BuildPCMFormat(24, 2, 44100) };
    for (const TVxWaveFormat& format : formats) {
        TVxLevels levels;
        levels.SetFormat(format);
        levels.Measure(Pcm16({ 32767, 32767, 32767, 32767 }));
        const TVxLevelReading reading = levels.Take();
        EXPECT_EQ(reading.channels, 0);
        EXPECT_EQ(reading.channel[0].peak, 0);
    }
}

// Two channels past the limit are dropped. The last channel kept still holds its own value, 100 ×
// kLevelMaxChannels, so channels keep their positions.
TEST(LevelsReading, ChannelsBeyondTheMostMeasuredAreLeftOut)
{
    const int channels = kLevelMaxChannels + 2;
    TVxLevels levels;
    levels.SetFormat(BuildPCMFormat(16, channels, 44100));
    std::vector<int> frame;
    for (int c = 0; c < channels; ++c)
        frame.push_back(100 * (c + 1));
    levels.Measure(Pcm16(frame));
    const TVxLevelReading reading = levels.Take();
    ASSERT_EQ(reading.channels, kLevelMaxChannels);
    EXPECT_EQ(reading.channel[kLevelMaxChannels - 1].peak, 100 * kLevelMaxChannels);
}

// The level is in dB relative to kLevelFullScale: half scale gives about -6.02, and 0 gives
// negative infinity.
TEST(LevelToDecibels, IsRelativeToFullScale)
{
    EXPECT_DOUBLE_EQ(LevelToDb(kLevelFullScale), 0.0);
    EXPECT_NEAR(LevelToDb(kLevelFullScale / 2), 20.0 * std::log10(0.5), 1e-9);
    EXPECT_NEAR(LevelToDb(32), 20.0 * std::log10(1.0 / 1024.0), 1e-9); // 32 / 32768 = 2^-10
    EXPECT_TRUE(std::isinf(LevelToDb(0)) && LevelToDb(0) < 0);
}

TEST(LevelsAcrossThreads, EveryPeakMeasuredReachesSomeReading)
{
    // The audio thread measures rising peaks while the main thread reads; the largest value ever
    // measured must show in one of the readings (none lost between a raise and a take).
    test::Watchdog watchdog;
    TVxLevels levels;
    levels.SetFormat(BuildPCMFormat(16, 1, 44100));
    // The value i % 30000 climbs 1 to 29999, drops to 0 at i = 30000, then climbs to 10000, so
    // 29999 is measured exactly once.
    constexpr int kBuffers = 40000; // peaks rise to 29999, fall back and rise again
    std::atomic<bool> done = false;
    std::thread audio([&] {
        for (int i = 1; i <= kBuffers; ++i)
            levels.Measure(Pcm16({ i % 30000 }));
        done = true;
    });
    std::int32_t largest = 0;
    // Each Take clears the peak, so the maximum only survives if the Take after its Measure sees
    // it. The extra Take after join picks up whatever was measured after the last Take in the
    // loop.
    while (!done)
        largest = std::max(largest, levels.Take().channel[0].peak);
    audio.join();
    largest = std::max(largest, levels.Take().channel[0].peak);
    EXPECT_EQ(largest, 29999);
}

} // namespace
} // namespace vx
