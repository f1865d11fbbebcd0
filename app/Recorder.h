#pragma once
// TRecorder: the main window's recording chain and its take. Wave input (4096-byte buffers, 32 of
// them, handled on its own thread) -> meter connector -> ring buffer in write mode (64 slots) ->
// wave file. The window arms a take, releases and presses pause, stops, and starts and stops
// monitoring for the recording window; this class keeps the chain and the take file right.
//
// Design notes
// - A take is written into a new file beside the target (TVxSafeFile) and renamed over the target
//   only when frames reached the file: arming never touches an existing target, and a take that
//   never left pause leaves it as it was and offers nothing.
// - Armed means the input runs while the ring buffer lets nothing pass; releasing pause lets the
//   audio through. `Recording()` is true only once the input started; a start that fails restores
//   the chain (no file named, ring buffer passing, the input's previous format) and the state.
// - Monitoring runs the same chain with no file named on the wave file, so it can never write one;
//   the file name is cleared whenever a take closes.
// - A wave file that cannot write (a full disk) closes itself: the take ends there, keeps what was
//   written and the failure is reported with the result.
// - Every event fires on the main thread: the input's events come there, and the result of a run
//   is handed out once the input and its chain are closed (`OnStop`).
//
// Threads: the main thread. The chain moves audio on the input's thread and the ring buffer's.

#include "core/VxSafeFile.h"
#include "core/VxWave.h"
#include "engine/VxConnector.h"
#include "engine/VxRingBf.h"
#include "engine/VxWavIn.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx {

/// How a run of the input ended.
struct TTakeResult {
    bool monitoring = false; ///< the run only showed the input levels: no file was involved
    /// The take now under the target's name; empty when no frame was recorded (the target, if
    /// any, is as it was).
    std::string file;
    std::int64_t frames = 0; ///< frames in the take
    /// What went wrong on the way (a full disk, audio lost, a device error); empty when nothing.
    std::string error;
};

class TRecorder {
public:
    static constexpr std::int32_t kBufferSize = 4096;
    static constexpr int kInputBuffers = 32;
    static constexpr std::int32_t kRingBuffers = 64;

    /// Builds and links the chain: the current driver's default input, 16-bit stereo 44100 Hz,
    /// positions in frames.
    TRecorder();
    /// Closes the input without events; a take running now is finished as a stop would.
    ~TRecorder();
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;

    TVxWaveIn& WaveIn() noexcept { return m_waveIn; }
    TVxConnector& RecConnector() noexcept { return m_connector; }
    TVxRingBuffer& RecRingBuffer() noexcept { return m_ring; }
    TVxWaveFile& RecWaveFile() noexcept { return m_file; }

    // ---- state ----

    /// A take is armed or recording (the input started for it).
    bool Recording() const noexcept { return m_state == TState::Recording; }
    /// The input runs only to show its levels.
    bool Monitoring() const noexcept { return m_state == TState::Monitoring; }
    /// While recording: the pause is released and audio reaches the take.
    bool Passing() const noexcept { return Recording() && m_passing; }
    /// The target of the running take; empty when none.
    const std::string& Target() const noexcept { return m_target; }

    /// The format the take is recorded in (the input's).
    const TVxWaveFormat& Format() const noexcept { return m_waveIn.PWaveFormat(); }

    // ---- commands (main thread) ----

    /// The input's format outside a take (monitoring uses it). Ignored while the input is open.
    void SetInputFormat(const TVxWaveFormat& format);
    /// Arms a take into `target` in `format`: the input starts, the pause holds the audio back.
    /// Returns the failure (the file cannot be made beside the target, the device cannot start);
    /// the chain and the state are then as before. Empty on success. Ignored (empty) while the
    /// input runs.
    std::string Arm(const std::string& target, const TVxWaveFormat& format);
    /// While recording: true holds the audio back, false lets it reach the take from now on.
    /// `bias` (frames) is added to the input's position (position interpolation; 0 for none).
    void SetPaused(bool paused, std::int64_t bias = 0);
    /// Starts monitoring unless recording or monitoring already; answers whether it started.
    /// The failure of a start is in `error`.
    bool StartMonitoring(std::string& error);
    /// Ends monitoring (closes the input); nothing while recording.
    void StopMonitoring();
    /// Ends the run: the take is finished and OnStop reports it.
    void Stop();

    /// Frames the take moved on since the last call (0 while paused or not recording), with `bias`
    /// added to the input's position; the window moves the locator by it. Adds them to CurrentPos.
    std::int64_t Advance(std::int64_t bias = 0);
    /// Frames recorded into the take so far, as the position display counts them.
    std::int64_t CurrentPos() const noexcept { return m_currentPos; }

    // ---- events (main thread) ----

    /// The input opened / started for a take or for monitoring (Monitoring() tells which).
    std::function<void()> OnOpen;
    std::function<void()> OnStart;
    /// The run ended and the input is closed; for a take the file is in place (or not made).
    std::function<void(const TTakeResult& result)> OnStop;
    /// A failure while running (device, ring buffer), for the status bar.
    std::function<void(const std::string& message)> OnError;

private:
    enum class TState { Idle, Arming, Recording, Monitoring };

    void Restore(const TVxWaveFormat& previous);
    void InputStopped();
    void InputClosed();
    void FinishTake(TTakeResult& result);
    void Report(const std::string& message);

    // Declared downstream first: the input, destroyed first, stops and closes its chain.
    TVxWaveFile m_file;
    TVxRingBuffer m_ring;
    TVxConnector m_connector;
    TVxWaveIn m_waveIn;

    TState m_state = TState::Idle;
    bool m_passing = false;
    bool m_writeFailed = false;
    std::string m_runError;
    std::string m_target;
    std::unique_ptr<TVxSafeFile> m_take;
    /// Bytes of audio handed to the wave file in this run (it pads a take without audio with a
    /// frame of silence, so its size alone does not tell). Counted on the ring buffer's thread.
    std::atomic<std::int64_t> m_passedBytes { 0 };
    std::int64_t m_lastInputPos = 0;
    std::int64_t m_currentPos = 0;
};

} // namespace vx
