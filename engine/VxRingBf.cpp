#include "engine/VxRingBf.h"

#include "core/VxDSPThread.h"
#include "core/VxWaveFormat.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>

namespace vx {

namespace {

constexpr int kTextChangeWhileOpen = 28060;
constexpr int kTextCouldNotCreateThread = 28088;
constexpr const char* kChangeWhileOpen = "Change to property while device was open";
constexpr const char* kThreadPrefix = "RingBuffer:\n\r";
constexpr const char* kCouldNotCreateThread = "Could not create thread";
constexpr const char* kThreadDoesNotRespond = "The queue thread does not respond";

/// Bound of the waits for the queue thread: the end of its pass, and its end.
constexpr std::chrono::milliseconds kThreadWait { 5000 };
/// The block a flush pass hands on, and the least the queue thread's buffer holds.
constexpr std::int32_t kFlushBlock = 65536;

bool IsSound(const TVxDSPComponent* component)
{
    return dynamic_cast<const TVxCustomSoundComponent*>(component) != nullptr;
}

/// Whole slots of `slot` bytes in about `bytes`, at least one.
std::uint32_t WholeSlots(std::int32_t bytes, std::int32_t slot)
{
    return static_cast<std::uint32_t>(std::max(bytes / slot * slot, slot));
}

std::string MessageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
    }
    return "Unknown error";
}

} // namespace

// ---- the queue thread ----

