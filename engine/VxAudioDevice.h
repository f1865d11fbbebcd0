#pragma once
// The device layer beneath the wave output and the wave input: a driver per kind of device (the
// null device, PortAudio) with the same functions for both directions (count, capabilities, error
// texts, format query, open) and an open device with the functions of a stream (prepare, unprepare,
// add a buffer, start, stop, reset, position, close, identifier).
//
// Design notes
// - Result codes, as the components expect from a device: 0 success, positive codes of this layer
//   (kDev...), negative codes of the driver library (PortAudio's). `ErrorText` gives the text of
//   either; the component puts its prefix in front.
// - Device numbers count the devices of one direction from 0; kMapperId (-1) is the system's
//   default device, kInvalidId (-2) and numbers past the count are refused with kDevBadDeviceId.
// - An open device keeps a running stream from `Open` to `Close`; `Start` and `Stop` only let
//   audio through or hold it. Buffers come back in the order they were queued, each once, as done
//   records (VxDeviceQueue.h), to whichever thread waits on `WaitNotification`. After `Close` the
//   device holds no buffer.
// - Threads: the control functions are called by one thread at a time (the component's); the
//   notification functions by one other; the driver functions on the main thread.
// - Which driver: `--driver null|portaudio`, else TAPEDECK_AUDIO_DRIVER, else PortAudio.

#include "core/VxUtils.h"
#include "core/VxWaveBuffer.h"
#include "core/VxWaveFormat.h"
#include "engine/VxDeviceQueue.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

/// Result of a device function: 0 success, kDev... codes of this layer, negative driver codes.
using TVxDeviceResult = int;

inline constexpr TVxDeviceResult kDevOk = 0;
inline constexpr TVxDeviceResult kDevError = 1; ///< unspecified failure
inline constexpr TVxDeviceResult kDevBadDeviceId = 2; ///< no device of that number
inline constexpr TVxDeviceResult kDevInvalidHandle = 5; ///< the device is closed
inline constexpr TVxDeviceResult kDevNoDriver = 6; ///< no driver is available
inline constexpr TVxDeviceResult kDevNoMemory = 7; ///< memory could not be taken
inline constexpr TVxDeviceResult kDevInvalidParam = 11; ///< a missing or malformed argument
inline constexpr TVxDeviceResult kDevBadFormat = 32; ///< the device cannot use the format
inline constexpr TVxDeviceResult kDevStillQueued = 33; ///< the buffer is still queued on the device
inline constexpr TVxDeviceResult kDevUnprepared = 34; ///< the buffer was not prepared
inline constexpr TVxDeviceResult kDevQueueFull = 40; ///< the device holds as many buffers as it can
inline constexpr TVxDeviceResult kDevNoAnswer = 41; ///< the device's stream did not answer in time
inline constexpr TVxDeviceResult kDevCaptureFailed = 42; ///< the null output's capture file failed
inline constexpr TVxDeviceResult kDevSourceFailed = 43; ///< the null input's source file is unusable

/// The text of one of this layer's codes; empty for other codes.
std::string_view DeviceResultText(TVxDeviceResult code) noexcept;

// Format capability bits: rate band (1: 8000..11025 Hz, 2: ..22050, 4: ..48000), mono or stereo,
// 8 or 16 bits.
inline constexpr std::uint32_t kFormat1M08 = 0x0001;
inline constexpr std::uint32_t kFormat1S08 = 0x0002;
inline constexpr std::uint32_t kFormat1M16 = 0x0004;
inline constexpr std::uint32_t kFormat1S16 = 0x0008;
inline constexpr std::uint32_t kFormat2M08 = 0x0010;
inline constexpr std::uint32_t kFormat2S08 = 0x0020;
inline constexpr std::uint32_t kFormat2M16 = 0x0040;
inline constexpr std::uint32_t kFormat2S16 = 0x0080;
inline constexpr std::uint32_t kFormat4M08 = 0x0100;
inline constexpr std::uint32_t kFormat4S08 = 0x0200;
inline constexpr std::uint32_t kFormat4M16 = 0x0400;
inline constexpr std::uint32_t kFormat4S16 = 0x0800;
inline constexpr std::uint32_t kFormatAll = 0x0FFF;

/// The capability bit of a PCM format (rate in Hz, 1 or 2 channels, 8 or 16 bits), or 0 when the
/// format lies outside the bands (the component then accepts it as it is).
std::uint32_t FormatCapabilityBit(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) noexcept;

/// What a device offers.
struct TVxDeviceCaps {
    std::string name; ///< product name shown to the user
    std::uint32_t formats = 0; ///< kFormat... bits
    std::uint16_t channels = 0; ///< most channels it takes
};

/// One open device. See the design notes above.
class TVxAudioDevice {
public:
    /// Bound of the waits for the stream (a reset, an input's stop).
    static constexpr std::chrono::milliseconds kAnswerTimeout { 2000 };

    virtual ~TVxAudioDevice() = default;
    TVxAudioDevice(const TVxAudioDevice&) = delete;
    TVxAudioDevice& operator=(const TVxAudioDevice&) = delete;

