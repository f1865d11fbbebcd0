#pragma once
// The worker-thread base of the processing chain, the registry of live workers, the rule for calling
// event handlers on the main thread (`GlobalSynchronize`) and the engine's process-wide settings
// (the sleep setting and the shared buffer size).
//
// Design notes
// - A `TVxDSPThread` is created suspended: the constructor starts nothing; `Start` launches the
//   worker, which runs `Execute` once. The owner (a sound component or a ring buffer) keeps the
//   object and ends it with `Terminate`, a wake-up of its own events, and `WaitFor`.
// - A worker that fires an event through `GlobalSynchronize` waits for the main thread. Stopping it
//   from the main thread never deadlocks: `Terminate` closes the worker's gate, which aborts a
//   synchronised call still waiting (or releases the worker when the main thread is running that
//   very call), and `WaitFor` on the main thread keeps running other workers' synchronised calls
//   while it joins. See VxMainThread.h.

#include "core/VxMainThread.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

namespace vx {

class TVxComponent;

/// Base of the chain's worker threads. Construct, start and destroy on the main thread.
class TVxDSPThread {
public:
    /// `owner`: the component that created the worker (not owned, may be null). Registers the
    /// thread; no OS thread exists until `Start`.
    explicit TVxDSPThread(TVxComponent* owner);
    /// Terminates and joins a worker still running, then unregisters. A derived class whose
    /// `Execute` waits on events of its own must end the worker in its own destructor (`Terminate`,
    /// wake it, `WaitFor`), because its members are gone by the time this runs.
    virtual ~TVxDSPThread();
    TVxDSPThread(const TVxDSPThread&) = delete;
    TVxDSPThread& operator=(const TVxDSPThread&) = delete;

    TVxComponent* Owner() const noexcept { return m_owner; }

    /// Launches the worker running `Execute`. Once per object: throws std::logic_error when called
    /// again, std::system_error when the OS refuses a thread.
    void Start();
    /// Asks the worker to end: sets `Terminated`, aborts its synchronised calls (waiting or future)
    /// and calls `WakeUp`. Any thread; never blocks.
    void Terminate();
    bool Terminated() const noexcept { return m_terminated.load(std::memory_order_acquire); }
    /// True once `Start` launched the worker.
    bool Started() const noexcept { return m_started; }
    /// True once `Execute` has returned (or thrown).
    bool Finished() const noexcept { return m_finished.load(std::memory_order_acquire); }

    /// Waits up to `timeout` for `Execute` to return and joins the worker; true when it has ended
    /// (also when it never started). On the main thread, synchronised calls of other workers run
    /// meanwhile. Called from inside one of this worker's own synchronised calls it terminates the
    /// worker first, since the worker could never get past that call. Called on the worker itself
    /// it returns false at once. Not on two threads at the same time.
    bool WaitFor(std::chrono::milliseconds timeout = kVxWaitForever);

    /// The worker's identifier; a default id before `Start`.
    std::thread::id ThreadId() const noexcept { return m_threadId.load(std::memory_order_acquire); }

    /// Worker: runs `method` on the main thread and waits for it (`TVxMainExecutor::Invoke` with
    /// this worker's gate). Returns `Aborted` once the worker is terminated. Without a bound
    /// executor, or on the main thread, the method runs at once. Exceptions of `method` propagate.
    TVxSyncResult Synchronize(const std::function<void()>& method);

    /// Main thread, from inside one of this worker's synchronised calls (an event handler that stops
    /// what the worker serves and must wait for the worker's work to end): releases the worker from
    /// that call as `Terminate` would, but lets it go on. Its synchronised calls return `Aborted`
    /// until `AdmitSynchronizedCalls`. True when it released the worker; false elsewhere.
    bool ReleaseFromSynchronizedCall();
    /// Lets the worker's synchronised calls through again, unless it is terminated. Main thread.
    void AdmitSynchronizedCalls();

    /// The exception that escaped `Execute`, if any (read it after `WaitFor`).
    std::exception_ptr Failure() const noexcept { return m_failure; }

