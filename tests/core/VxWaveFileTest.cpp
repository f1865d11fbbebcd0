/*
 * Tests TVxWaveFile in its two roles: as a source that fills pulled buffers from a wave file, and
 * as a sink that writes pushed buffers into a take. PullAll and PushAll stand in for the devices
 * of a chain. Sink tests cover replacing and continuing takes, and a disk filling up through an
 * injected free-space query. Thread tests push from a TVxDSPThread while a main loop bound as the
 * main executor runs the sink's self-close, checking that closing and wave events happen on the
 * main thread.
 */
#include "core/VxWave.h"
#include "tests/support/MainLoopFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace vx {
namespace {

using test::Bytes;

// Used to turn frame positions and counts into byte offsets.
constexpr int kFrameBytes = 4; // 16-bit stereo

/// A headless consumer: pulls fixed-size blocks from a source until it ends (or `maxBlocks`).
struct TPullResult {
    // All bytes recorded by the loads, in order.
    Bytes audio;
    // Counts every BufferLoad call, including the one that ended the source.
    int blocks = 0;
    // Counts the loads that came back with Wrapped set.
    int wrapped = 0;
    // Set when the source cleared `more`; false when maxBlocks stopped the loop.
    bool ended = false;
};

// One block is reused for every load. Loop settings are set once, and LoopsLeft is left for the
// source to count down.
TPullResult PullAll(TVxDSPComponent& source, std::uint32_t blockBytes, int maxBlocks = 10000,
    bool loop = false, std::int32_t loopCount = 0)
{
    TVxWaveBufferBlock block(static_cast<std::int32_t>(blockBytes));
    block->LoopFlag = loop;
    block->LoopCount = loopCount;
    block->LoopsLeft = loopCount;
    TPullResult result;
    while (result.blocks < maxBlocks) {
        // RequestBytes also resets dwBytesRecorded, so a short load never carries bytes over from
        // the previous one.
        block->RequestBytes(blockBytes);
        bool more = true;
        source.BufferLoad(*block, more);
        ++result.blocks;
        const auto recorded = block->Recorded();
        result.audio.insert(result.audio.end(), recorded.begin(), recorded.end());
        // Wrapped is cleared after counting, so each wrap is counted once.
        if (block->Wrapped) {
            ++result.wrapped;
            block->Wrapped = false;
        }
        if (!more) {
            result.ended = true;
            break;
        }
    }
    return result;
}

/// A headless producer: pushes `audio` into `sink` in blocks of `blockBytes`.
void PushAll(TVxDSPComponent& sink, const Bytes& audio, std::size_t blockBytes)
{
    // The last block may be short; dwBytesRecorded tells the sink how many bytes are valid.
    TVxWaveBufferBlock block(static_cast<std::int32_t>(blockBytes));
    for (std::size_t at = 0; at < audio.size(); at += blockBytes) {
        const std::size_t n = std::min(blockBytes, audio.size() - at);
        std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(at), n, block->lpData);
        block->dwBytesRecorded = static_cast<std::uint32_t>(n);
        sink.BufferReady(*block);
    }
}

Bytes Repeat(const Bytes& bytes, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// ---- source -----------------------------------------------------------------------------------------

class WaveFileSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writes a 3000-frame, 16-bit stereo ramp at 44100 Hz and names it on the source's wave.
        // The component's format then follows from the file, before any Open.
        m_audio = test::Ramp16(3000, 2);
        m_path = m_dir.File("in.wav");
        test::WriteBytes(m_path, test::SimpleWave(16, 2, 44100, m_audio));
        m_source.Wave().SetFileName(m_path);
    }

    void OpenAndStart()
    {
        m_source.Open();
        m_source.Start();
    }

    test::TempDir m_dir;
    Bytes m_audio;
    std::string m_path;
    TVxWaveFile m_source;
};

TEST_F(WaveFileSourceTest, TakesTheFormatOfItsWave)
{
    EXPECT_EQ(m_source.PWaveFormat(), BuildPCMFormat(16, 2, 44100));
    EXPECT_EQ(m_source.SilenceByte(), 0);
}

TEST_F(WaveFileSourceTest, DeliversThePlayListWhateverTheBlockSize)
{
    OpenAndStart();
    // Stop followed by Start lets the whole file come again each time; a 12-byte block is only
    // three frames.
    for (const std::uint32_t blockBytes : { 4096u, 1000u, 12u }) {
        m_source.Stop();
        m_source.Start();
        const TPullResult pulled = PullAll(m_source, blockBytes);
        EXPECT_TRUE(pulled.ended);
        EXPECT_EQ(pulled.audio, m_audio) << blockBytes;
    }
}

