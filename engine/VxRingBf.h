#pragma once
// The ring buffer: a queue of fixed-size slots that decouples the two ends of a chain.
//
// Design notes
// - Four modes. `qmRead`: a queue thread fills the slots ahead of time by pulling from `Input`, so
//   that the consumer (the wave output) is served from memory while mixing and disk reading run on
//   the queue thread. `qmWrite`: pushes (from the wave input) land in the slots and the queue thread
//   hands them on to `Output` (a wave file) in blocks of up to 64 KB. `qmDuplex`: pushes fill and
//   pulls empty the slots, with no thread. `qmNone`: pulls and pushes pass straight through.
// - Threads. Up to three meet here: the consumer's, the producer's and the queue thread. Slots,
//   indexes, counts and the state of the queue thread's pass change only under one lock, and the
//   copies into and out of a slot happen under it too (they are short). Nobody waits on the main
//   thread here: every event of the ring buffer is posted to the main thread, at most one call of
//   each waiting at a time. A wait of the main thread inside the ring buffer (for the initial fill,
//   for room in a full queue, for the end of a pass) runs other workers' synchronised calls
//   meanwhile, so a producer that reports an event synchronously from the queue thread never
//   blocks it; no parked-call hand-over is needed. Every wait is bounded.
// - Stopping. `Stop`, `Reset` and `Close` end the queue thread's work before they return: a fill
//   pass ends after the pull in flight, and in write mode what is queued is flushed to `Output`. A
//   driving device carries these steps to the components next to it first (see the chain
//   base, core/VxDSPObj.h), so the ring buffer has ended its pulls before the components it pulls from stop.
//   Called on another thread than the main thread, or from a handler that one of the ring buffer's own waits
//   runs, they are posted to the main thread instead of waited for.
// - End of data and loops. The end-of-data and wrapped flags of a producer's pull travel with the
//   last byte of that pull: they are delivered once, with the piece that empties the slot holding
//   it. A pull that delivers nothing is the producer's end, not an underrun: the last slot not yet
//   delivered carries it, or, when every slot was delivered, the consumer's next pull returns
//   0 bytes and no more buffers.
// - Failures. An exception on the queue thread (a failing pull or push) is caught there: the ring
//   buffer reports it through `OnError` on the main thread and then stops its chain (the device
//   driving it, or itself when no device does).

#include "core/VxDSPObj.h"
#include "core/VxError.h"
#include "core/VxMainThread.h"
#include "core/VxWaveBuffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace vx {

VX_DECLARE_ERROR(EVxBufferError);

/// How a ring buffer is filled and emptied (see the design notes).
enum class TVxQueueMode { qmNone, qmRead, qmWrite, qmDuplex };

class TVxQueueThread;

/// A queue of `NumBuffers` slots of `BufferSize` bytes between the two ends of a chain. Properties
/// and lifecycle steps belong to the main thread unless a member says otherwise; `BufferLoad` and
/// `BufferReady` run on the consumer's and the producer's threads.
class TVxRingBuffer : public TVxDSPComponent {
public:
    using TNotifyEvent = std::function<void(TVxRingBuffer& sender)>;
    using TErrorEvent = std::function<void(TVxRingBuffer& sender, const std::string& message)>;

    /// Smallest slot size, in bytes.
    static constexpr std::int32_t kMinBufferSize = 32;
    static constexpr std::int32_t kDefaultNumBuffers = 20;
    /// Milliseconds a first pull in read mode waits for the initial fill.
    static constexpr int kDefaultTimeOut = 10000;
    /// Slot flags: no audio follows this slot; the producer wrapped round to its loop start in it.
    static constexpr std::uint32_t kEndOfData = 1;
    static constexpr std::uint32_t kWrapped = 2;

    explicit TVxRingBuffer(std::string name = {});
    /// Closes the ring buffer (ending its queue thread) first.
    ~TVxRingBuffer() override;

    // ---- properties (main thread; the first three raise EVxBufferError "Change to property while
    // device was open" when changed while open) ----

    /// Slot size in bytes: a value below 32 becomes 32 (and above 16 MiB, 16 MiB).
    void SetBufferSize(std::int32_t bytes) override;
    std::int32_t NumBuffers() const noexcept { return m_numBuffers; }
    /// Number of slots; values below 2 are ignored.
    void SetNumBuffers(std::int32_t count);
    TVxQueueMode QueueMode() const noexcept { return m_mode; }
    void SetQueueMode(TVxQueueMode mode);

