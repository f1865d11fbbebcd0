/*
 * Tests for a chain of DSP components: linking them through input and output ports, passing a wave
 * format and a buffer size down the chain, running lifecycle steps in a fixed order, moving bytes
 * by pull and by push, and the drain gate that ends a driving thread's work. Logged wraps any
 * component base so that each step appends "name.Step" to a shared log once the base step returns,
 * which lets a test compare a whole order of steps in one check. Producer, Transformer, Sink and
 * Driver act as source, byte-changing middle, collector and device end. The fixtures link them
 * once and clear the log, so each test sees only the entries its own calls add.
 */
#include "core/VxDSPObj.h"

#include "tests/support/Watchdog.h"

#include <atomic>
#include <climits>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

using Log = std::vector<std::string>;

// Adds an entry to a shared log each time a lifecycle step has run on the component.
template <class Base> class Logged : public Base {
public:
    Logged(Log& log, TVxPorts ports, std::string name)
        : Base(ports, std::move(name))
        , m_log(log)
    {
    }

    void Open() override
    {
        // The base step runs first and the entry is added after it returns, so any neighbour steps
        // the base triggers are logged before this component's own entry; every expected log below
        // depends on that order.
        Base::Open();
        Note("Open");
    }
    void Close() override
    {
        Base::Close();
        Note("Close");
    }
    void Start() override
    {
        Base::Start();
        Note("Start");
    }
    void Pause() override
    {
        Base::Pause();
        Note("Pause");
    }
    void Restart() override
    {
        Base::Restart();
        Note("Restart");
    }
    void Stop() override
    {
        Base::Stop();
        Note("Stop");
    }
    void Reset() override
    {
        Base::Reset();
        Note("Reset");
    }

private:
    // Entries read like "driver.Open". m_log is a reference, so the log must outlive every
    // component that writes to it.
    void Note(const char* step) { m_log.push_back(this->Name() + "." + step); }
    Log& m_log;
};

using Plain = Logged<TVxDSPComponent>;

// Delivers `total` bytes counting 0, 1, 2, ... (mod 256).
class Producer : public Plain {
public:
    Producer(Log& log, std::string name, int total = 0)
        : Plain(log, TVxPorts::Output, std::move(name))
        , m_left(total)
    {
    }

    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override
    {
        // count is the smaller of the buffer's length and the bytes still owed; with the default
        // total of zero nothing is written, dwBytesRecorded is 0 and moreBuffers turns false.
        const auto count = std::min<std::uint32_t>(buffer.dwBufferLength, static_cast<std::uint32_t>(m_left));
        // The cast to uint8 keeps only the low byte of the running counter, so byte 256 is written
        // as 0 again.
        for (std::uint32_t i = 0; i < count; ++i)
            buffer.lpData[i] = static_cast<std::uint8_t>(m_next++);
        buffer.dwBytesRecorded = count;
        m_left -= static_cast<int>(count);
        // Example: 10000 bytes pulled in 4096-byte buffers come as 4096, 4096 and 1808, and only
        // the last pull sets moreBuffers to false.
        moreBuffers = m_left > 0;
    }

private:
    int m_left;
    int m_next = 0;
};

// Adds 1 to every byte, on the way up (pull) and on the way down (push).
class Transformer : public Plain {
public:
    Transformer(Log& log, std::string name)
        : Plain(log, TVxPorts::Both, std::move(name))
    {
    }

    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override
    {
        // The base load fills the buffer from upstream first, so the increment applies to the
        // bytes just delivered.
        Plain::BufferLoad(buffer, moreBuffers);
        Increment(buffer);
    }
    void BufferReady(TVxWaveBuffer& buffer) override
    {
        // On a push the increment runs before the base hands the buffer on, so downstream
        // components see the changed bytes.
        Increment(buffer);
        Plain::BufferReady(buffer);
    }

private:
    static void Increment(TVxWaveBuffer& buffer)
    {
        // Only the recorded part is changed, not the whole capacity; a byte of 255 wraps to 0.
        for (auto& byte : buffer.Recorded())
            ++byte;
    }
};

