/*
 * Drives the playback chain (mix engine, ring buffer, wave output, connector) through the wave
 * output alone, and turns the chain's callbacks into the transport's own events and state.
 * PlayRange saves what a start changes, then sets the locator, the play end and the loop start,
 * and starts the device. On a failure, or a stop while preloading, it closes the device and puts
 * the saved values back. The device's open, start, stop and looping callbacks keep m_startPos,
 * m_currentPos, m_started and m_playing in step. The looping callback comes from the audio thread
 * and is posted to the main thread through m_events.
 */
#include "app/Transport.h"

#include "core/VxDSPThread.h"

#include <algorithm>
#include <limits>

namespace vx {

namespace {

// Clamps a 64-bit sample count to 0 .. INT32_MAX: −5 gives 0, and 3000000000 gives 2147483647.
std::int32_t ToFrame(std::int64_t frames) noexcept
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(frames, 0, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

TTransport::TTransport()
    : m_events([this](int kind) { Dispatch(kind); })
{
    // Peak detection feeds TrackPeaks.
    m_mixer.SetDetectPeaks(true);
    m_ring.SetBufferSize(kBufferBytes);
    m_ring.SetNumBuffers(kDefaultPreloadBuffers);
    m_ring.SetQueueMode(TVxQueueMode::qmRead);
    m_out.SetBufferSize(kBufferBytes);
    m_out.SetNumBuffers(kDefaultOutputBuffers);
    // Device callbacks run on the device's own thread, which is why OnLooping only posts.
    m_out.SetCallBackMode(TVxCBMode::cmThread);
    m_out.SetDeviceID(kMapperId);
    m_out.SetTimeFormat(TVxTimeFormats::tfSample);
    Wire();
}

TTransport::~TTransport()
{
    // The window that listened may be half gone: closing reports to nobody.
    OnSetLocator = nullptr;
    OnPlayOpen = OnPlayStart = OnPlayPause = OnPlayRestart = OnLooped = OnPlayStop = OnPlayClose = nullptr;
    OnError = nullptr;
    m_out.Close();
}

void TTransport::Wire()
{
    // Data flows from the mixer into the ring, from the ring into the device, and from the device
    // into the connector.
    m_ring.SetInput(&m_mixer);
    m_out.SetInput(&m_ring);
    m_connector.SetInput(&m_out);

    m_out.OnOpen = [this](TVxWaveDevice&) { WaveOutOpen(); };
    m_out.OnStart = [this](TVxWaveDevice&) { WaveOutStart(); };
    m_out.OnPause = [this](TVxWaveDevice&) {
        if (OnPlayPause)
            OnPlayPause();
    };
    m_out.OnRestart = [this](TVxWaveDevice&) {
        if (OnPlayRestart)
            OnPlayRestart();
    };
    m_out.OnStop = [this](TVxWaveDevice&) { WaveOutStop(); };
    m_out.OnClose = [this](TVxWaveDevice&) {
        if (OnPlayClose)
            OnPlayClose();
    };
    m_out.OnError = [this](TVxWaveDevice& sender) {
        // A start reports its failure itself, once.
        if (!m_starting)
            Report(sender.ErrorText());
    };
    // audio thread: hands the pass over without waiting or allocating
    m_out.OnLooping = [this](TVxWaveDevice&) { m_events.Post(kLoopingEvent); };
    m_ring.OnEmpty = [this](TVxRingBuffer&) { PlayRingBufferEmpty(); };
    m_ring.OnError = [this](TVxRingBuffer&, const std::string& message) { Report(message); };
}

void TTransport::SetArranger(TVxArranger* arranger)
{
    // Binding the same arranger again returns early, so it does not stop playback.
    if (arranger == m_arranger)
        return;
    Close();
    m_arranger = arranger;
    m_mixer.SetArranger(arranger);
}

// ---- settings ---------------------------------------------------------------------------------------

bool TTransport::SetPlayDevice(TVxDeviceId id)
{
    // An id is offered when it is kMapperId or an index below DeviceCount: with 2 devices, id 3
    // falls back to kMapperId and the call answers false.
    const bool offered = id == kMapperId || (id >= 0 && id < m_out.DeviceCount());
    m_out.SetDeviceID(offered ? id : kMapperId);
    return offered;
}

void TTransport::SetOutputBuffers(int count)
{
    m_out.SetNumBuffers(count);
}

void TTransport::SetPreloadBuffers(int count)
{
    m_ring.SetNumBuffers(count);
}

bool TTransport::ApplyOptions(const TVxProjectOptions& options)
{
    const bool offered = SetPlayDevice(options.OutDevice);
    SetOutputBuffers(options.OutBuffers);
    SetPreloadBuffers(options.OutCache);
    SetPlayBias(options.OutBias);
    SetPlayInterpolate(options.OutInterpolate);
    SetLooping(options.Looping);
    return offered;
}

void TTransport::CollectOptions(TVxProjectOptions& options) const
{
    options.OutDevice = PlayDevice();
    options.OutBuffers = OutputBuffers();
    options.OutCache = PreloadBuffers();
    options.OutBias = m_playBias;
    options.OutInterpolate = m_playInterpolate;
    options.Looping = Looping();
}

// ---- commands ---------------------------------------------------------------------------------------

bool TTransport::PlayRange(std::int32_t start, std::int32_t end, bool explicitRange)
{
    if (!m_arranger)
        return false;
    // Paused and already started means resume and answer true. Opened paused from idle (by Pause
    // with WaveOut closed) has not started yet and goes on to a real start.
    if (m_out.IsOpen() && m_out.IsPaused()) {
        if (m_out.IsStarted()) {
            m_out.Restart();
            return true;
        }
        // Opened paused from idle: the chain took the locator of that moment; a new place reopens it.
        if (start >= 0 && start != m_arranger->Locator())
            m_out.Close();
    } else if (m_out.IsOpen()) {
        // Open and running: there is nothing to start, so it answers whether playback is on.
        return m_playing;
    }
    const TSaved saved { m_arranger->Locator(), m_mixer.PlayEnd(), m_mixer.LoopStart(),
        m_arranger->LoopMarkers(), SharedBufferSize() };
    // The shared buffer size becomes half the ring's total bytes: 64 slots × 4096 bytes gives
    // 131072.
    SetSharedBufferSize(m_ring.BufferSize() * m_ring.NumBuffers() / 2);
    if (start >= 0)
        SetLocatorTo(start);
    m_mixer.SetPlayEnd(end);
    // Loops run between markers A and B unless the range is explicit with start ≥ 0; in that case
    // they return to start.
    const bool betweenMarkers = !explicitRange || start < 0;
    m_mixer.SetLoopStart(betweenMarkers ? 0 : start);
    m_arranger->SetLoopMarkers(betweenMarkers);
    m_started = false;
    m_stopRequested = false;
    std::string failure;
    // While this is set, the device's OnError stays silent, so the failure is reported once, from
    // the catch.
    m_starting = true;
    try {
        m_out.Start();
        if (m_out.IsStarted() && m_out.IsPaused())
            m_out.Restart();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    m_starting = false;
    // Success needs both no exception and a started device.
    if (failure.empty() && m_out.IsStarted()) {
        m_playing = true;
        return true;
    }
    // Stopped while preloading (nothing to report), or failed: as it was before.
    m_out.Close();
    // The state is restored before the report, so an OnError handler sees the state from before
    // the start.
    Restore(saved);
    if (!failure.empty())
        Report(failure);
    return false;
}

void TTransport::Restore(const TSaved& saved)
{
    m_started = false;
    m_playing = false;
    m_mixer.SetPlayEnd(saved.playEnd);
    m_mixer.SetLoopStart(saved.loopStart);
    SetSharedBufferSize(saved.sharedBufferSize);
    if (m_arranger) {
        m_arranger->SetLoopMarkers(saved.loopMarkers);
        // The locator moves only when it differs, which avoids a needless OnSetLocator call.
        if (m_arranger->Locator() != saved.locator)
            SetLocatorTo(saved.locator);
    }
}

void TTransport::Pause()
{
    if (!m_out.IsOpen()) {
        if (!m_arranger)
            return;
        try {
            m_out.Pause(); // opens the chain at the locator, held until play
        } catch (const std::exception& error) {
            Report(error.what());
        }
        return;
    }
    if (m_out.IsPaused())
        m_out.Restart();
    else
        m_out.Pause();
}

void TTransport::Stop()
{
    // Set first, so an underrun event posted before the stop takes effect is ignored.
    m_stopRequested = true;
    // A started or paused device gets Stop, whose OnStop runs WaveOutStop and closes it; a device
    // that is open but neither started nor paused is closed directly.
    if (m_out.IsStarted() || m_out.IsPaused())
        m_out.Stop();
    else if (m_out.IsOpen())
        m_out.Close();
}

void TTransport::Close()
{
    m_out.Close();
}

// ---- the window's timers --------------------------------------------------------------------------------

std::optional<TPlayPosition> TTransport::UpdatePosition()
{
    // While a new pass waits to be taken over, the device counts from the pass's start already.
    if (!m_playing || !m_started || Paused() || !m_arranger || m_events.Pending(kLoopingEvent) > 0)
        return std::nullopt;
    // The position counts samples of the current pass. With interpolation on, the bias is added:
    // start 44100, position 22050 and bias 512 give 66662.
    std::int64_t position = m_out.Position();
    if (m_playInterpolate)
        position += m_playBias;
    m_arranger->SetHelpLocator(ToFrame(m_mixer.Position()));
    m_currentPos = ToFrame(m_startPos + position);
    SetLocatorTo(m_currentPos);
    return TPlayPosition { m_currentPos, m_mixer.Overflow() };
}

void TTransport::TrackPeaks(std::span<std::int32_t> peaks) const noexcept
{
    // Zeroing first means that tracks beyond the arrangement, and every track when not playing,
    // read as silence.
    std::fill(peaks.begin(), peaks.end(), 0);
    // A negative locator reads peaks at 0.
    if (m_playing && m_arranger)
        m_mixer.GetTrackPeaks(std::max(m_arranger->Locator(), 0), peaks);
}

// ---- the chain's events ----------------------------------------------------------------------------------

void TTransport::SetLocatorTo(std::int32_t position)
{
    // A set OnSetLocator replaces the arranger call; it must move the locator itself.
    if (OnSetLocator)
        OnSetLocator(position);
    else if (m_arranger)
        m_arranger->SetLocator(position);
}

void TTransport::Report(const std::string& message)
{
    if (OnError)
        OnError(message);
}

void TTransport::WaveOutOpen()
{
    // A negative locator is taken as 0 for the start position.
    m_startPos = m_arranger ? std::max(m_arranger->Locator(), 0) : 0;
    m_currentPos = m_startPos;
    if (OnPlayOpen)
        OnPlayOpen();
}

void TTransport::WaveOutStart()
{
    m_started = true;
    if (OnPlayStart)
        OnPlayStart();
}

void TTransport::WaveOutStop()
{
    m_playing = false;
    m_stopRequested = false;
    if (m_arranger)
        m_arranger->SetHelpLocator(-1);
    // Only a playback that really started moves the locator back; after a stop while preloading,
    // PlayRange's Restore puts the locator back instead.
    if (m_started) {
        m_started = false;
        m_currentPos = m_startPos;
        SetLocatorTo(m_startPos);
    }
    if (OnPlayStop)
        OnPlayStop();
    // The close comes after OnPlayStop, so every stop ends with the device closed.
    m_out.Close();
}

void TTransport::WaveOutLooping()
{
    // A looping event posted just before a stop arrives with m_playing false and is ignored.
    if (!m_playing || !m_arranger)
        return;
    // The new pass begins at marker A when looping between markers, otherwise at the loop start
    // that PlayRange set.
    m_startPos = m_arranger->LoopMarkers() ? m_arranger->MarkerA() : m_mixer.LoopStart();
    m_currentPos = m_startPos;
    SetLocatorTo(m_startPos);
    if (OnLooped)
        OnLooped();
}

void TTransport::PlayRingBufferEmpty()
{
    // Posted: it may arrive after the end of the range already stopped playback.
    if (!m_playing || !m_started || m_stopRequested)
        return;
    // Set before Stop, so a second empty event does not stop playback again or report twice.
    m_stopRequested = true;
    m_out.Stop();
    Report(kUnderrunText);
}

void TTransport::Dispatch(int kind)
{
    if (kind == kLoopingEvent)
        WaveOutLooping();
}

} // namespace vx
