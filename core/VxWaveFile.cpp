// The wave file component of VxWave.h: a wave as the source or the sink of a processing chain.

#include "core/VxMainThread.h"
#include "core/VxWave.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace vx {

namespace {

/// Bytes of silence an empty take gets, so that its file always holds audio.
constexpr std::int32_t kEmptyTakeBytes = 4;

/// How long a take's headers may lag behind its audio. A program killed while recording leaves a
/// file that opens everywhere with all its audio up to the last update.
constexpr auto kSizeUpdateInterval = std::chrono::milliseconds(500);

/// The kinds of call the component hands to the main thread.
constexpr int kCloseFailedTake = 0;

} // namespace

TVxWaveFile::TVxWaveFile(std::string name)
    : TVxWaveFile(std::make_unique<TVxWave>(), std::move(name))
{
}

TVxWaveFile::TVxWaveFile(std::unique_ptr<TVxWave> wave, std::string name)
    : TVxDSPComponent(TVxPorts::Both, std::move(name))
    , m_wave(std::move(wave))
    , m_mainThreadCalls([this](int) { CloseFailedTake(); })
{
    if (!m_wave)
        m_wave = std::make_unique<TVxWave>();
    m_observerId = m_wave->AddObserver([this](TVxWave&) { WaveChanged(); });
}

TVxWaveFile::~TVxWaveFile()
{
    // The owner is going away too: none of its handlers may run now.
    OnOpen = OnClose = OnChange = OnChanged = OnLooping = nullptr;
    m_wave->RemoveObserver(m_observerId);
    try {
        if (Opened() || m_recording)
            Close();
    } catch (...) {
    }
}

// ---- lifecycle ------------------------------------------------------------------------------------

void TVxWaveFile::Open()
{
    if (Opened())
        return;
    {
        std::lock_guard lock(m_fileLock);
        m_recording = false;
        m_writeFailed = false;
        m_bytesWritten = 0;
        if (Input())
            OpenSink();
        else
            OpenSource();
    }
    TVxDSPComponent::Open();
    FireOnMainThread(OnOpen);
}

void TVxWaveFile::OpenSink()
{
    SetPWaveFormat(Input()->PWaveFormat());
    const TVxWaveFormat& format = PWaveFormat();
    if (format.IsMissing() || m_wave->FileName().empty())
        return;
    if (!m_overwriteExisting && m_wave->HasData()) {
        // Audio of another format would turn the take into noise.
        const TVxWaveFormat* existing = m_wave->PWaveFormat();
        if (!existing || !(*existing == format))
            RaiseWaveError(kWaveErrOpen);
        m_wave->OpenFileForWriting();
    } else {
        m_wave->CreateFile(m_wave->FileName(), format);
    }
    m_recording = true;
    m_recordFolder = WaveFolder(m_wave->FileName());
    m_sizesUpdated = std::chrono::steady_clock::now();
}

void TVxWaveFile::OpenSource()
{
    if (!m_wave->HasData())
        return;
    m_wave->OpenFile();
    m_savedPosition = m_wave->PositionFrames();
}

void TVxWaveFile::Close()
{
    const bool wasOpen = Opened() || m_recording;
    // Change notifications wait until the lock is released: they may have to run on the main
    // thread, which may be waiting for this lock.
    m_wave->BeginUpdate();
    {
        std::lock_guard lock(m_fileLock);
        CloseWaveLocked();
    }
    TVxDSPComponent::Close();
    m_wave->EndUpdate();
    if (wasOpen)
        FireOnMainThread(OnClose);
}

void TVxWaveFile::CloseWaveLocked()
{
    m_writeFailed = false;
    if (!m_recording) {
        if (m_wave->Opened())
            m_wave->CloseFile();
        return;
    }
    m_recording = false;
    // Only a file without audio gets the silence; a continued take keeps the audio it has.
    if (m_bytesWritten == 0 && m_wave->Writing() && !m_wave->HasData()) {
        const TVxWaveFormat& format = PWaveFormat();
        const std::int32_t bytes
            = format.IsMissing() ? kEmptyTakeBytes : RoundUpToBlock(format.Header(), kEmptyTakeBytes);
        const std::vector<std::uint8_t> silence(static_cast<std::size_t>(bytes), m_silence);
        m_wave->WriteData(silence.data(), bytes);
    }
    m_wave->CloseFile();
}

void TVxWaveFile::Start()
{
    TVxDSPComponent::Start();
    if (!Started() || m_recording || !m_wave->Opened())
        return;
    m_wave->SetPositionFrames(m_savedPosition);
    m_wave->PositionHook(false);
}

void TVxWaveFile::Stop()
{
    TVxDSPComponent::Stop();
    if (TVxFadeList* fades = m_wave->FadeList())
        fades->ResetState();
}

void TVxWaveFile::Reset()
{
    m_wave->RewindHook();
}

// ---- buffers --------------------------------------------------------------------------------------

