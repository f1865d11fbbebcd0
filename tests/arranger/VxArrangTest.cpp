#include "arranger/VxArrang.h"

#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr std::int32_t kSecond = 44100;
constexpr std::int32_t kMinute = 60 * kSecond;
constexpr int kStrip = 40; // strip height: sample rows 2..37, bottom band 27..37, top band 2..12

using S = TVxShiftState;

/// An arranger of four tracks whose strips show 100 samples per pixel on 1000 columns.
class VxArranger : public ::testing::Test {
protected:
    test::TempDir dir;
    TVxArranger arranger { 4 };
    const TVxViewMapping view { 1000, 0, 100000 };
    std::vector<std::string> log;

    void SetUp() override
    {
        arranger.SetDrawableWidth(1000);
        arranger.SetDisplayRangeX(0, 100000);
        arranger.SetLocator(-1); // out of the way of presses at column 0
    }

    /// A silent 16-bit stereo wave of `frames` frames.
    std::string Wave(const std::string& name, std::int32_t frames = kSecond, int rate = 44100)
    {
        const std::string path = dir.File(name);
        test::WriteBytes(
            path, test::SimpleWave(16, 2, rate, test::Bytes(static_cast<std::size_t>(frames) * 4, 0)));
        return path;
    }

    /// Places the file on `track` starting at `start`; null when refused.
    TVxSample* Place(int track, std::int32_t start, const std::string& file)
    {
        TVxSample& work = arranger.PrepareSample(file);
        work.SetStartTime(start);
        work.SetFadeOutTime(work.EndTime());
        return arranger.InsertSample(work, track);
    }

    TVxSample& At(int track, std::int32_t index) { return arranger.Track(track).Sample(index); }

    /// Press at column x, row y of `track`, move to (x2, y2), release there.
    void Drag(int track, int x, int y, int x2, int y2, S state = S::None)
    {
        arranger.TrackMouseDown(track, view, kStrip, x, y, S::Left | state);
        arranger.TrackMouseMove(view, kStrip, x2, y2, S::Left | state);
        arranger.TrackMouseUp(view, kStrip, x2, y2, state);
    }
};

// ---- tracks ------------------------------------------------------------------------------------

TEST_F(VxArranger, TrackCountIsHeldBetweenTwoAndSixteen)
{
    arranger.SetNumTracks(1);
    EXPECT_EQ(arranger.NumTracks(), 2);
    arranger.SetNumTracks(20);
    EXPECT_EQ(arranger.NumTracks(), 16);
    EXPECT_EQ(arranger.TrackTitle(0), "Track 1");
    EXPECT_EQ(arranger.TrackTitle(15), "Track 16");
    EXPECT_EQ(arranger.DispMinY(), 0);
    EXPECT_EQ(arranger.DispMaxY(), 15);
    EXPECT_THROW(arranger.Track(16), EVxListError);
}

TEST_F(VxArranger, ShrinkingFreesTheSamplesOfTheDroppedTracks)
{
    Place(0, 0, Wave("a.wav"));
    Place(3, 0, Wave("b.wav"));
    int counts = 0;
    arranger.OnCountChanged = [&] { ++counts; };
    arranger.SetNumTracks(2);
    EXPECT_EQ(arranger.SampleCount(), 1);
    EXPECT_EQ(counts, 1);
}

// ---- format and time line ----------------------------------------------------------------------

