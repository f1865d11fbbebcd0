// The recording chain of the main window on the null driver hearing a wave file of pseudo-random
// audio: a take holds exactly the input from where the pause was released, without a gap; the old
// target survives arming, a take that never left pause, and a failed start; monitoring never
// writes a file; a full disk ends the take, which keeps what was written.

#include "app/Recorder.h"

#include "engine/VxNullDevice.h"
#include "tests/support/MainLoopFixture.h"
#include "tests/support/NoDevicesDriver.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace vx {
namespace {

using test::Bytes;
// Drives a TRecorder through the fixture's main loop, with its input fed by a null driver that
// plays a generated wave file at ten times real time, and checks each take by reading the files
// back. A test arms with Arm, releases the pause with SetPaused(false), lets RecordMore advance
// the input by a byte count, and ends with Stop, which waits for the OnStop result that SetUp
// routes into m_result. The input is pseudo-random, so ExpectSliceOfInput can tell whether a take
// is one unbroken run of it. m_driverScope is the first member, so it is built before the other
// members and destroyed after them.
constexpr int kRate = 44100;
constexpr int kFrameBytes = 4; // 16-bit stereo
// One second of 16-bit stereo at 44100 Hz: 44100 × 4 = 176400 bytes.
constexpr std::int64_t kSecondBytes = std::int64_t { kRate } * kFrameBytes;

/// The components made while it lives take a null driver, never the machine's devices.
struct NullDriverScope {
    NullDriverScope() { SetCurrentAudioDriver(std::make_shared<TVxNullDriver>()); }
    // Resetting to nullptr keeps the null driver from outliving the test's components.
    ~NullDriverScope() { SetCurrentAudioDriver(nullptr); }
};

class RecorderTest : public test::MainLoopFixture {
protected:
    void SetUp() override
    {
        // Six seconds of input: 6 × 176400 = 1,058,400 bytes.
        m_input.resize(static_cast<std::size_t>(6 * kSecondBytes));
        // A fixed seed gives every run the same bytes, so a failing comparison repeats.
        std::uint32_t state = 12345;
        for (std::uint8_t& byte : m_input) {
            state = state * 1664525u + 1013904223u;
            // Only the top byte of each state is used, because the low bits of this generator
            // repeat with short periods.
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        const std::string input = m_dir.File("input.wav");
        // The file has the same 16-bit, stereo, 44100 Hz layout as m_format, so a take in m_format
        // is a byte-for-byte copy of the input.
        test::WriteBytes(input, test::SimpleWave(16, 2, kRate, m_input));
        // Set before any Arm, so every device the recorder opens hears this file.
        m_recorder.WaveIn().SetDriver(MakeInputDriver());
        // Stop and the full-disk test wait on m_result getting a value; a test that reuses the
        // recorder has to reset it first.
        m_recorder.OnStop = [this](const TTakeResult& result) { m_result = result; };
        m_format = BuildPCMFormat(16, 2, kRate);
        m_target = m_dir.File("take.wav");
    }

    /// A null driver whose input hears the input file, ten times faster than real time.
    std::shared_ptr<TVxAudioDriver> MakeInputDriver()
    {
        TVxNullDeviceOptions options;
        options.source = TVxNullDeviceOptions::TSource::File;
        options.inputFile = m_dir.File("input.wav");
        // Ten times real time: a quarter second of input, 44100 bytes, arrives in about 25 ms.
        options.speed = 10;
        options.waitForBuffers = true;
        return std::make_shared<TVxNullDriver>(options);
    }

    /// Runs the loop until the input pushed `bytes` more than it had.
    void RecordMore(std::int64_t bytes)
    {
        // The target is counted from the current total, so successive calls add up. For example,
        // 44100 bytes after arming and then 176400 more after the release.
        const std::int64_t until = m_recorder.WaveIn().RecordedBytes() + bytes;
        // An ASSERT in a void helper returns only from the helper, so after a timeout the caller
        // runs on with the test already marked failed.
        ASSERT_TRUE(
            loop.RunUntil([&] { return m_recorder.WaveIn().RecordedBytes() >= until; }, test::kPatience));
    }

    /// Stops and waits for the result.
    TTakeResult Stop()
    {
        m_recorder.Stop();
        // value_or gives an empty result after a timeout, so the caller's checks fail instead of
        // an empty optional being read.
        EXPECT_TRUE(loop.RunUntil([&] { return m_result.has_value(); }, test::kPatience));
        return m_result.value_or(TTakeResult {});
    }

    /// The take's audio is one stretch of the input, starting at a whole frame.
    void ExpectSliceOfInput(const Bytes& take)
    {
        // At least 16 bytes, four frames, so a very short take cannot match somewhere by chance.
        ASSERT_GE(take.size(), 16u);
        ASSERT_LE(take.size(), m_input.size());
        // Offsets step by kFrameBytes, so a take that starts in the middle of a frame counts as a
        // failure even if its bytes occur in the input.
        for (std::size_t at = 0; at + take.size() <= m_input.size(); at += kFrameBytes)
            if (std::equal(take.begin(), take.end(), m_input.begin() + static_cast<std::ptrdiff_t>(at)))
                return;
        ADD_FAILURE() << "the take (" << take.size() << " bytes) is not one stretch of the input";
    }

    std::vector<std::string> Files() { return test::FileNamesIn(m_dir.Path()); }

    NullDriverScope m_driverScope;
    test::TempDir m_dir;
    Bytes m_input;
    TRecorder m_recorder;
    TVxWaveFormat m_format;
    std::string m_target;
    std::optional<TTakeResult> m_result;
};

TEST_F(RecorderTest, TheTakeHoldsTheInputFromWherePauseWasReleased)
{
    ASSERT_EQ(m_recorder.Arm(m_target, m_format), "");
    EXPECT_TRUE(m_recorder.Recording());
    EXPECT_FALSE(m_recorder.Passing());
    // Marks the input that arrives while armed, so a later check can show that it is missing from
    // the file.
    RecordMore(kSecondBytes / 4); // armed: this much is not part of the take
    m_recorder.SetPaused(false);
    RecordMore(kSecondBytes);
    const TTakeResult result = Stop();

    EXPECT_FALSE(m_recorder.Recording());
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.file, m_target);
    const Bytes take = test::ReadWaveAudio(m_target);
    // The reported frame count has to equal the audio bytes in the file divided by four.
    EXPECT_EQ(result.frames, static_cast<std::int64_t>(take.size()) / kFrameBytes);
    // At least a second, because RecordMore waited for that much after the release; more can
    // arrive before Stop takes effect.
    EXPECT_GE(static_cast<std::int64_t>(take.size()), kSecondBytes);
    // The armed quarter second came first from the input, so a take that begins with the input's
    // first 16 bytes kept audio from the pause.
    EXPECT_NE(Bytes(take.begin(), take.begin() + 16), Bytes(m_input.begin(), m_input.begin() + 16))
        << "audio from before the release reached the take";
    ExpectSliceOfInput(take);
    // Nothing else is left in the folder after the take.
    EXPECT_EQ(Files(), (std::vector<std::string> { "input.wav", "take.wav" }));
    // After the take, the recording wave object no longer names a file.
    EXPECT_EQ(m_recorder.RecWaveFile().Wave().FileName(), "");
}

TEST_F(RecorderTest, TheOldTargetStaysUntilATakeWithFramesReplacesIt)
{
    // The old target holds 400 bytes of audio, all 7, so any rewrite of it shows in a byte
    // comparison.
    const Bytes old = test::SimpleWave(16, 2, kRate, Bytes(400, 7));
    test::WriteBytes(m_target, old);
    ASSERT_EQ(m_recorder.Arm(m_target, m_format), "");
    RecordMore(kSecondBytes / 4);
    // The target must still be byte-for-byte the old file while armed and while the take runs;
    // only Stop may replace it.
    EXPECT_EQ(test::ReadBytes(m_target), old) << "arming touched the target";
    m_recorder.SetPaused(false);
    RecordMore(kSecondBytes / 4);
    EXPECT_EQ(test::ReadBytes(m_target), old) << "the target was replaced before the take ended";
    const TTakeResult result = Stop();
    EXPECT_EQ(result.file, m_target);
    ExpectSliceOfInput(test::ReadWaveAudio(m_target));
}

TEST_F(RecorderTest, ATakeThatNeverLeftPauseKeepsTheOldFileAndOffersNothing)
{
    const Bytes old = test::SimpleWave(16, 2, kRate, Bytes(400, 7));
    test::WriteBytes(m_target, old);
    ASSERT_EQ(m_recorder.Arm(m_target, m_format), "");
    RecordMore(kSecondBytes / 2);
    const TTakeResult result = Stop();
    // A take with no frames names no file and reports zero frames.
    EXPECT_EQ(result.file, "");
    EXPECT_EQ(result.frames, 0);
    EXPECT_EQ(test::ReadBytes(m_target), old);
    // The folder holds exactly the two starting files, so the empty take left no file behind.
    EXPECT_EQ(Files(), (std::vector<std::string> { "input.wav", "take.wav" }));
}

TEST_F(RecorderTest, AFailedStartRestoresTheChainAndTheState)
{
    struct TCase {
        const char* what;
        bool noDevices;
        TVxWaveFormat format;
        const char* target;
    };
    // Each case makes Arm fail at a different point: opening the device, the format, or creating
    // the file.
    const TCase cases[] = {
        { "no device", true, BuildPCMFormat(16, 2, kRate), "take.wav" },
        // The null device plays its file only into a recording of the file's format.
        { "a format the input cannot give", false, BuildPCMFormat(8, 1, 11025), "take.wav" },
        { "a folder as the target", false, BuildPCMFormat(16, 2, kRate), "folder" },
    };
    const Bytes old = test::SimpleWave(16, 2, kRate, Bytes(400, 7));
    test::WriteBytes(m_target, old);
    // An existing folder with this name makes the folder case fail, because the target cannot be
    // created as a file.
    std::filesystem::create_directory(m_dir.File("folder"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, because the no-device case replaces the input driver.
        m_recorder.WaveIn().SetDriver(
            c.noDevices ? std::make_shared<test::NoDevicesDriver>() : MakeInputDriver());
        // This third format differs from every case's format, so the Format check below shows the
        // old format was put back rather than the case's format kept.
        m_recorder.SetInputFormat(BuildPCMFormat(16, 1, 22050));
        const std::vector<std::string> files = Files();
        int opened = 0;
        m_recorder.OnOpen = [&] { ++opened; };
        // A failed Arm returns its error text; an empty string means the take started.
        EXPECT_NE(m_recorder.Arm(m_dir.File(c.target), c.format), "");
        EXPECT_FALSE(m_recorder.Recording());
        EXPECT_FALSE(m_recorder.WaveIn().IsOpen());
        // The recording ring buffer has to be enabled again after the failure.
        EXPECT_TRUE(m_recorder.RecRingBuffer().Enabled());
        EXPECT_EQ(m_recorder.RecWaveFile().Wave().FileName(), "");
        EXPECT_EQ(m_recorder.Format(), BuildPCMFormat(16, 1, 22050));
        EXPECT_EQ(m_recorder.Target(), "");
        // OnOpen is never called, and (next check) OnStop gives no result for a start that failed.
        EXPECT_EQ(opened, 0);
        EXPECT_FALSE(m_result.has_value());
        EXPECT_EQ(test::ReadBytes(m_target), old);
        // The folder matches the listing taken before this case, so the failed start created no
        // file.
        EXPECT_EQ(Files(), files);
    }
}

TEST_F(RecorderTest, MonitoringAfterATakeNeverWritesAFile)
{
    ASSERT_EQ(m_recorder.Arm(m_target, m_format), "");
    m_recorder.SetPaused(false);
    RecordMore(kSecondBytes / 4);
    ASSERT_EQ(Stop().file, m_target);
    const Bytes take = test::ReadBytes(m_target);
    // Cleared so that the result checked below can only come from StopMonitoring.
    m_result.reset();

    std::string error;
    ASSERT_TRUE(m_recorder.StartMonitoring(error)) << error;
    EXPECT_TRUE(m_recorder.Monitoring());
    EXPECT_FALSE(m_recorder.Recording());
    RecordMore(kSecondBytes / 4);
    // A second StartMonitoring while monitoring returns false.
    EXPECT_FALSE(m_recorder.StartMonitoring(error)) << "monitoring started twice";
    m_recorder.StopMonitoring();
    // Checked without running the loop: StopMonitoring has already delivered its result through
    // OnStop.
    ASSERT_TRUE(m_result.has_value());
    EXPECT_TRUE(m_result->monitoring);
    EXPECT_EQ(m_result->file, "");
    EXPECT_FALSE(m_recorder.WaveIn().IsOpen());
    // Both the take's file and the folder listing stay as they were after the take, so monitoring
    // wrote nothing.
    EXPECT_EQ(test::ReadBytes(m_target), take);
    EXPECT_EQ(Files(), (std::vector<std::string> { "input.wav", "take.wav" }));
}

TEST_F(RecorderTest, MonitoringDoesNotStartWhileRecording)
{
    ASSERT_EQ(m_recorder.Arm(m_target, m_format), "");
    std::string error;
    // StartMonitoring is refused while armed, and the armed take goes on.
    EXPECT_FALSE(m_recorder.StartMonitoring(error));
    EXPECT_TRUE(m_recorder.Recording());
    m_recorder.StopMonitoring(); // ends no take
    EXPECT_TRUE(m_recorder.Recording());
    // Ends the armed take so the fixture tears down an idle recorder.
    Stop();
}

TEST_F(RecorderTest, AFullDiskEndsTheTakeWhichKeepsWhatWasWritten)
{
    std::atomic<int> queries { 0 };
    m_recorder.RecWaveFile().Wave().SetDiskFreeQuery(
        [&](const std::string&) -> std::int64_t { return ++queries > 3 ? 0 : -1; });
    ASSERT_EQ(m_recorder.Arm(m_target, m_format), "");
    m_recorder.SetPaused(false);
    // The take ends by itself once the disk is full.
    ASSERT_TRUE(loop.RunUntil([&] { return m_result.has_value(); }, test::kPatience));
    EXPECT_FALSE(m_recorder.Recording());
    // The error text has to mention "disk", and the file still holds the frames written before the
    // take ended.
    EXPECT_NE(m_result->error.find("disk"), std::string::npos) << m_result->error;
    EXPECT_EQ(m_result->file, m_target);
    const Bytes take = test::ReadWaveAudio(m_target);
    EXPECT_EQ(m_result->frames, static_cast<std::int64_t>(take.size()) / kFrameBytes);
    ExpectSliceOfInput(take);
}

TEST_F(RecorderTest, ThePositionMovesOnlyWhileTheAudioPasses)
{
    ASSERT_EQ(m_recorder.Arm(m_target, m_format), "");
    RecordMore(kSecondBytes / 4);
    // Advance returns 0 while armed, so the position does not move during the pause.
    EXPECT_EQ(m_recorder.Advance(), 0);
    m_recorder.SetPaused(false);
    RecordMore(kSecondBytes / 2);
    const std::int64_t moved = m_recorder.Advance();
    EXPECT_GT(moved, 0);
    // After one release, CurrentPos equals what the single Advance reported.
    EXPECT_EQ(m_recorder.CurrentPos(), moved);
    m_recorder.SetPaused(true);
    RecordMore(kSecondBytes / 4);
    // Paused again: Advance returns 0 and the position stays where the release left it.
    EXPECT_EQ(m_recorder.Advance(), 0);
    EXPECT_EQ(m_recorder.CurrentPos(), moved);
    Stop();
}

} // namespace
} // namespace vx
