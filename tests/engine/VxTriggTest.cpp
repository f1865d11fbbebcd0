/*
 * Tests the trigger pump by wiring a scripted byte source to a recording sink on a main-loop
 * fixture. The checks are that the sink gets the source's exact byte sequence, that stops and
 * closes each complete once and in order from any thread or handler, and that neither Stop nor
 * Close reaches the source while a pull is running. The source can hold a pull open, fail on a
 * chosen pull and count its pulls and stops, so a test can place a stop or close inside a pull.
 * Handlers on the pump count stops, closes and errors, and the tests read those counts after
 * running the loop until the pump has closed.
 */
#include "engine/VxTrigg.h"

#include "tests/support/MainLoopFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vx {
namespace {

using test::kPatience;

/// The byte at position `i` of what the source produces.
std::uint8_t Pattern(std::int64_t i)
{
    // Seven times the index, plus one for every 251 bytes, truncated to 8 bits. For example, i =
    // 251 gives 1757 + 1 = 1758, stored as 222, so a byte that is moved, repeated or lost changes
    // the sequence.
    return static_cast<std::uint8_t>(i * 7 + i / 251);
}

/// A producer of `total` bytes of Pattern (endless for −1). A pull can be held until released, can
/// fail, and notes whether Stop or Close ever reached it while a pull was running.
class Source final : public TVxDSPComponent {
public:
    explicit Source(std::int64_t total)
        : TVxDSPComponent(TVxPorts::Output)
        , m_total(total)
    {
        // The format is 16-bit stereo at 44100 Hz, so one frame is 4 bytes, and the position
        // checks below count frames of that size.
        SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
    }

    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override
    {
        // This is set before the hold, so a Stop or Close that arrives while the pull waits is
        // recorded as overtaking it.
        inPull = true;
        ++pulls;
        {
            std::unique_lock lock(m_mutex);
            // Hold protocol: held is set and announced under the mutex, then the pull sleeps until
            // Release clears holdPulls. AwaitHeld waits on the same condition for held.
            if (holdPulls) {
                held = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return !holdPulls; });
                held = false;
            }
        }
        // pulls has already been incremented, so failAtPull = 3 throws on the third call. inPull
        // is cleared first so the failed pull does not count as still running.
        if (failAtPull > 0 && pulls == failAtPull) {
            inPull = false;
            throw std::runtime_error("the source broke");
        }
        // An endless source (-1) always fills the whole buffer. Otherwise it gives what remains,
        // clamped to the buffer length: 10000 in total with 4096-byte buffers gives 4096, 4096,
        // then 1808.
        const std::int64_t left = m_total < 0 ? buffer.dwBufferLength : m_total - m_produced;
        const auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, buffer.dwBufferLength));
        for (std::uint32_t i = 0; i < n; ++i)
            buffer.lpData[i] = Pattern(m_produced + i);
        m_produced += n;
        buffer.dwBytesRecorded = n;
        // moreBuffers is only ever set to true here; once the total has been produced it keeps the
        // value the caller passed in.
        if (m_total < 0 || m_produced < m_total)
            moreBuffers = true;
        inPull = false;
    }
    void Stop() override
    {
        // Records, and never clears, whether this call arrived during a pull; the tests expect
        // false.
        overtaken = overtaken || inPull;
        ++stops;
        TVxDSPComponent::Stop();
    }
    void Close() override
    {
        overtaken = overtaken || inPull;
        TVxDSPComponent::Close();
    }

    void Hold()
    {
        std::lock_guard lock(m_mutex);
        holdPulls = true;
    }
    void AwaitHeld()
    {
        std::unique_lock lock(m_mutex);
        // ASSERT_TRUE inside this void method returns from AwaitHeld only, failing the test if no
        // pull blocks within kPatience.
        ASSERT_TRUE(m_changed.wait_for(lock, kPatience, [this] { return held; }));
    }
    void Release()
    {
        {
            std::lock_guard lock(m_mutex);
            holdPulls = false;
        }
        // The notify comes after unlocking, so the woken pull can take the mutex at once.
        m_changed.notify_all();
    }

    std::atomic<bool> inPull { false };
    std::atomic<bool> overtaken { false };
    std::atomic<int> pulls { 0 };
    std::atomic<int> stops { 0 };
    // A plain int, set before Start and only read by the pulling code afterwards.
    int failAtPull = 0;

private:
    std::int64_t m_total;
    std::int64_t m_produced = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool holdPulls = false;
    bool held = false;
};

/// Keeps every byte pushed into it.
class Sink final : public TVxDSPComponent {
public:
    Sink()
        : TVxDSPComponent(TVxPorts::Input)
    {
    }
    void BufferReady(TVxWaveBuffer& buffer) override
    {
        const auto data = buffer.Recorded();
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> Expected(std::int64_t total)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(total));
    for (std::int64_t i = 0; i < total; ++i)
        out[static_cast<std::size_t>(i)] = Pattern(i);
    return out;
}

