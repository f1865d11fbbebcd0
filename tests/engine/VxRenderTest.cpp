/*
 * Tests rendering an arrangement to a wave file through RenderArrangement and TVxRenderJob. The
 * fixture gives each test a watchdog, a main loop bound as the executor, and a Run helper that
 * turns a range, a pump buffer size, a selection filter and the fixture's progress callback into
 * options. The tests check the range each merge mode yields, the exact bytes and frame count of a
 * render, and that cancelled, abandoned or empty renders leave the target, the directory and the
 * locator as they were.
 */
#include "engine/VxRender.h"

#include "tests/engine/MixTestSupport.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using test::Constant;
using test::Frame;
using test::Ramp;

class Render : public test::MixFixture {
protected:
    Render() { engine.SetArranger(nullptr); }

    // The options take the fixture's progress member at call time, so a test sets progress before
    // calling Run. The defaults are 65536 bytes per pump buffer and all samples, not only the
    // selected ones.
    TVxRenderResult Run(const std::string& target, TVxFrameRange range, std::int32_t bufferBytes = 65536,
        bool selectedOnly = false)
    {
        TVxRenderOptions options;
        options.range = range;
        options.bufferBytes = bufferBytes;
        options.selectedOnly = selectedOnly;
        options.progress = progress;
        return RenderArrangement(arranger, target, options, loop);
    }

    test::Watchdog watchdog;
    TVxMainLoop loop;
    TVxMainExecutorBinding binding { loop };
    // Empty unless a test sets it. The cancel test shows that returning true from it ends the
    // render as Cancelled.
    std::function<bool(std::int64_t, std::int64_t)> progress;
};

TEST_F(Render, MergeRangesFollowTheMergeCommands)
{
    TVxSample& a = Place(0, 1000, Wave("a.wav", Ramp(500)));
    TVxSample& b = Place(1, 300, Wave("b.wav", Ramp(200)));
    Place(2, 5000, Wave("c.wav", Ramp(100)));
    a.SetSelected(true);
    b.SetSelected(true);
    b.SetMuted(true);
    struct Case {
        TVxMergeMode mode;
        std::int32_t from;
        std::int32_t to;
    };
    // All spans a at 1000..1500 and c at 5000..5100, giving 1000..5100, and the muted b at
    // 300..500 is not counted. Selected keeps only a, 1000..1500, because b is selected but muted.
    // Arrangement runs from 0 to RangeMaxX.
    for (const Case c : { Case { TVxMergeMode::All, 1000, 5100 }, Case { TVxMergeMode::Selected, 1000, 1500 },
             Case { TVxMergeMode::Arrangement, 0, arranger.RangeMaxX() } }) {
        const TVxFrameRange range = MergeRange(arranger, c.mode);
        EXPECT_EQ(range.from, c.from) << static_cast<int>(c.mode);
        EXPECT_EQ(range.to, c.to) << static_cast<int>(c.mode);
    }
    a.SetSelected(false);
    // With a unselected and b muted, no selected sample counts, so the range is empty.
    EXPECT_TRUE(MergeRange(arranger, TVxMergeMode::Selected).IsEmpty());
}

TEST_F(Render, ALoneSampleAtUnityRendersExactlyItsOwnFrames)
{
    const auto audio = Ramp(3000, 7);
    Place(1, 12345, Wave("a.wav", audio));
    const std::string target = dir.File("out.wav");
    // The All range starts at the sample's offset of 12345, so the render holds exactly its 3000
    // frames and none of the time before them.
    const TVxRenderResult result = Run(target, MergeRange(arranger, TVxMergeMode::All));
    ASSERT_EQ(result.outcome, TVxRenderResult::TOutcome::Done) << result.error;
    EXPECT_EQ(result.frames, 3000);
    EXPECT_EQ(test::ReadWaveAudio(target), test::Pcm(audio));
    EXPECT_EQ(arranger.Locator(), 0) << "the locator is put back";
}

TEST_F(Render, TheAudioDoesNotDependOnThePumpsBufferSize)
{
    Place(0, 100, Wave("a.wav", Ramp(20000)));
    TVxSample& looped = Place(1, 0, Wave("b.wav", Constant(3000, 900, -900)));
    looped.SetLooped(true);
    looped.SetTimes(-1, 2500, 30000, 25000);
    TVxSample& faded = Place(2, 4000, Wave("c.wav", Ramp(15000, 3)));
    faded.SetTimes(-1, 7000, -1, 16000);
    faded.SetPanning(-9000);
    {
        const std::string mono = dir.File("mono.wav");
        test::WriteBytes(mono, test::SimpleWave(8, 1, 22050, test::Bytes(8000, 180)));
        Place(3, 7000, mono);
    }
    arranger.SetTrackVolume(3, 20000);
    arranger.SetMasterVolume(12000);
    const TVxFrameRange range = MergeRange(arranger, TVxMergeMode::All);
    std::vector<test::Bytes> renders;
    // 100 bytes per pump is 25 frames of 16-bit stereo, far smaller than any sample here. All
    // three files must match byte for byte, header included.
    for (const std::int32_t bytes : { 4096, 65536, 100 }) {
        const std::string target = dir.File("out" + std::to_string(bytes) + ".wav");
        const TVxRenderResult result = Run(target, range, bytes);
        ASSERT_EQ(result.outcome, TVxRenderResult::TOutcome::Done) << result.error;
        renders.push_back(test::ReadBytes(target));
    }
    EXPECT_EQ(
        test::ReadWaveAudio(dir.File("out4096.wav")).size(), static_cast<std::size_t>(range.Frames()) * 4);
    EXPECT_EQ(renders[0], renders[1]);
    EXPECT_EQ(renders[0], renders[2]);
}

