#pragma once
// The wave input: records from an input device of the device layer and pushes every buffer the
// device fills down its chain (in the program: meter connector -> recording ring buffer in write
// mode -> wave file). It is the driving end of that chain: the application opens, starts, pauses,
// restarts, stops and closes only this component.
//
// Design notes
// - Built on the shared base of the wave devices (VxWaveDevice.h): property rules, notification
//   modes, the drain gate, the error operation. The done handler pushes the buffer and queues it on
//   the device again.
// - Nothing recorded is lost by stopping: Stop halts the device (the buffer being filled comes back
//   with what it holds), pushes every filled buffer still waiting down the chain, and only then
//   resets the device. The chain is started before the device records its first frame.
// - Limits. `MaxRecordTime` gives a byte limit: the buffer that crosses it is cut so that exactly
//   the limit reaches the chain, and the input stops. Independently a take never grows past what a
//   wave file holds (`TakeLimit`): reaching that cuts and stops the same way and reports the error
//   "WaveIn:\n\rThe take reached the largest size a wave file can hold", so the file stays valid.
// - Totals and positions are 64-bit.
// - Threads. Lifecycle and properties belong to the main thread; Stop and Close asked for on another
//   thread, or from a handler while buffers are in flight, complete on the main thread once the
//   handlers left, with OnStop and OnClose fired once. No device stop, reset or close runs under a
//   lock of this component, and every wait is bounded. A device stop or reset that does not answer
//   is reported through OnError; the buffers it may still hold are kept until the device is closed.

#include "core/VxError.h"
#include "engine/VxWaveDevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace vx {

VX_DECLARE_ERROR(EVxWaveInError);

inline constexpr int kWaveTextTakeFull = 28090;
inline constexpr const char* kWaveTakeFullText = "The take reached the largest size a wave file can hold";

class TVxWaveIn : public TVxWaveDevice {
public:
    static constexpr int kDefaultSampleRate = 11025;
    static constexpr int kMinSampleRate = 8000;
    static constexpr int kMaxSampleRate = 100000;
    /// How long a stop waits for the handlers in flight (100 waits of 10 ms).
    static constexpr std::chrono::milliseconds kStopTimeout { 1000 };
    /// The most audio a take may hold: the data a wave file of this system holds (32-bit sizes).
    static constexpr std::int64_t kMaxTakeBytes = std::numeric_limits<std::int32_t>::max();
    /// No byte limit.
    static constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

    /// Device 0 of the current driver, 11025 Hz, 8 bits, mono, 10 buffers of 2048 bytes, window
    /// mode, positions in bytes, no recording limit.
    explicit TVxWaveIn(std::string name = {});
    /// Stops (keeping the recorded audio) and closes without events.
    ~TVxWaveIn() override;

    // ---- properties (main thread; the format setters fail while open) ----

    TVxMode Mode() const noexcept { return m_mode; }
    void SetMode(TVxMode mode);
    TVxBits BitLength() const noexcept { return m_bits; }
    void SetBitLength(TVxBits bits);
    /// Clamped to kMinSampleRate .. kMaxSampleRate.
    int SampleRate() const noexcept { return m_sampleRate; }
    void SetSampleRate(int rate);
    /// Converts a non-negative MaxRecordTime into the new unit.
    void SetTimeFormat(TVxTimeFormats format) override;
    /// Recording limit in TimeFormat units; negative: none.
    std::int64_t MaxRecordTime() const noexcept { return m_maxRecordTime; }
    void SetMaxRecordTime(std::int64_t value);
    /// Bytes MaxRecordTime stands for, a whole number of frames; kNoLimit without a limit or format.
    std::int64_t ByteLimit() const noexcept { return m_byteLimit; }
    /// The largest take in bytes (kMaxTakeBytes; lower for tests). Takes effect at Start.
    std::int64_t TakeLimit() const noexcept { return m_takeLimit; }
    void SetTakeLimit(std::int64_t bytes);

    // ---- state ----

    /// Bytes pushed down the chain since Start. Any thread.
    std::int64_t RecordedBytes() const noexcept { return m_recorded.load(std::memory_order_acquire); }
    /// The last take ended at MaxRecordTime / at the take limit. Any thread.
    bool LimitReached() const noexcept { return m_limitReached.load(std::memory_order_acquire); }
    bool TakeFull() const noexcept { return m_takeFull.load(std::memory_order_acquire); }
    /// Recording position since Start in TimeFormat units, at most a positive MaxRecordTime; 0
    /// while closed. Main thread.
    std::int64_t Position();

    // ---- lifecycle (main thread; Stop and Close from elsewhere are handed to it) ----

    void Open() override;
    void Close() override;
    void Start() override;
    void Pause() override;
    void Restart() override;
    void Stop() override;

    /// Counts the bytes, cuts the buffer at a limit, pushes it on (OnBufferReady, Output) and stops
    /// once a limit was reached. The thread driving the chain.
    void BufferReady(TVxWaveBuffer& buffer) override;

protected:
    [[noreturn]] void Raise(int textNumber, const std::string& message) override;
    void HandleDone(const TVxDoneRecord& record) override;
    void HandleStopMessage() override;
    /// Closes the device first; a valid PCM format sets SampleRate, BitLength and Mode.
    void ChangePWaveFormat(const TVxWaveFormat& format) override;

private:
    void BuildFormat();
    void UpdateByteLimit();
    /// Counts and cuts; false when nothing of the buffer is left to push.
    bool Account(TVxWaveBuffer& buffer, bool& reachedNow);
    /// Main thread, the gate granted: halts the device, pushes what it recorded, resets it.
    void CompleteStop();
    void PushTaken(const TVxDoneRecord& record);
    void CloseNow();
    void ReleaseAfterFailedOpen() noexcept;

    TVxMode m_mode = TVxMode::mMono;
    TVxBits m_bits = TVxBits::b8Bit;
    int m_sampleRate = kDefaultSampleRate;
    std::int64_t m_maxRecordTime = -1;
    std::int64_t m_byteLimit = kNoLimit;
    std::int64_t m_takeLimit = kMaxTakeBytes;

    // Fixed from Start to Stop; read by the thread driving the chain.
    std::int64_t m_runByteLimit = kNoLimit; ///< the lower of the two limits, in whole frames
    bool m_runLimitIsTake = false;

    std::atomic<std::int64_t> m_recorded { 0 };
    std::atomic<bool> m_limitReached { false };
    std::atomic<bool> m_takeFull { false };

    // Main thread.
    int m_mainHandlers = 0; ///< done handlers running on the main thread (window mode)
    bool m_stopping = false;
    bool m_closing = false;
    bool m_closePending = false;
};

} // namespace vx
