#pragma once
// The wave output: plays the audio of its chain on an output device. The downstream end of the
// playback chain (mix engine -> ring buffer -> wave output): it opens and starts the chain, pulls
// buffers from its `Input`, queues them on the device, refills each buffer the device hands back
// and pushes every played buffer down to its `Output` (meters).
//
// Design notes
// - Start preloads: the device is held while `NumBuffers` buffers are loaded from the chain and
//   queued, then it plays. A Stop asked for during the preload (from an event of the chain) takes
//   effect when the preload ends.
// - The done handler (VxWaveDevice.h: on the notifier in cmThread mode, on the main thread in
//   cmWindow mode) takes the buffer from its done record, never from a ring index: a buffer left out
//   after a failed load cannot shift the ones after it. It pushes the buffer down, refills it and
//   queues it again. When the chain has no more audio and the device holds no buffer, the output
//   holds the device and stops itself on the main thread (deferred stop through the drain gate).
// - Every record the device hands back after a reset (Stop, Reload, Pause of an output fed by a
//   device) belongs to buffers queued before it: the handler counts the records it takes and skips
//   those, so a buffer is never touched by a handler once the main thread took it back.
// - Stop holds and resets the device and waits (bounded) until it holds no buffer; a timeout is
//   reported through OnError and the buffers are kept, never freed while the device may hold them.
//   No device stop, reset or close runs while a lock of this component is held.
// - Looping: the producer marks the buffer that ends a pass (`Wrapped`). When that buffer comes
//   back, the next pass has begun playing at the buffer's end frame: the loop base is set to that
//   frame and `OnLooping` fires (on the handler's thread).
// - Position: 64-bit frames since the current pass began; the device's positions never wrap, but
//   a device that counted in a narrower word would be followed by the wrap bookkeeping.

#include "core/VxError.h"
#include "engine/VxWaveDevice.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

VX_DECLARE_ERROR(EVxWaveOutError);

/// Follows a device position counter that may wrap round: a drop of at least 65535 frames is a wrap,
/// whose modulus is the last value seen with its low 20 bits set. Not thread-safe.
class TVxPositionWraps {
public:
    /// Notes a new raw position.
    void Observe(std::int64_t raw) noexcept;
    /// Frames counted by all wraps so far (wrap count × modulus).
    std::int64_t WrappedFrames() const noexcept { return m_count * m_modulus; }
    std::int64_t Count() const noexcept { return m_count; }
    std::int64_t Modulus() const noexcept { return m_modulus; }
    /// The raw position last observed.
    std::int64_t Last() const noexcept { return m_last; }
    /// The device counts from 0 again (a reset); the wraps counted so far stay.
    void DeviceReset() noexcept { m_last = 0; }
    void Clear() noexcept { *this = {}; }

private:
    std::int64_t m_last = 0;
    std::int64_t m_count = 0;
    std::int64_t m_modulus = 0;
};

class TVxWaveOut : public TVxWaveDevice {
public:
    /// How long Stop waits for the device to give every buffer back.
    static constexpr std::chrono::milliseconds kStopTimeout { 5000 };

    explicit TVxWaveOut(std::string name = "WaveOut");
    ~TVxWaveOut() override;

    // ---- properties (main thread) ----

    /// Loop at the end of the chain's audio.
    bool Looping() const noexcept { return m_looping.load(std::memory_order_relaxed); }
    void SetLooping(bool looping) noexcept;
    /// Repetitions after the first pass, 0 = endless.
    std::uint16_t LoopCount() const noexcept { return m_loopCount.load(std::memory_order_relaxed); }
    void SetLoopCount(std::uint16_t count) noexcept;
    /// Kept for the program's settings; a command-line or headless run shows no cursor.
    bool ShowHourGlass() const noexcept { return m_showHourGlass; }
    void SetShowHourGlass(bool show) noexcept { m_showHourGlass = show; }

    // ---- events ----

