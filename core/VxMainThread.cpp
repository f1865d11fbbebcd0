#include "core/VxMainThread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace vx {

// One synchronised call in flight. It lives on the waiting caller's stack; the main thread touches
// it only under the hand-off mutex and only until it is marked done or aborted.
struct TVxSyncRecord {
    enum class State { Queued, Running, Done, Aborted };

    const TVxMainCall* call = nullptr;
    TVxSyncGate* gate = nullptr;
    TVxMainExecutor* executor = nullptr;
    TVxSyncRecord* next = nullptr;
    State state = State::Queued;
    // While running: the runner's flag, set when the gate releases the caller early. From then on
    // the record may be gone and the runner must not touch it.
    bool* released = nullptr;
    std::exception_ptr error;
};

// A call waiting in the posted queue: the executor runs it on the main thread once it was taken off
// the queue. All fields are guarded by the hand-off mutex.
struct TVxPostedNode {
    TVxPostedNode* next = nullptr;
    TVxMainExecutor* queuedIn = nullptr; ///< the executor whose queue holds it, or null
    virtual ~TVxPostedNode() = default;
    /// Runs the call; returns how many calls ran. The node may be gone when it returns.
    virtual std::size_t Run() = 0;
    /// Drops the call of an executor that goes away without running it.
    virtual void Drop() noexcept = 0;
};

namespace {

// A call handed over by `Post`, in a node of its own.
struct TCallNode final : TVxPostedNode {
    explicit TCallNode(TVxMainCall function)
        : call(std::move(function))
    {
    }
    std::size_t Run() override
    {
        const std::unique_ptr<TCallNode> self(this); // consumed even when the call throws
        if (call)
            call();
        return 1;
    }
    void Drop() noexcept override { delete this; }
    TVxMainCall call;
};

// A single mutex and condition guard every queue, record and gate: hand-offs are rare (events, not
// buffers), and one lock keeps the abort rules free of lock ordering.
std::mutex& HandOffMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& HandOffCondition()
{
    static std::condition_variable condition;
    return condition;
}

std::atomic<TVxMainExecutor*> g_current { nullptr };

constexpr std::chrono::milliseconds kPollSlice { 1 };

std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds timeout)
{
    const auto now = std::chrono::steady_clock::now();
    if (timeout == kVxWaitForever)
        return std::chrono::steady_clock::time_point::max();
    return now + std::max(timeout, std::chrono::milliseconds { 0 });
}

// The next wait slice: at most one poll interval and never past the deadline.
std::chrono::steady_clock::duration SliceUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    return std::min<std::chrono::steady_clock::duration>(left, kPollSlice);
}

bool Finished(const TVxSyncRecord& record)
{
    return record.state == TVxSyncRecord::State::Done || record.state == TVxSyncRecord::State::Aborted;
}

} // namespace

// ---- TVxSyncGate ----

void TVxSyncGate::Close() noexcept
{
    {
        std::lock_guard lock(HandOffMutex());
        m_closed = true;
        if (TVxSyncRecord* record = m_call) {
            if (record->state == TVxSyncRecord::State::Queued)
                record->executor->Unlink(record);
            else if (record->state == TVxSyncRecord::State::Running && record->released)
                *record->released = true;
            record->state = TVxSyncRecord::State::Aborted;
            m_call = nullptr;
        }
    }
    HandOffCondition().notify_all();
}

void TVxSyncGate::Reopen() noexcept
{
    std::lock_guard lock(HandOffMutex());
    m_closed = false;
}

bool TVxSyncGate::IsClosed() const noexcept
{
    std::lock_guard lock(HandOffMutex());
    return m_closed;
}

bool TVxSyncGate::CallRunning() const noexcept
{
    std::lock_guard lock(HandOffMutex());
    return m_call && m_call->state == TVxSyncRecord::State::Running;
}

// ---- TVxMainExecutor ----

TVxMainExecutor::TVxMainExecutor()
    : m_mainThread(std::this_thread::get_id())
{
}

TVxMainExecutor::~TVxMainExecutor()
{
    TVxMainExecutor* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    AbortAllSynchronous();
}

