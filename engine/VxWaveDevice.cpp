/*
 * Holds the device work shared by wave output and input: property setters that refuse changes
 * while a device is open, the checks and open/close of a device through the driver, the buffer
 * records, and a notifier thread that takes finished buffers back. An open runs CheckOpenable,
 * then OpenDevice, then StartNotifier, which fails without a device; CloseDevice ends the notifier
 * before it frees the device the notifier refers to. In cmThread mode the notifier runs the done
 * handler itself inside the drain gate. In cmWindow mode it posts a done event that Dispatch
 * drains on the main thread. Failures either throw through Fail after OnError fires, or are
 * reported without throwing; reports from other threads are posted to the main thread.
 */
#include "engine/VxWaveDevice.h"

#include "core/VxDSPThread.h"

#include <algorithm>
#include <new>

namespace vx {

std::string PrefixedDeviceText(const char* prefix, const std::string& text)
{
    // For example, "WaveOutOpen:" and "x" give "WaveOutOpen:\n\rx".
    return std::string(prefix) + "\n\r" + text;
}

/// The notification side: waits for the device and hands finished buffers on.
class TVxWaveDevice::TNotifier final : public TVxDSPThread {
public:
    TNotifier(TVxWaveDevice& owner, TVxAudioDevice& device)
        : TVxDSPThread(&owner)
        , m_owner(owner)
        , m_device(device)
    {
    }
    ~TNotifier() override
    {
        // The join here has no time limit, so a notifier that EndNotifier left running is still
        // joined when m_notifier goes, before the device member declared ahead of it.
        Terminate();
        WaitFor();
    }

