#pragma once
// The main-thread executor: how worker threads hand calls to the thread that owns the user
// interface and every lifecycle operation.
//
// Design notes
// - One executor is current for the whole process. The GUI binds one driven by Qt's event loop;
//   the CLI and the tests bind a `TVxMainLoop` and pump it. The thread that constructs an executor
//   is its main thread.
// - Two kinds of call: a posted call (`Post`) is queued and the poster goes on; a synchronised call
//   (`Invoke`) is queued and the caller waits until the main thread has run it. A synchronised call
//   made on the main thread itself runs at once.
// - Deadlock hand-off. A worker that waits for the main thread while the main thread waits for that
//   worker must not hang. Two rules guarantee it:
//   1. Main-thread waits for workers (`MainThreadWait`, and through it every thread join) keep
//     running synchronised calls while they wait. Posted calls are not run there, since nobody
//     waits for them.
//   2. A synchronised call may carry a `TVxSyncGate`. Closing the gate (a worker being shut down)
//     aborts the call: if it is still queued it is dropped, if the main thread is already running
//     it (the handler itself shuts the worker down) the worker is released at once while the
//     handler finishes on the main thread. Either way the worker's `Invoke` returns
//     `TVxSyncResult::Aborted`, and once the gate is closed further calls return it immediately.
//     A worker that gets `Aborted` is being shut down: it ends what it was doing.
// - Synchronised calls allocate nothing on the worker's side: the queue record lives on the
//   waiting worker's stack (the callable itself should fit std::function's inline storage, as a
//   lambda capturing a pointer or two does). A posted call (`Post`) allocates its queue record; a
//   component's events (`TVxPostedEvents`) bring their own records and allocate nothing when
//   posted.

#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace vx {

/// A call handed to the main thread.
using TVxMainCall = std::function<void()>;

/// Outcome of a synchronised call.
enum class TVxSyncResult {
    Done, ///< the call ran to its end (on the main thread, or at once where that was the rule)
    Aborted, ///< the call's gate was closed: it did not run, or the caller was released while it ran
};

/// Waits with this timeout never time out.
inline constexpr std::chrono::milliseconds kVxWaitForever = std::chrono::milliseconds::max();

struct TVxSyncRecord;
struct TVxPostedNode;

/// The cancellation handle of one worker's synchronised calls (each worker thread owns one).
/// Thread-safe. Must outlive every call made through it (the owner joins its thread first).
class TVxSyncGate {
public:
    TVxSyncGate() = default;
    TVxSyncGate(const TVxSyncGate&) = delete;
    TVxSyncGate& operator=(const TVxSyncGate&) = delete;

    /// Aborts the call made through this gate that is waiting or running, and makes every later
    /// call through it return `Aborted` without running. Any thread.
    void Close() noexcept;
    /// Lets calls through again (for a worker that is started anew).
    void Reopen() noexcept;
    bool IsClosed() const noexcept;
    /// True while the main thread is running a call made through this gate.
    bool CallRunning() const noexcept;

private:
    friend class TVxMainExecutor;
    // Both guarded by the process-wide hand-off mutex of the executor module.
    bool m_closed = false;
    TVxSyncRecord* m_call = nullptr;
};

/// The executor interface with its queue. A binding derives from it and says how the main thread
/// is woken (`RequestProcessing`); the main thread then calls `ProcessPending`. A Qt binding, for
/// one, queues a call of `ProcessPending` on the GUI thread's event loop.
class TVxMainExecutor {
public:
    /// The calling thread becomes this executor's main thread.
    TVxMainExecutor();
    /// Unbinds the executor if it is current, aborts waiting synchronised calls and drops posted
    /// calls that never ran. Main thread; no worker may still use it.
    virtual ~TVxMainExecutor();
    TVxMainExecutor(const TVxMainExecutor&) = delete;
    TVxMainExecutor& operator=(const TVxMainExecutor&) = delete;

    std::thread::id MainThreadId() const noexcept { return m_mainThread; }
    bool IsMainThread() const noexcept { return std::this_thread::get_id() == m_mainThread; }

    /// Queues `call` to run on the main thread after the calls queued before it. Never runs it at
    /// once, not even on the main thread. Any thread; allocates (per-buffer code posts its events
    /// through `TVxPostedEvents`, which does not).
    void Post(TVxMainCall call);

    /// Runs `call` on the main thread and waits for it. On the main thread it runs at once. An
    /// exception thrown by the call is rethrown here. With a `gate`, closing the gate aborts the
    /// call (see the design notes). Any thread; allocates nothing on a worker.
    TVxSyncResult Invoke(const TVxMainCall& call, TVxSyncGate* gate = nullptr);

    /// Main thread: runs the synchronised calls waiting now, then the posted calls queued before
    /// this call began. Returns how many ran. An exception of a posted call propagates to the
    /// caller (the call is consumed).
    std::size_t ProcessPending();
    /// Main thread: runs only the synchronised calls (those whose callers wait).
    std::size_t ProcessSynchronous();

