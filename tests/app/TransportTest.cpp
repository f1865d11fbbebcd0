// The playback chain of the main window on the null driver: what it plays is what the offline render
// writes for the same range (also looped between markers A and B), the locator follows playback and
// returns to where it began, a device that cannot open leaves everything as it was, and the device
// and buffer settings go to and from a project's options.

#include "app/Transport.h"

#include "engine/VxNullDevice.h"
#include "engine/VxRender.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

// Each test gets its own temp folder, main loop and four-track arranger, so captures, renders and
// loop counts never carry over between tests.
class TransportOnNullDevice : public testing::Test {
protected:
    TransportOnNullDevice()
    {
        // The driver is chosen before any transport exists, because Transport() creates the
        // transport lazily and it must see the driver that is current at that moment.
        UseDriver(m_capture);
        // Sixty seconds at 44100 frames a second, 2 646 000, which leaves the samples and every
        // range the tests play well inside the arrangement.
        arranger.SetRangeMaxX(60 * 44100);
    }
    ~TransportOnNullDevice() override
    {
        // The transport goes first, while the null driver is still the current one, and only then
        // is the driver cleared for the next test.
        transport.reset();
        SetCurrentAudioDriver(nullptr);
    }

    /// The null driver at eight times real time, capturing into `capture`, never playing zeros for
    /// a late output (the capture is then exactly what the chain delivered).
    static void UseDriver(const std::string& capture)
    {
        TVxNullDeviceOptions options;
        options.speed = 8.0;
        options.captureFile = capture;
        options.waitForBuffers = true;
        SetCurrentAudioDriver(std::make_shared<TVxNullDriver>(options));
    }

    /// The transport, made after the driver is chosen, playing `arranger`, with its events counted.
    TTransport& Transport()
    {
        // Created on first use, so a test can still switch the driver (as the failed-open case
        // does) before this runs.
        if (!transport) {
            transport = std::make_unique<TTransport>();
            transport->SetArranger(&arranger);
            transport->OnError = [this](const std::string& message) { errors.push_back(message); };
            // The locator is recorded at the moment a new pass is taken over, which the loop test
            // compares with marker A.
            transport->OnLooped = [this] { loopLocators.push_back(arranger.Locator()); };
            transport->OnPlayStop = [this] { ++stops; };
        }
        return *transport;
    }

    /// Two overlapping samples, one quieter and panned, so that the mix is no copy of either.
    void TwoSamples()
    {
        // The first sample lies on track 0 from 2000 to 17000, and the second on track 2 from 9000
        // to 18000, so the two overlap between 9000 and 17000.
        Place(0, 2000, "a.wav", 15000, 1);
        TVxSample& b = Place(2, 9000, "b.wav", 9000, 300);
        b.SetPanning(-7000);
        b.SetVolume(20000);
    }
    TVxSample& Place(int track, std::int32_t start, const std::string& name, int frames, int first)
    {
        const std::string path = dir.File(name);
        test::WriteBytes(path, test::SimpleWave(16, 2, 44100, test::Ramp16(frames, 2, first)));
        TVxSample& work = arranger.PrepareSample(path);
        work.SetStartTime(start);
        work.SetFadeOutTime(work.EndTime());
        // InsertSample answers null when it refuses the sample, and throwing turns that into a
        // test failure instead of a null reference.
        TVxSample* placed = arranger.InsertSample(work, track);
        if (!placed)
            throw std::runtime_error("sample refused");
        return *placed;
    }

    // Renders the same arranger, offline through the same main loop, into one shared file. Each
    // call overwrites that file, so its bytes are read back before the next call.
    Bytes Rendered(std::int32_t from, std::int32_t to)
    {
        const std::string out = dir.File("render.wav");
        TVxRenderOptions options;
        options.range = { from, to };
        const TVxRenderResult result = RenderArrangement(arranger, out, options, loop);
        EXPECT_EQ(result.outcome, TVxRenderResult::TOutcome::Done) << result.error;
        return test::ReadWaveAudio(out);
    }

