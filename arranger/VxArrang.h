#pragma once
// The arranger: the model of an arrangement.
//
// Design notes
// - TVxArranger holds NumTracks() tracks (TVxWavePanel, owning their samples), the locator, the
//   loop markers A and B, the help locator, the shared marker list, the wave format at which every
//   position is counted (frames of PCM 16 bits stereo at 11025, 22050 or 44100 Hz), the length of
//   the time line, the master volume and panning, the editing and snapping switches and the
//   drawing switches and colours. This is what the mix engine and the project file read.
// - What a window shows of it and what the mouse is doing (the visible range, the pixel mapping,
//   hit zones, dragging and the rubber band) is the view's: TVxArrangerView (VxArrangView.h) keeps
//   that state and the mouse rules, and follows the model through TVxArrangerListener.
// - Edits keep every sample inside its wave, on its track without overlapping its neighbours and
//   before RangeMaxX(): 0 ≤ StartTime ≤ FadeInTime ≤ FadeOutTime ≤ end time.
// - Events are std::function members that the owner assigns; the arranger never requires one.
//
// Threads: the main thread owns and changes the arranger (its mutators assert it). While a mix
// engine plays it, the engine reads on its own thread what playback follows: the master volume
// and panning, LoopMarkers, MarkerA and MarkerB (shared values, VxShared.h: a change is heard
// within one buffer), the tracks' volume, panning and mute and the samples' (see TVxWavePanel and
// TVxSample). The owner keeps the user from changing the samples themselves meanwhile; the tracks
// assert it.
//
// Failures: SetWaveFormat raises EVxArrangerError "Invalid WaveFormat" (the old format stays);
// Track() and the per-track accessors raise EVxListError for an index outside the tracks; loading
// a file (CanUseFile, PrepareSample) raises EVxWaveError as TVxSample does. Everything else clamps.

#include "arranger/VxMrkLst.h"
#include "arranger/VxSample.h"
#include "arranger/VxWPanel.h"
#include "core/VxError.h"
#include "core/VxShared.h"
#include "core/VxUtils.h"
#include "core/VxWaveFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

VX_DECLARE_ERROR(EVxArrangerError);

inline constexpr const char* kInvalidWaveFormatText = "Invalid WaveFormat";

/// Colour values (blue, green, red bytes from high to low).
inline constexpr std::uint32_t kColorSilver = 0xC0C0C0;
inline constexpr std::uint32_t kColorLime = 0x00FF00;
inline constexpr std::uint32_t kColorRed = 0x0000FF;
inline constexpr std::uint32_t kColorGray = 0x808080;

/// Which loop marker(s) a user change moved (OnMarkersChanged).
enum class TVxMarkerChange { MarkerA, MarkerB };

/// A view of the arrangement (TVxArrangerView, VxArrangView.h) follows the model's changes through
/// this. The model calls it on the main thread, after the change.
class TVxArrangerListener {
public:
    /// RangeMaxX changed.
    virtual void TimeLineChanged() = 0;
    /// The number of tracks changed (the dropped tracks and their samples are gone).
    virtual void TracksChanged() = 0;
    /// Samples were added to or removed from a track (a removed sample is freed).
    virtual void SamplesChanged() = 0;
    /// EditMode was switched.
    virtual void EditModeChanged() = 0;

protected:
    ~TVxArrangerListener() = default;
};

class TVxArranger {
public:
    static constexpr int kMinTracks = 2;
    static constexpr int kMaxTracks = 16;
    /// Shortest and longest time line, milliseconds.
    static constexpr std::int32_t kMinRangeMs = 60000;
    static constexpr std::int32_t kMaxRangeMs = 10800000;

    using TValueEvent = std::function<void(std::int32_t value)>;
    using TNotifyEvent = std::function<void()>;

    /// Track strips 0 .. numTracks − 1 (held to 2..16) titled "Track 1", "Track 2", ...; format
    /// PCM 16 bits stereo 44100 Hz; RangeMaxX one minute; locator and marker A
    /// at 0, marker B at RangeMaxX.
    explicit TVxArranger(int numTracks = kMinTracks);
    ~TVxArranger();
    TVxArranger(const TVxArranger&) = delete;
    TVxArranger& operator=(const TVxArranger&) = delete;

    // ---- events ----

