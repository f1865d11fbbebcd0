#pragma once
// The offline render pump: drives a chain without a sound device. Where a wave output pulls buffers
// at the pace of the hardware, the pump's worker thread pulls one buffer at a time from `Input` as
// fast as it can and pushes it to `Output` (the program renders the arrangement into a wave file
// this way: mix engine -> pump -> wave file). To the components on either side it looks like a
// device.
//
// Design notes
// - Every lifecycle step (Open, Start, Pause, Restart, Stop, Close) runs on the main thread and
//   carries along the chain (VxDSPObj.h). The worker never stops the chain
//   itself: when the input reports its end, or a pull or push fails, it posts the stop (and for a
//   failure OnError first) to the main-thread executor. A main-thread executor must be bound
//   while the pump runs.
// - A drain gate (TVxDrainGate) covers the stopping state and the buffer in flight under one lock.
//   Stop while the worker holds a buffer returns at once; the worker finishes the buffer and the stop
//   completes on the main thread afterwards (OnStop fires then). So the components upstream never
//   get Stop or Close while a pull runs, and a stop is never lost. A Close asked for while a stop is
//   pending completes after that stop; OnClose fires once.
// - Stop or Close called on another thread (from OnBufferFilled, say, on the worker) is handed to
//   the main thread and never waited for.
// - Pause is cooperative: the worker ends the buffer it holds and waits until Restart.
// - Events. OnOpen, OnStart, OnPause, OnRestart, OnStop, OnClose and OnError run on the main
//   thread. OnBufferFilled, OnBufferReady and OnBufferLoad carry a buffer that is valid only on
//   the worker, so they run there; they must not block.
// - Position counts the bytes pushed since Start in 64 bits.
//
// Failures: EVxTriggerError carrying the library text number (OnError fires first), as listed at
// the constants below. A failure on the worker is reported through OnError on the main thread
// (ErrorText() holds its message), and the pump stops.

#include "core/VxDSPObj.h"
#include "core/VxError.h"
#include "core/VxUtils.h"
#include "core/VxWaveBuffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vx {

VX_DECLARE_ERROR(EVxTriggerError);

/// The pump's library texts (number, text).
inline constexpr int kTriggerTextPropertyWhileOpen = 28060;
inline constexpr const char* kTriggerPropertyWhileOpenText = "Change to property while device was open";
inline constexpr int kTriggerTextNoHeaderMemory = 28064;
inline constexpr const char* kTriggerNoHeaderMemoryText = "Unable to allocate memory for wave header";
inline constexpr int kTriggerTextCannotStart = 28080;
inline constexpr const char* kTriggerCannotStartText = "Unable to start device";
inline constexpr int kTriggerTextFillError = 28081;
inline constexpr const char* kTriggerFillErrorText = "Error filling wave buffer";
inline constexpr int kTriggerTextNoThread = 28088;
inline constexpr const char* kTriggerNoThreadText = "Could not create thread";
inline constexpr int kTriggerTextInvalidFormat = 28089;
inline constexpr const char* kTriggerInvalidFormatText = "Invalid wave format";

class TVxTrigger : public TVxCustomSoundComponent {
public:
    using TNotifyEvent = std::function<void(TVxTrigger& sender)>;

    /// Least buffer size a change of BufferSize gives, bytes.
    static constexpr std::int32_t kMinBufferSize = 32;
    /// How long Open waits for the worker to come up, and Close for it to end.
    static constexpr std::chrono::milliseconds kThreadTimeout { 5000 };

    explicit TVxTrigger(std::string name = {});
    /// Closes the pump (waiting for a buffer in flight) without firing events.
    ~TVxTrigger() override;

    // ---- properties (main thread) ----

    /// A value other than the current one is raised to at least kMinBufferSize; while open it
    /// fails with "Change to property while device was open".
    void SetBufferSize(std::int32_t bytes) override;
    /// Milliseconds the worker sleeps after each buffer (0: it only yields the processor, and not
    /// even that while the library's sleep setting is 0, as for an offline render). Initially 0; a
    /// value other than the current one is raised to at least 1.
    std::int32_t Interval() const noexcept { return m_interval; }
    void SetInterval(std::int32_t ms) noexcept;
    /// Unit of Position; tfByte initially.
    TVxTimeFormats TimeFormat() const noexcept { return m_timeFormat; }
    void SetTimeFormat(TVxTimeFormats format) noexcept { m_timeFormat = format; }

