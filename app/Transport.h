#pragma once
// TTransport: the main window's playback chain and the rules that drive it, free of any window.
//
//   WaveMixer (mix engine, reads the arranger) -> PlayRingBuffer (read mode, 64 × 4096 bytes)
//   -> WaveOut (32 × 4096 bytes, callbacks on its own thread) -> PlayConnector (level meters)
//
// Design notes
// - The transport owns the four components and wires them once. Only WaveOut is driven (opened,
//   started, paused, stopped, closed); it carries each step along the chain.
// - State follows success: `Playing` is true only while WaveOut is started (or paused). A start
//   that fails puts back what the start changed (the locator, the mix engine's end and loop start,
//   the arranger's LoopMarkers), closes WaveOut and reports the error; `Playing` stays false.
// - Every event of the transport runs on the main thread. WaveOut's looping event arises on its
//   notification thread; it is handed to the main thread without allocating or waiting. The ring
//   buffer's underrun event arrives posted already; an underrun after playback ended (the last
//   buffers draining) is not one.
// - When playback stops (the stop command, the end of the range, an underrun) the locator returns
//   to where playback (or its current loop pass) began, and WaveOut is closed.
// - The window polls the position (`UpdatePosition`) and the peaks (`TrackPeaks`, `PlayConnector`)
//   from its own main-thread timers: nothing here touches a window.
//
// Threads: the main thread (the executor's), except where a member says otherwise.

#include "app/LoadSave.h"
#include "core/VxMainThread.h"
#include "engine/VxConnector.h"
#include "engine/VxMixEng.h"
#include "engine/VxRingBf.h"
#include "engine/VxWavOut.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace vx {

/// The message shown when the ring buffer runs dry while playing.
inline constexpr const char* kUnderrunText
    = "Your computer is not fast enough, \n\rplease change the audio settings !";
/// The message area's text once the mix engine had to clip.
inline constexpr const char* kOverflowText = " OVERFLOWS DETECTED";

/// What one position update found (see `UpdatePosition`).
struct TPlayPosition {
    std::int32_t currentPos = 0; ///< the locator now, samples
    bool overflow = false; ///< the mix engine had to clip since the flag was cleared
};

class TTransport {
public:
    /// Bytes of every device and ring buffer.
    static constexpr std::int32_t kBufferBytes = 4096;
    static constexpr int kDefaultOutputBuffers = 32;
    static constexpr int kDefaultPreloadBuffers = 64;

    /// Builds and wires the chain: no arranger yet, the default device, WaveOut's looping off.
    TTransport();
    /// Closes WaveOut (and with it the chain).
    ~TTransport();
    TTransport(const TTransport&) = delete;
    TTransport& operator=(const TTransport&) = delete;

    /// The arrangement to play (not owned). Playback stops and closes first.
    void SetArranger(TVxArranger* arranger);
    TVxArranger* Arranger() const noexcept { return m_arranger; }

    // ---- the components ----

    TVxMixEngine& WaveMixer() noexcept { return m_mixer; }
    TVxRingBuffer& PlayRingBuffer() noexcept { return m_ring; }
    TVxWaveOut& WaveOut() noexcept { return m_out; }
    TVxConnector& PlayConnector() noexcept { return m_connector; }

    // ---- state ----

    /// Playback runs: WaveOut started (it may be paused).
    bool Playing() const noexcept { return m_playing; }
    /// WaveOut is open and paused.
    bool Paused() const noexcept { return m_out.IsOpen() && m_out.IsPaused(); }
    /// The locator when playback (or its current loop pass) began, samples.
    std::int32_t StartPos() const noexcept { return m_startPos; }
    /// The position last shown while playing, samples.
    std::int32_t CurrentPos() const noexcept { return m_currentPos; }

    // ---- settings (the preferences and the project file) ----

    /// The output device: kMapperId (-1) the default, else 0 .. count − 1. A number the driver does
    /// not offer falls back to the default device and answers false. Not while WaveOut is open.
    bool SetPlayDevice(TVxDeviceId id);
    TVxDeviceId PlayDevice() const noexcept { return m_out.DeviceID(); }
    /// WaveOut's buffers (each kBufferBytes); held to the device's limits. Not while open.
    void SetOutputBuffers(int count);
    int OutputBuffers() const noexcept { return m_out.NumBuffers(); }
    /// PlayRingBuffer's slots (each kBufferBytes); at least 2. Not while open.
    void SetPreloadBuffers(int count);
    int PreloadBuffers() const noexcept { return m_ring.NumBuffers(); }
    /// Add `PlayBias` (samples) to the device position when on.
    bool PlayInterpolate() const noexcept { return m_playInterpolate; }
    void SetPlayInterpolate(bool on) noexcept { m_playInterpolate = on; }
    std::int32_t PlayBias() const noexcept { return m_playBias; }
    void SetPlayBias(std::int32_t samples) noexcept { m_playBias = samples; }
    /// WaveOut loops at the end of the range (between markers A and B when the arranger loops
    /// between them).
    bool Looping() const noexcept { return m_out.Looping(); }
    void SetLooping(bool on) noexcept { m_out.SetLooping(on); }