// Keeps every byte pushed to it.
class Sink : public Plain {
public:
    Sink(Log& log, std::string name, TVxPorts ports = TVxPorts::Input)
        : Plain(log, ports, std::move(name))
    {
    }

    void BufferReady(TVxWaveBuffer& buffer) override
    {
        const auto recorded = buffer.Recorded();
        // received grows across pushes in the order the buffers arrive.
        received.insert(received.end(), recorded.begin(), recorded.end());
        Plain::BufferReady(buffer);
    }

    std::vector<std::uint8_t> received;
};

// A headless device: pulls or pushes one fixed-size block at a time, with the buffer taken at Open.
class Driver : public Logged<TVxCustomSoundComponent> {
public:
    Driver(Log& log, std::string name, TVxPorts ports = TVxPorts::Both)
        : Logged<TVxCustomSoundComponent>(log, ports, std::move(name))
    {
    }

    void Open() override
    {
        Logged<TVxCustomSoundComponent>::Open();
        // The block is sized after the base Open, when BufferSize holds its effective value; Pull
        // and Push need Open to have run first.
        m_block = TVxWaveBufferBlock(BufferSize());
    }

    /// Pulls one buffer; returns the bytes delivered.
    std::vector<std::uint8_t> Pull(bool& moreBuffers)
    {
        // Each pull asks for the whole current buffer size; the chain may fill fewer bytes, and
        // Recorded then gives only those.
        m_block->RequestBytes(static_cast<std::uint32_t>(BufferSize()));
        BufferLoad(*m_block, moreBuffers);
        const auto recorded = m_block->Recorded();
        return { recorded.begin(), recorded.end() };
    }

    void Push(const std::vector<std::uint8_t>& bytes)
    {
        // The caller keeps bytes within the block sized at Open, for example at most 8 in the push
        // test below.
        std::copy(bytes.begin(), bytes.end(), m_block->lpData);
        m_block->dwBytesRecorded = static_cast<std::uint32_t>(bytes.size());
        BufferReady(*m_block);
    }

private:
    TVxWaveBufferBlock m_block;
};

// Builds a 16-bit PCM header whose block size is blockAlign, with blockAlign / 2 channels: 24
// gives 12 channels and 6 gives 3. The average byte rate is kept at rate × block size.
TVxWaveFormat FormatWithBlock(std::uint16_t blockAlign)
{
    TWaveFormatEx header;
    header.wFormatTag = kWaveFormatPCM;
    header.nChannels = static_cast<std::uint16_t>(blockAlign / 2);
    header.nSamplesPerSec = 44100;
    header.nBlockAlign = blockAlign;
    header.nAvgBytesPerSec = 44100u * blockAlign;
    header.wBitsPerSample = 16;
    return TVxWaveFormat(header);
}

// producer -> transformer -> driver, the shape of a playback chain.
struct PullChain : ::testing::Test {
    PullChain()
    {
        // Links producer → transformer → driver, then clears the log so each test sees only the
        // entries its own calls add.
        transformer.SetInput(&producer);
        driver.SetInput(&transformer);
        log.clear();
    }

    // log is declared first, so it is built before the components that hold a reference to it and
    // destroyed after them.
    Log log;
    Producer producer { log, "producer", 10000 };
    Transformer transformer { log, "transformer" };
    Driver driver { log, "driver" };
};

// ---- formats ----

TEST_F(PullChain, AFormatReachesTheEndOfTheChainAsPrivateCopies)
{
    // Setting the format on the head of the chain reaches every component downstream of it.
    const auto stereo = BuildPCMFormat(16, 2, 44100);
    producer.SetPWaveFormat(stereo);
    EXPECT_EQ(transformer.PWaveFormat(), stereo);
    EXPECT_EQ(driver.PWaveFormat(), stereo);

    // A header with four extra bytes checks that the trailing bytes travel with it, not only the
    // fixed fields.
    TWaveFormatEx adpcm { 0x0002, 1, 22050, 11155, 512, 4, 4 };
    const std::vector<std::uint8_t> extra { 1, 2, 3, 4 };
    producer.SetPWaveFormat(TVxWaveFormat(adpcm, extra));
    ASSERT_EQ(driver.PWaveFormat()->wFormatTag, 0x0002);
    EXPECT_EQ(
        std::vector<std::uint8_t>(driver.PWaveFormat().Extra().begin(), driver.PWaveFormat().Extra().end()),
        extra);
}