    TVxDeviceDirection Direction() const noexcept { return m_queue.Direction(); }
    /// The number it was opened with (kMapperId for the default device).
    TVxDeviceId Id() const noexcept { return m_id; }
    const TVxWaveFormat& Format() const noexcept { return m_format; }
    bool IsOpen() const noexcept { return m_open; }

    // ---- control side ----

    /// Marks a buffer prepared (a buffer is prepared once and queued many times).
    TVxDeviceResult Prepare(TVxWaveBuffer& buffer) noexcept;
    /// Clears the mark; kDevStillQueued while the device holds the buffer.
    TVxDeviceResult Unprepare(TVxWaveBuffer& buffer) noexcept;
    /// Queues a prepared buffer: an output plays `dwBufferLength` bytes of it, an input fills up to
    /// `dwBufferLength` bytes.
    TVxDeviceResult AddBuffer(TVxWaveBuffer& buffer) noexcept;
    /// Output: plays (after a stop). Input: records into the queued buffers.
    TVxDeviceResult Start() noexcept;
    /// Output: holds its place (the pause). Input: stops recording; the buffer being filled comes
    /// back with what it holds, empty ones stay queued.
    TVxDeviceResult Stop() noexcept;
    /// Every buffer comes back as done, the position returns to 0; an input stops recording, an
    /// output keeps its running state.
    TVxDeviceResult Reset() noexcept;
    /// Frames played or recorded since the open or the last reset.
    TVxDeviceResult GetPosition(std::int64_t& frames) const noexcept;
    /// Ends the stream; every buffer still held comes back as done. Closing twice is harmless.
    TVxDeviceResult Close() noexcept;
    /// Buffers queued and not yet done.
    std::int64_t Held() const noexcept { return m_queue.Held(); }

    // ---- notification side ----

    bool PopDone(TVxDoneRecord& record) noexcept { return m_queue.PopDone(record); }
    bool WaitNotification(std::chrono::milliseconds timeout) noexcept
    {
        return m_queue.WaitNotification(timeout);
    }
    /// Any thread.
    void WakeNotification() noexcept { m_queue.WakeNotification(); }

    std::int64_t Underruns() const noexcept { return m_queue.Underruns(); }
    std::int64_t Overruns() const noexcept { return m_queue.Overruns(); }

protected:
    TVxAudioDevice(TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format);

    /// Ends the callback for good (joins it); the base then returns the buffers. Called once.
    virtual TVxDeviceResult CloseStream() noexcept = 0;
    TVxDeviceQueue& Queue() noexcept { return m_queue; }

private:
    TVxDeviceQueue m_queue;
    TVxDeviceId m_id;
    TVxWaveFormat m_format;
    bool m_open = true;
};

/// A kind of device. Main thread.
class TVxAudioDriver {
public:
    virtual ~TVxAudioDriver() = default;

    /// "null" or "portaudio".
    virtual std::string Name() const = 0;
    virtual int DeviceCount(TVxDeviceDirection direction) = 0;
    /// Capabilities of device `id` (kMapperId allowed).
    virtual TVxDeviceResult GetCaps(TVxDeviceDirection direction, TVxDeviceId id, TVxDeviceCaps& caps) = 0;
    /// The text of a code this driver returned; false when it has none.
    virtual bool GetErrorText(TVxDeviceResult code, std::string& text);
    /// kDevOk when device `id` can open `format`.
    virtual TVxDeviceResult QueryFormat(
        TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format)
        = 0;
    /// Opens device `id` with `format`: the stream runs, holding audio until `Start`.
    virtual TVxDeviceResult Open(TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format,
        std::unique_ptr<TVxAudioDevice>& device)
        = 0;
};

/// The kinds of driver.
enum class TVxDriverKind { PortAudio, Null };

/// "null" or "portaudio" (any case); nothing for other names.
std::optional<TVxDriverKind> DriverKindFromName(std::string_view name);
/// TAPEDECK_AUDIO_DRIVER when it names a driver, else PortAudio.
TVxDriverKind DefaultDriverKind();

/// Settings of the null driver.
struct TVxNullDeviceOptions {
    /// How many times faster than real time its clock runs (above 0).
    double speed = 1.0;
    /// Output: when not empty, what the device plays from its buffers is written to this wave file.
    std::string captureFile;
    /// Input: what it hears.
    enum class TSource { Silence, Sine, File } source = TSource::Silence;
    /// Input: frequency of the sine, Hz (full scale / 2 amplitude).
    double sineHz = 440.0;
    /// Input: the wave file it plays in (TSource::File); it must have the recording's format.
    /// After its end the device hears silence.
    std::string inputFile;
    /// True: the clock waits while no buffer is queued, so nothing is dropped or played as zeros
    /// however late the component is (for exact tests on a loaded machine).
    bool waitForBuffers = false;
};

/// A new driver of that kind. PortAudio's starts the library (silencing its probe messages).
std::unique_ptr<TVxAudioDriver> CreateAudioDriver(
    TVxDriverKind kind, const TVxNullDeviceOptions& nullOptions = {});

/// The driver that components constructed from now on use: set by the program at start (and by
/// tests); without one, `DefaultDriverKind()` is created on first use. Main thread.
std::shared_ptr<TVxAudioDriver> CurrentAudioDriver();
void SetCurrentAudioDriver(std::shared_ptr<TVxAudioDriver> driver);

} // namespace vx
