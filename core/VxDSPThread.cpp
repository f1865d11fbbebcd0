/*
 * Implements the worker-thread base, a mutex-guarded registry of live workers, and the engine's
 * process-wide settings. Each worker registers itself on construction, so any thread can look
 * itself up with `Current`. `Start` launches `Run`, which records the thread id, runs `Execute`,
 * keeps any escaping exception and sets `Finished`. Stopping takes two steps: `Terminate` sets the
 * flag, closes the gate and calls `WakeUp`, then `WaitFor` waits and joins. `Synchronize` passes
 * calls through the main executor together with the worker's gate. The sleep and buffer settings
 * are relaxed atomics that are clamped when stored.
 */
#include "core/VxDSPThread.h"

#include "core/VxWaveBuffer.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace vx {

namespace {

// Threads are created and destroyed on the main thread, but workers search the registry for
// themselves, so it is locked.
struct TThreadRegistry {
    std::mutex mutex;
    std::vector<TVxDSPThread*> threads;
};

// A function-local static is built on first use, so workers created during static initialisation
// still find it.
TThreadRegistry& Threads()
{
    static TThreadRegistry registry;
    return registry;
}

std::atomic<int> g_engineSleepMs { kRealTimeSleepMs };

constexpr int kMaxEngineSleepMs = 100;

std::atomic<std::int32_t> g_sharedBufferSize { kDefaultSharedBufferSize };

/// The nice value of each priority.
int NiceValue(TVxThreadPriority priority) noexcept
{
    // `tpNormal` falls through to the shared `return 0`; `tpHigher` gives -5, and a lower nice
    // value means higher priority.
    switch (priority) {
    case TVxThreadPriority::tpIdle:
        return 19;
    case TVxThreadPriority::tpLowest:
        return 10;
    case TVxThreadPriority::tpLower:
        return 5;
    case TVxThreadPriority::tpNormal:
        break;
    case TVxThreadPriority::tpHigher:
        return -5;
    case TVxThreadPriority::tpHighest:
        return -10;
    case TVxThreadPriority::tpTimeCritical:
        return -20;
    }
    return 0;
}

} // namespace

TVxDSPThread::TVxDSPThread(TVxComponent* owner)
    : m_owner(owner)
{
    TThreadRegistry& registry = Threads();
    std::lock_guard lock(registry.mutex);
    registry.threads.push_back(this);
}

TVxDSPThread::~TVxDSPThread()
{
    // The thread is joinable only between a successful `Start` and a completed `WaitFor`, so an
    // unstarted or already joined worker goes straight to unregistering.
    if (m_thread.joinable()) {
        Terminate();
        WaitFor();
    }
    TThreadRegistry& registry = Threads();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.threads, this);
    // Swapping with an empty vector frees the capacity as well, which `clear` would keep.
    if (registry.threads.empty())
        std::vector<TVxDSPThread*>().swap(registry.threads); // the registry goes with the last thread
}

void TVxDSPThread::Start()
{
    if (m_started)
        throw std::logic_error("TVxDSPThread::Start called twice");
    m_started = true; // before the worker exists: it may ask
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        // Resetting the flag lets `Start` be tried again after a `std::system_error`.
        m_started = false;
        throw;
    }
    m_threadId.store(m_thread.get_id(), std::memory_order_release);
}

void TVxDSPThread::Run() noexcept
{
    // `Current` and `WaitFor`'s self-check depend on this store, and `Run` may reach it before
    // `Start` does.
    m_threadId.store(std::this_thread::get_id(), std::memory_order_release);
    try {
        Execute();
    } catch (...) {
        m_failure = std::current_exception();
    }
    // `m_failure` is written before this release store, so a reader that sees `Finished()` true
    // also sees the failure.
    m_finished.store(true, std::memory_order_release);
    WakeMainThreadWaiters();
}

void TVxDSPThread::Terminate()
{
    m_terminated.store(true, std::memory_order_release);
    // Closing the gate before `WakeUp` means that a worker, once woken, cannot block again waiting
    // on the main thread.
    m_gate.Close();
    WakeUp();
}

