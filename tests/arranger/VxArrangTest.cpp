/*
 * Checks TVxArranger, the arrangement model: the track count, the time line, the wave format, the
 * locator and markers with the events they send, mute and solo, the master values, the placing,
 * titling and removal of samples, file identity, the building of display data and the main-thread
 * check of its setters. Most tests use the fixture's four-track arranger, with silent waves
 * written to a temporary directory and placed through Place. Event handlers are plain members,
 * assigned before the call whose events are counted or logged.
 */
#include "arranger/VxArrang.h"

#include "core/VxDispData.h"
#include "core/VxMainThread.h"
#include "tests/arranger/ArrangerTestSupport.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

using test::kMinute;
using test::kSecond;

// Adds a log that event handlers append to, so that the order of events can be compared.
class VxArranger : public test::ArrangerFixture {
protected:
    std::vector<std::string> log;
};

// ---- tracks ------------------------------------------------------------------------------------

TEST_F(VxArranger, TrackCountIsHeldBetweenTwoAndSixteen)
{
    // 1 is raised to 2 and 20 lowered to 16. Titles count from 1, and an index equal to the count
    // throws.
    arranger.SetNumTracks(1);
    EXPECT_EQ(arranger.NumTracks(), 2);
    arranger.SetNumTracks(20);
    EXPECT_EQ(arranger.NumTracks(), 16);
    EXPECT_EQ(arranger.TrackTitle(0), "Track 1");
    EXPECT_EQ(arranger.TrackTitle(15), "Track 16");
    EXPECT_THROW(arranger.Track(16), EVxListError);
}

TEST_F(VxArranger, ShrinkingFreesTheSamplesOfTheDroppedTracks)
{
    // Samples lie on tracks 0 and 3. Dropping to two tracks frees track 3's sample and reports the
    // count change once.
    Place(0, 0, Wave("a.wav"));
    Place(3, 0, Wave("b.wav"));
    int counts = 0;
    arranger.OnCountChanged = [&] { ++counts; };
    arranger.SetNumTracks(2);
    EXPECT_EQ(arranger.SampleCount(), 1);
    EXPECT_EQ(counts, 1);
}

// ---- format and time line ----------------------------------------------------------------------

TEST_F(VxArranger, TheLocatorsTellWhereTheyMovedInsteadOfAskingForAWholeRedraw)
{
    int redraws = 0;
    arranger.OnRedraw = [&] { ++redraws; };
    // Without a listener for lines, a move asks for a whole redraw as every setter does.
    arranger.SetLocator(1000);
    EXPECT_EQ(redraws, 1);

    std::vector<std::pair<std::int32_t, std::int32_t>> moves;
    arranger.OnLineMoved = [&](std::int32_t from, std::int32_t to) { moves.emplace_back(from, to); };
    // Once OnLineMoved is set, each move reports its old and new position instead of redrawing.
    // Setting the same value again reports nothing, −1 stands for a hidden help locator, and a
    // user move through LocatorMoved reports in the same way.
    arranger.SetLocator(2000);
    arranger.SetLocator(2000); // no move
    arranger.SetHelpLocator(500);
    arranger.SetHelpLocator(-1);
    arranger.LocatorMoved(3000);
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected
        = { { 1000, 2000 }, { -1, 500 }, { 500, -1 }, { 2000, 3000 } };
    EXPECT_EQ(moves, expected);
    EXPECT_EQ(redraws, 1);
    // Only the locator lines are reported as moves. Every other setter still asks for a whole
    // redraw.
    arranger.SetMarkerA(10); // other values still redraw everything
    EXPECT_EQ(redraws, 2);
}