    /// Waits until `done()` is true or `timeout` passed; returns `done()`. On the main thread the
    /// wait keeps running synchronised calls; elsewhere it only waits. `done` is checked at least
    /// every millisecond and whenever `WakeMainThreadWaiters` is called.
    bool WaitServicing(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    /// Number of calls (both kinds) waiting to run. Any thread; for diagnostics and tests.
    std::size_t PendingCount() const;

protected:
    /// Called after a call was queued, from any thread and without locks held: the binding makes
    /// the main thread call `ProcessPending` soon. Must not run the calls itself.
    virtual void RequestProcessing() = 0;
    /// Blocks the main thread until a call is queued, `WakeMainThreadWaiters` is called or
    /// `timeout` passed (whichever first); for loops of the library.
    void WaitForWork(std::chrono::milliseconds timeout);

private:
    friend class TVxSyncGate;
    friend class TVxPostedEvents;
    friend struct TVxEventNode;

    bool RunOneSynchronous();
    void Unlink(TVxSyncRecord* record) noexcept;
    bool RunOnePosted(std::size_t& ran);
    void Enqueue(TVxPostedNode& node) noexcept;
    void Unlink(TVxPostedNode& node) noexcept;
    TVxPostedNode* PopPosted() noexcept;
    void AbortAllSynchronous() noexcept;

    std::thread::id m_mainThread;
    // Queues, guarded by the process-wide hand-off mutex: intrusive FIFOs of records that live on
    // the waiting callers' stacks (synchronised calls), in the heap (posted calls) or in a
    // component's events (posted events).
    TVxSyncRecord* m_syncHead = nullptr;
    TVxSyncRecord* m_syncTail = nullptr;
    std::size_t m_syncCount = 0;
    TVxPostedNode* m_postedHead = nullptr;
    TVxPostedNode* m_postedTail = nullptr;
    std::size_t m_postedCount = 0;
};

/// The library's own main loop, pumped by the CLI and the tests.
class TVxMainLoop final : public TVxMainExecutor {
public:
    /// Main thread: runs every call as it arrives until `predicate()` is true (checked before the
    /// first wait, after each batch of calls and at least every `pollEvery`) or `timeout` passed.
    /// Returns the last value of `predicate()`. A predicate that only calls change need not be
    /// polled often: a long `pollEvery` lets a long wait (playing, recording) sleep.
    bool RunUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = kVxWaitForever,
        std::chrono::milliseconds pollEvery = std::chrono::milliseconds(1));
    /// Main thread: runs calls as they arrive for `duration`.
    void RunFor(std::chrono::milliseconds duration);

protected:
    void RequestProcessing() override;
};

/// A component's events on their way to the main thread. The thread that raises an event posts it
/// and goes on: it never waits for the main thread, so it can never wait for a main thread that is
/// waiting for it. Each kind of event has a limit of calls waiting at once; an event raised while
/// that many wait is merged into them (a repeating event, such as an underrun on every buffer, runs
/// once per turn of the main loop). Calls still waiting when this object is destroyed never run.
class TVxPostedEvents {
public:
    /// Runs on the main thread with the kind of the event to fire.
    using TDispatch = std::function<void(int kind)>;
    /// Kinds are 0 .. kMaxKinds - 1.
    static constexpr int kMaxKinds = 16;

    /// Main thread.
    explicit TVxPostedEvents(TDispatch dispatch);
    /// Calls that have not run yet never will. Main thread (a handler run by `dispatch` may destroy
    /// its own events).
    ~TVxPostedEvents();
    TVxPostedEvents(const TVxPostedEvents&) = delete;
    TVxPostedEvents& operator=(const TVxPostedEvents&) = delete;

    /// Posts one call of `kind` unless `limit` calls of it wait already; true when posted. Without a
    /// bound executor the event runs at once on the calling thread (as `GlobalSynchronize` does).
    /// Any thread; never waits for the main thread and allocates nothing when it posts.
    bool Post(int kind, int limit = 1);
    /// Calls of `kind` posted and not yet run. Any thread.
    int Pending(int kind) const noexcept;

    struct TShared;

private:
    std::shared_ptr<TShared> m_shared;
};

/// The current executor, or null when none is bound. Any thread.
TVxMainExecutor* MainExecutor() noexcept;

/// Binds `executor` as the current one for its lifetime and restores the previous binding after.
/// Bind and unbind on the main thread while no worker uses the executor.
class TVxMainExecutorBinding {
public:
    explicit TVxMainExecutorBinding(TVxMainExecutor& executor) noexcept;
    ~TVxMainExecutorBinding();
    TVxMainExecutorBinding(const TVxMainExecutorBinding&) = delete;
    TVxMainExecutorBinding& operator=(const TVxMainExecutorBinding&) = delete;

private:
    TVxMainExecutor* m_previous;
};

/// True on the current executor's main thread; false everywhere when no executor is bound.
bool IsMainThread() noexcept;

/// True on the current executor's main thread, and on every thread while no executor is bound (a
/// tool or test that runs no workers). The arrangement model's mutators assert it.
bool IsMainThreadOrUnbound() noexcept;

/// Asserts (in debug builds) that the caller may change what the main thread owns.
#define VX_ASSERT_MAIN_THREAD() assert(::vx::IsMainThreadOrUnbound())

/// Stops the program with a message naming `what` when called on a thread other than the bound
/// executor's main thread. The arrangement and the windows belong to the main thread; touching them
/// from another thread is a programming error that must not go unnoticed until it corrupts them.
/// Without a bound executor every thread passes (tools and tests without a main loop).
void RequireMainThread(const char* what) noexcept;

/// Posts `call` to the current executor. Returns false (the call is dropped) when none is bound.
bool PostToMainThread(TVxMainCall call);

/// `WaitServicing` of the current executor; without one, a plain wait polling `done` every
/// millisecond. Use it for every wait of the main thread on a worker.
bool MainThreadWait(const std::function<bool()>& done, std::chrono::milliseconds timeout = kVxWaitForever);

/// Wakes waits of `MainThreadWait` and `TVxMainLoop::RunUntil` so that they check their condition
/// now. Any thread; call it after changing what such a wait checks.
void WakeMainThreadWaiters() noexcept;

} // namespace vx
