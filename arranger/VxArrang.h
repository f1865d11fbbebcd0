#pragma once
// The arranger: the model of an arrangement and of everything the user does to it with the mouse.
//
// Design notes
// - TVxArranger holds NumTracks() tracks (TVxWavePanel, owning their samples), the locator, the
//   loop markers A and B, the help locator, the shared marker list, the wave format at which every
//   position is counted (frames of PCM 16 bits stereo at 11025, 22050 or 44100 Hz), the visible
//   window of the time line and of the tracks, the master volume and panning, and the drawing
//   switches and colours. It draws nothing: the desktop widget draws this model and forwards the
//   mouse to it, so every rule here runs without a display.
// - Pixels. Rules that depend on what the user sees take the pixels as input: the drawable width
//   of the control (SetDrawableWidth) for the zoom limits, a TVxViewMapping (VxArrView.h) for the
//   value under a pixel column, a strip's height for hit zones and envelope heights. All track
//   strips are as wide as the control and equally high, stacked in track order.
// - Mouse. TrackMouseDown / TrackMouseMove / TrackMouseUp take the pointer in the coordinates of
//   the strip that was pressed (the widget grabs the pointer on a press); the track under the
//   pointer is that strip's index plus floor(y ÷ strip height). A press decides one action
//   (TVxTrackAction): moving the locator or a loop marker, dragging a sample (after the pointer
//   moved kDragThreshold pixels), trimming, fading or cross-fading it, a rubber band, or editing
//   an envelope point in EditMode. Dragging a sample from a file (AddSampleFile) or a copy of a
//   sample object (AddSampleObject) runs through DragOver / DragDrop / CancelDrag.
// - Edits keep every sample inside its wave, on its track without overlapping its neighbours and
//   before RangeMaxX(): 0 ≤ StartTime ≤ FadeInTime ≤ FadeOutTime ≤ end time whatever the mouse
//   does. A refused drop changes nothing.
// - Events are std::function members that the owner assigns; the arranger never requires one.
//
// Threads: the main thread only. The mix engine reads tracks and samples on its thread while
// playback runs; the owner keeps the user from editing meanwhile.
//
// Failures: SetWaveFormat raises EVxArrangerError "Invalid WaveFormat" (the old format stays);
// Track() and the per-track accessors raise EVxListError for an index outside the tracks; loading
// a file (CanUseFile, PrepareSample) raises EVxWaveError as TVxSample does. Everything else clamps.

#include "arranger/VxArrView.h"
#include "arranger/VxMrkLst.h"
#include "arranger/VxSample.h"
#include "arranger/VxWPanel.h"
#include "core/VxError.h"
#include "core/VxUtils.h"
#include "core/VxWaveFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

/// Where a snapped position comes from: it decides which snap rules apply.
enum class TVxSnapSource {
    MarkerPanel, ///< a marker panel or the time ruler: the grid only
    Track, ///< a track strip without a sample edit (moving the locator): grid, then sample edges
    TrackEdit, ///< a track strip while a sample is dragged or sized: grid, then locator and markers
};

struct TVxSnapResult {
    std::int32_t value = 0; ///< the position, samples
    bool snapped = false;
};

/// Who keeps a moving position visible (TrackPosition).
enum class TVxTracking {
    UserDrag, ///< the user drags a marker: the view follows at the edges
    Playback, ///< playback runs: the view jumps a page ahead
};

/// Which loop marker(s) a user change moved (OnMarkersChanged).
enum class TVxMarkerChange { MarkerA, MarkerB };

/// What a press on a track strip started.
enum class TVxTrackAction {
    None,
    Locator, ///< dragging the locator
    MarkerA, ///< dragging loop marker A
    MarkerB, ///< dragging loop marker B
    SamplePress, ///< a sample's body is pressed; it is dragged once the pointer moves
    SampleDrag, ///< a sample is being dragged to a new place (drop on mouse up)
    TrimStart,
    TrimEnd,
    FadeIn,
    FadeOut,
    FadeInOut, ///< fade points that meet; the first horizontal move picks one
    CrossFade, ///< both fades at once; the widget confines the pointer to the client area
    RubberBand, ///< selecting samples; the widget confines the pointer to the client area
    EnvelopePoint, ///< dragging an envelope point (EditMode)
    EnvelopeBand, ///< selecting envelope points (EditMode)
};