TEST_F(VxArranger, RangeMaxXIsHeldBetweenOneMinuteAndThreeHours)
{
    arranger.SetRangeMaxX(10);
    EXPECT_EQ(arranger.RangeMaxX(), kMinute);
    arranger.SetRangeMaxX(std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(arranger.RangeMaxX(), 180 * kMinute);
    arranger.SetSampleRate(TVxSampleRate::sr11025);
    EXPECT_EQ(arranger.RangeMaxX(), 180 * 60 * 11025);
    EXPECT_EQ(arranger.Track(0).RangeMaxX(), 180 * 60 * 11025);
}

TEST_F(VxArranger, ChangedRangeShowsTheWholeTimeLineAndResetsUsedMarkers)
{
    arranger.SetUseMarkers(true);
    arranger.SetMarkerA(500);
    arranger.SetMarkerB(600);
    arranger.SetRangeMaxX(2 * kMinute);
    EXPECT_EQ(arranger.DispMinX(), 0);
    EXPECT_EQ(arranger.DispMaxX(), 2 * kMinute);
    EXPECT_EQ(arranger.MarkerA(), 0);
    EXPECT_EQ(arranger.MarkerB(), 2 * kMinute);
}

TEST_F(VxArranger, OnlyStereo16BitPcmAtTheThreeRatesIsAccepted)
{
    for (const TVxWaveFormat& bad : { BuildPCMFormat(8, 2, 44100), BuildPCMFormat(16, 1, 44100),
             BuildPCMFormat(16, 2, 48000), TVxWaveFormat {} }) {
        try {
            arranger.SetWaveFormat(bad);
            ADD_FAILURE() << "accepted";
        } catch (const EVxArrangerError& error) {
            EXPECT_STREQ(error.what(), "Invalid WaveFormat");
        }
    }
    auto adpcm = BuildPCMFormat(16, 2, 44100);
    adpcm->wFormatTag = 2;
    EXPECT_THROW(arranger.SetWaveFormat(adpcm), EVxArrangerError);
    const std::uint32_t rate = arranger.WaveFormat()->nSamplesPerSec;
    EXPECT_EQ(rate, 44100u);

    auto sloppy = BuildPCMFormat(16, 2, 22050);
    sloppy->nBlockAlign = 3;
    arranger.SetWaveFormat(sloppy);
    EXPECT_EQ(arranger.SampleRate(), TVxSampleRate::sr22050);
    EXPECT_EQ(arranger.WaveFormat(), BuildPCMFormat(16, 2, 22050));
    EXPECT_EQ(arranger.Track(2).WaveFormat(), BuildPCMFormat(16, 2, 22050));
    EXPECT_EQ(arranger.MsToSamples(1000), 22050);
}

// ---- visible window ----------------------------------------------------------------------------

TEST_F(VxArranger, DisplayRangeIsNormalisedToPixelsAndTheTimeLine)
{
    arranger.SetDrawableWidth(640);
    const std::int32_t end = arranger.RangeMaxX();
    const struct {
        std::int32_t min, max, wantMin, wantMax;
    } cases[] = {
        { 1000, 1100, 1000, 1640 }, // closer than one sample per pixel
        { 1000, 1000, 1000, 1640 }, { end - 1000, end + 500, end - 1500, end }, // past the end: shifted back
        { end - 10, end, end - 640, end }, { 5000, 1000, 1000, 5000 }, // reversed
        { 700, 600, 60, 700 }, // reversed and too close
        { 300, 200, 0, 640 }, // reversed below 0: shifted right
        { -500, 1000, 0, 1500 }, // before 0: shifted right
        { -5, end + 5, 0, end }, // longer than the time line
    };
    for (const auto& c : cases) {
        std::int32_t min = c.min;
        std::int32_t max = c.max;
        arranger.CheckDisplayRangeX(min, max);
        EXPECT_EQ(min, c.wantMin) << c.min << ".." << c.max;
        EXPECT_EQ(max, c.wantMax) << c.min << ".." << c.max;
    }
}

TEST_F(VxArranger, RangeSetterIgnoresCallsFromItsOwnEvents)
{
    arranger.OnRedraw = [&] { arranger.SetDisplayRangeX(0, 50000); };
    arranger.SetDisplayRangeX(20000, 30000);
    EXPECT_EQ(arranger.DispMinX(), 20000);
    EXPECT_EQ(arranger.DispMaxX(), 30000);
}

TEST_F(VxArranger, ScrollFromAStripReportsTheRangeTaken)
{
    std::vector<std::int32_t> ranges;
    arranger.OnRangeChanged = [&](std::int32_t min, std::int32_t max) { ranges = { min, max }; };
    arranger.ScrollFromStrip(100, 200);
    EXPECT_EQ(ranges, (std::vector<std::int32_t> { 100, 1100 }));
    arranger.SetDisplayRangeX(0, 30 * kSecond + 4410);
    EXPECT_EQ(arranger.VisibleLengthText(), "0:30.100");
}

TEST_F(VxArranger, TrackRowsFollowTheVisibleTracks)
{
    arranger.SetClientHeight(300);
    arranger.SetDisplayRangeY(3, 1);
    EXPECT_EQ(arranger.DispMinY(), 1);
    EXPECT_EQ(arranger.DispMaxY(), 3);
    EXPECT_EQ(arranger.TrackHeight(), 100);
    EXPECT_EQ(arranger.TrackTop(0), -100);
    EXPECT_EQ(arranger.TrackTop(4), 300); // the marker strip
    EXPECT_EQ(arranger.TrackAtY(-1), 0);
    EXPECT_EQ(arranger.TrackAtY(0), 1);
    EXPECT_EQ(arranger.TrackAtY(299), 3);
    EXPECT_EQ(arranger.TrackAtY(300), -1);
    arranger.SetDisplayRangeY(-5, 99);
    EXPECT_EQ(arranger.DispMinY(), 0);
    EXPECT_EQ(arranger.DispMaxY(), 3);
}

TEST_F(VxArranger, TrackPositionKeepsAMovingValueVisible)
{
    const std::int32_t end = arranger.RangeMaxX();
    const struct {
        std::int32_t min, max;
        int x;
        TVxTracking tracking;
        bool scrolled;
        std::int32_t wantMin, wantMax;
    } cases[] = {
        // playback: past four fifths the value jumps to one fifth
        { 0, 441000, 900, TVxTracking::Playback, true, 308700, 749700 },
        { 0, 441000, 800, TVxTracking::Playback, false, 0, 441000 },
        { 0, 44100, 900, TVxTracking::Playback, false, 0, 44100 }, // one second is too short
        { end - 441000, end, 900, TVxTracking::Playback, false, end - 441000, end }, // already at the end
        { end - 441001, end - 1, 999, TVxTracking::Playback, true, end - 441000, end }, // held to the end
        // a dragged marker centres the view at the edges
        { 100000, 541000, 996, TVxTracking::UserDrag, true, 318736, 759736 },
        { 100000, 541000, 995, TVxTracking::UserDrag, false, 100000, 541000 },
        { 100000, 541000, 3, TVxTracking::UserDrag, true, 0, 441000 },
        { 0, 441000, 3, TVxTracking::UserDrag, false, 0, 441000 },
    };
    for (const auto& c : cases) {
        arranger.SetDisplayRangeX(c.min, c.max);
        const std::int32_t value = arranger.View().PixelToValue(c.x);
        EXPECT_EQ(arranger.TrackPosition(1000, c.x, value, c.tracking), c.scrolled) << c.min << " x " << c.x;
        EXPECT_EQ(arranger.DispMinX(), c.wantMin) << c.min << " x " << c.x;
        EXPECT_EQ(arranger.DispMaxX(), c.wantMax) << c.min << " x " << c.x;
    }
}

// ---- locator, markers, switches ----------------------------------------------------------------

TEST_F(VxArranger, UserMovesFireTimeInfoThenTheirEvent)
{
    arranger.OnTimeInfo = [&](std::int32_t ms) { log.push_back("time " + std::to_string(ms)); };
    arranger.OnLocatorChanged = [&](std::int32_t v) { log.push_back("locator " + std::to_string(v)); };
    arranger.OnMarkerAChanged = [&](std::int32_t v) { log.push_back("A " + std::to_string(v)); };
    arranger.OnMarkerBChanged = [&](std::int32_t v) { log.push_back("B " + std::to_string(v)); };
    arranger.LocatorMoved(44100);
    arranger.LocatorMoved(-1);
    arranger.MarkersMoved(22050, 88200);
    arranger.SetLocator(5); // the program's own setting tells nobody
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "time 1000", "locator 44100", "locator -1", "time 2000", "B 88200", "time 500", "A 22050" }));
    EXPECT_EQ(arranger.MarkerA(), 22050);
    EXPECT_EQ(arranger.MarkerB(), 88200);
}