/// Waits for a requested pass and runs it, until terminated.
class TVxQueueThread final : public TVxDSPThread {
public:
    explicit TVxQueueThread(TVxRingBuffer& ring)
        : TVxDSPThread(&ring)
        , m_ring(ring)
    {
    }
    ~TVxQueueThread() override
    {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override
    {
        SetThreadPriority(CurrentThreadKernelId(), kWorkerPriority);
        for (;;) {
            {
                std::unique_lock lock(m_ring.m_lock);
                m_ring.m_passRequested.wait(lock,
                    [this] { return Terminated() || m_ring.m_pass == TVxRingBuffer::TPass::Requested; });
                if (Terminated())
                    return;
                m_ring.m_pass = TVxRingBuffer::TPass::Running;
            }
            m_ring.RunPass();
        }
    }
    void WakeUp() override
    {
        std::lock_guard lock(m_ring.m_lock);
        m_ring.m_passRequested.notify_all();
    }

private:
    TVxRingBuffer& m_ring;
};

/// Counts a main-thread call of the ring buffer in progress, so that a call arriving from a handler
/// that runs meanwhile is deferred.
class TVxRingBuffer::TMainDepth {
public:
    explicit TMainDepth(TVxRingBuffer& ring)
        : m_ring(IsMainThread() ? &ring : nullptr)
    {
        if (m_ring)
            ++m_ring->m_mainDepth;
    }
    ~TMainDepth()
    {
        if (m_ring)
            --m_ring->m_mainDepth;
    }
    TMainDepth(const TMainDepth&) = delete;
    TMainDepth& operator=(const TMainDepth&) = delete;

private:
    TVxRingBuffer* m_ring;
};

// ---- construction and properties ----

TVxRingBuffer::TVxRingBuffer(std::string name)
    : TVxDSPComponent(TVxPorts::Both, std::move(name))
    , m_events([this](int kind) { Dispatch(kind); })
{
}

TVxRingBuffer::~TVxRingBuffer()
{
    MarkDestroying();
    try {
        Close();
    } catch (...) {
    }
    // A thread that did not end in time is joined here at the latest: it uses this object.
    m_thread.reset();
}

void TVxRingBuffer::CheckClosedForChange(bool changes) const
{
    if (changes && Opened())
        throw EVxBufferError(kTextChangeWhileOpen, kChangeWhileOpen);
}

void TVxRingBuffer::SetBufferSize(std::int32_t bytes)
{
    bytes = std::clamp(bytes, kMinBufferSize, kMaxBufferSize);
    CheckClosedForChange(bytes != RequestedBufferSize());
    TVxDSPComponent::SetBufferSize(bytes);
}

void TVxRingBuffer::SetNumBuffers(std::int32_t count)
{
    if (count < 2)
        return;
    CheckClosedForChange(count != m_numBuffers);
    m_numBuffers = count;
}

void TVxRingBuffer::SetQueueMode(TVxQueueMode mode)
{
    CheckClosedForChange(mode != m_mode);
    m_mode = mode;
}

// ---- queries ----

bool TVxRingBuffer::Empty() const
{
    std::lock_guard lock(m_lock);
    return m_count == 0;
}

bool TVxRingBuffer::Full() const
{
    std::lock_guard lock(m_lock);
    return m_open && FullLocked();
}

std::int32_t TVxRingBuffer::Count() const
{
    std::lock_guard lock(m_lock);
    return m_count;
}

std::int64_t TVxRingBuffer::BytesHeld() const
{
    std::lock_guard lock(m_lock);
    return m_bytesHeld;
}

std::int64_t TVxRingBuffer::FreeBytes() const
{
    std::lock_guard lock(m_lock);
    return FreeBytesLocked();
}

std::int64_t TVxRingBuffer::FreeBytesLocked() const noexcept
{
    return std::int64_t { m_slotSize } * (m_slotCount - m_count);
}

bool TVxRingBuffer::Working() const
{
    std::lock_guard lock(m_lock);
    return m_pass != TPass::Idle;
}

std::string TVxRingBuffer::LastError() const
{
    std::lock_guard lock(m_lock);
    return m_lastError;
}

// ---- lifecycle ----

void TVxRingBuffer::Open()
{
    if (Opened())
        return;
    TMainDepth depth(*this);
    if (m_thread && !EndThread()) // a thread that did not end at the last Close
        throw EVxBufferError(kTextCouldNotCreateThread, std::string(kThreadPrefix) + kCouldNotCreateThread);
    TVxDSPComponent::Open();
    try {
        Allocate();
        StartThread();
    } catch (...) {
        FreeMemory();
        TVxDSPComponent::Close();
        throw;
    }
}

void TVxRingBuffer::Allocate()
{
    m_slotSize = BufferSize();
    m_slotCount = m_numBuffers;
    const std::int32_t shared = SharedBufferSize();
    m_readChunk = WholeSlots(shared, m_slotSize);
    m_flushChunk = WholeSlots(kFlushBlock, m_slotSize);
    const TVxWaveFormat& format = PWaveFormat();
    m_silenceIsDefined = format.IsMissing() || format->wFormatTag == kWaveFormatPCM;
    m_silence = !format.IsMissing() && format->wBitsPerSample == 8 ? 128 : 0;
    m_dropped.store(0, std::memory_order_relaxed);

    std::vector<TSlot> slots;
    if (m_mode != TVxQueueMode::qmNone) {
        const auto bytes = static_cast<std::size_t>(m_slotSize) * static_cast<std::size_t>(m_slotCount);
        m_slotMemory = std::make_unique<std::uint8_t[]>(bytes);
        slots.resize(static_cast<std::size_t>(m_slotCount));
        for (std::size_t i = 0; i < slots.size(); ++i)
            slots[i].data = m_slotMemory.get() + i * static_cast<std::size_t>(m_slotSize);
        m_work = TVxWaveBufferBlock(std::max({ shared, kFlushBlock, m_slotSize }));
    }
    std::lock_guard lock(m_lock);
    m_slots = std::move(slots);
    EmptyQueueLocked();
    m_savedLoop = {};
    m_lastError.clear();
    m_open = true;
    m_stopping = false;
    m_failed = false;
    m_pass = TPass::Idle;
}

void TVxRingBuffer::StartThread()
{
    if (m_mode != TVxQueueMode::qmRead && m_mode != TVxQueueMode::qmWrite)
        return;
    try {
        m_thread = std::make_unique<TVxQueueThread>(*this);
        m_thread->Start();
    } catch (const std::system_error&) {
        m_thread.reset();
        throw EVxBufferError(kTextCouldNotCreateThread, std::string(kThreadPrefix) + kCouldNotCreateThread);
    }
}

// Ends the queue thread; false (and the thread kept, with everything it uses) when it does not end
// in time.
bool TVxRingBuffer::EndThread()
{
    if (!m_thread)
        return true;
    m_thread->Terminate();
    if (!m_thread->WaitFor(kThreadWait))
        return false;
    m_thread.reset();
    return true;
}

void TVxRingBuffer::FreeMemory()
{
    {
        std::lock_guard lock(m_lock);
        m_open = false;
        m_slots.clear();
        EmptyQueueLocked();
    }
    m_slotMemory.reset();
    m_work = TVxWaveBufferBlock();
}

void TVxRingBuffer::Close()
{
    if (DeferLifecycle(kEventClose))
        return;
    TMainDepth depth(*this);
    if (Opened()) {
        {
            std::lock_guard lock(m_lock);
            m_open = false; // producers and consumers get nothing from here on
            m_stopping = true;
            m_passing = false;
        }
        WakeMainThreadWaiters();
        const bool drained = Drain();
        if (drained && EndThread())
            FreeMemory();
        else
            ReportFailure(std::string(kThreadPrefix) + kThreadDoesNotRespond);
    }
    TVxDSPComponent::Close();
}

void TVxRingBuffer::Start()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = false;
        m_failed = false;
    }
    TVxDSPComponent::Start();
}

