#pragma once
// The sample: one placement of a wave file on a track of the arrangement.
//
// Design notes
// - A TVxSample is an enhanced wave (it reads its file through its own cut list and volume curve)
//   that adds where it lies on the time line (StartTime, end time, fade-in and fade-out points),
//   looping, volume and panning, flags, a title, a group and the track that holds it. It owns its
//   cut list and its marker list; the wave refers to them. Its volume curve (the "fade list" of
//   project and region files) is the enhanced wave's EnvelopeList(): positions in wave frames,
//   16384 = unity.
// - Positions inside the wave (StartFrame(), EndFrame(), the cuts and the volume curve) are wave
//   frames. Time-line values (StartTime() ...) are frames of the arrangement. The sample plays
//   its play list: the wave from StartFrame() to EndFrame() with the cuts left out, so an unlooped
//   sample is exactly as long on the time line as its play list (EndTime() = StartTime() +
//   PlayFrames()); a position inside the sample, relative to StartTime(), is a play-list frame.
// - Looping: a looped sample repeats its play list (LoopLength() frames) until its stored end
//   time. The mix engine enters it with SeekTimeLine(offset) and starts every further pass with
//   NextLoopPass(), so that the sample's fades follow the time line across the passes.
// - Playback shaping: while the sample lies on a track it keeps the runtime fade list of its
//   enhanced wave (positions in bytes of the time line relative to StartTime()) built from the
//   track's and its own volume and panning, its fades, cuts and volume curve (or loop fades), so
//   that what ReadData delivers is already shaped (ShapingPoints() documents the rules). A free
//   sample reads as an enhanced wave does (its volume curve only).
//
// Threads: the main thread owns and edits a sample, and opens and closes it. While a chain reads
// it (between OpenFile and CloseFile; ReadData, SetPositionFrames, SeekTimeLine, NextLoopPass and
// AdoptShaping on the reading thread, which allocate nothing) the main thread changes only what
// playback is meant to follow: Muted, Selected, Volume and Panning (shared values, VxShared.h) and
// the track's volume and panning. A change of volume or panning builds a new shaping list on the
// main thread and publishes it whole; the reader adopts it at its next AdoptShaping, and the list
// it gave up is freed on the main thread. Everything else (times, looping, file, cuts, volume
// curve) stays as it is while the sample's track is played (TVxWavePanel::InPlayback; asserted).
//
// Failures: EVxWaveError when a file cannot be loaded or opened (as TVxWave); the setters clamp
// and never throw.

#include "arranger/VxMrkLst.h"
#include "core/VxCutLst.h"
#include "core/VxEnhWav.h"
#include "core/VxFade.h"
#include "core/VxMainThread.h"
#include "core/VxShared.h"
#include "core/VxWaveFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx {

class TVxWavePanel;

namespace detail {
/// The lists a sample owns, constructed before and destroyed after the wave that refers to them.
struct TVxSampleLists {
    TVxCutList cuts;
    TVxMarkerList markers;
};
} // namespace detail

/// What a project file held for a sample whose wave file was missing when the project was loaded:
/// its section's keys and those of its marker sections, each in file order with the values as read.
/// The sample carries it, so that saving writes the sample back as it was read.
struct TVxStoredSample {
    using TKeys = std::vector<std::pair<std::string, std::string>>;
    std::string fileName; ///< the wave file's name as stored
    std::int32_t startTime = 0; ///< the start time as stored, from which a moved sample is told
    TKeys keys; ///< the sample's section
    std::vector<TKeys> markerSections; ///< its marker sections, from the first on
};

