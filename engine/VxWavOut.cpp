#include "engine/VxWavOut.h"

#include <algorithm>
#include <thread>

namespace vx {

namespace {

constexpr const char* kOpenPrefix = "WaveOutOpen:";
constexpr const char* kClosePrefix = "WaveOutClose:";
constexpr const char* kWritePrefix = "WaveOutWrite:";
constexpr const char* kResetPrefix = "WaveOutReset:";
constexpr const char* kStartPrefix = "WaveOutStart:";
constexpr const char* kThreadPrefix = "WaveOut:";

} // namespace

// ---- position wraps -------------------------------------------------------------------------------

void TVxPositionWraps::Observe(std::int64_t raw) noexcept
{
    constexpr std::int64_t kLowBits = 0xFFFFF;
    if (raw < m_last && m_last - raw >= 65535) {
        // The counter ran through every value up to the last one with its low 20 bits set, then
        // started again at 0: that many values, one more than the largest.
        m_modulus = (m_last | kLowBits) + 1;
        ++m_count;
    }
    m_last = raw;
}

// ---- construction and properties ------------------------------------------------------------------

TVxWaveOut::TVxWaveOut(std::string name)
    : TVxWaveDevice(TVxDeviceDirection::Output, TVxPorts::Both, std::move(name))
{
}

TVxWaveOut::~TVxWaveOut()
{
    MarkDestroying();
    // The notifier ends first (a handler in flight finishes), then the device gives every buffer
    // back; only then may the chain and the buffers go.
    CloseDevice();
    try {
        Close();
    } catch (...) {
    }
}

void TVxWaveOut::Raise(int textNumber, const std::string& message)
{
    throw EVxWaveOutError(textNumber, message);
}

void TVxWaveOut::SetLooping(bool looping) noexcept
{
    m_looping.store(looping, std::memory_order_relaxed);
    m_loopsLeft.store(LoopCount(), std::memory_order_relaxed);
}

void TVxWaveOut::SetLoopCount(std::uint16_t count) noexcept
{
    m_loopCount.store(count, std::memory_order_relaxed);
    m_loopsLeft.store(count, std::memory_order_relaxed);
}

// ---- lifecycle ------------------------------------------------------------------------------------

void TVxWaveOut::Open()
{
    if (IsOpen()) {
        Close();
        if (IsOpen() || m_closing)
            return;
    }
    CheckOpenable(kOpenPrefix, kWaveTextCannotPlayFormat, kWaveCannotPlayFormatText);
    m_closing = m_closePending = false;
    m_resetting.store(false);
    m_finished.store(false);
    TVxCustomSoundComponent::Open();
    try {
        OpenDevice(kOpenPrefix);
        Device()->Stop(); // nothing plays until Start has queued its buffers
        m_popped = 0;
        m_written.store(0);
        m_skipThrough.store(0);
        StartNotifier(kThreadPrefix);
    } catch (...) {
        CloseDevice();
        TVxCustomSoundComponent::Close();
        throw;
    }
    SetState(kStateOpen);
    Fire(OnOpen);
}

void TVxWaveOut::Close()
{
    if (!IsMainThreadOrUnbound()) {
        // No buffer is handled from now on; the close itself belongs to the main thread.
        if (IsStarted())
            Gate().RequestStop();
        PostCloseMessage();
        return;
    }
    if (!IsOpen() && !Device() && !Opened())
        return;
    if (m_closing && !m_closePending)
        return;
    m_closing = true;
    m_closePending = false;
    if (IsStarted() || IsPaused() || m_preloading)
        Stop();
    if (IsStarted() || IsPaused() || m_preloading) {
        m_closePending = true; // the stop completes later and closes then
        return;
    }
    const TVxDeviceResult result = CloseDevice();
    if (result == kDevNoAnswer) {
        m_closing = false;
        ReportError(PrefixedDeviceText(kClosePrefix, kWaveCannotCloseText));
        return;
    }
    FreeBuffers();
    m_order.clear();
    ClearPosition();
    SetState(kStateClosed);
    try {
        TVxCustomSoundComponent::Close();
    } catch (const std::exception& error) {
        ReportError(error.what());
    }
    m_closing = false;
    Fire(OnClose);
    if (result != kDevOk)
        ReportError(DeviceErrorText(kClosePrefix, result)); // a capture that could not be finished
}

void TVxWaveOut::Start()
{
    if (!IsOpen())
        Open();
    if (!IsOpen() || IsStarted() || m_preloading)
        return;
    // Buffers a timed-out stop had to leave with the device must be back before they are queued.
    if (Device()->Held() > 0 && !ResetDevice())
        Fail(kWaveTextCannotStart, PrefixedDeviceText(kStartPrefix, kWaveCannotStartText));
    ClearPosition();
    m_loopsLeft.store(LoopCount());
    m_finished.store(false);
    m_resetting.store(false);
    m_stopAfterPreload = false;
    Gate().Reset();
    Device()->Stop();
    TVxCustomSoundComponent::Start();
    int written = 0;
    m_preloading = true;
    try {
        if (Buffers().empty())
            AllocateBuffers(NumBuffers(), BufferSize());
        m_order.assign(Buffers().size(), nullptr);
        written = Refill(true);
    } catch (...) {
        m_preloading = false;
        ResetDevice();
        TVxCustomSoundComponent::Stop();
        throw;
    }
    m_preloading = false;
    if (written == 0) {
        TVxCustomSoundComponent::Stop();
        if (m_stopAfterPreload) {
            // Stopped before anything was queued: nothing failed.
            m_stopAfterPreload = false;
            if (m_closePending)
                Close();
            return;
        }
        Fail(kWaveTextCannotStart, PrefixedDeviceText(kStartPrefix, kWaveCannotStartText));
    }
    AddState(kStateStarted);
    if (!IsPaused())
        Device()->Start();
    Fire(OnStart);
    if (m_stopAfterPreload) {
        m_stopAfterPreload = false;
        Stop();
    }
}

void TVxWaveOut::Pause()
{
    if (!IsOpen())
        Open();
    if (!IsOpen() || IsPaused())
        return;
    if (IsStarted()) {
        Device()->Stop();
        // An output fed by another device gives its buffers back: what they hold is stale by the
        // time it plays on. Restart queues fresh ones.
        if (FedByDevice() && ExcludeHandlers()) {
            {
                std::lock_guard lock(m_positionLock);
                m_positionOffset += RawPosition();
                m_wraps.DeviceReset();
            }
            ResetDevice();
        }
    }
    AddState(kStatePaused);
    TVxCustomSoundComponent::Pause();
    Fire(OnPause);
}

void TVxWaveOut::Restart()
{
    if (!IsStarted() || !IsPaused())
        return;
    const bool refill = m_resetting.load();
    ClearState(kStatePaused);
    TVxCustomSoundComponent::Restart();
    int written = 0;
    if (refill) {
        AllowHandlers();
        written = Refill(false);
    }
    Device()->Start();
    Fire(OnRestart);
    if (refill && written == 0)
        Stop();
}

void TVxWaveOut::Stop()
{
    if (!IsMainThreadOrUnbound()) {
        if (Gate().RequestStop())
            PostStopMessage();
        return;
    }
    if (m_preloading) {
        m_stopAfterPreload = true;
        return;
    }
    if ((!IsStarted() && !IsPaused()) || m_stopping)
        return;
    if (!Gate().RequestStop())
        return; // a handler is in flight: the last one to leave posts the stop
    CompleteStop();
}

void TVxWaveOut::CompleteStop()
{
    m_stopping = true;
    ClearState(kStateStarted | kStatePaused);
    const bool back = ResetDevice();
    // The records of this run wait in the device (no handler takes one once a stop was asked for):
    // none may reach the next run.
    m_popped += TakeDone(nullptr);
    try {
        TVxCustomSoundComponent::Stop();
    } catch (const std::exception& error) {
        ReportError(error.what());
    }
    if (back && FreeBuffers())
        m_order.clear();
    m_stopping = false;
    Fire(OnStop);
    if (m_closePending)
        Close();
}

void TVxWaveOut::Reload()
{
    if ((!IsStarted() && !IsPaused()) || m_resetting.load() || !ExcludeHandlers())
        return;
    ResetDevice();
    ClearPosition();
    TVxCustomSoundComponent::Reset();
    AllowHandlers();
    m_finished.store(false);
    const int written = Refill(false);
    if (!IsPaused())
        Device()->Start();
    if (written == 0)
        Stop();
}

// ---- handlers and the device ----------------------------------------------------------------------

bool TVxWaveOut::ExcludeHandlers()
{
    // From inside a handler's own event the handler would go on with buffers taken from under it.
    if (m_handlerThread.load() == std::this_thread::get_id())
        return false;
    const bool excluded = MainThreadWait(
        [this] {
            if (!m_handlerLock.try_lock())
                return false;
            m_resetting.store(true);
            m_handlerLock.unlock();
            return true;
        },
        kStopTimeout);
    if (!excluded)
        m_resetting.store(true); // a pull that hangs: it queues nothing once it is back
    return true;
}

void TVxWaveOut::AllowHandlers()
{
    m_resetting.store(false);
}

bool TVxWaveOut::ResetDevice()
{
    TVxAudioDevice* device = Device();
    if (!device)
        return true;
    device->Stop();
    const TVxDeviceResult result = device->Reset();
    // Every record of a buffer queued so far is stale now, whenever the handler takes it.
    m_skipThrough.store(m_written.load());
    {
        std::lock_guard lock(m_positionLock);
        m_wraps.DeviceReset();
    }
    if (result != kDevOk) {
        ReportError(DeviceErrorText(kResetPrefix, result));
        return false;
    }
    if (!MainThreadWait([device] { return device->Held() == 0; }, kStopTimeout)) {
        ReportError(DeviceErrorText(kResetPrefix, kDevNoAnswer));
        return false;
    }
    return true;
}

void TVxWaveOut::BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers)
{
    buffer.RequestBytes(static_cast<std::uint32_t>(BufferSize()));
    const bool looping = Looping();
    buffer.LoopFlag = looping;
    buffer.Wrapped = false;
    if (looping) {
        buffer.LoopCount = LoopCount();
        buffer.LoopsLeft = m_loopsLeft.load(std::memory_order_relaxed);
    }
    TVxDSPComponent::BufferLoad(buffer, moreBuffers);
}