/// The pointer shape a strip shows.
enum class TVxArrCursor {
    Default,
    Move,
    TrimStart,
    TrimEnd,
    FadeIn,
    FadeOut,
    FadeInOut,
    CrossFade, ///< the sample zones
    Locator, ///< over the locator or a loop marker
    EnvelopePoint, ///< over an envelope point (EditMode)
    NoDrop, ///< over a sample whose envelope cannot be edited (it has cuts)
};

/// What lies under a pointer position on a track strip.
struct TVxTrackHit {
    TVxTrackAction action = TVxTrackAction::None; ///< what a left press would start there
    std::int32_t sample = -1; ///< index of the sample under the pointer, −1 for none
    TVxHitZone zone = TVxHitZone::None;
    std::int32_t envelopePoint = -1; ///< index in the sample's active envelope (EditMode), −1 for none
    TVxArrCursor cursor = TVxArrCursor::Default;
    std::string hint; ///< "Select Samples" over empty space, the sample's zone hint over one
};

class TVxArranger {
public:
    static constexpr int kMinTracks = 2;
    static constexpr int kMaxTracks = 16;
    /// Shortest and longest time line, milliseconds.
    static constexpr std::int32_t kMinRangeMs = 60000;
    static constexpr std::int32_t kMaxRangeMs = 10800000;
    /// Height of the marker strip below the tracks, pixels.
    static constexpr int kMarkerStripHeight = 50;
    /// Pixels the pointer must move with a sample's body pressed before the sample is dragged.
    static constexpr int kDragThreshold = 5;
    /// Pixels from a panel's edge at which a dragged marker scrolls the view.
    static constexpr int kTrackEdge = 5;

    using TValueEvent = std::function<void(std::int32_t value)>;
    using TNotifyEvent = std::function<void()>;

    /// Track strips 0 .. numTracks − 1 (held to 2..16) titled "Track 1", "Track 2", ...; format
    /// PCM 16 bits stereo 44100 Hz; RangeMaxX one minute, all of it visible; locator and marker A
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
    /// A volume to show while an envelope point is pressed or dragged (0..32768).
    TValueEvent OnVolumeInfo;
    /// A mouse edit of a sample or envelope on `track` begins / ends.
    std::function<void(int track)> OnTrackBegin;
    std::function<void(int track)> OnTrackEnd;
    /// A strip changed the visible range (ScrollFromStrip), after the arranger took it over.
    std::function<void(std::int32_t min, std::int32_t max)> OnRangeChanged;
    /// The total sample count was recomputed after a change of a track's samples.
    TNotifyEvent OnCountChanged;
    /// Progress of building display data in InsertSample: 0..100; set `cancel` to stop.
    std::function<void(int percent, bool& cancel)> OnDataGenerate;
    /// A press on a track (`sample` −1 over empty space); a double press (the owner opens the Cutter).
    std::function<void(int track, std::int32_t sample)> OnClick;
    std::function<void(int track, std::int32_t sample)> OnDblClick;
    /// Part of the drawing is out of date: a track's stretch of the time line (samples) ...
    std::function<void(int track, std::int32_t from, std::int32_t to)> OnTrackInvalidate;
    /// ... or the whole control (ranges, locator, markers, switches, selection).
    TNotifyEvent OnRedraw;

    // ---- tracks ----

    int NumTracks() const noexcept { return static_cast<int>(m_tracks.size()); }
    /// Held to 2..16. Growing adds strips titled "Track " + (i + 1); shrinking frees the last
    /// strips with their samples. Then all tracks are shown (SetDisplayRangeY(0, NumTracks − 1)).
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

    /// Length of the time line, samples; held to 1 minute .. 3 hours at the format. A change shows
    /// the whole time line and, with UseMarkers, puts marker A at 0 and marker B at the end.
    std::int32_t RangeMaxX() const noexcept { return m_rangeMaxX; }
    void SetRangeMaxX(std::int32_t samples);
    std::int32_t MinRangeMaxX() const;
    std::int32_t MaxRangeMaxX() const;

    // ---- visible window ----

    /// Pixel columns the control can draw on (its width less its borders). Input of the widget.
    int DrawableWidth() const noexcept { return m_drawableWidth; }
    void SetDrawableWidth(int pixels) noexcept;
    /// Height of the client area that shows the tracks, pixels. Input of the widget.
    int ClientHeight() const noexcept { return m_clientHeight; }
    void SetClientHeight(int pixels) noexcept;

