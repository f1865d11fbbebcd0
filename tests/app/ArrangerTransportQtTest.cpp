// The main window's transport on the offscreen platform and the null driver (capturing what it
// plays, at eight times real time): play and stop by button and by Space, the locator following and
// returning, looping between markers A and B, a device that cannot open, stop while idle, and the
// level meters' menu.

#include "app/ArrangerForm.h"
#include "app/ArrangerPanel.h"
#include "app/DigitalMixerForm.h"
#include "app/FindMarkerForm.h"
#include "app/MeterPanel.h"
#include "app/TrackArea.h"
#include "app/TrackHeader.h"
#include "engine/VxNullDevice.h"
#include "engine/VxRender.h"
#include "tests/app/ScriptedPrompt.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace vx {
namespace {

using A = TPromptAnswer;
using test::Bytes;
using namespace std::chrono_literals;

// Every test opens a TArrangerForm whose audio goes to the null driver, with questions answered by
// a scripted prompt. Each test drives the form through its actions and the event loop.
class ArrangerTransportWindow : public ::testing::Test {
protected:
    void SetUp() override { Open(capture); }
    void TearDown() override
    {
        // Closing the form can ask a question; the scripted answer No is ready for it.
        prompt.answers = { A::No };
        form->close();
        form.reset();
        // The driver is cleared only after the form is destroyed, so the next test starts with no
        // driver set.
        SetCurrentAudioDriver(nullptr);
    }

    /// A window whose null device captures into `captureFile` (and fails when it cannot).
    void Open(const std::string& captureFile)
    {
        // A second Open first closes the form already shown, with the same No answer that TearDown
        // gives.
        if (form) {
            prompt.answers = { A::No };
            form->close();
            form.reset();
        }
        TVxNullDeviceOptions options;
        options.speed = 8.0;
        options.captureFile = captureFile;
        options.waitForBuffers = true;
        SetCurrentAudioDriver(std::make_shared<TVxNullDriver>(options));
        // The form keeps its settings in an ini file inside the temporary folder.
        form = std::make_unique<TArrangerForm>(prompt, dir.File("tapedeck.ini"));
        form->resize(1400, 900);
        form->show();
        form->activateWindow();
        QApplication::processEvents();
        // Clearing the list means a test sees only the questions its own steps raised.
        prompt.asked.clear(); // the question of closing the window before
    }

    TVxArranger& Arranger() { return form->Session().Arranger(); }
    // The action is found by its exact text, ampersands included. A miss is recorded as a failure.
    QAction* Action(const char* text)
    {
        for (QAction* action : form->findChildren<QAction*>())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no action " << text;
        return nullptr;
    }
    // The first menu on the menu bar is checked as the sign of whether the menus are enabled.
    bool FileMenuEnabled() { return form->menuBar()->actions().front()->isEnabled(); }

    /// Places a ramp wave; by default waits until the peak files the drop asks for are built (the
    /// busy guard would take the transport's buttons meanwhile).
    void Place(
        int track, std::int32_t start, const std::string& name, int frames, int first, bool settle = true)
    {
        const std::string path = dir.File(name);
        // A 16-bit, 44100 Hz stereo ramp of `frames` frames, starting at `first`.
        test::WriteBytes(path, test::SimpleWave(16, 2, 44100, test::Ramp16(frames, 2, first)));
        TVxSample& work = Arranger().PrepareSample(path);
        work.SetStartTime(start);
        work.SetFadeOutTime(work.EndTime());
        ASSERT_NE(Arranger().InsertSample(work, track), nullptr);
        // With settle false the event loop does not run here, so the work the drop asks for is
        // still pending when the test goes on.
        if (!settle)
            return;
        QApplication::processEvents();
        // The first processEvents lets the drop start its work; the second delivers what the
        // finished work posted.
        form->WaitForWork();
        QApplication::processEvents();
    }
    /// Two overlapping samples ending at frame 18000.
    void TwoSamples()
    {
        // a.wav covers frames 2000 to 18000 and b.wav covers 9000 to 18000, so both play together
        // from 9000.
        Place(0, 2000, "a.wav", 16000, 1);
        Place(2, 9000, "b.wav", 9000, 300);
    }

