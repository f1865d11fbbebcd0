#pragma once
// TCutterPlayer: the Cutter's playback, free of any window.
//
//   WaveFile (a private copy of the document's wave) -> WaveOut (50 × 4096 bytes, the default
//   device, positions in frames, callbacks on its own thread) -> Connector (two level meters)
//
// Design notes
// - Each play copies what it needs from the document into the player's own wave: the file, the
//   envelope, the range and (for Play) a copy of the cut list. The document may change its lists,
//   its span or even its file while the copy plays: the thread reading the copy never sees it.
// - Play: the active span A..B through the cut list, from the locator. The locator's file frame is
//   mapped to the play list; a locator inside a cut starts after that cut, a locator outside A..B
//   starts at A. Play Selection and the marker list's ranged play read the file raw from the
//   range's start to its end (no cuts) and move the locator to the start first.
// - State follows success: `Playing` is true only once WaveOut started. Nothing playable (an empty
//   range, everything cut), a job running or a device that fails leaves everything as it was and
//   answers false; a device failure is reported through OnError (never thrown).
// - Position: what is heard is WaveOut's position added to where the current pass began in the
//   play list, mapped back across the cuts to a file frame. WaveOut's looping event arises on its
//   notification thread and is handed to the main thread through the executor without
//   allocating; while it waits the position is not followed (the device already counts from the
//   new pass).
// - Stop while stopped moves the locator to marker A. When playback ends (Stop, the end of the
//   range) the locator returns to where it stood when playback began and WaveOut is closed.
//
// Threads: the main thread (the executor's), except where a member says otherwise.

#include "arranger/VxMrkEdit.h"
#include "core/VxCutLst.h"
#include "core/VxEnhWav.h"
#include "core/VxMainThread.h"
#include "engine/VxConnector.h"
#include "engine/VxWavOut.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vx {

class TCutterDocument;

/// The play-list frame at which file frame `frame` is heard: a frame inside a cut is heard where
/// the audio after the cut begins. −1 when `frame` lies before the list or at or after its end.
std::int64_t CutterPlayFrameOf(const TVxCutList& playList, std::int32_t frame) noexcept;
/// The file frame heard at play-list frame `playFrame`; held to the list (its end gives the frame
/// after the last segment). 0 for an empty list.
std::int32_t CutterFileFrameOf(const TVxCutList& playList, std::int64_t playFrame) noexcept;

/// The end of the marker list window's play from `line` (a line of MarkerListLines of `markers`):
/// the end of the wave (`dataSize`) with `toEnd`; else a region's end, or for a plain marker the
/// next marker after it (the end of the wave when none follows).
std::int32_t CutterMarkerPlayEnd(
    const TVxMarkerList& markers, const TVxMarkerLine& line, bool toEnd, std::int32_t dataSize);

class TCutterPlayer {
public:
    static constexpr std::int32_t kBufferBytes = 4096;
    static constexpr int kNumBuffers = 50;

    /// Builds and wires the chain for `document` (which must outlive the player).
    explicit TCutterPlayer(TCutterDocument& document);
    /// Closes WaveOut (and with it the chain) without telling anyone.
    ~TCutterPlayer();
    TCutterPlayer(const TCutterPlayer&) = delete;
    TCutterPlayer& operator=(const TCutterPlayer&) = delete;

    // ---- the components ----

    TVxEnhancedWaveFile& WaveFile() noexcept { return m_file; }
    TVxWaveOut& WaveOut() noexcept { return m_out; }
    /// The meters read `Connector().Levels().Take()` from their timer.
    TVxConnector& Connector() noexcept { return m_connector; }

    // ---- state ----

    /// WaveOut started (or paused).
    bool Playing() const noexcept { return m_playing; }
    /// Where the locator returns when playback ends: the locator when it began (for Play Selection
    /// and ranged plays the range's start).
    std::int32_t ReturnPos() const noexcept { return m_returnPos; }
    /// WaveOut loops at the end of the range (back to its start: A for Play). May change while
    /// playing; takes effect at the next pass end not yet loaded.
    bool Looping() const noexcept { return m_out.Looping(); }
    void SetLooping(bool on) noexcept { m_out.SetLooping(on); }

