/*
 * Tests TPeakBuilder against an arranger whose samples are real wave files in a temporary
 * directory. WantedWaves collects the samples flagged as wanting display data. Start runs one
 * build at a time, and progress and the final result arrive through OnProgress and OnFinished,
 * which the fixture's main loop delivers. The tests also cover cancelling a build and destroying a
 * builder mid-build.
 */
#include "app/PeakBuilder.h"

#include "core/VxDispData.h"
#include "tests/support/MainLoopFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

class PeakBuilder : public test::MainLoopFixture {
protected:
    test::Watchdog watchdog;
    test::TempDir dir;
    TVxArranger arranger { 2 };

    /// Places a wave of `seconds` seconds on `track` at `start`, wanting its wave form.
    TVxSample* Place(const std::string& name, int track, std::int32_t start, int seconds = 1)
    {
        const std::string path = dir.File(name);
        test::WriteBytes(path,
            test::SimpleWave(16, 2, 44100, test::Bytes(static_cast<std::size_t>(seconds) * 44100 * 4, 7)));
        TVxSample& work = arranger.PrepareSample(path);
        work.SetStartTime(start);
        TVxSample* sample = arranger.InsertSample(work, track);
        // Only samples flagged this way are returned by WantedWaves.
        sample->SetDisplayDataPending(true);
        return sample;
    }
};

TEST_F(PeakBuilder, BuildsEachWantedFileOnceAndReportsTheEnd)
{
    const TVxSample* first = Place("a.wav", 0, 0);
    // A file placed twice is built once, so only a.wav and b.wav count towards the two results
    // expected below.
    Place("a.wav", 1, 0); // the same file again
    const TVxSample* second = Place("b.wav", 1, 100000);
    // With its flag cleared, c.wav is left out, and the second sample on track 0 is expected to
    // stay without valid display data.
    Place("c.wav", 0, 100000)->SetDisplayDataPending(false); // no wave form wanted

    TPeakBuilder builder;
    std::vector<int> percents;
    std::optional<TPeakBuildResult> result;
    builder.OnProgress = [&](int percent) { percents.push_back(percent); };
    builder.OnFinished = [&](const TPeakBuildResult& r) { result = r; };
    ASSERT_TRUE(builder.Start(TPeakBuilder::WantedWaves(arranger)));
    EXPECT_TRUE(builder.Running());
    EXPECT_FALSE(builder.Start(TPeakBuilder::WantedWaves(arranger))); // one build at a time
    // The finish callback reaches the test only while the loop runs, so it is pumped until a
    // result arrives or kPatience runs out.
    ASSERT_TRUE(loop.RunUntil([&] { return result.has_value(); }, test::kPatience));
    EXPECT_FALSE(builder.Running());
    EXPECT_EQ(result->built.size(), 2u);
    EXPECT_EQ(result->failed, 0);
    EXPECT_FALSE(result->cancelled);
    EXPECT_TRUE(IsDisplayDataValid(*first));
    EXPECT_TRUE(IsDisplayDataValid(*second));
    EXPECT_FALSE(IsDisplayDataValid(arranger.Track(0).Sample(1)));
    ASSERT_FALSE(percents.empty());
    EXPECT_LE(percents.back(), 100);
    // A finished build clears every wanted flag it served, so asking again yields nothing.
    EXPECT_TRUE(TPeakBuilder::WantedWaves(arranger).empty());
}

TEST_F(PeakBuilder, CancelLeavesNoDisplayData)
{
    const TVxSample* sample = Place("long.wav", 0, 0, 50);
    TPeakBuilder builder;
    std::optional<TPeakBuildResult> result;
    // Cancels on the very first progress report.
    builder.OnProgress = [&](int) { builder.Cancel(); };
    builder.OnFinished = [&](const TPeakBuildResult& r) { result = r; };
    ASSERT_TRUE(builder.Start(TPeakBuilder::WantedWaves(arranger)));
    // The test expects OnFinished to have run by the time Wait returns.
    builder.Wait();
    ASSERT_TRUE(result.has_value());
    if (result->cancelled) { // a very fast build may end before the cancel arrives
        EXPECT_FALSE(IsDisplayDataValid(*sample));
    }
}

TEST_F(PeakBuilder, DestroyingARunningBuilderStopsItQuietly)
{
    Place("long.wav", 0, 0, 50);
    bool told = false;
    {
        TPeakBuilder builder;
        builder.OnFinished = [&](const TPeakBuildResult&) { told = true; };
        ASSERT_TRUE(builder.Start(TPeakBuilder::WantedWaves(arranger)));
    }
    // Pumping the loop lets anything the dead builder had posted run; none of it may reach
    // OnFinished.
    loop.RunFor(std::chrono::milliseconds(20)); // what it posted finds it gone
    EXPECT_FALSE(told);
}

} // namespace
} // namespace vx