TEST_F(VxArranger, RangeMaxXIsHeldBetweenOneMinuteAndThreeHours)
{
    // 10 is raised to one minute and the int maximum lowered to three hours. Both limits are
    // counted in samples, so after the rate changes to 11025 the end is three hours at that rate,
    // on the arranger and on every track.
    arranger.SetRangeMaxX(10);
    EXPECT_EQ(arranger.RangeMaxX(), kMinute);
    arranger.SetRangeMaxX(std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(arranger.RangeMaxX(), 180 * kMinute);
    arranger.SetSampleRate(TVxSampleRate::sr11025);
    EXPECT_EQ(arranger.RangeMaxX(), 180 * 60 * 11025);
    EXPECT_EQ(arranger.Track(0).RangeMaxX(), 180 * 60 * 11025);
}

TEST_F(VxArranger, ChangedRangeResetsUsedMarkers)
{
    // While markers are in use, a new time line puts A back at 0 and B on the new end.
    arranger.SetUseMarkers(true);
    arranger.SetMarkerA(500);
    arranger.SetMarkerB(600);
    arranger.SetRangeMaxX(2 * kMinute);
    EXPECT_EQ(arranger.MarkerA(), 0);
    EXPECT_EQ(arranger.MarkerB(), 2 * kMinute);
}

TEST_F(VxArranger, OnlyStereo16BitPcmAtTheThreeRatesIsAccepted)
{
    // 8-bit, mono, 48000 Hz and an empty format are each refused with the same message.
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
    // A format tag other than PCM is refused even with the right sizes, and the refusals leave the
    // stored rate at 44100.
    EXPECT_THROW(arranger.SetWaveFormat(adpcm), EVxArrangerError);
    const std::uint32_t rate = arranger.WaveFormat()->nSamplesPerSec;
    EXPECT_EQ(rate, 44100u);

    // A wrong block alignment does not refuse the format. The stored copy is rebuilt from bits,
    // channels and rate, so it equals a fresh PCM format, the tracks receive it and the
    // millisecond conversion uses the new rate.
    auto sloppy = BuildPCMFormat(16, 2, 22050);
    sloppy->nBlockAlign = 3;
    arranger.SetWaveFormat(sloppy);
    EXPECT_EQ(arranger.SampleRate(), TVxSampleRate::sr22050);
    EXPECT_EQ(arranger.WaveFormat(), BuildPCMFormat(16, 2, 22050));
    EXPECT_EQ(arranger.Track(2).WaveFormat(), BuildPCMFormat(16, 2, 22050));
    EXPECT_EQ(arranger.MsToSamples(1000), 22050);
}

// ---- locator, markers, switches ----------------------------------------------------------------

TEST_F(VxArranger, UserMovesFireTimeInfoThenTheirEvent)
{
    arranger.OnTimeInfo = [&](std::int32_t ms) { log.push_back("time " + std::to_string(ms)); };
    arranger.OnLocatorChanged = [&](std::int32_t v) { log.push_back("locator " + std::to_string(v)); };
    arranger.OnMarkerAChanged = [&](std::int32_t v) { log.push_back("A " + std::to_string(v)); };
    arranger.OnMarkerBChanged = [&](std::int32_t v) { log.push_back("B " + std::to_string(v)); };
    // A user move sends the time in milliseconds first, then its own event: 44100 samples is 1000
    // ms. A move to −1 sends no time. MarkersMoved reports B before A, each after its own time
    // (88200 is 2000 ms, 22050 is 500 ms).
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
    // Switching markers on discards earlier values and spans the whole time line.
    arranger.SetMarkerA(7);
    arranger.SetMarkerB(8);
    arranger.SetUseMarkers(true);
    EXPECT_EQ(arranger.MarkerA(), 0);
    EXPECT_EQ(arranger.MarkerB(), arranger.RangeMaxX());
}

TEST_F(VxArranger, GridWidthAndMasterValuesAreHeldToTheirRanges)
{
    // Zero, negative and NaN grid widths all become 1.0. Volume is held to 0..32768 and panning is
    // held at −32768 at the low end.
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

// Each case runs its steps on a fresh four-track arranger and compares the switches afterwards.
// Solo mutes every other track and unmutes its own. Switching it off unmutes the others, and a
// second solo replaces the first. Unmuting any track clears all solos but unmutes only that track.
// Muting the solo track keeps its solo flag, and switching off a solo that was never on changes
// nothing.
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
        // A fresh arranger per case keeps switch states from leaking between cases.
        TVxArranger fresh(4);
        for (const auto& step : c.steps)
            step(fresh);
        const SwitchState state = Switches(fresh);
        EXPECT_EQ(state.muted, c.muted) << c.name;
        EXPECT_EQ(state.solo, c.solo) << c.name;
    }
}

// ---- samples -----------------------------------------------------------------------------------