void TVxMainExecutor::Post(TVxMainCall call)
{
    auto node = std::make_unique<TCallNode>(std::move(call));
    {
        std::lock_guard lock(HandOffMutex());
        Enqueue(*node.release());
    }
    RequestProcessing();
}

void TVxMainExecutor::Enqueue(TVxPostedNode& node) noexcept
{
    node.next = nullptr;
    node.queuedIn = this;
    (m_postedTail ? m_postedTail->next : m_postedHead) = &node;
    m_postedTail = &node;
    ++m_postedCount;
}

void TVxMainExecutor::Unlink(TVxPostedNode& node) noexcept
{
    TVxPostedNode* previous = nullptr;
    for (TVxPostedNode* it = m_postedHead; it; previous = it, it = it->next) {
        if (it != &node)
            continue;
        (previous ? previous->next : m_postedHead) = it->next;
        if (m_postedTail == it)
            m_postedTail = previous;
        --m_postedCount;
        it->next = nullptr;
        it->queuedIn = nullptr;
        return;
    }
}

TVxPostedNode* TVxMainExecutor::PopPosted() noexcept
{
    TVxPostedNode* node = m_postedHead;
    if (node)
        Unlink(*node);
    return node;
}

TVxSyncResult TVxMainExecutor::Invoke(const TVxMainCall& call, TVxSyncGate* gate)
{
    if (IsMainThread()) {
        call();
        return TVxSyncResult::Done;
    }
    TVxSyncRecord record;
    record.call = &call;
    record.gate = gate;
    record.executor = this;
    std::unique_lock lock(HandOffMutex());
    if (gate && gate->m_closed)
        return TVxSyncResult::Aborted;
    (m_syncTail ? m_syncTail->next : m_syncHead) = &record;
    m_syncTail = &record;
    ++m_syncCount;
    if (gate)
        gate->m_call = &record;
    lock.unlock();
    RequestProcessing();
    lock.lock();
    HandOffCondition().wait(lock, [&] { return Finished(record); });
    const bool done = record.state == TVxSyncRecord::State::Done;
    lock.unlock();
    if (record.error)
        std::rethrow_exception(record.error);
    return done ? TVxSyncResult::Done : TVxSyncResult::Aborted;
}

void TVxMainExecutor::Unlink(TVxSyncRecord* record) noexcept
{
    TVxSyncRecord* previous = nullptr;
    for (TVxSyncRecord* it = m_syncHead; it; previous = it, it = it->next) {
        if (it != record)
            continue;
        (previous ? previous->next : m_syncHead) = it->next;
        if (m_syncTail == it)
            m_syncTail = previous;
        --m_syncCount;
        it->next = nullptr;
        return;
    }
}

bool TVxMainExecutor::RunOneSynchronous()
{
    std::unique_lock lock(HandOffMutex());
    TVxSyncRecord* record = m_syncHead;
    if (!record)
        return false;
    Unlink(record);
    record->state = TVxSyncRecord::State::Running;
    bool released = false;
    record->released = &released;
    // A copy, because a closed gate releases the caller - and with it the original - while the
    // call may still be running here.
    TVxMainCall call = *record->call;
    lock.unlock();

    std::exception_ptr error;
    try {
        call();
    } catch (...) {
        error = std::current_exception();
    }

    lock.lock();
    if (!released) {
        record->state = TVxSyncRecord::State::Done;
        record->error = error;
        record->released = nullptr;
        if (record->gate && record->gate->m_call == record)
            record->gate->m_call = nullptr;
        error = nullptr;
    }
    lock.unlock();
    HandOffCondition().notify_all();
    if (error)
        std::rethrow_exception(error); // its caller is gone; the main thread gets to see it
    return true;
}

bool TVxMainExecutor::RunOnePosted(std::size_t& ran)
{
    TVxPostedNode* node = nullptr;
    {
        std::lock_guard lock(HandOffMutex());
        node = PopPosted();
    }
    // Taken off the queue on the main thread, the node stays alive until it runs: only the main
    // thread destroys what owns it.
    if (!node)
        return false;
    ran += node->Run();
    return true;
}