class TVxSample : private detail::TVxSampleLists, public TVxEnhancedWave {
public:
    /// Unity of volumes and gains; the product of two unity volumes.
    static constexpr std::int32_t kUnityVolume = 16384;
    static constexpr std::int64_t kUnityCombined = std::int64_t { kUnityVolume } * kUnityVolume;
    static constexpr std::int32_t kMaxVolume = 32768;
    static constexpr std::int32_t kMaxPanning = 32768;
    /// A fade-out point this close to the old end follows the end when looping extends a sample.
    static constexpr std::int32_t kFadeOutFollowFrames = 1000;
    /// Frames past the end to which the level of a sample without fade-out is held.
    static constexpr std::int32_t kHoldFrames = 5;
    /// Minimum distance of the closing silent point after the last point.
    static constexpr std::int32_t kClosingFrames = 10;
    /// Most points a default loop-fade layout may have; beyond it the default is flat (unity).
    static constexpr std::int32_t kMaxLoopFadePoints = 65536;

    /// A free sample: no file, time format tfSample, times 0, volume 16384, panning 0, no flags.
    TVxSample();
    ~TVxSample() override;

    /// Copies everything from another sample (file, cuts, volume curve, markers, range, times,
    /// looping and loop fades, volume, panning, flags, title, group, output format, display data
    /// file) except the selection (a copy is never selected) and the owner track. From a wave that
    /// is not a sample: the enhanced-wave data only (the cut list's content copied into the
    /// sample's own list). EVxWaveError when the file cannot be loaded.
    void Assign(const TVxWave& source) override;
    /// An empty free sample.
    std::unique_ptr<TVxWave> NewOfSameKind() const override { return std::make_unique<TVxSample>(); }
    /// Loads the file (EVxWaveError as TVxWave::SetFileName; the sample then keeps its previous
    /// file). A new file resets the times: range = the whole wave, fade-in at StartTime, fade-out
    /// at the end time, loop end 0, not looped, loop fades dropped, DataFile = the display data
    /// name of the wave; a missing sample is missing no more.
    void SetFileName(const std::string& name) override;

    // ---- a missing wave (main thread) ----

    /// The sample stands for a wave file that could not be found or opened when its project was
    /// loaded. It has no audio and is never played; it keeps its place on the track (its end time
    /// is kept as set, as for a looped sample) until the user removes it, and a save writes it back
    /// as it was read (MissingWave()).
    bool IsMissing() const noexcept { return m_missing != nullptr; }
    /// What the project held for a missing sample; null for any other.
    const TVxStoredSample* MissingWave() const noexcept { return m_missing.get(); }
    /// Makes a sample without a file stand for the missing wave `stored` (shared by its copies).
    void SetMissing(std::shared_ptr<const TVxStoredSample> stored);

    // ---- owner and format (main thread) ----

    /// The track that holds the sample; null for a free sample. Not owned; set by the track.
    TVxWavePanel* Track() const noexcept { return m_track; }
    void SetTrack(TVxWavePanel* track) noexcept { m_track = track; }
    /// The format the sample is played at (the arrangement's); missing for none.
    const TVxWaveFormat& OutputFormat() const noexcept { return m_outputFormat; }
    void SetOutputFormat(const TVxWaveFormat& format) { m_outputFormat = format; }

    /// The sample's own cut list (the wave refers to it). The sample follows every change of it by
    /// itself: the list's OnChange belongs to the sample.
    TVxCutList& Cuts() noexcept { return cuts; }
    const TVxCutList& Cuts() const noexcept { return cuts; }
    /// The sample's own marker list (positions in wave frames).
    TVxMarkerList& Markers() noexcept { return markers; }
    const TVxMarkerList& Markers() const noexcept { return markers; }

    // ---- time line (frames of the arrangement; main thread) ----

    std::int32_t StartTime() const noexcept { return m_startTime; }
    /// Unlooped: StartTime() + PlayFrames(); looped: the stored end time.
    std::int32_t EndTime() const noexcept;
    std::int32_t FadeInTime() const noexcept { return m_fadeInTime; }
    std::int32_t FadeOutTime() const noexcept { return m_fadeOutTime; }
    /// EndTime() − StartTime().
    std::int32_t Length() const noexcept;
    /// True when StartTime() ≤ position < EndTime().
    bool Covers(std::int32_t position) const noexcept;