TEST_F(VxArranger, SamplesOfOneFileGetNumberedTitles)
{
    // The first sample's title is the file name in upper case. Later samples of that file get −1,
    // −2 whatever their track. With true, FileUseCount needs the same path; with false, a path of
    // the same name in any case is enough. TitleIsUsed matches the case exactly.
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

TEST_F(VxArranger, AFileIsUsedWhateverPathNamesIt)
{
    namespace fs = std::filesystem;
    // UsesFile asks whether the same file on disk is in use: a symbolic link, a hard link and a
    // path through ".." all name the placed file. A different file that only shares the name, or a
    // file that does not exist, does not count.
    const std::string file = Wave("take.wav");
    Place(0, 0, file);
    fs::create_directory(dir.File("sub"));
    fs::create_symlink(file, dir.File("link.wav"));
    fs::create_hard_link(file, dir.File("hard.wav"));
    const std::string sameName = Wave("sub/take.wav");

    struct Case {
        std::string path;
        bool used;
    };
    const Case cases[] = {
        { file, true },
        { dir.File("link.wav"), true },
        { dir.File("hard.wav"), true },
        { dir.File("sub/../take.wav"), true },
        { sameName, false }, // another file of the same name
        { dir.File("missing.wav"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(arranger.UsesFile(c.path), c.used) << c.path;
}

TEST_F(VxArranger, UniqueTitleSkipsTitlesInUseAndKeepsUserTitles)
{
    // The first sample is renamed to OTHER.WAV-1 before other.wav is placed.
    TVxSample& first = *Place(0, 0, Wave("take.wav"));
    first.SetTitle("OTHER.WAV-1");
    // A file whose name matches no sample but whose bare title is taken by another's title.
    const std::string other = Wave("other.wav");
    // The bare title is still free, so the first sample of other.wav takes it. The next one skips
    // −1, which is taken, and gets −2.
    EXPECT_EQ(Place(1, 0, other)->Title(), "OTHER.WAV");
    EXPECT_EQ(Place(2, 0, other)->Title(), "OTHER.WAV-2"); // -1 is in use

    TVxSample& work = arranger.PrepareSample(dir.File("take.wav"));
    work.SetTitle("Chorus");
    work.SetUserTitle(true);
    // A title marked as the user's own is kept on insert rather than replaced by a numbered one.
    EXPECT_EQ(arranger.InsertSample(work, 3)->Title(), "Chorus");
}

TEST_F(VxArranger, PreparedSampleStartsFreshAtZero)
{
    // PrepareSample hands out a work sample. A second call must clear everything set on the first:
    // volume back to 16384, no cuts, all flags off, fades on the start and the end, and the
    // arranger's output format.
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
    // A 22050 Hz file can be used and a 48000 Hz one cannot. A missing file throws instead of
    // returning false.
    EXPECT_TRUE(arranger.CanUseFile(Wave("a.wav", 100, 22050)));
    EXPECT_FALSE(arranger.CanUseFile(Wave("b.wav", 100, 48000)));
    EXPECT_THROW(arranger.CanUseFile(dir.File("missing.wav")), EVxWaveError);
}

TEST_F(VxArranger, InsertRefusesBadTracksAndSamplesThatDoNotFit)
{
    // Tracks 4 and −1 are outside the four tracks and give null. Only the one accepted insert
    // reports a count change.
    const std::string file = Wave("a.wav");
    int counts = 0;
    arranger.OnCountChanged = [&] { ++counts; };
    EXPECT_EQ(Place(4, 0, file), nullptr);
    EXPECT_EQ(Place(-1, 0, file), nullptr);
    ASSERT_NE(Place(0, 0, file), nullptr);
    // The first sample ends at kSecond, so a start one sample earlier overlaps it.
    EXPECT_EQ(Place(0, kSecond - 1, file), nullptr); // overlaps
    // A sample whose end falls exactly on RangeMaxX is refused, so the end must lie before it.
    EXPECT_EQ(Place(0, arranger.RangeMaxX() - kSecond, file), nullptr); // ends on RangeMaxX
    EXPECT_EQ(arranger.SampleCount(), 1);
    EXPECT_EQ(counts, 1);
}

TEST_F(VxArranger, SelectionAndRemoval)
{
    // Three samples are selected and the second one on track 0 is then deselected. After removal
    // it is the only one left and has moved to index 0 of its track.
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
    // While track 1 draws wave forms, an insert builds display data itself and reports progress up
    // to 100.
    arranger.SetTrackWaveForm(1, true);
    std::vector<int> percents;
    arranger.OnDataGenerate = [&](int percent, bool&) { percents.push_back(percent); };
    const TVxSample* drawn = Place(1, 0, Wave("drawn.wav"));
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(drawn->WaveForm());
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);

    // Setting the cancel flag still inserts the sample, but without a wave form. Track 0 draws
    // none, so its sample has none either.
    arranger.OnDataGenerate = [](int, bool& cancel) { cancel = true; };
    const TVxSample* cancelled = Place(1, 50000, Wave("cancelled.wav"));
    ASSERT_NE(cancelled, nullptr);
    EXPECT_FALSE(cancelled->WaveForm());
    EXPECT_FALSE(Place(0, 0, Wave("plain.wav"))->WaveForm());

    // A program that builds on a worker is told instead; valid data is used at once.
    std::vector<int> wanted;
    // With this handler set, the arranger asks for the track once and marks the sample pending
    // instead of building the data. A file whose display data is already valid is drawn at once
    // and asks for nothing more.
    arranger.OnDisplayDataWanted = [&](int track) { wanted.push_back(track); };
    const std::string later = Wave("later.wav");
    const TVxSample* pending = Place(1, 100000, later);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(wanted, std::vector<int> { 1 });
    EXPECT_FALSE(pending->WaveForm());
    EXPECT_TRUE(pending->DisplayDataPending());
    EXPECT_FALSE(IsDisplayDataValid(*pending));
    EXPECT_TRUE(Place(1, 150000, Wave("drawn.wav"))->WaveForm());
    EXPECT_EQ(wanted.size(), 1u);
}

TEST(VxArrangerThreads, ASetterOnAnotherThreadStopsTheProgram)
{
    // The threadsafe style runs the death test in a fresh process, which is needed because the
    // statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The main loop binding fixes which thread counts as the main thread. The setter on the second
    // thread must end the process.
    const auto setOnAWorker = [] {
        TVxMainLoop loop;
        TVxMainExecutorBinding binding(loop);
        TVxArranger arranger(2);
        arranger.SetLocator(5); // the main thread may
        std::thread([&] { arranger.SetLocator(10); }).join();
    };
    // Builds with assertions stop at the setter's own check; the others at the model's.
    EXPECT_DEATH(setOnAWorker(),
        "a setter of the arrangement called on a thread other than the main thread|IsMainThreadOrUnbound");
}

} // namespace
} // namespace vx
