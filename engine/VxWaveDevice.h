#pragma once
// What the wave output and the wave input share: the properties that pick and shape the device
// (buffer size and count, device number, notification mode, time unit), the state bits, the error
// operation with its prefixes, the open device of the device layer (VxAudioDevice.h), the buffers,
// and the notification side that takes finished buffers back.
//
// Design notes
// - Notification modes. cmWindow: a notifier thread waits for the device and posts to the
//   main-thread executor, where the done handler runs. cmThread: the notifier thread runs the done
//   handler itself (the chain's pulls or pushes then run there). cmCallback is refused: handling a
//   buffer inside the driver's callback would run the chain there; `SetCallBackMode` reports that
//   through OnError and keeps the mode. A main-thread executor must be bound while a device is open.
// - The done handler gets each finished buffer once, in the order the device finished them, as a
//   done record (the buffer and the device frame at which it ended).
// - Deferred stop and close: the drain gate (VxDSPObj.h) covers the stopping state and the handlers
//   in flight. The base enters the gate before it takes a done record and leaves it once the handler
//   returned, so a record is never taken and then dropped: once a stop was asked for, no record is
//   taken any more and they wait for whoever completes the stop (`TakeDone`: an input pushes the
//   audio they hold down its chain, an output drops them before it runs again). A Stop asked for
//   while a handler runs (on the notifier, or on the main thread from inside a handler's event)
//   completes once the last handler left, through the private stop message posted to the main
//   thread. Stop and Close called on other threads are handed to the main thread.
// - No device-layer stop, reset or close runs under a lock of this component (stopping a stream
//   waits for its callback); waits are bounded.
// - Events OnOpen .. OnClose and OnError fire on the main thread; errors raised on the notifier are
//   posted there (ErrorText() holds the message).

#include "core/VxDSPObj.h"
#include "core/VxError.h"
#include "core/VxMainThread.h"
#include "core/VxUtils.h"
#include "core/VxWaveBuffer.h"
#include "engine/VxAudioDevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx {

// Library texts of the wave output and input (number, text).
inline constexpr int kWaveTextPropertyWhileOpen = 28060;
inline constexpr const char* kWavePropertyWhileOpenText = "Change to property while device was open";
inline constexpr int kWaveTextNoPlayingDevice = 28061;
inline constexpr const char* kWaveNoPlayingDeviceText = "No wave audio playing device found";
inline constexpr int kWaveTextNoRecordingDevice = 28062;
inline constexpr const char* kWaveNoRecordingDeviceText = "No wave audio recording device found";
inline constexpr int kWaveTextInvalidDeviceId = 28063;
inline constexpr const char* kWaveInvalidDeviceIdText = "Invalid DeviceID";
inline constexpr int kWaveTextNoHeaderMemory = 28064;
inline constexpr const char* kWaveNoHeaderMemoryText = "Unable to allocate memory for wave header";
inline constexpr int kWaveTextFreeHeaderMemory = 28065;
inline constexpr const char* kWaveFreeHeaderMemoryText = "Unable to free header memory";
inline constexpr int kWaveTextCannotPlayFormat = 28066;
inline constexpr const char* kWaveCannotPlayFormatText = "The actual device can't play this format";
inline constexpr int kWaveTextCannotRecordFormat = 28067;
inline constexpr const char* kWaveCannotRecordFormatText = "The actual device can't record this format";
inline constexpr int kWaveTextCannotStart = 28080;
inline constexpr const char* kWaveCannotStartText = "Unable to start device";
inline constexpr int kWaveTextFillError = 28081;
inline constexpr const char* kWaveFillErrorText = "Error filling wave buffer";
inline constexpr int kWaveTextCannotOpen = 28082;
inline constexpr const char* kWaveCannotOpenText = "Unable to open device";
inline constexpr int kWaveTextCannotClose = 28083;
inline constexpr const char* kWaveCannotCloseText = "Unable to close device";
inline constexpr int kWaveTextCallBackMode = 28084;
inline constexpr const char* kWaveCallBackModeText
    = "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under Windows 95";
inline constexpr int kWaveTextDeviceError = 28085; ///< a prefix and the driver's text
inline constexpr const char* kWaveUnknownErrorText = "Specified error number is out of range (unknown error)";
inline constexpr int kWaveTextNoThread = 28088;
inline constexpr const char* kWaveNoThreadText = "Could not create thread";
inline constexpr int kWaveTextInvalidFormat = 28089;
inline constexpr const char* kWaveInvalidFormatText = "Invalid wave format";

/// `prefix` + "\n\r" + `text`: how a failing device step is reported ("WaveOutOpen:\n\r...").
std::string PrefixedDeviceText(const char* prefix, const std::string& text);