    /// Sets the four values together, in this order; a negative value leaves one unchanged:
    /// 1. StartTime := start;
    /// 2. FadeInTime := max(fadeIn, StartTime);
    /// 3. looped: end time and loop end := max(end, StartTime); unlooped: end time := end held to
    ///    [StartTime, StartTime + the play-list frames from StartFrame() to the wave's end], and
    ///    the end inside the wave follows (trimming the end trims the wave);
    /// 4. FadeOutTime := min(fadeOut, end time).
    /// Afterwards StartTime ≤ FadeInTime and FadeOutTime ≤ end time hold whatever was given.
    void SetTimes(std::int32_t start, std::int32_t fadeIn, std::int32_t end, std::int32_t fadeOut);
    /// Each calls SetTimes with one value; setting the current value does nothing.
    void SetStartTime(std::int32_t value);
    void SetEndTime(std::int32_t value);
    void SetFadeInTime(std::int32_t value);
    void SetFadeOutTime(std::int32_t value);
    /// Shifts start, fade-in, end and fade-out by `delta` frames; a delta that would move the
    /// start before 0 is limited so that the sample keeps its shape.
    void MoveBy(std::int32_t delta);

    /// The wave frame at which the sample must start so that its play list loses `delta` frames at
    /// the front (delta > 0: the frame `delta` play-list frames after the start, the cuts skipped),
    /// or gains about −delta frames (delta < 0; cuts met there are skipped).
    std::int64_t ShiftedStartFrame(std::int32_t delta) const noexcept;
    /// Where the volume curve's point at wave frame `position` lies on the time line: StartTime()
    /// plus the play-list frames before it (a frame inside a cut takes the cut's place), so that
    /// the curve is drawn and edited over the audio it shapes. Frames before the start or after
    /// the end count on straight. Looped samples lay their loop fades from StartFrame() straight.
    std::int64_t EnvelopeToTimeLine(std::int32_t position) const noexcept;
    /// The wave frame under time-line value `value`, the inverse of EnvelopeToTimeLine.
    std::int64_t TimeLineToEnvelope(std::int32_t value) const noexcept;
    /// Frames of the wave after cuts: DataSize() minus the lengths of all cuts (0 without record).
    std::int32_t PlayableLength() const noexcept;
    /// The frames of one loop pass: max(PlayFrames(), 1).
    std::int32_t LoopLength() const noexcept;

    // ---- looping (main thread) ----

    bool Looped() const noexcept { return m_looped; }
    /// Only on a change. Switching on extends the end time to the loop end (when one is set), but
    /// not beyond the start of the next sample on the track minus 1 (nor the track's RangeMaxX
    /// minus 1) and never below the current end; a fade-out point within kFadeOutFollowFrames of
    /// the old end follows the new end. Switching off keeps FadeOutTime within the end time.
    void SetLooped(bool looped);
    /// The time-line end a looped sample fills to; 0 = none.
    std::int32_t LoopEnd() const noexcept { return m_loopEnd; }
    /// The loop fades (positions: StartFrame() + time-line offset; values 16384 = unity), the
    /// volume curve used instead of EnvelopeList() while looped; null for none (the default layout
    /// is then used, see MakeDefaultLoopFades).
    const TVxFadeList* LoopFades() const noexcept { return m_loopFades.get(); }
    /// The loop fades the user set (or a file held); null while there are none or they are the
    /// default layout, which a file need not store.
    const TVxFadeList* UserLoopFades() const noexcept
    {
        return m_loopFadesDefault ? nullptr : m_loopFades.get();
    }
    /// Copies `fades` as the loop fades (user fades: never relaid). Null or fewer than two points
    /// drops them; a looped sample then gets default loop fades.
    void SetLoopFades(const TVxFadeList* fades);
    /// The loop fades for editing (made as the default layout when there are none); they count as
    /// user fades from then on.
    TVxFadeList& EditLoopFades();
    /// Makes the default loop fades: the volume curve of one pass (its values at the pass's first
    /// and last frame and its points between) laid along every pass up to the end time, so that
    /// the curve repeats with the audio. Default loop fades are laid out again whenever the loop
    /// length or the end time changes. More than kMaxLoopFadePoints points: two points of unity.
    void MakeDefaultLoopFades();
    /// The volume curve in use: the loop fades while looped (a looped sample always has them),
    /// else EnvelopeList().
    const TVxFadeList& ActiveEnvelope() const;