TEST_F(PullChain, LinkingPassesTheUpstreamFormatOn)
{
    Log otherLog;
    Producer other(otherLog, "other");
    other.SetPWaveFormat(BuildPCMFormat(8, 1, 11025));
    // Giving transformer a new input drops producer's link and hands the new format on to driver,
    // two steps down.
    transformer.SetInput(&other);
    EXPECT_EQ(driver.PWaveFormat(), BuildPCMFormat(8, 1, 11025));
    EXPECT_EQ(producer.Output(), nullptr);
}

TEST_F(PullChain, AFormatSetWhileLoadingIsPassedOnWhenLoadingEnds)
{
    // Between BeginLoading and EndLoading a format change stays on the producer; driver sees it
    // only once loading ends.
    producer.BeginLoading();
    producer.SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
    EXPECT_TRUE(driver.PWaveFormat().IsMissing());
    producer.EndLoading();
    EXPECT_EQ(driver.PWaveFormat(), BuildPCMFormat(16, 2, 44100));
}

TEST_F(PullChain, UnlinkingTheInputSetsNoFormatDownTheChain)
{
    producer.SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
    // Unlinking clears the format on transformer and on everything below it, while the producer
    // keeps its own.
    transformer.SetInput(nullptr);
    EXPECT_TRUE(transformer.PWaveFormat().IsMissing());
    EXPECT_TRUE(driver.PWaveFormat().IsMissing());
    EXPECT_FALSE(producer.PWaveFormat().IsMissing());
    EXPECT_EQ(producer.Output(), nullptr);
}

TEST_F(PullChain, DestroyingAComponentUnlinksItsNeighbours)
{
    producer.SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
    // LiveCount is read before middle is built, so the last check shows that destroying middle
    // took it off the count.
    const auto before = TVxDSPComponent::LiveCount();
    {
        Log middleLog;
        Transformer middle(middleLog, "middle");
        // middle is placed between producer and driver; leaving the block destroys it, and the
        // test expects both neighbours' links and the driver's format to be cleared.
        driver.SetInput(&middle);
        middle.SetInput(&producer);
        ASSERT_EQ(driver.PWaveFormat(), BuildPCMFormat(16, 2, 44100));
    }
    EXPECT_EQ(producer.Output(), nullptr);
    EXPECT_EQ(driver.Input(), nullptr);
    EXPECT_TRUE(driver.PWaveFormat().IsMissing());
    EXPECT_EQ(TVxDSPComponent::LiveCount(), before);
}

TEST_F(PullChain, ARemovedNeighbourIsDropped)
{
    // A Remove notification about transformer clears the link at both ends, not only on driver.
    driver.Notification(transformer, TVxOperation::Remove);
    EXPECT_EQ(driver.Input(), nullptr);
    EXPECT_EQ(transformer.Output(), nullptr);
}

// ---- links ----

TEST(ChainLinks, LinkingTakesTheOtherEndOverWithoutStoppingIt)
{
    Log log;
    Producer a(log, "a"), c(log, "c");
    Transformer b(log, "b");
    a.SetPWaveFormat(BuildPCMFormat(16, 1, 22050));
    b.SetInput(&c);
    c.Open();
    // c is started before b is taken from it; the test expects c to lose its output yet keep
    // running, and b to take on a's format.
    c.Start();

    a.SetOutput(&b);

    EXPECT_EQ(c.Output(), nullptr);
    EXPECT_TRUE(c.Started());
    EXPECT_EQ(b.Input(), &a);
    EXPECT_EQ(a.Output(), &b);
    EXPECT_EQ(b.PWaveFormat(), BuildPCMFormat(16, 1, 22050));
}

