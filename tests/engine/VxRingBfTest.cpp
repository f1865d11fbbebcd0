#include "engine/VxRingBf.h"

#include "core/VxDSPThread.h"
#include "core/VxWaveFormat.h"
#include "tests/support/BodyThread.h"
#include "tests/support/MainLoopFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"
#include "tests/support/WorkerDevice.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

using namespace std::chrono_literals;

using test::BodyThread;
using test::kPatience;
using Bytes = std::vector<std::uint8_t>;

/// Byte `index` of the audio the test sources deliver: a prime period, so that no slot, pull or
/// chunk size lines up with it.
std::uint8_t PatternByte(std::int64_t index)
{
    return static_cast<std::uint8_t>(index % 251);
}

Bytes Pattern(std::int64_t from, std::int64_t count)
{
    Bytes bytes(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        bytes[static_cast<std::size_t>(i)] = PatternByte(from + i);
    return bytes;
}

/// A producer of `total` pattern bytes. With the consumer's loop flag set it wraps round at the end
/// like the mix engine: loops left counts down at each wrap, and a loop count of N plays N + 1 times.
/// Its last pull says no more buffers; with `endsWithEmptyPull` it says so only by delivering
/// nothing in the pull after. Records what a test needs to know about how it was driven.
class CountingSource : public TVxDSPComponent {
public:
    explicit CountingSource(std::int64_t total = 0)
        : TVxDSPComponent(TVxPorts::Output, "source")
        , m_total(total)
    {
    }

    bool endsWithEmptyPull = false;
    /// Runs inside each pull, on the pulling thread (before any data is produced).
    std::function<void()> onPull;

    std::atomic<int> pulls = 0;
    std::atomic<bool> steppedDuringPull = false;
    std::atomic<bool> sawLoopFlag = false;

    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override
    {
        m_inPull = true;
        ++pulls;
        if (onPull)
            onPull();
        sawLoopFlag = sawLoopFlag || buffer.LoopFlag;
        const auto count = std::min<std::int64_t>(buffer.dwBufferLength, m_total - m_position);
        std::copy_n(Pattern(m_position, count).begin(), count, buffer.lpData);
        buffer.dwBytesRecorded = static_cast<std::uint32_t>(count);
        m_position += count;
        moreBuffers = m_position < m_total || (endsWithEmptyPull && count > 0);
        if (m_position == m_total && buffer.LoopFlag && count > 0) {
            if (buffer.LoopCount > 0)
                --buffer.LoopsLeft;
            if (buffer.LoopCount == 0 || buffer.LoopsLeft >= 0) {
                m_position = 0;
                buffer.Wrapped = true;
                moreBuffers = true;
            }
        }
        m_inPull = false;
    }
    void Stop() override
    {
        Note();
        TVxDSPComponent::Stop();
    }
    void Close() override
    {
        Note();
        TVxDSPComponent::Close();
    }
    void Reset() override
    {
        Note();
        TVxDSPComponent::Reset();
    }

private:
    void Note()
    {
        if (m_inPull)
            steppedDuringPull = true;
    }

    std::int64_t m_total;
    std::int64_t m_position = 0;
    std::atomic<bool> m_inPull = false;
};

/// Keeps every byte pushed to it and the size of each push.
class CollectingSink : public TVxDSPComponent {
public:
    CollectingSink()
        : TVxDSPComponent(TVxPorts::Input, "sink")
    {
    }

    /// Runs inside each push, on the pushing thread, before the bytes are kept.
    std::function<void()> onPush;

    void BufferReady(TVxWaveBuffer& buffer) override
    {
        if (onPush)
            onPush();
        std::lock_guard lock(m_mutex);
        const auto data = buffer.Recorded();
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        m_pushes.push_back(data.size());
    }
    Bytes Received() const
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    std::vector<std::size_t> Pushes() const
    {
        std::lock_guard lock(m_mutex);
        return m_pushes;
    }

private:
    mutable std::mutex m_mutex;
    Bytes m_bytes;
    std::vector<std::size_t> m_pushes;
};

/// A gate a source or sink can be held at from the test.
class Gate {
public:
    void Close() { m_open = false; }
    void Open() { m_open = true; }
    /// Waits (at most kPatience) until the gate opens; counts the callers that arrived.
    void Pass()
    {
        ++m_arrived;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!m_open && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    int Arrived() const { return m_arrived; }

private:
    std::atomic<bool> m_open = true;
    std::atomic<int> m_arrived = 0;
};

/// One pull or push by hand, with a buffer of the test's own.
struct Piece {
    Bytes bytes;
    bool more = true;
    bool wrapped = false;
};

Piece PullFrom(TVxDSPComponent& component, std::uint32_t bytes, bool loop = false, std::int32_t loopCount = 0)
{
    TVxWaveBufferBlock block(static_cast<std::int32_t>(bytes));
    block->RequestBytes(bytes);
    block->LoopFlag = loop;
    block->LoopCount = loopCount;
    block->LoopsLeft = loopCount;
    Piece piece;
    component.BufferLoad(*block, piece.more);
    const auto recorded = block->Recorded();
    piece.bytes.assign(recorded.begin(), recorded.end());
    piece.wrapped = block->Wrapped;
    return piece;
}

/// A consumer that never outpaces the queue thread: it pulls only once the ring buffer holds data
/// or has no fill in hand (its producer ended). Needs at least 4 slots: the queue thread starts
/// filling when fewer than half are held, so that a queue emptied by pulls always has a fill going.
bool ReadyToPull(const TVxRingBuffer& ring)
{
    return ring.Count() > 0 || !ring.Working();
}

Piece PullWhenReady(TVxMainLoop& mainLoop, TVxRingBuffer& ring, std::uint32_t bytes, bool looping = false,
    std::int32_t loopCount = 0)
{
    EXPECT_TRUE(mainLoop.RunUntil([&] { return ReadyToPull(ring); }, kPatience));
    return PullFrom(ring, bytes, looping, loopCount);
}

void PushTo(TVxDSPComponent& component, const Bytes& bytes)
{
    TVxWaveBufferBlock block(std::max<std::int32_t>(1, static_cast<std::int32_t>(bytes.size())));
    std::copy(bytes.begin(), bytes.end(), block->lpData);
    block->dwBytesRecorded = static_cast<std::uint32_t>(bytes.size());
    component.BufferReady(*block);
}

TVxWaveFormat Pcm(std::uint16_t bits, std::uint16_t channels = 2)
{
    return BuildPCMFormat(bits, channels, 44100);
}

TVxWaveFormat Compressed()
{
    TWaveFormatEx header;
    header.wFormatTag = 0x0002;
    header.nChannels = 2;
    header.nSamplesPerSec = 44100;
    header.nAvgBytesPerSec = 44100;
    header.nBlockAlign = 2048;
    header.wBitsPerSample = 4;
    return TVxWaveFormat(header);
}

/// Counts how often each event of a ring buffer ran, and checks it ran on the main thread.
struct EventLog {
    explicit EventLog(TVxRingBuffer& ring)
    {
        const auto count = [this](int& counter) {
            return [this, &counter](TVxRingBuffer&) {
                EXPECT_TRUE(IsMainThread());
                ++counter;
            };
        };
        ring.OnOverlow = count(overflows);
        ring.OnEmpty = count(empties);
        ring.OnFillQueue = count(fills);
        ring.OnFlushQueue = count(flushes);
        ring.OnError = [this](TVxRingBuffer&, const std::string& message) {
            EXPECT_TRUE(IsMainThread());
            errors.push_back(message);
        };
    }
    int overflows = 0;
    int empties = 0;
    int fills = 0;
    int flushes = 0;
    std::vector<std::string> errors;
};

// ---- properties ----

TEST(RingBufferProperties, FollowTheirRulesAndRefuseChangesWhileOpen)
{
    TVxRingBuffer ring;
    ring.SetNumBuffers(1);
    EXPECT_EQ(ring.NumBuffers(), 20);
    ring.SetNumBuffers(3);
    EXPECT_EQ(ring.NumBuffers(), 3);
    ring.SetBufferSize(5);
    EXPECT_EQ(ring.BufferSize(), 32);
    EXPECT_EQ(ring.TimeOut(), 10000);
    EXPECT_FALSE(ring.WaitIfFull() || ring.LoopIfEmpty());
    EXPECT_TRUE(ring.Enabled());

    ring.SetQueueMode(TVxQueueMode::qmDuplex);
    ring.Open();
    const auto changeWhileOpen = [](auto&& change) {
        try {
            change();
        } catch (const EVxBufferError& error) {
            EXPECT_STREQ(error.what(), "Change to property while device was open");
            return error.TextNumber();
        }
        return 0;
    };
    EXPECT_EQ(changeWhileOpen([&] { ring.SetBufferSize(64); }), 28060);
    EXPECT_EQ(changeWhileOpen([&] { ring.SetNumBuffers(4); }), 28060);
    EXPECT_EQ(changeWhileOpen([&] { ring.SetQueueMode(TVxQueueMode::qmRead); }), 28060);
    // The values in force are no change.
    EXPECT_EQ(changeWhileOpen([&] {
        ring.SetBufferSize(32);
        ring.SetNumBuffers(3);
        ring.SetQueueMode(TVxQueueMode::qmDuplex);
    }),
        0);
    ring.Close();
    ring.SetNumBuffers(4);
    EXPECT_EQ(ring.NumBuffers(), 4);
}

// ---- read mode: source -> ring buffer, pulled by hand on the main thread ----

struct ReadRing : test::MainLoopFixture {
    void Build(std::int64_t total, std::int32_t slot, std::int32_t slots)
    {
        source = std::make_unique<CountingSource>(total);
        ring.SetBufferSize(slot);
        ring.SetNumBuffers(slots);
        ring.SetQueueMode(TVxQueueMode::qmRead);
        ring.SetInput(source.get());
    }
    ~ReadRing() override { ring.Close(); }

    test::Watchdog watchdog;
    /// A fixture member, so that it outlives the queue thread, which the destructor joins.
    Gate gate;
    std::unique_ptr<CountingSource> source;
    TVxRingBuffer ring;
    EventLog events { ring };
};

struct ReadCase {
    std::int32_t slot;
    std::int32_t slots;
    std::int32_t shared; ///< SharedBufferSize: the queue thread's pull size
    std::uint32_t pull; ///< the consumer's pull size
    std::int64_t total;
    bool endsWithEmptyPull;
};

class ReadModeCases : public ReadRing, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(ReadModeCases, DeliverTheSourcesBytesInOrderAndItsEndOnceWithoutAnUnderrun)
{
    const ReadCase& param = GetParam();
    const std::int32_t savedShared = SharedBufferSize();
    SetSharedBufferSize(param.shared);
    Build(param.total, param.slot, param.slots);
    source->endsWithEmptyPull = param.endsWithEmptyPull;
    ring.Open();
    ring.Start();
    SetSharedBufferSize(savedShared);

    Bytes received;
    int ends = 0;
    for (int i = 0; i < 100000 && ends == 0; ++i) {
        const Piece piece = PullWhenReady(loop, ring, param.pull);
        ASSERT_LE(
            piece.bytes.size(), std::min<std::size_t>(param.pull, static_cast<std::size_t>(param.slot)));
        received.insert(received.end(), piece.bytes.begin(), piece.bytes.end());
        if (!piece.more)
            ++ends;
    }
    EXPECT_EQ(received, Pattern(0, param.total));
    EXPECT_EQ(ends, 1);
    loop.ProcessPending();
    EXPECT_EQ(events.empties, 0); // the end is no underrun
    EXPECT_GT(events.fills, 0);
    EXPECT_TRUE(events.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadModeCases,
    ::testing::Values(ReadCase { 2048, 20, 65536, 2048, 100000, false }, //
        ReadCase { 2048, 20, 65536, 2048, 100000, true }, // the end arrives after the last slot went
        ReadCase { 4096, 64, 131072, 4096, 1 << 20, false }, // the program's playback ring
        ReadCase { 100, 4, 1, 37, 5003, false }, // tiny slots, pulls that split every slot
        ReadCase { 100, 4, 1, 37, 5003, true }, //
        ReadCase { 1000, 4, 2500, 5000, 12345, true }, // pulls larger than a slot
        ReadCase { 512, 8, 65536, 512, 0, true })); // nothing at all

TEST_F(ReadRing, AFillPassSplitsAPullIntoSlotsAndFlagsOnlyTheLastPiece)
{
    Build(5000, 2048, 4); // one pull of 5000 bytes: 2048 + 2048 + 904, the end on the 904
    ring.Open();
    const Piece first = PullFrom(ring, 4096);
    EXPECT_EQ(first.bytes, Pattern(0, 2048));
    EXPECT_TRUE(first.more);
    EXPECT_EQ(ring.Count(), 2);
    EXPECT_EQ(ring.BytesHeld(), 2048 + 904);
    EXPECT_EQ(source->pulls, 1);

    EXPECT_EQ(PullFrom(ring, 4096).bytes, Pattern(2048, 2048));
    // A partial pull leaves the rest of the slot at its front; the end goes with the rest.
    const Piece part = PullFrom(ring, 500);
    EXPECT_EQ(part.bytes, Pattern(4096, 500));
    EXPECT_TRUE(part.more);
    EXPECT_EQ(ring.Count(), 1);
    EXPECT_EQ(ring.BytesHeld(), 404);
    const Piece rest = PullFrom(ring, 4096);
    EXPECT_EQ(rest.bytes, Pattern(4596, 404));
    EXPECT_FALSE(rest.more);
}

TEST_F(ReadRing, TheWrappedFlagTravelsWithTheLastByteOfThePullThatWrapped)
{
    const std::int64_t pass = 7000;
    Build(pass, 1024, 8);
    ring.Open();
    ring.Start();
    Bytes received;
    std::vector<std::int64_t> wrapsAt;
    for (bool more = true; more;) {
        const Piece piece = PullWhenReady(loop, ring, 700, true, 1); // loop count 1: two passes
        received.insert(received.end(), piece.bytes.begin(), piece.bytes.end());
        if (piece.wrapped)
            wrapsAt.push_back(static_cast<std::int64_t>(received.size()));
        more = piece.more;
    }
    Bytes expected = Pattern(0, pass);
    const Bytes second = Pattern(0, pass);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(received, expected);
    EXPECT_EQ(wrapsAt, (std::vector<std::int64_t> { pass }));
    EXPECT_TRUE(source->sawLoopFlag);
}

TEST_F(ReadRing, AFirstPullGivesUpAfterTimeOutWithNothing)
{
    Build(100000, 2048, 8);
    source->onPull = [&] { gate.Pass(); };
    gate.Close();
    ring.SetTimeOut(30);
    ring.Open();
    const Piece piece = PullFrom(ring, 2048);
    EXPECT_TRUE(piece.bytes.empty());
    EXPECT_TRUE(piece.more);
    gate.Open();
    // Once the fill has come, pulls are served.
    ASSERT_TRUE(loop.RunUntil([&] { return ring.Count() > 0; }, kPatience));
    EXPECT_EQ(PullFrom(ring, 2048).bytes, Pattern(0, 2048));
}

TEST_F(ReadRing, AnEmptyQueueWhileTheProducerIsBusyIsAnUnderrunOfSilence)
{
    Build(1 << 20, 1000, 4);
    source->onPull = [&] { gate.Pass(); };
    ring.Open();
    ring.Start();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(PullFrom(ring, 1000).bytes, Pattern(i * 1000, 1000));
    gate.Close(); // the next fill hangs in the source
    const int arrived = gate.Arrived();
    for (int i = 2; i < 4; ++i)
        EXPECT_EQ(PullFrom(ring, 1000).bytes, Pattern(i * 1000, 1000));
    ASSERT_TRUE(loop.RunUntil([&] { return gate.Arrived() > arrived; }, kPatience));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PullFrom(ring, 1000).bytes, Bytes(1000, 0));
    gate.Open();
    loop.ProcessPending();
    EXPECT_EQ(events.empties, 1); // three underruns before the main loop turned: one event
}

TEST_F(ReadRing, ADisabledRingBufferThatHoldsNothingPassesPullsThrough)
{
    Build(10000, 1024, 8);
    ring.SetEnabled(false);
    ring.Open();
    ring.Start();
    EXPECT_EQ(PullFrom(ring, 3000).bytes, Pattern(0, 3000));
    EXPECT_EQ(PullFrom(ring, 3000).bytes, Pattern(3000, 3000));
    EXPECT_EQ(ring.Count(), 0);
    loop.ProcessPending();
    EXPECT_EQ(events.fills, 0);
}

TEST_F(ReadRing, AFailingPullIsReportedOnTheMainThreadAndStopsTheRingBuffer)
{
    Build(1 << 20, 1024, 8);
    source->onPull = [&] {
        if (source->pulls > 2)
            throw std::runtime_error("the disk went away");
    };
    ring.Open();
    ring.Start();
    ASSERT_TRUE(loop.RunUntil(
        [&] {
            if (ReadyToPull(ring))
                PullFrom(ring, 1024);
            return !events.errors.empty();
        },
        kPatience));
    EXPECT_EQ(events.errors, (std::vector<std::string> { "the disk went away" }));
    EXPECT_EQ(ring.LastError(), "the disk went away");
    EXPECT_FALSE(ring.Started());
}

// ---- duplex mode: pushed and pulled by hand ----

struct DuplexRing : test::MainLoopFixture {
    explicit DuplexRing(std::int32_t slots = 4)
    {
        ring.SetBufferSize(100);
        ring.SetNumBuffers(slots);
        ring.SetQueueMode(TVxQueueMode::qmDuplex);
    }
    ~DuplexRing() override { ring.Close(); }

    TVxRingBuffer ring;
    EventLog events { ring };
};

TEST_F(DuplexRing, PrerollsSilenceUntilMoreThanHalfIsFilledThenDeliversPushes)
{
    ring.Open();
    PushTo(ring, Pattern(0, 100));
    PushTo(ring, Pattern(100, 100));
    EXPECT_EQ(PullFrom(ring, 100).bytes, Bytes(100, 0));
    PushTo(ring, Pattern(200, 100));
    EXPECT_EQ(PullFrom(ring, 100).bytes, Bytes(100, 0)); // the pre-roll ends with this pull
    for (int i = 0; i < 3; ++i) {
        const Piece piece = PullFrom(ring, 100);
        EXPECT_EQ(piece.bytes, Pattern(i * 100, 100));
        EXPECT_TRUE(piece.more);
    }
}

struct UnderrunCase {
    const char* name;
    TVxWaveFormat format;
    bool loopIfEmpty;
    bool repeats; ///< false: silence of `silence`
    std::uint8_t silence;
};

class Underruns : public DuplexRing, public ::testing::WithParamInterface<UnderrunCase> { };

TEST_P(Underruns, GiveSilenceOrRepeatTheLastSlot)
{
    const UnderrunCase& param = GetParam();
    ring.SetPWaveFormat(param.format);
    ring.SetLoopIfEmpty(param.loopIfEmpty);
    ring.Open();
    for (int i = 0; i < 3; ++i)
        PushTo(ring, Pattern(i * 100, 100));
    PullFrom(ring, 100); // the pre-roll
    for (int i = 0; i < 3; ++i)
        PullFrom(ring, 100);
    const Bytes expected = param.repeats ? Pattern(200, 100) : Bytes(100, param.silence);
    EXPECT_EQ(PullFrom(ring, 100).bytes, expected);
    EXPECT_EQ(PullFrom(ring, 100).bytes, expected);
    loop.ProcessPending();
    EXPECT_EQ(events.empties, 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, Underruns,
    ::testing::Values(UnderrunCase { "NoFormat", TVxWaveFormat {}, false, false, 0 },
        UnderrunCase { "Pcm16", Pcm(16), false, false, 0 },
        UnderrunCase { "Pcm8", Pcm(8), false, false, 128 },
        UnderrunCase { "Pcm8Looping", Pcm(8), true, true, 0 },
        UnderrunCase { "Compressed", Compressed(), false, true, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DuplexRing, AFullQueueDropsWritesAndCountsTheBytes)
{
    ring.Open();
    for (int i = 0; i < 6; ++i)
        PushTo(ring, Pattern(i * 100, 100));
    PushTo(ring, Pattern(0, 250)); // also full: all 250 count
    EXPECT_TRUE(ring.Full());
    EXPECT_EQ(ring.DroppedBytes(), 450);
    loop.ProcessPending();
    EXPECT_EQ(events.overflows, 1);
}

TEST_F(DuplexRing, APushLargerThanASlotKeepsOneSlotAndCountsTheRestAsDropped)
{
    ring.Open();
    PushTo(ring, Pattern(0, 250));
    EXPECT_EQ(ring.Count(), 1);
    EXPECT_EQ(ring.BytesHeld(), 100);
    EXPECT_EQ(ring.DroppedBytes(), 150);
    loop.ProcessPending();
    EXPECT_EQ(events.overflows, 0);
}

TEST_F(DuplexRing, WritesAreIgnoredWhileDisabled)
{
    ring.SetEnabled(false);
    ring.Open();
    PushTo(ring, Pattern(0, 100));
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.DroppedBytes(), 0);
}

// ---- write mode: pushed by hand, flushed to a sink by the queue thread ----

struct WriteRing : test::MainLoopFixture {
    WriteRing()
    {
        ring.SetQueueMode(TVxQueueMode::qmWrite);
        ring.SetOutput(&sink);
    }
    ~WriteRing() override { ring.Close(); }

    test::Watchdog watchdog;
    /// A fixture member, so that it outlives the queue thread, which the destructor joins.
    Gate gate;
    TVxRingBuffer ring;
    CollectingSink sink;
    EventLog events { ring };
};

struct WriteCase {
    std::int32_t slot;
    std::int32_t slots;
    std::uint32_t push;
    int pushes;
};

class WriteModeCases : public WriteRing, public ::testing::WithParamInterface<WriteCase> { };

TEST_P(WriteModeCases, HandEveryPushToTheOutputInOrderAndFlushTheRestOnStop)
{
    const WriteCase& param = GetParam();
    ring.SetBufferSize(param.slot);
    ring.SetNumBuffers(param.slots);
    ring.SetWaitIfFull(true); // a producer faster than the queue thread waits instead of losing audio
    ring.Open();
    ring.Start();
    for (int i = 0; i < param.pushes; ++i)
        PushTo(ring, Pattern(std::int64_t { i } * param.push, param.push));
    ring.Stop();
    EXPECT_EQ(sink.Received(), Pattern(0, std::int64_t { param.pushes } * param.push));
    for (const auto push : sink.Pushes())
        EXPECT_LE(push, 65536u);
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.DroppedBytes(), 0);
    loop.ProcessPending();
    EXPECT_GT(events.flushes, 0);
    EXPECT_TRUE(events.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteModeCases,
    ::testing::Values(WriteCase { 4096, 64, 4096, 1000 }, // the program's recording ring
        WriteCase { 4096, 64, 1000, 3000 }, // pushes smaller than a slot
        WriteCase { 100, 2, 100, 500 }, // the smallest queue
        WriteCase { 32, 40, 32, 10 })); // fewer pushes than start a flush: Stop flushes them

TEST_F(WriteRing, AFullQueueReportsTheBytesItDroppedWhileRecording)
{
    sink.onPush = [&] { gate.Pass(); };
    gate.Close();
    ring.SetBufferSize(100);
    ring.SetNumBuffers(4);
    ring.Open();
    ring.Start();
    for (int i = 0; i < 2; ++i)
        PushTo(ring, Pattern(i * 100, 100)); // the second starts a flush, which hangs in the sink
    ASSERT_TRUE(loop.RunUntil([&] { return gate.Arrived() > 0; }, kPatience));
    for (int i = 2; i < 10; ++i)
        PushTo(ring, Pattern(i * 100, 100));
    EXPECT_TRUE(ring.Full());
    EXPECT_EQ(ring.DroppedBytes(), 400); // 2 are in the sink's hanging push, 4 queued, 4 lost
    loop.ProcessPending();
    EXPECT_EQ(events.overflows, 1);
    gate.Open();
    ring.Stop();
    EXPECT_EQ(sink.Received(), Pattern(0, 600));
}

TEST_F(WriteRing, AWriterWaitingForRoomGivesUpAfterTimeOut)
{
    sink.onPush = [&] { gate.Pass(); };
    gate.Close();
    ring.SetBufferSize(100);
    ring.SetNumBuffers(2);
    ring.SetWaitIfFull(true);
    ring.SetTimeOut(20);
    ring.Open();
    ring.Start();
    PushTo(ring, Pattern(0, 100)); // flushed into the hanging sink
    ASSERT_TRUE(loop.RunUntil([&] { return gate.Arrived() > 0; }, kPatience));
    PushTo(ring, Pattern(100, 100));
    PushTo(ring, Pattern(200, 100));
    PushTo(ring, Pattern(300, 100)); // waits 20 ms, then is dropped
    EXPECT_EQ(ring.DroppedBytes(), 100);
    gate.Open();
    ring.Stop();
    EXPECT_EQ(sink.Received(), Pattern(0, 300));
}

TEST_F(WriteRing, AFailingPushIsReportedOnTheMainThread)
{
    sink.onPush = [] { throw std::runtime_error("disc full"); };
    ring.SetBufferSize(100);
    ring.SetNumBuffers(4);
    ring.Open();
    ring.Start();
    for (int i = 0; i < 4; ++i)
        PushTo(ring, Pattern(i * 100, 100));
    ASSERT_TRUE(loop.RunUntil([&] { return !events.errors.empty(); }, kPatience));
    EXPECT_EQ(events.errors.front(), "disc full");
    EXPECT_FALSE(ring.Started());
}

// ---- no mode: the ring buffer is a plain link ----

TEST(RingBufferNoMode, PassesPullsAndPushesStraightThrough)
{
    CountingSource source(1000);
    TVxRingBuffer ring;
    CollectingSink sink;
    ring.SetInput(&source);
    ring.SetOutput(&sink);
    ring.Open();
    EXPECT_EQ(PullFrom(ring, 600).bytes, Pattern(0, 600));
    PushTo(ring, Pattern(7, 50));
    EXPECT_EQ(sink.Received(), Pattern(7, 50));
    EXPECT_EQ(ring.Count(), 0);
    ring.Close();
}

// ---- a whole chain: source -> ring buffer (read) -> a device pulling on a worker thread ----

/// A headless output device: its worker pulls one buffer after another from the chain and keeps
/// them, and posts its own stop when the chain ends.
class PullDevice : public test::WorkerDevice {
public:
    ~PullDevice() override { Close(); }

    void Start() override
    {
        m_block = TVxWaveBufferBlock(BufferSize());
        WorkerDevice::Start();
    }

    Bytes Captured() const
    {
        std::lock_guard lock(m_mutex);
        return m_captured;
    }
    std::atomic<bool> ended = false;
    /// When set, the worker pulls only once it returns true (a consumer that never underruns).
    std::function<bool()> ready;

private:
    void Run(BodyThread& self) override
    {
        while (!self.Terminated()) {
            if (ready && !ready()) {
                std::this_thread::sleep_for(100us);
                continue;
            }
            m_block->RequestBytes(static_cast<std::uint32_t>(BufferSize()));
            bool more = true;
            BufferLoad(*m_block, more);
            {
                std::lock_guard lock(m_mutex);
                const auto recorded = m_block->Recorded();
                m_captured.insert(m_captured.end(), recorded.begin(), recorded.end());
            }
            if (!more) {
                ended = true;
                PostToMainThread([this] { Stop(); });
                return;
            }
            std::this_thread::sleep_for(200us);
        }
    }

    TVxWaveBufferBlock m_block;
    mutable std::mutex m_mutex;
    Bytes m_captured;
};

struct PlaybackChain : test::MainLoopFixture {
    PlaybackChain()
    {
        ring.SetQueueMode(TVxQueueMode::qmRead);
        ring.SetNumBuffers(16);
        ring.SetInput(&source);
        device.SetInput(&ring);
        device.SetBufferSize(1024);
    }

    test::Watchdog watchdog;
    CountingSource source { 1 << 22 };
    TVxRingBuffer ring;
    PullDevice device;
    EventLog events { ring };
};

TEST_F(PlaybackChain, ADeviceHearsEverythingTheSourceDeliveredAndStopsAtItsEnd)
{
    CountingSource shortSource(200000);
    ring.SetInput(&shortSource);
    device.ready = [&] { return ReadyToPull(ring); };
    device.Open();
    device.Start();
    ASSERT_TRUE(loop.RunUntil([&] { return !device.Started(); }, kPatience));
    EXPECT_TRUE(device.ended);
    EXPECT_EQ(device.Captured(), Pattern(0, 200000));
    EXPECT_FALSE(shortSource.steppedDuringPull);
    device.Close();
}

TEST_F(PlaybackChain, AnErrorOnTheQueueThreadStopsTheDevice)
{
    source.onPull = [&] {
        if (source.pulls == 5)
            throw std::runtime_error("read error");
    };
    device.Open();
    device.Start();
    ASSERT_TRUE(loop.RunUntil([&] { return !device.Started(); }, kPatience));
    EXPECT_EQ(events.errors, (std::vector<std::string> { "read error" }));
    device.Close();
}

TEST_F(PlaybackChain, AStopFromAHandlerThatTheQueueThreadWaitsForEndsThePassFirst)
{
    // The source reports an event synchronously from inside its pull, and the handler stops the
    // device: the ring buffer releases its queue thread from that call and waits for its pass to
    // end before the stop reaches the source.
    std::atomic<bool> stopRequested = false;
    source.onPull = [&] {
        if (source.pulls == 3 && !stopRequested) {
            stopRequested = true;
            GlobalSynchronize([&] { device.Stop(); });
        }
    };
    device.Open();
    device.Start();
    ASSERT_TRUE(loop.RunUntil([&] { return stopRequested && !device.Started(); }, kPatience));
    EXPECT_FALSE(ring.Started());
    EXPECT_FALSE(source.steppedDuringPull);
    loop.ProcessPending();
    EXPECT_TRUE(events.errors.empty());
    device.Close();
}

TEST_F(PlaybackChain, AStopAskedForDuringTheInitialFillIsDeferredUntilTheFillIsOver)
{
    // The consumer's first pull waits for the fill on the main thread and runs the source's
    // synchronised event meanwhile; a stop from that handler must not wait for the fill it is part of.
    CountingSource slowSource(1 << 20);
    ring.SetInput(&slowSource);
    bool stopped = false;
    slowSource.onPull = [&] {
        if (slowSource.pulls == 1)
            GlobalSynchronize([&] {
                ring.Stop();
                stopped = true;
            });
    };
    ring.Open();
    ring.Start();
    PullFrom(ring, 1024);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(ring.Started()); // not yet: the stop waits in the main loop
    loop.ProcessPending();
    EXPECT_FALSE(ring.Started());
    EXPECT_FALSE(slowSource.steppedDuringPull);
    ring.Close();
}

TEST_F(PlaybackChain, RandomStopsAndClosesFromHandlersAndOtherThreadsNeverHangOrMeetAPull)
{
    enum Way {
        kStop,
        kClose,
        kStopElsewhere,
        kCloseElsewhere,
        kCloseFromAWaitedEvent,
        kStopFromAPostedEvent,
        kWays
    };
    std::atomic<int> way = kStop;
    std::atomic<bool> asked = false;
    source.onPull = [&] {
        std::this_thread::sleep_for(100us);
        if (way == kCloseFromAWaitedEvent && !asked.exchange(true))
            GlobalSynchronize([&] { device.Close(); });
    };
    ring.OnFillQueue = [&](TVxRingBuffer&) {
        if (way == kStopFromAPostedEvent)
            device.Stop();
    };
    std::mt19937 random(20240611);
    for (int round = 0; round < 60; ++round) {
        way = static_cast<int>(random() % kWays);
        asked = false;
        device.Open();
        device.Start();
        loop.RunFor(std::chrono::milliseconds(random() % 4));
        switch (way) {
        case kStop:
            device.Stop();
            break;
        case kClose:
            device.Close();
            break;
        case kStopElsewhere: // another thread asks; the main thread does it
            std::jthread([&] { ring.Stop(); }).join();
            loop.ProcessPending();
            EXPECT_FALSE(ring.Started());
            break;
        case kCloseElsewhere:
            std::jthread([&] { ring.Close(); }).join();
            loop.ProcessPending();
            EXPECT_FALSE(ring.Opened());
            break;
        case kCloseFromAWaitedEvent:
            EXPECT_TRUE(loop.RunUntil([&] { return !device.Opened(); }, kPatience));
            break;
        default:
            EXPECT_TRUE(loop.RunUntil([&] { return !device.Started(); }, kPatience));
            break;
        }
        device.Close();
        loop.ProcessPending();
        ASSERT_FALSE(ring.Opened());
    }
    EXPECT_FALSE(source.steppedDuringPull);
    EXPECT_TRUE(events.errors.empty());
}

} // namespace
} // namespace vx