std::uint32_t TVxWaveOut::Load(TVxWaveBuffer& buffer)
{
    bool more = false;
    BufferLoad(buffer, more);
    // The device takes whole frames only.
    const std::uint32_t block = std::max<std::uint32_t>(Device()->Format()->nBlockAlign, 1);
    const std::uint32_t bytes = std::min(buffer.dwBytesRecorded, buffer.Capacity) / block * block;
    buffer.dwBufferLength = bytes;
    if (buffer.LoopFlag)
        m_loopsLeft.store(buffer.LoopsLeft, std::memory_order_relaxed);
    m_moreBuffers.store(more && bytes > 0);
    if (bytes == 0 && more && !Gate().Stopping())
        ReportError(kWaveFillErrorText);
    return bytes;
}

bool TVxWaveOut::Write(TVxWaveBuffer& buffer, bool raising)
{
    if (OnBufferFilled)
        OnBufferFilled(*this, buffer);
    if (m_finished.load())
        return false;
    const TVxDeviceResult result = Device()->AddBuffer(buffer);
    if (result != kDevOk) {
        if (raising)
            FailDevice(kWritePrefix, result);
        ReportError(DeviceErrorText(kWritePrefix, result));
        return false;
    }
    buffer.dwBytesRecorded = buffer.dwBufferLength;
    if (!m_order.empty())
        m_order[m_orderWritten % m_order.size()] = &buffer;
    ++m_orderWritten;
    m_written.fetch_add(1);
    return true;
}