TEST_F(PullChain, CyclesAndSelfLinksAreRefusedSilently)
{
    Transformer other(log, "other");
    other.SetInput(&transformer); // takes transformer's output from the driver
    ASSERT_EQ(driver.Input(), nullptr);

    transformer.SetInput(&other); // other lies downstream: a cycle
    other.SetOutput(&transformer); // the same link from the other end
    other.SetInput(&other);
    other.SetOutput(&other);

    // After the four refused calls the links are as before: producer → transformer → other, with
    // other's output still empty.
    EXPECT_EQ(transformer.Input(), &producer);
    EXPECT_EQ(transformer.Output(), &other);
    EXPECT_EQ(other.Input(), &transformer);
    EXPECT_EQ(other.Output(), nullptr);
}

TEST_F(PullChain, AComponentWithoutOutputCanNeverBecomeAnInput)
{
    Sink meter(log, "meter");
    // meter has only an input port, so it can neither feed transformer nor be given an output; the
    // existing links stay as they were.
    transformer.SetInput(&meter);
    meter.SetOutput(&driver);
    EXPECT_EQ(transformer.Input(), &producer);
    EXPECT_EQ(meter.Output(), nullptr);
    EXPECT_EQ(driver.Input(), &transformer);
}

TEST_F(PullChain, AComponentWithoutInputCannotBeGivenOne)
{
    Producer other(log, "other");
    // Producer has only an output port, so the call is refused and transformer keeps driver as its
    // output.
    other.SetInput(&transformer);
    EXPECT_EQ(other.Input(), nullptr);
    EXPECT_EQ(transformer.Output(), &driver);
}

TEST_F(PullChain, RelinkingAStartedChainStopsItFirst)
{
    driver.Open();
    driver.Start();
    ASSERT_TRUE(producer.Started() && transformer.Started() && driver.Started());
    log.clear();

    Producer other(log, "other");
    driver.SetInput(&other);

    // Stop reaches the driver's nearest neighbour first and moves upstream; driver's own entry is
    // last because Logged notes after the base step returns.
    EXPECT_EQ(log, (Log { "transformer.Stop", "producer.Stop", "driver.Stop" }));
    EXPECT_FALSE(producer.Started() || transformer.Started() || driver.Started());
    EXPECT_EQ(driver.Input(), &other);
    EXPECT_EQ(transformer.Output(), nullptr);
}

TEST_F(PullChain, ANewFormatStopsTheStartedComponentsItReaches)
{
    driver.Open();
    driver.Start();
    // A format change on a started chain stops every started component it reaches, down to the
    // driver.
    producer.SetPWaveFormat(BuildPCMFormat(16, 2, 22050));
    EXPECT_FALSE(producer.Started() || transformer.Started() || driver.Started());
}

// ---- buffer size ----

struct BufferSizeCase {
    // Passed to SetBufferSize before Open, and the value BufferSize must report again after Close.
    std::int32_t requested;
    std::uint16_t blockAlign; // 0: no format
    // What BufferSize must report while the component is open.
    std::int32_t effective;
};

class EffectiveBufferSize : public ::testing::TestWithParam<BufferSizeCase> { };

TEST_P(EffectiveBufferSize, HoldsWholeFramesAndAtLeastOne)
{
    const auto& param = GetParam();
    Log log;
    Transformer component(log, "c");
    component.SetBufferSize(param.requested);
    if (param.blockAlign)
        component.SetPWaveFormat(FormatWithBlock(param.blockAlign));
    // Open rounds the requested size down to whole frames of blockAlign bytes, with a floor of one
    // frame; Close then restores the request.
    component.Open();
    EXPECT_EQ(component.BufferSize(), param.effective);
    component.Close();
    EXPECT_EQ(component.BufferSize(), param.requested);
}