TEST_F(WaveFileSourceTest, StartsAtThePositionTheWaveHadWhenOpened)
{
    // A position set before Open, here 1000 frames (4000 bytes), is where delivery begins.
    m_source.Wave().SetPosition(1000);
    OpenAndStart();
    const TPullResult pulled = PullAll(m_source, 4096);
    EXPECT_EQ(pulled.audio, Bytes(m_audio.begin() + 1000 * kFrameBytes, m_audio.end()));
}

TEST_F(WaveFileSourceTest, LoopsAsOftenAsTheBufferAsks)
{
    int loops = 0;
    m_source.OnLooping = [&](TVxWaveFile&) { ++loops; };
    OpenAndStart();
    // A LoopCount of 2 means two extra passes, so the audio comes three times, with two wraps and
    // one OnLooping call per wrap.
    const TPullResult pulled = PullAll(m_source, 4096, 10000, true, 2);
    EXPECT_TRUE(pulled.ended);
    EXPECT_EQ(pulled.audio, Repeat(m_audio, 3));
    EXPECT_EQ(pulled.wrapped, 2);
    EXPECT_EQ(loops, 2);
}

TEST_F(WaveFileSourceTest, LoopsWithoutEndWhenNoCountIsGiven)
{
    OpenAndStart();
    // A LoopCount of 0 with LoopFlag never ends. 100 blocks of 4000 bytes over a 12000-byte file
    // give 33 whole wraps.
    const TPullResult pulled = PullAll(m_source, 4000, 100, true, 0);
    EXPECT_FALSE(pulled.ended);
    EXPECT_EQ(pulled.wrapped, 100 * 4000 / static_cast<int>(m_audio.size()));
}

TEST_F(WaveFileSourceTest, DeliversSilenceWhenDisabledOrNotStarted)
{
    // Opened but not started, the source delivers silence without ever ending.
    m_source.Open();
    TPullResult pulled = PullAll(m_source, 1024, 3);
    EXPECT_FALSE(pulled.ended);
    EXPECT_EQ(pulled.audio, Bytes(3 * 1024, 0));

    m_source.Start();
    m_source.SetEnabled(false);
    pulled = PullAll(m_source, 1024, 2);
    EXPECT_EQ(pulled.audio, Bytes(2 * 1024, 0));
    m_source.SetEnabled(true);
    // Neither silent phase moved the read position, so the whole file still follows.
    EXPECT_EQ(PullAll(m_source, 4096).audio, m_audio) << "silence does not move the wave on";
}

TEST_F(WaveFileSourceTest, SilenceOfAnEightBitWaveIsTheMidValue)
{
    const std::string path = m_dir.File("eight.wav");
    // 100 bytes of value 200 at 8 bits mono; silence comes out as 128 without the file being read.
    test::WriteBytes(path, test::SimpleWave(8, 1, 11025, Bytes(100, 200)));
    m_source.Wave().SetFileName(path);
    EXPECT_EQ(m_source.SilenceByte(), 128);
    m_source.Open();
    EXPECT_EQ(PullAll(m_source, 16, 1).audio, Bytes(16, 128));
}

TEST_F(WaveFileSourceTest, AWaveWithoutDataDeliversNothing)
{
    // With FileMustExist off, a missing file opens with no data, and the first load ends the
    // source.
    m_source.Wave().SetFileMustExist(false);
    m_source.Wave().SetFileName(m_dir.File("none.wav"));
    OpenAndStart();
    const TPullResult pulled = PullAll(m_source, 1024);
    EXPECT_TRUE(pulled.ended);
    EXPECT_TRUE(pulled.audio.empty());
}

TEST_F(WaveFileSourceTest, OpenAndCloseAreReportedAndCloseTheWave)
{
    int opened = 0;
    int closed = 0;
    m_source.OnOpen = [&](TVxWaveFile&) { ++opened; };
    m_source.OnClose = [&](TVxWaveFile&) { ++closed; };
    m_source.Open();
    EXPECT_TRUE(m_source.Wave().Opened());
    m_source.Close();
    EXPECT_FALSE(m_source.Wave().Opened());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
}

