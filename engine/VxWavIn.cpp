/*
 * Records from an input wave device and pushes each filled buffer down the chain. It keeps the
 * mode, bit and rate properties in step with the wave format, and turns a maximum record time into
 * a byte limit. Open opens the device, then the chain and the notifier, then prepares the buffers;
 * Start resets the per-run counters and queues every buffer before starting the device. Finished
 * buffers reach HandleDone, are trimmed at the run's byte limit by Account, and are queued again
 * while the run lasts. Stops pass through the drain gate: other threads post them, while
 * CompleteStop halts and resets the device, pushes what came back, stops the chain and runs a
 * pending Close.
 */
#include "engine/VxWavIn.h"

#include "core/VxMainThread.h"
#include "core/VxWaveFormat.h"

#include <algorithm>
#include <exception>

namespace vx {

namespace {

constexpr const char* kOpenPrefix = "WaveInOpen:";
constexpr const char* kThreadPrefix = "WaveIn:";

/// Values beyond this many units are treated as this many (no product below overflows).
constexpr std::int64_t kLargestUnits = 10'000'000'000'000;

/// `value` x `multiplier` / `divisor`, rounded half away from zero, for non-negative operands.
std::int64_t ScaleRound(std::int64_t value, std::int64_t multiplier, std::int64_t divisor)
{
    // A non-positive divisor, such as a format whose byte rate is 0, gives 0 instead of a division
    // by zero.
    if (divisor <= 0)
        return 0;
    // Adding half the divisor before the integer division rounds, e.g. ScaleRound(15, 1, 10) = (15
    // + 5) / 10 = 2.
    return (value * multiplier + divisor / 2) / divisor;
}

} // namespace

TVxWaveIn::TVxWaveIn(std::string name)
    : TVxWaveDevice(TVxDeviceDirection::Input, TVxPorts::Output, std::move(name))
{
    // Builds the format from the default fields, so a format is present before any Open.
    BuildFormat();
}

TVxWaveIn::~TVxWaveIn()
{
    MarkDestroying();
    try {
        // CompleteStop runs only if the gate grants the stop at once or drains within
        // kStopTimeout; otherwise the run is left to CloseNow. Exceptions are swallowed so
        // destruction goes on.
        if (IsStarted() || IsPaused()) {
            m_stopping = true;
            if (Gate().RequestStop() || Gate().WaitDrained(kStopTimeout))
                CompleteStop();
        }
    } catch (...) {
    }
    try {
        CloseNow();
    } catch (...) {
    }
}

void TVxWaveIn::Raise(int textNumber, const std::string& message)
{
    throw EVxWaveInError(textNumber, message);
}

// ---- properties -----------------------------------------------------------------------------------

void TVxWaveIn::BuildFormat()
{
    // Any bit setting but b16Bit gives 8 bits, and any mode but mStereo gives one channel.
    const int bits = m_bits == TVxBits::b16Bit ? 16 : 8;
    const int channels = m_mode == TVxMode::mStereo ? 2 : 1;
    SetPWaveFormat(BuildPCMFormat(bits, channels, m_sampleRate));
}

void TVxWaveIn::SetMode(TVxMode mode)
{
    RefuseWhileOpen();
    m_mode = mode;
    BuildFormat();
}

void TVxWaveIn::SetBitLength(TVxBits bits)
{
    RefuseWhileOpen();
    m_bits = bits;
    BuildFormat();
}

void TVxWaveIn::SetSampleRate(int rate)
{
    RefuseWhileOpen();
    // The rate is clamped into [kMinSampleRate, kMaxSampleRate] before the format is rebuilt from
    // it.
    m_sampleRate = std::clamp(rate, kMinSampleRate, kMaxSampleRate);
    BuildFormat();
}

void TVxWaveIn::ChangePWaveFormat(const TVxWaveFormat& format)
{
    // The check compares addresses, so only the installed object itself is skipped; an equal but
    // separate format still goes through.
    if (&format == &PWaveFormat())
        return;
    if (IsOpen())
        Close();
    // Fields are taken only from a valid PCM format. A depth other than 16 maps to 8 bits, and a
    // channel count other than 2 maps to mono. An invalid format is still installed, leaving the
    // fields as they were.
    if (IsValidPCMFormat(format)) {
        m_sampleRate
            = std::clamp<int>(static_cast<int>(format->nSamplesPerSec), kMinSampleRate, kMaxSampleRate);
        m_bits = format->wBitsPerSample == 16 ? TVxBits::b16Bit : TVxBits::b8Bit;
        m_mode = format->nChannels == 2 ? TVxMode::mStereo : TVxMode::mMono;
    }
    TVxWaveDevice::ChangePWaveFormat(format);
    // The block size and byte rate may have changed, so the byte limit is recomputed.
    UpdateByteLimit();
}

void TVxWaveIn::SetMaxRecordTime(std::int64_t value)
{
    // Capping at kLargestUnits keeps the products in UpdateByteLimit from overflowing. Negative
    // values pass unchanged and mean no limit.
    m_maxRecordTime = std::min(value, kLargestUnits);
    UpdateByteLimit();
}

void TVxWaveIn::SetTakeLimit(std::int64_t bytes)
{
    // At least 1 byte, at most kMaxTakeBytes.
    m_takeLimit = std::clamp<std::int64_t>(bytes, 1, kMaxTakeBytes);
}

void TVxWaveIn::UpdateByteLimit()
{
    const TVxWaveFormat& format = PWaveFormat();
    if (m_maxRecordTime < 0 || format.IsMissing() || format->nBlockAlign == 0) {
        m_byteLimit = kNoLimit;
        return;
    }
    const std::int64_t block = format->nBlockAlign;
    std::int64_t bytes = m_maxRecordTime;
    switch (TimeFormat()) {
    case TVxTimeFormats::tfMillisecond:
        // As the milliseconds-to-bytes conversion: rounded, then up to a whole block.
        bytes = ScaleRound(m_maxRecordTime, format->nAvgBytesPerSec, 1000);
        // E.g. 3 ms at 176400 bytes/s with 4-byte blocks: (529200 + 500) / 1000 = 529, raised to
        // 532.
        bytes = (bytes + block - 1) / block * block;
        break;
    case TVxTimeFormats::tfSample:
        bytes = m_maxRecordTime * block;
        break;
    case TVxTimeFormats::tfByte:
        break;
    }
    // Trims the sample and byte cases to whole blocks, e.g. 1001 bytes with 4-byte blocks gives
    // 1000.
    m_byteLimit = bytes - bytes % block;
}

void TVxWaveIn::SetTimeFormat(TVxTimeFormats format)
{
    TVxWaveDevice::SetTimeFormat(format);
    const TVxWaveFormat& wave = PWaveFormat();
    // Without a limit in force there is nothing to convert.
    if (m_maxRecordTime < 0 || m_byteLimit == kNoLimit || wave.IsMissing() || wave->nBlockAlign == 0)
        return;
    // The limit itself stays: only its unit changes.
    switch (format) {
    case TVxTimeFormats::tfMillisecond:
        // E.g. a 532-byte limit at 176400 bytes/s: (532000 + 88200) / 176400 = 3 ms.
        m_maxRecordTime = ScaleRound(m_byteLimit, 1000, wave->nAvgBytesPerSec);
        break;
    case TVxTimeFormats::tfSample:
        m_maxRecordTime = m_byteLimit / wave->nBlockAlign;
        break;
    case TVxTimeFormats::tfByte:
        m_maxRecordTime = m_byteLimit;
        break;
    }
}

std::int64_t TVxWaveIn::Position()
{
    TVxAudioDevice* device = Device();
    const TVxWaveFormat& format = PWaveFormat();
    if (!IsOpen() || !device || format.IsMissing() || m_closing)
        return 0;
    std::int64_t frames = 0;
    // A device error raises instead of returning a stale position.
    if (const TVxDeviceResult result = device->GetPosition(frames); result != kDevOk)
        FailDevice("WaveInGetPosition:", result);
    std::int64_t value = frames;
    switch (TimeFormat()) {
    case TVxTimeFormats::tfMillisecond:
        value = ScaleRound(frames, 1000, format->nSamplesPerSec);
        break;
    case TVxTimeFormats::tfByte:
        value = frames * format->nBlockAlign;
        break;
    case TVxTimeFormats::tfSample:
        break;
    }
    // Frames the device counted past the record limit do not show.
    if (m_maxRecordTime > 0)
        value = std::min(value, m_maxRecordTime);
    return value;
}

// ---- lifecycle ------------------------------------------------------------------------------------

void TVxWaveIn::Open()
{
    CheckOpenable(kOpenPrefix, kWaveTextCannotRecordFormat, kWaveCannotRecordFormatText);
    // A device that is still held is closed first; if that close is deferred behind a pending stop
    // or does not complete, Open returns without opening.
    if (IsOpen() || Device()) {
        Close();
        if (IsOpen() || Device() || m_closing || m_closePending)
            return;
    }
    OpenDevice(kOpenPrefix);
    try {
        TVxCustomSoundComponent::Open(); // the chain opens and takes the effective buffer size
        StartNotifier(kThreadPrefix);
        AllocateBuffers(NumBuffers(), BufferSize());
        for (TVxWaveBufferBlock& buffer : Buffers()) {
            buffer->dwBufferLength = static_cast<std::uint32_t>(BufferSize());
            // Each buffer is prepared with its full size before any run queues it.
            if (const TVxDeviceResult result = Device()->Prepare(*buffer); result != kDevOk)
                FailDevice("WaveInPrepareHeader:", result);
        }
    } catch (...) {
        // A failure after the device opened releases the device, buffers and chain, then rethrows
        // the original error.
        ReleaseAfterFailedOpen();
        throw;
    }
    SetState(kStateOpen);
    Fire(OnOpen);
}

void TVxWaveIn::ReleaseAfterFailedOpen() noexcept
{
    CloseDevice();
    FreeBuffers();
    // A chain failure here is swallowed so the open error is the one raised.
    try {
        TVxCustomSoundComponent::Close();
    } catch (...) {
    }
    SetState(kStateClosed);
}

void TVxWaveIn::Start()
{
    if (!IsOpen())
        Open();
    if (!IsOpen() || IsStarted() || !Device())
        return;
    // Nothing of an earlier run may reach the handler.
    TakeDone(nullptr);
    m_recorded.store(0, std::memory_order_release);
    m_limitReached.store(false, std::memory_order_release);
    m_takeFull.store(false, std::memory_order_release);
    UpdateByteLimit();
    const TVxWaveFormat& format = PWaveFormat();
    const std::int64_t block = format.IsMissing() || format->nBlockAlign == 0 ? 1 : format->nBlockAlign;
    // Rounded down to whole blocks, but at least one block: with 4-byte blocks, 10 gives 8 and 3
    // gives 4.
    const std::int64_t takeLimit = std::max(m_takeLimit - m_takeLimit % block, block);
    // Records which limit is the smaller, so Account sets the matching flag (take full, or record
    // limit reached).
    m_runLimitIsTake = takeLimit < m_byteLimit;
    m_runByteLimit = std::min(takeLimit, m_byteLimit);
    // Clears the stopping state of the previous run.
    Gate().Reset();

    // The chain is ready before the device records its first frame.
    TVxCustomSoundComponent::Start();
    // Set before buffers are queued, because HandleDone queues buffers again only while started.
    AddState(kStateStarted);
    for (TVxWaveBufferBlock& buffer : Buffers()) {
        buffer->dwBufferLength = static_cast<std::uint32_t>(BufferSize());
        if (const TVxDeviceResult result = Device()->AddBuffer(*buffer); result != kDevOk) {
            // A failed queue stops the run, which hands back the queued buffers and stops the
            // chain, before raising.
            Stop();
            FailDevice("WaveInAddBuffer:", result);
        }
    }
    // After Pause before Start, the buffers wait in the device until Restart starts it.
    if (!IsPaused()) {
        if (const TVxDeviceResult result = Device()->Start(); result != kDevOk) {
            Stop();
            FailDevice("WaveInStart:", result);
        }
    }
    Fire(OnStart);
}

void TVxWaveIn::Pause()
{
    if (!IsOpen())
        Open();
    if (!IsOpen() || IsPaused())
        return;
    if (IsStarted()) {
        // The buffer being filled comes back with what it holds and is pushed on as usual.
        if (const TVxDeviceResult result = Device()->Stop(); result != kDevOk)
            FailDevice("WaveInPause:", result);
    }
    AddState(kStatePaused);
    TVxCustomSoundComponent::Pause();
    Fire(OnPause);
}

void TVxWaveIn::Restart()
{
    // Only a started run that is paused can restart.
    if (!IsStarted() || !IsPaused() || !Device())
        return;
    if (const TVxDeviceResult result = Device()->Start(); result != kDevOk)
        FailDevice("WaveInRestart:", result);
    ClearState(kStatePaused);
    TVxCustomSoundComponent::Restart();
    Fire(OnRestart);
}

void TVxWaveIn::Stop()
{
    if (!IsStarted() && !IsPaused())
        return;
    if (!IsMainThreadOrUnbound()) {
        // Completed on the main thread: at once when no handler is in flight, else when the last
        // one leaves (the base posts the stop message then).
        if (Gate().RequestStop())
            PostStopMessage();
        return;
    }
    // Guards re-entry, e.g. an OnStop handler calling Stop returns at once.
    if (m_stopping)
        return;
    m_stopping = true;
    bool granted = Gate().RequestStop();
    // A handler on the notifier ends soon; one on this thread (a handler's event called Stop) can
    // only end after this call returns, so its stop comes back through the stop message.
    if (!granted && m_mainHandlers == 0)
        granted = Gate().WaitDrained(kStopTimeout);
    if (granted) {
        try {
            CompleteStop();
        } catch (...) {
            // Cleared before rethrowing so a later Stop can try again.
            m_stopping = false;
            throw;
        }
    }
    m_stopping = false;
}

void TVxWaveIn::HandleStopMessage()
{
    // A message of a run that has already stopped (and perhaps started again) is stale.
    if (Gate().Stopping() && (IsStarted() || IsPaused()))
        Stop();
}

void TVxWaveIn::CompleteStop()
{
    std::string failure;
    if (TVxAudioDevice* device = Device()) {
        const auto push = [this](const TVxDoneRecord& record) { PushTaken(record); };
        // Halt first: the buffer being filled comes back with what it holds. Everything recorded
        // goes down the chain before the reset hands back the empty buffers.
        const TVxDeviceResult stopped = device->Stop();
        // The first device failure is kept; the reset's failure is recorded only if the halt
        // succeeded.
        if (stopped != kDevOk)
            failure = DeviceErrorText("WaveInStop:", stopped);
        TakeDone(push);
        const TVxDeviceResult reset = device->Reset();
        if (reset != kDevOk && failure.empty())
            failure = DeviceErrorText("WaveInReset:", reset);
        TakeDone(push);
    }
    // Cleared before the chain stops so HandleDone no longer pushes or queues buffers.
    ClearState(kStateStarted | kStatePaused);
    std::exception_ptr chainFailure;
    try {
        TVxCustomSoundComponent::Stop();
    } catch (...) {
        // A chain failure is held until OnStop and a pending close have run, then rethrown last.
        chainFailure = std::current_exception();
    }
    // A device that did not answer may still hold buffers: they stay until it is closed.
    if (!failure.empty())
        ReportError(failure);
    // Reaching the take limit ends the run as a reported error rather than a silent stop.
    if (TakeFull())
        ReportError(PrefixedDeviceText(kThreadPrefix, kWaveTakeFullText));
    Fire(OnStop);
    if (m_closePending) {
        try {
            Close();
        } catch (const std::exception& error) {
            ReportError(error.what());
        }
    }
    if (chainFailure)
        std::rethrow_exception(chainFailure);
}

void TVxWaveIn::Close()
{
    if (!IsOpen() && !Device())
        return;
    if (!IsMainThreadOrUnbound()) {
        PostCloseMessage();
        return;
    }
    if (m_closing)
        return;
    m_closing = true;
    try {
        // If the stop raises, m_closing is reset so Close can be tried again.
        if (IsStarted() || IsPaused())
            Stop();
    } catch (...) {
        m_closing = false;
        throw;
    }
    if (IsStarted() || IsPaused()) {
        // The stop completes when the handler in flight leaves; the close follows it.
        m_closePending = true;
        m_closing = false;
        return;
    }
    CloseNow();
}

void TVxWaveIn::CloseNow()
{
    m_closing = true;
    m_closePending = false;
    // Taken before the device closes, so OnClose fires only when something was open.
    const bool wasOpen = IsOpen() || Device();
    const TVxDeviceResult result = CloseDevice();
    // Kept while a device that did not close may still fill them.
    FreeBuffers();
    std::exception_ptr chainFailure;
    try {
        TVxCustomSoundComponent::Close();
    } catch (...) {
        chainFailure = std::current_exception();
    }
    SetState(kStateClosed);
    m_closing = false;
    if (wasOpen)
        Fire(OnClose);
    // A device that did not answer gets the cannot-close text; other device failures are raised
    // ahead of any chain failure.
    if (result == kDevNoAnswer)
        Fail(kWaveTextCannotClose, PrefixedDeviceText("WaveInClose:", kWaveCannotCloseText));
    if (result != kDevOk)
        FailDevice("WaveInClose:", result);
    if (chainFailure)
        std::rethrow_exception(chainFailure);
}

// ---- buffers --------------------------------------------------------------------------------------

bool TVxWaveIn::Account(TVxWaveBuffer& buffer, bool& reachedNow)
{
    reachedNow = false;
    const std::int64_t before = m_recorded.load(std::memory_order_relaxed);
    // E.g. with a 1000-byte limit, 900 recorded and a 256-byte buffer, the total of 1156 is
    // trimmed by 156, leaving 100 bytes and reaching the limit.
    if (before >= m_runByteLimit) {
        buffer.dwBytesRecorded = 0; // recorded past a limit already reached
        return false;
    }
    std::int64_t total = before + buffer.dwBytesRecorded;
    if (total >= m_runByteLimit) {
        buffer.dwBytesRecorded -= static_cast<std::uint32_t>(total - m_runByteLimit);
        total = m_runByteLimit;
        reachedNow = true;
        (m_runLimitIsTake ? m_takeFull : m_limitReached).store(true, std::memory_order_release);
    }
    m_recorded.store(total, std::memory_order_release);
    // False when nothing is left to push.
    return buffer.dwBytesRecorded > 0;
}

void TVxWaveIn::BufferReady(TVxWaveBuffer& buffer)
{
    bool reached = false;
    if (Account(buffer, reached))
        TVxWaveDevice::BufferReady(buffer);
    // Stopping after the push lets the trimmed last buffer reach the chain; off the main thread
    // the stop is posted.
    if (reached)
        Stop();
}

void TVxWaveIn::PushTaken(const TVxDoneRecord& record)
{
    TVxWaveBuffer* buffer = record.buffer;
    if (!buffer || buffer->dwBytesRecorded == 0)
        return;
    bool reached = false;
    if (!Account(*buffer, reached))
        return;
    // A failure is reported, not raised, so the remaining buffers are still pushed and the device
    // reset goes on.
    try {
        TVxWaveDevice::BufferReady(*buffer);
    } catch (const std::exception& error) {
        ReportError(error.what());
    }
}

void TVxWaveIn::HandleDone(const TVxDoneRecord& record)
{
    TVxWaveBuffer* buffer = record.buffer;
    if (!buffer)
        return;
    const bool onMain = IsMainThread();
    // Counts handlers running on the main thread so Stop does not wait for one that can only end
    // after it returns; the destructor decrements on every exit, exceptions included.
    struct TDepth {
        int* count;
        ~TDepth()
        {
            if (count)
                --*count;
        }
    } depth { onMain ? &m_mainHandlers : nullptr };
    if (onMain)
        ++m_mainHandlers;
    if ((IsStarted() || IsPaused()) && buffer->dwBytesRecorded > 0)
        BufferReady(*buffer);
    if (!IsStarted() || Gate().Stopping())
        return; // the stop takes the buffer back
    if (TVxAudioDevice* device = Device(); device) {
        // A failed queue is reported rather than raised, since the handler may be running on the
        // notifier.
        if (const TVxDeviceResult result = device->AddBuffer(*buffer); result != kDevOk)
            ReportError(DeviceErrorText("WaveInAddBuffer:", result));
    }
}

} // namespace vx