/// A pump between a source and a sink, whose stop handler closes it as the program's does.
class PumpTest : public test::MainLoopFixture {
protected:
    // Members are built in declaration order, so source and sink exist before the pump is wired to
    // them, and the pump is destroyed before either of them.
    explicit PumpTest(std::int64_t total = 10000)
        : source(total)
    {
        pump.SetInput(&source);
        pump.SetOutput(&sink);
        // Positions are counted in sample frames, so Position() counts the source format's 4-byte
        // frames.
        pump.SetTimeFormat(TVxTimeFormats::tfSample);
        pump.OnStop = [this](TVxTrigger& p) {
            ++stops;
            // Position is read inside OnStop, before the handler closes the pump.
            positionAtStop = p.Position();
            p.Close();
        };
        pump.OnClose = [this](TVxTrigger&) { ++closes; };
        pump.OnError = [this](TVxTrigger& p) { errors.push_back(p.ErrorText()); };
    }
    bool RunUntilClosed()
    {
        // Runs the main loop until OnClose has fired or kPatience has passed; closing comes last,
        // so it marks the whole stop sequence as done.
        return loop.RunUntil([this] { return closes > 0; }, kPatience);
    }

    test::Watchdog watchdog;
    TVxEngineSleepScope offline { kOfflineSleepMs };
    Source source;
    Sink sink;
    TVxTrigger pump;
    int stops = 0;
    int closes = 0;
    std::int64_t positionAtStop = -1;
    std::vector<std::string> errors;
};

TEST_F(PumpTest, PumpsEverythingInOrderAndStopsItselfAtTheEnd)
{
    pump.SetBufferSize(4096);
    pump.Start();
    ASSERT_TRUE(RunUntilClosed());
    EXPECT_EQ(sink.bytes, Expected(10000)) << "the partial last buffer too";
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(closes, 1);
    // 10000 bytes in 4-byte frames make 2500 frames.
    EXPECT_EQ(positionAtStop, 10000 / 4) << "frames pushed";
    EXPECT_FALSE(pump.IsOpen());
    EXPECT_FALSE(source.overtaken);
}

TEST_F(PumpTest, TheOutputIsTheSameWhateverTheBufferSize)
{
    // A request of 10 reads back as 32 (see PropertiesFollowTheirRules), so the smallest buffer
    // here holds 32 bytes.
    for (const std::int32_t size : { 10, 100, 4096, 65536 }) {
        sink.bytes.clear();
        // closes is reset so RunUntilClosed waits for this round's close, and a fresh source per
        // round restarts the pattern at byte 0.
        closes = 0;
        Source counted(12345);
        pump.SetInput(&counted);
        pump.SetBufferSize(size);
        pump.Start();
        ASSERT_TRUE(RunUntilClosed()) << size;
        EXPECT_EQ(sink.bytes, Expected(12345)) << "buffers of " << size << " bytes";
    }
}

TEST_F(PumpTest, AnInputThatDeliversNothingCannotStart)
{
    // The first pull of a zero-length source records nothing and never sets moreBuffers.
    Source empty(0);
    pump.SetInput(&empty);
    // Start throws an EVxTriggerError, reports through OnError once and leaves the pump closed,
    // with OnClose fired.
    EXPECT_EQ(test::TextNumberOf<EVxTriggerError>([&] { pump.Start(); }), kTriggerTextCannotStart);
    EXPECT_EQ(pump.ErrorText(), "TriggerStart:\n\rUnable to start device");
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(pump.IsOpen());
    EXPECT_EQ(closes, 1);
}

TEST_F(PumpTest, OpeningWithoutAFormatFails)
{
    // With no input there is no wave format to open with.
    pump.SetInput(nullptr);
    EXPECT_EQ(test::TextNumberOf<EVxTriggerError>([&] { pump.Open(); }), kTriggerTextInvalidFormat);
    EXPECT_EQ(pump.ErrorText(), "TriggerOpen:\n\rInvalid wave format");
}

TEST_F(PumpTest, PropertiesFollowTheirRules)
{
    pump.SetBufferSize(10);
    // A request of 10 reads back as 32.
    EXPECT_EQ(pump.BufferSize(), 32);
    EXPECT_EQ(pump.Interval(), 0);
    pump.SetInterval(5);
    pump.SetInterval(0);
    // The interval starts at 0, but once it has been set, a 0 reads back as 1.
    EXPECT_EQ(pump.Interval(), 1);
    pump.SetInterval(1);
    EXPECT_EQ(pump.Interval(), 1);
    pump.Open();
    // The buffer size cannot change while the pump is open.
    EXPECT_EQ(test::TextNumberOf<EVxTriggerError>([&] { pump.SetBufferSize(4096); }),
        kTriggerTextPropertyWhileOpen);
    pump.Close();
}