    /// When false, writes are ignored and, outside duplex mode, a pull that finds nothing held
    /// passes straight through to `Input`. Any thread.
    bool Enabled() const noexcept { return m_enabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool enabled) noexcept { m_enabled.store(enabled, std::memory_order_relaxed); }
    /// When true, a write into a full queue waits for room (at most `TimeOut` ms) instead of being
    /// dropped. Any thread.
    bool WaitIfFull() const noexcept { return m_waitIfFull.load(std::memory_order_relaxed); }
    void SetWaitIfFull(bool wait) noexcept { m_waitIfFull.store(wait, std::memory_order_relaxed); }
    /// When true, a pull of an empty queue repeats the last delivered slot instead of silence. Any
    /// thread.
    bool LoopIfEmpty() const noexcept { return m_loopIfEmpty.load(std::memory_order_relaxed); }
    void SetLoopIfEmpty(bool loop) noexcept { m_loopIfEmpty.store(loop, std::memory_order_relaxed); }
    /// Milliseconds a first pull in read mode waits for the initial fill (negative counts as 0).
    /// Any thread.
    int TimeOut() const noexcept { return m_timeOut.load(std::memory_order_relaxed); }
    void SetTimeOut(int ms) noexcept { m_timeOut.store(ms < 0 ? 0 : ms, std::memory_order_relaxed); }

    // ---- events: assign them while the ring buffer is closed. They run on the main thread, posted
    // by whichever thread raised them; while one call of an event waits, the same event raised
    // again is merged into it ----

    /// A write found the queue full and its data was dropped (see `DroppedBytes`).
    TNotifyEvent OnOverlow;
    /// A pull found the queue empty (an underrun).
    TNotifyEvent OnEmpty;
    /// A fill pass of the queue thread begins / ends.
    TNotifyEvent OnFillQueue;
    TNotifyEvent OnFillQueueEnd;
    /// A flush pass begins / ends.
    TNotifyEvent OnFlushQueue;
    TNotifyEvent OnFlushQueueEnd;
    /// The queue thread failed (the message says why); the chain is stopped right after.
    TErrorEvent OnError;

    // ---- lifecycle (main thread; see the design notes for calls from elsewhere) ----

    /// Takes the slots, the queue thread's work buffer and (read and write modes) starts the queue
    /// thread. EVxBufferError "RingBuffer:\n\rCould not create thread" when the thread cannot start;
    /// std::bad_alloc when the slots do not fit in memory. Either way the ring buffer stays closed.
    void Open() override;
    /// Ends the queue thread's work (flushing what is queued in write mode), ends the thread and
    /// frees the memory.
    void Close() override;
    void Start() override;
    /// Ends the queue thread's work and empties the queue.
    void Stop() override;
    /// As `Stop`, after which the queue fills again on demand.
    void Reset() override;

    // ---- buffers (audio thread: no allocation; the only waits are the bounded ones above) ----

    /// Push. Write and duplex modes store the buffer's data; other modes pass it on.
    void BufferReady(TVxWaveBuffer& buffer) override;
    /// Pull. Read and duplex modes deliver from the slots; other modes pass it on.
    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override;

    // ---- queries (any thread) ----

    bool Empty() const;
    bool Full() const;
    /// Slots that hold data.
    std::int32_t Count() const;
    std::int64_t BytesHeld() const;
    /// `BufferSize` x free slots.
    std::int64_t FreeBytes() const;
    /// True while a pass of the queue thread is requested or running (or a caller holds it).
    bool Working() const;
    /// Bytes of audio written to the ring buffer but not stored since `Open`: writes into a full
    /// queue, and the part of a push larger than a slot.
    std::int64_t DroppedBytes() const noexcept { return m_dropped.load(std::memory_order_relaxed); }
    /// The message of the queue thread's last failure; empty when none since `Open`.
    std::string LastError() const;

private:
    friend class TVxQueueThread;

    struct TSlot {
        std::uint8_t* data = nullptr;
        std::uint32_t offset = 0; ///< bytes of the slot already delivered
        std::uint32_t count = 0; ///< bytes still to deliver
        std::uintptr_t user = 0;
        std::uint32_t flags = 0;
    };
    struct TPiece {
        std::uint32_t bytes = 0;
        std::uint32_t flags = 0;
        std::uintptr_t user = 0;
    };
    struct TLoopInfo {
        bool flag = false;
        std::int32_t count = 0;
        std::int32_t loopsLeft = 0;
        bool wrapped = false;
    };
    /// Who may run a pass: a pass is requested from the queue thread, or running (on the queue
    /// thread, or on a caller that holds the pass: a drain, a pull passing through).
    enum class TPass { Idle, Requested, Running };
    enum TEvent : int {
        kEventOverflow,
        kEventEmpty,
        kEventFillQueue,
        kEventFillQueueEnd,
        kEventFlushQueue,
        kEventFlushQueueEnd,
        kEventError,
        kEventStop,
        kEventReset,
        kEventClose,
    };
    class TMainDepth;

