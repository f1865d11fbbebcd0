/*
 * Implements the device queue's three sides. The control thread queues buffers through Add into
 * the m_queued ring and posts reset or stop requests as a serial-numbered mailbox. Request polls
 * until ServeRequests echoes the serial; the callback runs ServeRequests at the start of each
 * RenderOutput or CaptureInput period. The callback copies bytes between the device and the
 * current buffer, advancing the frame position, and Finish moves each completed buffer into the
 * m_done ring and posts the semaphore. The notification side waits on that semaphore and drains
 * the records with PopDone.
 */
#include "engine/VxDeviceQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

namespace vx {

namespace {

// Atomic view of a buffer's flag word, the one field other threads read while the callback holds
// the buffer.
std::atomic_ref<std::uint32_t> Flags(TVxWaveBuffer& buffer) noexcept
{
    return std::atomic_ref<std::uint32_t>(buffer.dwFlags);
}

} // namespace

TVxDeviceQueue::TVxDeviceQueue(TVxDeviceDirection direction, std::uint32_t blockAlign)
    : m_direction(direction)
    , m_blockAlign(std::max<std::uint32_t>(blockAlign, 1))
{
    // Process-private semaphore starting at 0: WaitNotification blocks until the first Finish or
    // WakeNotification posts.
    sem_init(&m_signal, 0, 0);
}

TVxDeviceQueue::~TVxDeviceQueue()
{
    sem_destroy(&m_signal);
}

bool TVxDeviceQueue::IsDone(const TVxWaveBuffer& buffer) noexcept
{
    // atomic_ref needs a non-const reference; the const_cast only serves this read-only load.
    auto& flags = const_cast<std::uint32_t&>(buffer.dwFlags);
    return (std::atomic_ref<std::uint32_t>(flags).load(std::memory_order_acquire) & kWaveHdrDone) != 0;
}

bool TVxDeviceQueue::IsQueued(const TVxWaveBuffer& buffer) noexcept
{
    auto& flags = const_cast<std::uint32_t&>(buffer.dwFlags);
    return (std::atomic_ref<std::uint32_t>(flags).load(std::memory_order_acquire) & kWaveHdrInQueue) != 0;
}

// ---- control side ---------------------------------------------------------------------------------

bool TVxDeviceQueue::Add(TVxWaveBuffer& buffer) noexcept
{
    // Size is read on the producer side; the callback can only shrink it meanwhile, so this check
    // never admits more than kCapacity.
    if (m_queued.Size() >= kCapacity)
        return false;
    // An input buffer starts empty, so one returned by Reset before any audio arrived reports 0
    // bytes.
    if (m_direction == TVxDeviceDirection::Input)
        buffer.dwBytesRecorded = 0;
    // Published with release before the push, so the callback, after popping the pointer, sees the
    // buffer marked queued and not done.
    Flags(buffer).store(
        (buffer.dwFlags & ~kWaveHdrDone) | kWaveHdrInQueue | kWaveHdrPrepared, std::memory_order_release);
    // Raised before the push so the callback's decrement in Finish can never take Held below zero;
    // the undo below restores both count and flag if the ring rejects the buffer.
    m_held.fetch_add(1, std::memory_order_acq_rel);
    if (!m_queued.Push(&buffer)) {
        m_held.fetch_sub(1, std::memory_order_acq_rel);
        Flags(buffer).fetch_and(~kWaveHdrInQueue, std::memory_order_acq_rel);
        return false;
    }
    return true;
}

void TVxDeviceQueue::SetRunning(bool running) noexcept
{
    m_running.store(running, std::memory_order_release);
}

bool TVxDeviceQueue::Reset(std::chrono::milliseconds timeout) noexcept
{
    return Request(kResetRequest, timeout);
}

bool TVxDeviceQueue::StopInput(std::chrono::milliseconds timeout) noexcept
{
    m_running.store(false, std::memory_order_release);
    return Request(kStopInputRequest, timeout);
}

bool TVxDeviceQueue::Request(TRequest request, std::chrono::milliseconds timeout) noexcept
{
    m_request.store(request, std::memory_order_relaxed);
    // serial is the value after the increment (0 becomes 1); the acq_rel increment also publishes
    // the request kind stored just before it.
    const std::uint32_t serial = m_requestSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_servedSerial.load(std::memory_order_acquire) != serial) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Polls every 500 microseconds until the callback stores this same serial or the deadline
        // passes.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

void TVxDeviceQueue::ReturnAllAfterClose() noexcept
{
    // The callback's last period released its count: acquiring it makes everything that period
    // did to the buffers and the rings visible here before this thread takes them over.
    m_periods.load(std::memory_order_acquire);
    ReturnHeld();
}

// ---- callback side --------------------------------------------------------------------------------

void TVxDeviceQueue::ServeRequests() noexcept
{
    // Acquire pairs with Request's increment so m_request, written before it, is current here.
    const std::uint32_t serial = m_requestSerial.load(std::memory_order_acquire);
    if (serial == m_servedSerial.load(std::memory_order_relaxed))
        return;
    switch (m_request.load(std::memory_order_relaxed)) {
    case kResetRequest:
        // Only an input stops recording; an output keeps its running state and plays zeros until
        // new buffers arrive.
        if (m_direction == TVxDeviceDirection::Input)
            m_running.store(false, std::memory_order_release);
        ReturnHeld();
        // Cleared after ReturnHeld, so the done records of returned buffers carry the position
        // before the reset.
        m_position.store(0, std::memory_order_release);
        // With both flags cleared, silence after a reset counts no underrun.
        m_hadAudio = false;
        m_starved = false;
        break;
    case kStopInputRequest:
        // Only a buffer holding audio is returned; an empty current buffer and the queued ones
        // stay for when recording resumes.
        if (m_current != nullptr && m_offset > 0) {
            m_current->dwBytesRecorded = m_offset;
            Finish(*m_current);
            m_current = nullptr;
            m_offset = 0;
        }
        break;
    default:
        break;
    }
    // Release lets the waiting control side see everything this request did.
    m_servedSerial.store(serial, std::memory_order_release);
}

std::size_t TVxDeviceQueue::CurrentRoom() noexcept
{
    if (!NextBuffer())
        return 0;
    // Capped by Capacity, so a dwBufferLength larger than the allocation is never read or written
    // past.
    return std::min(m_current->dwBufferLength, m_current->Capacity) - m_offset;
}

bool TVxDeviceQueue::NextBuffer() noexcept
{
    // m_current persists across periods; one buffer can span several callbacks, resuming at
    // m_offset.
    if (m_current != nullptr)
        return true;
    if (!m_queued.Pop(m_current))
        return false;
    m_offset = 0;
    return true;
}

void TVxDeviceQueue::Finish(TVxWaveBuffer& buffer) noexcept
{
    // Release store, so a thread that sees the done flag also sees dwBytesRecorded and the data.
    Flags(buffer).store((buffer.dwFlags & ~kWaveHdrInQueue) | kWaveHdrDone, std::memory_order_release);
    m_held.fetch_sub(1, std::memory_order_acq_rel);
    // The ring holds every buffer the device can hold, so this push cannot fail.
    m_done.Push(TVxDoneRecord { &buffer, m_position.load(std::memory_order_relaxed) });
    sem_post(&m_signal);
}

void TVxDeviceQueue::ReturnHeld() noexcept
{
    // An input's partial buffer reports what it holds; an output's comes back with its remainder
    // unplayed.
    if (m_current != nullptr) {
        if (m_direction == TVxDeviceDirection::Input)
            m_current->dwBytesRecorded = m_offset;
        Finish(*m_current);
        m_current = nullptr;
        m_offset = 0;
    }
    TVxWaveBuffer* buffer = nullptr;
    while (m_queued.Pop(buffer))
        Finish(*buffer);
}

std::size_t TVxDeviceQueue::RenderOutput(std::uint8_t* destination, std::size_t bytes) noexcept
{
    ServeRequests();
    std::size_t done = 0;
    if (m_running.load(std::memory_order_acquire)) {
        while (done < bytes && NextBuffer()) {
            // Counted when audio resumes after a starved period, not when the queue runs dry, so a
            // stream that simply ends counts none.
            if (m_starved) {
                m_underruns.fetch_add(1, std::memory_order_relaxed);
                m_starved = false;
            }
            TVxWaveBuffer& buffer = *m_current;
            const std::uint32_t length = std::min(buffer.dwBufferLength, buffer.Capacity);
            const std::size_t take = std::min<std::size_t>(length - m_offset, bytes - done);
            std::memcpy(destination + done, buffer.lpData + m_offset, take);
            done += take;
            m_offset += static_cast<std::uint32_t>(take);
            // With 4-byte frames, take = 1024 advances the position by 256 frames.
            m_position.fetch_add(static_cast<std::int64_t>(take / m_blockAlign), std::memory_order_acq_rel);
            m_hadAudio = true;
            if (m_offset >= length) {
                // Cleared before Finish: once the done record is pushed, the buffer belongs to the
                // notification side.
                m_current = nullptr;
                Finish(buffer);
            }
        }
        // Set only after audio has played once, so silence before the first buffer is not a gap.
        if (done < bytes && m_hadAudio)
            m_starved = true;
    }
    // Runs when stopped too, so the device always gets a full period.
    if (done < bytes)
        std::memset(destination + done, 0, bytes - done);
    // The release increment closes each period; ReturnAllAfterClose's acquire load pairs with it.
    m_periods.fetch_add(1, std::memory_order_release);
    return done;
}

std::size_t TVxDeviceQueue::CaptureInput(const std::uint8_t* source, std::size_t bytes) noexcept
{
    ServeRequests();
    std::size_t done = 0;
    if (m_running.load(std::memory_order_acquire)) {
        while (done < bytes && NextBuffer()) {
            TVxWaveBuffer& buffer = *m_current;
            const std::uint32_t length = std::min(buffer.dwBufferLength, buffer.Capacity);
            const std::size_t take = std::min<std::size_t>(length - m_offset, bytes - done);
            std::memcpy(buffer.lpData + m_offset, source + done, take);
            done += take;
            m_offset += static_cast<std::uint32_t>(take);
            m_position.fetch_add(static_cast<std::int64_t>(take / m_blockAlign), std::memory_order_acq_rel);
            if (m_offset >= length) {
                // Set before Finish so its release store publishes the count.
                buffer.dwBytesRecorded = m_offset;
                m_current = nullptr;
                Finish(buffer);
            }
        }
        // One overrun per period however many bytes were dropped, and only while running.
        if (done < bytes)
            m_overruns.fetch_add(1, std::memory_order_relaxed);
    }
    m_periods.fetch_add(1, std::memory_order_release);
    return done;
}

// ---- notification side ----------------------------------------------------------------------------

bool TVxDeviceQueue::PopDone(TVxDoneRecord& record) noexcept
{
    return m_done.Pop(record);
}

bool TVxDeviceQueue::WaitNotification(std::chrono::milliseconds timeout) noexcept
{
    timespec deadline {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    // Negative timeouts clamp to 0, making the wait a single check of the semaphore.
    const auto ms = std::max<std::int64_t>(timeout.count(), 0);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    // sem_timedwait rejects a tv_nsec of a full second or more, so the carry goes into tv_sec.
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    while (sem_timedwait(&m_signal, &deadline) != 0) {
        // EINTR retries with the same absolute deadline; a timeout or other error returns false.
        if (errno != EINTR)
            return false;
    }
    // Several records may have been signalled at once; the waiter takes them all, so the extra
    // counts are dropped.
    while (sem_trywait(&m_signal) == 0) { }
    return true;
}

void TVxDeviceQueue::WakeNotification() noexcept
{
    // WaitNotification's drain swallows this post together with any pending ones.
    sem_post(&m_signal);
}

} // namespace vx