class TVxWaveDevice : public TVxCustomSoundComponent {
public:
    using TNotifyEvent = std::function<void(TVxWaveDevice& sender)>;

    static constexpr std::int32_t kMinBufferSize = 32;
    static constexpr int kDefaultNumBuffers = 10;
    static constexpr int kMinNumBuffers = 2;
    static constexpr int kMaxNumBuffers = 500;
    /// How long Open waits for the notifier to come up, and Close for it to end.
    static constexpr std::chrono::milliseconds kThreadTimeout { 5000 };

    // State bits.
    static constexpr std::uint8_t kStateClosed = 1;
    static constexpr std::uint8_t kStateOpen = 2;
    static constexpr std::uint8_t kStateStarted = 4;
    static constexpr std::uint8_t kStatePaused = 8;

    /// Takes `CurrentAudioDriver()` and device 0 (its product name, or the "no device" text).
    TVxWaveDevice(TVxDeviceDirection direction, TVxPorts ports, std::string name);
    /// Ends the notifier and closes the device without events; the derived class closes itself
    /// (with its chain) in its own destructor first.
    ~TVxWaveDevice() override;

    // ---- properties (main thread; each setter but TimeFormat fails with "Change to property while
    // device was open" while open) ----

    /// A value other than the current one is raised to at least kMinBufferSize bytes.
    void SetBufferSize(std::int32_t bytes) override;
    /// Buffers queued on the device: values below kMinNumBuffers are ignored, values above
    /// kMaxNumBuffers become kMaxNumBuffers.
    int NumBuffers() const noexcept { return m_numBuffers; }
    void SetNumBuffers(int count);
    /// Device number: kMapperId (-1) the default device, kInvalidId (-2) none; a number outside
    /// -1 .. DeviceCount()-1 is stored as kInvalidId. Sets ProductName.
    TVxDeviceId DeviceID() const noexcept { return m_deviceId; }
    void SetDeviceID(TVxDeviceId id);
    /// The selected device's name; "No wave audio playing/recording device found" when there is none.
    const std::string& ProductName() const noexcept { return m_productName; }
    TVxCBMode CallBackMode() const noexcept { return m_callBackMode; }
    /// cmCallback is refused through OnError (the mode stays).
    void SetCallBackMode(TVxCBMode mode);
    TVxTimeFormats TimeFormat() const noexcept { return m_timeFormat; }
    virtual void SetTimeFormat(TVxTimeFormats format) { m_timeFormat = format; }
    /// The driver the device is opened through; setting it re-applies DeviceID.
    TVxAudioDriver& Driver() const noexcept { return *m_driver; }
    void SetDriver(std::shared_ptr<TVxAudioDriver> driver);
    /// Devices of this direction the driver offered when it was set.
    int DeviceCount() const noexcept { return m_deviceCount; }

    // ---- state ----

    std::uint8_t State() const noexcept { return m_state.load(std::memory_order_acquire); }
    bool IsOpen() const noexcept { return (State() & (kStateOpen | kStateStarted | kStatePaused)) != 0; }
    bool IsStarted() const noexcept { return (State() & kStateStarted) != 0; }
    bool IsPaused() const noexcept { return (State() & kStatePaused) != 0; }
    /// The message of the last failure, raised or reported. Main thread.
    const std::string& ErrorText() const noexcept { return m_errorText; }
    /// The open device's gaps (output) and dropped periods (input); 0 while closed.
    std::int64_t Underruns() const noexcept;
    std::int64_t Overruns() const noexcept;

    TNotifyEvent OnOpen;
    TNotifyEvent OnStart;
    TNotifyEvent OnPause;
    TNotifyEvent OnRestart;
    TNotifyEvent OnStop;
    TNotifyEvent OnClose;
    TNotifyEvent OnError;

protected:
    TVxDeviceDirection Direction() const noexcept { return m_direction; }

    // ---- the error operation ----

    /// Fires OnError (main thread), then raises the class's exception.
    [[noreturn]] void Fail(int textNumber, const std::string& message);
    /// `prefix` + the driver's text for `code` (or the unknown-error text), through Fail.
    [[noreturn]] void FailDevice(const char* prefix, TVxDeviceResult code);
    std::string DeviceErrorText(const char* prefix, TVxDeviceResult code) const;
    /// Fires OnError with `message` without raising: at once on the main thread, posted from others.
    void ReportError(const std::string& message);
    /// Throws the class's exception (EVxWaveOutError, EVxWaveInError).
    [[noreturn]] virtual void Raise(int textNumber, const std::string& message) = 0;

    // ---- the device ----