    /// Takes the output fields of a project's options (device, buffers, cache, bias,
    /// interpolation, looping). Answers false when the stored device no longer exists and the
    /// default device was taken instead. Not while playing.
    bool ApplyOptions(const TVxProjectOptions& options);
    /// Writes the output fields of `options`.
    void CollectOptions(TVxProjectOptions& options) const;

    // ---- commands ----

    /// Starts playback, or restarts it when paused. Start ≥ 0 moves the locator there first; play
    /// ends before `end`. Without an explicit range (or with start < 0) loops go between markers A
    /// and B, else back to `start`. Answers whether playback runs; a failure is reported through
    /// OnError (the device's message) and leaves everything as it was.
    bool PlayRange(std::int32_t start, std::int32_t end, bool explicitRange);
    /// Pauses a running playback, restarts a paused one; with WaveOut closed, opens it paused.
    void Pause();
    /// Stops playback (the locator returns to StartPos when it has stopped).
    void Stop();
    /// Closes WaveOut and its chain (the window closing).
    void Close();

    // ---- the window's timers ----

    /// While playing and not paused: CurrentPos := StartPos + WaveOut's position (+ PlayBias with
    /// PlayInterpolate), the help locator follows the mixing position, and the locator moves to
    /// CurrentPos. Nothing otherwise.
    std::optional<TPlayPosition> UpdatePosition();
    /// Clears the mix engine's overflow flag (the user clicked the message).
    void ClearOverflow() noexcept { m_mixer.SetOverflow(false); }
    /// The per-track peaks at the locator (0 .. 32767, one per track up to peaks.size()).
    void TrackPeaks(std::span<std::int32_t> peaks) const noexcept;

    // ---- events (main thread) ----

    /// Moves the locator; by default the arranger's SetLocator. The window also tells its marker
    /// list.
    std::function<void(std::int32_t position)> OnSetLocator;
    /// WaveOut opened for playback: StartPos holds the locator.
    std::function<void()> OnPlayOpen;
    /// Playback started (the window switches its timers on).
    std::function<void()> OnPlayStart;
    std::function<void()> OnPlayPause;
    std::function<void()> OnPlayRestart;
    /// A new loop pass began: StartPos and the locator stand at its start.
    std::function<void()> OnLooped;
    /// Playback stopped; Playing is false and the locator stands at StartPos again.
    std::function<void()> OnPlayStop;
    /// WaveOut closed.
    std::function<void()> OnPlayClose;
    /// A failure the user must see: a device message, or kUnderrunText.
    std::function<void(const std::string& message)> OnError;

private:
    struct TSaved {
        std::int32_t locator = -1;
        std::int32_t playEnd = 0;
        std::int32_t loopStart = 0;
        bool loopMarkers = false;
        std::int32_t sharedBufferSize = 0;
    };

    void Wire();
    void SetLocatorTo(std::int32_t position);
    void Report(const std::string& message);
    void Restore(const TSaved& saved);
    void WaveOutOpen();
    void WaveOutStart();
    void WaveOutStop();
    void WaveOutLooping();
    void PlayRingBufferEmpty();
    void Dispatch(int kind);

    TVxArranger* m_arranger = nullptr; // not owned
    TVxMixEngine m_mixer { "WaveMixer" };
    TVxRingBuffer m_ring { "PlayRingBuffer" };
    TVxWaveOut m_out { "WaveOut" };
    TVxConnector m_connector { "PlayConnector" };

    bool m_playing = false;
    bool m_started = false; ///< WaveOut fired its start for this playback
    bool m_stopRequested = false; ///< an underrun or stop is on its way
    bool m_starting = false; ///< inside PlayRange's start: it reports a failure itself
    std::int32_t m_startPos = 0;
    std::int32_t m_currentPos = 0;
    bool m_playInterpolate = false;
    std::int32_t m_playBias = 0;

    enum : int { kLoopingEvent };
    TVxPostedEvents m_events; // last: its calls never run once it is gone
};

} // namespace vx