void TVxRingBuffer::Stop()
{
    if (DeferLifecycle(kEventStop))
        return;
    TMainDepth depth(*this);
    EndWork();
    TVxDSPComponent::Stop();
}

void TVxRingBuffer::Reset()
{
    if (DeferLifecycle(kEventReset))
        return;
    TMainDepth depth(*this);
    EndWork();
    {
        std::lock_guard lock(m_lock);
        EmptyQueueLocked();
        m_stopping = false;
    }
    TVxDSPComponent::Stop();
    TVxDSPComponent::Reset();
}

// The part of Stop and Reset that ends the queue thread's work and empties the queue.
void TVxRingBuffer::EndWork()
{
    if (!Opened())
        return;
    {
        std::lock_guard lock(m_lock);
        m_passing = false;
        m_stopping = true;
        m_savedLoop.flag = false;
    }
    WakeMainThreadWaiters(); // a consumer waiting for the initial fill gives up
    if (!Drain())
        ReportFailure(std::string(kThreadPrefix) + kThreadDoesNotRespond);
}

// Lifecycle steps belong to the main thread. Asked for on another thread, from a handler run by one
// of this ring buffer's own waits, or on the queue thread, they are posted to the main thread and
// run there later: nobody waits for them.
bool TVxRingBuffer::DeferLifecycle(TEvent step)
{
    if (MainExecutor()) {
        if (IsMainThread() && m_mainDepth == 0)
            return false;
        m_events.Post(step);
        return true;
    }
    // Without a main loop only the queue thread needs care: it cannot wait for its own pass.
    const TVxDSPThread* current = TVxDSPThread::Current();
    if (current && current->Owner() == this && dynamic_cast<const TVxQueueThread*>(current)) {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        return true;
    }
    return false;
}

// Waits until no pass runs and holds the pass; false when the running pass does not end in time.
// Asked for by the handler of an event the queue thread is waiting for (an upstream component
// reports it synchronously from inside a pull), the queue thread is released from that call first:
// it could not end its pass before the handler returns.
bool TVxRingBuffer::ClaimPass()
{
    const auto idle = [this] {
        std::lock_guard lock(m_lock);
        if (m_pass == TPass::Running)
            return false;
        m_pass = TPass::Running; // a pass requested but not begun is simply taken over
        return true;
    };
    const bool released = m_thread->ReleaseFromSynchronizedCall();
    const bool claimed = MainThreadWait(idle, kThreadWait);
    if (released)
        m_thread->AdmitSynchronizedCalls();
    return claimed;
}

// Ends the queue thread's work: waits for a running pass to end, flushes what is queued in write
// mode, then empties the queue. False when the queue thread's pass does not end in time (the queue
// is left as it is, and the pass ends by itself after its pull).
bool TVxRingBuffer::Drain()
{
    if (!m_thread) {
        std::lock_guard lock(m_lock);
        EmptyQueueLocked();
        return true;
    }
    if (!ClaimPass())
        return false;
    if (m_mode == TVxQueueMode::qmWrite) {
        try {
            FlushPass(false);
        } catch (...) {
            ReportFailure(MessageOf(std::current_exception()));
        }
    }
    {
        std::lock_guard lock(m_lock);
        EmptyQueueLocked();
        m_pass = TPass::Idle;
    }
    WakeMainThreadWaiters();
    return true;
}