TEST_F(VxArranger, SwitchingMarkersOnSpansTheTimeLine)
{
    arranger.SetMarkerA(7);
    arranger.SetMarkerB(8);
    arranger.SetUseMarkers(true);
    EXPECT_EQ(arranger.MarkerA(), 0);
    EXPECT_EQ(arranger.MarkerB(), arranger.RangeMaxX());
}

TEST_F(VxArranger, GridWidthAndMasterValuesAreHeldToTheirRanges)
{
    for (const float bad : { 0.0f, -3.0f, std::nanf("") }) {
        arranger.SetGridWidthX(bad);
        EXPECT_EQ(arranger.GridWidthX(), 1.0f);
    }
    arranger.SetGridWidthX(2.5f);
    EXPECT_EQ(arranger.GridWidthX(), 2.5f);
    arranger.SetMasterVolume(40000);
    arranger.SetMasterPanning(-40000);
    EXPECT_EQ(arranger.MasterVolume(), 32768);
    EXPECT_EQ(arranger.MasterPanning(), -32768);
    arranger.SetMasterVolume(-1);
    EXPECT_EQ(arranger.MasterVolume(), 0);
}

// ---- mute and solo -----------------------------------------------------------------------------

struct SwitchState {
    std::vector<bool> muted;
    std::vector<bool> solo;
};

SwitchState Switches(const TVxArranger& arranger)
{
    SwitchState state;
    for (int i = 0; i < arranger.NumTracks(); ++i) {
        state.muted.push_back(arranger.TrackMuted(i));
        state.solo.push_back(arranger.TrackSolo(i));
    }
    return state;
}