    std::int32_t DispMinX() const noexcept { return m_dispMinX; }
    std::int32_t DispMaxX() const noexcept { return m_dispMaxX; }
    void SetDispMinX(std::int32_t value) { SetDisplayRangeX(value, m_dispMaxX); }
    void SetDispMaxX(std::int32_t value) { SetDisplayRangeX(m_dispMinX, value); }
    /// Normalises (CheckDisplayRangeX) and shows min .. max. A call made while one runs (from an
    /// event) does nothing.
    void SetDisplayRangeX(std::int32_t min, std::int32_t max);
    /// SetDisplayRangeX for a range a strip asked for, then OnRangeChanged.
    void ScrollFromStrip(std::int32_t min, std::int32_t max);
    /// Normalises a requested range. With max ≥ min: max := max(max, min + DrawableWidth()) (never
    /// fewer samples than pixels); past RangeMaxX the range keeps its length and is shifted left.
    /// With max < min: max := min(max, min − DrawableWidth()); a negative max shifts the range
    /// right; then the two are swapped. Finally the range is kept inside 0..RangeMaxX (a range
    /// longer than the time line is cut to it).
    void CheckDisplayRangeX(std::int32_t& min, std::int32_t& max) const;
    /// The mapping of the visible range onto the drawable width.
    TVxViewMapping View() const noexcept { return { m_drawableWidth, m_dispMinX, m_dispMaxX }; }
    /// The visible length as time text ("m:ss.mmm", from one hour "h:mm:ss.mmm") for the scroll
    /// panel.
    std::string VisibleLengthText() const;

    int DispMinY() const noexcept { return m_dispMinY; }
    int DispMaxY() const noexcept { return m_dispMaxY; }
    void SetDispMinY(int value) { SetDisplayRangeY(value, m_dispMaxY); }
    void SetDispMaxY(int value) { SetDisplayRangeY(m_dispMinY, value); }
    /// Shows tracks min .. max: a reversed pair is swapped, the range held to the tracks. A call
    /// made while one runs does nothing.
    void SetDisplayRangeY(int min, int max);
    /// Height of every strip: ClientHeight ÷ the number of visible tracks (integer division).
    int TrackHeight() const noexcept;
    /// Top of the strip of track `index` in the client area (track DispMinY at 0; hidden strips
    /// lie above and below); the marker strip starts at TrackTop(NumTracks()).
    int TrackTop(int index) const noexcept;
    /// The track whose strip holds client row y, −1 for none.
    int TrackAtY(int y) const noexcept;

    /// Keeps `value` visible in a panel `panelWidth` pixels wide on which it lies at column x.
    /// Playback: when the visible length exceeds 1000 ms, x lies beyond four fifths of the width
    /// and the view does not reach RangeMaxX, the view jumps so that the value lands at one fifth.
    /// UserDrag: beyond width − 5 (and the view does not reach the end) the view is centred on the
    /// value; below 5 (and the view does not start at 0) likewise to the left. Answers whether the
    /// view scrolled; the caller then moves the pointer to View().ValueToPixel(value) if it wants.
    bool TrackPosition(int panelWidth, int x, std::int32_t value, TVxTracking tracking);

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

    /// Samples show and edit their volume envelope instead of being moved.
    bool EditMode() const noexcept { return m_editMode; }
    void SetEditMode(bool on);
    /// Markers A and B are used; switching on puts A at 0 and B at RangeMaxX.
    bool UseMarkers() const noexcept { return m_useMarkers; }
    void SetUseMarkers(bool on);
    /// Playback loops between A and B (read by the mix engine and the main window).
    bool LoopMarkers() const noexcept { return m_loopMarkers; }
    void SetLoopMarkers(bool on) noexcept { m_loopMarkers = on; }

    /// Grid spacing, samples; a value not above 0 (or NaN) becomes 1.0.
    float GridWidthX() const noexcept { return m_gridWidthX; }
    void SetGridWidthX(float samples);
    /// Snap and hit distance, pixels (≥ 0).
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
    /// PrepareSample, then a drag of it begins (DragOver / DragDrop / CancelDrag).
    void AddSampleFile(const std::string& fileName);
    /// A copy of `sample` (its title kept when the user set it, else made unique) is dragged.
    void AddSampleObject(const TVxSample& sample);
    /// Adds a copy of `sample` to track `track` (nothing for a bad index or when it does not fit;
    /// null then). The title is made unique unless the user set it, the wave form is switched off,
    /// the output format becomes the arranger's; when the track draws wave forms and the sample
    /// has data, its display data is built now (progress through OnDataGenerate) and the wave
    /// form switched on when the data is valid. Returns the track's copy. `sample` keeps the
    /// changes of title, wave form and format.
    TVxSample* InsertSample(TVxSample& sample, int track);