    // ---- volume, panning and flags (main thread) ----

    /// 0 .. 32768, 16384 = unity; held to the range.
    std::int32_t Volume() const noexcept { return m_volume; }
    void SetVolume(std::int32_t volume);
    /// −32768 .. 32768, 0 = centre; held to the range.
    std::int32_t Panning() const noexcept { return m_panning; }
    void SetPanning(std::int32_t panning);

    /// Any thread may read Muted and Selected; they are set on the main thread.
    bool Muted() const noexcept { return m_muted; }
    void SetMuted(bool muted) noexcept
    {
        VX_ASSERT_MAIN_THREAD();
        m_muted = muted;
    }
    bool Selected() const noexcept { return m_selected; }
    void SetSelected(bool selected) noexcept
    {
        VX_ASSERT_MAIN_THREAD();
        m_selected = selected;
    }
    /// Frozen: the mouse cannot move, trim or fade it.
    bool Freezed() const noexcept { return m_freezed; }
    void SetFreezed(bool freezed) noexcept { m_freezed = freezed; }
    /// The track draws the sample's wave form.
    bool WaveForm() const noexcept { return m_waveForm; }
    void SetWaveForm(bool waveForm) noexcept { m_waveForm = waveForm; }
    /// The title was set by the user and is not made unique automatically.
    bool UserTitle() const noexcept { return m_userTitle; }
    void SetUserTitle(bool userTitle) noexcept { m_userTitle = userTitle; }
    const std::string& Title() const noexcept { return m_title; }
    void SetTitle(std::string title) { m_title = std::move(title); }
    /// Group number, 0 = no group.
    std::uint16_t GroupIndex() const noexcept { return m_groupIndex; }
    void SetGroupIndex(std::uint16_t group) noexcept { m_groupIndex = group; }

    // ---- display data (main thread) ----

    /// The peak display data file of the wave (as stored in project files).
    const std::string& DataFile() const noexcept { return m_dataFile; }
    void SetDataFile(std::string fileName) { m_dataFile = std::move(fileName); }
    /// The wave form is wanted but its display data must first be built.
    bool DisplayDataPending() const noexcept { return m_displayDataPending; }
    void SetDisplayDataPending(bool pending) noexcept { m_displayDataPending = pending; }
    /// Brings WaveForm() and DisplayDataPending() in line with the wave's display data: when the
    /// wave form is on (or pending) but there is no valid display data, the wave form goes off and
    /// the data is marked pending; when valid data exists, DataFile() names it and a pending wave
    /// form is switched on. Returns whether valid display data exists.
    bool CheckDisplayData();
    /// Registers the wave with the display data registry (once); UnlinkDisplayData drops that
    /// reference. The destructor unlinks.
    void LinkDisplayData();
    void UnlinkDisplayData() noexcept;
    bool DisplayDataLinked() const noexcept { return !m_linkedDataName.empty(); }

    // ---- playback shaping ----

    /// The shaping points of the sample as it lies on its track, positions in frames relative to
    /// StartTime() (see the class notes and VxSample.cpp for the rules); empty for a free sample
    /// or one without a format. Main thread.
    std::vector<TVxFadePoint> ShapingPoints() const;
    /// Rebuilds the runtime fade list from ShapingPoints() (a free sample: from the volume curve,
    /// as the enhanced wave does). On an open sample on a track the new list is published for the
    /// reading thread to adopt (AdoptShaping); a free open sample rebuilds at its next OpenFile.
    /// Main thread.
    void RebuildShaping();
    /// The enhanced wave's rebuild of the runtime fade list (after a change while open): on a
    /// track the shaped list (published when open), free the volume curve only. Main thread.
    void RebuildRuntimeFades() override;
    /// Reading thread, while open: adopts the shaping list the main thread published since the
    /// last call, positioned at the current time-line offset, and answers whether there was one.
    // audio thread: no allocation, no blocking
    bool AdoptShaping() noexcept;
    /// True while a published shaping list waits for AdoptShaping. Any thread.
    bool ShapingPending() const noexcept { return m_publishedShaping.Pending(); }