    /// The user moved the locator / a loop marker (after OnTimeInfo): the new value in samples.
    TValueEvent OnLocatorChanged;
    TValueEvent OnMarkerAChanged;
    TValueEvent OnMarkerBChanged;
    /// After OnMarkerAChanged / OnMarkerBChanged: which marker moved and both values.
    std::function<void(TVxMarkerChange kind, std::int32_t a, std::int32_t b)> OnMarkersChanged;
    /// The shared marker list changed.
    TNotifyEvent OnMarkerlistChanged;
    /// A time to show, milliseconds (never negative).
    TValueEvent OnTimeInfo;
    /// The total sample count was recomputed after a change of a track's samples.
    TNotifyEvent OnCountChanged;
    /// Progress of building display data in InsertSample: 0..100; set `cancel` to stop.
    std::function<void(int percent, bool& cancel)> OnDataGenerate;
    /// Set by a program that builds display data on a worker thread: InsertSample then does not
    /// build missing display data itself but marks the sample's wave form pending and fires this
    /// with the track. Unset, InsertSample builds on the calling thread (OnDataGenerate reports).
    std::function<void(int track)> OnDisplayDataWanted;
    /// Part of the drawing is out of date: a track's stretch of the time line (samples) ...
    std::function<void(int track, std::int32_t from, std::int32_t to)> OnTrackInvalidate;
    /// ... or the whole control (locator, markers, switches, selection).
    TNotifyEvent OnRedraw;
    /// A line drawn across the tracks moved: the locator or the help locator, from value `from` to
    /// value `to` (samples; −1 for not drawn). Set, it replaces OnRedraw for these moves, so that a
    /// view redraws two columns instead of everything (the locator moves every 30 ms in playback,
    /// the help locator with every move of the pointer).
    std::function<void(std::int32_t from, std::int32_t to)> OnLineMoved;

    /// Fires OnTrackInvalidate: the drawing of `track` from .. to (samples) is out of date, as
    /// after an edit of a sample's envelope in place.
    void InvalidateTrack(int track, std::int32_t from, std::int32_t to);

    /// Views that follow the model (not owned; a view adds itself and removes itself before it
    /// goes).
    void AddListener(TVxArrangerListener* listener);
    void RemoveListener(TVxArrangerListener* listener) noexcept;

    // ---- tracks ----

    int NumTracks() const noexcept { return static_cast<int>(m_tracks.size()); }
    /// Held to 2..16. Growing adds strips titled "Track " + (i + 1); shrinking frees the last
    /// strips with their samples. Views then show all tracks.
    void SetNumTracks(int count);
    /// The i-th track (EVxListError outside 0..NumTracks − 1).
    TVxWavePanel& Track(int index);
    const TVxWavePanel& Track(int index) const;

    // Per-track header values (EVxListError for a bad index).
    std::string TrackTitle(int index) const;
    void SetTrackTitle(int index, std::string title);
    std::int32_t TrackVolume(int index) const;
    void SetTrackVolume(int index, std::int32_t volume);
    std::int32_t TrackPanning(int index) const;
    void SetTrackPanning(int index, std::int32_t panning);
    bool TrackWaveForm(int index) const;
    void SetTrackWaveForm(int index, bool on);
    bool TrackVolumeCurve(int index) const;
    void SetTrackVolumeCurve(int index, bool on);
    bool TrackMuted(int index) const;
    /// Sets the switch; unmuting a muted track clears the solo switch of every track.
    void SetTrackMuted(int index, bool muted);
    bool TrackSolo(int index) const;
    /// Only on a change: the track gets `solo` (and is unmuted when `solo`), every other track
    /// gets solo off and muted = `solo`.
    void SetTrackSolo(int index, bool solo);

    // ---- format and time line ----

    const TVxWaveFormat& WaveFormat() const noexcept { return m_format; }
    /// Accepts PCM, 16 bits, 2 channels at 11025, 22050 or 44100 Hz (stored in its canonical
    /// form), else EVxArrangerError "Invalid WaveFormat" and nothing changes. The tracks and their
    /// samples take the new format; RangeMaxX is held to its limits at the new rate.
    void SetWaveFormat(const TVxWaveFormat& format);
    TVxSampleRate SampleRate() const noexcept { return m_sampleRate; }
    /// Rebuilds the format at 11025 shifted left by the rate's ordinal.
    void SetSampleRate(TVxSampleRate rate);
    /// Conversions at the arranger's format (rounded half away from zero).
    std::int32_t SamplesToMs(std::int32_t samples) const;
    std::int32_t MsToSamples(std::int32_t ms) const;

    /// Length of the time line, samples; held to 1 minute .. 3 hours at the format. A change makes
    /// views show the whole time line and, with UseMarkers, puts marker A at 0 and marker B at the
    /// end.
    std::int32_t RangeMaxX() const noexcept { return m_rangeMaxX; }
    void SetRangeMaxX(std::int32_t samples);
    std::int32_t MinRangeMaxX() const;
    std::int32_t MaxRangeMaxX() const;

