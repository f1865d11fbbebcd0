/*
 * Tests for the DSP worker thread and for GlobalSynchronize, by which a worker has a call run on
 * the main thread and waits for it. BodyThread runs the body it is given on a TVxDSPThread, and
 * the fixture's loop runs the calls queued for the main thread. The tests show how waiting,
 * terminating and stopping a device each release a worker blocked in such a call without a
 * deadlock. CountingDevice pulls without end from EndlessProducer on its worker and synchronises
 * once per buffer, so the Stop tests can catch it in mid-call. The engine sleep setting and its
 * scoped override close the file.
 */
#include "core/VxDSPThread.h"

#include "core/VxDSPObj.h"
#include "tests/support/BodyThread.h"
#include "tests/support/MainLoopFixture.h"
#include "tests/support/WorkerDevice.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>

namespace vx {
namespace {

using namespace std::chrono_literals;

using test::kPatience;

using test::BodyThread;

using WorkerTest = test::MainLoopFixture;

TEST_F(WorkerTest, AThreadIsCreatedSuspendedAndRegistered)
{
    const auto before = TVxDSPThread::LiveCount();
    TVxComponent owner("owner");
    std::atomic<bool> ran = false;
    TVxDSPThread* seenAsCurrent = nullptr;
    {
        BodyThread thread(
            [&](BodyThread&) {
                seenAsCurrent = TVxDSPThread::Current();
                ran = true;
            },
            &owner);
        EXPECT_EQ(TVxDSPThread::LiveCount(), before + 1);
        EXPECT_EQ(thread.Owner(), &owner);
        EXPECT_FALSE(thread.Started());
        // The 2 ms sleep gives a running thread time to show itself; ran still being false shows
        // the body waits for Start.
        std::this_thread::sleep_for(2ms);
        EXPECT_FALSE(ran);

        thread.Start();
        EXPECT_TRUE(thread.WaitFor(kPatience));
        EXPECT_TRUE(ran);
        EXPECT_EQ(seenAsCurrent, &thread);
        // Current returns the thread only inside its body; on the test thread it is null.
        EXPECT_EQ(TVxDSPThread::Current(), nullptr);
        // A second Start throws logic_error, even after the body has finished.
        EXPECT_THROW(thread.Start(), std::logic_error);
    }
    EXPECT_EQ(TVxDSPThread::LiveCount(), before);
}

TEST_F(WorkerTest, AnExceptionEscapingTheWorkerIsKept)
{
    BodyThread thread([](BodyThread&) { throw std::runtime_error("worker failed"); });
    thread.Start();
    ASSERT_TRUE(thread.WaitFor(kPatience));
    EXPECT_TRUE(thread.Finished());
    // Failure holds the exception that escaped the body, and rethrowing it gives back its own
    // type.
    EXPECT_THROW(std::rethrow_exception(thread.Failure()), std::runtime_error);
}

TEST_F(WorkerTest, GlobalSynchronizeRunsAWorkersEventOnTheMainThread)
{
    std::thread::id ranOn;
    TVxSyncResult result = TVxSyncResult::Aborted;
    BodyThread thread(
        [&](BodyThread&) { result = GlobalSynchronize([&] { ranOn = std::this_thread::get_id(); }); });
    thread.Start();
    // The worker blocks inside GlobalSynchronize until the main loop runs its call, so the loop is
    // turned until the body has finished, and only then is WaitFor called.
    ASSERT_TRUE(loop.RunUntil([&] { return thread.Finished(); }, kPatience));
    thread.WaitFor();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(result, TVxSyncResult::Done);
}

TEST_F(WorkerTest, GlobalSynchronizeRunsAtOnceOnTheMainThreadAndOnForeignThreads)
{
    std::thread::id ranOn;
    // On the main thread the call runs at once, inline; on a plain std::thread it runs on that
    // thread itself, not on the main one.
    EXPECT_EQ(GlobalSynchronize([&] { ranOn = std::this_thread::get_id(); }), TVxSyncResult::Done);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    std::thread::id foreign;
    std::jthread([&] {
        foreign = std::this_thread::get_id();
        GlobalSynchronize([&] { ranOn = std::this_thread::get_id(); });
    }).join();
    EXPECT_EQ(ranOn, foreign);
}

// ---- the hand-off between a worker and the main thread that waits for it ----

TEST_F(WorkerTest, TerminatingAWorkerThatWaitsForTheMainThreadAbortsItsCall)
{
    bool ran = false;
    std::atomic<TVxSyncResult> result = TVxSyncResult::Done;
    BodyThread thread([&](BodyThread&) { result = GlobalSynchronize([&] { ran = true; }); });
    thread.Start();
    // Once AwaitPending(1) sees the worker's call queued, Terminate hits the worker in mid-wait.
    AwaitPending(1);
    thread.Terminate();
    ASSERT_TRUE(thread.WaitFor(kPatience));
    EXPECT_EQ(result, TVxSyncResult::Aborted);
    EXPECT_FALSE(ran);
    // Terminating aborts the call without running it and takes it off the queue.
    EXPECT_EQ(loop.PendingCount(), 0u);
}

TEST_F(WorkerTest, WaitingForAWorkerRunsItsLastSynchronisedCall)
{
    bool ran = false;
    std::atomic<TVxSyncResult> result = TVxSyncResult::Aborted;
    BodyThread thread([&](BodyThread&) { result = GlobalSynchronize([&] { ran = true; }); });
    thread.Start();
    AwaitPending(1);
    // WaitFor on the main thread runs the worker's pending call, so the worker can finish instead
    // of both sides waiting on each other.
    ASSERT_TRUE(thread.WaitFor(kPatience));
    EXPECT_TRUE(ran);
    EXPECT_EQ(result, TVxSyncResult::Done);
}

TEST_F(WorkerTest, AWorkerJoinedFromItsOwnSynchronisedCallIsReleased)
{
    std::atomic<TVxSyncResult> result = TVxSyncResult::Done;
    bool joined = false;
    // thread is declared before it is set, so the body's lambda can capture it by reference and
    // join it from the synchronised call.
    std::unique_ptr<BodyThread> thread;
    thread = std::make_unique<BodyThread>(
        [&](BodyThread&) { result = GlobalSynchronize([&] { joined = thread->WaitFor(kPatience); }); });
    thread->Start();
    ASSERT_TRUE(loop.RunUntil([&] { return joined; }, kPatience));
    // Waiting from inside the worker's own synchronised call leaves the worker terminated and its
    // call reported as Aborted.
    EXPECT_TRUE(thread->Terminated());
    EXPECT_EQ(result, TVxSyncResult::Aborted);
}

TEST_F(WorkerTest, AWaitForTheWorkerOnItselfReturnsAtOnce)
{
    std::atomic<int> answer = -1;
    BodyThread thread([&](BodyThread& self) { answer = self.WaitFor() ? 1 : 0; });
    thread.Start();
    ASSERT_TRUE(thread.WaitFor(kPatience));
    // A thread waiting for itself gets false at once.
    EXPECT_EQ(answer, 0);
}

// ---- a device whose worker drives the chain and reports each buffer to the main thread ----

class EndlessProducer : public TVxDSPComponent {
public:
    EndlessProducer()
        : TVxDSPComponent(TVxPorts::Output, "producer")
    {
    }
    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override
    {
        // Every buffer is filled and more is always asked for, so the device's loop ends only when
        // its worker is terminated.
        buffer.dwBytesRecorded = buffer.dwBufferLength;
        moreBuffers = true;
    }
};

/// Pulls without pause and hands every buffer's event to the main thread synchronously.
class CountingDevice : public test::WorkerDevice {
public:
    // Close runs here while m_block and OnBuffer still exist; the base destructor would run only
    // after these members are gone.
    ~CountingDevice() override { Close(); }