TEST_F(Render, ACancelledRenderLeavesTheTargetAsItWasAndNothingBeside)
{
    Place(0, 0, Wave("a.wav", Ramp(30000)));
    const std::string target = dir.File("out.wav");
    test::WriteBytes(target, { 1, 2, 3 });
    // Cancelled at the first report, long before a render of this length could have ended.
    progress = [](std::int64_t, std::int64_t) { return true; };
    // With 64-byte pumps over 30,000,000 frames, a progress report comes long before the end.
    // Returning true at the first report cancels the render.
    const TVxRenderResult result = Run(target, { 0, 30000000 }, 64);
    EXPECT_EQ(result.outcome, TVxRenderResult::TOutcome::Cancelled);
    EXPECT_EQ(test::ReadBytes(target), (test::Bytes { 1, 2, 3 }));
    // Only the source and the untouched target remain, so no partial or temporary file is left
    // behind.
    EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string> { "a.wav", "out.wav" }));
}

TEST_F(Render, AJobAbandonedWhileRunningLeavesTheTargetAndTheLocatorAsTheyWere)
{
    Place(0, 0, Wave("a.wav", Ramp(30000)));
    const std::string target = dir.File("out.wav");
    test::WriteBytes(target, { 1, 2, 3 });
    arranger.SetLocator(777);
    {
        TVxRenderOptions options;
        options.range = { 100, 10000000 }; // far more than 5 ms of work
        options.bufferBytes = 64;
        // The job is destroyed at the end of this block while Poll still reports it unfinished.
        // That destruction must restore the locator and leave the target alone.
        TVxRenderJob job(arranger, target, options);
        ASSERT_TRUE(job.Start());
        EXPECT_EQ(arranger.Locator(), 100); // the mix starts at the locator
        loop.RunFor(std::chrono::milliseconds(5));
        EXPECT_FALSE(job.Poll());
    }
    EXPECT_EQ(arranger.Locator(), 777);
    EXPECT_EQ(test::ReadBytes(target), (test::Bytes { 1, 2, 3 }));
    EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string> { "a.wav", "out.wav" }));
}

TEST_F(Render, ARenderReplacesAnExistingTargetOnlyWhenComplete)
{
    const auto audio = Ramp(2000);
    Place(0, 0, Wave("a.wav", audio));
    const std::string target = dir.File("out.wav");
    test::WriteBytes(target, { 1, 2, 3 });
    // An empty range fails before anything is written, so the old three bytes stay.
    EXPECT_EQ(Run(target, {}).outcome, TVxRenderResult::TOutcome::Failed) << "nothing to render";
    EXPECT_EQ(test::ReadBytes(target), (test::Bytes { 1, 2, 3 }));
    ASSERT_EQ(Run(target, { 0, 2000 }).outcome, TVxRenderResult::TOutcome::Done);
    EXPECT_EQ(test::ReadWaveAudio(target), test::Pcm(audio));
    EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string> { "a.wav", "out.wav" }));
}

TEST_F(Render, SamplesThatCannotBePlayedAreLeftOutAndNamed)
{
    const std::string gone = Wave("gone.wav", Constant(1000, 5, 5));
    Place(0, 0, gone).SetTitle("Lost take");
    const auto audio = Ramp(1000);
    Place(1, 0, Wave("b.wav", audio));
    // Deleting the file after placing the sample makes it unplayable. leftOut then names it by
    // title with its path in parentheses, and the render holds only b.
    std::filesystem::remove(gone);
    const std::string target = dir.File("out.wav");
    const TVxRenderResult result = Run(target, { 0, 1000 });
    ASSERT_EQ(result.outcome, TVxRenderResult::TOutcome::Done) << result.error;
    EXPECT_EQ(result.leftOut, (std::vector<std::string> { "Lost take (" + gone + ")" }));
    EXPECT_EQ(test::ReadWaveAudio(target), test::Pcm(audio));
}

} // namespace
} // namespace vx