void TVxWaveFile::BufferReady(TVxWaveBuffer& buffer)
{
    if (Started() && Enabled() && buffer.dwBytesRecorded > 0) {
        try {
            WriteBuffer(buffer.Recorded());
        } catch (...) {
            // Nothing may escape into the thread that drives the chain; the file is closed anyway.
        }
    }
    TVxDSPComponent::BufferReady(buffer);
}

void TVxWaveFile::WriteBuffer(std::span<const std::uint8_t> data)
{
    {
        std::lock_guard lock(m_fileLock);
        if (!m_recording || m_writeFailed)
            return;
        const auto bytes = static_cast<std::int32_t>(data.size());
        m_writeFailed = !m_wave->DiskHasRoom(m_recordFolder, bytes)
            || m_wave->WriteData(data.data(), bytes) != bytes || !KeepSizesCurrent();
        if (!m_writeFailed) {
            m_bytesWritten += bytes;
            return;
        }
    }
    EndFailedTake();
}

bool TVxWaveFile::KeepSizesCurrent()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_sizesUpdated < kSizeUpdateInterval)
        return true;
    m_sizesUpdated = now;
    return m_wave->UpdateFileSizes();
}

void TVxWaveFile::EndFailedTake()
{
    // A full disk ends the take while its file can still be finished properly. Closing changes the
    // component, the wave and their events, which belong to the main thread: a worker hands the
    // close over and writes nothing more meanwhile.
    if (IsMainThread())
        Close();
    else
        m_mainThreadCalls.Post(kCloseFailedTake);
}

void TVxWaveFile::CloseFailedTake()
{
    // Nothing to do when the main thread closed the take before this call came round.
    bool failed = false;
    {
        std::lock_guard lock(m_fileLock);
        failed = m_writeFailed;
    }
    if (failed)
        Close();
}

void TVxWaveFile::BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers)
{
    if (Input()) {
        TVxDSPComponent::BufferLoad(buffer, moreBuffers);
        return;
    }
    if (OnBufferLoad)
        OnBufferLoad(*this, buffer, moreBuffers);
    buffer.dwBytesRecorded = 0;
    try {
        LoadFromWave(buffer, moreBuffers);
    } catch (...) {
        moreBuffers = false; // a wave that cannot be positioned ends here
    }
    if (OnBufferLoaded && buffer.dwBytesRecorded > 0)
        OnBufferLoaded(*this, buffer);
}

void TVxWaveFile::LoadFromWave(TVxWaveBuffer& buffer, bool& moreBuffers)
{
    const std::uint32_t want = std::min(buffer.dwBufferLength, buffer.Capacity);
    if (!m_wave->HasData()) {
        moreBuffers = false;
        return;
    }
    if (!Started() || !Enabled() || !m_wave->Opened() || m_recording) {
        std::memset(buffer.lpData, m_silence, want);
        buffer.dwBytesRecorded = want;
        moreBuffers = true;
        return;
    }
    const std::int32_t got = m_wave->ReadData(buffer.lpData, static_cast<std::int32_t>(want));
    buffer.dwBytesRecorded = static_cast<std::uint32_t>(std::max(got, 0));
    if (m_wave->BytesLeft() > 0) {
        moreBuffers = true;
        return;
    }
    WrapOrEnd(buffer, moreBuffers);
}

void TVxWaveFile::WrapOrEnd(TVxWaveBuffer& buffer, bool& moreBuffers)
{
    moreBuffers = false;
    if (!buffer.LoopFlag)
        return;
    if (buffer.LoopCount > 0 && --buffer.LoopsLeft < 0)
        return;
    m_wave->SetPositionFrames(0);
    m_wave->RewindHook();
    if (OnLooping)
        OnLooping(*this);
    buffer.Wrapped = true;
    moreBuffers = true;
}

// ---- format and events ----------------------------------------------------------------------------

void TVxWaveFile::ChangePWaveFormat(const TVxWaveFormat& format)
{
    TVxDSPComponent::ChangePWaveFormat(format);
    const TVxWaveFormat& own = PWaveFormat();
    const bool eightBitPCM
        = !own.IsMissing() && own->wFormatTag == kWaveFormatPCM && own->wBitsPerSample == 8;
    m_silence = eightBitPCM ? 128 : 0;
}

void TVxWaveFile::WaveChanged()
{
    GlobalSynchronize([this] {
        if (OnChange)
            OnChange(*this);
        if (!(Opened() && Input())) {
            const TVxWaveFormat* waveFormat = m_wave->PWaveFormat();
            const TVxWaveFormat format = waveFormat ? *waveFormat : TVxWaveFormat {};
            // A new range is no new format: a playing chain is not stopped for it.
            if (!(format == PWaveFormat()))
                SetPWaveFormat(format);
        }
        if (OnChanged)
            OnChanged(*this);
    });
}

void TVxWaveFile::FireOnMainThread(const TNotifyEvent& event)
{
    if (event)
        GlobalSynchronize([this, &event] { event(*this); });
}

} // namespace vx
