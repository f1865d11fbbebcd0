/*
 * Tests the track panel that holds samples on a time line: position lookups, the overlap rules for
 * placing samples, adding, removing, repositioning and selecting them, and clamping of the header
 * values. A fixture keeps one working sample that it moves into place before each call, and a
 * track whose change and invalidate callbacks are counted. Most tests fill the track through
 * AddThree and then check the order of starts, the callback counts and the invalidated ranges. The
 * death tests check the debug assertions that guard the track during playback and against changes
 * from a thread other than the bound main thread.
 */
#include "arranger/VxWPanel.h"

#include "core/VxMainThread.h"
#include "tests/arranger/SampleTestSupport.h"

#include <gtest/gtest.h>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace vx {
namespace {

// Length of each sample on the track; sample ranges are half open, so a sample at 1000 covers
// frames 1000 to 1999.
constexpr int kFrames = 1000;
// Frames in the wave file written for the fixture, from which every sample is cut.
constexpr int kWaveFrames = 5000;

/// A track with samples of kFrames frames at 1000, 3000 and 5000 (cut from a wave of kWaveFrames
/// frames), and a record of the track's events.
class WavePanelTest : public ::testing::Test {
protected:
    // m_dir is declared before m_file, so the temporary directory already exists when the wave is
    // written into it.
    WavePanelTest()
        : m_file(test::WriteSampleWave(m_dir, "take.wav", kWaveFrames))
    {
        m_work.SetFileName(m_file);
        // Sets the end of the time line to 10000; the CanAccept cases show a sample must end
        // strictly before it (6000 + 3999 is accepted, 6000 + 4000 is refused).
        m_track.SetRangeMaxX(10000);
        // Each callback only records what happened, so tests can compare counts and the exact
        // ranges invalidated.
        m_track.OnChange = [this](TVxWavePanel&) { ++m_changes; };
        m_track.OnInvalidate = [this](TVxWavePanel&, std::int32_t from, std::int32_t to) {
            m_invalidated.emplace_back(from, to);
        };
    }

    /// The work sample moved to start at `start`, `length` frames long.
    TVxSample& At(std::int32_t start, std::int32_t length = kFrames)
    {
        // MoveBy takes a relative shift, so the offset from the current start is passed; the end
        // is set only afterwards because the move also shifts the end.
        m_work.MoveBy(start - m_work.StartTime());
        m_work.SetEndTime(start + length);
        return m_work;
    }
    void AddThree()
    {
        // Added out of order so that the tests see the track sort by start, giving indexes 0, 1
        // and 2 for starts 1000, 3000 and 5000.
        for (const std::int32_t start : { 5000, 1000, 3000 })
            ASSERT_NE(m_track.AddSample(At(start)), nullptr);
        // Cleared so that each test counts only the events its own calls raise.
        m_changes = 0;
        m_invalidated.clear();
    }
    std::vector<std::int32_t> Starts() const
    {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < m_track.SampleCount(); ++i)
            out.push_back(m_track.Sample(i).StartTime());
        return out;
    }

    test::TempDir m_dir;
    std::string m_file;
    TVxSample m_work;
    TVxWavePanel m_track { "Track 1" };
    int m_changes = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_invalidated;
};

TEST_F(WavePanelTest, AnEmptyTrackHasNoIndexAndNoSample)
{
    // An empty track answers -1 here, although past the last sample of a filled track the answer
    // is the sample count (3 below).
    EXPECT_EQ(m_track.IndexForPosition(0), -1);
    EXPECT_EQ(m_track.SampleAt(0), -1);
    EXPECT_EQ(m_track.SelectedCount(), 0);
}

TEST_F(WavePanelTest, IndexForPositionFindsTheFirstSampleStartingThereOrLater)
{
    AddThree();
    // A position equal to a start gives that sample; one frame past it gives the next, e.g. 1001
    // gives index 1 (start 3000).
    const std::pair<std::int32_t, std::int32_t> cases[] = { { 0, 0 }, { 1000, 0 }, { 1001, 1 }, { 3000, 1 },
        { 4500, 2 }, { 5000, 2 }, { 5001, 3 }, { 9999, 3 } };
    for (const auto& [position, index] : cases)
        EXPECT_EQ(m_track.IndexForPosition(position), index) << "position " << position;
}

