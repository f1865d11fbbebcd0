#include "engine/VxTrigg.h"

#include "core/VxDSPThread.h"
#include "core/VxMainThread.h"

#include <algorithm>
#include <new>
#include <thread>

namespace vx {

namespace {

const char* const kLineBreak = "\n\r";

std::string Prefixed(const char* prefix, const char* text)
{
    return std::string(prefix) + kLineBreak + text;
}

} // namespace

/// The pump's worker: waits until the pump may run, then pumps buffer after buffer.
class TVxTrigger::TWorker final : public TVxDSPThread {
public:
    explicit TWorker(TVxTrigger& owner)
        : TVxDSPThread(&owner)
        , m_trigger(owner)
    {
    }
    ~TWorker() override
    {
        Terminate();
        WaitFor();
    }

    std::atomic<bool> ready { false };

protected:
    void Execute() override
    {
        ready.store(true, std::memory_order_release);
        WakeMainThreadWaiters();
        m_trigger.Pump(*this);
    }
    void WakeUp() override
    {
        {
            std::lock_guard lock(m_trigger.m_mutex);
        }
        m_trigger.m_wake.notify_all();
    }

private:
    TVxTrigger& m_trigger;
};

TVxTrigger::TVxTrigger(std::string name)
    : TVxCustomSoundComponent(TVxPorts::Both, std::move(name))
    , m_events([this](int kind) { WorkerEvent(kind); })
{
}

TVxTrigger::~TVxTrigger()
{
    if (!m_open)
        return;
    try {
        m_gate.RequestStop();
        SetRunning(false);
        m_gate.WaitDrained();
        m_started = m_paused = false;
        TVxCustomSoundComponent::Stop();
        m_open = false;
        TVxCustomSoundComponent::Close();
    } catch (...) {
        // Destruction goes on whatever a component of the chain raised.
    }
    EndWorker();
}

// ---- properties -------------------------------------------------------------------------------

void TVxTrigger::SetBufferSize(std::int32_t bytes)
{
    if (bytes == RequestedBufferSize())
        return;
    if (m_open)
        Fail(kTriggerTextPropertyWhileOpen, kTriggerPropertyWhileOpenText);
    TVxCustomSoundComponent::SetBufferSize(std::max(bytes, kMinBufferSize));
}

void TVxTrigger::SetInterval(std::int32_t ms) noexcept
{
    if (ms != m_interval)
        m_interval = std::max(ms, 1);
}

std::int64_t TVxTrigger::Position() const noexcept
{
    const TVxWaveFormat& format = PWaveFormat();
    if (!m_open || m_closing || format.IsMissing())
        return 0;
    const std::int64_t bytes = m_bytes.load(std::memory_order_relaxed);
    switch (m_timeFormat) {
    case TVxTimeFormats::tfByte:
        return bytes;
    case TVxTimeFormats::tfSample:
        return bytes / std::max<std::int64_t>(format->nBlockAlign, 1);
    case TVxTimeFormats::tfMillisecond:
        return bytes * 1000 / std::max<std::int64_t>(format->nAvgBytesPerSec, 1);
    }
    return bytes;
}

void TVxTrigger::Fail(int textNumber, const std::string& message)
{
    m_errorText = message;
    if (OnError)
        OnError(*this);
    throw EVxTriggerError(textNumber, message);
}

// ---- lifecycle --------------------------------------------------------------------------------

void TVxTrigger::Open()
{
    if (!IsMainThreadOrUnbound())
        return;
    if (PWaveFormat().IsMissing())
        Fail(kTriggerTextInvalidFormat, Prefixed("TriggerOpen:", kTriggerInvalidFormatText));
    if (m_open)
        Close();
    if (m_open || m_closing)
        return;
    m_closePending = false;
    TVxCustomSoundComponent::Open();
    try {
        StartWorker();
        try {
            m_buffer = TVxWaveBufferBlock(BufferSize());
        } catch (const std::bad_alloc&) {
            Fail(kTriggerTextNoHeaderMemory, kTriggerNoHeaderMemoryText);
        }
    } catch (...) {
        EndWorker();
        TVxCustomSoundComponent::Close();
        throw;
    }
    m_open = true;
    if (OnOpen)
        OnOpen(*this);
}

void TVxTrigger::StartWorker()
{
    m_gate.Reset();
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_pausedFlag = false;
    }
    try {
        m_worker = std::make_unique<TWorker>(*this);
        m_worker->Start();
    } catch (const std::exception&) {
        Fail(kTriggerTextNoThread, Prefixed("Trigger:", kTriggerNoThreadText));
    }
    TWorker& worker = *m_worker;
    if (!MainThreadWait([&worker] { return worker.ready.load(std::memory_order_acquire); }, kThreadTimeout))
        Fail(kTriggerTextNoThread, Prefixed("Trigger:", kTriggerNoThreadText));
}