TEST_F(VxArranger, MuteAndSoloTable)
{
    using Step = std::function<void(TVxArranger&)>;
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<bool> muted;
        std::vector<bool> solo;
    } cases[] = {
        { "solo mutes the others", { [](auto& a) { a.SetTrackSolo(1, true); } }, { 1, 0, 1, 1 },
            { 0, 1, 0, 0 } },
        { "solo unmutes its own track",
            { [](auto& a) { a.SetTrackMuted(1, true); }, [](auto& a) { a.SetTrackSolo(1, true); } },
            { 1, 0, 1, 1 }, { 0, 1, 0, 0 } },
        { "solo off unmutes the others",
            { [](auto& a) { a.SetTrackSolo(1, true); }, [](auto& a) { a.SetTrackSolo(1, false); } },
            { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { "a second solo takes over",
            { [](auto& a) { a.SetTrackSolo(1, true); }, [](auto& a) { a.SetTrackSolo(2, true); } },
            { 1, 1, 0, 1 }, { 0, 0, 1, 0 } },
        { "unmuting clears every solo",
            { [](auto& a) { a.SetTrackSolo(1, true); }, [](auto& a) { a.SetTrackMuted(0, false); } },
            { 0, 0, 1, 1 }, { 0, 0, 0, 0 } },
        { "muting leaves solo alone",
            { [](auto& a) { a.SetTrackSolo(1, true); }, [](auto& a) { a.SetTrackMuted(1, true); } },
            { 1, 1, 1, 1 }, { 0, 1, 0, 0 } },
        { "an unchanged solo does nothing",
            { [](auto& a) { a.SetTrackMuted(0, true); }, [](auto& a) { a.SetTrackSolo(2, false); } },
            { 1, 0, 0, 0 }, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        TVxArranger fresh(4);
        for (const auto& step : c.steps)
            step(fresh);
        const SwitchState state = Switches(fresh);
        EXPECT_EQ(state.muted, c.muted) << c.name;
        EXPECT_EQ(state.solo, c.solo) << c.name;
    }
}

// ---- snapping ----------------------------------------------------------------------------------

TEST_F(VxArranger, GridSnapsWithinThreePixels)
{
    arranger.SetSnapToGrid(true);
    arranger.SetGridWidthX(1000.0f); // a line every 10 pixels
    EXPECT_EQ(arranger.SnapPosition(view, 13, TVxSnapSource::MarkerPanel).value, 1000);
    EXPECT_TRUE(arranger.SnapPosition(view, 13, TVxSnapSource::MarkerPanel).snapped);
    const TVxSnapResult far = arranger.SnapPosition(view, 14, TVxSnapSource::MarkerPanel);
    EXPECT_FALSE(far.snapped);
    EXPECT_EQ(far.value, 1400);
    EXPECT_FALSE(arranger.SnapPosition(view, -3, TVxSnapSource::MarkerPanel).snapped); // outside the view
}

TEST_F(VxArranger, EditsSnapToLocatorThenMarkersThenUnfixedListMarkers)
{
    arranger.SetSnapToMarker(true);
    arranger.SetLocator(50000);
    arranger.SetUseMarkers(true);
    arranger.SetMarkerA(50100);
    arranger.SetMarkerB(80000);
    EXPECT_EQ(arranger.SnapPosition(view, 501, TVxSnapSource::TrackEdit).value, 50000);
    EXPECT_FALSE(arranger.SnapPosition(view, 501, TVxSnapSource::Track).snapped); // no edit running
    arranger.SetLocator(-1);
    EXPECT_EQ(arranger.SnapPosition(view, 501, TVxSnapSource::TrackEdit).value, 50100);
    EXPECT_EQ(arranger.SnapPosition(view, 798, TVxSnapSource::TrackEdit).value, 80000);
    arranger.SetUseMarkers(false);
    EXPECT_FALSE(arranger.SnapPosition(view, 501, TVxSnapSource::TrackEdit).snapped);

    TVxMarker fixed;
    fixed.ID = 1;
    fixed.Offset = 30000;
    fixed.Fixed = true;
    TVxMarker loose = fixed;
    loose.ID = 2;
    loose.Offset = 30400;
    loose.Fixed = false;
    arranger.Markers().AddMarker(fixed);
    arranger.Markers().AddMarker(loose);
    EXPECT_EQ(arranger.SnapPosition(view, 301, TVxSnapSource::TrackEdit).value, 30400);
    EXPECT_FALSE(arranger.SnapPosition(view, 299, TVxSnapSource::TrackEdit).snapped);
}

TEST_F(VxArranger, LocatorOverATrackSnapsToSampleEdges)
{
    Place(0, 10000, Wave("a.wav"));
    arranger.SetSnapToSample(true);
    EXPECT_EQ(arranger.SnapPosition(view, 543, TVxSnapSource::Track, 0).value, 54100);
    EXPECT_EQ(arranger.SnapPosition(view, 98, TVxSnapSource::Track, 0).value, 10000);
    EXPECT_FALSE(arranger.SnapPosition(view, 545, TVxSnapSource::Track, 0).snapped);
    EXPECT_FALSE(arranger.SnapPosition(view, 98, TVxSnapSource::Track, 1).snapped);
    EXPECT_FALSE(arranger.SnapPosition(view, 98, TVxSnapSource::TrackEdit, 0).snapped);
}

// ---- samples -----------------------------------------------------------------------------------

TEST_F(VxArranger, SamplesOfOneFileGetNumberedTitles)
{
    const std::string file = Wave("take.wav");
    EXPECT_EQ(Place(0, 0, file)->Title(), "TAKE.WAV");
    EXPECT_EQ(Place(0, 50000, file)->Title(), "TAKE.WAV-1");
    EXPECT_EQ(Place(1, 0, file)->Title(), "TAKE.WAV-2");
    EXPECT_EQ(arranger.FileUseCount(file, true), 3);
    EXPECT_EQ(arranger.FileUseCount("/elsewhere/TAKE.wav", false), 3);
    EXPECT_EQ(arranger.FileUseCount("/elsewhere/take.wav", true), 0);
    EXPECT_TRUE(arranger.FileIsUsed(file));
    EXPECT_TRUE(arranger.TitleIsUsed("TAKE.WAV-1"));
    EXPECT_FALSE(arranger.TitleIsUsed("take.wav"));
}

TEST_F(VxArranger, UniqueTitleSkipsTitlesInUseAndKeepsUserTitles)
{
    TVxSample& first = *Place(0, 0, Wave("take.wav"));
    first.SetTitle("OTHER.WAV-1");
    // A file whose name matches no sample but whose bare title is taken by another's title.
    const std::string other = Wave("other.wav");
    EXPECT_EQ(Place(1, 0, other)->Title(), "OTHER.WAV");
    EXPECT_EQ(Place(2, 0, other)->Title(), "OTHER.WAV-2"); // -1 is in use

    TVxSample& work = arranger.PrepareSample(dir.File("take.wav"));
    work.SetTitle("Chorus");
    work.SetUserTitle(true);
    EXPECT_EQ(arranger.InsertSample(work, 3)->Title(), "Chorus");
}

TEST_F(VxArranger, PreparedSampleStartsFreshAtZero)
{
    TVxSample& old = arranger.PrepareSample(Wave("a.wav"));
    old.SetVolume(1000);
    old.SetSelected(true);
    old.Cuts().Add(10, 10);
    const TVxSample& work = arranger.PrepareSample(Wave("b.wav", 2 * kSecond));
    EXPECT_EQ(work.Title(), "B.WAV");
    EXPECT_EQ(work.StartTime(), 0);
    EXPECT_EQ(work.FadeInTime(), 0);
    EXPECT_EQ(work.EndTime(), 2 * kSecond);
    EXPECT_EQ(work.FadeOutTime(), 2 * kSecond);
    EXPECT_EQ(work.Volume(), 16384);
    EXPECT_EQ(work.Cuts().Count(), 0);
    EXPECT_FALSE(work.Selected() || work.Muted() || work.Freezed() || work.WaveForm() || work.Looped());
    EXPECT_EQ(work.OutputFormat(), arranger.WaveFormat());
}

TEST_F(VxArranger, OnlyFilesAtTheThreeRatesCanBeUsed)
{
    EXPECT_TRUE(arranger.CanUseFile(Wave("a.wav", 100, 22050)));
    EXPECT_FALSE(arranger.CanUseFile(Wave("b.wav", 100, 48000)));
    EXPECT_THROW(arranger.CanUseFile(dir.File("missing.wav")), EVxWaveError);
}

TEST_F(VxArranger, InsertRefusesBadTracksAndSamplesThatDoNotFit)
{
    const std::string file = Wave("a.wav");
    int counts = 0;
    arranger.OnCountChanged = [&] { ++counts; };
    EXPECT_EQ(Place(4, 0, file), nullptr);
    EXPECT_EQ(Place(-1, 0, file), nullptr);
    ASSERT_NE(Place(0, 0, file), nullptr);
    EXPECT_EQ(Place(0, kSecond - 1, file), nullptr); // overlaps
    EXPECT_EQ(Place(0, arranger.RangeMaxX() - kSecond, file), nullptr); // ends on RangeMaxX
    EXPECT_EQ(arranger.SampleCount(), 1);
    EXPECT_EQ(counts, 1);
}

TEST_F(VxArranger, SelectionAndRemoval)
{
    const std::string file = Wave("a.wav");
    Place(0, 0, file);
    Place(0, 50000, file);
    Place(2, 0, file);
    arranger.SelectAll(true);
    At(0, 1).SetSelected(false);
    arranger.RemoveSelected();
    EXPECT_EQ(arranger.SampleCount(), 1);
    EXPECT_EQ(At(0, 0).StartTime(), 50000);
    arranger.ClearSamples();
    EXPECT_EQ(arranger.SampleCount(), 0);
}

TEST_F(VxArranger, InsertBuildsDisplayDataWhenTheTrackDrawsWaveForms)
{
    arranger.SetTrackWaveForm(1, true);
    std::vector<int> percents;
    arranger.OnDataGenerate = [&](int percent, bool&) { percents.push_back(percent); };
    const TVxSample* drawn = Place(1, 0, Wave("drawn.wav"));
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(drawn->WaveForm());
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);

    arranger.OnDataGenerate = [](int, bool& cancel) { cancel = true; };
    const TVxSample* cancelled = Place(1, 50000, Wave("cancelled.wav"));
    ASSERT_NE(cancelled, nullptr);
    EXPECT_FALSE(cancelled->WaveForm());
    EXPECT_FALSE(Place(0, 0, Wave("plain.wav"))->WaveForm());
}

// ---- hits and selection ------------------------------------------------------------------------

TEST_F(VxArranger, HitTestGivesZoneHintsAndCursors)
{
    Place(0, 10000, Wave("take.wav")); // columns 100 .. 541
    const struct {
        int x, y;
        TVxTrackAction action;
        TVxArrCursor cursor;
        const char* hint;
    } cases[] = {
        { 102, 30, TVxTrackAction::TrimStart, TVxArrCursor::TrimStart, "TAKE.WAV - Trim Start" },
        { 535, 30, TVxTrackAction::TrimEnd, TVxArrCursor::TrimEnd, "TAKE.WAV - Trim End" },
        { 300, 30, TVxTrackAction::CrossFade, TVxArrCursor::CrossFade, "TAKE.WAV - CrossFade" },
        { 105, 5, TVxTrackAction::FadeIn, TVxArrCursor::FadeIn, "TAKE.WAV - FadeIn" },
        { 535, 5, TVxTrackAction::FadeOut, TVxArrCursor::FadeOut, "TAKE.WAV - FadeOut" },
        { 300, 20, TVxTrackAction::SamplePress, TVxArrCursor::Move, "TAKE.WAV" },
        { 800, 20, TVxTrackAction::RubberBand, TVxArrCursor::Default, "Select Samples" },
    };
    for (const auto& c : cases) {
        const TVxTrackHit hit = arranger.HitTest(0, view, kStrip, c.x, c.y);
        EXPECT_EQ(hit.action, c.action) << c.x << "," << c.y;
        EXPECT_EQ(hit.cursor, c.cursor) << c.x << "," << c.y;
        EXPECT_EQ(hit.hint, c.hint) << c.x << "," << c.y;
    }
    arranger.SetLocator(0);
    EXPECT_EQ(arranger.HitTest(0, view, kStrip, 2, 20).action, TVxTrackAction::Locator);
}

TEST_F(VxArranger, ClickSelectionRules)
{
    const std::string file = Wave("a.wav");
    Place(0, 0, file);
    Place(1, 0, file);
    const auto click = [&](int track, S state) {
        arranger.TrackMouseDown(track, view, kStrip, 300, 20, S::Left | state);
        arranger.TrackMouseUp(view, kStrip, 300, 20, state);
    };
    const auto selected = [&] { return std::vector<bool> { At(0, 0).Selected(), At(1, 0).Selected() }; };
    click(0, S::None);
    EXPECT_EQ(selected(), (std::vector<bool> { true, false }));
    click(1, S::Ctrl);
    EXPECT_EQ(selected(), (std::vector<bool> { true, true }));
    click(0, S::None); // already selected: the selection stays
    EXPECT_EQ(selected(), (std::vector<bool> { true, true }));
    click(0, S::Ctrl);
    EXPECT_EQ(selected(), (std::vector<bool> { false, true }));
    click(0, S::Shift | S::Ctrl); // Shift leaves the selection alone
    EXPECT_EQ(selected(), (std::vector<bool> { false, true }));
    click(0, S::None);
    EXPECT_EQ(selected(), (std::vector<bool> { true, false }));
}

TEST_F(VxArranger, RubberBandSelectsOverlappedSamplesOnCoveredTracks)
{
    const std::string file = Wave("a.wav");
    Place(0, 0, file);
    Place(0, 50000, file);
    Place(1, 20000, file);
    Place(2, 0, file);
    At(2, 0).SetSelected(true);
    ASSERT_EQ(arranger.TrackMouseDown(0, view, kStrip, 460, 20, S::Left), TVxTrackAction::RubberBand);
    arranger.TrackMouseMove(view, kStrip, 700, 60, S::Left); // down into track 1
    EXPECT_FALSE(At(0, 0).Selected());
    EXPECT_TRUE(At(0, 1).Selected());
    EXPECT_TRUE(At(1, 0).Selected());
    EXPECT_FALSE(At(2, 0).Selected());
    arranger.TrackMouseMove(view, kStrip, 700, 20, S::Left); // back: track 1 leaves the band
    EXPECT_FALSE(At(1, 0).Selected());
    arranger.TrackMouseUp(view, kStrip, 700, 20, S::None);
    EXPECT_EQ(arranger.MouseAction(), TVxTrackAction::None);
}

TEST_F(VxArranger, LocatorIsDraggedOverATrack)
{
    Place(0, 0, Wave("a.wav"));
    arranger.SetLocator(20000);
    arranger.OnTimeInfo = [&](std::int32_t ms) { log.push_back("time " + std::to_string(ms)); };
    arranger.OnLocatorChanged = [&](std::int32_t v) { log.push_back("locator " + std::to_string(v)); };
    ASSERT_EQ(arranger.TrackMouseDown(0, view, kStrip, 201, 20, S::Left), TVxTrackAction::Locator);
    arranger.TrackMouseMove(view, kStrip, 300, 20, S::Left);
    arranger.TrackMouseUp(view, kStrip, 300, 20, S::None);
    EXPECT_EQ(log, (std::vector<std::string> { "time 680", "locator 30000" }));
    EXPECT_FALSE(At(0, 0).Selected());
}

// ---- dragging samples --------------------------------------------------------------------------

TEST_F(VxArranger, DraggedSampleMovesOverItsOwnOldPlace)
{
    Place(0, 0, Wave("a.wav"));
    const TVxSample* original = &At(0, 0);
    Drag(0, 100, 20, 200, 20);
    ASSERT_EQ(arranger.SampleCount(), 1);
    EXPECT_EQ(&At(0, 0), original);
    EXPECT_EQ(At(0, 0).StartTime(), 10000);
}

TEST_F(VxArranger, CtrlDragLeavesTheSampleAndAddsACopy)
{
    Place(0, 0, Wave("a.wav"));
    Drag(0, 100, 20, 600, 20, S::Ctrl);
    ASSERT_EQ(arranger.Track(0).SampleCount(), 2);
    EXPECT_EQ(At(0, 0).StartTime(), 0);
    EXPECT_EQ(At(0, 0).Title(), "A.WAV");
    EXPECT_EQ(At(0, 1).StartTime(), 50000);
    EXPECT_EQ(At(0, 1).Title(), "A.WAV-1");
}

TEST_F(VxArranger, DragToAnotherTrackMovesAndShiftKeepsTheTime)
{
    Place(0, 10000, Wave("a.wav"))->SetSelected(true);
    Drag(0, 200, 20, 600, 60, S::Shift); // into track 1
    EXPECT_EQ(arranger.Track(0).SampleCount(), 0);
    ASSERT_EQ(arranger.Track(1).SampleCount(), 1);
    EXPECT_EQ(At(1, 0).StartTime(), 10000);
    EXPECT_EQ(At(1, 0).Title(), "A.WAV");
    EXPECT_TRUE(At(1, 0).Selected()); // a moved sample keeps its selection
}

TEST_F(VxArranger, RefusedDropChangesNothing)
{
    const std::string file = Wave("a.wav");
    Place(0, 0, file);
    Place(1, 50000, file);
    Drag(0, 100, 20, 500, 60); // start 40000 on track 1 overlaps
    EXPECT_EQ(At(0, 0).StartTime(), 0);
    EXPECT_EQ(arranger.Track(1).SampleCount(), 1);
    EXPECT_EQ(At(1, 0).StartTime(), 50000);
    Drag(0, 100, 20, 600, 400); // below the last track
    EXPECT_EQ(arranger.Track(0).SampleCount(), 1);
    EXPECT_FALSE(arranger.Dragging());
}

TEST_F(VxArranger, ShortPressDoesNotMoveTheSample)
{
    Place(0, 10000, Wave("a.wav"));
    Drag(0, 200, 20, 204, 20);
    EXPECT_EQ(At(0, 0).StartTime(), 10000);
}

TEST_F(VxArranger, FileIsDroppedWhereItStartsSnapped)
{
    arranger.SetSnapToGrid(true);
    arranger.SetGridWidthX(10000.0f);
    arranger.AddSampleFile(Wave("new.wav"));
    ASSERT_TRUE(arranger.Dragging());
    EXPECT_TRUE(arranger.DragOver(2, view, 302, S::None));
    EXPECT_TRUE(arranger.DragDrop(2, view, 302, S::None));
    ASSERT_EQ(arranger.Track(2).SampleCount(), 1);
    EXPECT_EQ(At(2, 0).StartTime(), 30000);
    EXPECT_FALSE(arranger.Dragging());

    arranger.AddSampleObject(At(2, 0));
    EXPECT_FALSE(arranger.DragDrop(2, view, 310, S::None)); // over the first one
    EXPECT_EQ(arranger.Track(2).SampleCount(), 1);
    arranger.AddSampleObject(At(2, 0));
    EXPECT_TRUE(arranger.DragDrop(3, view, 300, S::None));
    EXPECT_EQ(At(3, 0).Title(), "NEW.WAV-1");
}

// ---- trims and fades ---------------------------------------------------------------------------

TEST_F(VxArranger, TrimStartStaysInsideTheWaveAndAfterTheNeighbour)
{
    const std::string file = Wave("a.wav");
    Place(0, 0, file);
    Place(0, 60000, file); // columns 600 .. 1041
    ASSERT_EQ(arranger.TrackMouseDown(0, view, kStrip, 602, 30, S::Left), TVxTrackAction::TrimStart);
    arranger.TrackMouseMove(view, kStrip, 650, 30, S::Left);
    TVxSample& sample = At(0, 1);
    EXPECT_EQ(sample.StartTime(), 65000);
    EXPECT_EQ(sample.StartFrame(), 5000);
    EXPECT_EQ(sample.EndTime(), 104100);
    EXPECT_EQ(sample.FadeInTime(), 65000); // no fade-in: it follows the start
    arranger.TrackMouseMove(view, kStrip, 500, 30, S::Left);
    EXPECT_EQ(sample.StartTime(), 60000); // the wave begins there
    EXPECT_EQ(sample.StartFrame(), 0);
    arranger.TrackMouseUp(view, kStrip, 500, 30, S::None);

    // Trimmed to 80000 (frame 20000) and moved to 50000, the neighbour's end stops it first.
    Drag(0, 602, 30, 800, 30);
    ASSERT_EQ(sample.StartFrame(), 20000);
    Drag(0, 900, 20, 600, 20);
    ASSERT_EQ(At(0, 1).StartTime(), 50000);
    Drag(0, 502, 30, 300, 30);
    EXPECT_EQ(At(0, 1).StartTime(), kSecond);
    EXPECT_EQ(At(0, 1).StartFrame(), 20000 - (50000 - kSecond));
}

TEST_F(VxArranger, TrimStartKeepsAnExistingFadeInPoint)
{
    TVxSample& sample = *Place(0, 0, Wave("a.wav"));
    sample.SetFadeInTime(30000);
    Drag(0, 2, 30, 100, 30);
    EXPECT_EQ(At(0, 0).StartTime(), 10000);
    EXPECT_EQ(At(0, 0).FadeInTime(), 30000);
    Drag(0, 102, 30, 350, 30); // past the fade-in: it is pushed along
    EXPECT_EQ(At(0, 0).StartTime(), 35000);
    EXPECT_EQ(At(0, 0).FadeInTime(), 35000);
}

TEST_F(VxArranger, TrimEndStopsAtTheWaveEndAndTheNextSample)
{
    const std::string file = Wave("a.wav");
    Place(0, 0, file);
    Drag(0, 437, 30, 300, 30);
    EXPECT_EQ(At(0, 0).EndTime(), 30000);
    EXPECT_EQ(At(0, 0).FadeOutTime(), 30000); // no fade-out: it follows the end
    Place(0, 40000, file);
    Drag(0, 297, 30, 900, 30);
    EXPECT_EQ(At(0, 0).EndTime(), 40000);
    Place(1, 0, file);
    Drag(1, 437, 30, 900, 30);
    EXPECT_EQ(At(1, 0).EndTime(), kSecond); // the wave ends there
}

TEST_F(VxArranger, FadesStayBetweenStartAndEnd)
{
    Place(0, 10000, Wave("a.wav"));
    Drag(0, 102, 5, 200, 5);
    EXPECT_EQ(At(0, 0).FadeInTime(), 20000);
    Drag(0, 537, 5, 100, 5); // the fade-out start cannot pass the fade-in end
    EXPECT_EQ(At(0, 0).FadeOutTime(), 20000);
    Drag(0, 200, 5, 50, 5); // both meet at column 200: a move left takes the fade-in
    EXPECT_EQ(At(0, 0).FadeInTime(), 10000);
    EXPECT_EQ(At(0, 0).FadeOutTime(), 20000);
}

TEST_F(VxArranger, CrossFadeSetsBothFadesAlike)
{
    Place(0, 10000, Wave("a.wav"));
    std::vector<int> tracks;
    arranger.OnTrackBegin = [&](int track) { tracks.push_back(track); };
    arranger.OnTrackEnd = [&](int track) { tracks.push_back(-track - 1); };
    arranger.TrackMouseDown(0, view, kStrip, 300, 30, S::Left);
    arranger.TrackMouseMove(view, kStrip, 350, 30, S::Left);
    EXPECT_EQ(At(0, 0).FadeInTime(), 15000);
    EXPECT_EQ(At(0, 0).FadeOutTime(), 54100 - 5000);
    arranger.TrackMouseMove(view, kStrip, 999, 30, S::Left);
    EXPECT_EQ(At(0, 0).FadeInTime(), 10000 + 22050);
    EXPECT_EQ(At(0, 0).FadeOutTime(), 10000 + 22050);
    arranger.TrackMouseUp(view, kStrip, 999, 30, S::None);
    EXPECT_EQ(tracks, (std::vector<int> { 0, -1 }));
}

TEST_F(VxArranger, FrozenSampleIsSelectedButNotEdited)
{
    Place(0, 10000, Wave("a.wav"))->SetFreezed(true);
    EXPECT_EQ(arranger.TrackMouseDown(0, view, kStrip, 102, 30, S::Left), TVxTrackAction::None);
    EXPECT_TRUE(At(0, 0).Selected());
    EXPECT_EQ(At(0, 0).StartTime(), 10000);
}

// ---- envelope ----------------------------------------------------------------------------------

class VxArrangerEnvelope : public VxArranger {
protected:
    TVxSample* sample = nullptr;

    void SetUp() override
    {
        VxArranger::SetUp();
        sample = Place(0, 0, Wave("a.wav")); // curve: 16384 at frames 0 and 44100 (columns 0, 441)
        arranger.SetEditMode(true);
    }

    const TVxFadeList& Curve() const { return sample->EnvelopeList(); }
    void Press(int x, int y, S state)
    {
        arranger.TrackMouseDown(0, view, kStrip, x, y, S::Left | state);
        arranger.TrackMouseUp(view, kStrip, x, y, state);
    }
};

TEST_F(VxArrangerEnvelope, DoubleClickAddsAPointAtTheMouse)
{
    Press(200, 25, S::Double);
    ASSERT_EQ(Curve().Count(), 3);
    EXPECT_EQ(Curve().Item(1).position, 20000);
    EXPECT_EQ(Curve().Item(1).value, 0); // row h − 15 is level 0
    EXPECT_FALSE(arranger.EnvelopePointSelected(1));
    Press(300, 2, S::Double | S::Shift);
    ASSERT_EQ(Curve().Count(), 4);
    EXPECT_EQ(Curve().Item(2).value, 32768);
    EXPECT_TRUE(arranger.EnvelopePointSelected(2));
    Press(460, 13, S::Double); // past the sample
    EXPECT_EQ(Curve().Count(), 4);
}

TEST_F(VxArrangerEnvelope, DoubleClickDeletesOnlyInnerPointsOfThreeOrMore)
{
    Press(0, 13, S::Double);
    Press(441, 13, S::Double);
    EXPECT_EQ(Curve().Count(), 2);
    Press(200, 25, S::Double);
    Press(200, 25, S::Double);
    EXPECT_EQ(Curve().Count(), 2);
}

TEST_F(VxArrangerEnvelope, PointIsDraggedBetweenItsNeighbours)
{
    Press(200, 25, S::Double);
    std::vector<std::int32_t> volumes;
    arranger.OnVolumeInfo = [&](std::int32_t v) { volumes.push_back(v); };
    ASSERT_EQ(arranger.TrackMouseDown(0, view, kStrip, 201, 24, S::Left), TVxTrackAction::EnvelopePoint);
    arranger.TrackMouseMove(view, kStrip, 300, 2, S::Left);
    EXPECT_EQ(Curve().Item(1).position, 30000);
    EXPECT_EQ(Curve().Item(1).value, 32768);
    arranger.TrackMouseMove(view, kStrip, 700, 13, S::Left);
    EXPECT_EQ(Curve().Item(1).position, 44099);
    arranger.TrackMouseUp(view, kStrip, 700, 13, S::None);
    EXPECT_EQ(volumes.front(), 0);
    EXPECT_EQ(volumes.at(1), 32768);
}

TEST_F(VxArrangerEnvelope, EndPointsKeepTheirPositions)
{
    Drag(0, 441, 13, 300, 2);
    ASSERT_EQ(Curve().Count(), 2);
    EXPECT_EQ(Curve().Last().position, kSecond);
    EXPECT_EQ(Curve().Last().value, 32768);
}

TEST_F(VxArrangerEnvelope, PointSelectionRules)
{
    Press(100, 25, S::Double);
    Press(200, 25, S::Double);
    Press(300, 25, S::Double); // points 0, 100, 200, 300, 441 (columns)
    const auto selection = [&] {
        std::vector<bool> s;
        for (std::int32_t i = 0; i < Curve().Count(); ++i)
            s.push_back(arranger.EnvelopePointSelected(i));
        return s;
    };
    Press(100, 25, S::None);
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 1, 0, 0, 0 }));
    Press(300, 25, S::Shift);
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 1, 1, 1, 0 }));
    Press(200, 25, S::Ctrl);
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 1, 0, 1, 0 }));
    Press(100, 25, S::None); // already selected: stays as it is
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 1, 0, 1, 0 }));
    Press(200, 25, S::None);
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 0, 1, 0, 0 }));
    // A band over empty envelope space selects what it covers.
    arranger.TrackMouseDown(0, view, kStrip, 150, 30, S::Left);
    arranger.TrackMouseMove(view, kStrip, 320, 20, S::Left);
    arranger.TrackMouseUp(view, kStrip, 320, 20, S::None);
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 0, 1, 1, 0 }));
}

TEST_F(VxArrangerEnvelope, SampleWithCutsCannotBeEdited)
{
    sample->Cuts().Add(1000, 1000);
    sample->CutListChanged();
    EXPECT_EQ(arranger.HitTest(0, view, kStrip, 100, 25).cursor, TVxArrCursor::NoDrop);
    Press(100, 25, S::Double);
    EXPECT_EQ(Curve().Count(), 2);
}

TEST_F(VxArrangerEnvelope, EditModeDoesNotMoveSamples)
{
    Drag(0, 200, 20, 600, 20);
    EXPECT_EQ(sample->StartTime(), 0);
}

} // namespace
} // namespace vx