    /// The checks before an open: some device, a valid number, a format, and one the device takes
    /// (the query, and for PCM inside the rate bands the capability bits). Fails with
    /// `prefix` + `cannotText` (number `cannotNumber`) for a format the device refuses.
    void CheckOpenable(const char* prefix, int cannotNumber, const char* cannotText);
    /// Opens the device with the component's format; fails with `prefix` + the driver's text.
    void OpenDevice(const char* prefix);
    /// The open device, or null. Its control functions: main thread (and the done handler).
    TVxAudioDevice* Device() const noexcept { return m_device.get(); }
    /// Ends the notifier, then closes and frees the device: every buffer it held is back.
    /// kDevNoAnswer (device kept) when the notifier did not end in time. Main thread, no lock held.
    TVxDeviceResult CloseDevice() noexcept;

    // ---- buffers ----

    /// The buffer records (allocated by the derived class; freed only while the device holds none).
    std::vector<TVxWaveBufferBlock>& Buffers() noexcept { return m_buffers; }
    /// Makes `count` buffers of `bytes` each; fails with "Unable to allocate memory for wave header".
    void AllocateBuffers(int count, std::int32_t bytes);
    /// Frees the buffers unless the device still holds one; false (nothing freed) then.
    bool FreeBuffers() noexcept;

    // ---- notification ----

    /// Starts the notifier (both modes); fails with `prefix` + "Could not create thread".
    void StartNotifier(const char* prefix);
    /// Ends it (bounded); true when it ended.
    bool EndNotifier() noexcept;
    /// One finished buffer: on the notifier (cmThread) or the main thread (cmWindow), inside the
    /// drain gate (entered by the base; a handler may enter it again). Must not throw.
    virtual void HandleDone(const TVxDoneRecord& record) = 0;
    /// The done records waiting now, in order, handed to `take`. Main thread, only while nobody
    /// else takes them: after `Gate().RequestStop()` returned true (no handler in flight, and none
    /// takes a record until the gate is reset) or while the notifier is not running. Call it before
    /// `Gate().Reset()` lets the handler run again, so that no record of an earlier run reaches it.
    /// Returns how many were taken.
    int TakeDone(const std::function<void(const TVxDoneRecord&)>& take);
    /// The private stop message reached the main thread.
    virtual void HandleStopMessage() { Stop(); }
    /// Runs the done handler for every record waiting now. The notifier's thread, or the main
    /// thread in window mode.
    void DrainDone();
    /// Posts the private stop message (any thread, never waits).
    void PostStopMessage() noexcept;
    /// Hands Close to the main thread.
    void PostCloseMessage() noexcept;
    /// Handlers in flight and the stopping state (see the design notes).
    TVxDrainGate& Gate() noexcept { return m_gate; }

    void SetState(std::uint8_t state) noexcept { m_state.store(state, std::memory_order_release); }
    void AddState(std::uint8_t bits) noexcept { m_state.fetch_or(bits, std::memory_order_acq_rel); }
    void ClearState(std::uint8_t bits) noexcept
    {
        m_state.fetch_and(static_cast<std::uint8_t>(~bits), std::memory_order_acq_rel);
    }
    /// Fires `event` unless the component is being destroyed.
    void Fire(const TNotifyEvent& event);
    /// Fails with "Change to property while device was open" while open.
    void RefuseWhileOpen();

private:
    class TNotifier;
    friend class TNotifier;

    void NotifierLoop(const TNotifier& notifier);
    /// Takes and handles the waiting records inside the gate until none waits or a stop was asked
    /// for. `stop` ends it early (the notifier terminating).
    void HandleWaiting(TVxAudioDevice& device, const std::function<bool()>& stop);
    void Dispatch(int kind);
    std::string NoDeviceText() const;

    const TVxDeviceDirection m_direction;
    std::shared_ptr<TVxAudioDriver> m_driver;
    int m_deviceCount = 0;
    int m_numBuffers = kDefaultNumBuffers;
    TVxDeviceId m_deviceId = 0;
    std::string m_productName;
    TVxCBMode m_callBackMode = TVxCBMode::cmWindow;
    TVxTimeFormats m_timeFormat = TVxTimeFormats::tfByte;
    std::atomic<std::uint8_t> m_state { kStateClosed };
    std::string m_errorText;

    // The buffers outlive the device: a device that could not be closed in time is closed by its
    // own destructor before the memory it may still fill goes.
    std::vector<TVxWaveBufferBlock> m_buffers;
    std::unique_ptr<TVxAudioDevice> m_device;
    TVxDrainGate m_gate;
    std::unique_ptr<TNotifier> m_notifier;

    std::mutex m_postedErrorMutex;
    std::string m_postedError; ///< guarded by m_postedErrorMutex

    enum : int { kDoneEvent, kStopEvent, kCloseEvent, kErrorEvent };
    TVxPostedEvents m_events; // last: its calls never run once it is gone
};

} // namespace vx