TEST_F(WaveFileSourceTest, ANewWaveFileReachesTheComponentAndItsOutput)
{
    TVxDSPComponent output(TVxPorts::Input);
    m_source.SetOutput(&output);
    std::vector<std::string> events;
    // Naming a new file fires OnChange and then OnChanged, which already sees the new 22050 Hz
    // format. The format also reaches the connected output.
    m_source.OnChange = [&](TVxWaveFile&) { events.push_back("change"); };
    m_source.OnChanged = [&](TVxWaveFile& sender) {
        events.push_back("changed " + std::to_string(sender.PWaveFormat()->nSamplesPerSec));
    };
    const std::string path = m_dir.File("other.wav");
    test::WriteBytes(path, test::SimpleWave(16, 1, 22050, Bytes(40, 1)));
    m_source.Wave().SetFileName(path);
    EXPECT_EQ(events, (std::vector<std::string> { "change", "changed 22050" }));
    EXPECT_EQ(output.PWaveFormat(), BuildPCMFormat(16, 1, 22050));
}

TEST_F(WaveFileSourceTest, ARangeChangeDoesNotStopAPlayingChain)
{
    OpenAndStart();
    // Changing the end position while started leaves the component started.
    m_source.Wave().SetEndPos(2000);
    EXPECT_TRUE(m_source.Started());
}

// ---- sink -------------------------------------------------------------------------------------------

class WaveFileSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The input supplies the take's format. FileMustExist is off so that Open creates the
        // file.
        m_input.SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
        m_sink.SetInput(&m_input);
        m_sink.Wave().SetFileMustExist(false);
        m_path = m_dir.File("take.wav");
        m_sink.Wave().SetFileName(m_path);
    }

    // Runs a full cycle; the header sizes are rewritten at Close, so tests read the file only
    // afterwards.
    void Record(const Bytes& audio, std::size_t blockBytes = 4096)
    {
        m_sink.Open();
        m_sink.Start();
        PushAll(m_sink, audio, blockBytes);
        m_sink.Stop();
        m_sink.Close();
    }

    test::TempDir m_dir;
    TVxDSPComponent m_input { TVxPorts::Output };
    TVxWaveFile m_sink;
    std::string m_path;
};

TEST_F(WaveFileSinkTest, WritesEveryPushedByteAndFinishesTheFile)
{
    const Bytes audio = test::Ramp16(5000, 2);
    // 20000 bytes in 1000-byte blocks; DataSize counts frames, so it equals the 5000 frames of the
    // ramp.
    Record(audio, 1000);
    EXPECT_EQ(test::ReadWaveAudio(m_path), audio);
    const Bytes file = test::ReadBytes(m_path);
    EXPECT_EQ(test::GetU32(file, 4) + 8, file.size()) << "RIFF size rewritten on close";
    const std::string text(file.begin(), file.end());
    const std::size_t data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(test::GetU32(file, data + 4), audio.size()) << "data size rewritten on close";
    EXPECT_EQ(m_sink.Wave().DataSize(), 5000);
}

TEST_F(WaveFileSinkTest, PassesEveryBufferOnUnchanged)
{
    TVxDSPComponent next(TVxPorts::Both);
    m_sink.SetOutput(&next);
    Bytes passed;
    next.OnBufferReady = [&](TVxDSPComponent&, TVxWaveBuffer& buffer) {
        passed.insert(passed.end(), buffer.Recorded().begin(), buffer.Recorded().end());
    };
    const Bytes audio = test::Ramp16(700, 2);
    Record(audio);
    EXPECT_EQ(passed, audio);
}

TEST_F(WaveFileSinkTest, WritesNothingWhileDisabled)
{
    m_sink.SetEnabled(false);
    Record(test::Ramp16(700, 2));
    // A disabled sink still leaves a finished take holding four bytes of silence, like an empty
    // one.
    EXPECT_EQ(test::ReadWaveAudio(m_path), Bytes(4, 0));
}

TEST_F(WaveFileSinkTest, AnEmptyTakeHoldsFourBytesOfSilence)
{
    Record({});
    EXPECT_EQ(test::ReadWaveAudio(m_path), Bytes(4, 0));

    m_input.SetPWaveFormat(BuildPCMFormat(8, 1, 11025));
    Record({});
    // The silence is four bytes in any format: one frame at 16-bit stereo, four frames of 128 at
    // 8-bit mono.
    EXPECT_EQ(test::ReadWaveAudio(m_path), Bytes(4, 128));
}

