/*
 * Wires a recording chain of wave input, meter connector, write-mode ring buffer and wave file,
 * and runs it through the states Idle, Arming, Recording and Monitoring. Arm opens a safe file
 * beside the target, names its temporary file on the wave file and starts the input with the ring
 * buffer closed. SetPaused then opens or closes that gate, and Advance counts frames from the
 * input's position. A run ends when the input stops or closes: InputStopped closes the chain,
 * InputClosed finishes the take through FinishTake, resets the chain and hands the result to
 * OnStop. m_passedBytes is the only state written on the audio thread.
 */
#include "app/Recorder.h"

#include "core/VxUtils.h"
#include "core/VxWaveIO.h"

#include <algorithm>
#include <unistd.h>

namespace vx {

TRecorder::TRecorder()
    : m_file("RecWaveFile")
    , m_ring("RecRingBuffer")
    , m_connector("RecConnector")
    , m_waveIn("WaveIn")
{
    // The chain creates the take's file itself, so the name set by Arm must not need an existing
    // file.
    m_file.Wave().SetFileMustExist(false);
    m_ring.SetQueueMode(TVxQueueMode::qmWrite);
    m_ring.SetBufferSize(kBufferSize);
    m_ring.SetNumBuffers(kRingBuffers);
    m_waveIn.SetCallBackMode(TVxCBMode::cmThread);
    m_waveIn.SetDeviceID(kMapperId);
    m_waveIn.SetSampleRate(44100);
    m_waveIn.SetBitLength(TVxBits::b16Bit);
    m_waveIn.SetMode(TVxMode::mStereo);
    m_waveIn.SetBufferSize(kBufferSize);
    m_waveIn.SetNumBuffers(kInputBuffers);
    m_waveIn.SetTimeFormat(TVxTimeFormats::tfSample);
    // Links the chain from the input downward; each component hands its buffers to the next.
    m_waveIn.SetOutput(&m_connector);
    m_connector.SetOutput(&m_ring);
    m_ring.SetOutput(&m_file);

    // While Arming, the device's open and start are not relayed: Arm raises OnOpen and OnStart
    // itself once the start is confirmed, so a failed start reports neither.
    m_waveIn.OnOpen = [this](TVxWaveDevice&) {
        if (OnOpen && m_state != TState::Arming)
            OnOpen();
    };
    m_waveIn.OnStart = [this](TVxWaveDevice&) {
        if (OnStart && m_state != TState::Arming)
            OnStart();
    };
    // The device's stop and close lead to the end of the run, and its errors go through Report,
    // which keeps the first one for the run's result.
    m_waveIn.OnStop = [this](TVxWaveDevice&) { InputStopped(); };
    m_waveIn.OnClose = [this](TVxWaveDevice&) { InputClosed(); };
    m_waveIn.OnError = [this](TVxWaveDevice& sender) { Report(sender.ErrorText()); };
    m_ring.OnError = [this](TVxRingBuffer&, const std::string& message) { Report(message); };
    // audio thread: counts only
    m_file.OnBufferReady = [this](TVxDSPComponent&, TVxWaveBuffer& buffer) {
        // A relaxed atomic is enough: only the total is read, in FinishTake, after the chain has
        // closed.
        m_passedBytes.fetch_add(buffer.dwBytesRecorded, std::memory_order_relaxed);
    };
    // A take the disk cannot hold closes itself: the recording ends there, keeping what was written.
    m_file.OnClose = [this](TVxWaveFile&) {
        // A failed write is recorded only while a take records with the input still started;
        // stopping the input then ends the run through InputStopped.
        if (m_state == TState::Recording && m_waveIn.IsStarted()) {
            m_writeFailed = true;
            m_waveIn.Stop();
        }
    };
}

TRecorder::~TRecorder()
{
    // With the handlers cleared, the close below raises no event.
    OnOpen = OnStart = nullptr;
    OnStop = nullptr;
    OnError = nullptr;
    try {
        m_waveIn.Close();
    } catch (...) {
    }
}

void TRecorder::SetInputFormat(const TVxWaveFormat& format)
{
    // The format of an open device is left alone, and a missing format keeps the current one.
    if (!m_waveIn.IsOpen() && !format.IsMissing())
        m_waveIn.SetPWaveFormat(format);
}

std::string TRecorder::Arm(const std::string& target, const TVxWaveFormat& format)
{
    // An empty return here means ignored, the same as a successful arm.
    if (m_state != TState::Idle || m_waveIn.IsOpen())
        return {};
    auto take = std::make_unique<TVxSafeFile>(target);
    if (!take->IsOpen())
        return target + ": " + take->ErrorText();
    // The wave file makes the take afresh under the temporary name; the safe file takes it over
    // before renaming it into place.
    ::unlink(take->TempName().c_str());
    // Kept so that Restore can give the input back its earlier format if the start fails.
    const TVxWaveFormat previous = m_waveIn.PWaveFormat();
    m_state = TState::Arming;
    m_passing = false;
    m_writeFailed = false;
    m_runError.clear();
    m_passedBytes.store(0, std::memory_order_relaxed);
    m_currentPos = 0;
    m_lastInputPos = 0;
    try {
        // The ring buffer starts closed: an armed take holds its audio back until
        // SetPaused(false).
        m_ring.SetEnabled(false);
        m_file.Wave().SetFileName(take->TempName());
        m_waveIn.SetPWaveFormat(format);
        // A device without hardware need not drop audio when the disk is slow; a real one must never wait.
        m_ring.SetWaitIfFull(m_waveIn.Driver().Name() == "null");
        // The safe file is moved in only now; from here Restore's reset of m_take removes the
        // temporary file.
        m_take = std::move(take);
        m_target = target;
        m_waveIn.Start();
    } catch (const std::exception& error) {
        Restore(previous);
        return error.what();
    }
    // A start can fail without throwing; the device's own text is used, or the fallback when it is
    // empty.
    if (!m_waveIn.IsStarted()) {
        const std::string error = m_waveIn.ErrorText().empty() ? kWaveCannotStartText : m_waveIn.ErrorText();
        Restore(previous);
        return error;
    }
    // The relays stayed silent while Arming, so the events are raised here once.
    m_state = TState::Recording;
    if (OnOpen)
        OnOpen();
    if (OnStart)
        OnStart();
    return {};
}

void TRecorder::Restore(const TVxWaveFormat& previous)
{
    try {
        // Closing while still Arming, InputClosed finds no running state and hands out no result.
        m_waveIn.Close();
    } catch (...) {
    }
    m_file.Wave().SetFileName({});
    m_ring.SetEnabled(true);
    try {
        if (!previous.IsMissing())
            m_waveIn.SetPWaveFormat(previous);
    } catch (...) {
    }
    m_take.reset(); // removes the temporary file
    m_target.clear();
    m_passing = false;
    m_state = TState::Idle;
}

void TRecorder::SetPaused(bool paused, std::int64_t bias)
{
    // m_passing is the inverse of paused, so a call that asks for the current state returns.
    // Example: paused=true while not passing gives true == !false, and nothing happens.
    if (m_state != TState::Recording || paused == !m_passing)
        return;
    if (!paused)
        m_lastInputPos = m_waveIn.Position() + bias;
    m_passing = !paused;
    m_ring.SetEnabled(m_passing);
}

bool TRecorder::StartMonitoring(std::string& error)
{
    if (m_state != TState::Idle || m_waveIn.IsOpen())
        return false;
    // The state is set before the start, so the relays raise OnOpen and OnStart for monitoring.
    m_state = TState::Monitoring;
    m_runError.clear();
    // With no file named, monitoring cannot write a take.
    m_file.Wave().SetFileName({});
    m_ring.SetEnabled(false);
    try {
        m_waveIn.Start();
    } catch (const std::exception& failure) {
        error = failure.what();
        Restore({});
        return false;
    }
    if (!m_waveIn.IsStarted()) {
        error = m_waveIn.ErrorText();
        Restore({});
        return false;
    }
    return true;
}

void TRecorder::StopMonitoring()
{
    // The close runs the device's close event, and InputClosed then hands out the result.
    if (m_state == TState::Monitoring)
        m_waveIn.Close();
}

void TRecorder::Stop()
{
    if (m_state == TState::Recording || m_state == TState::Monitoring)
        m_waveIn.Close();
}

std::int64_t TRecorder::Advance(std::int64_t bias)
{
    if (!Passing())
        return 0;
    const std::int64_t position = m_waveIn.Position() + bias;
    // Example: baseline 1000, position now 1512: delta 512, CurrentPos grows by 512, and the new
    // baseline is 1512.
    const std::int64_t delta = position - m_lastInputPos;
    m_lastInputPos = position;
    m_currentPos += delta;
    return delta;
}

// ---- the end of a run ---------------------------------------------------------------------------------

void TRecorder::InputStopped()
{
    // A stop of the input's own (a limit, a device failure, a full disk) ends the run; the chain
    // closes and InputClosed reports. Inside a close this does nothing.
    if (m_state == TState::Recording || m_state == TState::Monitoring) {
        // A failing close is passed to Report instead of thrown out of the device's event.
        try {
            m_waveIn.Close();
        } catch (const std::exception& error) {
            Report(error.what());
        }
    }
}

void TRecorder::InputClosed()
{
    // A close from Restore (state Arming) or a repeated close finds no run and reports nothing.
    if (m_state != TState::Recording && m_state != TState::Monitoring)
        return;
    TTakeResult result;
    result.monitoring = m_state == TState::Monitoring;
    if (!result.monitoring)
        FinishTake(result);
    // Nothing after this run may write into the take's file.
    m_file.Wave().SetFileName({});
    m_ring.SetEnabled(true);
    m_take.reset();
    m_target.clear();
    m_passing = false;
    m_state = TState::Idle;
    // An error from finishing the take wins over the first error of the run.
    if (result.error.empty())
        result.error = m_runError;
    if (OnStop)
        OnStop(result);
}

void TRecorder::FinishTake(TTakeResult& result)
{
    std::int64_t dataBytes = 0;
    std::int64_t blockAlign = 1;
    // Reads the temporary file's header for the data size and block alignment; if that fails, the
    // take counts as empty.
    if (TVxWaveIOInfoPtr info; m_take && ReadWaveFileInfo(info, m_take->TempName()) == kWaveIOOk) {
        dataBytes = std::int64_t { info->dataSize };
        blockAlign = std::max<std::int64_t>(info->format->nBlockAlign, 1);
    }
    // The smaller of the file's data and the bytes handed over: a take with no audio, padded with
    // one silent frame, counts 0 frames. Example: 8192 bytes at a block alignment of 4 give 2048
    // frames.
    result.frames = std::min(dataBytes, m_passedBytes.load(std::memory_order_relaxed)) / blockAlign;
    const std::int64_t rate = Format().IsMissing() ? 1 : std::max<std::int64_t>(Format()->nSamplesPerSec, 1);
    if (m_writeFailed)
        result.error = "The take could not be written completely (is the disk full?): it keeps "
            + TimeToString(static_cast<std::int32_t>(result.frames * 1000 / rate), true);
    else if (m_ring.DroppedBytes() > 0)
        result.error = "The disk did not keep up: " + std::to_string(m_ring.DroppedBytes())
            + " bytes of the take were lost";
    if (result.frames == 0 || !m_take)
        return; // the temporary file goes with m_take; the target stays as it was
    // The temporary file is adopted and committed over the target; on failure the take offers no
    // frames.
    if (!m_take->AdoptTempFile() || !m_take->Commit(TVxFileSync::Durable)) {
        result.error = m_target + ": " + m_take->ErrorText();
        result.frames = 0;
        return;
    }
    result.file = m_take->Target();
}

void TRecorder::Report(const std::string& message)
{
    // Only the first message is kept for the result; every non-empty one still goes to OnError.
    if (m_runError.empty())
        m_runError = message;
    if (OnError && !message.empty())
        OnError(message);
}

} // namespace vx