// Worked cases: 2048 with 24-byte frames gives 85 × 24 = 2040; 2 with 4-byte frames rises to one
// frame, 4; 4096 with 6-byte frames gives 682 × 6 = 4092; with no format 2047 stays 2047.
INSTANTIATE_TEST_SUITE_P(Cases, EffectiveBufferSize,
    ::testing::Values(BufferSizeCase { 2048, 4, 2048 }, BufferSizeCase { 2048, 24, 2040 },
        BufferSizeCase { 2, 4, 4 }, BufferSizeCase { 2047, 0, 2047 }, BufferSizeCase { 4096, 6, 4092 }));

TEST(ChainBufferSize, AbsurdSizesAreClamped)
{
    Log log;
    Transformer component(log, "c");
    // A negative size rises to 1 and INT_MAX falls to kMaxBufferSize right at SetBufferSize, with
    // no Open in between.
    component.SetBufferSize(-5);
    EXPECT_EQ(component.BufferSize(), 1);
    component.SetBufferSize(INT_MAX);
    EXPECT_EQ(component.BufferSize(), TVxDSPComponent::kMaxBufferSize);
}

TEST(ChainBufferSize, AFormatWithoutBlockSizeLeavesTheRequestedSize)
{
    TWaveFormatEx header;
    // Only the format tag is set; the test expects the request to come back unchanged when the
    // format gives no block size.
    header.wFormatTag = 0x0055;
    EXPECT_EQ(TVxDSPComponent::EffectiveBufferSize(1000, TVxWaveFormat(header)), 1000);
}

TEST_F(PullChain, OpenGivesTheDriversBufferSizeToTheWholeChain)
{
    producer.SetPWaveFormat(FormatWithBlock(6));
    // The driver's 4096 becomes 4092 with 6-byte frames, and Open hands that value to every
    // component upstream.
    driver.SetBufferSize(4096);
    driver.Open();
    EXPECT_EQ(producer.BufferSize(), 4092);
    EXPECT_EQ(transformer.BufferSize(), 4092);
    EXPECT_EQ(driver.BufferSize(), 4092);
}

// ---- lifecycle ----

TEST_F(PullChain, StepsRunFromTheUpstreamEndDown)
{
    driver.Open();
    driver.Start();
    driver.Pause();
    driver.Restart();
    EXPECT_EQ(log,
        (Log { "producer.Open", "transformer.Open", "driver.Open", //
            "producer.Start", "transformer.Start", "driver.Start", //
            "producer.Pause", "transformer.Pause", "driver.Pause", //
            "producer.Restart", "transformer.Restart", "driver.Restart" }));
    // FedByDevice stays false because what feeds the driver is a plain producer, not another
    // device.
    EXPECT_FALSE(driver.FedByDevice());
}

// A component that pulls from upstream on a thread of its own must have ended its pulls before the
// components it pulls from stop: the steps that end work reach the components next to the device
// first, upwards and then downwards.
TEST_F(PullChain, StopCloseAndResetRunFromTheDeviceOutwards)
{
    // meter has both ports, so it can sit below driver, and more hangs below meter; the steps then
    // reach both sides of the driver.
    Sink meter(log, "meter", TVxPorts::Both);
    meter.SetInput(&driver);
    Transformer more(log, "more");
    more.SetInput(&meter);
    driver.Open();
    driver.Start();
    log.clear();
    driver.Reset();
    driver.Stop();
    driver.Close();
    // Upstream neighbours come first, nearest first (transformer, producer), then downstream ones
    // (meter, more), and driver's own entry is last.
    EXPECT_EQ(log,
        (Log { "transformer.Reset", "producer.Reset", "meter.Reset", "more.Reset", "driver.Reset", //
            "transformer.Stop", "producer.Stop", "meter.Stop", "more.Stop", "driver.Stop", //
            "transformer.Close", "producer.Close", "meter.Close", "more.Close", "driver.Close" }));
}

// wave input -> filter -> wave output
struct DeviceToDevice : ::testing::Test {
    DeviceToDevice()
    {
        filter.SetInput(&input);
        output.SetInput(&filter);
        log.clear();
    }

    Log log;
    // in has only an output port, so it is the head of the chain and a device at the same time.
    Driver input { log, "in", TVxPorts::Output };
    Transformer filter { log, "filter" };
    Driver output { log, "out" };
};