    std::function<void()> OnBuffer;
    std::atomic<int> pulls = 0;
    std::atomic<TVxSyncResult> lastResult = TVxSyncResult::Done;

    void Open() override
    {
        WorkerDevice::Open();
        m_block = TVxWaveBufferBlock(BufferSize());
    }

private:
    void Run(BodyThread& self) override
    {
        while (!self.Terminated()) {
            // Each round asks for the whole block sized at Open.
            m_block->RequestBytes(m_block->Capacity);
            bool more = true;
            BufferLoad(*m_block, more);
            // pulls rises before the hand-off, so a call aborted by Stop still counts a pull:
            // pulls ends one above the events handled.
            ++pulls;
            lastResult = GlobalSynchronize([this] {
                if (OnBuffer)
                    OnBuffer();
            });
        }
    }

    TVxWaveBufferBlock m_block;
};

struct DeviceWithWorker : WorkerTest {
    DeviceWithWorker()
    {
        device.SetInput(&producer);
        device.OnBuffer = [this] { ++events; };
        device.Open();
        device.Start();
    }

    // producer is declared before device, so device is destroyed first and its Close runs while
    // its input still exists.
    EndlessProducer producer;
    CountingDevice device;
    int events = 0; // main thread only
};

TEST_F(DeviceWithWorker, StoppingItWhileItsWorkerSynchronisesDoesNotDeadlock)
{
    ASSERT_TRUE(loop.RunUntil([&] { return events >= 3; }, kPatience));
    AwaitPending(1); // the worker waits for the main thread with its next buffer
    const int handled = events;
    device.Stop();
    EXPECT_EQ(device.lastResult, TVxSyncResult::Aborted);
    EXPECT_EQ(events, handled);
    // The buffer that was pulled but aborted counts a pull without an event, hence handled + 1.
    EXPECT_EQ(device.pulls, handled + 1);
    EXPECT_FALSE(device.Started() || producer.Started());
    EXPECT_EQ(loop.PendingCount(), 0u);
}

TEST_F(DeviceWithWorker, AnEventHandlerMayStopTheDevice)
{
    // The handler stops the device from inside the worker's synchronised call on the main thread;
    // the test expects events to halt at 2 and that call to come back Aborted.
    device.OnBuffer = [this] {
        if (++events == 2)
            device.Stop();
    };
    ASSERT_TRUE(loop.RunUntil([&] { return !device.Started(); }, kPatience));
    EXPECT_EQ(events, 2);
    EXPECT_EQ(device.lastResult, TVxSyncResult::Aborted);
    EXPECT_FALSE(producer.Started());
}

// ---- the sleep setting ----

TEST(EngineSleep, IsOneMillisecondUnlessAnOfflineRenderSetsItToZero)
{
    EXPECT_EQ(EngineSleepMs(), kRealTimeSleepMs);
    {
        // The scope sets the offline value and puts the previous one back when it ends.
        TVxEngineSleepScope offline(kOfflineSleepMs);
        EXPECT_EQ(EngineSleepMs(), 0);
        EngineSleep();
    }
    EXPECT_EQ(EngineSleepMs(), kRealTimeSleepMs);
    // Values are clamped to 0..100 ms; the last call restores the real-time value for later tests.
    SetEngineSleepMs(-4);
    EXPECT_EQ(EngineSleepMs(), 0);
    SetEngineSleepMs(100000);
    EXPECT_EQ(EngineSleepMs(), 100);
    SetEngineSleepMs(kRealTimeSleepMs);
}

} // namespace
} // namespace vx