    /// Runs the main loop until playback has stopped and WaveOut closed.
    void RunUntilStopped()
    {
        // Waiting for WaveOut to close as well as for playback to end means the capture file is
        // read only once the device has let go of it.
        EXPECT_TRUE(
            loop.RunUntil([this] { return !transport->Playing() && !transport->WaveOut().IsOpen(); }, 60s));
    }

    test::Watchdog watchdog { 120s };
    test::TempDir dir;
    std::string m_capture = dir.File("capture.wav");
    TVxMainLoop loop;
    TVxMainExecutorBinding binding { loop };
    TVxArranger arranger { 4 };
    std::unique_ptr<TTransport> transport;
    std::vector<std::string> errors;
    std::vector<std::int32_t> loopLocators;
    int stops = 0;
};

// A start of -1 plays from the locator, which is why StartPos equals the locator that was set just
// before.
TEST_F(TransportOnNullDevice, PlaysWhatTheRenderWritesMovesTheLocatorAndReturnsItWithoutAnUnderrun)
{
    TwoSamples();
    const std::int32_t start = 1000;
    const std::int32_t end = 18000; // inside the first sample, past the second
    arranger.SetLocator(start);
    std::vector<std::int32_t> seen;
    Transport().OnPlayStart = [this] { EXPECT_TRUE(transport->WaveOut().IsStarted()); };
    ASSERT_TRUE(Transport().PlayRange(-1, end, false));
    EXPECT_TRUE(Transport().Playing());
    EXPECT_EQ(Transport().StartPos(), start);
    EXPECT_TRUE(arranger.LoopMarkers()) << "without an explicit range loops go between A and B";
    // The window's position timer, as the main loop runs it.
    EXPECT_TRUE(loop.RunUntil(
        [&] {
            // UpdatePosition yields a position only while playback is being followed, so each poll
            // adds at most one value to the list.
            if (const auto position = transport->UpdatePosition())
                seen.push_back(position->currentPos);
            return !transport->Playing();
        },
        60s, 2ms));
    RunUntilStopped();

    // gtest streams the message only when the check fails, so front() is reached only when errors
    // is not empty.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(arranger.Locator(), start) << "the locator returns to where playback began";
    EXPECT_EQ(arranger.HelpLocator(), -1);
    ASSERT_FALSE(seen.empty());
    EXPECT_GT(seen.back(), start) << "the locator followed playback";
    EXPECT_LE(seen.back(), end);
    // Positions are polled every 2 ms and must never move backwards during one forward run.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const Bytes played = test::ReadWaveAudio(m_capture);
    const Bytes expected = Rendered(start, end);
    EXPECT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected) << "what was played is the render of the range";
}

// The expected audio is start..B (9000 frames), then two passes of A..B (7000 frames each), 23000
// frames in all.
TEST_F(TransportOnNullDevice, LoopsBetweenMarkersAAndBAndStopsAtMarkerAAfterTheLastPass)
{
    TwoSamples();
    const std::int32_t a = 5000, b = 12000, start = 3000;
    arranger.SetMarkerA(a);
    arranger.SetMarkerB(b);
    arranger.SetLocator(start);
    Transport().SetLooping(true);
    Transport().WaveOut().SetLoopCount(2); // two more passes of A..B, then the end
    ASSERT_TRUE(Transport().PlayRange(-1, arranger.RangeMaxX(), false));
    RunUntilStopped();

    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_FALSE(loopLocators.empty()) << "a new pass was taken over";
    for (const std::int32_t at : loopLocators)
        EXPECT_EQ(at, a) << "each pass starts at marker A";
    EXPECT_EQ(Transport().StartPos(), a);
    // After the last pass the locator goes back to marker A and not to 3000, because StartPos
    // follows the pass that was taken over last.
    EXPECT_EQ(arranger.Locator(), a) << "the locator returns to where the last pass began";
    Bytes expected = Rendered(start, b);
    const Bytes pass = Rendered(a, b);
    for (int i = 0; i < 2; ++i)
        expected.insert(expected.end(), pass.begin(), pass.end());
    const Bytes played = test::ReadWaveAudio(m_capture);
    EXPECT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected) << "start..B, then A..B twice";
}