// ---- events ----

void TVxRingBuffer::Raise(TEvent event, const TNotifyEvent& handler)
{
    if (handler)
        m_events.Post(event);
}

void TVxRingBuffer::Dispatch(int kind)
{
    const auto fire = [this](const TNotifyEvent& handler) {
        if (handler)
            handler(*this);
    };
    switch (static_cast<TEvent>(kind)) {
    case kEventOverflow:
        fire(OnOverlow);
        break;
    case kEventEmpty:
        fire(OnEmpty);
        break;
    case kEventFillQueue:
        fire(OnFillQueue);
        break;
    case kEventFillQueueEnd:
        fire(OnFillQueueEnd);
        break;
    case kEventFlushQueue:
        fire(OnFlushQueue);
        break;
    case kEventFlushQueueEnd:
        fire(OnFlushQueueEnd);
        break;
    case kEventError:
        if (OnError)
            OnError(*this, LastError());
        StopChain();
        break;
    case kEventStop:
        Stop();
        break;
    case kEventReset:
        Reset();
        break;
    case kEventClose:
        Close();
        break;
    }
}

void TVxRingBuffer::ReportFailure(const std::string& message)
{
    {
        std::lock_guard lock(m_lock);
        m_lastError = message;
    }
    m_events.Post(kEventError);
}

// After a failure the chain stops as a whole: through the device that drives it, which carries the
// stop to this ring buffer, or through this ring buffer alone.
void TVxRingBuffer::StopChain()
{
    for (TVxDSPComponent* next = Output(); next; next = next->Output()) {
        if (IsSound(next)) {
            next->Stop();
            return;
        }
    }
    for (TVxDSPComponent* previous = Input(); previous; previous = previous->Input()) {
        if (IsSound(previous)) {
            previous->Stop();
            return;
        }
    }
    Stop();
}

// ---- writing ----

// audio thread: no allocation; waits only with WaitIfFull, at most TimeOut ms
std::uint32_t TVxRingBuffer::Write(std::span<const std::uint8_t> data, std::uintptr_t user)
{
    if (!Enabled() || data.empty())
        return 0;
    std::unique_lock lock(m_lock);
    if (!m_open)
        return 0;
    if (m_mode == TVxQueueMode::qmWrite && m_count + 1 >= m_slotCount / 2 && !m_failed)
        RequestPassLocked(); // the queue thread flushes
    if (FullLocked() && WaitIfFull()) {
        lock.unlock();
        WaitForRoom();
        lock.lock();
        if (!m_open)
            return 0;
    }
    if (FullLocked()) {
        lock.unlock();
        m_dropped.fetch_add(static_cast<std::int64_t>(data.size()), std::memory_order_relaxed);
        Raise(kEventOverflow, OnOverlow);
        return 0;
    }
    const auto stored = std::min(data.size(), static_cast<std::size_t>(m_slotSize));
    StoreLocked(data.first(stored), user, 0);
    lock.unlock();
    if (data.size() > stored) // pushes arrive in the chain's buffer size; a larger one loses its rest
        m_dropped.fetch_add(static_cast<std::int64_t>(data.size() - stored), std::memory_order_relaxed);
    return static_cast<std::uint32_t>(stored);
}

// Waits until the queue has room, is closed or stops, for at most TimeOut ms.
void TVxRingBuffer::WaitForRoom()
{
    {
        std::lock_guard lock(m_lock);
        ++m_roomWaiters;
    }
    WaitOnCaller(
        [this] {
            std::lock_guard lock(m_lock);
            return !m_open || m_stopping || !FullLocked();
        },
        std::chrono::milliseconds(TimeOut()));
    std::lock_guard lock(m_lock);
    --m_roomWaiters;
}

// A wait of the consumer or the producer, until `condition` holds or `timeout` passed. On the main
// thread it runs synchronised calls meanwhile, as a call of this ring buffer in progress. On a
// worker it also ends when that worker is being terminated: its owner is stopping it and may be
// waiting for it, possibly inside a handler the queue thread itself waits for.
template <class Condition>
void TVxRingBuffer::WaitOnCaller(const Condition& condition, std::chrono::milliseconds timeout)
{
    TMainDepth depth(*this);
    const TVxDSPThread* caller = TVxDSPThread::Current();
    MainThreadWait([&] { return (caller && caller->Terminated()) || condition(); }, timeout);
}