    /// The registered worker running on the calling thread, or null. Any thread.
    static TVxDSPThread* Current() noexcept;
    /// Number of live `TVxDSPThread` objects.
    static std::size_t LiveCount() noexcept;

protected:
    /// The worker's body; return when `Terminated()` turns true. Exceptions are caught and kept
    /// in `Failure`.
    virtual void Execute() = 0;
    /// Called by `Terminate` so that a worker blocked on its own events notices. Any thread.
    virtual void WakeUp() { }

private:
    void Run() noexcept;

    TVxComponent* m_owner;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId {};
    bool m_started = false;
    std::atomic<bool> m_terminated { false };
    std::atomic<bool> m_finished { false };
    std::exception_ptr m_failure;
    TVxSyncGate m_gate;
};

/// Runs `method` on the main thread for a component's event. From a registered `TVxDSPThread` the
/// worker waits until the main thread has run it (`Aborted` when the worker is being terminated).
/// On the main thread, on a thread the library did not start (such as a device driver's callback
/// thread, which must never wait for the user interface), or without a bound executor, `method`
/// runs at once on the calling thread. Exceptions of `method` propagate.
TVxSyncResult GlobalSynchronize(const std::function<void()>& method);

// ---- thread priorities ----

/// Priority of a thread, from lowest to highest.
enum class TVxThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

/// The priority the library's workers run at (the queue thread of a ring buffer, a device's
/// notification thread).
inline constexpr TVxThreadPriority kWorkerPriority = TVxThreadPriority::tpHigher;

/// The kernel's id of the calling thread (what `SetThreadPriority` takes). Any thread.
std::int64_t CurrentThreadKernelId() noexcept;
/// Gives the thread with the kernel id `thread` the priority; true when it took. Raising a thread
/// above normal needs a right most users lack: then nothing changes and the result is false. Any
/// thread.
bool SetThreadPriority(std::int64_t thread, TVxThreadPriority priority) noexcept;

// ---- the process-wide sleep setting ----

/// The yield of the mix engine per track and the ring buffer's polling sleeps, in milliseconds:
/// 1 for real-time playback and recording, 0 for an offline render (no device thread to yield to).
inline constexpr int kRealTimeSleepMs = 1;
inline constexpr int kOfflineSleepMs = 0;

/// Current setting, 0 .. 100 ms. Any thread.
int EngineSleepMs() noexcept;
/// Sets it, clamped to 0 .. 100. Any thread.
void SetEngineSleepMs(int ms) noexcept;
/// Sleeps for the current setting; does nothing at 0. Worker threads only.
void EngineSleep() noexcept;

/// Sets the sleep setting for its lifetime and restores the previous value after (an offline
/// render holds a `TVxEngineSleepScope(kOfflineSleepMs)`).
class TVxEngineSleepScope {
public:
    explicit TVxEngineSleepScope(int ms) noexcept
        : m_previous(EngineSleepMs())
    {
        SetEngineSleepMs(ms);
    }
    ~TVxEngineSleepScope() { SetEngineSleepMs(m_previous); }
    TVxEngineSleepScope(const TVxEngineSleepScope&) = delete;
    TVxEngineSleepScope& operator=(const TVxEngineSleepScope&) = delete;

private:
    int m_previous;
};

// ---- the process-wide buffer setting ----

/// Initial value of `SharedBufferSize`, in bytes.
inline constexpr std::int32_t kDefaultSharedBufferSize = 65536;

/// Bytes the engine's producers prepare per pull: the mix engine's work buffers hold at least this
/// much, and a read-mode ring buffer pulls in chunks of about this size. The main window sets it
/// before playback to half of the playback ring buffer's capacity. Any thread; read at `Open`.
std::int32_t SharedBufferSize() noexcept;
/// Sets it, clamped to 1 .. 16 MiB (the largest chain buffer). Any thread.
void SetSharedBufferSize(std::int32_t bytes) noexcept;

} // namespace vx
