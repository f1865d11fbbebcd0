/*
 * Checks how a placed sample maps timeline positions to wave frames and how the peak cache turns
 * its display data into one min/max entry per view column. The fixture places a one-second wave at
 * 10000 on track 0, builds its display data and links it before each test. The peak tests read
 * column ranges at different zooms and check which columns are covered and what extremes they
 * show. The last test shows that a sample whose display data was never built yields no covered
 * column.
 */
#include "app/WavePeaks.h"

#include "arranger/VxArrang.h"
#include "core/VxDispBuild.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr std::int32_t kFrames = 44100;

/// One second of 16-bit stereo: the first half loud (left ±20000, right ±10000), the rest silent.
std::string HalfLoudWave(const test::TempDir& dir)
{
    test::Bytes audio;
    for (int i = 0; i < kFrames; ++i) {
        // The sign alternates every frame, so every column of the loud half sees both +20000 and
        // -20000.
        const int sign = i % 2 == 0 ? 1 : -1;
        const int left = i < kFrames / 2 ? 20000 * sign : 0;
        // Negative values are stored as their 16-bit two's complement.
        test::PutU16(audio, static_cast<std::uint16_t>(left));
        test::PutU16(audio, static_cast<std::uint16_t>(left / 2));
    }
    const std::string path = dir.File("half.wav");
    test::WriteBytes(path, test::SimpleWave(16, 2, 44100, audio));
    return path;
}

class WavePeaks : public ::testing::Test {
protected:
    test::TempDir dir;
    TVxArranger arranger { 2 };
    TVxSample* sample = nullptr;
    TPeakCache cache;

    void SetUp() override
    {
        TVxSample& work = arranger.PrepareSample(HalfLoudWave(dir));
        work.SetStartTime(10000);
        sample = arranger.InsertSample(work, 0);
        ASSERT_NE(sample, nullptr);
        // The display data has to be built before LinkDisplayData, since SamplePeaks reads its
        // peaks from that data.
        ASSERT_EQ(GenerateDisplayData(*sample).result, TVxGenerateResult::Built);
        sample->LinkDisplayData();
    }
};

TEST_F(WavePeaks, WaveFrameFollowsCutsAndLoopPasses)
{
    // The wave covers 10000 up to 10000 + 44099, and any position outside that range maps to -1.
    EXPECT_EQ(WaveFrameAt(*sample, 9999), -1);
    EXPECT_EQ(WaveFrameAt(*sample, 10000), 0);
    EXPECT_EQ(WaveFrameAt(*sample, 10000 + kFrames - 1), kFrames - 1);
    EXPECT_EQ(WaveFrameAt(*sample, 10000 + kFrames), -1);
    sample->Cuts().Add(100, 50);
    // CutListChanged is called after each edit of the cut list, before frames are asked for again.
    sample->CutListChanged();
    EXPECT_EQ(WaveFrameAt(*sample, 10000 + 99), 99);
    EXPECT_EQ(WaveFrameAt(*sample, 10000 + 100), 150); // the cut is skipped
    sample->Cuts().Clear();
    sample->CutListChanged();
    sample->SetLooped(true);
    // Looped, with its end at three wave lengths, so a position 2 × 44100 + 7 past the start falls
    // on frame 7 of the third pass.
    sample->SetEndTime(10000 + 3 * kFrames);
    EXPECT_EQ(WaveFrameAt(*sample, 10000 + 2 * kFrames + 7), 7); // the third pass
}

TEST_F(WavePeaks, ColumnsShowTheLoudAndTheSilentHalf)
{
    // 100 samples per pixel: the sample covers columns 100 .. 540.
    const TVxViewMapping view { 1000, 0, 100000 };
    std::vector<TColumnPeak> peaks;
    // Columns 0 to 999 are asked for, one entry each. The sample spans values 10000 to 54100,
    // columns 100 to 541, so columns 99 and 541 are outside it.
    ASSERT_TRUE(cache.SamplePeaks(*sample, view, 0, 1000, peaks));
    ASSERT_EQ(peaks.size(), 1000u);
    EXPECT_FALSE(peaks[99].covered);
    EXPECT_FALSE(peaks[541].covered);
    // Column 200 holds values 20000 to 20100, which is frames 10000 to 10100, well inside the
    // first 22050 loud frames.
    const TColumnPeak& loud = peaks[200];
    ASSERT_TRUE(loud.covered);
    EXPECT_EQ(std::vector<int>({ loud.minLeft, loud.maxLeft, loud.minRight, loud.maxRight }),
        std::vector<int>({ -20000, 20000, -10000, 10000 }));
    const TColumnPeak& silent = peaks[400];
    ASSERT_TRUE(silent.covered);
    EXPECT_EQ(std::vector<int>({ silent.minLeft, silent.maxLeft }), std::vector<int>({ 0, 0 }));
}

TEST_F(WavePeaks, ZoomedPastTheFinestLevelColumnsShareEntries)
{
    // One sample per pixel around the middle of the wave: columns stretch the finest entries.
    const std::int32_t middle = 10000 + kFrames / 2;
    // A span of 1000 over 1000 columns gives one value a column. Column 0 is frame 21550 (loud)
    // and column 999 is frame 22549 (silent).
    const TVxViewMapping view { 1000, middle - 500, middle + 500 };
    std::vector<TColumnPeak> peaks;
    ASSERT_TRUE(cache.SamplePeaks(*sample, view, 0, 1000, peaks));
    EXPECT_EQ(peaks[0].maxLeft, 20000);
    EXPECT_EQ(peaks[999].maxLeft, 0);
    // Repainting and small scrolls use what was read.
    const std::size_t rows = cache.RowCount();
    ASSERT_TRUE(cache.SamplePeaks(*sample, { 1000, middle - 400, middle + 600 }, 0, 1000, peaks));
    // A scroll of 100 columns reuses the rows already read, so the row count stays the same.
    EXPECT_EQ(cache.RowCount(), rows);
}

TEST_F(WavePeaks, WithoutDisplayDataNothingIsCovered)
{
    const std::string other = dir.File("other.wav");
    // Every byte is 1, and no display data is ever generated for this sample, so SamplePeaks has
    // nothing to read.
    test::WriteBytes(other, test::SimpleWave(16, 2, 44100, test::Bytes(kFrames * 4, 1)));
    TVxSample& work = arranger.PrepareSample(other);
    TVxSample* plain = arranger.InsertSample(work, 1);
    ASSERT_NE(plain, nullptr);
    plain->LinkDisplayData();
    std::vector<TColumnPeak> peaks;
    EXPECT_FALSE(cache.SamplePeaks(*plain, { 1000, 0, 100000 }, 0, 1000, peaks));
    for (const TColumnPeak& peak : peaks)
        EXPECT_FALSE(peak.covered);
}

} // namespace
} // namespace vx
