#pragma once
// What every audio device binding shares between the thread that drives the hardware (a driver's
// callback, or the null device's clock thread) and the two sides of the component above it.
//
// Design notes
// - Three parties. The control side (the component's lifecycle operations, one thread at a time)
//   queues buffers, starts, stops and resets. The callback side moves bytes between the queued
//   buffers and the device. The notification side takes finished buffers back, in order, as done
//   records (the buffer and the 64-bit frame at which it ended).
// - Nothing the callback does waits or allocates: buffers reach it through a lock-free
//   single-producer ring, and done records leave it through another; a POSIX semaphore (a futex
//   wake, no lock) tells the notification side that records wait. Requests that must run on the
//   callback's side of the fence (reset, the input's stop) are a mailbox the callback serves at the
//   start of each period while the control side waits, bounded.
// - With nothing queued, an output plays zeros and an input drops what it hears; each period in
//   which an input dropped audio counts one overrun, and each gap in an output's audio (the queue
//   ran dry and audio came again later, without a reset between) counts one underrun.
// - The device header's flag word of a queued buffer is shared with the callback: it is only
//   touched through the functions here (atomically). Every other field of a buffer belongs to the
//   callback from `Add` until its done record is taken.

#include "core/VxWaveBuffer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <semaphore.h>

namespace vx {

/// Which way audio flows through a device.
enum class TVxDeviceDirection { Output, Input };

/// A buffer the device finished with: the buffer and the device position (frames since the last
/// open or reset) just after its last frame.
struct TVxDoneRecord {
    TVxWaveBuffer* buffer = nullptr;
    std::int64_t endFrame = 0;
};

/// A lock-free ring for exactly one producer thread and one consumer thread. Capacity is a power of
/// two; `Push` fails when it is full. No allocation, no waiting.
template <typename T, std::size_t N> class TVxSpscRing {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "capacity must be a power of two");

public:
    /// Producer.
    bool Push(const T& item) noexcept
    {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_head.load(std::memory_order_acquire) >= N)
            return false;
        m_items[tail & (N - 1)] = item;
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    /// Consumer.
    bool Pop(T& item) noexcept
    {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire))
            return false;
        item = m_items[head & (N - 1)];
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }
    /// Items waiting; exact on either side's thread when the other side is idle.
    std::size_t Size() const noexcept
    {
        return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire);
    }
    static constexpr std::size_t Capacity() noexcept { return N; }

private:
    std::array<T, N> m_items {};
    alignas(64) std::atomic<std::size_t> m_head { 0 };
    alignas(64) std::atomic<std::size_t> m_tail { 0 };
};

/// The shared core of one open device. See the design notes above.
class TVxDeviceQueue {
public:
    /// Buffers the device holds at most (the components queue up to 500).
    static constexpr std::size_t kCapacity = 512;

    /// `blockAlign`: bytes per frame of the device's format (at least 1).
    TVxDeviceQueue(TVxDeviceDirection direction, std::uint32_t blockAlign);
    ~TVxDeviceQueue();
    TVxDeviceQueue(const TVxDeviceQueue&) = delete;
    TVxDeviceQueue& operator=(const TVxDeviceQueue&) = delete;

    TVxDeviceDirection Direction() const noexcept { return m_direction; }
    std::uint32_t BlockAlign() const noexcept { return m_blockAlign; }

    // ---- control side ----

    /// Hands `buffer` to the device: an output plays its first `dwBufferLength` bytes, an input
    /// fills up to `dwBufferLength` bytes and sets `dwBytesRecorded`. Clears its done flag and marks
    /// it queued. False (nothing queued) when kCapacity buffers are held already.
    bool Add(TVxWaveBuffer& buffer) noexcept;
    /// An output plays (true) or holds its place playing zeros (false); an input records or
    /// ignores what it hears.
    void SetRunning(bool running) noexcept;
    bool Running() const noexcept { return m_running.load(std::memory_order_acquire); }
    /// Output and input: every buffer held comes back as done (an input's partly filled one with
    /// what it holds), the position returns to 0; an input stops recording. Waits for the callback
    /// up to `timeout`; false when it did not answer (nothing changed then).
    bool Reset(std::chrono::milliseconds timeout) noexcept;
    /// Input: stops recording; the buffer being filled comes back as done if it holds any audio,
    /// empty buffers stay queued. Waits as `Reset` does.
    bool StopInput(std::chrono::milliseconds timeout) noexcept;
    /// Once the callback has ended for good (the stream is closed): every buffer still held comes
    /// back as done.
    void ReturnAllAfterClose() noexcept;
    /// Frames played or recorded since the open or the last reset. Any thread.
    std::int64_t Position() const noexcept { return m_position.load(std::memory_order_acquire); }
    /// Buffers queued and not yet returned as done. Any thread.
    std::int64_t Held() const noexcept { return m_held.load(std::memory_order_acquire); }

