#include "engine/VxHTimer.h"

#include "core/VxMainThread.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace vx {

namespace {

constexpr const char* kCallBacksRefused
    = "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under Windows 95";
constexpr const char* kNotEnoughTimers = "Not enough timers available";
constexpr const char* kThreadPrefix = "HiTimer:\n\r";
constexpr const char* kCouldNotCreateThread = "Could not create thread";
constexpr int kTextCouldNotCreateThread = 28088;

/// How long stopping a clock waits for its thread before it leaves the join to the destructor.
constexpr std::chrono::milliseconds kThreadWait { 5000 };

} // namespace

/// One running clock: its settings, taken when it started, and its thread.
struct TVxHiTimer::TClock {
    TClock(TVxHiTimer& owner, std::chrono::milliseconds period)
        : timer(owner)
        , interval(period)
        , mode(owner.m_mode)
        , handler(owner.m_onTimer)
        // The posted ticks hold what they use: the clock may be gone by the time one runs.
        , ticks([target = &owner, function = handler](int) {
            if (target->Enabled() && *function)
                (*function)(*target);
        })
    {
    }

    TVxHiTimer& timer;
    const std::chrono::milliseconds interval;
    const TVxCBMode mode;
    const std::shared_ptr<const TNotifyEvent> handler;
    TVxPostedEvents ticks;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false; ///< guarded by mutex
    std::atomic<bool> finished = false;
    std::atomic<std::int64_t> threadId = 0; ///< the kernel's id, for the priority
    std::atomic<std::thread::id> runsOn; ///< set by the thread itself, first thing
    std::thread thread; ///< written once, by the thread that starts the clock

    bool OnThisThread() const noexcept { return runsOn.load() == std::this_thread::get_id(); }
};

TVxHiTimer::TVxHiTimer(std::string name)
    : TVxNonVisualComponent(std::move(name))
    , m_onTimer(std::make_shared<const TNotifyEvent>())
{
}

TVxHiTimer::~TVxHiTimer()
{
    MarkDestroying();
    m_enabled.store(false, std::memory_order_release);
    StopClock();
    for (auto& clock : m_retired) {
        if (clock->OnThisThread()) {
            // A handler on that very thread destroys its timer: the thread still runs on its clock
            // until it sees the stop, so the clock must outlive this object.
            clock->thread.detach();
            static_cast<void>(clock.release());
        } else if (clock->thread.joinable()) {
            clock->thread.join();
        }
    }
}

// ---- properties ----

void TVxHiTimer::SetEnabled(bool enabled)
{
    if (enabled == Enabled())
        return;
    m_enabled.store(enabled, std::memory_order_release);
    Rebuild();
}

void TVxHiTimer::SetInterval(int ms)
{
    if (ms == m_interval)
        return;
    m_interval = ms;
    Rebuild();
}

void TVxHiTimer::SetOnTimer(TNotifyEvent handler)
{
    m_onTimer = std::make_shared<const TNotifyEvent>(std::move(handler));
    Rebuild();
}

void TVxHiTimer::SetCallBackMode(TVxCBMode mode)
{
    if (mode == TVxCBMode::cmCallback)
        throw EVxHiTimerError(kCallBacksRefused);
    if (mode == m_mode)
        return;
    m_mode = mode;
    Rebuild();
}

void TVxHiTimer::SetPriority(TVxThreadPriority priority)
{
    m_priority.store(priority, std::memory_order_relaxed);
    if (m_clock && m_clock->mode == TVxCBMode::cmThread)
        SetThreadPriority(m_clock->threadId.load(std::memory_order_acquire), priority);
}

void TVxHiTimer::Loaded()
{
    TVxNonVisualComponent::Loaded();
    Rebuild();
}

// ---- rebuilding ----

void TVxHiTimer::Rebuild()
{
    if (IsLoading())
        return;
    StopClock();
    JoinRetired();
    if (m_interval != 0 && Enabled() && *m_onTimer && !IsDestroying())
        StartClock();
}

// Stops the clock and joins its thread; from that thread itself, or when the thread does not end in
// time, the join is left for later.
void TVxHiTimer::StopClock()
{
    if (!m_clock)
        return;
    {
        std::lock_guard lock(m_clock->mutex);
        m_clock->stop = true;
    }
    m_clock->wake.notify_all();
    TClock& clock = *m_clock;
    const bool own = clock.OnThisThread();
    if (own || !MainThreadWait([&clock] { return clock.finished.load(); }, kThreadWait)) {
        m_retired.push_back(std::move(m_clock));
        return;
    }
    clock.thread.join();
    m_clock.reset();
}

void TVxHiTimer::JoinRetired()
{
    std::erase_if(m_retired, [](const std::unique_ptr<TClock>& clock) {
        if (clock->OnThisThread() || !clock->finished.load())
            return false;
        clock->thread.join();
        return true;
    });
}

void TVxHiTimer::StartClock()
{
    if (m_interval < 0)
        throw EVxHiTimerError(kNotEnoughTimers);
    // In place before the thread starts: a handler on it may stop the clock at its first tick.
    m_clock = std::make_unique<TClock>(*this, std::chrono::milliseconds(m_interval));
    TClock& clock = *m_clock;
    try {
        clock.thread = std::thread([&clock] {
            clock.runsOn.store(std::this_thread::get_id());
            RunClock(clock);
            clock.finished.store(true);
            WakeMainThreadWaiters();
        });
    } catch (const std::system_error&) {
        m_clock.reset();
        if (m_mode == TVxCBMode::cmThread)
            throw EVxHiTimerError(
                kTextCouldNotCreateThread, std::string(kThreadPrefix) + kCouldNotCreateThread);
        throw EVxHiTimerError(kNotEnoughTimers);
    }
}

// ---- the clock thread ----

TVxHiTimer::TClockPoint TVxHiTimer::NextTick(
    TClockPoint due, TClockPoint now, std::chrono::milliseconds interval) noexcept
{
    const TClockPoint next = due + interval;
    if (next > now)
        return next;
    const auto missed = (now - due) / interval; // whole periods gone by since `due`
    return due + (missed + 1) * interval;
}

void TVxHiTimer::RunClock(TClock& clock)
{
    clock.threadId.store(CurrentThreadKernelId(), std::memory_order_release);
    if (clock.mode == TVxCBMode::cmThread)
        SetThreadPriority(clock.threadId, clock.timer.Priority());
    TClockPoint due = std::chrono::steady_clock::now() + clock.interval;
    std::unique_lock lock(clock.mutex);
    while (!clock.wake.wait_until(lock, due, [&clock] { return clock.stop; })) {
        lock.unlock();
        Tick(clock);
        lock.lock();
        due = NextTick(due, std::chrono::steady_clock::now(), clock.interval);
    }
}

void TVxHiTimer::Tick(TClock& clock)
{
    if (clock.mode == TVxCBMode::cmWindow) {
        clock.ticks.Post(0, kMaxWaitingTicks);
        return;
    }
    if (clock.timer.Synchronize()) {
        clock.ticks.Post(0, 1);
        return;
    }
    if (!clock.timer.Enabled() || !*clock.handler)
        return;
    try {
        (*clock.handler)(clock.timer);
    } catch (...) {
        // Nothing may escape the clock thread; the main thread gets to see it.
        PostToMainThread([error = std::current_exception()] { std::rethrow_exception(error); });
    }
}

} // namespace vx