std::size_t TVxMainExecutor::ProcessSynchronous()
{
    std::size_t count = 0;
    while (RunOneSynchronous())
        ++count;
    return count;
}

std::size_t TVxMainExecutor::ProcessPending()
{
    std::size_t count = ProcessSynchronous();
    std::size_t posted = 0;
    {
        std::lock_guard lock(HandOffMutex());
        posted = m_postedCount;
    }
    // Only the calls queued before now: a call that posts again must not keep this loop going.
    for (; posted > 0 && RunOnePosted(count); --posted)
        count += ProcessSynchronous();
    return count;
}

bool TVxMainExecutor::WaitServicing(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = DeadlineAfter(timeout);
    const bool onMain = IsMainThread();
    for (;;) {
        if (onMain)
            ProcessSynchronous();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::unique_lock lock(HandOffMutex());
        if (!(onMain && m_syncHead))
            HandOffCondition().wait_for(lock, SliceUntil(deadline));
    }
}

void TVxMainExecutor::WaitForWork(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(HandOffMutex());
    if (m_syncHead || m_postedHead)
        return;
    HandOffCondition().wait_for(lock, timeout);
}

std::size_t TVxMainExecutor::PendingCount() const
{
    std::lock_guard lock(HandOffMutex());
    return m_syncCount + m_postedCount;
}

void TVxMainExecutor::AbortAllSynchronous() noexcept
{
    {
        std::lock_guard lock(HandOffMutex());
        while (TVxSyncRecord* record = m_syncHead) {
            Unlink(record);
            record->state = TVxSyncRecord::State::Aborted;
            if (record->gate && record->gate->m_call == record)
                record->gate->m_call = nullptr;
        }
        while (TVxPostedNode* node = PopPosted())
            node->Drop();
    }
    HandOffCondition().notify_all();
}

// ---- TVxMainLoop ----

bool TVxMainLoop::RunUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
    std::chrono::milliseconds pollEvery)
{
    const auto deadline = DeadlineAfter(timeout);
    for (;;) {
        ProcessPending();
        if (predicate())
            return true;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return predicate();
        WaitForWork(std::chrono::ceil<std::chrono::milliseconds>(
            std::min<std::chrono::steady_clock::duration>(left, std::max(pollEvery, kPollSlice))));
    }
}

void TVxMainLoop::RunFor(std::chrono::milliseconds duration)
{
    RunUntil([] { return false; }, duration);
}

void TVxMainLoop::RequestProcessing()
{
    WakeMainThreadWaiters();
}

// ---- TVxPostedEvents ----

// The queue record of one kind of event: it stands in the posted queue at most once and runs every
// call of its kind that waits when it is run.
struct TVxEventNode final : TVxPostedNode {
    TVxPostedEvents::TShared* owner = nullptr;
    int kind = 0;
    std::size_t Run() override;
    void Drop() noexcept override;
};

struct TVxPostedEvents::TShared {
    explicit TShared(TDispatch function)
        : dispatch(std::move(function))
    {
        for (int kind = 0; kind < kMaxKinds; ++kind) {
            nodes[static_cast<std::size_t>(kind)].owner = this;
            nodes[static_cast<std::size_t>(kind)].kind = kind;
        }
    }
    const TDispatch dispatch;
    std::atomic<bool> live { true };
    std::array<std::atomic<int>, kMaxKinds> pending {};
    std::array<TVxEventNode, kMaxKinds> nodes; ///< in the executor's queue under the hand-off mutex
    std::weak_ptr<TShared> self; ///< lets a running call keep the dispatch alive
};

std::size_t TVxEventNode::Run()
{
    // A handler may destroy the events it runs for: the dispatch lives until this call returns.
    const std::shared_ptr<TVxPostedEvents::TShared> keep = owner->self.lock();
    if (!keep)
        return 0;
    std::atomic<int>& pending = keep->pending[static_cast<std::size_t>(kind)];
    std::size_t ran = 0;
    try {
        for (int calls = pending.load(std::memory_order_acquire); calls > 0; --calls) {
            if (!keep->live.load(std::memory_order_acquire))
                break;
            // Counted off first, so that the handler itself may raise the event again.
            pending.fetch_sub(1, std::memory_order_acq_rel);
            ++ran;
            keep->dispatch(kind);
        }
    } catch (...) {
        // The calls behind the one that threw still wait: back into the queue with them.
        std::lock_guard lock(HandOffMutex());
        TVxMainExecutor* executor = MainExecutor();
        if (executor && keep->live.load() && pending.load() > 0 && !queuedIn)
            executor->Enqueue(*this);
        throw;
    }
    return ran;
}