    // ---- callback side (audio thread: no allocation, no blocking) ----

    /// Fills `bytes` bytes of `destination` (a whole number of frames) with the queued audio,
    /// zeros where there is none. Returns how many bytes at the start came from buffers (the rest
    /// is zeros).
    std::size_t RenderOutput(std::uint8_t* destination, std::size_t bytes) noexcept;
    /// Stores `bytes` bytes of recorded audio (a whole number of frames) into the queued buffers;
    /// returns how many were stored (fewer when stopped or short of buffers).
    std::size_t CaptureInput(const std::uint8_t* source, std::size_t bytes) noexcept;
    /// Serves a waiting reset or stop request; `RenderOutput` and `CaptureInput` call it, a
    /// binding calls it when it skips a period.
    void ServeRequests() noexcept;
    /// Bytes the buffer in use can still take (an input) or give (an output), taking the next
    /// queued buffer into use when none is; 0 when nothing is queued.
    std::size_t CurrentRoom() noexcept;

    // ---- notification side ----

    /// Takes the next done record, in the order the buffers finished. False when none waits.
    bool PopDone(TVxDoneRecord& record) noexcept;
    /// Waits until a done record may wait or `WakeNotification` was called, at most `timeout`.
    /// True when woken.
    bool WaitNotification(std::chrono::milliseconds timeout) noexcept;
    /// Wakes a `WaitNotification` (to end a notification thread). Any thread.
    void WakeNotification() noexcept;

    /// Gaps in an output's audio and periods in which an input dropped audio, since the open.
    std::int64_t Underruns() const noexcept { return m_underruns.load(std::memory_order_relaxed); }
    std::int64_t Overruns() const noexcept { return m_overruns.load(std::memory_order_relaxed); }

    /// The done flag of a buffer, read safely while a device may hold it. Any thread.
    static bool IsDone(const TVxWaveBuffer& buffer) noexcept;
    /// True while a device holds the buffer.
    static bool IsQueued(const TVxWaveBuffer& buffer) noexcept;

private:
    enum TRequest : int { kNoRequest, kResetRequest, kStopInputRequest };

    bool Request(TRequest request, std::chrono::milliseconds timeout) noexcept;
    bool NextBuffer() noexcept;
    void Finish(TVxWaveBuffer& buffer) noexcept;
    void ReturnHeld() noexcept;

    const TVxDeviceDirection m_direction;
    const std::uint32_t m_blockAlign;

    TVxSpscRing<TVxWaveBuffer*, kCapacity> m_queued; // control -> callback
    TVxSpscRing<TVxDoneRecord, kCapacity> m_done; // callback -> notification
    sem_t m_signal {};

    // The callback's own state (the control side touches it only after the callback ended).
    TVxWaveBuffer* m_current = nullptr;
    std::uint32_t m_offset = 0;
    bool m_hadAudio = false;
    bool m_starved = false;

    std::atomic<bool> m_running { false };
    std::atomic<std::int64_t> m_position { 0 };
    std::atomic<std::int64_t> m_held { 0 };
    std::atomic<std::int64_t> m_underruns { 0 };
    std::atomic<std::int64_t> m_overruns { 0 };
    std::atomic<int> m_request { kNoRequest };
    std::atomic<std::uint32_t> m_requestSerial { 0 };
    std::atomic<std::uint32_t> m_servedSerial { 0 };
    /// Advanced at the end of every callback period, so that whoever reads the callback's state
    /// after it ended sees it complete.
    std::atomic<std::uint64_t> m_periods { 0 };
};

} // namespace vx