TEST_F(WavePanelTest, SampleAtFindsTheSampleCoveringAPositionFromItsFirstFrame)
{
    AddThree();
    // A sample covers its start up to one before start plus length: 1999 is in sample 0, 2000 is
    // in none.
    const std::pair<std::int32_t, std::int32_t> cases[] = { { 0, -1 }, { 999, -1 }, { 1000, 0 }, { 1999, 0 },
        { 2000, -1 }, { 3500, 1 }, { 5999, 2 }, { 6000, -1 }, { 9999, -1 } };
    for (const auto& [position, index] : cases)
        EXPECT_EQ(m_track.SampleAt(position), index) << "position " << position;
}

TEST_F(WavePanelTest, CanAcceptOnlySamplesThatFitBetweenTheOthersAndBeforeTheEnd)
{
    AddThree();
    struct Case {
        std::int32_t start, length;
        bool accepted;
        const char* what;
    };
    const Case cases[] = {
        { 2000, 1000, true, "starts where one ends and ends where the next starts" },
        { 1999, 500, false, "starts one frame before the previous one ends" },
        { 2500, 501, false, "ends one frame after the next one starts" },
        { 0, 1000, true, "ends where the first starts" },
        { 500, 3000, false, "spans a sample" },
        { 6000, 3999, true, "ends one frame before the end of the time line" },
        { 6000, 4000, false, "ends at the end of the time line" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_track.CanAccept(At(c.start, c.length)), c.accepted) << c.what;
}

TEST_F(WavePanelTest, CanAcceptLeavesOutTheSampleBeingMoved)
{
    AddThree();
    // 3500 to 4500 overlaps only sample 1 (3000 to 4000), so leaving out index 1 accepts it and
    // leaving out index 2 does not.
    EXPECT_FALSE(m_track.CanAccept(At(3500)));
    EXPECT_TRUE(m_track.CanAccept(At(3500), 1));
    EXPECT_FALSE(m_track.CanAccept(At(3500), 2));
}

TEST_F(WavePanelTest, AddSampleKeepsOwnedCopiesInStartOrderInTheTracksFormat)
{
    const TVxWaveFormat format = BuildPCMFormat(16, 2, 22050);
    m_track.SetWaveFormat(format);
    AddThree();
    EXPECT_EQ(Starts(), (std::vector<std::int32_t> { 1000, 3000, 5000 }));
    EXPECT_EQ(m_work.OutputFormat(), format) << "the sample takes the track's format first";
    for (std::int32_t i = 0; i < m_track.SampleCount(); ++i) {
        EXPECT_EQ(m_track.Sample(i).Track(), &m_track);
        EXPECT_EQ(m_track.Sample(i).OutputFormat(), format);
        EXPECT_NE(&m_track.Sample(i), &m_work);
    }

    // Lands between 1000 and 3000, so the returned copy sits at index 1; one change and one
    // invalidation of its own range, 2000 to 3000, follow.
    TVxSample* added = m_track.AddSample(At(2000));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(m_track.IndexOf(added), 1);
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(m_invalidated, (std::vector<std::pair<std::int32_t, std::int32_t>> { { 2000, 3000 } }));
    // The track holds its own copy, so changing the working sample afterwards leaves the added
    // sample at unity volume.
    m_work.SetVolume(0);
    EXPECT_EQ(added->Volume(), TVxSample::kUnityVolume);
}

TEST_F(WavePanelTest, ARefusedSampleChangesNothing)
{
    AddThree();
    // 1500 to 2500 overlaps the sample at 1000 to 2000.
    EXPECT_EQ(m_track.AddSample(At(1500)), nullptr);
    EXPECT_EQ(m_track.SampleCount(), 3);
    EXPECT_EQ(m_changes, 0);
    EXPECT_TRUE(m_invalidated.empty());
}

TEST_F(WavePanelTest, ASelectedSampleStaysSelectedOnTheTrack)
{
    m_work.SetSelected(true);
    ASSERT_NE(m_track.AddSample(At(0)), nullptr);
    EXPECT_EQ(m_track.SelectedCount(), 1);
}

TEST_F(WavePanelTest, RemoveSampleFreesItAndInvalidatesItsRange)
{
    AddThree();
    m_track.RemoveSample(1);
    EXPECT_EQ(Starts(), (std::vector<std::int32_t> { 1000, 5000 }));
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(m_invalidated, (std::vector<std::pair<std::int32_t, std::int32_t>> { { 3000, 4000 } }));
    // After the removal only indexes 0 and 1 remain, so index 2, like -1, is out of range.
    EXPECT_THROW(m_track.RemoveSample(2), EVxListError);
    EXPECT_THROW(m_track.Sample(-1), EVxListError);
}

TEST_F(WavePanelTest, ClearSamplesEmptiesTheTrackWithOneChange)
{
    AddThree();
    // Clearing three samples still raises a single change.
    m_track.ClearSamples();
    EXPECT_EQ(m_track.SampleCount(), 0);
    EXPECT_EQ(m_changes, 1);
}

TEST_F(WavePanelTest, SelectRangeSelectsExactlyTheSamplesItOverlaps)
{
    AddThree();
    // The second bound is inclusive and the bounds may come in either order: 0 to 1000 touches the
    // first frame of sample 0, and 5999 to 1999 spans all three; each call also deselects the
    // samples it misses.
    const std::tuple<std::int32_t, std::int32_t, std::vector<bool>> cases[]
        = { { 0, 999, { false, false, false } }, { 0, 1000, { true, false, false } },
              { 2000, 3000, { false, true, false } }, { 5999, 1999, { true, true, true } },
              { 2000, 2999, { false, false, false } } };
    for (const auto& [from, to, selected] : cases) {
        m_track.SelectRange(from, to);
        std::vector<bool> got;
        for (std::int32_t i = 0; i < m_track.SampleCount(); ++i)
            got.push_back(m_track.Sample(i).Selected());
        EXPECT_EQ(got, selected) << from << " .. " << to;
    }
    m_track.SelectAll(true);
    EXPECT_EQ(m_track.SelectedCount(), 3);
    m_track.SelectAll(false);
    EXPECT_EQ(m_track.SelectedCount(), 0);
}

TEST_F(WavePanelTest, RepositionSampleRestoresTheOrderAfterAnInPlaceMove)
{
    AddThree();
    TVxSample& moved = m_track.Sample(0);
    // The sample is moved from 1000 to 7500 behind the track's back, leaving its list out of order
    // until RepositionSample runs.
    moved.MoveBy(6500);
    // Given the old start and end, the sample moves to its new index 2, and the old range is
    // invalidated before the new one.
    EXPECT_EQ(m_track.RepositionSample(0, 1000, 2000), 2);
    EXPECT_EQ(Starts(), (std::vector<std::int32_t> { 3000, 5000, 7500 }));
    EXPECT_EQ(m_invalidated,
        (std::vector<std::pair<std::int32_t, std::int32_t>> { { 1000, 2000 }, { 7500, 8500 } }));
}

TEST_F(WavePanelTest, NextSampleStartNamesTheFollowingSample)
{
    AddThree();
    EXPECT_EQ(m_track.NextSampleStart(m_track.Sample(0)), 3000);
    EXPECT_EQ(m_track.NextSampleStart(m_track.Sample(2)), -1);
    // For a sample not on the track the answer is the start of the first sample after its
    // position, 5000 for a start of 3500.
    EXPECT_EQ(m_track.NextSampleStart(At(3500)), 5000) << "a sample not on the track";
}

TEST_F(WavePanelTest, HeaderValuesAreHeldToTheirRanges)
{
    // Volume is held at most to 32768 and panning at least to -32768; a range end below the
    // minimum is raised to kMinRangeMaxX.
    m_track.SetVolume(40000);
    m_track.SetPanning(-40000);
    EXPECT_EQ(m_track.Volume(), 32768);
    EXPECT_EQ(m_track.Panning(), -32768);
    m_track.SetRangeMaxX(-5);
    EXPECT_EQ(m_track.RangeMaxX(), TVxWavePanel::kMinRangeMaxX);
}

// In release builds the statements below simply run; the rules are asserted in debug builds.
using WavePanelDeathTest = WavePanelTest;

TEST_F(WavePanelDeathTest, WhatPlaybackReadsStaysAsItIsWhileTheTrackIsPlayed)
{
    AddThree();
    // While playback runs, the sample list and each sample's start are guarded; EndPlayback closes
    // the playback again before the fixture is destroyed.
    m_track.BeginPlayback();
    EXPECT_DEBUG_DEATH(m_track.RemoveSample(0), "InPlayback");
    EXPECT_DEBUG_DEATH(m_track.Sample(0).SetStartTime(10), "InPlayback");
    m_track.EndPlayback();
}

TEST_F(WavePanelDeathTest, OnlyTheMainThreadChangesATrack)
{
    // The binding lives only inside the statement, so a change from a second thread is asserted
    // only while a main loop is bound.
    EXPECT_DEBUG_DEATH(
        {
            TVxMainLoop loop;
            TVxMainExecutorBinding binding(loop);
            std::thread([this] { m_track.SetVolume(100); }).join();
        },
        "IsMainThreadOrUnbound");
}

} // namespace
} // namespace vx