    // Lifecycle helpers (main thread).
    void CheckClosedForChange(bool changes) const;
    void Allocate();
    void StartThread();
    bool EndThread();
    void FreeMemory();
    bool DeferLifecycle(TEvent step);
    void EndWork();
    bool Drain();
    bool ClaimPass();
    void ReportFailure(const std::string& message);
    void StopChain();
    void Dispatch(int kind);
    void Raise(TEvent event, const TNotifyEvent& handler);

    // Queue and slots (callers hold m_lock where the name ends in Locked).
    std::uint32_t Write(std::span<const std::uint8_t> data, std::uintptr_t user);
    void WaitForRoom();
    template <class Condition>
    void WaitOnCaller(const Condition& condition, std::chrono::milliseconds timeout);
    void StoreLocked(std::span<const std::uint8_t> data, std::uintptr_t user, std::uint32_t flags);
    TPiece Read(std::span<std::uint8_t> destination);
    bool AwaitInitialFill(std::unique_lock<std::mutex>& lock);
    TPiece TakeEndLocked();
    TPiece UnderrunLocked(std::span<std::uint8_t> destination);
    TPiece TakeLocked(std::span<std::uint8_t> destination);
    std::uint32_t GatherLocked(std::span<std::uint8_t> destination);
    void MarkEndLocked();
    void EmptyQueueLocked();
    void RequestPassLocked();
    bool FullLocked() const noexcept { return m_count >= m_slotCount; }
    std::int64_t FreeBytesLocked() const noexcept;
    bool TakeOverLoopInfo(const TVxWaveBuffer& buffer);
    void PassThrough(TVxWaveBuffer& buffer, bool& moreBuffers);

    // Passes (the queue thread, or a caller holding the pass).
    void RunPass() noexcept;
    void FillPass();
    void FlushPass(bool releaseWhenEmpty);
    void Fail(const std::string& message);

    // Properties.
    std::int32_t m_numBuffers = kDefaultNumBuffers;
    TVxQueueMode m_mode = TVxQueueMode::qmNone;
    std::atomic<bool> m_enabled { true };
    std::atomic<bool> m_waitIfFull { false };
    std::atomic<bool> m_loopIfEmpty { false };
    std::atomic<int> m_timeOut { kDefaultTimeOut };
    std::atomic<std::int64_t> m_dropped { 0 };

    // Fixed from Open to Close.
    std::int32_t m_slotSize = 0;
    std::int32_t m_slotCount = 0;
    std::uint32_t m_readChunk = 0;
    std::uint32_t m_flushChunk = 0;
    std::uint8_t m_silence = 0; ///< the byte of silence of the format
    bool m_silenceIsDefined = true; ///< false for compressed formats: an underrun repeats the last slot
    std::unique_ptr<std::uint8_t[]> m_slotMemory;
    TVxWaveBufferBlock m_work; ///< the pass's buffer; only the holder of the pass touches it
    std::unique_ptr<TVxQueueThread> m_thread;

    // Guarded by m_lock.
    mutable std::mutex m_lock;
    std::condition_variable m_passRequested; ///< the queue thread waits on it
    std::vector<TSlot> m_slots;
    std::int32_t m_count = 0;
    std::int32_t m_writeIndex = 0;
    std::int32_t m_readIndex = 0;
    std::int32_t m_lastDelivered = 0;
    std::int64_t m_bytesHeld = 0;
    bool m_open = false; ///< slots exist and accept reads and writes
    bool m_passing = false; ///< the initial fill (duplex: pre-roll) is over
    bool m_stopping = false;
    bool m_failed = false; ///< the queue thread failed; no pass until the next Start
    bool m_endPending = false; ///< the producer ended after every slot was delivered
    int m_roomWaiters = 0; ///< writers waiting for room
    TPass m_pass = TPass::Idle;
    TLoopInfo m_savedLoop;
    std::string m_lastError;

    // Main thread.
    int m_mainDepth = 0; ///< main-thread calls of this ring buffer in progress (re-entry is deferred)
    TVxPostedEvents m_events;
};

} // namespace vx
