#pragma once
// The view of an arrangement: what a window shows of a TVxArranger and what the mouse is doing to
// it, free of any window.
//
// Design notes
// - The model (TVxArranger) holds what is played and saved. The view holds what one window shows
//   of it: the visible part of the time line (DispMinX .. DispMaxX) and of the tracks (DispMinY ..
//   DispMaxY), the pixels it has to show them (SetDrawableWidth, SetClientHeight), and the state
//   of a mouse action in progress (a press, a dragged sample, a trim or fade, a rubber band, an
//   envelope point, a marker dragged on a marker panel). The widgets draw the model through the
//   view and forward the mouse to it.
// - Pixels. Rules that depend on what the user sees take the pixels as input: the drawable width
//   for the zoom limits, a TVxViewMapping (VxArrView.h) for the value under a pixel column, a
//   strip's height for hit zones and envelope heights. All track strips are as wide as the control
//   and equally high, stacked in track order.
// - Mouse. TrackMouseDown / TrackMouseMove / TrackMouseUp take the pointer in the coordinates of
//   the strip that was pressed (the widget grabs the pointer on a press); the track under the
//   pointer is that strip's index plus floor(y ÷ strip height). A press decides one action
//   (TVxTrackAction): moving the locator or a loop marker, dragging a sample (after the pointer
//   moved kDragThreshold pixels), trimming, fading or cross-fading it, a rubber band, or editing
//   an envelope point in EditMode. Dragging a sample from a file (AddSampleFile) or a copy of a
//   sample object (AddSampleObject) runs through DragOver / DragDrop / CancelDrag. Marker panels
//   and the time ruler use PanelMouseDown / PanelMouseMove / PanelMouseUp.
// - The view follows the model (TVxArrangerListener): a new time line is shown whole, a new track
//   count shows all tracks, and a mouse action whose sample or track went away ends.
//
// Threads: the main thread only, like the model. Failures: none; everything clamps.

#include "arranger/VxArrView.h"
#include "arranger/VxArrang.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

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

/// What lies under a column of a marker panel or the time ruler.
enum class TVxPanelItem {
    None,
    Locator,
    MarkerA, ///< only while the markers are used
    MarkerB,
    Marker, ///< a visible marker of the list
};

struct TVxPanelHit {
    TVxPanelItem item = TVxPanelItem::None;
    std::int32_t marker = -1; ///< index in the marker list (Marker), else −1
    std::int32_t value = 0; ///< the item's position, samples (the column's value for None)
    bool draggable = false; ///< the locator, A and B, and list markers that are not Fixed
    std::string hint; ///< the marker's Name; empty for the others
};

/// A rectangle the user is drawing to select (samples or envelope points), in the coordinates of
/// the strip of `track`.
struct TVxSelectionBand {
    int track = -1;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

/// The records of `markers` a panel showing `view` draws, first .. last (inclusive; empty when
/// last < first): from FindInsertPos(first shown value − 1) − 2 up to FindInsertPos(last shown
/// value), held to the list. The caller skips the records that are not Visible.
struct TVxMarkerSpan {
    std::int32_t first = 0;
    std::int32_t last = -1;
};
TVxMarkerSpan MarkersToDraw(const TVxMarkerList& markers, const TVxViewMapping& view);

class TVxArrangerView final : private TVxArrangerListener {
public:
    /// Height of the marker strip below the tracks, pixels.
    static constexpr int kMarkerStripHeight = 50;
    /// Pixels the pointer must move with a sample's body pressed before the sample is dragged.
    static constexpr int kDragThreshold = 5;
    /// Pixels from a panel's edge at which a dragged marker scrolls the view.
    static constexpr int kTrackEdge = 5;

    /// A view of `model` (which must outlive it): the whole time line and all tracks, no pixels.
    explicit TVxArrangerView(TVxArranger& model);
    ~TVxArrangerView();
    TVxArrangerView(const TVxArrangerView&) = delete;
    TVxArrangerView& operator=(const TVxArrangerView&) = delete;

    TVxArranger& Model() noexcept { return m_model; }
    const TVxArranger& Model() const noexcept { return m_model; }

    // ---- events ----

