/*
 * Holds the shared parts of the device layer: the texts of the layer's codes, the format
 * capability bit, the state checks of an open device, and the choice of the current driver.
 * TVxAudioDevice keeps the open flag and hands buffer bookkeeping, running state and position to
 * its TVxDeviceQueue, while subclasses supply CloseStream. A buffer must be prepared before
 * AddBuffer takes it. After Close, every control call except Unprepare and Close returns
 * kDevInvalidHandle. The current driver is created on first use and kept until
 * SetCurrentAudioDriver replaces it.
 */
#include "engine/VxAudioDevice.h"

#include "engine/VxNullDevice.h"
#include "engine/VxPortAudio.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vx {

std::string_view DeviceResultText(TVxDeviceResult code) noexcept
{
    switch (code) {
    case kDevOk:
        return "The operation succeeded";
    case kDevError:
        return "Unspecified device error";
    case kDevBadDeviceId:
        return "The device identifier is out of range";
    case kDevInvalidHandle:
        return "The device is not open";
    case kDevNoDriver:
        return "No device driver is present";
    case kDevNoMemory:
        return "Unable to allocate memory for the device";
    case kDevInvalidParam:
        return "An invalid parameter was passed to the device";
    case kDevBadFormat:
        return "The device cannot use this wave format";
    case kDevStillQueued:
        return "The buffer is still queued on the device";
    case kDevUnprepared:
        return "The buffer has not been prepared";
    case kDevQueueFull:
        return "The device holds as many buffers as it can";
    case kDevNoAnswer:
        return "The device did not answer in time";
    case kDevCaptureFailed:
        return "The capture file could not be written";
    case kDevSourceFailed:
        return "The input file cannot be read in the recording's format";
    // Negative driver codes and unknown codes give an empty view, which GetErrorText treats as no
    // text.
    default:
        return {};
    }
}

std::uint32_t FormatCapabilityBit(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) noexcept
{
    // Formats outside 1–2 channels, 8 or 16 bits, or 8000–48000 Hz have no bit.
    if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate < 8000 || rate > 48000)
        return 0;
    const unsigned band = rate <= 11025 ? 0 : rate <= 22050 ? 1 : 2;
    const unsigned within = (channels == 2 ? 1u : 0u) + (bits == 16 ? 2u : 0u);
    // There are four bits per rate band: mono 8, stereo 8, mono 16, stereo 16. For example, 44100
    // Hz stereo 16-bit gives band 2 and within 3, so bit 11, which is 0x0800 (kFormat4S16).
    return 1u << (band * 4 + within);
}

// ---- the open device ------------------------------------------------------------------------------

TVxAudioDevice::TVxAudioDevice(TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format)
    : m_queue(direction, format.IsMissing() ? 1u : format->nBlockAlign)
    , m_id(id)
    , m_format(format)
{
}

TVxDeviceResult TVxAudioDevice::Prepare(TVxWaveBuffer& buffer) noexcept
{
    if (!m_open)
        return kDevInvalidHandle;
    if (TVxDeviceQueue::IsQueued(buffer))
        return kDevStillQueued;
    buffer.dwFlags |= kWaveHdrPrepared;
    return kDevOk;
}

TVxDeviceResult TVxAudioDevice::Unprepare(TVxWaveBuffer& buffer) noexcept
{
    // There is no open check, so buffers returned by Close can still be unprepared afterwards.
    if (TVxDeviceQueue::IsQueued(buffer))
        return kDevStillQueued;
    buffer.dwFlags &= ~kWaveHdrPrepared;
    return kDevOk;
}

TVxDeviceResult TVxAudioDevice::AddBuffer(TVxWaveBuffer& buffer) noexcept
{
    if (!m_open)
        return kDevInvalidHandle;
    if ((buffer.dwFlags & kWaveHdrPrepared) == 0)
        return kDevUnprepared;
    if (TVxDeviceQueue::IsQueued(buffer))
        return kDevStillQueued;
    // The length must fit the capacity and hold whole frames; with a block align of 4, a length of
    // 1026 is refused.
    if (buffer.lpData == nullptr || buffer.dwBufferLength > buffer.Capacity
        || buffer.dwBufferLength % m_queue.BlockAlign() != 0)
        return kDevInvalidParam;
    return m_queue.Add(buffer) ? kDevOk : kDevQueueFull;
}