    /// Runs the event loop until `done` or a generous bound; calls `each` on every turn.
    bool RunUntil(const std::function<bool()>& done, const std::function<void()>& each = {})
    {
        QElapsedTimer clock;
        clock.start();
        // The 60-second bound stays well inside the watchdog's 180 seconds.
        while (!done() && clock.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (each)
                each();
            QTest::qWait(1);
        }
        // `done` is checked once more, so a condition met exactly at the bound still counts.
        return done();
    }
    bool RunUntilIdle(const std::function<void()>& each = {})
    {
        // Idle needs both conditions: the transport has stopped and its wave output is closed.
        return RunUntil(
            [this] { return !form->Transport().Playing() && !form->Transport().WaveOut().IsOpen(); }, each);
    }

    // The arrangement between `from` and `to` is rendered offline with its own main loop. The
    // audio of the result is returned, to be compared with what the device captured.
    Bytes Rendered(std::int32_t from, std::int32_t to)
    {
        TVxMainLoop loop;
        TVxMainExecutorBinding binding(loop);
        const std::string out = dir.File("render.wav");
        TVxRenderOptions options;
        options.range = { from, to };
        const TVxRenderResult result = RenderArrangement(Arranger(), out, options, loop);
        EXPECT_EQ(result.outcome, TVxRenderResult::TOutcome::Done) << result.error;
        return test::ReadWaveAudio(out);
    }