TEST_F(DeviceToDevice, OpenReachesTheDownstreamDeviceWhichIsThenFedByDevice)
{
    input.Open();
    // Opening the input device steps filter and out before in's own entry; out then reports being
    // fed by a device.
    EXPECT_EQ(log, (Log { "filter.Open", "out.Open", "in.Open" }));
    EXPECT_TRUE(output.FedByDevice());
    EXPECT_FALSE(input.FedByDevice());
}

TEST_F(DeviceToDevice, StopAndCloseReachTheDownstreamDeviceFirst)
{
    input.Open();
    input.Start();
    log.clear();
    input.Stop();
    input.Close();
    // out comes first on both steps, then filter, then in, and all three end closed.
    EXPECT_EQ(log, (Log { "out.Stop", "filter.Stop", "in.Stop", "out.Close", "filter.Close", "in.Close" }));
    EXPECT_FALSE(output.Opened() || filter.Opened() || input.Opened());
}

TEST_F(DeviceToDevice, ADeviceFedByAnotherStepsOnlyItself)
{
    input.Open();
    input.Start();
    log.clear();
    // Stopping a device that another device feeds steps only that device; filter and in keep
    // running.
    output.Stop();
    EXPECT_EQ(log, (Log { "out.Stop" }));
    EXPECT_TRUE(filter.Started() && input.Started());
}

// ---- buffers ----

class PulledBuffers : public ::testing::TestWithParam<std::int32_t> { };

TEST_P(PulledBuffers, ArriveInOrderWhateverTheBlockSize)
{
    Log log;
    Producer producer(log, "producer", 10000);
    Transformer transformer(log, "transformer");
    Driver driver(log, "driver");
    transformer.SetInput(&producer);
    driver.SetInput(&transformer);
    producer.SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
    // Every size tried is a multiple of the 4-byte stereo frame.
    driver.SetBufferSize(GetParam());
    driver.Open();
    driver.Start();

    std::vector<std::uint8_t> received;
    bool more = true;
    while (more) {
        const auto block = driver.Pull(more);
        ASSERT_LE(block.size(), static_cast<std::size_t>(driver.BufferSize()));
        // Every pull up to the one that clears more must carry bytes.
        ASSERT_FALSE(block.empty());
        received.insert(received.end(), block.begin(), block.end());
    }

    ASSERT_EQ(received.size(), 10000u);
    for (std::size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], static_cast<std::uint8_t>(i + 1)) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, PulledBuffers, ::testing::Values(4, 100, 2048, 4096, 20000));

TEST(ChainBuffers, PushedBuffersArriveInOrderAndFireEachComponentsEvent)
{
    Log log;
    Driver source(log, "source", TVxPorts::Output);
    Transformer transformer(log, "transformer");
    Sink sink(log, "sink");
    transformer.SetInput(&source);
    sink.SetInput(&transformer);
    // With no format the 8 stays 8 at Open, enough for the three-byte and two-byte pushes.
    source.SetBufferSize(8);
    source.Open();
    Log seen;
    // Each component's OnBufferReady appends its sender's name, so seen shows the order in which
    // each buffer passes through them.
    for (TVxDSPComponent* component : { static_cast<TVxDSPComponent*>(&source),
             static_cast<TVxDSPComponent*>(&transformer), static_cast<TVxDSPComponent*>(&sink) })
        component->OnBufferReady
            = [&](TVxDSPComponent& sender, TVxWaveBuffer&) { seen.push_back(sender.Name()); };

    source.Push({ 10, 20, 30 });
    source.Push({ 40, 50 });

    // Each byte gained 1 in the transformer (10 → 11 … 50 → 51), and both pushes arrive in order.
    EXPECT_EQ(sink.received, (std::vector<std::uint8_t> { 11, 21, 31, 41, 51 }));
    EXPECT_EQ(seen, (Log { "source", "transformer", "sink", "source", "transformer", "sink" }));
}