void TVxTrigger::EndWorker() noexcept
{
    if (!m_worker)
        return;
    m_worker->Terminate();
    if (m_worker->WaitFor(kThreadTimeout))
        m_worker.reset();
    // A worker that does not end in time is left running rather than freed under it; its
    // destructor joins it when the pump goes.
}

void TVxTrigger::Close()
{
    if (!IsMainThreadOrUnbound()) {
        m_events.Post(kCloseEvent);
        return;
    }
    if (!m_open || (m_closing && !m_closePending))
        return;
    m_closing = true;
    if (m_started || m_paused)
        Stop();
    if (m_started || m_paused) {
        m_closePending = true; // the stop completes once the worker's buffer is done
        return;
    }
    m_closePending = false;
    m_open = false;
    try {
        TVxCustomSoundComponent::Close();
    } catch (...) {
        EndWorker();
        m_buffer = TVxWaveBufferBlock();
        m_closing = false;
        throw;
    }
    EndWorker();
    m_buffer = TVxWaveBufferBlock();
    m_closing = false;
    if (OnClose)
        OnClose(*this);
}

void TVxTrigger::Start()
{
    if (!IsMainThreadOrUnbound())
        return;
    if (!m_open)
        Open();
    if (!m_open || m_started)
        return;
    m_bytes.store(0, std::memory_order_relaxed);
    m_gate.Reset();
    m_generation.fetch_add(1, std::memory_order_relaxed);
    TVxCustomSoundComponent::Start();
    m_moreData.store(true, std::memory_order_relaxed);
    m_started = true;
    const std::int32_t loaded = LoadStep();
    if (loaded > 0 && OnBufferFilled)
        OnBufferFilled(*this, *m_buffer);
    if (loaded < 1) {
        m_started = false;
        m_paused = false;
        TVxCustomSoundComponent::Stop();
        Close();
        Fail(kTriggerTextCannotStart, Prefixed("TriggerStart:", kTriggerCannotStartText));
    }
    SetRunning(true); // a pause before the start holds the worker until Restart
    if (OnStart)
        OnStart(*this);
}

void TVxTrigger::Pause()
{
    if (!IsMainThreadOrUnbound())
        return;
    if (!m_open)
        Open();
    if (!m_open || m_paused)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_pausedFlag = true; // the worker ends its buffer and waits
    }
    m_paused = true;
    TVxCustomSoundComponent::Pause();
    if (OnPause)
        OnPause(*this);
}

void TVxTrigger::Restart()
{
    if (!IsMainThreadOrUnbound() || !m_started || !m_paused)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_pausedFlag = false;
    }
    m_wake.notify_all();
    m_paused = false;
    TVxCustomSoundComponent::Restart();
    if (OnRestart)
        OnRestart(*this);
}

void TVxTrigger::Stop()
{
    if (!IsMainThreadOrUnbound()) {
        // Handed to the main thread: by the worker's end of buffer when it holds one, else here.
        if (m_gate.RequestStop())
            PostStop(kStopEvent);
        return;
    }
    if (!m_started && !m_paused)
        return;
    SetRunning(false);
    if (!m_gate.RequestStop())
        return; // the worker holds a buffer: the stop comes back when it is done
    CompleteStop();
}

void TVxTrigger::CompleteStop()
{
    m_started = false;
    m_paused = false;
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_pausedFlag = false;
    }
    TVxCustomSoundComponent::Stop();
    if (OnStop)
        OnStop(*this);
    if (m_closePending)
        Close();
}