    /// A strip changed the visible range (ScrollFromStrip), after the view took it over.
    std::function<void(std::int32_t min, std::int32_t max)> OnRangeChanged;
    /// A volume to show while an envelope point is pressed or dragged (0..32768).
    std::function<void(std::int32_t volume)> OnVolumeInfo;
    /// A mouse edit of a sample or envelope on `track` begins / ends.
    std::function<void(int track)> OnTrackBegin;
    std::function<void(int track)> OnTrackEnd;
    /// A press on a track (`sample` −1 over empty space); a double press (the owner opens the Cutter).
    std::function<void(int track, std::int32_t sample)> OnClick;
    std::function<void(int track, std::int32_t sample)> OnDblClick;
    /// What the view shows changed (ranges, a band, a dragged sample, envelope point selection).
    std::function<void()> OnRedraw;

    // ---- pixels and visible range ----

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
    /// Zooms the time line by `factor` (below 1 in, above 1 out) keeping the value at `column` where
    /// it is; CheckDisplayRangeX limits the result.
    void ZoomX(double factor, int column);
    /// Scrolls the time line by `samples` (negative: towards 0), keeping the visible length.
    void ScrollX(std::int64_t samples);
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
    /// What lies under column x of a marker panel: the locator (when ≥ 0), marker A, marker B
    /// (with UseMarkers), each within SnapRange pixels, in this order; else the visible record of
    /// the marker list at FindInsertPos(value) or the one before it, the nearer within SnapRange.
    TVxPanelHit PanelHitTest(const TVxViewMapping& view, int x) const;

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
    /// The track that was pressed (−1 between presses).
    int MouseTrack() const noexcept { return m_mouse.track; }
    /// Ends the action in progress without a drop.
    void CancelMouse();
    /// The rectangle of a rubber band or envelope band that has moved, for drawing.
    std::optional<TVxSelectionBand> SelectionBand() const;

    // ---- mouse on marker panels and the time ruler ----

    /// A left press at column x of a panel: over the locator, A or B it drags that; over a list
    /// marker that is not Fixed it drags the marker (dropped with SetOffset on release); over
    /// empty space the locator moves there (grid-snapped) and is dragged. Answers what is dragged.
    TVxPanelItem PanelMouseDown(const TVxViewMapping& view, int x);
    /// The pointer moved to column x: the dragged item follows (grid-snapped, held to
    /// 0..RangeMaxX); the locator and A/B through the model's user moves. Answers whether the view
    /// scrolled to keep it in sight (the widget may then move the pointer to the item).
    bool PanelMouseMove(const TVxViewMapping& view, int panelWidth, int x);
    /// The button was released: a dragged list marker is set to its new position.
    void PanelMouseUp(const TVxViewMapping& view, int x);
    /// The item dragged on a panel (None between presses) and, for a list marker, where it is now.
    TVxPanelItem PanelDragItem() const noexcept { return m_panel.item; }
    std::int32_t PanelDragMarker() const noexcept { return m_panel.marker; }
    std::int32_t PanelDragValue() const noexcept { return m_panel.value; }

    // ---- dragging samples ----

    /// A drag is running (from a track, AddSampleFile or AddSampleObject).
    bool Dragging() const noexcept { return m_drag.active; }
    /// The dragged sample where the last DragOver put it (null when no drag runs), the track it was
    /// over (−1 for none) and whether it fitted there.
    const TVxSample* DraggedSample() const noexcept { return m_drag.active ? m_dragged.get() : nullptr; }
    int DragTrack() const noexcept { return m_drag.overTrack; }
    bool DragFits() const noexcept { return m_drag.fits; }
    /// PrepareSample of the model, then a drag of it begins. EVxWaveError when the file cannot be
    /// loaded (no drag then).
    void AddSampleFile(const std::string& fileName);
    /// A copy of `sample` (its title kept when the user set it, else made unique) is dragged.
    void AddSampleObject(const TVxSample& sample);
    /// Whether the dragged sample would fit on `track` with its start at column x (less the
    /// column offset at which a sample from a track was grabbed), snapped; with Shift a sample
    /// from a track keeps its time. A moved sample does not collide with its own old place.
    bool DragOver(int track, const TVxViewMapping& view, int x, TVxShiftState state);
    /// Drops the dragged sample (as DragOver places it): a new sample is inserted (InsertSample);
    /// a sample from a track is moved there, or with Ctrl a copy with a unique title is inserted
    /// and the dragged one stays. A drop where it does not fit changes nothing. Ends the drag;
    /// answers whether something was placed.
    bool DragDrop(int track, const TVxViewMapping& view, int x, TVxShiftState state);
    void CancelDrag();