// Loads and queues the buffers in order while loads deliver audio. Main thread, with no handler at
// work on the buffers (preload, Reload, Restart after a reset).
int TVxWaveOut::Refill(bool raising)
{
    m_orderDone = m_orderWritten = 0;
    m_moreBuffers.store(true);
    int written = 0;
    for (TVxWaveBufferBlock& block : Buffers()) {
        if (!m_moreBuffers.load() || (m_preloading && m_stopAfterPreload))
            break;
        TVxWaveBuffer& buffer = *block;
        if ((buffer.dwFlags & kWaveHdrPrepared) == 0)
            Device()->Prepare(buffer);
        if (Load(buffer) < 1 || !Write(buffer, raising))
            break;
        ++written;
    }
    return written;
}

void TVxWaveOut::HandleDone(const TVxDoneRecord& record)
{
    bool finish = false;
    {
        std::lock_guard lock(m_handlerLock);
        if (++m_popped <= m_skipThrough.load())
            return; // given back by a reset: the buffer is no longer the handler's
        if (m_resetting.load() || m_finished.load() || !IsStarted() || !Gate().Enter())
            return;
        m_handlerThread.store(std::this_thread::get_id());
        try {
            ProcessDone(record);
        } catch (const std::exception& error) {
            ReportError(error.what());
        }
        m_handlerThread.store(std::thread::id {});
        // Every buffer queued came back: no record will come to call the handler again.
        finish = !m_resetting.load() && (Gate().Stopping() || m_popped >= m_written.load());
        if (finish) {
            m_finished.store(true);
            Gate().RequestStop();
        }
    }
    if (finish)
        Device()->Stop();
    if (Gate().Leave())
        PostStopMessage();
}