    // ---- snapping and hits ----

    /// The position at column x of `view`, snapped: to the grid (SnapToGrid, value inside the
    /// visible range, VxArrView's SnapToGridLine); else on a track strip while a sample is edited
    /// (TrackEdit) with SnapToMarker: to the locator, marker A, marker B, then an unfixed marker of
    /// the list within SnapRange pixels; else on a track strip (Track) with SnapToSample: to the
    /// end of the sample under x − SnapRange or the start of the one under x + SnapRange when x is
    /// within SnapRange pixels of it. A locator or marker counts only when in use and x lies in
    /// 0..view.width. `track` names the strip for the sample rule.
    TVxSnapResult SnapPosition(const TVxViewMapping& view, int x, TVxSnapSource source, int track = -1) const;
    /// The pixel columns of a sample in `view`.
    static TVxSamplePixels SamplePixels(const TVxSample& sample, const TVxViewMapping& view) noexcept;
    /// Index of the sample drawn under column x of `track`, −1 for none.
    std::int32_t SampleUnder(int track, const TVxViewMapping& view, int x) const;
    /// What lies under (x, y) on the strip of `track`, `stripHeight` pixels high (hint and cursor).
    TVxTrackHit HitTest(int track, const TVxViewMapping& view, int stripHeight, int x, int y) const;

    // ---- mouse on track strips ----

    /// A press at (x, y) of the strip of `track`. Over the locator or a used loop marker it drags
    /// that. Over empty space a left press (not a double click) starts a rubber band. Over a sample:
    /// a double click fires OnDblClick only; otherwise, without Shift, Ctrl toggles its selection
    /// and a plain press selects an unselected sample alone (a selected one stays as it is); the
    /// left button then starts the drag of its hit zone. In EditMode a press on a sample edits
    /// its envelope instead (not on a sample with cuts). Answers the action started.
    TVxTrackAction TrackMouseDown(
        int track, const TVxViewMapping& view, int stripHeight, int x, int y, TVxShiftState state);
    /// The pointer moved to (x, y) in the coordinates of the pressed strip.
    void TrackMouseMove(const TVxViewMapping& view, int stripHeight, int x, int y, TVxShiftState state);
    /// The button was released at (x, y) in the coordinates of the pressed strip: a dragged sample
    /// is dropped on the track under the pointer, an envelope band selects its points.
    void TrackMouseUp(const TVxViewMapping& view, int stripHeight, int x, int y, TVxShiftState state);
    /// The action in progress (None between presses).
    TVxTrackAction MouseAction() const noexcept { return m_mouse.action; }
    /// Ends the action in progress without a drop.
    void CancelMouse();

    // ---- dragging samples ----

    /// A drag is running (from a track, AddSampleFile or AddSampleObject).
    bool Dragging() const noexcept { return m_drag.active; }
    /// Whether the dragged sample would fit on `track` with its start at column x (less the
    /// column offset at which a sample from a track was grabbed), snapped; with Shift a sample
    /// from a track keeps its time. A moved sample does not collide with its own old place.
    bool DragOver(int track, const TVxViewMapping& view, int x, TVxShiftState state);
    /// Drops the dragged sample (as DragOver places it): a new sample is inserted (InsertSample);
    /// a sample from a track is moved there, or with Ctrl a copy with a unique title is inserted
    /// and the dragged one stays. A drop where it does not fit changes nothing. Ends the drag;
    /// answers whether something was placed.
    bool DragDrop(int track, const TVxViewMapping& view, int x, TVxShiftState state);
    void CancelDrag() noexcept;

    // ---- envelope editing (EditMode) ----

    /// The sample whose envelope points were last pressed (null for none) and the selection of its
    /// active envelope's points, by index.
    const TVxSample* EnvelopeSample() const noexcept { return m_env.sample; }
    bool EnvelopePointSelected(std::int32_t index) const noexcept;

private:
    struct TMouseState {
        TVxTrackAction action = TVxTrackAction::None;
        int track = -1;
        std::int32_t sample = -1;
        int downX = 0;
        int downY = 0;
        std::int32_t downValue = 0;
        bool moved = false; ///< a rubber band has moved since the press
        bool fadeFollows = false; ///< a trimmed edge without fade keeps none
        // the sample's times at the press
        std::int32_t startTime = 0;
        std::int32_t fadeInTime = 0;
        std::int32_t fadeOutTime = 0;
        std::int32_t endTime = 0;
        std::int32_t envelopePoint = -1;
    };
    struct TDragState {
        bool active = false;
        bool fromTrack = false;
        int sourceTrack = -1;
        const TVxSample* source = nullptr; ///< the dragged sample on its track
        int grabPixels = 0; ///< column offset of the pointer from the sample's start
    };
    struct TEnvelopeState {
        const TVxSample* sample = nullptr;
        std::vector<bool> selected;
        std::int32_t lastClicked = -1;
    };