TEST(ChainBuffers, APullWithoutProducerDeliversNothingAndLeavesMoreBuffersAlone)
{
    Log log;
    Driver driver(log, "driver");
    driver.Open();
    // Both starting values of more are tried, to show that a pull with nothing upstream writes
    // neither true nor false into it.
    for (const bool callerSet : { true, false }) {
        bool more = callerSet;
        EXPECT_TRUE(driver.Pull(more).empty());
        EXPECT_EQ(more, callerSet);
    }
}

TEST_F(PullChain, PullEventsFireOnTheWayUpAndTheLoadedHookOnlyForData)
{
    Log seen;
    transformer.OnBufferLoad = [&](TVxDSPComponent&, TVxWaveBuffer& buffer, bool&) {
        seen.push_back("load " + std::to_string(buffer.dwBytesRecorded));
    };
    transformer.OnBufferLoaded = [&](TVxDSPComponent&, TVxWaveBuffer& buffer) {
        seen.push_back("loaded " + std::to_string(buffer.dwBytesRecorded));
    };
    // No format is set, so 8000 stays 8000: the pulls give 8000, then the other 2000 of the 10000
    // bytes, then 0.
    driver.SetBufferSize(8000);
    driver.Open();
    bool more = true;
    driver.Pull(more);
    driver.Pull(more);
    driver.Pull(more);
    // OnBufferLoad fires before upstream fills the buffer, so it always sees 0 recorded bytes;
    // OnBufferLoaded fires after, and not at all for the third, empty pull.
    EXPECT_EQ(seen, (Log { "load 0", "loaded 8000", "load 0", "loaded 2000", "load 0" }));
}

// ---- the drain gate of a chain's driving end ----

TEST(DrainGate, AStopWhileABufferIsInFlightIsLeftToTheThreadThatLeavesLast)
{
    TVxDrainGate gate;
    // Each successful Enter counts one buffer in flight until its Leave.
    ASSERT_TRUE(gate.Enter());
    ASSERT_TRUE(gate.Enter());
    EXPECT_FALSE(gate.RequestStop()) << "two buffers in flight";
    EXPECT_FALSE(gate.Enter()) << "no new buffer once stopping";
    EXPECT_FALSE(gate.Leave());
    EXPECT_TRUE(gate.Leave()) << "the last one out completes the stop";
    // The last Leave already completed the stop, so a wait of zero time succeeds.
    EXPECT_TRUE(gate.WaitDrained(std::chrono::milliseconds(0)));

    EXPECT_TRUE(gate.RequestStop()) << "idle: the stop completes at once";
    // Reset reopens the gate after a completed stop; a Leave with no stop asked for then reports
    // false.
    gate.Reset();
    EXPECT_TRUE(gate.Enter());
    EXPECT_FALSE(gate.Leave()) << "no stop was asked for";
}

TEST(DrainGate, EveryStopIsCompletedExactlyOnceWhateverTheTiming)
{
    test::Watchdog watchdog;
    // A fixed seed repeats the same delays on every run, so a failing round comes back.
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        TVxDrainGate gate;
        std::atomic<int> completedByWorker { 0 };
        std::atomic<bool> inside { false };
        std::atomic<bool> overtaken { false };
        // The worker enters and leaves until Enter refuses; inside is true only between a
        // successful Enter and its Leave.
        std::thread worker([&] {
            while (gate.Enter()) {
                inside = true;
                std::this_thread::yield();
                inside = false;
                if (gate.Leave())
                    ++completedByWorker;
            }
        });
        // A delay under 300 µs lets RequestStop land at a different point of the worker's loop
        // from round to round.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        const bool completedNow = gate.RequestStop();
        if (completedNow && inside)
            overtaken = true; // the stop would reach upstream while a buffer is being worked on
        ASSERT_TRUE(gate.WaitDrained(std::chrono::seconds(10)));
        worker.join();
        // The stop is completed either by RequestStop returning true or by the worker's last Leave
        // returning true, never by both and never by neither.
        EXPECT_EQ(int { completedNow } + completedByWorker, 1) << "round " << round;
        EXPECT_FALSE(overtaken) << "round " << round;
    }
}

} // namespace
} // namespace vx
