/*
 * Tests drive the fade list, whose points pair a byte position with left and right gains, 16384
 * being unity. Its Apply scales interleaved PCM buffers while ramping each channel's gain from
 * point to point. Shape seeks to the start and feeds a buffer in pieces, which shows that the ramp
 * state carried across Apply calls gives the same samples as one call. LineGain and Scale16 are an
 * independent reference for the integer line and the floored, clamped scaling.
 */
#include "core/VxFade.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace vx {
namespace {

const TWaveFormatEx kStereo16 { kWaveFormatPCM, 2, 44100, 176400, 4, 16, 0 };
const TWaveFormatEx kMono16 { kWaveFormatPCM, 1, 44100, 88200, 2, 16, 0 };
const TWaveFormatEx kMono8 { kWaveFormatPCM, 1, 11025, 11025, 1, 8, 0 };

TVxFadePoint Point(std::int32_t position, std::int32_t left, std::int32_t right)
{
    // The value field takes the larger gain.
    return TVxFadePoint { position, std::max(left, right), left, right, 0 };
}

/// Runs `samples` (interleaved 16-bit) through `fades` in pieces of the given frame counts
/// (repeated), from byte position 0.
std::vector<std::int16_t> Shape(TVxFadeList& fades, const TWaveFormatEx& format,
    std::vector<std::int16_t> samples, const std::vector<int>& pieces, bool* clipped = nullptr)
{
    fades.Seek(0);
    const int channels = format.nChannels;
    std::size_t done = 0;
    bool anyClip = false;
    for (std::size_t i = 0; done < samples.size(); ++i) {
        // Piece sizes are frame counts used in turn. The last piece is cut to what remains, and
        // Apply takes bytes, two per value.
        const std::size_t frames = static_cast<std::size_t>(pieces[i % pieces.size()]);
        const std::size_t values = std::min(frames * channels, samples.size() - done);
        anyClip |= fades.Apply(format, samples.data() + done, static_cast<std::int32_t>(values * 2));
        done += values;
    }
    if (clipped)
        *clipped = anyClip;
    return samples;
}

/// The gain after k frames of an exact integer line from g0 to g1 over `frames` frames: g0 moved
/// toward g1 by ceil((k × |g1 − g0| − frames div 2) ÷ frames).
std::int64_t LineGain(std::int64_t g0, std::int64_t g1, std::int64_t frames, std::int64_t k)
{
    // Example: from 0 to 16384 over 100 frames, k = 1 gives 16384 − 50 = 16334, rounded up to 164.
    // k = 0 gives 0, and k = 100 gives exactly 16384.
    const std::int64_t delta = g1 > g0 ? g1 - g0 : g0 - g1;
    const std::int64_t numerator = k * delta - frames / 2;
    const std::int64_t units = numerator <= 0 ? 0 : (numerator + frames - 1) / frames;
    return g1 > g0 ? g0 + units : g0 - units;
}

std::int16_t Scale16(std::int64_t sample, std::int64_t gain)
{
    // Division truncates toward zero, so one is subtracted for a negative product with a
    // remainder, which floors the result: sample −1 at gain 8192 gives −1, not 0.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(
        (sample * gain) / 16384 - ((sample * gain) % 16384 < 0 ? 1 : 0), -32768, 32767));
}