    // ---- commands (each answers whether playback runs; false leaves everything as it was) ----

    /// Plays A..B through the cut list from the locator. Refused while `busy` (the window's gauge
    /// shows), while the document runs a job, without document or with nothing playable. Answers
    /// true at once when already playing.
    bool Play(bool busy = false);
    /// Plays the raw selection `start` .. `end` (frames, end exclusive; either order) without the
    /// cut list; the locator moves to its start. Refused as Play, and for an empty selection.
    bool PlaySelection(std::int32_t start, std::int32_t end, bool busy = false);
    /// The marker list window's play: as PlaySelection, from `start` to `end` (a marker to the
    /// next, to its region's end, or to the end of the wave).
    bool PlayRange(std::int32_t start, std::int32_t end, bool busy = false)
    {
        return PlaySelection(start, end, busy);
    }
    /// The marker list window's press on `line` while stopped: from the marker to the next one or
    /// to its region's end (left button), or to the end of the wave (`toEnd`, right button).
    bool PlayMarker(const TVxMarkerLine& line, bool toEnd, bool busy = false);
    /// Stops playback; while stopped it moves the locator to marker A.
    void Stop();
    /// Closes WaveOut and its chain without moving the locator (the window closing, a document
    /// being opened: the locator belongs to the new document).
    void Close();

    // ---- the window's 30 ms timer ----

    /// While playing: the file frame heard now (mapped across the cuts); the locator moves there.
    /// Nothing otherwise.
    std::optional<std::int32_t> UpdatePosition();
    /// The file frame heard now, without moving the locator; ReturnPos when not playing.
    std::int32_t HeardPosition() const;

    // ---- events (main thread) ----

    /// Moves the locator; by default the document's SetLocator.
    std::function<void(std::int32_t frame)> OnSetLocator;
    /// Playback started (the window starts its 30 ms timer, presses its button).
    std::function<void()> OnPlayStart;
    /// A new pass began (looping).
    std::function<void()> OnLooped;
    /// Playback stopped; Playing is false and the locator stands at ReturnPos again (the window
    /// pops its button up and stops its timer).
    std::function<void()> OnPlayStop;
    /// A failure the user must see (a device message).
    std::function<void(const std::string& message)> OnError;

private:
    /// What one play reads: the file range, whether through the cuts, where in the play list to
    /// begin, and where the locator returns.
    struct TPlan {
        std::int32_t start = 0;
        std::int32_t end = 0;
        bool throughCuts = false;
        std::int32_t locator = 0; ///< the locator while playing begins (and returns to)
    };

    bool Refused(bool busy) const;
    bool Start(const TPlan& plan);
    bool Prepare(const TPlan& plan);
    void SetLocatorTo(std::int32_t frame);
    void Report(const std::string& message);
    void WaveOutStart();
    void WaveOutStop();
    void WaveOutLooping();
    void Dispatch(int kind);

    TCutterDocument& m_document;
    TVxCutList m_cuts; ///< the copy of the document's cuts the playing wave reads through
    TVxCutList m_playList; ///< the play list of the current play (main thread's copy)
    TVxEnhancedWaveFile m_file { "WaveFile" };
    TVxWaveOut m_out { "WaveOut" };
    TVxConnector m_connector { "Connector" };

    bool m_playing = false;
    bool m_started = false; ///< WaveOut fired its start for this playback
    bool m_starting = false; ///< inside Start: a failure is reported once, there
    bool m_closing = false; ///< inside Close: the locator stays
    std::int64_t m_passBase = 0; ///< play-list frame where the current pass began
    std::int32_t m_returnPos = 0;

    enum : int { kLoopingEvent };
    TVxPostedEvents m_events; // last: its calls never run once it is gone
};

} // namespace vx
