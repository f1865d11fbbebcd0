/*
 * Tests of the mix engine through MixFixture. Each test places generated wave files on tracks,
 * sets arranger and engine options, then pulls 16-bit stereo buffers and compares the frames with
 * values worked out in the test. Master stage arithmetic is reproduced here with Master, so
 * expected outputs follow the engine's own integer gains and saturation. Later groups cover
 * time-line positions, marker and sample loops, muting and selection, per-track peak groups,
 * resampled and decoded sources, changes made while a player thread pulls, and byte-for-byte
 * equality through a ring buffer.
 */
#include "engine/VxMixEng.h"

#include "core/VxMainThread.h"
#include "engine/VxRingBf.h"
#include "tests/engine/MixTestSupport.h"
#include "tests/support/MainLoopFixture.h"
#include "tests/support/Watchdog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace vx {
namespace {

using test::Constant;
using test::Frame;
using test::LoopRequest;
using test::Ramp;

// Each frame is two 16-bit samples, so 4096 bytes / 4 = 1024 frames.
constexpr std::int32_t kPullBytes = 4096; // 1024 frames

/// The master stage in the engine's own integer terms: the gains of PanToGains and a 64-bit
/// product shifted by 14, saturated.
std::int16_t Master(std::int64_t sum, std::int32_t gain)
{
    // A gain of 16384 is unity after the shift by 14. Two full-scale tracks sum to 65534, and
    // 65534 × 16384 >> 14 = 65534, which clamps to 32767.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>((sum * gain) >> 14, -32768, 32767));
}

using MixEngine = test::MixFixture;

// ---- the master stage ---------------------------------------------------------------------------

struct MasterCase {
    // Test label, shown by PrintTo in failure output.
    const char* what;
    std::vector<Frame> tracks; ///< one constant frame per track
    std::int32_t volume;
    std::int32_t panning;
    bool ignoreVolume;
    std::int32_t leftGain; ///< expected gains (PanToGains with range 32768, rounded half away)
    std::int32_t rightGain;
    bool overflow;
};

void PrintTo(const MasterCase& c, std::ostream* out)
{
    *out << c.what;
}

// Combines the mix fixture with a parameter so each MasterCase gets a fresh engine and arranger.
class MasterStage : public test::MixFixture, public ::testing::WithParamInterface<MasterCase> { };

TEST_P(MasterStage, SumsScalesAndSaturatesEveryFrame)
{
    const MasterCase& c = GetParam();
    std::int64_t sumLeft = 0;
    std::int64_t sumRight = 0;
    for (std::size_t i = 0; i < c.tracks.size(); ++i) {
        const Frame value = c.tracks[i];
        Place(static_cast<int>(i), 0,
            Wave("t" + std::to_string(i) + ".wav", Constant(3000, value.left, value.right)));
        sumLeft += value.left;
        sumRight += value.right;
    }
    arranger.SetMasterVolume(c.volume);
    arranger.SetMasterPanning(c.panning);
    engine.SetIgnoreVolume(c.ignoreVolume);
    const auto got = Play(0, kPullBytes, 2000).frames;
    // Asking for 2000 frames in pulls of 1024 comes back as two whole pulls, 2048 frames.
    ASSERT_EQ(got.size(), 2048u);
    const Frame want { Master(sumLeft, c.leftGain), Master(sumRight, c.rightGain) };
    // The tracks are constant, so all 2048 frames must match the single predicted frame. Overflow
    // must be set exactly when the sum saturated: three tracks at 32767 and gain 32768 give
    // 196602, clamped to 32767 with the sign kept.
    EXPECT_EQ(std::count(got.begin(), got.end(), want), 2048) << want;
    EXPECT_EQ(engine.Overflow(), c.overflow);
}

// The gains in each case are the expected ones, not inputs. In the last case IgnoreVolume gives
// 16384 on both sides despite volume 4000 and panning 20000. At panning -3, volume 10000 yields a
// right gain of 9999.
INSTANTIATE_TEST_SUITE_P(Cases, MasterStage,
    ::testing::Values(MasterCase { "two full-scale tracks clip", { { 32767, -32768 }, { 32767, -32768 } },
                          16384, 0, false, 16384, 16384, true },
        MasterCase {
            "volume 32768 doubles", { { 1000, -3000 }, { 234, 17 } }, 32768, 0, false, 32768, 32768, false },
        MasterCase { "three full-scale tracks at double volume keep their sign",
            { { 32767, -32768 }, { 32767, -32768 }, { 32767, -32768 } }, 32768, 0, false, 32768, 32768,
            true },
        MasterCase { "panning fully left silences the right", { { 1000, 1000 } }, 16384, -32768, false, 16384,
            0, false },
        MasterCase { "panning fully right silences the left", { { 1000, 1000 } }, 16384, 32768, false, 0,
            16384, false },
        MasterCase { "panning rounds half away from zero", { { 30001, 30001 } }, 10000, -3, false, 10000,
            9999, false },
        MasterCase { "IgnoreVolume mixes at unity", { { 300, -700 }, { 5, 6 } }, 4000, 20000, true, 16384,
            16384, false }),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Silence does not stall the transport: Position still advances by the 1024 frames pulled.
TEST_F(MixEngine, MasterVolumeZeroOrNoTracksGiveSilenceAndPositionMovesOn)
{
    Place(0, 0, Wave("a.wav", Constant(2000, 500, 500)));
    arranger.SetMasterVolume(0);
    const auto got = Play(0, kPullBytes, 1024);
    EXPECT_EQ(got.frames, Constant(1024, 0, 0));
    EXPECT_EQ(engine.Position(), 1024);
}

// ---- positions and the time line ----------------------------------------------------------------

TEST_F(MixEngine, ASampleAloneAtUnityPlaysExactlyItsOwnFramesAfterExactlyItsLeadingSilence)
{
    const auto audio = Ramp(5000);
    Place(0, 1000, Wave("a.wav", audio));
    engine.SetPlayEnd(7000);
    // Pull sizes from a single 4-byte frame up to 65536 bytes must all give the same 7000 frames:
    // 1000 silent, the 5000-frame ramp, then 1000 silent up to PlayEnd. Close before each run
    // restarts from the beginning.
    for (const std::int32_t bytes : { 4, 12, 4096, 3000 * 4, 65536 }) {
        engine.Close();
        const auto got = Play(0, bytes, 100000);
        ASSERT_EQ(got.frames.size(), 7000u) << bytes;
        EXPECT_TRUE(got.ended);
        std::vector<Frame> want = Constant(1000, 0, 0);
        want.insert(want.end(), audio.begin(), audio.end());
        want.resize(7000);
        EXPECT_EQ(got.frames, want) << "pulls of " << bytes << " bytes";
    }
}

TEST_F(MixEngine, SamplesOfATrackFollowEachOtherWithTheGapsBetweenThemSilent)
{
    const auto first = Ramp(700);
    const auto second = Ramp(900, 5000);
    Place(1, 300, Wave("a.wav", first));
    // The first sample covers frames 300 to 999, so this one starts with no gap between them.
    Place(1, 1000, Wave("b.wav", second)); // right after the first
    Place(1, 2500, Wave("c.wav", first));
    engine.SetPlayEnd(3300);
    const auto got = Play(0, 1000, 100000).frames;
    std::vector<Frame> want(3300);
    std::copy(first.begin(), first.end(), want.begin() + 300);
    std::copy(second.begin(), second.end(), want.begin() + 1000);
    std::copy(first.begin(), first.end(), want.begin() + 2500);
    EXPECT_EQ(got, want);
}

TEST_F(MixEngine, PlaybackEnteredInsideASampleStartsAtTheMatchingFrame)
{
    const auto audio = Ramp(4000);
    Place(2, 1000, Wave("a.wav", audio));
    engine.SetPlayEnd(5000);
    // Time 2500 is 1500 frames into a sample placed at 1000, and the last frame played, 4999, is
    // its frame 3999.
    const auto got = Play(2500, kPullBytes, 100000).frames;
    ASSERT_EQ(got.size(), 2500u);
    EXPECT_EQ(got.front(), audio[1500]);
    EXPECT_EQ(got[2499], audio[3999]);
}

// Starting exactly at PlayEnd still mixes one frame. A 3-byte buffer cannot hold a 4-byte frame,
// so it receives nothing.
TEST_F(MixEngine, APullAtTheEndStillMixesOneFrameAndABufferBelowAFrameGetsNothing)
{
    Place(0, 0, Wave("a.wav", Ramp(100)));
    engine.SetPlayEnd(10);
    auto got = Play(10, kPullBytes, 100000);
    EXPECT_EQ(got.frames.size(), 1u);
    EXPECT_TRUE(got.ended);

    engine.Close();
    got = Play(0, 3, 100000);
    EXPECT_TRUE(got.frames.empty());
}

// A 65536-byte request is cut to 1024 frames per pull by the smaller work buffers, so 8192 frames
// take 8 pulls. The shared size is restored afterwards because it outlives this fixture.
TEST_F(MixEngine, APullIsBoundedByTheWorkBuffers)
{
    const auto audio = Ramp(9000);
    Place(0, 0, Wave("a.wav", audio));
    SetSharedBufferSize(4096);
    engine.SetBufferSize(2048);
    const auto got = Play(0, 65536, 8192);
    SetSharedBufferSize(kDefaultSharedBufferSize);
    EXPECT_EQ(got.pulls, 8) << "1024 frames a pull";
    EXPECT_EQ(got.frames, std::vector<Frame>(audio.begin(), audio.begin() + 8192));
}

// ---- looping ------------------------------------------------------------------------------------

class Looping : public test::MixFixture {
protected:
    // Turns on marker use and looping between the two markers given.
    void LoopBetweenMarkers(std::int32_t markerA, std::int32_t markerB)
    {
        arranger.SetUseMarkers(true);
        arranger.SetMarkerA(markerA);
        arranger.SetMarkerB(markerB);
        arranger.SetLoopMarkers(true);
    }
};

// Loop count 2 gives frames 0 to 399, then 100 to 399 twice. The wraps land at output frames 400
// and 700, and playback then ends.
TEST_F(Looping, BetweenMarkersWithLoopCountNPlaysTheLoopNPlusOneTimes)
{
    const auto audio = Ramp(1000);
    Place(0, 0, Wave("a.wav", audio));
    LoopBetweenMarkers(100, 400);
    const auto got = Play(0, 1000, 100000, LoopRequest { true, 2 });
    std::vector<Frame> want(audio.begin(), audio.begin() + 400);
    for (int pass = 0; pass < 2; ++pass)
        want.insert(want.end(), audio.begin() + 100, audio.begin() + 400);
    EXPECT_EQ(got.frames, want);
    EXPECT_EQ(got.wrapsAt, (std::vector<std::size_t> { 400, 700 }));
    EXPECT_TRUE(got.ended);
}

// Starting at 500, past marker B at 400, the end is PlayEnd 600. The frame after audio[599] is
// therefore the wrap target.
TEST_F(Looping, BeyondMarkerBTheEndIsPlayEndAndAWrapGoesToLoopStart)
{
    const auto audio = Ramp(1000);
    Place(0, 0, Wave("a.wav", audio));
    LoopBetweenMarkers(100, 400);
    engine.SetPlayEnd(600);
    engine.SetLoopStart(50);
    // From 500 the end is PlayEnd; the wrap goes to MarkerA while looping between markers...
    auto got = Play(500, 1000, 400, LoopRequest { true, 0 });
    ASSERT_GE(got.frames.size(), 400u);
    EXPECT_EQ(got.frames[99], audio[599]);
    EXPECT_EQ(got.frames[100], audio[100]);
    // ... and to LoopStart when not.
    engine.Close();
    arranger.SetLoopMarkers(false);
    got = Play(500, 1000, 200, LoopRequest { true, 0 });
    EXPECT_EQ(got.frames[100], audio[50]);
}

// The loop end of 7000 makes the 1000-frame sample repeat five times from 2000. Entering at 4500
// starts at sample frame 2500 % 1000 = 500 of the third pass.
TEST_F(Looping, ASampleEnteredInsideALaterPassResumesThere)
{
    const auto audio = Ramp(1000);
    TVxSample& sample = Place(3, 2000, Wave("a.wav", audio));
    sample.SetLooped(true);
    sample.SetTimes(-1, -1, 2000 + 5000, 2000 + 5000);
    ASSERT_EQ(sample.EndTime(), 7000);
    engine.SetPlayEnd(7000);
    // 2.5 loop lengths after its start: half way through the third pass.
    const auto got = Play(2000 + 2500, 1000, 100000).frames;
    ASSERT_EQ(got.size(), 2500u);
    for (std::size_t t = 0; t < got.size(); ++t)
        ASSERT_EQ(got[t], audio[(2500 + t) % 1000]) << "time-line frame " << 4500 + t;
}

// ---- what plays ---------------------------------------------------------------------------------

TEST_F(MixEngine, SelectedOnlyPlaysTheSelectedSamplesAndNothingWhenNoneIs)
{
    Place(0, 0, Wave("a.wav", Constant(2000, 100, 100)));
    TVxSample& b = Place(1, 0, Wave("b.wav", Constant(2000, 20, 20)));
    engine.SetSelectedOnly(true);
    EXPECT_EQ(Play(0, kPullBytes, 1024).frames, Constant(1024, 0, 0));
    engine.Close();
    b.SetSelected(true);
    EXPECT_EQ(Play(0, kPullBytes, 1024).frames, Constant(1024, 20, 20));
}

// Of the four tracks only d reaches the mix, since a's track is muted, b is muted and c has volume
// 0. Soloing track 0 then leaves only a's value of 1.
TEST_F(MixEngine, MutedTracksAndSamplesAndSilentSamplesAddNothing)
{
    Place(0, 0, Wave("a.wav", Constant(2000, 1, 1)));
    TVxSample& b = Place(1, 0, Wave("b.wav", Constant(2000, 10, 10)));
    TVxSample& c = Place(2, 0, Wave("c.wav", Constant(2000, 100, 100)));
    Place(3, 0, Wave("d.wav", Constant(2000, 1000, 1000)));
    arranger.SetTrackMuted(0, true);
    b.SetMuted(true);
    c.SetVolume(0);
    EXPECT_EQ(Play(0, kPullBytes, 1024).frames, Constant(1024, 1000, 1000));
    engine.Close();
    arranger.SetTrackSolo(0, true); // solo reaches the engine as the other tracks' mutes
    EXPECT_EQ(Play(0, kPullBytes, 1024).frames, Constant(1024, 1, 1));
}

// The file is deleted after placing, so opening skips that sample, reports the very object in
// SkippedSamples and still plays b.
TEST_F(MixEngine, AMissingWaveIsLeftOutAndNamed)
{
    const std::string file = Wave("gone.wav", Constant(2000, 7, 7));
    const TVxSample& missing = Place(0, 0, file);
    Place(1, 0, Wave("b.wav", Constant(2000, 3, 3)));
    std::filesystem::remove(file);
    const auto got = Play(0, kPullBytes, 1024).frames;
    EXPECT_EQ(got, Constant(1024, 3, 3));
    ASSERT_EQ(engine.SkippedSamples().size(), 1u);
    EXPECT_EQ(engine.SkippedSamples().front(), &missing);
}

// ---- peaks --------------------------------------------------------------------------------------

TEST_F(MixEngine, PeaksAreRecordedPerGroupOfFramesForPlayedTracksOnly)
{
    std::vector<Frame> audio = Constant(4096, -5, -5);
    audio[10] = { 300, -30000 }; // group 0
    audio[1024 + 500] = { -20000, 1200 }; // group 1: only positive excursions count
    Place(1, 0, Wave("a.wav", audio));
    Place(2, 0, Wave("b.wav", Constant(4096, 9, 9)));
    arranger.SetTrackMuted(2, true);
    engine.SetDetectPeaks(true);
    ASSERT_EQ(engine.PeakGroup(), 1024);
    Play(0, 2048 * 4, 2048);
    std::vector<std::int32_t> peaks(4, -1);
    engine.GetTrackPeaks(0, peaks);
    EXPECT_EQ(peaks, (std::vector<std::int32_t> { 0, 300, 0, 0 }));
    engine.GetTrackPeaks(1024 + 3, peaks);
    EXPECT_EQ(peaks, (std::vector<std::int32_t> { 0, 1200, 0, 0 }));
    engine.Pause();
    engine.GetTrackPeaks(0, peaks);
    EXPECT_EQ(peaks, (std::vector<std::int32_t> { 0, 0, 0, 0 }));
}

// 1000 frames never complete a 1024-frame group, so the -1 fill is overwritten with 0, not with
// 77.
TEST_F(MixEngine, APullShorterThanAPeakGroupStoresNoPeak)
{
    Place(0, 0, Wave("a.wav", Constant(3000, 77, 77)));
    engine.SetDetectPeaks(true);
    Play(0, 1000 * 4, 1000);
    std::vector<std::int32_t> peaks(1, -1);
    engine.GetTrackPeaks(0, peaks);
    EXPECT_EQ(peaks.front(), 0);
}

// ---- other formats ------------------------------------------------------------------------------

/// A sine of `hz` at `rate`, `seconds` long, 16-bit with `channels` channels, amplitude 12000.
test::Bytes Sine(double hz, int rate, int channels, double seconds)
{
    // Each frame's value is repeated on every channel.
    test::Bytes out;
    const int frames = static_cast<int>(rate * seconds);
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c)
            test::PutU16(out, static_cast<std::uint16_t>(v));
    }
    return out;
}