TEST(VxFadeList, ValueInterpolatesBetweenPointsAndIsZeroBeforeTheFirst)
{
    TVxFadeList fades;
    EXPECT_EQ(fades.Value(0), 0);
    fades.Add(100, 1000);
    EXPECT_EQ(fades.Value(100), 0); // a single point makes no line
    fades.Add(200, 2000);
    fades.Add(300, -1000);
    struct Case {
        std::int32_t position, value;
    };
    // 199 gives 1000 + 99 × 10. Past the last point the slope of −30 per position continues, so
    // 400 gives −4000.
    const Case cases[] = { { 99, 0 }, { 100, 1000 }, { 150, 1500 }, { 199, 1990 }, { 200, 2000 },
        { 201, 1970 }, { 299, -970 }, { 300, -1000 }, { 400, -4000 }, { -50, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(fades.Value(c.position), c.value) << c.position;
    // Cut toward zero on both sides of 0.
    TVxFadeList small;
    small.Add(0, 0);
    small.Add(3, 1);
    small.Add(6, -1);
    // 2/3 and 1 − 4/3 both cut toward zero.
    EXPECT_EQ(small.Value(2), 0);
    EXPECT_EQ(small.Value(5), 0);
}

TEST(VxFadeList, AddRefusesAnExistingPositionAndCanTakeTheCurvesValue)
{
    TVxFadeList fades;
    EXPECT_TRUE(fades.Add(300, 0));
    EXPECT_TRUE(fades.Add(100, 16384));
    EXPECT_FALSE(fades.Add(300, 5));
    // With the flag, the 99 is ignored and the point takes the curve's value at 200, halfway
    // between 16384 and 0.
    EXPECT_TRUE(fades.Add(200, 99, true));
    ASSERT_EQ(fades.Count(), 3);
    EXPECT_EQ(fades[1].position, 200);
    EXPECT_EQ(fades[1].value, 8192);
    EXPECT_EQ(fades.First().position, 100);
    EXPECT_EQ(fades.Last().position, 300);
    fades.Reset();
    EXPECT_EQ(fades.Count(), 0);
    EXPECT_THROW(fades.First(), EVxListError);
    EXPECT_THROW(fades.Last(), EVxListError);
}

TEST(VxFadeList, SortOrdersPointsByPosition)
{
    for (const int count : { 0, 1, 8, 9, 40, 400 }) {
        TVxFadeList fades;
        std::mt19937 random(count);
        for (int i = 0; i < count; ++i)
            fades.Insert(0, TVxFadePoint { static_cast<std::int32_t>(random() % 1000), i, 0, 0, 0 });
        fades.Sort();
        ASSERT_EQ(fades.Count(), count);
        EXPECT_TRUE(std::is_sorted(fades.Items().begin(), fades.Items().end(),
            [](const TVxFadePoint& a, const TVxFadePoint& b) { return a.position < b.position; }))
            << count;
    }
}

TEST(VxFadeList, EnvelopePointsCopyBothWays)
{
    TVxEnvelopePointList envelope;
    envelope.Add(0, 16384);
    envelope.Add(500, 8000, true);
    TVxFadeList fades;
    fades.AssignFromEnvelope(envelope);
    ASSERT_EQ(fades.Count(), 2);
    // Only position and value carry over, and both gains come back zero.
    EXPECT_EQ(fades[1], (TVxFadePoint { 500, 8000, 0, 0, 0 }));
    fades.Add(700, 100);
    TVxEnvelopePointList back;
    int changes = 0;
    back.OnChange = [&] { ++changes; };
    fades.AssignToEnvelope(back);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back[2], TVxEnvelopePoint(700, 100, false));
    TVxFadeList copy;
    copy.Assign(fades);
    EXPECT_TRUE(std::ranges::equal(copy.Items(), fades.Items()));
}

TEST(VxFadeList, RampFromSilenceToUnityReachesUnityExactlyAtTheTargetPoint)
{
    TVxFadeList fades;
    fades.Add(TVxFadePoint { 0, 0, 0, 0, 0 });
    fades.Add(TVxFadePoint { 200, 16384, 16384, 16384, 0 }); // 100 frames of 16-bit mono
    fades.Add(TVxFadePoint { 400, 16384, 16384, 16384, 0 });
    // A sample of 16384 comes out as the gain itself.
    auto out = Shape(fades, kMono16, std::vector<std::int16_t>(200, 16384), { 200 });
    for (int k = 0; k <= 100; ++k)
        ASSERT_EQ(out[static_cast<std::size_t>(k)], LineGain(0, 16384, 100, k)) << k;
    EXPECT_EQ(out[100], 16384);
    EXPECT_EQ(fades.CurrentLeftGain(), 16384);
    EXPECT_TRUE(std::all_of(out.begin() + 100, out.end(), [](std::int16_t s) { return s == 16384; }));
}

/// A stereo list whose ramps go both ways, at different rates per channel, with a silent span,
/// a unity span and a ramp that ends above unity.
class StereoRamps : public ::testing::Test {
protected:
    StereoRamps()
    {
        // Left reaches unity at frame 997 and right reaches 9000, then 16384 at 1500. Both fall to
        // silence at 3333, stay silent to 3400, then rise to 30000 and 123 at 4800, leaving the
        // last 200 of 5000 frames untouched.
        fades.Add(Point(0, 0, 0));
        fades.Add(Point(4 * 997, 16384, 9000));
        fades.Add(Point(4 * 1500, 16384, 16384));
        fades.Add(Point(4 * 2100, 16384, 16384));
        fades.Add(TVxFadePoint { 4 * 3333, 0, 0, 0, 0 });
        fades.Add(TVxFadePoint { 4 * 3400, 0, 0, 0, 0 });
        fades.Add(Point(4 * 4800, 30000, 123));
        std::mt19937 random(7);
        std::uniform_int_distribution<int> value(-32768, 32767);
        input.resize(2 * 5000);
        for (auto& s : input)
            s = static_cast<std::int16_t>(value(random));
    }

    TVxFadeList fades;
    std::vector<std::int16_t> input;
};

TEST_F(StereoRamps, OddSizedPiecesGiveTheSameSamplesAsOnePiece)
{
    // One-frame pieces and sizes that don't divide 5000 must match one call, so no rounding may
    // depend on where a call starts.
    const auto whole = Shape(fades, kStereo16, input, { 5000 });
    for (const auto& pieces :
        std::vector<std::vector<int>> { { 1 }, { 7 }, { 13, 1, 250 }, { 333, 2 }, { 4096 } })
        EXPECT_EQ(Shape(fades, kStereo16, input, pieces), whole) << pieces[0];
}

TEST_F(StereoRamps, SamplesFollowAnIndependentlyComputedLine)
{
    const auto out = Shape(fades, kStereo16, input, { 61, 17 });
    const auto points = fades.Items();
    std::int64_t gain[2] = { 0, 0 };
    std::size_t frame = 0;
    for (std::size_t p = 0; p < points.size(); ++p) {
        // Byte positions become frames by dividing by four, and each segment runs from the gains
        // reached at its start.
        const std::int64_t end = points[p].position / 4;
        const std::int64_t target[2] = { points[p].leftGain, points[p].rightGain };
        const std::int64_t length = end - static_cast<std::int64_t>(frame);
        const std::int64_t start[2] = { gain[0], gain[1] };
        for (std::int64_t k = 0; frame < static_cast<std::size_t>(end); ++k, ++frame)
            for (int ch = 0; ch < 2; ++ch) {
                gain[ch] = LineGain(start[ch], target[ch], length, k);
                const auto i = 2 * frame + static_cast<std::size_t>(ch);
                ASSERT_EQ(out[i], Scale16(input[i], gain[ch])) << "frame " << frame << " channel " << ch;
            }
        // A zero-length segment, like the first point at 0, leaves the running gains unchanged.
        if (length > 0)
            gain[0] = target[0], gain[1] = target[1];
    }
    // After the last point the data is left as it is.
    EXPECT_TRUE(std::equal(out.begin() + 2 * 4800, out.end(), input.begin() + 2 * 4800));
}

TEST_F(StereoRamps, SeekResumesFromTheInterpolatedGains)
{
    fades.Seek(4 * 1200);
    EXPECT_EQ(fades.CurrentIndex(), 1);
    EXPECT_EQ(fades.CurrentLeftGain(), 16384);
    // Frame 1200 lies between frames 997 and 1500, so right is 9000 + 7384 × 203 ÷ 503, which is
    // 11980 after integer division.
    EXPECT_EQ(fades.CurrentRightGain(), 9000 + (16384 - 9000) * 203 / 503);
    fades.Seek(4 * 3350);
    EXPECT_EQ(fades.CurrentLeftGain(), 0);
    std::vector<std::int16_t> data(100, 1000);
    fades.Apply(kStereo16, data.data(), 200);
    // The 50 frames from 3350 end exactly at 3400, inside the silent span.
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](std::int16_t s) { return s == 0; }));
}