TEST_F(PumpTest, AStopWhileABufferIsInFlightCompletesOnceTheBufferIsDone)
{
    Source endless(-1);
    pump.SetInput(&endless);
    pump.Start();
    // The hold comes after Start, and AwaitHeld waits until a pull is blocked, so the Stop lands
    // in the middle of a pull.
    endless.Hold();
    endless.AwaitHeld();
    pump.Stop(); // returns at once
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(endless.stops, 0) << "the input is in a pull";
    endless.Release();
    // Releasing lets the pull finish; only then do the source's Stop, OnStop and the handler's
    // Close run.
    ASSERT_TRUE(RunUntilClosed());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(endless.stops, 1);
    EXPECT_FALSE(endless.overtaken);
}

TEST_F(PumpTest, ACloseDuringADeferredStopClosesAfterTheStop)
{
    // The replaced handler does not close, so the Close below is the only close request.
    pump.OnStop = [this](TVxTrigger&) { ++stops; }; // this time nobody closes from the handler
    Source endless(-1);
    pump.SetInput(&endless);
    pump.Start();
    endless.Hold();
    endless.AwaitHeld();
    pump.Close();
    // A close during a held pull is deferred: the pump stays open until the pull ends.
    EXPECT_TRUE(pump.IsOpen());
    endless.Release();
    ASSERT_TRUE(RunUntilClosed());
    // Extra loop time gives a duplicate stop or close the chance to show before the counts are
    // checked.
    loop.RunFor(std::chrono::milliseconds(20));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(endless.overtaken);
}

TEST_F(PumpTest, AFailingPullIsReportedOnTheMainThreadAndStopsThePump)
{
    Source failing(-1);
    // Pulls 1 and 2 succeed; the third throws.
    failing.failAtPull = 3;
    pump.SetInput(&failing);
    std::thread::id errorThread;
    pump.OnError = [&](TVxTrigger& p) {
        errors.push_back(p.ErrorText());
        errorThread = std::this_thread::get_id();
    };
    pump.Start();
    ASSERT_TRUE(RunUntilClosed());
    // The exception's message becomes the error text.
    EXPECT_EQ(errors, (std::vector<std::string> { "the source broke" }));
    // The handler runs on the thread that runs the loop, which is this test thread.
    EXPECT_EQ(errorThread, std::this_thread::get_id());
    EXPECT_EQ(stops, 1);
}

TEST_F(PumpTest, PauseHoldsTheWorkerBetweenBuffersAndRestartGoesOn)
{
    Source counted(200000);
    pump.SetInput(&counted);
    pump.SetBufferSize(100);
    pump.Start();
    // Pause comes right after Start; the count taken next may include a pull that is already
    // running.
    pump.Pause();
    const int pulls = counted.pulls;
    // The test thread sleeps without running the loop, so only the pump's own pulling can change
    // the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(counted.pulls, pulls + 1) << "at most the buffer in flight";
    pump.Restart();
    ASSERT_TRUE(RunUntilClosed());
    EXPECT_EQ(sink.bytes, Expected(200000));
}

TEST_F(PumpTest, StopsAndClosesFromAnyThreadAndHandlerInAnyOrderNeverHangOrOvertakeAPull)
{
    // The fixed seed makes every round's buffer size, plan and trigger point repeatable.
    std::mt19937 random(20240611);
    for (int round = 0; round < 150; ++round) {
        Source endless(-1);
        pump.SetInput(&endless);
        pump.SetBufferSize(64 + static_cast<std::int32_t>(random() % 2000));
        closes = 0;
        sink.bytes.clear();
        // Plans 0 to 3 act from this thread or another right after Start: stop, close, stop from
        // another thread, and pause then close from another thread. Plans 4 and 5 stop or close
        // from OnBufferFilled once the source has made afterPulls pulls.
        const int plan = static_cast<int>(random() % 6);
        const int afterPulls = static_cast<int>(random() % 20);
        std::atomic<bool> asked { false };
        pump.OnBufferFilled = [&](TVxDSPComponent&, TVxWaveBuffer&) {
            // asked.exchange(true) lets the handler act at most once per round, even while buffers
            // keep arriving.
            if (plan >= 4 && endless.pulls >= afterPulls && !asked.exchange(true)) {
                if (plan == 4)
                    pump.Stop(); // from the worker: handed to the main thread
                else
                    pump.Close();
            }
        };
        pump.Start();
        std::thread other;
        // In plans 0 and 2 the fixture's OnStop closes the pump, so every plan ends in a close.
        if (plan == 0)
            pump.Stop();
        else if (plan == 1)
            pump.Close();
        else if (plan == 2)
            other = std::thread([&] { pump.Stop(); });
        else if (plan == 3) {
            pump.Pause();
            other = std::thread([&] { pump.Close(); });
        }
        if (other.joinable())
            other.join();
        ASSERT_TRUE(RunUntilClosed()) << "round " << round << " plan " << plan;
        // A short extra run lets a second close show up before closes is checked.
        loop.RunFor(std::chrono::milliseconds(1));
        EXPECT_EQ(closes, 1) << "round " << round << " plan " << plan;
        EXPECT_FALSE(endless.overtaken) << "round " << round << " plan " << plan;
        // The handler captures this round's locals by reference; clearing it keeps the pump from
        // calling into them after they go out of scope.
        pump.OnBufferFilled = nullptr;
    }
}

} // namespace
} // namespace vx