void TVxWaveOut::ProcessDone(const TVxDoneRecord& record)
{
    TVxWaveBuffer& buffer = *record.buffer;
    ++m_orderDone;
    buffer.NextBuffer
        = m_orderDone < m_orderWritten && !m_order.empty() ? m_order[m_orderDone % m_order.size()] : nullptr;
    TVxDSPComponent::BufferReady(buffer);
    {
        std::lock_guard lock(m_positionLock);
        m_wraps.Observe(RawPosition());
    }
    if (Gate().Stopping() || m_resetting.load())
        return;
    if (buffer.Wrapped) {
        // The next pass began playing where this buffer ended.
        buffer.Wrapped = false;
        if (buffer.LoopFlag) {
            {
                std::lock_guard lock(m_positionLock);
                m_loopBase = ContinuousFrames(record.endFrame);
            }
            Fire(OnLooping);
        }
    }
    if (!m_moreBuffers.load() || Gate().Stopping() || m_resetting.load())
        return;
    if (Load(buffer) < 1)
        return;
    if (!Gate().Stopping() && !m_resetting.load())
        Write(buffer, false);
}

// ---- position -------------------------------------------------------------------------------------

void TVxWaveOut::ClearPosition() noexcept
{
    std::lock_guard lock(m_positionLock);
    m_wraps.Clear();
    m_loopBase = 0;
    m_positionOffset = 0;
}

std::int64_t TVxWaveOut::ContinuousFrames(std::int64_t raw) const noexcept
{
    return m_wraps.WrappedFrames() + m_positionOffset + raw;
}

std::int64_t TVxWaveOut::RawPosition() const noexcept
{
    std::int64_t frames = 0;
    if (const TVxAudioDevice* device = Device())
        device->GetPosition(frames);
    return frames;
}

std::int64_t TVxWaveOut::Position() const
{
    if (!IsOpen() || m_closing || !Device() || PWaveFormat().IsMissing())
        return 0;
    const std::int64_t raw = RawPosition();
    std::int64_t frames = 0;
    {
        std::lock_guard lock(m_positionLock);
        frames = std::max<std::int64_t>(ContinuousFrames(raw) - m_loopBase, 0);
    }
    const TWaveFormatEx& format = *PWaveFormat();
    switch (TimeFormat()) {
    case TVxTimeFormats::tfSample:
        return frames;
    case TVxTimeFormats::tfByte:
        return frames * format.nBlockAlign;
    case TVxTimeFormats::tfMillisecond:
        if (format.nSamplesPerSec == 0)
            return 0;
        return (frames * 1000 + format.nSamplesPerSec / 2) / format.nSamplesPerSec;
    }
    return frames;
}

} // namespace vx
