#pragma once
// The high-resolution timer: a periodic tick of millisecond resolution on a clock thread of its own.
//
// Design notes
// - A running timer owns one clock thread on std::chrono::steady_clock with absolute deadlines. A
//   tick that comes late is followed by the next one on the grid; ticks missed meanwhile are
//   skipped, never delivered in a burst.
// - Where `OnTimer` runs (`CallBackMode`): `cmWindow` posts each tick to the main thread, with at
//   most 10 waiting, so that a busy main thread loses ticks instead of being flooded; `cmThread`
//   runs it on the timer's own thread, or with `Synchronize` posts it to the main thread with at
//   most one waiting. The timer's thread never waits for the main thread. `cmCallback` is refused.
// - Every change of `Enabled`, `Interval`, `OnTimer` or `CallBackMode` rebuilds the timer: the
//   clock is stopped and its thread joined before anything it uses changes or is freed, and ticks
//   of the old clock still waiting in the main loop are dropped. The thread is joined even when the
//   change comes from inside a tick on the main thread: it never waits for that tick, so the join
//   is short. A handler running on the timer's own thread that changes its timer cannot join that
//   thread: the old clock is told to stop, and its thread is joined at the next rebuild on the main
//   thread or when the timer is destroyed.

#include "core/VxDSPObj.h"
#include "core/VxDSPThread.h"
#include "core/VxError.h"
#include "core/VxUtils.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

VX_DECLARE_ERROR(EVxHiTimerError);

/// A periodic timer. Properties belong to the main thread (a handler on the timer's own thread may
/// change its own timer); the clock runs on a thread of its own.
class TVxHiTimer : public TVxNonVisualComponent {
public:
    using TNotifyEvent = std::function<void(TVxHiTimer& sender)>;
    using TClockPoint = std::chrono::steady_clock::time_point;

    static constexpr int kDefaultInterval = 1000;
    /// Ticks that may wait in the main loop at once in `cmWindow` mode.
    static constexpr int kMaxWaitingTicks = 10;

    explicit TVxHiTimer(std::string name = {});
    /// Stops the clock and joins every thread of the timer.
    ~TVxHiTimer() override;

    bool Enabled() const noexcept { return m_enabled.load(std::memory_order_acquire); }
    void SetEnabled(bool enabled);
    /// Period in milliseconds; 0 = no timer. A negative period cannot run: EVxHiTimerError "Not enough
    /// timers available" when the timer would start.
    int Interval() const noexcept { return m_interval; }
    void SetInterval(int ms);
    /// The handler; no clock runs without one.
    const TNotifyEvent& OnTimer() const noexcept { return *m_onTimer; }
    void SetOnTimer(TNotifyEvent handler);
    TVxCBMode CallBackMode() const noexcept { return m_mode; }
    /// `cmCallback` is refused with EVxHiTimerError ("\"CallBacks\" are called at interrupt time
    /// !\n\rThis is currently only supported under Windows 95"); the mode stays as it was.
    void SetCallBackMode(TVxCBMode mode);
    /// Priority of the timer's thread in `cmThread` mode; a change reaches a running thread at once
    /// (raising it needs a right most users lack; see `SetThreadPriority`).
    TVxThreadPriority Priority() const noexcept { return m_priority.load(std::memory_order_relaxed); }
    void SetPriority(TVxThreadPriority priority);
    /// In `cmThread` mode: run `OnTimer` on the main thread (posted) instead of the timer's thread.
    /// Any thread; read at each tick.
    bool Synchronize() const noexcept { return m_synchronize.load(std::memory_order_relaxed); }
    void SetSynchronize(bool synchronize) noexcept
    {
        m_synchronize.store(synchronize, std::memory_order_relaxed);
    }
    /// Kept for stored settings. The timer always waits for its thread when it stops (at most 5 s),
    /// because the thread uses what the caller may free next.
    bool WaitForTerminate() const noexcept { return m_waitForTerminate; }
    void SetWaitForTerminate(bool wait) noexcept { m_waitForTerminate = wait; }

    /// True while a clock runs.
    bool Running() const noexcept { return m_clock != nullptr; }

    /// The deadline of the tick after the one due at `due`, handled at `now`: the next point of the
    /// grid of `interval` after `now`, so that late ticks are skipped.
    static TClockPoint NextTick(
        TClockPoint due, TClockPoint now, std::chrono::milliseconds interval) noexcept;

protected:
    void Loaded() override;

private:
    struct TClock;

    void Rebuild();
    void StopClock();
    void JoinRetired();
    void StartClock();
    static void RunClock(TClock& clock);
    static void Tick(TClock& clock);

    std::atomic<bool> m_enabled { true };
    int m_interval = kDefaultInterval;
    std::shared_ptr<const TNotifyEvent> m_onTimer;
    TVxCBMode m_mode = TVxCBMode::cmWindow;
    std::atomic<TVxThreadPriority> m_priority { TVxThreadPriority::tpNormal };
    std::atomic<bool> m_synchronize { true };
    bool m_waitForTerminate = false;

    std::unique_ptr<TClock> m_clock;
    /// Clocks stopped from their own thread, whose threads are still to be joined.
    std::vector<std::unique_ptr<TClock>> m_retired;
};

} // namespace vx