    // ---- locator and markers (samples) ----

    std::int32_t Locator() const noexcept { return m_locator; }
    /// Set by the program (no events); negative hides it.
    void SetLocator(std::int32_t value);
    std::int32_t MarkerA() const noexcept { return m_markerA; }
    void SetMarkerA(std::int32_t value);
    std::int32_t MarkerB() const noexcept { return m_markerB; }
    void SetMarkerB(std::int32_t value);
    /// The user moved the locator / a marker on a strip or panel: sets it, fires OnTimeInfo with
    /// its time (when not negative), then OnLocatorChanged / OnMarkerAChanged (OnMarkersChanged).
    void LocatorMoved(std::int32_t value);
    void MarkerAMoved(std::int32_t value);
    void MarkerBMoved(std::int32_t value);
    /// Both markers at once: B first, then A.
    void MarkersMoved(std::int32_t a, std::int32_t b);
    /// The thin line that follows the mouse or playback; sets it and fires OnTimeInfo (when not
    /// negative).
    std::int32_t HelpLocator() const noexcept { return m_helpLocator; }
    void SetHelpLocator(std::int32_t value);

    /// The markers of the whole time line (Offset in samples of the arranger's format).
    TVxMarkerList& Markers() noexcept { return m_markers; }
    const TVxMarkerList& Markers() const noexcept { return m_markers; }

    // ---- switches ----

    /// Samples show and edit their volume envelope instead of being moved; a switch ends a mouse
    /// action of the views.
    bool EditMode() const noexcept { return m_editMode; }
    void SetEditMode(bool on);
    /// Markers A and B are used; switching on puts A at 0 and B at RangeMaxX.
    bool UseMarkers() const noexcept { return m_useMarkers; }
    void SetUseMarkers(bool on);
    /// Playback loops between A and B (read by the mix engine and the main window).
    bool LoopMarkers() const noexcept { return m_loopMarkers; }
    void SetLoopMarkers(bool on) noexcept;

    /// Grid spacing, samples; a value not above 0 (or NaN) becomes 1.0.
    float GridWidthX() const noexcept { return m_gridWidthX; }
    void SetGridWidthX(float samples);
    /// Largest snap range: wider than any screen, and small enough that a column plus or minus it
    /// never overflows.
    static constexpr int kMaxSnapRange = 4096;
    /// Snap and hit distance, pixels (0 .. kMaxSnapRange; other values are held to that range).
    int SnapRange() const noexcept { return m_snapRange; }
    void SetSnapRange(int pixels);
    bool SnapToGrid() const noexcept { return m_snapToGrid; }
    void SetSnapToGrid(bool on) noexcept { m_snapToGrid = on; }
    bool SnapToMarker() const noexcept { return m_snapToMarker; }
    void SetSnapToMarker(bool on) noexcept { m_snapToMarker = on; }
    bool SnapToSample() const noexcept { return m_snapToSample; }
    void SetSnapToSample(bool on) noexcept { m_snapToSample = on; }

    // Drawing switches and colours: stored for the widget.
    bool Spikes() const noexcept { return m_spikes; }
    void SetSpikes(bool on);
    bool Alpin() const noexcept { return m_alpin; }
    void SetAlpin(bool on);
    bool DrawGridX() const noexcept { return m_drawGridX; }
    void SetDrawGridX(bool on);
    std::uint32_t HelpLocatorColor() const noexcept { return m_helpLocatorColor; }
    void SetHelpLocatorColor(std::uint32_t color);
    std::uint32_t LocatorColor() const noexcept { return m_locatorColor; }
    void SetLocatorColor(std::uint32_t color);
    std::uint32_t MarkerAColor() const noexcept { return m_markerAColor; }
    void SetMarkerAColor(std::uint32_t color);
    std::uint32_t MarkerBColor() const noexcept { return m_markerBColor; }
    void SetMarkerBColor(std::uint32_t color);
    std::uint32_t GridColor() const noexcept { return m_gridColor; }
    void SetGridColor(std::uint32_t color);

    // ---- master ----

    /// 0..32768, 16384 = unity; held to the range.
    std::int32_t MasterVolume() const noexcept { return m_masterVolume; }
    void SetMasterVolume(std::int32_t volume) noexcept;
    /// −32768..32768, 0 = centre; held to the range.
    std::int32_t MasterPanning() const noexcept { return m_masterPanning; }
    void SetMasterPanning(std::int32_t panning) noexcept;

    // ---- samples ----