TEST_F(WaveFileSinkTest, ReplacesAnExistingTakeByDefault)
{
    Record(test::Ramp16(700, 2));
    const Bytes second = Bytes(400, 7);
    Record(second);
    EXPECT_EQ(test::ReadWaveAudio(m_path), second);
}

TEST_F(WaveFileSinkTest, ContinuesAnExistingTakeFromTheWavesPosition)
{
    const Bytes first = test::Ramp16(700, 2);
    Record(first);
    // Continuing keeps the first 500 frames and writes the new 300 after them; the old frames past
    // 500 are gone, giving 800 frames.
    m_sink.SetOverwriteExisting(false);
    m_sink.Wave().SetPosition(500);
    const Bytes more(300 * kFrameBytes, 9);
    Record(more, 512);

    Bytes expected(first.begin(), first.begin() + 500 * kFrameBytes);
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(test::ReadWaveAudio(m_path), expected);
    EXPECT_EQ(m_sink.Wave().DataSize(), 800);
}

TEST_F(WaveFileSinkTest, ContinuingATakeThatGetsNoAudioLeavesItUntouched)
{
    const Bytes first = test::Ramp16(700, 2);
    Record(first);
    m_sink.SetOverwriteExisting(false);
    m_sink.Wave().SetPosition(100);
    // With no audio, the continued take is neither truncated at the position nor given the four
    // bytes of silence.
    Record({});
    EXPECT_EQ(test::ReadWaveAudio(m_path), first);
}

TEST_F(WaveFileSinkTest, DoesNotContinueATakeOfAnotherFormat)
{
    const Bytes first = test::Ramp16(100, 2);
    Record(first);
    m_sink.SetOverwriteExisting(false);
    // Mono input against a stereo take makes Open throw, leaving the component closed and the file
    // unchanged.
    m_input.SetPWaveFormat(BuildPCMFormat(16, 1, 44100));
    EXPECT_THROW(m_sink.Open(), EVxWaveError);
    EXPECT_FALSE(m_sink.Opened());
    EXPECT_EQ(test::ReadWaveAudio(m_path), first);
}

TEST_F(WaveFileSinkTest, AFullDiskEndsTheTakeWithAValidFile)
{
    // Each query answers 1000 bytes less than the one before, starting 3000 bytes above the IO
    // buffer size plus the reserve.
    std::int64_t free = TVxWave::kDefaultIOBufferSize + TVxWave::kDiskReserve + 3 * 1000;
    m_sink.Wave().SetDiskFreeQuery([&](const std::string&) {
        const std::int64_t now = free;
        free -= 1000;
        return now;
    });
    int closed = 0;
    m_sink.OnClose = [&](TVxWaveFile&) { ++closed; };
    TVxDSPComponent next(TVxPorts::Both);
    m_sink.SetOutput(&next);
    int passed = 0;
    next.OnBufferReady = [&](TVxDSPComponent&, TVxWaveBuffer&) { ++passed; };

    const Bytes audio = test::Ramp16(2000, 2);
    m_sink.Open();
    m_sink.Start();
    // 8000 bytes in eight blocks: the take keeps the first 3000, and the sink closes itself during
    // the pushes.
    PushAll(m_sink, audio, 1000);
    EXPECT_FALSE(m_sink.Opened());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(passed, 8) << "buffers still travel down the chain";
    // A second Close after the self-close fires no further OnClose.
    m_sink.Close();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(test::ReadWaveAudio(m_path), Bytes(audio.begin(), audio.begin() + 3000));
}

/// A chain worker that pushes blocks of 1000 bytes into a sink, as a ring buffer's queue thread
/// does: `audio` once, or, with `until`, the same block again and again until it turns true.
class TPushThread final : public TVxDSPThread {
public:
    TPushThread(TVxDSPComponent& sink, const Bytes& audio, const std::atomic<bool>* until = nullptr)
        : TVxDSPThread(&sink)
        , m_sink(sink)
        , m_audio(audio)
        , m_until(until)
    {
    }
    // Waits for the worker, so it never runs on after the sink and audio it refers to are
    // destroyed.
    ~TPushThread() override { WaitFor(); }

protected:
    void Execute() override
    {
        if (!m_until) {
            PushAll(m_sink, m_audio, 1000);
            return;
        }
        // Until the flag turns true, the worker pushes the first 1000 bytes again and again.
        while (!m_until->load())
            PushAll(m_sink, Bytes(m_audio.begin(), m_audio.begin() + 1000), 1000);
    }

private:
    TVxDSPComponent& m_sink;
    // Held by reference, so the caller's audio must outlive the thread.
    const Bytes& m_audio;
    const std::atomic<bool>* m_until;
};