/// Where the sound is: the first and one past the last frame whose left value exceeds 1000.
std::pair<std::size_t, std::size_t> Audible(const std::vector<Frame>& frames)
{
    const auto loud = [](const Frame& f) { return std::abs(f.left) > 1000; };
    const auto first = std::find_if(frames.begin(), frames.end(), loud);
    const auto last = std::find_if(frames.rbegin(), frames.rend(), loud);
    // The reverse iterator turns into an index one past the last loud frame: with frames 2 to 5
    // loud out of 8, last points at 5 and rend() - last is 6.
    return { static_cast<std::size_t>(first - frames.begin()),
        static_cast<std::size_t>(frames.rend() - last) };
}

/// Frequency of the left channel between two frames at 44100 Hz: rising zero crossings over the
/// frames from the first to the last of them.
double Frequency(const std::vector<Frame>& frames, std::size_t from, std::size_t to)
{
    std::vector<std::size_t> rising;
    for (std::size_t i = from + 1; i < to; ++i)
        if (frames[i - 1].left < 0 && frames[i].left >= 0)
            rising.push_back(i);
    if (rising.size() < 2)
        return 0;
    // Crossings at frames 100, 200 and 300 give 2 × 44100 / 200 = 441 Hz.
    return static_cast<double>(rising.size() - 1) * 44100.0
        / static_cast<double>(rising.back() - rising.front());
}

