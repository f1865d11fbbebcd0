/*
 * Checks when a TVxHiTimer runs: only with a positive interval, enabled, with a handler, and not
 * while loading. It also covers the thread its handler runs on under each callback mode and
 * Synchronize setting, and how ticks are kept or dropped while the main thread is busy. Further
 * tests cover stopping from inside or outside a handler, exceptions and priority reaching across
 * threads, and the NextTick rule for choosing the next point on the grid. Ticks meant for the main
 * thread run only while the fixture's loop is pumped through RunUntil, RunFor or ProcessPending.
 * The Counter handler records the count and the thread of each tick.
 */
#include "engine/VxHTimer.h"

#include "tests/support/MainLoopFixture.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace vx {
namespace {

using namespace std::chrono_literals;

using test::kPatience;

struct HiTimer : test::MainLoopFixture {
    /// A handler counting its ticks and noting the thread of the last one.
    TVxHiTimer::TNotifyEvent Counter()
    {
        // Both fields are atomic because in thread mode the handler runs on the timer's own
        // thread.
        return [this](TVxHiTimer&) {
            lastThread = std::this_thread::get_id();
            ++ticks;
        };
    }

    test::Watchdog watchdog;
    std::atomic<int> ticks = 0;
    std::atomic<std::thread::id> lastThread;
};

// ---- when a clock runs ----

struct RunCase {
    int interval;
    bool enabled;
    bool handler;
    bool runs;
};

class WhenAClockRuns : public HiTimer, public ::testing::WithParamInterface<RunCase> { };

TEST_P(WhenAClockRuns, NeedsAnIntervalEnabledAndAHandler)
{
    const RunCase& param = GetParam();
    TVxHiTimer timer;
    timer.SetEnabled(param.enabled);
    timer.SetInterval(param.interval);
    if (param.handler)
        timer.SetOnTimer(Counter());
    // Only the case with a positive interval, enabled and with a handler runs.
    EXPECT_EQ(timer.Running(), param.runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, WhenAClockRuns,
    ::testing::Values(RunCase { 10, true, true, true }, RunCase { 0, true, true, false },
        RunCase { 10, false, true, false }, RunCase { 10, true, false, false }));

TEST_F(HiTimer, StartsWithTheDefaultsAndOnlyOnceLoaded)
{
    TVxHiTimer timer;
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
    EXPECT_EQ(timer.CallBackMode(), TVxCBMode::cmWindow);
    EXPECT_EQ(timer.Priority(), TVxThreadPriority::tpNormal);
    EXPECT_TRUE(timer.Synchronize());
    EXPECT_FALSE(timer.WaitForTerminate());

    // While loading, settings that would start the timer only take effect at EndLoading.
    timer.BeginLoading();
    timer.SetInterval(5);
    timer.SetOnTimer(Counter());
    EXPECT_FALSE(timer.Running());
    timer.EndLoading();
    EXPECT_TRUE(timer.Running());
}

TEST_F(HiTimer, ANegativeIntervalCannotRun)
{
    TVxHiTimer timer;
    timer.SetInterval(-1);
    // SetInterval accepts -1. The error comes when the handler would make the timer run.
    EXPECT_THROW(timer.SetOnTimer(Counter()), EVxHiTimerError);
    EXPECT_FALSE(timer.Running());
}

TEST_F(HiTimer, CallbackModeIsRefusedAndTheModeKept)
{
    TVxHiTimer timer;
    timer.SetCallBackMode(TVxCBMode::cmThread);
    try {
        timer.SetCallBackMode(TVxCBMode::cmCallback);
        ADD_FAILURE() << "no error";
    } catch (const EVxHiTimerError& error) {
        // The message is compared exactly, and the refused mode leaves the earlier cmThread in
        // place.
        EXPECT_STREQ(error.what(),
            "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under Windows "
            "95");
    }
    EXPECT_EQ(timer.CallBackMode(), TVxCBMode::cmThread);
}

// ---- where the handler runs ----

struct ModeCase {
    const char* name;
    TVxCBMode mode;
    bool synchronize;
    bool onMainThread;
};

class WhereTicksRun : public HiTimer, public ::testing::WithParamInterface<ModeCase> { };

TEST_P(WhereTicksRun, FollowsTheMode)
{
    const ModeCase& param = GetParam();
    TVxHiTimer timer;
    timer.SetCallBackMode(param.mode);
    timer.SetSynchronize(param.synchronize);
    timer.SetInterval(2);
    timer.SetOnTimer(Counter());
    ASSERT_TRUE(loop.RunUntil([&] { return ticks >= 3; }, kPatience));
    // The last tick ran on the main thread exactly when the case expects it. In cmWindow that is
    // so whatever Synchronize says, in cmThread only when synchronized.
    EXPECT_EQ(lastThread.load() == std::this_thread::get_id(), param.onMainThread);
}

INSTANTIATE_TEST_SUITE_P(Modes, WhereTicksRun,
    ::testing::Values(ModeCase { "Window", TVxCBMode::cmWindow, true, true },
        ModeCase { "WindowIgnoresSynchronize", TVxCBMode::cmWindow, false, true },
        ModeCase { "ThreadSynchronized", TVxCBMode::cmThread, true, true },
        ModeCase { "Thread", TVxCBMode::cmThread, false, false }),
    [](const auto& info) { return std::string(info.param.name); });

struct WaitingCase {
    const char* name;
    TVxCBMode mode;
    int waiting;
};

class ABusyMainThread : public HiTimer, public ::testing::WithParamInterface<WaitingCase> { };

TEST_P(ABusyMainThread, GetsOnlyTheTicksThatMayWait)
{
    const WaitingCase& param = GetParam();
    TVxHiTimer timer;
    timer.SetCallBackMode(param.mode);
    timer.SetInterval(3);
    timer.SetOnTimer(Counter());
    // No loop is pumped while these ticks come due.
    std::this_thread::sleep_for(300ms); // about 100 ticks come due
    loop.ProcessPending();
    // Pumping once then runs exactly 10 waiting ticks in window mode and 1 in synchronized thread
    // mode.
    EXPECT_EQ(ticks, param.waiting);
}

INSTANTIATE_TEST_SUITE_P(Modes, ABusyMainThread,
    ::testing::Values(WaitingCase { "Window", TVxCBMode::cmWindow, 10 },
        WaitingCase { "ThreadSynchronized", TVxCBMode::cmThread, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HiTimer, ADisabledTimerRunsNoTickThatWasStillWaiting)
{
    TVxHiTimer timer;
    timer.SetInterval(2);
    timer.SetOnTimer(Counter());
    // About 15 ticks come due, all still waiting for the loop.
    std::this_thread::sleep_for(30ms);
    timer.SetEnabled(false);
    loop.ProcessPending();
    // Disabling before the loop is pumped discards every tick that was waiting.
    EXPECT_EQ(ticks, 0);
}

// ---- stopping ----

class StoppingFromItsOwnTick : public HiTimer, public ::testing::WithParamInterface<ModeCase> { };

TEST_P(StoppingFromItsOwnTick, NeitherWaitsForItselfNorTicksAgain)
{
    const ModeCase& param = GetParam();
    auto timer = std::make_unique<TVxHiTimer>();
    timer->SetCallBackMode(param.mode);
    timer->SetSynchronize(param.synchronize);
    timer->SetInterval(2);
    std::atomic<bool> disabled = false;
    timer->SetOnTimer([&](TVxHiTimer& sender) {
        ++ticks;
        sender.SetEnabled(false);
        disabled = true;
    });
    // The handler disables its own timer on the first tick. The extra 20 ms of pumping would show
    // any further tick.
    ASSERT_TRUE(loop.RunUntil([&] { return disabled.load(); }, kPatience));
    loop.RunFor(20ms);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer->Running());
    // Destroying the timer must succeed even though its thread was stopped from within its own
    // handler.
    timer.reset(); // joins a thread that stopped itself
}

INSTANTIATE_TEST_SUITE_P(Modes, StoppingFromItsOwnTick,
    ::testing::Values(ModeCase { "Window", TVxCBMode::cmWindow, true, true },
        ModeCase { "ThreadSynchronized", TVxCBMode::cmThread, true, true },
        ModeCase { "Thread", TVxCBMode::cmThread, false, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HiTimer, ATimerStoppedWhileItsHandlerRunsWaitsForTheHandlerFirst)
{
    // What the handler uses may be freed as soon as the timer is stopped.
    auto used = std::make_unique<int>(0);
    std::atomic<bool> inHandler = false;
    TVxHiTimer timer;
    timer.SetCallBackMode(TVxCBMode::cmThread);
    timer.SetSynchronize(false);
    timer.SetInterval(1);
    timer.SetOnTimer([&](TVxHiTimer&) {
        inHandler = true;
        std::this_thread::sleep_for(5ms);
        ++*used;
    });
    ASSERT_TRUE(loop.RunUntil([&] { return inHandler.load(); }, kPatience));
    timer.SetEnabled(false);
    const int seen = *used;
    used.reset();
    EXPECT_GE(seen, 1);
}

TEST_F(HiTimer, AnExceptionOfAHandlerOnTheTimersThreadReachesTheMainThread)
{
    TVxHiTimer timer;
    timer.SetCallBackMode(TVxCBMode::cmThread);
    timer.SetSynchronize(false);
    timer.SetInterval(2);
    timer.SetOnTimer([](TVxHiTimer& sender) {
        // Disabling first lets only this one tick throw.
        sender.SetEnabled(false);
        throw std::runtime_error("tick failed");
    });
    // The exception thrown on the timer's thread is rethrown out of the main loop.
    EXPECT_THROW(loop.RunUntil([] { return false; }, kPatience), std::runtime_error);
}

TEST_F(HiTimer, APriorityChangeReachesTheRunningThread)
{
    const int mine = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); // tests may run niced
    // -100 lies outside every nice value, so it marks that no tick has run yet.
    std::atomic<int> nice = -100;
    TVxHiTimer timer;
    timer.SetCallBackMode(TVxCBMode::cmThread);
    timer.SetSynchronize(false);
    timer.SetInterval(2);
    timer.SetOnTimer([&](TVxHiTimer&) { nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); });
    ASSERT_TRUE(loop.RunUntil([&] { return nice != -100; }, kPatience));
    const int before = nice;
    timer.SetPriority(TVxThreadPriority::tpIdle); // lowering needs no right
    // The idle priority gives the timer thread nice 19, the lowest.
    ASSERT_TRUE(loop.RunUntil([&] { return nice == 19; }, kPatience)) << "was " << before;
    // The calling thread keeps its own nice value: the change touched only the timer's thread.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), mine); // not this thread's
}

// ---- the grid of ticks ----

struct GridCase {
    int due;
    int now;
    int interval;
    int next;
};

class TheNextTick : public ::testing::TestWithParam<GridCase> { };

TEST_P(TheNextTick, IsTheNextPointOfTheGridAfterNow)
{
    const GridCase& param = GetParam();
    const TVxHiTimer::TClockPoint zero {};
    const auto at = [&](int ms) { return zero + std::chrono::milliseconds(ms); };
    // The next tick is due + k × interval for the smallest k that lands after now. For due 100,
    // now 1000 and interval 30, k is 31, which gives 1030.
    EXPECT_EQ(TVxHiTimer::NextTick(at(param.due), at(param.now), std::chrono::milliseconds(param.interval)),
        at(param.next));
}

INSTANTIATE_TEST_SUITE_P(Cases, TheNextTick,
    ::testing::Values(GridCase { 100, 101, 30, 130 }, // on time
        GridCase { 100, 129, 30, 130 }, // late, but before the next
        GridCase { 100, 130, 30, 160 }, // exactly at the next: it is skipped
        GridCase { 100, 1000, 30, 1030 }, // 30 periods late: one tick, no burst
        GridCase { 100, 1001, 30, 1030 }));

} // namespace
} // namespace vx