    void AddTrack();
    void TrackChanged();
    void Redraw();
    void FireTimeInfo(std::int32_t value);
    void CheckTrackIndex(int index) const;
    void ForEachSample(const std::function<void(const TVxSample&)>& visit) const;
    void BuildDisplayData(TVxSample& sample);

    // mouse (VxArrangEdit.cpp)
    bool HitsLine(std::int32_t value, const TVxViewMapping& view, int x) const;
    std::optional<TVxSnapResult> SnapToMarkers(const TVxViewMapping& view, int x) const;
    std::optional<TVxSnapResult> SnapToSampleEdges(const TVxViewMapping& view, int x, int track) const;
    TVxTrackAction LineUnder(const TVxViewMapping& view, int x) const;
    void ClickSelect(TVxSample& sample, TVxShiftState state);
    TVxTrackAction StartZoneDrag(TVxHitZone zone, TVxSample& sample, int track);
    int TrackUnderPointer(int y, int stripHeight) const noexcept;
    TVxSample* PressedSample();
    void MoveLine(const TVxViewMapping& view, int x);
    void MoveRubberBand(const TVxViewMapping& view, int stripHeight, int x, int y);
    void EditSample(const TVxViewMapping& view, int x);
    void TrimStart(TVxSample& sample, std::int32_t value, bool fadeFollows);
    void TrimEnd(TVxSample& sample, std::int32_t value);
    void CrossFade(TVxSample& sample, std::int32_t value);
    void FinishSampleEdit(TVxSample& sample);
    void BeginSampleDrag(int track, const TVxSample& sample, int grabPixels);
    std::int32_t DropStart(const TVxViewMapping& view, int x, TVxShiftState state) const;
    bool DropFromTrack(int track, TVxShiftState state);
    std::int32_t EnvelopePointAt(
        const TVxSample& sample, const TVxViewMapping& view, int stripHeight, int x, int y) const;
    TVxTrackAction EnvelopeMouseDown(int track, TVxSample& sample, const TVxViewMapping& view,
        int stripHeight, int x, int y, TVxShiftState state);
    void AddEnvelopePoint(TVxSample& sample, std::int32_t value, std::int32_t level, TVxShiftState state);
    void DeleteEnvelopePoint(TVxSample& sample, std::int32_t index);
    void SelectEnvelopePoint(std::int32_t index, TVxShiftState state);
    void DragEnvelopePoint(const TVxViewMapping& view, int stripHeight, int x, int y);
    void SelectEnvelopeBand(const TVxViewMapping& view, int stripHeight, int x, int y);
    void ResetEnvelopeSelection(const TVxSample* sample, std::int32_t count);
    void EnvelopeEdited(TVxSample& sample);

    std::vector<std::unique_ptr<TVxWavePanel>> m_tracks;
    TVxMarkerList m_markers;
    TVxWaveFormat m_format;
    TVxSampleRate m_sampleRate = TVxSampleRate::sr44100;
    std::unique_ptr<TVxSample> m_work;

    int m_drawableWidth = 0;
    int m_clientHeight = 0;
    std::int32_t m_rangeMaxX = 0;
    std::int32_t m_dispMinX = 0;
    std::int32_t m_dispMaxX = 0;
    int m_dispMinY = 0;
    int m_dispMaxY = 0;
    bool m_settingRangeX = false;
    bool m_settingRangeY = false;

    std::int32_t m_locator = 0;
    std::int32_t m_markerA = 0;
    std::int32_t m_markerB = 0;
    std::int32_t m_helpLocator = -1;

    bool m_editMode = false;
    bool m_useMarkers = false;
    bool m_loopMarkers = false;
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

    std::int32_t m_masterVolume = TVxSample::kUnityVolume;
    std::int32_t m_masterPanning = 0;
    std::int32_t m_sampleCount = 0;

    TMouseState m_mouse;
    TDragState m_drag;
    TEnvelopeState m_env;
};

} // namespace vx