TEST(VxFadeList, OverloadClipsAndRaisesTheFlag)
{
    TVxFadeList fades;
    // Gain 32768 doubles: 30000 and −20000 clip, 16383 gives 32766, and −16384 lands exactly on
    // −32768.
    fades.Add(0, 32768);
    fades.Add(8, 32768);
    std::vector<std::int16_t> data = { 30000, -20000, 16383, -16384 };
    bool clipped = false;
    data = Shape(fades, kMono16, data, { 4 }, &clipped);
    EXPECT_TRUE(clipped);
    EXPECT_TRUE(fades.Clipped());
    EXPECT_EQ(data, (std::vector<std::int16_t> { 32767, -32768, 32766, -32768 }));
    data = Shape(fades, kMono16, { 100, -100 }, { 2 }, &clipped);
    EXPECT_FALSE(clipped);
    EXPECT_EQ(data, (std::vector<std::int16_t> { 200, -200 }));
}

TEST(VxFadeList, UnityLeavesDataUnchangedAndSilenceWritesTheSilenceValue)
{
    std::vector<std::uint8_t> bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto original = bytes;
    TVxFadeList unity;
    unity.Add(0, 16384);
    unity.Add(64, 16384);
    unity.Seek(0); // the current gains start at the curve's value, not at 0
    EXPECT_FALSE(unity.Apply(kStereo16, bytes.data(), 64));
    EXPECT_EQ(bytes, original);
    unity.Seek(0);
    unity.Apply(kMono8, bytes.data(), 64);
    EXPECT_EQ(bytes, original);

    TVxFadeList silence;
    silence.Add(0, 0);
    silence.Add(64, 0);
    silence.Seek(0);
    // 8-bit silence is the midpoint 128, while 16-bit silence is zero bytes.
    silence.Apply(kMono8, bytes.data(), 64);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 128; }));
    bytes = original;
    silence.Seek(0);
    silence.Apply(kStereo16, bytes.data(), 64);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(VxFadeList, EightBitSamplesAreScaledAroundTheirMidpoint)
{
    TVxFadeList fades;
    fades.Add(0, 8192);
    fades.Add(6, 8192);
    fades.Seek(0);
    std::vector<std::uint8_t> data = { 0, 1, 127, 128, 129, 255 };
    fades.Apply(kMono8, data.data(), 6);
    // Values are offset around 128 and floored: 0 gives 128 − 64, 127 gives 128 + floor(−0.5) =
    // 127, and 255 gives 128 + 63.
    EXPECT_EQ(data, (std::vector<std::uint8_t> { 64, 64, 127, 128, 128, 191 }));
    TVxFadeList loud;
    loud.Add(0, 65536);
    loud.Add(4, 65536);
    loud.Seek(0);
    data = { 0, 100, 140, 255 };
    EXPECT_TRUE(loud.Apply(kMono8, data.data(), 4));
    // Gain 65536 quadruples: 100 gives 128 − 112 = 16 and 140 gives 176, while 0 and 255 clip.
    EXPECT_EQ(data, (std::vector<std::uint8_t> { 0, 16, 176, 255 }));
}