    /// Positions a sample that is open at time-line offset `offset` (frames from StartTime()):
    /// looped, at offset mod LoopLength() in pass offset div LoopLength(); unlooped, at the offset.
    /// The fades follow the offset. Reading thread; EVxWaveError as SetPositionFrames.
    // audio thread: no allocation
    void SeekTimeLine(std::int32_t offset);
    /// Starts the next loop pass: positions at the start of the play list, the fades continuing
    /// at the pass's time-line offset. Reading thread.
    // audio thread: no allocation
    void NextLoopPass();
    /// Completed loop passes before the current position (0 after OpenFile).
    std::int32_t LoopPass() const noexcept { return m_loopPass; }
    /// The time-line offset (frames from StartTime()) of the current position.
    std::int32_t TimeLineOffset() const noexcept;

    /// Resets the loop pass, then opens as TVxEnhancedWave::OpenFile.
    void OpenFile() override;
    /// Closes as TVxEnhancedWave::CloseFile; a shaping list published meanwhile is adopted now.
    /// Main thread.
    bool CloseFile() override;
    /// On a track: after opening, the shaping list (rebuilt first when a rebuild was deferred); after
    /// positioning, the fade state follows the time-line offset. Free: as the enhanced wave.
    void PositionHook(bool afterPositioning) override;

private:
    struct TLevelStage;
    void CopySampleData(const TVxSample& other);
    void ResetTimesForNewFile();
    bool KeepsEndTime() const noexcept { return m_looped || m_missing; }
    void ApplyEnd(std::int32_t end);
    void HoldInvariants() noexcept;
    void SetEndFrame(std::int32_t frame);
    std::int32_t MaxUnloopedEnd() const noexcept;
    std::int32_t LoopTargetEnd() const noexcept;
    void LayDefaultLoopFades(TVxFadeList& fades) const;
    void ShapeUnlooped(std::vector<TVxFadePoint>& points, const TLevelStage& stage) const;
    void ShapeLooped(std::vector<TVxFadePoint>& points, const TLevelStage& stage) const;
    std::int32_t CurveAtPlayFrame(std::int64_t playFrame) const noexcept;
    void WriteShapedList();
    void SeekFadesToTimeLine() noexcept;
    void FillShapedList(TVxFadeList& fades) const;
    void PublishShapedList();
    void Reshaped();
    bool InPlayback() const noexcept;

    TVxWavePanel* m_track = nullptr; // not owned
    TVxWaveFormat m_outputFormat;
    int m_observerId = 0;
    std::int32_t m_startTime = 0;
    std::int32_t m_loopedEndTime = 0; ///< stored end time while looped or missing
    std::int32_t m_fadeInTime = 0;
    std::int32_t m_fadeOutTime = 0;
    std::int32_t m_loopEnd = 0;
    bool m_looped = false;
    std::unique_ptr<TVxFadeList> m_loopFades;
    bool m_loopFadesDefault = false;
    TVxSharedValue<std::int32_t> m_volume = kUnityVolume;
    TVxSharedValue<std::int32_t> m_panning = 0;
    TVxSharedValue<bool> m_muted = false;
    TVxSharedValue<bool> m_selected = false;
    bool m_freezed = false;
    bool m_waveForm = false;
    bool m_userTitle = false;
    bool m_displayDataPending = false;
    std::uint16_t m_groupIndex = 0;
    std::string m_title;
    std::string m_dataFile;
    std::string m_linkedDataName;
    std::shared_ptr<const TVxStoredSample> m_missing;
    bool m_shapingStale = true;
    TVxHandOver<std::unique_ptr<TVxFadeList>> m_publishedShaping;
    std::int32_t m_loopPass = 0;
};

} // namespace vx