    /// A buffer that begins a new pass starts playing. Runs on the handler's thread (the notifier
    /// in cmThread mode); the application hands it to its own thread.
    TNotifyEvent OnLooping;
    /// Each buffer just before it is queued on the device (the handler's thread).
    TVxBufferEvent OnBufferFilled;

    // ---- lifecycle (main thread; Stop and Close from other threads are handed to it) ----

    /// Checks the device and format, opens the chain, the device and the notifier. Fails with
    /// EVxWaveOutError (OnError first).
    void Open() override;
    /// Stops if need be, then closes the device and the chain. A close asked for while a stop is
    /// deferred happens when the stop completes. Failures are reported through OnError.
    void Close() override;
    /// Opens if closed; starts the chain, preloads the buffers and plays (unless paused). A chain
    /// with no audio at all: the chain stops and "WaveOutStart:\n\rUnable to start device" is
    /// raised, the device stays open.
    void Start() override;
    /// Holds the device (opening it first when closed). An output fed by another device also gives
    /// its buffers back, to queue fresh ones at Restart.
    void Pause() override;
    void Restart() override;
    /// Holds and resets the device, stops the chain and frees the buffers (bounded). From inside a
    /// handler or another thread it completes later on the main thread. OnStop fires once.
    void Stop() override;
    /// Flushes the device and the chain and refills every buffer from the chain's current position
    /// (after the upstream position jumped). Only while started or paused.
    void Reload();

    /// Frames, bytes or milliseconds (`TimeFormat`) since the current pass began; 0 while closed.
    /// Main thread.
    std::int64_t Position() const;

    // ---- chain ----

    /// Prepares the request of a pull (size, loop fields) and pulls from `Input`.
    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override;
    /// Nothing upstream can push into the output: does nothing.
    void BufferReady(TVxWaveBuffer&) override { }

protected:
    [[noreturn]] void Raise(int textNumber, const std::string& message) override;
    void HandleDone(const TVxDoneRecord& record) override;

private:
    std::uint32_t Load(TVxWaveBuffer& buffer);
    bool Write(TVxWaveBuffer& buffer, bool raising);
    int Refill(bool raising);
    void ProcessDone(const TVxDoneRecord& record);
    bool ExcludeHandlers();
    void AllowHandlers();
    bool ResetDevice();
    void ClearPosition() noexcept;
    std::int64_t ContinuousFrames(std::int64_t raw) const noexcept;
    std::int64_t RawPosition() const noexcept;
    void CompleteStop();

    std::atomic<bool> m_looping { false };
    std::atomic<std::uint16_t> m_loopCount { 0 };
    std::atomic<std::int32_t> m_loopsLeft { 0 };
    bool m_showHourGlass = true;

    // Main thread.
    bool m_closing = false;
    bool m_closePending = false;
    bool m_preloading = false;
    bool m_stopAfterPreload = false;
    bool m_stopping = false;

    // The handler's state: touched by the handler under m_handlerLock, and by the main thread only
    // while handlers are excluded (m_resetting set, or the gate stopping with nothing in flight).
    std::mutex m_handlerLock;
    std::atomic<bool> m_resetting { false };
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_moreBuffers { false };
    std::atomic<std::thread::id> m_handlerThread {};
    std::int64_t m_popped = 0; ///< records taken since Open (by the handler, or by a stop)
    std::atomic<std::int64_t> m_written { 0 }; ///< buffers queued since Open
    std::atomic<std::int64_t> m_skipThrough { 0 }; ///< records up to this count were reset
    std::vector<TVxWaveBuffer*> m_order; ///< buffers in the order queued (ring of NumBuffers)
    std::size_t m_orderDone = 0;
    std::size_t m_orderWritten = 0;

    // Position bookkeeping (frames).
    mutable std::mutex m_positionLock;
    TVxPositionWraps m_wraps; ///< guarded by m_positionLock
    std::int64_t m_loopBase = 0; ///< guarded by m_positionLock
    std::int64_t m_positionOffset = 0; ///< guarded by m_positionLock
};

} // namespace vx