TEST_F(TransportOnNullDevice, AnExplicitRangeLoopsBackToItsStartWithoutTheMarkers)
{
    TwoSamples();
    arranger.SetLocator(0);
    Transport().SetLooping(true);
    Transport().WaveOut().SetLoopCount(1);
    // The third argument marks the range as explicit, so the loop runs from 4000 back to 4000 and
    // marker looping is switched off.
    ASSERT_TRUE(Transport().PlayRange(4000, 9000, true));
    EXPECT_FALSE(arranger.LoopMarkers());
    EXPECT_EQ(Transport().StartPos(), 4000);
    RunUntilStopped();

    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(arranger.Locator(), 4000);
    Bytes expected = Rendered(4000, 9000);
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_TRUE(test::ReadWaveAudio(m_capture) == expected) << "the range twice";
}

// A thirty-second sample keeps playback going long enough for Stop to arrive in the middle of it.
TEST_F(TransportOnNullDevice, StopEndsPlaybackAndReturnsTheLocator)
{
    Place(0, 0, "long.wav", 44100 * 30, 1);
    arranger.SetLocator(700);
    ASSERT_TRUE(Transport().PlayRange(-1, arranger.RangeMaxX(), false));
    EXPECT_TRUE(loop.RunUntil(
        [this] {
            transport->UpdatePosition();
            // More than 4096 frames past 700 shows that playback really advanced before Stop is
            // called.
            return arranger.Locator() > 700 + 4096;
        },
        60s, 2ms));
    Transport().Stop();
    RunUntilStopped();
    EXPECT_FALSE(Transport().Playing());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(arranger.Locator(), 700);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(TransportOnNullDevice, PauseHoldsThePositionAndPlayGoesOn)
{
    Place(0, 0, "long.wav", 44100 * 30, 1);
    arranger.SetLocator(0);
    ASSERT_TRUE(Transport().PlayRange(-1, arranger.RangeMaxX(), false));
    // Waits for more than 8192 frames to be played, so the pause comes in the middle of playback
    // and not before it starts.
    EXPECT_TRUE(loop.RunUntil([this] { return transport->WaveOut().Position() > 8192; }, 60s));
    Transport().Pause();
    EXPECT_TRUE(Transport().Paused());
    EXPECT_TRUE(Transport().Playing());
    // While paused, Playing stays true and Paused is set, but UpdatePosition yields nothing.
    EXPECT_FALSE(Transport().UpdatePosition()) << "the position is not followed while paused";
    // PlayRange on a paused transport continues playback and clears the paused state.
    ASSERT_TRUE(Transport().PlayRange(-1, arranger.RangeMaxX(), false)) << "play restarts";
    EXPECT_FALSE(Transport().Paused());
    Transport().Stop();
    RunUntilStopped();
    EXPECT_EQ(arranger.Locator(), 0);
}

// A device that cannot open: playback never counts as running and what the start changed is put
// back.
struct FailedOpen {
    const char* what;
    bool missingCaptureFolder; ///< else an output device number the driver does not offer
};

// Reuses the null-device fixture and runs each test once for every FailedOpen value.
class TransportFailedOpen : public TransportOnNullDevice, public testing::WithParamInterface<FailedOpen> { };

// Each case first sets the locator, the loop switch, the mixer's play end and its loop start to
// odd values, then checks that the failed start gave every one of them back.
TEST_P(TransportFailedOpen, LeavesPlayingFalseAndRestoresLocatorRangeAndLoopSwitch)
{
    TwoSamples();
    // A capture path in a folder that does not exist makes the null driver fail at open. The
    // driver is replaced before Transport() builds the transport.
    if (GetParam().missingCaptureFolder)
        UseDriver(dir.File("no-such-folder/capture.wav"));
    Transport();
    if (!GetParam().missingCaptureFolder)
        Transport().WaveOut().SetDeviceID(5);
    arranger.SetLocator(123);
    arranger.SetLoopMarkers(false);
    Transport().WaveMixer().SetPlayEnd(777);
    Transport().WaveMixer().SetLoopStart(55);
    int opens = 0, closes = 0;
    Transport().OnPlayOpen = [&] { ++opens; };
    Transport().OnPlayClose = [&] { ++closes; };

    EXPECT_FALSE(Transport().PlayRange(4000, 9000, false));
    // The loop runs for no time, so whatever the failed start posted to it runs before the checks.
    loop.RunFor(0ms);

    EXPECT_FALSE(Transport().Playing());
    EXPECT_FALSE(Transport().WaveOut().IsOpen());
    EXPECT_EQ(opens, closes) << "whatever the window did at open is undone";
    EXPECT_EQ(arranger.Locator(), 123);
    EXPECT_FALSE(arranger.LoopMarkers());
    EXPECT_EQ(Transport().WaveMixer().PlayEnd(), 777);
    EXPECT_EQ(Transport().WaveMixer().LoopStart(), 55);
    ASSERT_EQ(errors.size(), 1u) << "one message";
    EXPECT_FALSE(errors.front().empty());
    EXPECT_FALSE(Transport().UpdatePosition());
}

// The instances are named "capture" and "device" after their what field.
INSTANTIATE_TEST_SUITE_P(Devices, TransportFailedOpen,
    testing::Values(FailedOpen { "capture", true }, FailedOpen { "device", false }),
    [](const testing::TestParamInfo<FailedOpen>& info) { return std::string(info.param.what); });

// A device the driver offers is kept and confirmed with true. Any other number, negative ones
// included, is refused with false and the play device becomes kMapperId.
TEST_F(TransportOnNullDevice, ADeviceTheDriverDoesNotOfferFallsBackToTheDefault)
{
    struct Case {
        TVxDeviceId stored;
        bool offered;
        TVxDeviceId taken;
    };
    // The null driver offers one output device, number 0.
    for (const Case c : { Case { kMapperId, true, kMapperId }, Case { 0, true, 0 },
             Case { 1, false, kMapperId }, Case { 40, false, kMapperId }, Case { -2, false, kMapperId } }) {
        EXPECT_EQ(Transport().SetPlayDevice(c.stored), c.offered) << c.stored;
        EXPECT_EQ(Transport().PlayDevice(), c.taken) << c.stored;
    }
}

// The options go in and come back out unchanged. OutBuffers sets the WaveOut buffer count and
// OutCache sets the ring buffer's.
TEST_F(TransportOnNullDevice, TakesAndGivesTheOutputOptionsOfAProject)
{
    TVxProjectOptions stored;
    stored.OutDevice = 0;
    stored.OutBuffers = 12;
    stored.OutCache = 20;
    stored.OutBias = -256;
    stored.OutInterpolate = true;
    stored.Looping = true;
    EXPECT_TRUE(Transport().ApplyOptions(stored));
    EXPECT_EQ(Transport().WaveOut().NumBuffers(), 12);
    EXPECT_EQ(Transport().PlayRingBuffer().NumBuffers(), 20);
    EXPECT_TRUE(Transport().WaveOut().Looping());
    TVxProjectOptions given;
    Transport().CollectOptions(given);
    EXPECT_EQ(given.OutDevice, 0);
    EXPECT_EQ(given.OutBuffers, 12);
    EXPECT_EQ(given.OutCache, 20);
    EXPECT_EQ(given.OutBias, -256);
    EXPECT_TRUE(given.OutInterpolate);
    EXPECT_TRUE(given.Looping);
}

} // namespace
} // namespace vx