// The binding is declared after the loop, so it is destroyed first.
class WaveFileSinkThreadTest : public WaveFileSinkTest {
protected:
    test::Watchdog m_watchdog;
    TVxMainLoop m_loop;
    TVxMainExecutorBinding m_binding { m_loop };
};

TEST_F(WaveFileSinkThreadTest, ASinkClosingItselfOnAWorkerClosesOnTheMainThread)
{
    // A free space of 0 makes the worker's first push trigger the close, which the loop runs on
    // this thread. RunUntil pumps the loop until the worker has finished and the sink is closed.
    m_sink.Wave().SetDiskFreeQuery([](const std::string&) { return std::int64_t { 0 }; });
    std::thread::id closedOn;
    m_sink.OnClose = [&](TVxWaveFile&) { closedOn = std::this_thread::get_id(); };
    m_sink.Open();
    m_sink.Start();

    const Bytes audio = test::Ramp16(1000, 2);
    TPushThread worker(m_sink, audio);
    worker.Start();
    ASSERT_TRUE(m_loop.RunUntil([&] { return worker.Finished() && !m_sink.Opened(); }, test::kPatience));
    EXPECT_EQ(closedOn, std::this_thread::get_id());
    EXPECT_EQ(test::ReadWaveAudio(m_path), Bytes(4, 0));
}

TEST_F(WaveFileSinkThreadTest, AFullDiskOnAWorkerAndTheMainThreadsCloseMeetSafely)
{
    // The disk fills up at the worker's fourth block while the main thread stops and closes the
    // take: the component, the wave and its events must stay the main thread's alone.
    std::atomic<int> queries { 0 };
    // The first three queries answer -1, and the three blocks pushed with them are kept; from the
    // fourth query the answer is 0.
    m_sink.Wave().SetDiskFreeQuery(
        [&](const std::string&) -> std::int64_t { return ++queries > 3 ? 0 : -1; });
    const auto mainThread = std::this_thread::get_id();
    int closes = 0;
    int changesElsewhere = 0;
    m_sink.OnClose = [&](TVxWaveFile&) { ++closes; };
    m_sink.Wave().OnChange = [&](TVxWave&) { changesElsewhere += std::this_thread::get_id() != mainThread; };
    m_sink.Open();
    m_sink.Start();

    const Bytes audio = test::Ramp16(250, 2);
    std::atomic<bool> done { false };
    TPushThread worker(m_sink, audio, &done);
    worker.Start();
    // Waits until the worker has reached the full disk, then closes from this thread while the
    // worker's close may still be pending.
    while (queries.load() < 4)
        std::this_thread::yield();
    m_sink.Stop();
    m_sink.Close();
    // The flag is set only after Close, so the worker keeps pushing into a closed sink until then.
    done = true;
    ASSERT_TRUE(worker.WaitFor(test::kPatience));
    // Runs any close the worker posted; it must not fire OnClose a second time.
    m_loop.ProcessPending();

    EXPECT_EQ(closes, 1);
    EXPECT_EQ(changesElsewhere, 0);
    EXPECT_FALSE(m_sink.Opened());
    EXPECT_EQ(test::ReadWaveAudio(m_path), Repeat(Bytes(audio.begin(), audio.begin() + 1000), 3));
}

TEST_F(WaveFileSinkTest, RecordsNothingWithoutAFileName)
{
    // With no file name, a whole record cycle runs without throwing and creates no file.
    m_sink.Wave().SetFileName("");
    Record(test::Ramp16(10, 2));
    EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(WaveFileSinkTest, AFailedCreateLeavesTheComponentClosed)
{
    // The create fails because the folder is missing. Open throws, OnOpen never fires, and the
    // component stays closed.
    m_sink.Wave().SetFileName(m_dir.File("missing/take.wav"));
    int opened = 0;
    m_sink.OnOpen = [&](TVxWaveFile&) { ++opened; };
    try {
        m_sink.Open();
        FAIL();
    } catch (const EVxWaveError& error) {
        EXPECT_EQ(error.TextNumber(), 28139);
    }
    EXPECT_FALSE(m_sink.Opened());
    EXPECT_EQ(opened, 0);
}

} // namespace
} // namespace vx