void TVxTrigger::SetRunning(bool running)
{
    {
        std::lock_guard lock(m_mutex);
        m_running = running;
    }
    m_wake.notify_all();
}

// ---- buffers ----------------------------------------------------------------------------------

void TVxTrigger::BufferReady(TVxWaveBuffer&) { }

void TVxTrigger::BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers)
{
    buffer.RequestBytes(static_cast<std::uint32_t>(BufferSize()));
    buffer.LoopFlag = false;
    TVxCustomSoundComponent::BufferLoad(buffer, moreBuffers);
    buffer.dwBufferLength = buffer.dwBytesRecorded;
}

// Loads the next buffer from the input; the producer sets the more-data flag again while it has
// audio after this buffer. Returns the bytes delivered.
std::int32_t TVxTrigger::LoadStep()
{
    bool more = false;
    BufferLoad(*m_buffer, more);
    const auto bytes = static_cast<std::int32_t>(m_buffer->dwBytesRecorded);
    m_moreData.store(more && bytes >= 1, std::memory_order_relaxed);
    return bytes;
}

// The worker's loop: a buffer whenever the pump runs and is not paused, until terminated.
void TVxTrigger::Pump(const TWorker& worker)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return worker.Terminated() || Runnable(); });
        if (worker.Terminated())
            return;
        lock.unlock();
        const bool goOn = ProcessBuffer();
        lock.lock();
        if (!goOn)
            m_running = false;
        else
            WaitInterval(worker, lock);
    }
}

void TVxTrigger::WaitInterval(const TWorker& worker, std::unique_lock<std::mutex>& lock)
{
    if (m_interval <= 0) {
        // Sleeping 0 ms only yields the processor, to device threads while playing; an offline
        // render (the library's sleep setting at 0) has none to yield to.
        if (EngineSleepMs() > 0) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
        return;
    }
    m_wake.wait_for(lock, std::chrono::milliseconds(m_interval), [&] { return worker.Terminated(); });
}

// Pushes the buffer loaded last and loads the next one. Returns whether pumping goes on.
bool TVxTrigger::ProcessBuffer()
{
    if (!m_gate.Enter())
        return false;
    TVxWaveBuffer& buffer = *m_buffer;
    bool failed = false;
    try {
        m_bytes.fetch_add(buffer.dwBufferLength, std::memory_order_relaxed);
        TVxCustomSoundComponent::BufferReady(buffer);
        if (m_moreData.load(std::memory_order_relaxed) && !m_gate.Stopping()) {
            if (LoadStep() < 1)
                throw EVxTriggerError(kTriggerTextFillError, kTriggerFillErrorText);
            if (!m_gate.Stopping() && OnBufferFilled)
                OnBufferFilled(*this, buffer);
            if (!m_moreData.load(std::memory_order_relaxed)) {
                // The input's last buffer goes out at once.
                m_bytes.fetch_add(buffer.dwBufferLength, std::memory_order_relaxed);
                TVxCustomSoundComponent::BufferReady(buffer);
            }
        }
    } catch (const std::exception& error) {
        m_workerError = error.what();
        failed = true;
    } catch (...) {
        m_workerError = kTriggerFillErrorText;
        failed = true;
    }
    const bool ended = failed || !m_moreData.load(std::memory_order_relaxed);
    if (ended)
        m_gate.RequestStop();
    if (m_gate.Leave())
        PostStop(failed ? kErrorEvent : kStopEvent);
    return !ended;
}

// Hands the stop of this run to the main thread (after a failure, OnError first).
void TVxTrigger::PostStop(int kind)
{
    m_postedGeneration.store(m_generation.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_events.Post(kind);
}

// Main thread: an event the worker (or another thread) posted.
void TVxTrigger::WorkerEvent(int kind)
{
    if (kind == kCloseEvent) {
        Close();
        return;
    }
    // A stop asked for in an earlier run, or for a run that has stopped already, is over.
    if (m_postedGeneration.load(std::memory_order_relaxed) != m_generation.load(std::memory_order_relaxed)
        || (!m_started && !m_paused))
        return;
    if (kind == kErrorEvent) {
        m_errorText = m_workerError;
        if (OnError)
            OnError(*this);
    }
    if (m_gate.RequestStop())
        CompleteStop();
}

} // namespace vx