// A one-second 441 Hz mono sine at 22050 Hz must come out at 44100 Hz with the same start, length
// and pitch. The tolerances allow for smearing at the edges, and the frequency is measured 500
// frames in from each side.
TEST_F(MixEngine, AMonoSampleAtHalfTheRatePlaysAtItsOwnPitchAndLength)
{
    const std::string file = dir.File("mono22k.wav");
    test::WriteBytes(file, test::SimpleWave(16, 1, 22050, Sine(441, 22050, 1, 1.0)));
    Place(0, 1000, file);
    const auto got = Play(0, kPullBytes, 1000 + 44100 + 3000).frames;
    ASSERT_TRUE(engine.SkippedSamples().empty());
    const auto [first, last] = Audible(got);
    EXPECT_NEAR(static_cast<double>(first), 1000, 30);
    EXPECT_NEAR(static_cast<double>(last - first), 44100, 60) << "one second";
    EXPECT_NEAR(Frequency(got, first + 500, last - 500), 441, 0.5);
    const auto middle = got[first + 20000];
    EXPECT_EQ(middle.left, middle.right) << "mono plays on both sides";
}

// The MP3's length comes from the decoder and may differ from 44100 by encoder padding, so the
// checks are made against that length.
TEST_F(MixEngine, AnMp3PlaysAtItsOwnPitchAndLength)
{
    if (!test::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed to make the MP3";
    const std::string file = dir.File("tone.mp3");
    const auto made
        = test::RunCommand("ffmpeg -v error -f lavfi -i sine=frequency=882:sample_rate=44100:duration=1 "
                           "-ac 2 -b:a 192k -y "
            + test::ShellQuote(file));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    TVxSample& sample = Place(2, 500, file);
    const std::int32_t length = sample.Length();
    EXPECT_NEAR(length, 44100, 1200) << "what the decoder counts";
    const auto got = Play(0, kPullBytes, 500 + static_cast<std::size_t>(length) + 2000).frames;
    ASSERT_TRUE(engine.SkippedSamples().empty());
    const auto [first, last] = Audible(got);
    EXPECT_NEAR(static_cast<double>(first), 500, 30);
    EXPECT_LE(last, 500u + static_cast<std::size_t>(length));
    EXPECT_NEAR(static_cast<double>(last - first), length, 60);
    EXPECT_NEAR(Frequency(got, first + 500, last - 500), 882, 0.5);
}

// The engine's output must be 16-bit stereo, and a different rate is accepted.
TEST_F(MixEngine, AFormatThatIsNotSixteenBitStereoPcmIsRefused)
{
    EXPECT_THROW(engine.SetPWaveFormat(BuildPCMFormat(16, 1, 44100)), EVxMixEngineError);
    EXPECT_THROW(engine.SetPWaveFormat(BuildPCMFormat(8, 2, 44100)), EVxMixEngineError);
    EXPECT_NO_THROW(engine.SetPWaveFormat(BuildPCMFormat(16, 2, 22050)));
}

// ---- changes while playing ----------------------------------------------------------------------

TEST_F(MixEngine, AVolumePanOrMuteChangeIsHeardInTheNextBuffer)
{
    const std::int16_t value = 8000;
    Place(0, 0, Wave("a.wav", Constant(20000, value, value)));
    TVxSample& b = Place(1, 0, Wave("b.wav", Constant(20000, 100, 100)));
    arranger.SetLocator(0);
    engine.Open();
    engine.Start();
    const auto next = [&] { return test::Pull(engine, kPullBytes, 1024).frames; };
    EXPECT_EQ(next(), Constant(1024, value + 100, value + 100));
    arranger.SetTrackVolume(0, 4096); // a quarter
    EXPECT_EQ(next(), Constant(1024, value / 4 + 100, value / 4 + 100));
    b.SetPanning(32768); // fully right: the left gain of the sample goes to 0
    EXPECT_EQ(next(), Constant(1024, value / 4, value / 4 + 100));
    arranger.SetTrackMuted(0, true);
    EXPECT_EQ(next(), Constant(1024, 0, 100));
    arranger.SetMasterVolume(32768);
    EXPECT_EQ(next(), Constant(1024, 0, 200));
}

// The main thread applies random fader, mute, solo and loop changes while a player thread pulls
// without end. Any pull that returns nothing, ends mid-frame or reports no more is counted as bad.
TEST_F(MixEngine, FadersMutesAndSolosMovedWhilePlayingNeverRaceThePull)
{
    test::Watchdog watchdog;
    TVxMainLoop loop;
    TVxMainExecutorBinding binding(loop); // this thread is the main thread
    std::vector<TVxSample*> samples;
    for (int track = 0; track < 4; ++track) {
        const auto value = static_cast<std::int16_t>(1000 * (track + 1));
        samples.push_back(
            &Place(track, 0, Wave("t" + std::to_string(track) + ".wav", Constant(50000, value, value))));
        samples.push_back(&Place(track, 60000, Wave("u" + std::to_string(track) + ".wav", Ramp(30000))));
    }
    arranger.SetUseMarkers(true);
    arranger.SetMarkerA(40000);
    arranger.SetMarkerB(70000);
    arranger.SetLocator(0);
    engine.Open();
    engine.Start();

    std::atomic<bool> done { false };
    std::atomic<int> pulls { 0 };
    std::atomic<int> badPulls { 0 };
    std::thread player([&] {
        TVxWaveBufferBlock block(kPullBytes);
        block->LoopFlag = true; // endless
        while (!done.load()) {
            block->RequestBytes(kPullBytes);
            bool more = false;
            engine.BufferLoad(*block, more);
            // A pull ends early only at marker B, and goes on after it.
            if (block->dwBytesRecorded == 0 || block->dwBytesRecorded % 4 != 0 || !more)
                ++badPulls;
            ++pulls;
        }
    });
    // A fixed seed makes the sequence of changes the same on every run.
    std::mt19937 random(20240611);
    // Gives a value from 0 to n - 1. Volumes span 0 to 32768 and pannings -32768 to 32768.
    const auto any = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // The loop runs at least 4000 steps and keeps going until the player has made 200 pulls, so
    // changes overlap many pulls.
    for (int step = 0; step < 4000 || pulls.load() < 200; ++step) {
        const int track = any(4);
        TVxSample& sample = *samples[static_cast<std::size_t>(any(8))];
        switch (any(9)) {
        case 0:
            arranger.SetTrackVolume(track, any(32769));
            break;
        case 1:
            arranger.SetTrackPanning(track, any(65537) - 32768);
            break;
        case 2:
            arranger.SetTrackMuted(track, any(2) == 0);
            break;
        case 3:
            arranger.SetTrackSolo(track, any(2) == 0);
            break;
        case 4:
            sample.SetVolume(any(32769));
            break;
        case 5:
            sample.SetPanning(any(65537) - 32768);
            break;
        case 6:
            sample.SetMuted(any(3) == 0);
            break;
        case 7:
            arranger.SetMasterVolume(any(32769));
            arranger.SetMasterPanning(any(65537) - 32768);
            break;
        default:
            arranger.SetLoopMarkers(any(2) == 0);
            break;
        }
        if (step % 64 == 0)
            std::this_thread::yield();
    }
    done = true;
    player.join();
    engine.Close();
    EXPECT_EQ(badPulls, 0);
}

// ---- through a ring buffer ----------------------------------------------------------------------

TEST_F(MixEngine, ThroughARingBufferTheBytesAreThoseOfADirectPull)
{
    test::Watchdog watchdog;
    TVxMainLoop loop;
    TVxMainExecutorBinding binding(loop); // the ring buffer posts its events here
    Place(0, 300, Wave("a.wav", Ramp(20000)));
    Place(1, 5000, Wave("b.wav", Ramp(30000, 7)));
    arranger.SetTrackVolume(1, 20000);
    arranger.SetMasterPanning(-5000);
    engine.SetPlayEnd(40000);
    const auto direct = Play(0, kPullBytes, 100000);
    ASSERT_TRUE(direct.ended);
    ASSERT_EQ(direct.frames.size(), 40000u);
    engine.Close();

    arranger.SetLocator(0);
    int underruns = 0;
    TVxRingBuffer ring; // declared after all its queue thread and handler touch: closed before them
    ring.SetQueueMode(TVxQueueMode::qmRead);
    ring.SetBufferSize(kPullBytes);
    ring.SetNumBuffers(8);
    ring.SetInput(&engine);
    ring.OnEmpty = [&underruns](TVxRingBuffer&) { ++underruns; };
    engine.Open(); // what a device would carry along the chain
    engine.Start();
    ring.Open();
    ring.Start();
    std::vector<Frame> through;
    TVxWaveBufferBlock block(kPullBytes);
    // The loop stops when the ring reports no more, or once more frames than the reference have
    // arrived, which the size assert then catches.
    for (bool more = true; more && through.size() <= direct.frames.size();) {
        // Pull only once the queue thread has something in hand, so that no pull is an underrun.
        ASSERT_TRUE(loop.RunUntil([&] { return ring.Count() > 0 || !ring.Working(); }, test::kPatience));
        block->RequestBytes(kPullBytes);
        more = false;
        ring.BufferLoad(*block, more);
        const auto got = test::Frames(test::Bytes(block->lpData, block->lpData + block->dwBytesRecorded));
        through.insert(through.end(), got.begin(), got.end());
    }
    ring.Close();
    // Events the ring buffer posted to the main loop, such as OnEmpty, run here, before underruns
    // is checked.
    loop.ProcessPending();
    ASSERT_EQ(through.size(), direct.frames.size());
    const auto differ = std::mismatch(through.begin(), through.end(), direct.frames.begin());
    EXPECT_TRUE(differ.first == through.end()) << "from frame " << differ.first - through.begin();
    EXPECT_EQ(underruns, 0);
}

} // namespace
} // namespace vx