    test::Watchdog watchdog { std::chrono::seconds(180) };
    test::TempDir dir;
    // `capture` is declared after `dir`, so the folder exists when the capture path is built from
    // it.
    std::string capture = dir.File("capture.wav");
    test::ScriptedPrompt prompt;
    std::unique_ptr<TArrangerForm> form;
};

TEST_F(ArrangerTransportWindow, PlayShowsPlayingFollowsWithTheLocatorAndEndsWhereItBeganWithTheRender)
{
    TwoSamples();
    Arranger().SetLocator(1000);
    // Play ends at B; three seconds of it, so that the 50 ms position timer runs a few times at the
    // device's eight times real time.
    const std::int32_t end = 1000 + 3 * 44100;
    // Play ends at marker B, so the run lasts from 1000 to `end`.
    Arranger().SetMarkerB(end);
    Action("Play")->trigger();
    ASSERT_TRUE(form->Transport().Playing());
    EXPECT_TRUE(Action("Play")->isChecked());
    EXPECT_EQ(form->StatusWord(), "PLAY");
    EXPECT_FALSE(FileMenuEnabled()) << "the menus are off while playing";
    EXPECT_FALSE(form->Panel().Tracks().isEnabled());
    EXPECT_TRUE(form->Panel().Headers().isEnabled()) << "the track headers stay usable";
    EXPECT_TRUE(Action("Stop")->isEnabled());
    std::int32_t furthest = 0;
    // The furthest locator position seen on any turn of the loop shows that it moved during
    // playback.
    EXPECT_TRUE(RunUntilIdle([&] { furthest = std::max(furthest, Arranger().Locator()); }));

    EXPECT_GT(furthest, 1000) << "the locator followed playback";
    EXPECT_EQ(Arranger().Locator(), 1000) << "and returned to where it began";
    // Gtest builds the message after `<<` only when the check fails. front() is therefore read
    // only when `asked` is not empty.
    EXPECT_TRUE(prompt.asked.empty()) << "no underrun at the natural end: " << prompt.asked.front();
    EXPECT_FALSE(Action("Play")->isChecked());
    EXPECT_TRUE(FileMenuEnabled());
    EXPECT_TRUE(form->Panel().Tracks().isEnabled());
    EXPECT_NE(form->StatusWord(), "PLAY");
    // The captured audio must equal an offline render of the same range.
    EXPECT_TRUE(test::ReadWaveAudio(capture) == Rendered(1000, end)) << "what was played is the render";
}

TEST_F(ArrangerTransportWindow, AfterAMergePlayPlaysWhatItPlayedBefore)
{
    TwoSamples();
    Arranger().SetLocator(1000);
    const std::int32_t end = 1000 + 44100;
    Arranger().SetMarkerB(end);
    prompt.files.push_back(dir.File("merged.wav"));
    // The merge writes to the file the prompt supplies. The test waits until the form reports no
    // busy work.
    form->Merge(TVxMergeMode::All);
    ASSERT_TRUE(RunUntil([this] { return form->Busy() == TBusyWork::None; }));
    ASSERT_TRUE(std::filesystem::exists(dir.File("merged.wav")));
    EXPECT_EQ(Arranger().Locator(), 1000);

    Action("Play")->trigger();
    ASSERT_TRUE(form->Transport().Playing());
    EXPECT_TRUE(RunUntilIdle());
    EXPECT_TRUE(prompt.asked.empty()) << prompt.asked.front();
    EXPECT_TRUE(test::ReadWaveAudio(capture) == Rendered(1000, end));
}

TEST_F(ArrangerTransportWindow, SpacePlaysAndStopsAndTheLocatorReturns)
{
    // A 60-second wave keeps playback from ending by itself before Space stops it.
    Place(0, 0, "long.wav", 44100 * 60, 1);
    Arranger().SetLocator(500);
    QTest::keyClick(form.get(), Qt::Key_Space);
    ASSERT_TRUE(form->Transport().Playing());
    // 8192 frames past the start shows that the position timer, not just the start, moved the
    // locator.
    EXPECT_TRUE(RunUntil([this] { return Arranger().Locator() > 500 + 8192; }))
        << "the position timer moves it";
    QTest::keyClick(form.get(), Qt::Key_Space);
    EXPECT_TRUE(RunUntilIdle());
    EXPECT_EQ(Arranger().Locator(), 500);
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(ArrangerTransportWindow, TheMarkerListPlaysARegionFromItsStartToItsEndWithoutTheLoopMarkers)
{
    TwoSamples();
    TVxMarkerList& markers = Arranger().Markers();
    // The two markers, at 4000 and 9000, appear together as the single region line checked below.
    markers.AddMarker({ 1, 2, 4000, "Verse", "", false, true, 0, 0 });
    markers.AddMarker({ 2, 1, 9000, "Verse end", "", false, true, 0, 0 });
    Arranger().SetLocator(0);
    form->FindMarker();
    TFindMarkerForm& list = *form->MarkerWindow();
    ASSERT_EQ(list.Lines().size(), 1u) << "one line for the region";
    list.SelectMarker(list.Lines().front().Index);
    list.PlaySelected();
    ASSERT_TRUE(form->Transport().Playing());
    // Playing the region does not switch on the loop markers.
    EXPECT_FALSE(Arranger().LoopMarkers()) << "an explicit range loops back to its own start";
    EXPECT_EQ(form->Transport().StartPos(), 4000);
    EXPECT_TRUE(RunUntilIdle());

    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(Arranger().Locator(), 4000);
    // The capture holds only 4000 to 9000, even though the samples go on to 18000.
    EXPECT_TRUE(test::ReadWaveAudio(capture) == Rendered(4000, 9000)) << "the region and nothing after it";
}

TEST_F(ArrangerTransportWindow, StopWhileIdleRewindsToTheStart)
{
    Arranger().SetLocator(44100 * 3);
    Action("Stop")->trigger();
    // Stop with nothing playing moves the locator from three seconds back to 0.
    EXPECT_EQ(Arranger().Locator(), 0);
    EXPECT_EQ(form->StatusTime().toStdString(), "0:00.000") << "the time of 0 samples";
}

TEST_F(ArrangerTransportWindow, TheStatusWordBlinksWhilePlaying)
{
    Place(0, 0, "long.wav", 44100 * 60, 1);
    Action("Play")->trigger();
    ASSERT_TRUE(form->Transport().Playing());
    EXPECT_TRUE(form->StatusWordLit());
    // While playing, the status word must go dark and then light again within the RunUntil bound.
    EXPECT_TRUE(RunUntil([this] { return !form->StatusWordLit(); })) << "dark for a while";
    EXPECT_TRUE(RunUntil([this] { return form->StatusWordLit(); })) << "and lit again";
    Action("Stop")->trigger();
    EXPECT_TRUE(RunUntilIdle());
}

TEST_F(ArrangerTransportWindow, LoopPlaysBetweenMarkersAAndBAndStopsAtA)
{
    TwoSamples();
    Arranger().SetMarkerA(5000);
    Arranger().SetMarkerB(12000);
    Arranger().SetLocator(3000);
    // Checking the Loop action is enough to switch the transport to looping.
    Action("Loop")->setChecked(true);
    EXPECT_TRUE(form->Transport().Looping());
    // With a loop count of 1 the capture is 3000 to 12000 followed by one pass of 5000 to 12000,
    // which is how `expected` is built.
    form->Transport().WaveOut().SetLoopCount(1);
    Action("Play")->trigger();
    ASSERT_TRUE(form->Transport().Playing());
    EXPECT_TRUE(RunUntilIdle());

    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(Arranger().Locator(), 5000) << "the last pass began at A";
    Bytes expected = Rendered(3000, 12000);
    const Bytes pass = Rendered(5000, 12000);
    expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_TRUE(test::ReadWaveAudio(capture) == expected);
    EXPECT_TRUE(Action("Loop")->isChecked()) << "the loop button stays as the output loops";
}

TEST_F(ArrangerTransportWindow, ADeviceThatCannotOpenLeavesTheWindowIdle)
{
    // A capture file in a folder that does not exist makes the null device fail to open.
    Open(dir.File("missing-folder/capture.wav"));
    TwoSamples();
    Arranger().SetLocator(1000);
    Action("Play")->trigger();

    EXPECT_FALSE(form->Transport().Playing());
    EXPECT_FALSE(Action("Play")->isChecked());
    EXPECT_NE(form->StatusWord(), "PLAY");
    EXPECT_TRUE(FileMenuEnabled());
    EXPECT_TRUE(form->Panel().Tracks().isEnabled());
    EXPECT_EQ(Arranger().Locator(), 1000);
    // Exactly one question, the device's message, is asked.
    ASSERT_EQ(prompt.asked.size(), 1u) << "the device's message is shown once: " << prompt.asked.back();
    // After the pending events run, the transport is still not playing.
    QApplication::processEvents();
    EXPECT_FALSE(form->Transport().Playing());
}

TEST_F(ArrangerTransportWindow, TheTrackHeadersShowThePeaksOfTheTracksWhilePlaying)
{
    Place(1, 0, "loud.wav", 44100 * 60, 20000);
    Action("Play")->trigger();
    ASSERT_TRUE(form->Transport().Playing());
    EXPECT_TRUE(RunUntil([this] { return form->Panel().Headers().PeakDb(1) > -20; }))
        << "track 1 plays a ramp from 20000";
    // Track 0 holds nothing, so its meter stays at or below -42 dB.
    EXPECT_LE(form->Panel().Headers().PeakDb(0), -42) << "track 0 is silent";
    Action("Stop")->trigger();
    EXPECT_TRUE(RunUntilIdle());
    EXPECT_LE(form->Panel().Headers().PeakDb(1), -42) << "the meters fall back when playback stops";
}

TEST_F(ArrangerTransportWindow, DisplayDataWantedWhilePlayingIsBuiltAfterTheStopSoThatStopStaysUsable)
{
    Arranger().SetTrackWaveForm(0, true);
    // Track 0 shows wave forms, so the dropped sample wants peaks. settle is false, so they are
    // not built before Play.
    Place(0, 0, "long.wav", 44100 * 30, 1, false);
    Action("Play")->trigger();
    ASSERT_TRUE(form->Transport().Playing());
    form->Refresh(); // as a sample dropped just before play asks for its peaks
    // While playing, the request leaves the form not busy, so Stop stays enabled.
    EXPECT_EQ(form->Busy(), TBusyWork::None);
    EXPECT_TRUE(Action("Stop")->isEnabled());
    Action("Stop")->trigger();
    EXPECT_TRUE(RunUntilIdle());
    // After the stop, the peaks are either being built or already in place.
    EXPECT_TRUE(RunUntil([this] {
        return form->Busy() == TBusyWork::Peaks || Arranger().Track(0).Sample(0).CheckDisplayData();
    })) << "the peaks are built once playback ended";
    // The wait keeps TearDown from closing the form while the peaks are still being built.
    form->WaitForWork();
}

TEST_F(ArrangerTransportWindow, TheSensitivityMenuSetsTheScaleAndBothMeters)
{
    TMeterPanel& meters = form->Meters();
    struct Case {
        const char* caption;
        int decibels;
        int ticks;
    };
    // Each menu caption gives the dB range and the tick count the scale must show. Both channel
    // meters must follow the same sensitivity.
    for (const Case c :
        { Case { "-24 to 0 dB", -24, 9 }, Case { "-42 to 0 dB", -42, 15 }, Case { "-60 to 0 dB", -60, 21 },
            Case { "-78 to 0 dB", -78, 14 }, Case { "-90 to 0 dB", -90, 16 } }) {
        QAction* item = nullptr;
        for (QAction* action : meters.Menu().actions())
            if (action->text() == c.caption)
                item = action;
        ASSERT_NE(item, nullptr) << c.caption;
        item->trigger();
        EXPECT_TRUE(item->isChecked());
        EXPECT_EQ(meters.ScaleSensitivity(), c.decibels);
        EXPECT_EQ(meters.ScaleTicks(), c.ticks);
        EXPECT_EQ(meters.Channel(0).Sensitivity(), c.decibels);
        EXPECT_EQ(meters.Channel(1).Sensitivity(), c.decibels);
    }
}

TEST_F(ArrangerTransportWindow, HoldPeaksAndTheClipLabelsFollowTheirMenu)
{
    TMeterPanel& meters = form->Meters();
    const auto item = [&](const char* caption) {
        for (QAction* action : meters.Menu().actions())
            if (action->text() == caption)
                return action;
        return static_cast<QAction*>(nullptr);
    };
    // The first trigger of Hold Peaks gives a delay of 20 and a speed of 1; the second gives a
    // delay of 0 and a speed of 3.
    item("&Hold Peaks")->trigger();
    EXPECT_EQ(meters.Channel(0).Hold().delay, 20);
    EXPECT_EQ(meters.Channel(1).Hold().speed, 1);
    item("&Hold Peaks")->trigger();
    EXPECT_EQ(meters.Channel(0).Hold().delay, 0);
    EXPECT_EQ(meters.Channel(1).Hold().speed, 3);

    TVxLevelReading reading;
    reading.channels = 2;
    // Only channel 1 carries a reading of 32768 with its flag set, so only it is shown as clipped.
    reading.channel[1] = { 32768, true };
    meters.Show(reading);
    EXPECT_TRUE(meters.ClipShown());
    EXPECT_FALSE(meters.ChannelClipped(0));
    EXPECT_TRUE(meters.ChannelClipped(1));
    item("&Reset Clip")->trigger();
    EXPECT_FALSE(meters.ClipShown());
    EXPECT_FALSE(meters.ChannelClipped(1));
}

TEST_F(ArrangerTransportWindow, TheDigitalMixerChangesTheTracksAndShowsTheirPeaksInsteadOfTheHeaders)
{
    // The mixer is opened through View > &Digital Mixer, as a user would open it.
    QAction* open = nullptr;
    for (QAction* menu : form->menuBar()->actions())
        if (menu->text() == "&View")
            for (QAction* action : menu->menu()->actions())
                if (action->text() == "&Digital Mixer")
                    open = action;
    ASSERT_NE(open, nullptr);
    open->trigger();
    TDigitalMixerForm* mixer = form->MixerWindow();
    ASSERT_NE(mixer, nullptr);
    EXPECT_TRUE(mixer->isVisible());
    // The mixer has one strip for each track of the arrangement.
    EXPECT_EQ(mixer->StripCount(), Arranger().NumTracks());

    struct Case {
        const char* control;
        std::function<void()> change;
        std::function<bool()> applied;
    };
    // Each case pairs a mixer control with the arrangement value it must set at once.
    const Case cases[] = {
        { "volume", [&] { mixer->SetVolume(2, 8192); }, [&] { return Arranger().TrackVolume(2) == 8192; } },
        { "panning", [&] { mixer->SetPanning(0, -16384); },
            [&] { return Arranger().TrackPanning(0) == -16384; } },
        { "mute", [&] { mixer->SetMuted(1, true); }, [&] { return Arranger().TrackMuted(1); } },
        { "solo", [&] { mixer->SetSolo(3, true); }, [&] { return Arranger().TrackSolo(3); } },
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_TRUE(c.applied()) << c.control;
    }
    // The solo of track 3 and the mute of track 1 are taken back before track 1 plays.
    mixer->SetSolo(3, false);
    mixer->SetMuted(1, false);

    Place(1, 0, "loud.wav", 44100 * 60, 20000);
    Action("Play")->trigger();
    ASSERT_TRUE(form->Transport().Playing());
    EXPECT_TRUE(RunUntil([&] { return mixer->PeakDb(1) > -20; })) << "the mixer's meter of track 1";
    // While the mixer shows the peaks, track 1's header meter stays at or below -42 dB.
    EXPECT_LE(form->Panel().Headers().PeakDb(1), -42) << "the headers stay dark while the mixer shows";
    Action("Stop")->trigger();
    EXPECT_TRUE(RunUntilIdle());
    // After the stop, the mixer's meter of track 1 falls to -60 dB or below.
    EXPECT_LE(mixer->PeakDb(1), -60);
}

} // namespace
} // namespace vx