TVxDeviceResult TVxAudioDevice::Start() noexcept
{
    if (!m_open)
        return kDevInvalidHandle;
    m_queue.SetRunning(true);
    return kDevOk;
}

TVxDeviceResult TVxAudioDevice::Stop() noexcept
{
    if (!m_open)
        return kDevInvalidHandle;
    // An output stop only pauses the queue. An input stop waits up to kAnswerTimeout, and gives
    // kDevNoAnswer if it runs out.
    if (Direction() == TVxDeviceDirection::Output) {
        m_queue.SetRunning(false);
        return kDevOk;
    }
    return m_queue.StopInput(kAnswerTimeout) ? kDevOk : kDevNoAnswer;
}

TVxDeviceResult TVxAudioDevice::Reset() noexcept
{
    if (!m_open)
        return kDevInvalidHandle;
    return m_queue.Reset(kAnswerTimeout) ? kDevOk : kDevNoAnswer;
}

TVxDeviceResult TVxAudioDevice::GetPosition(std::int64_t& frames) const noexcept
{
    // frames is zeroed first, so a closed device reports 0.
    frames = 0;
    if (!m_open)
        return kDevInvalidHandle;
    frames = m_queue.Position();
    return kDevOk;
}

TVxDeviceResult TVxAudioDevice::Close() noexcept
{
    // A second Close does nothing and succeeds.
    if (!m_open)
        return kDevOk;
    // The flag is cleared first, so control calls are refused from here on. Buffers are returned
    // only after CloseStream has ended the callback.
    m_open = false;
    const TVxDeviceResult result = CloseStream();
    m_queue.ReturnAllAfterClose();
    return result;
}

// ---- drivers --------------------------------------------------------------------------------------

bool TVxAudioDriver::GetErrorText(TVxDeviceResult code, std::string& text)
{
    const std::string_view known = DeviceResultText(code);
    if (known.empty())
        return false;
    text = known;
    return true;
}

std::optional<TVxDriverKind> DriverKindFromName(std::string_view name)
{
    // The match ignores case by lowering a copy; tolower gets unsigned char values.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "null")
        return TVxDriverKind::Null;
    if (lower == "portaudio")
        return TVxDriverKind::PortAudio;
    return std::nullopt;
}

TVxDriverKind DefaultDriverKind()
{
    // An unset variable or an unknown name falls back to PortAudio.
    if (const char* value = std::getenv("TAPEDECK_AUDIO_DRIVER"))
        if (const auto kind = DriverKindFromName(value))
            return *kind;
    return TVxDriverKind::PortAudio;
}

std::unique_ptr<TVxAudioDriver> CreateAudioDriver(TVxDriverKind kind, const TVxNullDeviceOptions& nullOptions)
{
    // Every kind except Null gets PortAudio; nullOptions is used only by the null driver.
    if (kind == TVxDriverKind::Null)
        return std::make_unique<TVxNullDriver>(nullOptions);
    return std::make_unique<TVxPortAudioDriver>();
}

namespace {

std::shared_ptr<TVxAudioDriver>& CurrentDriverSlot()
{
    static std::shared_ptr<TVxAudioDriver> driver;
    return driver;
}

} // namespace

std::shared_ptr<TVxAudioDriver> CurrentAudioDriver()
{
    std::shared_ptr<TVxAudioDriver>& slot = CurrentDriverSlot();
    // This is created only when nothing was set. Callers holding an earlier driver keep it alive
    // after a replacement.
    if (!slot)
        slot = CreateAudioDriver(DefaultDriverKind());
    return slot;
}

void SetCurrentAudioDriver(std::shared_ptr<TVxAudioDriver> driver)
{
    // Setting null makes the next CurrentAudioDriver create the default driver again.
    CurrentDriverSlot() = std::move(driver);
}

} // namespace vx