TEST(VxFadeList, OtherFormatsAndDataAfterTheLastPointAreLeftAlone)
{
    TVxFadeList fades;
    fades.Add(0, 0);
    fades.Add(8, 0);
    std::vector<std::int16_t> data(8, 1000);
    TWaveFormatEx adpcm = kMono16;
    adpcm.wFormatTag = 2;
    // A non-PCM tag and 24-bit samples are skipped: Apply returns false and the data stays the
    // same.
    EXPECT_FALSE(fades.Apply(adpcm, data.data(), 16));
    TWaveFormatEx wide = kMono16;
    wide.wBitsPerSample = 24;
    EXPECT_FALSE(fades.Apply(wide, data.data(), 16));
    EXPECT_EQ(data, std::vector<std::int16_t>(8, 1000));
    fades.Apply(kMono16, data.data(), 16);
    // Eight mono frames: the four up to the last point at byte 8 are silenced, and the rest pass
    // as they are.
    EXPECT_EQ(data, (std::vector<std::int16_t> { 0, 0, 0, 0, 1000, 1000, 1000, 1000 }));
    EXPECT_EQ(fades.CurrentPosition(), 8);
}

TEST(VxFadeList, AbsurdGainsNeitherOverflowNorStopTheRamp)
{
    TVxFadeList fades;
    // The gains cross the int32 extremes over three frames, so their differences exceed int32.
    fades.Add(Point(0, -2147483647 - 1, 2147483647));
    fades.Add(Point(4 * 3, 2147483647, -2147483647 - 1));
    fades.Seek(0);
    std::vector<std::int16_t> data = { 1, 1, 1, 1, 1, 1 };
    fades.Apply(kStereo16, data.data(), 12);
    // At frame 0 the left gain is the minimum, so 1 × gain ÷ 16384 clamps to −32768, and the right
    // does the reverse.
    EXPECT_EQ(data[0], -32768);
    EXPECT_EQ(data[1], 32767);
    EXPECT_EQ(fades.CurrentLeftGain(), 2147483647);
    EXPECT_EQ(fades.CurrentRightGain(), -2147483647 - 1);
}

} // namespace
} // namespace vx