void TVxRingBuffer::StoreLocked(std::span<const std::uint8_t> data, std::uintptr_t user, std::uint32_t flags)
{
    TSlot& slot = m_slots[static_cast<std::size_t>(m_writeIndex)];
    std::memcpy(slot.data, data.data(), data.size());
    slot.offset = 0;
    slot.count = static_cast<std::uint32_t>(data.size());
    slot.user = user;
    slot.flags = flags;
    m_writeIndex = (m_writeIndex + 1) % m_slotCount;
    ++m_count;
    m_bytesHeld += static_cast<std::int64_t>(data.size());
}

// The producer's end reaches the consumer with the last byte it delivered: on the last slot still
// queued, or, when every slot was delivered, as the answer to the next pull.
void TVxRingBuffer::MarkEndLocked()
{
    if (m_count > 0)
        m_slots[static_cast<std::size_t>((m_writeIndex + m_slotCount - 1) % m_slotCount)].flags |= kEndOfData;
    else
        m_endPending = true;
}

void TVxRingBuffer::EmptyQueueLocked()
{
    for (TSlot& slot : m_slots)
        slot.offset = slot.count = slot.flags = 0;
    m_count = m_writeIndex = m_readIndex = m_lastDelivered = 0;
    m_bytesHeld = 0;
    m_passing = false;
    m_endPending = false;
}

// Read and write modes only: their queue thread exists whenever the ring buffer is open (a request
// made before it runs waits for it).
void TVxRingBuffer::RequestPassLocked()
{
    if (m_pass != TPass::Idle)
        return;
    m_pass = TPass::Requested;
    m_passRequested.notify_one();
}

// ---- reading ----

// audio thread: no allocation; the first pull in read mode waits for the initial fill (TimeOut ms)
TVxRingBuffer::TPiece TVxRingBuffer::Read(std::span<std::uint8_t> destination)
{
    if (destination.empty())
        return {};
    std::unique_lock lock(m_lock);
    if (!m_open)
        return {};
    if (m_mode == TVxQueueMode::qmRead && Enabled()) {
        if (m_count < m_slotCount / 2 && !m_stopping && !m_failed)
            RequestPassLocked(); // the queue thread fills
        if (!m_passing && !AwaitInitialFill(lock))
            return m_open && m_count == 0 ? TakeEndLocked() : TPiece {};
    } else if (m_mode == TVxQueueMode::qmDuplex && !m_passing) {
        // Pre-roll: silence until more than half of the queue is filled.
        std::memset(destination.data(), m_silence, destination.size());
        m_passing = m_count > m_slotCount / 2;
        return { static_cast<std::uint32_t>(destination.size()), 0, 0 };
    }
    if (m_count > 0)
        return TakeLocked(destination);
    if (m_endPending)
        return TakeEndLocked();
    const TPiece piece = UnderrunLocked(destination);
    lock.unlock();
    Raise(kEventEmpty, OnEmpty);
    return piece;
}

// Waits (TimeOut ms at most) until the fill requested for the first pull has ended; true when it
// brought data. False after a time-out, a stop or a close, or a fill that brought nothing. The lock
// is released meanwhile.
bool TVxRingBuffer::AwaitInitialFill(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    WaitOnCaller(
        [this] {
            std::lock_guard guard(m_lock);
            return m_pass == TPass::Idle || !m_open || m_stopping;
        },
        std::chrono::milliseconds(TimeOut()));
    lock.lock();
    if (!m_open || m_stopping || m_pass != TPass::Idle || m_count == 0)
        return false;
    m_passing = true;
    return true;
}

// The producer's end, delivered once: 0 bytes and no more buffers. Without a pending end: 0 bytes.
TVxRingBuffer::TPiece TVxRingBuffer::TakeEndLocked()
{
    if (!m_endPending)
        return {};
    m_endPending = false;
    return { 0, kEndOfData, 0 };
}

