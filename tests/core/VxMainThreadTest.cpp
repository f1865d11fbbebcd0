/*
 * Tests for running work on the main thread: Post queues a call, Invoke runs a call there and
 * waits for it, a TVxSyncGate can abort such waits, MainThreadWait waits while serving invoked
 * calls, and TVxPostedEvents merges repeated events. In the fixture, the test body's thread is the
 * main thread. loop.ProcessPending runs queued calls and returns how many ran, and RunUntil keeps
 * processing until a condition holds or the timeout passes. The tests without the fixture run with
 * no main executor installed.
 */
#include "core/VxMainThread.h"

#include "tests/support/MainLoopFixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vx {
namespace {

using namespace std::chrono_literals;

using test::kPatience;

using MainLoop = test::MainLoopFixture;

TEST_F(MainLoop, PostedCallsRunOnTheMainThreadInOrder)
{
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    // Each posted lambda copies i, because the loop variable has moved on by the time the call
    // runs.
    std::jthread worker([&] {
        for (int i = 1; i <= 3; ++i)
            loop.Post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    ASSERT_TRUE(loop.RunUntil([&] { return order.size() == 3; }, kPatience));
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
    // Every call ran on the test thread, which the fixture treats as the main thread.
    for (const auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(MainLoop, APostFromTheMainThreadWaitsForTheLoop)
{
    bool ran = false;
    // Posting from the main thread succeeds but only queues the call; it does not run it in place.
    EXPECT_TRUE(PostToMainThread([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(loop.ProcessPending(), 1u);
    EXPECT_TRUE(ran);
}

TEST_F(MainLoop, ACallPostedByACallRunsInTheNextRound)
{
    int runs = 0;
    loop.Post([&] {
        ++runs;
        loop.Post([&] { ++runs; });
    });
    // A round runs only the calls queued before it began, so the nested call waits for the second
    // round.
    EXPECT_EQ(loop.ProcessPending(), 1u);
    EXPECT_EQ(loop.ProcessPending(), 1u);
    EXPECT_EQ(runs, 2);
}

TEST_F(MainLoop, AnInvokeOnTheMainThreadRunsAtOnce)
{
    bool ran = false;
    // On the main thread, Invoke runs the call directly instead of queueing it.
    EXPECT_EQ(loop.Invoke([&] { ran = true; }), TVxSyncResult::Done);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(IsMainThread());
}

TEST_F(MainLoop, AnInvokeFromAWorkerWaitsUntilTheMainThreadHasRunIt)
{
    std::thread::id ranOn;
    std::atomic<bool> returned = false;
    TVxSyncResult result = TVxSyncResult::Aborted;
    std::jthread worker([&] {
        EXPECT_FALSE(IsMainThread());
        result = loop.Invoke([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    AwaitPending(1);
    // The worker is still blocked in Invoke while its call sits in the queue.
    EXPECT_FALSE(returned);
    ASSERT_TRUE(loop.RunUntil([&] { return returned.load(); }, kPatience));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // result is written by the worker before it sets the atomic returned, so reading it here is
    // ordered after that write.
    EXPECT_EQ(result, TVxSyncResult::Done);
}

TEST_F(MainLoop, AnInvokedCallsExceptionReachesTheWorker)
{
    std::atomic<bool> caught = false;
    std::jthread worker([&] {
        try {
            // The exception is thrown on the main thread and rethrown to the worker from Invoke.
            loop.Invoke([] { throw std::runtime_error("handler failed"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(loop.RunUntil([&] { return caught.load(); }, kPatience));
}

TEST_F(MainLoop, RunUntilGivesUpWhenTheTimeoutPasses)
{
    // A condition that never holds returns false once 5 ms have passed.
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 5ms));
    // With a zero timeout, the condition is still checked once.
    EXPECT_TRUE(loop.RunUntil([] { return true; }, 0ms));
}

TEST_F(MainLoop, ClosingTheGateAbortsAWaitingCallWhichNeverRuns)
{
    TVxSyncGate gate;
    bool ran = false;
    TVxSyncResult result = TVxSyncResult::Done;
    std::jthread worker([&] { result = loop.Invoke([&] { ran = true; }, &gate); });
    AwaitPending(1);
    // Closing the gate wakes the waiting worker with Aborted, so the join below returns.
    gate.Close();
    worker.join();
    EXPECT_EQ(result, TVxSyncResult::Aborted);
    // The aborted call is taken out of the queue and never runs.
    EXPECT_EQ(loop.ProcessPending(), 0u);
    EXPECT_FALSE(ran);
}

TEST_F(MainLoop, AClosedGateRefusesCallsUntilReopened)
{
    TVxSyncGate gate;
    gate.Close();
    TVxSyncResult result = TVxSyncResult::Done;
    // A closed gate makes Invoke return at once without queueing, so this join cannot hang even
    // though nothing is processing the loop.
    std::jthread([&] { result = loop.Invoke([] {}, &gate); }).join();
    EXPECT_EQ(result, TVxSyncResult::Aborted);

    gate.Reopen();
    std::atomic<bool> returned = false;
    std::jthread worker([&] {
        result = loop.Invoke([] {}, &gate);
        returned = true;
    });
    ASSERT_TRUE(loop.RunUntil([&] { return returned.load(); }, kPatience));
    EXPECT_EQ(result, TVxSyncResult::Done);
}

TEST_F(MainLoop, ClosingTheGateFromInsideItsOwnCallReleasesTheWorker)
{
    TVxSyncGate gate;
    std::atomic<bool> workerReturned = false;
    bool sawRelease = false;
    TVxSyncResult result = TVxSyncResult::Done;
    auto stopWorker = [&] { // the worker passes a temporary std::function, gone once it is released
        gate.Close();
        // The worker no longer waits for this call, so the main thread may wait for the worker.
        sawRelease = MainThreadWait([&] { return workerReturned.load(); }, kPatience);
    };
    std::jthread worker([&] {
        result = loop.Invoke(stopWorker, &gate);
        workerReturned = true;
    });
    ASSERT_TRUE(loop.RunUntil([&] { return workerReturned.load(); }, kPatience));
    EXPECT_TRUE(sawRelease);
    EXPECT_EQ(result, TVxSyncResult::Aborted);
}

TEST_F(MainLoop, AMainThreadWaitRunsSynchronisedCallsButNotPostedOnes)
{
    std::atomic<bool> workerDone = false;
    bool invoked = false, posted = false;
    std::jthread worker([&] {
        // The worker posts first and then invokes, both aimed at the main thread.
        loop.Post([&] { posted = true; });
        loop.Invoke([&] { invoked = true; });
        workerDone = true;
    });
    // While waiting, the main thread runs the invoked call so the worker can finish, but it leaves
    // the earlier posted call queued.
    ASSERT_TRUE(MainThreadWait([&] { return workerDone.load(); }, kPatience));
    EXPECT_TRUE(invoked);
    EXPECT_FALSE(posted);
    loop.ProcessPending();
    EXPECT_TRUE(posted);
}

// ---- events posted to the main thread ----

TEST_F(MainLoop, PostedEventsRunOnTheMainThreadMergedUpToTheirLimit)
{
    std::vector<int> fired;
    std::vector<std::thread::id> threads;
    // The handler receives the kind of each event when it fires on the main thread.
    TVxPostedEvents events([&](int kind) {
        fired.push_back(kind);
        threads.push_back(std::this_thread::get_id());
    });
    std::jthread([&] {
        for (int i = 0; i < 5; ++i) {
            events.Post(0); // limit 1: one call
            events.Post(1, 3); // limit 3: three calls
        }
    }).join();
    // Five posts of each kind were merged down to their limits.
    EXPECT_EQ(events.Pending(0), 1);
    EXPECT_EQ(events.Pending(1), 3);
    EXPECT_TRUE(fired.empty());
    loop.ProcessPending();
    // Kind 0 fires first, then kind 1 fires its three merged times.
    EXPECT_EQ(fired, (std::vector<int> { 0, 1, 1, 1 }));
    for (const auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(events.Pending(0), 0);
    // Once drained, a kind accepts a new post, which returns true.
    EXPECT_TRUE(events.Post(0));
}

TEST_F(MainLoop, APostedEventsHandlerMayRaiseItAgain)
{
    int runs = 0;
    std::unique_ptr<TVxPostedEvents> events;
    events = std::make_unique<TVxPostedEvents>([&](int) {
        if (++runs == 1) {
            // The post made inside the handler is accepted, so the pending count was already
            // lowered before the handler ran; the event fires again in the next round.
            EXPECT_TRUE(events->Post(0));
        }
    });
    events->Post(0);
    loop.ProcessPending();
    loop.ProcessPending();
    EXPECT_EQ(runs, 2);
}

TEST_F(MainLoop, PostedEventsOfADestroyedOwnerNeverRun)
{
    bool ran = false;
    auto events = std::make_unique<TVxPostedEvents>([&](int) { ran = true; });
    events->Post(2);
    // Destroying the owner removes its queued entries, so nothing is left for the loop.
    events.reset();
    EXPECT_EQ(loop.PendingCount(), 0u);
    EXPECT_EQ(loop.ProcessPending(), 0u);
    EXPECT_FALSE(ran);
}

TEST_F(MainLoop, PostedEventsBehindOneThatThrewStillRun)
{
    int runs = 0;
    TVxPostedEvents events([&](int) {
        if (++runs == 1)
            throw std::runtime_error("handler failed");
    });
    std::jthread([&] {
        for (int i = 0; i < 3; ++i)
            events.Post(0, 3);
    }).join();
    // The handler's exception comes out of ProcessPending, but the two remaining entries stay
    // queued for the next round.
    EXPECT_THROW(loop.ProcessPending(), std::runtime_error);
    loop.ProcessPending();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(events.Pending(0), 0);
}

TEST(MainThreadWithoutExecutor, PostedEventsRunAtOnce)
{
    // Without an executor, Post calls the handler in place and returns true.
    int fired = -1;
    TVxPostedEvents events([&](int kind) { fired = kind; });
    EXPECT_TRUE(events.Post(4));
    EXPECT_EQ(fired, 4);
}

TEST(MainThreadWithoutExecutor, CallsCannotBePostedAndWaitsOnlyPoll)
{
    // With no executor, nothing counts as the main thread and posting fails. MainThreadWait only
    // polls its condition until the condition holds or the timeout passes.
    ASSERT_EQ(MainExecutor(), nullptr);
    EXPECT_FALSE(IsMainThread());
    EXPECT_FALSE(PostToMainThread([] {}));
    std::atomic<bool> done = false;
    std::jthread worker([&] { done = true; });
    EXPECT_TRUE(MainThreadWait([&] { return done.load(); }, kPatience));
    EXPECT_FALSE(MainThreadWait([] { return false; }, 2ms));
}

} // namespace
} // namespace vx
