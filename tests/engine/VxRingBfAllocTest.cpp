// Moving buffers through a ring buffer allocates nothing, events included: this program counts
// every operator new made on any thread while the test's window is open, with the ring buffer, its
// queue thread and the test's source or sink running.

#include "engine/VxRingBf.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MainLoopFixture.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <gtest/gtest.h>

namespace vx {
namespace {

using test::kPatience;

using test::AllocationWindow;

/// Delivers endless bytes without allocating.
class EndlessSource : public TVxDSPComponent {
public:
    EndlessSource()
        : TVxDSPComponent(TVxPorts::Output, "source")
    {
    }
    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override
    {
        for (auto& byte : buffer.Data().first(buffer.dwBufferLength))
            byte = static_cast<std::uint8_t>(m_next++);
        buffer.dwBytesRecorded = buffer.dwBufferLength;
        moreBuffers = true;
    }

private:
    std::uint8_t m_next = 0;
};

/// Counts the bytes pushed to it without allocating.
class CountingSink : public TVxDSPComponent {
public:
    CountingSink()
        : TVxDSPComponent(TVxPorts::Input, "sink")
    {
    }
    void BufferReady(TVxWaveBuffer& buffer) override { bytes += buffer.dwBytesRecorded; }
    std::atomic<std::int64_t> bytes = 0;
};

using RingBufferAllocation = test::MainLoopFixture;

TEST_F(RingBufferAllocation, APlaybackRunAllocatesNothingPerBuffer)
{
    test::Watchdog watchdog;
    EndlessSource source;
    TVxRingBuffer ring;
    ring.SetQueueMode(TVxQueueMode::qmRead);
    ring.SetBufferSize(1024);
    ring.SetNumBuffers(16);
    ring.SetInput(&source);
    int passes = 0; // events reach the main thread without allocating
    ring.OnFillQueue = [&](TVxRingBuffer&) { ++passes; };
    ring.Open();
    ring.Start();
    TVxWaveBufferBlock block(1024);
    const auto pull = [&] {
        block->RequestBytes(1024);
        bool more = true;
        ring.BufferLoad(*block, more);
        return block->dwBytesRecorded;
    };
    ASSERT_EQ(pull(), 1024u); // the initial fill
    std::size_t allocations = 0;
    std::int64_t pulled = 0;
    {
        AllocationWindow window;
        for (int i = 0; i < 2000; ++i) {
            loop.RunUntil([&ring] { return ring.Count() > 0 || !ring.Working(); }, kPatience);
            pulled += pull();
        }
        allocations = window.Count();
    }
    EXPECT_EQ(pulled, 2000 * 1024);
    EXPECT_GT(passes, 0);
    EXPECT_EQ(allocations, 0u);
    ring.Close();
}

TEST_F(RingBufferAllocation, ARecordingRunAllocatesNothingPerBuffer)
{
    test::Watchdog watchdog;
    TVxRingBuffer ring;
    CountingSink sink;
    ring.SetQueueMode(TVxQueueMode::qmWrite);
    ring.SetBufferSize(1024);
    ring.SetNumBuffers(16);
    ring.SetWaitIfFull(true);
    ring.SetOutput(&sink);
    ring.Open();
    ring.Start();
    TVxWaveBufferBlock block(1024);
    std::size_t allocations = 0;
    {
        AllocationWindow window;
        for (int i = 0; i < 2000; ++i) {
            block->dwBytesRecorded = 1024;
            ring.BufferReady(*block);
        }
        allocations = window.Count();
    }
    ring.Stop();
    EXPECT_EQ(sink.bytes, 2000 * 1024);
    EXPECT_EQ(allocations, 0u);
    ring.Close();
}

} // namespace
} // namespace vx