// An empty queue: silence, or the last delivered slot again (with LoopIfEmpty, and for compressed
// formats, whose silence is not a byte value). A repeat carries no flags: they were delivered.
TVxRingBuffer::TPiece TVxRingBuffer::UnderrunLocked(std::span<std::uint8_t> destination)
{
    if (!LoopIfEmpty() && m_silenceIsDefined) {
        std::memset(destination.data(), m_silence, destination.size());
        return { static_cast<std::uint32_t>(destination.size()), 0, 0 };
    }
    const TSlot& last = m_slots[static_cast<std::size_t>(m_lastDelivered)];
    const auto bytes = std::min<std::size_t>(last.count, destination.size());
    std::memcpy(destination.data(), last.data + last.offset, bytes);
    return { static_cast<std::uint32_t>(bytes), 0, last.user };
}

// Delivers from the slot at the read index. The slot's flags go with the piece that empties it.
TVxRingBuffer::TPiece TVxRingBuffer::TakeLocked(std::span<std::uint8_t> destination)
{
    TSlot& slot = m_slots[static_cast<std::size_t>(m_readIndex)];
    const auto bytes = static_cast<std::uint32_t>(std::min<std::size_t>(slot.count, destination.size()));
    std::memcpy(destination.data(), slot.data + slot.offset, bytes);
    TPiece piece { bytes, 0, slot.user };
    if (slot.count <= destination.size()) {
        piece.flags = slot.flags;
        m_lastDelivered = m_readIndex;
        m_readIndex = (m_readIndex + 1) % m_slotCount;
        --m_count;
    } else {
        slot.offset += bytes;
        slot.count -= bytes;
    }
    m_bytesHeld -= bytes;
    if (m_roomWaiters > 0)
        WakeMainThreadWaiters();
    return piece;
}

// Reads slot after slot into `destination` until it is full or the queue is empty; the bytes read.
std::uint32_t TVxRingBuffer::GatherLocked(std::span<std::uint8_t> destination)
{
    std::size_t gathered = 0;
    while (m_count > 0 && gathered < destination.size())
        gathered += TakeLocked(destination.subspan(gathered)).bytes;
    return static_cast<std::uint32_t>(gathered);
}

// ---- the chain ----

void TVxRingBuffer::BufferReady(TVxWaveBuffer& buffer)
{
    if (m_mode != TVxQueueMode::qmWrite && m_mode != TVxQueueMode::qmDuplex) {
        TVxDSPComponent::BufferReady(buffer);
        return;
    }
    Write(buffer.Recorded(), buffer.dwUser);
}

void TVxRingBuffer::BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers)
{
    if (m_mode != TVxQueueMode::qmRead && m_mode != TVxQueueMode::qmDuplex) {
        TVxDSPComponent::BufferLoad(buffer, moreBuffers);
        return;
    }
    if (!Enabled() && m_mode != TVxQueueMode::qmDuplex && BytesHeld() == 0) {
        PassThrough(buffer, moreBuffers);
        return;
    }
    if (!TakeOverLoopInfo(buffer))
        return; // closed: nothing
    const auto wanted = std::min(buffer.dwBufferLength, buffer.Capacity);
    const TPiece piece = Read(buffer.Data().first(wanted));
    buffer.dwBytesRecorded = piece.bytes;
    buffer.dwUser = piece.user;
    buffer.Wrapped = (piece.flags & kWrapped) != 0;
    moreBuffers = m_mode == TVxQueueMode::qmDuplex || (piece.flags & kEndOfData) == 0;
}

// A consumer that starts or stops looping hands its loop request to the producer's pulls. False
// when the ring buffer is closed.
bool TVxRingBuffer::TakeOverLoopInfo(const TVxWaveBuffer& buffer)
{
    std::lock_guard lock(m_lock);
    if (buffer.LoopFlag != m_savedLoop.flag)
        m_savedLoop = { buffer.LoopFlag, buffer.LoopCount, buffer.LoopsLeft, false };
    return m_open;
}