bool TVxDSPThread::WaitFor(std::chrono::milliseconds timeout)
{
    // The worker learns its own id first thing, before `m_thread` is even assigned: never read that.
    if (std::this_thread::get_id() == ThreadId())
        return false;
    if (!m_thread.joinable())
        return true;
    // Joined from inside its own synchronised call, the worker is stuck in that call until we
    // return: release it.
    if (IsMainThread() && m_gate.CallRunning())
        Terminate();
    // On a timeout the thread stays joinable, so `WaitFor` can be called again.
    if (!MainThreadWait([this] { return Finished(); }, timeout))
        return false;
    m_thread.join();
    return true;
}

TVxSyncResult TVxDSPThread::Synchronize(const std::function<void()>& method)
{
    TVxMainExecutor* executor = MainExecutor();
    // Without an executor there is no main thread to hand the call to, so it runs inline.
    if (!executor) {
        method();
        return TVxSyncResult::Done;
    }
    return executor->Invoke(method, &m_gate);
}

bool TVxDSPThread::ReleaseFromSynchronizedCall()
{
    if (!IsMainThread() || !m_gate.CallRunning())
        return false;
    m_gate.Close();
    return true;
}

void TVxDSPThread::AdmitSynchronizedCalls()
{
    // Once `Terminate` has closed the gate, it stays closed.
    if (!Terminated())
        m_gate.Reopen();
}

TVxDSPThread* TVxDSPThread::Current() noexcept
{
    const auto self = std::this_thread::get_id();
    TThreadRegistry& registry = Threads();
    std::lock_guard lock(registry.mutex);
    // Linear scan under the lock; an unstarted worker holds the default id, which never matches a
    // running thread.
    const auto found = std::find_if(registry.threads.begin(), registry.threads.end(),
        [&](const TVxDSPThread* thread) { return thread->ThreadId() == self; });
    return found == registry.threads.end() ? nullptr : *found;
}

std::size_t TVxDSPThread::LiveCount() noexcept
{
    TThreadRegistry& registry = Threads();
    std::lock_guard lock(registry.mutex);
    return registry.threads.size();
}

TVxSyncResult GlobalSynchronize(const std::function<void()>& method)
{
    const TVxMainExecutor* executor = MainExecutor();
    // Only a registered worker off the main thread waits; an unregistered thread gets null from
    // `Current` and runs the method inline.
    if (executor && !executor->IsMainThread()) {
        if (TVxDSPThread* worker = TVxDSPThread::Current())
            return worker->Synchronize(method);
    }
    method();
    return TVxSyncResult::Done;
}

std::int64_t CurrentThreadKernelId() noexcept
{
    return gettid();
}

bool SetThreadPriority(std::int64_t thread, TVxThreadPriority priority) noexcept
{
    // On Linux a thread's kernel id names that one thread here, not its whole process.
    return thread > 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(thread), NiceValue(priority)) == 0;
}

int EngineSleepMs() noexcept
{
    return g_engineSleepMs.load(std::memory_order_relaxed);
}

void SetEngineSleepMs(int ms) noexcept
{
    // For example, 250 becomes 100 and -3 becomes 0.
    g_engineSleepMs.store(std::clamp(ms, 0, kMaxEngineSleepMs), std::memory_order_relaxed);
}

void EngineSleep() noexcept
{
    if (const int ms = EngineSleepMs(); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int32_t SharedBufferSize() noexcept
{
    return g_sharedBufferSize.load(std::memory_order_relaxed);
}

void SetSharedBufferSize(std::int32_t bytes) noexcept
{
    // The lower bound of 1 keeps a pull from ever having zero size.
    g_sharedBufferSize.store(
        std::clamp(bytes, std::int32_t { 1 }, TVxWaveBufferBlock::kMaxCapacity), std::memory_order_relaxed);
}

} // namespace vx