void TVxEventNode::Drop() noexcept
{
    owner->pending[static_cast<std::size_t>(kind)].store(0, std::memory_order_release);
}

TVxPostedEvents::TVxPostedEvents(TDispatch dispatch)
    : m_shared(std::make_shared<TShared>(std::move(dispatch)))
{
    m_shared->self = m_shared;
}

TVxPostedEvents::~TVxPostedEvents()
{
    m_shared->live.store(false, std::memory_order_release);
    std::lock_guard lock(HandOffMutex());
    for (TVxEventNode& node : m_shared->nodes) {
        if (node.queuedIn)
            node.queuedIn->Unlink(node);
    }
}

bool TVxPostedEvents::Post(int kind, int limit)
{
    if (kind < 0 || kind >= kMaxKinds)
        return false;
    TVxMainExecutor* executor = MainExecutor();
    if (!executor) {
        m_shared->dispatch(kind);
        return true;
    }
    const auto index = static_cast<std::size_t>(kind);
    std::atomic<int>& pending = m_shared->pending[index];
    int waiting = pending.load(std::memory_order_relaxed);
    do {
        if (waiting >= limit)
            return false;
    } while (!pending.compare_exchange_weak(waiting, waiting + 1, std::memory_order_acq_rel));
    {
        std::lock_guard lock(HandOffMutex());
        if (!m_shared->live.load(std::memory_order_acquire))
            return false; // being destroyed: nothing may stay queued
        TVxEventNode& node = m_shared->nodes[index];
        if (!node.queuedIn)
            executor->Enqueue(node);
    }
    executor->RequestProcessing();
    return true;
}

int TVxPostedEvents::Pending(int kind) const noexcept
{
    if (kind < 0 || kind >= kMaxKinds)
        return 0;
    return m_shared->pending[static_cast<std::size_t>(kind)].load(std::memory_order_acquire);
}

// ---- process-wide binding ----

TVxMainExecutor* MainExecutor() noexcept
{
    return g_current.load(std::memory_order_acquire);
}

TVxMainExecutorBinding::TVxMainExecutorBinding(TVxMainExecutor& executor) noexcept
    : m_previous(g_current.exchange(&executor, std::memory_order_acq_rel))
{
}

TVxMainExecutorBinding::~TVxMainExecutorBinding()
{
    g_current.store(m_previous, std::memory_order_release);
}

bool IsMainThread() noexcept
{
    const TVxMainExecutor* executor = MainExecutor();
    return executor && executor->IsMainThread();
}

bool IsMainThreadOrUnbound() noexcept
{
    const TVxMainExecutor* executor = MainExecutor();
    return !executor || executor->IsMainThread();
}

void RequireMainThread(const char* what) noexcept
{
    const TVxMainExecutor* executor = MainExecutor();
    if (!executor || executor->IsMainThread())
        return;
    std::fprintf(stderr, "tapedeck: %s called on a thread other than the main thread\n", what);
    std::abort();
}

bool PostToMainThread(TVxMainCall call)
{
    TVxMainExecutor* executor = MainExecutor();
    if (!executor)
        return false;
    executor->Post(std::move(call));
    return true;
}

bool MainThreadWait(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    if (TVxMainExecutor* executor = MainExecutor())
        return executor->WaitServicing(done, timeout);
    const auto deadline = DeadlineAfter(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(SliceUntil(deadline));
    }
    return true;
}

void WakeMainThreadWaiters() noexcept
{
    // Taking the mutex orders the wake-up after a waiter's check of its queue.
    {
        std::lock_guard lock(HandOffMutex());
    }
    HandOffCondition().notify_all();
}

} // namespace vx