    // ---- state ----

    bool IsOpen() const noexcept { return m_open; }
    bool IsStarted() const noexcept { return m_started; }
    bool IsPaused() const noexcept { return m_paused; }
    /// Bytes pushed since Start in TimeFormat (milliseconds, bytes or frames of the chain's format);
    /// 0 unless open with a format and not closing. Main thread.
    std::int64_t Position() const noexcept;
    /// The message of the last failure (raised, or reported from the worker). Main thread.
    const std::string& ErrorText() const noexcept { return m_errorText; }

    TNotifyEvent OnOpen;
    TNotifyEvent OnStart;
    TNotifyEvent OnPause;
    TNotifyEvent OnRestart;
    TNotifyEvent OnStop;
    TNotifyEvent OnClose;
    TNotifyEvent OnError;
    /// The pump loaded a buffer from its input (worker thread, or the main thread in Start).
    TVxBufferEvent OnBufferFilled;

    // ---- lifecycle (main thread; elsewhere Stop and Close are handed to the main thread) ----

    /// Opens the chain, starts the worker and takes the buffer. Fails with "TriggerOpen:\n\rInvalid
    /// wave format" without a format and with "Trigger:\n\rCould not create thread" when the worker
    /// does not come up; a failing component of the chain leaves the chain closed.
    void Open() override;
    /// Closes the chain and ends the worker (after a pending stop).
    void Close() override;
    /// Opens if need be, starts the chain and loads the first buffer (on this thread); the worker
    /// then pumps. An input that delivers nothing fails with "TriggerStart:\n\rUnable to start
    /// device" and leaves the pump closed.
    void Start() override;
    void Pause() override;
    void Restart() override;
    /// Stops the pumping and the chain now, or, while the worker holds a buffer, once it is done.
    void Stop() override;

    /// The pump only pulls: a pushed buffer is ignored.
    void BufferReady(TVxWaveBuffer& buffer) override;
    /// Asks the input for BufferSize bytes without looping; afterwards dwBufferLength holds the
    /// bytes delivered.
    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override;

private:
    class TWorker;
    friend class TWorker;

    [[noreturn]] void Fail(int textNumber, const std::string& message);
    void StartWorker();
    void EndWorker() noexcept;
    std::int32_t LoadStep();
    void Pump(const TWorker& worker);
    bool ProcessBuffer();
    void PostStop(int kind);
    void WorkerEvent(int kind);
    void CompleteStop();
    void SetRunning(bool running);
    bool Runnable() const noexcept { return m_running && !m_pausedFlag; }
    void WaitInterval(const TWorker& worker, std::unique_lock<std::mutex>& lock);

    std::int32_t m_interval = 0;
    TVxTimeFormats m_timeFormat = TVxTimeFormats::tfByte;

    // Main thread state.
    bool m_open = false;
    bool m_started = false;
    bool m_paused = false;
    bool m_closing = false;
    bool m_closePending = false;
    /// Counts the runs, so that a stop posted for an old run is ignored.
    std::atomic<std::uint64_t> m_generation { 0 };
    std::string m_errorText;

    // Shared with the worker.
    TVxDrainGate m_gate;
    std::mutex m_mutex; ///< guards the three flags below and wakes the worker
    std::condition_variable m_wake;
    bool m_running = false; ///< the worker may pump
    bool m_pausedFlag = false;
    std::atomic<std::int64_t> m_bytes { 0 };
    std::atomic<bool> m_moreData { false };
    std::string m_workerError; ///< written by the worker before it posts
    std::atomic<std::uint64_t> m_postedGeneration { 0 };
    std::unique_ptr<TWorker> m_worker;
    TVxWaveBufferBlock m_buffer;

    // What other threads hand to the main thread; calls still waiting when the pump goes never run.
    enum : int { kStopEvent, kErrorEvent, kCloseEvent };
    TVxPostedEvents m_events;
};

} // namespace vx