    TVxAudioDevice& Device() const noexcept { return m_device; }
    std::atomic<bool> ready { false };

protected:
    void Execute() override
    {
        SetThreadPriority(CurrentThreadKernelId(), kWorkerPriority);
        // The release store pairs with the acquire load in StartNotifier's wait; the priority is
        // set before the flag becomes visible.
        ready.store(true, std::memory_order_release);
        // Makes the main thread recheck StartNotifier's wait condition now rather than only at its
        // timeout.
        WakeMainThreadWaiters();
        m_owner.NotifierLoop(*this);
    }
    // Wakes the device's notification wait so the loop can look at Terminated.
    void WakeUp() override { m_device.WakeNotification(); }

private:
    TVxWaveDevice& m_owner;
    TVxAudioDevice& m_device;
};

TVxWaveDevice::TVxWaveDevice(TVxDeviceDirection direction, TVxPorts ports, std::string name)
    : TVxCustomSoundComponent(ports, std::move(name))
    , m_direction(direction)
    , m_events([this](int kind) { Dispatch(kind); })
{
    // Also counts the devices and applies device 0, the default of m_deviceId.
    SetDriver(CurrentAudioDriver());
}

TVxWaveDevice::~TVxWaveDevice()
{
    CloseDevice();
}

// ---- properties -----------------------------------------------------------------------------------

void TVxWaveDevice::RefuseWhileOpen()
{
    // A device kept after a close that timed out still counts as open, even when no state bit says
    // so.
    if (IsOpen() || m_device)
        Fail(kWaveTextPropertyWhileOpen, kWavePropertyWhileOpenText);
}

void TVxWaveDevice::SetBufferSize(std::int32_t bytes)
{
    // Setting the current value returns before the check, so it never fails while open; a new
    // value of 10 becomes 32.
    if (bytes == RequestedBufferSize())
        return;
    RefuseWhileOpen();
    TVxCustomSoundComponent::SetBufferSize(std::max(bytes, kMinBufferSize));
}

void TVxWaveDevice::SetNumBuffers(int count)
{
    RefuseWhileOpen();
    // The open check runs first; 1 is then ignored and 600 is stored as 500.
    if (count < kMinNumBuffers)
        return;
    m_numBuffers = std::min(count, kMaxNumBuffers);
}

std::string TVxWaveDevice::NoDeviceText() const
{
    return m_direction == TVxDeviceDirection::Output ? kWaveNoPlayingDeviceText : kWaveNoRecordingDeviceText;
}

void TVxWaveDevice::SetDeviceID(TVxDeviceId id)
{
    RefuseWhileOpen();
    m_productName = NoDeviceText();
    // With 3 devices, ids -1 to 2 are kept. When GetCaps fails, the id is still stored but the
    // name stays the no-device text.
    if (m_deviceCount > 0 && id >= kMapperId && id < m_deviceCount) {
        TVxDeviceCaps caps;
        if (m_driver->GetCaps(m_direction, id, caps) == kDevOk)
            m_productName = caps.name;
        m_deviceId = id;
    } else {
        m_deviceId = kInvalidId;
    }
}

void TVxWaveDevice::SetCallBackMode(TVxCBMode mode)
{
    RefuseWhileOpen();
    // The mode is left unchanged and nothing is thrown.
    if (mode == TVxCBMode::cmCallback) {
        // Handling buffers inside the driver's callback would run the whole chain there.
        ReportError(kWaveCallBackModeText);
        return;
    }
    m_callBackMode = mode;
}

void TVxWaveDevice::SetDriver(std::shared_ptr<TVxAudioDriver> driver)
{
    if (!driver)
        return;
    // The very first driver, set from the constructor, skips the open check.
    if (m_driver)
        RefuseWhileOpen();
    m_driver = std::move(driver);
    // A negative count from the driver is kept as 0, which later makes CheckOpenable fail.
    m_deviceCount = std::max(m_driver->DeviceCount(m_direction), 0);
    // Re-checks the id against the new count: an id the new driver lacks becomes kInvalidId.
    SetDeviceID(m_deviceId == kInvalidId ? 0 : m_deviceId);
}

std::int64_t TVxWaveDevice::Underruns() const noexcept
{
    return m_device ? m_device->Underruns() : 0;
}

std::int64_t TVxWaveDevice::Overruns() const noexcept
{
    return m_device ? m_device->Overruns() : 0;
}

// ---- errors ---------------------------------------------------------------------------------------

void TVxWaveDevice::Fail(int textNumber, const std::string& message)
{
    // Set before OnError so its handler can read ErrorText.
    m_errorText = message;
    if (OnError && !IsDestroying())
        OnError(*this);
    Raise(textNumber, message);
    throw EVxError(textNumber, message); // for a Raise that forgot to throw
}

std::string TVxWaveDevice::DeviceErrorText(const char* prefix, TVxDeviceResult code) const
{
    std::string text;
    // Used when there is no driver or the driver has no text for the code.
    if (!m_driver || !m_driver->GetErrorText(code, text))
        text = kWaveUnknownErrorText;
    return PrefixedDeviceText(prefix, text);
}

void TVxWaveDevice::FailDevice(const char* prefix, TVxDeviceResult code)
{
    Fail(kWaveTextDeviceError, DeviceErrorText(prefix, code));
}

void TVxWaveDevice::ReportError(const std::string& message)
{
    // Off the main thread only the latest message is kept, so two reports posted before dispatch
    // both fire with the second text.
    if (IsMainThreadOrUnbound()) {
        m_errorText = message;
        Fire(OnError);
        return;
    }
    {
        std::lock_guard lock(m_postedErrorMutex);
        m_postedError = message;
    }
    m_events.Post(kErrorEvent);
}

void TVxWaveDevice::Fire(const TNotifyEvent& event)
{
    if (event && !IsDestroying())
        event(*this);
}

// ---- the device -----------------------------------------------------------------------------------

void TVxWaveDevice::CheckOpenable(const char* prefix, int cannotNumber, const char* cannotText)
{
    // The checks run in order and the first failing one throws.
    if (m_deviceCount <= 0)
        Fail(
            m_direction == TVxDeviceDirection::Output ? kWaveTextNoPlayingDevice : kWaveTextNoRecordingDevice,
            NoDeviceText());
    if (m_deviceId == kInvalidId)
        Fail(kWaveTextInvalidDeviceId, kWaveInvalidDeviceIdText);
    const TVxWaveFormat& format = PWaveFormat();
    if (format.IsMissing())
        Fail(kWaveTextInvalidFormat, PrefixedDeviceText(prefix, kWaveInvalidFormatText));
    TVxDeviceCaps caps;
    bool accepted = m_driver->QueryFormat(m_direction, m_deviceId, format) == kDevOk
        && m_driver->GetCaps(m_direction, m_deviceId, caps) == kDevOk;
    if (accepted && format->wFormatTag == kWaveFormatPCM) {
        // Inside the bands the capability bits decide; a PCM format outside them passed the query.
        const std::uint32_t bit
            = FormatCapabilityBit(format->nSamplesPerSec, format->nChannels, format->wBitsPerSample);
        // A bit of 0 means the PCM format lies outside the bands, so the query's answer stands.
        accepted = bit == 0 || (caps.formats & bit) != 0;
    }
    if (!accepted)
        Fail(cannotNumber, PrefixedDeviceText(prefix, cannotText));
}

void TVxWaveDevice::OpenDevice(const char* prefix)
{
    std::unique_ptr<TVxAudioDevice> device;
    const TVxDeviceResult result = m_driver->Open(m_direction, m_deviceId, PWaveFormat(), device);
    // A driver that reports success but gives no device is treated as kDevError.
    if (result != kDevOk || !device)
        FailDevice(prefix, result == kDevOk ? kDevError : result);
    m_device = std::move(device);
}

TVxDeviceResult TVxWaveDevice::CloseDevice() noexcept
{
    // While the notifier may still run, the device stays allocated and is kept.
    if (!EndNotifier())
        return kDevNoAnswer; // the notifier may still use the device: it is kept
    if (!m_device)
        return kDevOk;
    const TVxDeviceResult result = m_device->Close();
    // Done records still waiting refer to buffers the component keeps; they are simply dropped.
    m_device.reset();
    return result;
}

// ---- buffers --------------------------------------------------------------------------------------

void TVxWaveDevice::AllocateBuffers(int count, std::int32_t bytes)
{
    try {
        // Any earlier records go first, and after a failure none are left. A negative count turns
        // into a huge size, and reserve then throws length_error.
        m_buffers.clear();
        m_buffers.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            m_buffers.emplace_back(bytes);
    } catch (const std::bad_alloc&) {
        m_buffers.clear();
        Fail(kWaveTextNoHeaderMemory, kWaveNoHeaderMemoryText);
    } catch (const std::length_error&) {
        m_buffers.clear();
        Fail(kWaveTextNoHeaderMemory, kWaveNoHeaderMemoryText);
    }
}

bool TVxWaveDevice::FreeBuffers() noexcept
{
    // A single queued buffer stops the whole release.
    for (const TVxWaveBufferBlock& buffer : m_buffers)
        if (!buffer.IsEmpty() && TVxDeviceQueue::IsQueued(*buffer))
            return false;
    m_buffers.clear();
    return true;
}

// ---- notification ---------------------------------------------------------------------------------

void TVxWaveDevice::StartNotifier(const char* prefix)
{
    if (!m_device)
        Fail(kWaveTextNoThread, PrefixedDeviceText(prefix, kWaveNoThreadText));
    try {
        // A failure to create or start the thread leaves m_notifier empty before Fail throws.
        m_notifier = std::make_unique<TNotifier>(*this, *m_device);
        m_notifier->Start();
    } catch (const std::exception&) {
        m_notifier.reset();
        Fail(kWaveTextNoThread, PrefixedDeviceText(prefix, kWaveNoThreadText));
    }
    TNotifier& notifier = *m_notifier;
    // After a timeout m_notifier is still set, so a later CloseDevice ends it.
    if (!MainThreadWait(
            [&notifier] { return notifier.ready.load(std::memory_order_acquire); }, kThreadTimeout))
        Fail(kWaveTextNoThread, PrefixedDeviceText(prefix, kWaveNoThreadText));
}

bool TVxWaveDevice::EndNotifier() noexcept
{
    if (!m_notifier)
        return true;
    m_notifier->Terminate();
    if (!m_notifier->WaitFor(kThreadTimeout))
        return false; // left running rather than freed under it; the destructor joins it
    m_notifier.reset();
    return true;
}

void TVxWaveDevice::NotifierLoop(const TNotifier& notifier)
{
    TVxAudioDevice& device = notifier.Device();
    while (!notifier.Terminated()) {
        // The 100 ms timeout bounds how long a terminate request goes unseen when no wake arrives.
        if (!device.WaitNotification(std::chrono::milliseconds(100)) || notifier.Terminated())
            continue;
        if (m_callBackMode == TVxCBMode::cmThread) {
            HandleWaiting(device, [&notifier] { return notifier.Terminated(); });
        } else {
            // Only Dispatch acts on this event, and it drains only in cmWindow.
            m_events.Post(kDoneEvent);
        }
    }
}

void TVxWaveDevice::HandleWaiting(TVxAudioDevice& device, const std::function<bool()>& stop)
{
    TVxDoneRecord record;
    while (!stop()) {
        // Once a stop was asked for the records stay where they are: the stop takes them.
        if (!m_gate.Enter())
            return;
        const bool took = device.PopDone(record);
        if (took) {
            try {
                HandleDone(record);
            } catch (const std::exception& error) {
                ReportError(error.what());
            } catch (...) {
                ReportError(kWaveUnknownErrorText);
            }
        }
        // True when this was the last handler to leave during a stop; the main thread then
        // completes the stop.
        if (m_gate.Leave())
            PostStopMessage();
        // The gate is left before this return, so an empty queue never holds it.
        if (!took)
            return;
    }
}

void TVxWaveDevice::DrainDone()
{
    if (m_device)
        HandleWaiting(*m_device, [] { return false; });
}

int TVxWaveDevice::TakeDone(const std::function<void(const TVxDoneRecord&)>& take)
{
    int taken = 0;
    TVxDoneRecord record;
    // Records are popped here without the gate, which is why the caller must make sure no handler
    // is taking them.
    while (m_device && m_device->PopDone(record)) {
        ++taken;
        // A null `take` still pops and counts, so it just drops the waiting records.
        if (take)
            take(record);
    }
    return taken;
}

void TVxWaveDevice::PostStopMessage() noexcept
{
    m_events.Post(kStopEvent);
}

void TVxWaveDevice::PostCloseMessage() noexcept
{
    m_events.Post(kCloseEvent);
}

void TVxWaveDevice::Dispatch(int kind)
{
    switch (kind) {
    case kDoneEvent:
        if (m_callBackMode == TVxCBMode::cmWindow)
            DrainDone();
        break;
    case kStopEvent:
        HandleStopMessage();
        break;
    case kCloseEvent:
        Close();
        break;
    case kErrorEvent: {
        std::string message;
        {
            std::lock_guard lock(m_postedErrorMutex);
            // The text is copied under the lock and OnError fires after the lock is released, so a
            // handler may report again without blocking.
            message = m_postedError;
        }
        m_errorText = message;
        Fire(OnError);
        break;
    }
    default:
        break;
    }
}

} // namespace vx