// A disabled ring buffer that holds nothing is not there: the pull goes straight to `Input`, unless
// the queue thread is inside a pull of its own, which it must not meet: then this buffer is silence.
void TVxRingBuffer::PassThrough(TVxWaveBuffer& buffer, bool& moreBuffers)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_open)
            return;
        if (m_pass != TPass::Idle) {
            const auto wanted = std::min(buffer.dwBufferLength, buffer.Capacity);
            std::memset(buffer.lpData, m_silence, wanted);
            buffer.dwBytesRecorded = wanted;
            return;
        }
        m_pass = TPass::Running;
    }
    struct TRelease {
        TVxRingBuffer& ring;
        ~TRelease()
        {
            std::lock_guard lock(ring.m_lock);
            ring.m_pass = TPass::Idle;
        }
    } release { *this };
    TVxDSPComponent::BufferLoad(buffer, moreBuffers);
}

// ---- passes ----

void TVxRingBuffer::RunPass() noexcept
{
    try {
        if (m_mode == TVxQueueMode::qmRead)
            FillPass();
        else
            FlushPass(true);
    } catch (...) {
        Fail(MessageOf(std::current_exception()));
    }
    WakeMainThreadWaiters();
}

// Pulls from `Input` until the queue is full, the producer ends, or the ring buffer stops. Each
// pull's block is split into slots; its flags go to the last of them.
void TVxRingBuffer::FillPass()
{
    Raise(kEventFillQueue, OnFillQueue);
    TVxWaveBuffer& work = *m_work;
    for (;;) {
        std::uint32_t wanted = 0;
        {
            std::lock_guard lock(m_lock);
            const std::int64_t room = FreeBytesLocked();
            if (!m_open || m_stopping || m_failed || !Enabled() || room <= 0)
                break;
            wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(room, m_readChunk));
            work.RequestBytes(wanted);
            work.LoopFlag = m_savedLoop.flag;
            work.LoopCount = m_savedLoop.count;
            work.LoopsLeft = m_savedLoop.loopsLeft;
            work.Wrapped = m_savedLoop.wrapped;
        }
        bool more = false;
        TVxDSPComponent::BufferLoad(work, more);
        EngineSleep();

        std::lock_guard lock(m_lock);
        const std::uint32_t bytes = std::min(work.dwBytesRecorded, wanted);
        if (bytes == 0) {
            MarkEndLocked();
            break;
        }
        m_savedLoop = { work.LoopFlag, work.LoopCount, work.LoopsLeft, work.Wrapped };
        const std::uint32_t flags = (more ? 0 : kEndOfData) | (m_savedLoop.wrapped ? kWrapped : 0);
        m_savedLoop.wrapped = false;
        const auto block = work.Data().first(bytes);
        for (std::size_t done = 0; done < bytes;) {
            const auto piece = std::min<std::size_t>(bytes - done, static_cast<std::size_t>(m_slotSize));
            const bool last = done + piece == bytes;
            StoreLocked(block.subspan(done, piece), 0, last ? flags : 0);
            done += piece;
        }
        if (!more)
            break;
    }
    Raise(kEventFillQueueEnd, OnFillQueueEnd);
    std::lock_guard lock(m_lock);
    m_pass = TPass::Idle;
}

// Hands what is queued on to `Output` in blocks of up to 64 KB until the queue is empty. With
// `releaseWhenEmpty` the pass is given up under the same lock that found the queue empty, so that a
// write arriving meanwhile requests a new pass.
void TVxRingBuffer::FlushPass(bool releaseWhenEmpty)
{
    Raise(kEventFlushQueue, OnFlushQueue);
    TVxWaveBuffer& work = *m_work;
    for (;;) {
        {
            std::lock_guard lock(m_lock);
            work.dwBytesRecorded = GatherLocked(work.Data().first(m_flushChunk));
            if (work.dwBytesRecorded == 0) {
                if (releaseWhenEmpty)
                    m_pass = TPass::Idle;
                break;
            }
        }
        work.dwBufferLength = m_flushChunk;
        TVxDSPComponent::BufferReady(work);
        EngineSleep();
    }
    Raise(kEventFlushQueueEnd, OnFlushQueueEnd);
}

// Queue thread: a pull or push failed. No pass runs until the next Start; the main thread hears of
// it through OnError and stops the chain.
void TVxRingBuffer::Fail(const std::string& message)
{
    {
        std::lock_guard lock(m_lock);
        m_failed = true;
        m_pass = TPass::Idle;
    }
    ReportFailure(message);
}

} // namespace vx