    /// Samples on all tracks (recomputed after every change of a track's samples).
    std::int32_t SampleCount() const noexcept { return m_sampleCount; }
    /// Removes every sample of every track.
    void ClearSamples();
    /// Selects or unselects every sample.
    void SelectAll(bool selected);
    /// Removes every selected sample.
    void RemoveSelected();

    /// Samples whose file equals `fileName` ignoring ASCII case: whole paths when `fullPath`, else
    /// the bare file names.
    int FileUseCount(const std::string& fileName, bool fullPath) const;
    /// FileUseCount(fileName, true) ≥ 1.
    bool FileIsUsed(const std::string& fileName) const;
    /// Some sample carries exactly this title.
    bool TitleIsUsed(const std::string& title) const;
    /// Some sample plays `path`'s file, whatever path names it (same device and inode), or names
    /// exactly this path while its file is missing. The test for targets that must not be
    /// overwritten (recording, merging): a name comparison misses links and other spellings.
    bool UsesFile(const std::string& path) const;
    /// The bare file name of `sample`'s file in upper case when no sample of the arrangement comes
    /// from a file of that name and none has that title; otherwise the name followed by "-k" for
    /// the first free k from n (the number of samples from such files; 1 when n is 0).
    std::string MakeUniqueTitle(const TVxSample& sample) const;

    /// Loads `fileName` into the work sample; true when its rate is 11025, 22050 or 44100 Hz.
    /// EVxWaveError when it cannot be loaded.
    bool CanUseFile(const std::string& fileName);
    /// A fresh work sample holding `fileName`: the arranger's output format, a unique title, start
    /// time 0, the whole wave, no fades, group 0, not muted, selected, frozen or looped, wave form
    /// off. EVxWaveError when the file cannot be loaded (the work sample is then empty).
    TVxSample& PrepareSample(const std::string& fileName);
    /// The sample being added or dragged.
    TVxSample& WorkSample() noexcept { return *m_work; }
    /// Adds a copy of `sample` to track `track` (nothing for a bad index or when it does not fit;
    /// null then). The title is made unique unless the user set it, the wave form is switched off,
    /// the output format becomes the arranger's; when the track draws wave forms and the sample
    /// has data, the wave form is switched on when its display data is valid; missing data is
    /// built now (progress through OnDataGenerate; the wave form switched on when it succeeded),
    /// or, with OnDisplayDataWanted set, left to the program (see there). Returns the track's
    /// copy. `sample` keeps the changes of title, wave form and format.
    TVxSample* InsertSample(TVxSample& sample, int track);

private:
    void AddTrack();
    void TrackChanged();
    void Redraw();
    /// OnLineMoved, or OnRedraw when it is not set.
    void LineMoved(std::int32_t from, std::int32_t to);
    void FireTimeInfo(std::int32_t value);
    void CheckTrackIndex(int index) const;
    void ForEachSample(const std::function<void(const TVxSample&)>& visit) const;
    void BuildDisplayData(TVxSample& sample, int track);
    template <class F> void Notify(F call);

    std::vector<std::unique_ptr<TVxWavePanel>> m_tracks;
    TVxMarkerList m_markers;
    TVxWaveFormat m_format;
    TVxSampleRate m_sampleRate = TVxSampleRate::sr44100;
    std::unique_ptr<TVxSample> m_work;

    std::vector<TVxArrangerListener*> m_listeners; // not owned
    std::int32_t m_rangeMaxX = 0;

    std::int32_t m_locator = 0;
    TVxSharedValue<std::int32_t> m_markerA = 0;
    TVxSharedValue<std::int32_t> m_markerB = 0;
    std::int32_t m_helpLocator = -1;

    bool m_editMode = false;
    bool m_useMarkers = false;
    TVxSharedValue<bool> m_loopMarkers = false;
    bool m_spikes = false;
    bool m_alpin = true;
    bool m_drawGridX = false;
    float m_gridWidthX = 1.0f;
    int m_snapRange = 3;
    bool m_snapToGrid = false;
    bool m_snapToMarker = false;
    bool m_snapToSample = false;
    std::uint32_t m_helpLocatorColor = kColorSilver;
    std::uint32_t m_locatorColor = kColorLime;
    std::uint32_t m_markerAColor = kColorRed;
    std::uint32_t m_markerBColor = kColorRed;
    std::uint32_t m_gridColor = kColorGray;

    TVxSharedValue<std::int32_t> m_masterVolume = TVxSample::kUnityVolume;
    TVxSharedValue<std::int32_t> m_masterPanning = 0;
    std::int32_t m_sampleCount = 0;
};

} // namespace vx