    // ---- envelope editing (EditMode) ----

    /// The sample whose envelope points were last pressed (null for none) and the selection of its
    /// active envelope's points, by index.
    const TVxSample* EnvelopeSample() const noexcept { return m_env.sample; }
    bool EnvelopePointSelected(std::int32_t index) const noexcept;

    /// The commands of the envelope pop-up menu on `sample` of `track`, on its active envelope (the
    /// loop fades while it is looped). New adds a point of level 16384 at time-line `value`
    /// (mapped into the wave through the cut list) and answers whether it was added; Delete
    /// deletes the selected points, or `underMouse` when none is selected (the end points stay);
    /// Reset gives the envelope its default shape; Clear removes every point.
    void SelectAllEnvelopePoints(TVxSample& sample);
    bool NewEnvelopePoint(int track, TVxSample& sample, std::int32_t value);
    void DeleteEnvelopePoints(int track, TVxSample& sample, std::int32_t underMouse);
    void ResetEnvelope(int track, TVxSample& sample);
    void ClearEnvelope(int track, TVxSample& sample);
    /// Whether any point of `sample`'s active envelope is selected.
    bool HasSelectedEnvelopePoints(const TVxSample& sample) const noexcept;

    /// The model's samples were made anew (an undo): forgets the pressed sample and the envelope
    /// selection, which named samples that are gone. Not during a drag.
    void SamplesReplaced() noexcept;

private:
    struct TMouseState {
        TVxTrackAction action = TVxTrackAction::None;
        int track = -1;
        std::int32_t sample = -1;
        const TVxSample* pressed = nullptr; ///< the pressed sample, to find it again
        int downX = 0;
        int downY = 0;
        int lastX = 0;
        int lastY = 0;
        std::int32_t downValue = 0;
        bool moved = false; ///< a band has moved since the press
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
        int overTrack = -1;
        bool fits = false;
    };
    struct TEnvelopeState {
        const TVxSample* sample = nullptr;
        std::vector<bool> selected;
        std::int32_t lastClicked = -1;
    };
    struct TPanelState {
        TVxPanelItem item = TVxPanelItem::None;
        std::int32_t marker = -1;
        std::int32_t markerId = 0;
        std::int32_t value = 0;
    };

    // TVxArrangerListener
    void TimeLineChanged() override;
    void TracksChanged() override;
    void SamplesChanged() override;
    void EditModeChanged() override;

    void Redraw();
    bool SampleStillThere(int track, const TVxSample* sample) const;
    bool HitsLine(std::int32_t value, const TVxViewMapping& view, int x) const;
    std::optional<TVxSnapResult> SnapToMarkers(const TVxViewMapping& view, int x) const;
    std::optional<TVxSnapResult> SnapToSampleEdges(const TVxViewMapping& view, int x, int track) const;
    TVxTrackAction LineUnder(const TVxViewMapping& view, int x) const;
    std::int32_t ListMarkerUnder(const TVxViewMapping& view, int x) const;
    void MovePanelLine(TVxPanelItem item, std::int32_t value);

    // mouse (VxArrangEdit.cpp)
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
    void BeginSampleDrag(int track, const TVxSample& sample, int grabPixels);
    void StartDragOf(std::unique_ptr<TVxSample> sample);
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
    void EnvelopeEdited(int track, TVxSample& sample);
    void FollowEnvelope(TVxSample& sample);

    TVxArranger& m_model;
    int m_drawableWidth = 0;
    int m_clientHeight = 0;
    std::int32_t m_dispMinX = 0;
    std::int32_t m_dispMaxX = 0;
    int m_dispMinY = 0;
    int m_dispMaxY = 0;
    bool m_settingRangeX = false;
    bool m_settingRangeY = false;

    std::unique_ptr<TVxSample> m_dragged; ///< the sample being dragged
    TMouseState m_mouse;
    TDragState m_drag;
    TEnvelopeState m_env;
    TPanelState m_panel;
};

} // namespace vx
