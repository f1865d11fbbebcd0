#pragma once
// The wave editor of the Cutter without its window: one enhanced wave drawn from its peak display
// data with its active span, cut (skipped) regions, a selection, the marker panel's lines and an
// optional volume envelope scaling the peaks; the mouse selects, moves and resizes spans, drags cut
// regions and zooms.
//
// Design notes
// - Pixels. The widget tells the editor how many columns it can draw on (SetDrawableWidth) and
//   how wide the screen is (SetScreenWidth: no wave shorter than that is shown); the mouse comes
//   in as the column x of the drawable area. Everything the widget draws comes from here: the
//   peaks of each column already scaled by the envelope (Peak), the colour of each column
//   (ColumnActive), the selection, the cut regions and the zoom band.
// - Selection: start and end frames, the end exclusive (its length is end − start); −1/−1 is
//   none. It is held inside MarkerA .. MarkerB with CorralLocator (else the range), reversed ends
//   are swapped, and less than one frame is none.
// - Drags (TVxWaveDrag). A press decides the drag: within 3 pixels left / 2 right of the
//   selection's start it resizes the start, within 2 left / 3 right of its end it resizes the end,
//   between them it moves the selection, elsewhere it starts a new selection; in Zoom mode it draws
//   a zoom band. A press on a cut region first selects that region, so a cut is dragged by moving
//   its selection; the cut moved or resized is set back into the cut list on release and is held
//   between its neighbours, so cuts never overlap. A press on the A or B line drags that line (the
//   marker panel), anything else of the marker panel's lines does not take the press.
// - The display data. Loading registers the wave's file with the display data registry and opens
//   (or builds, reporting OnGenerate) its ".SDD" file; letting go releases it. The peak file is
//   deleted with the release only when DeleteDisplayFile is set, which its owner does for waves
//   of temporary files alone: a user's ".SDD" file is never deleted by a view.
//
// Threads: the main thread only; peaks are read on it (from the display data, never by an audio
// thread). Failures: EVxWaveEditError from loading (below); everything else clamps.

#include "core/VxCutLst.h"
#include "core/VxEnhWav.h"
#include "core/VxEnvelp.h"
#include "core/VxError.h"
#include "cutter/VxMarkPanel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

/// A wave the editor cannot show: too short ("File must contain at least N Samples") or without
/// display data ("Unable to create Display Data").
class EVxWaveEditError : public EVxError {
public:
    using EVxError::EVxError;
};

/// How the peaks are drawn.
enum class TVxWaveEditKind {
    ekLines, ///< a connected outline of minimum and maximum
    ekSpikes, ///< one spike per column from the bottom; stereo in two stacked halves
};

/// The mouse action in progress.
enum class TVxWaveDrag {
    None,
    NewSelection, ///< anchored at the press
    ResizeStart, ///< the start follows the pointer, anchored at the end
    ResizeEnd, ///< the end follows the pointer, anchored at the start
    MoveSelection, ///< both ends follow the pointer
    ZoomBand, ///< a zoom rubber band
    PanelLine, ///< the marker panel drags A or B
};

/// The pointer shape over a column.
enum class TVxWaveCursor {
    Default,
    SizeHorizontal, ///< over a selection edge and while selecting
    Move, ///< inside the selection
    Magnifier, ///< zoom mode
};

/// The peaks of one column, in the 16-bit range (mono: right equals left).
struct TVxColumnPeaks {
    std::int16_t minLeft = 0;
    std::int16_t maxLeft = 0;
    std::int16_t minRight = 0;
    std::int16_t maxRight = 0;
};

/// A peak value `value` scaled by the envelope gain `gain` (16384 = unity): value × gain ÷ 16384,
/// product and quotient truncated toward zero, limited to −32768 .. 32767.
std::int16_t ScalePeak(std::int32_t value, std::int32_t gain) noexcept;

/// The envelope's value at `position`, interpolated as the fade list does (0 before the first
/// point and for fewer than one point; after the last point the line through the last two).
std::int32_t EnvelopeValueAt(const TVxEnvelopePointList& points, std::int32_t position) noexcept;

class TVxWaveEditor : public TVxMarkerPanel {
public:
    using TRangeEvent = std::function<void(std::int32_t start, std::int32_t end)>;

    /// Hints over the editor.
    static constexpr const char* kResizeHint = "Resize Selection";
    static constexpr const char* kMoveHint = "Move Selection";
    static constexpr const char* kSkippedHint = "Skiped Region";
    /// Pixels left / right of the selection's start (mirrored at its end) that resize it.
    static constexpr int kEdgeOutside = 3;
    static constexpr int kEdgeInside = 2;

    // Colours, as the Cutter stores them: 0xBBGGRR.
    static constexpr std::uint32_t kForegroundColor = 16776960; // cyan
    static constexpr std::uint32_t kInactiveColor = 8421376; // teal
    static constexpr std::uint32_t kMidLineColor = 8421504; // grey
    static constexpr std::uint32_t kSelectColor = 255; // red
    static constexpr std::uint32_t kZoomColor = 16777215; // white
    static constexpr std::uint32_t kRegionColor = 0; // black
    static constexpr std::uint32_t kRegionBorder = 12632256; // silver
    static constexpr std::uint32_t kBackground = 0; // black

    TVxWaveEditor();
    ~TVxWaveEditor() override;

    // ---- events ----

    /// During and at the end of a selection drag, with the new selection (−1/−1: none).
    TRangeEvent OnSelecting;
    TRangeEvent OnSelectEnd;
    /// During and at the end of a zoom drag (OnZoomEnd: the display range it asks for).
    TRangeEvent OnZooming;
    TRangeEvent OnZoomEnd;
    /// Progress of building the display data, percent; set `cancel` to stop the build.
    std::function<void(int percent, bool& cancel)> OnGenerate;
    /// A press inside the selection ended without moving it: show SelectPopup at column x.
    std::function<void(int x)> OnSelectPopup;
    /// Cut `index` of the cut list is about to be set to a dragged selection (an owner records
    /// its undo step here).
    std::function<void(std::int32_t index)> OnCutChanging;

    // ---- the wave ----

    /// The editor's own wave (empty until SetWave).
    const TVxEnhancedWave& Wave() const noexcept { return *m_wave; }
    /// Assigns `source`'s content (with its cut list and marker list references) to the editor's
    /// wave and loads it (LoadWave).
    void SetWave(const TVxEnhancedWave& source);
    /// Lets go of the wave and its display data; the editor shows nothing.
    void ReleaseWave();
    /// Loads the editor's wave again (see the class notes). Throws EVxWaveEditError "File must
    /// contain at least " ScreenWidth " Samples" when the wave holds fewer frames than the screen
    /// is wide, "Unable to create Display Data" when its peaks can be neither opened nor built
    /// (or the build was cancelled); the editor is then empty. Not re-entrant: a call made while
    /// one runs does nothing.
    void LoadWave();
    /// The name of the wave file whose display data is open; empty for none.
    const std::string& DisplayWaveName() const noexcept { return m_dataWave; }

    /// Pixels of the screen; a shorter wave is refused [1920].
    int ScreenWidth() const noexcept { return m_screenWidth; }
    void SetScreenWidth(int pixels) noexcept { m_screenWidth = pixels < 1 ? 1 : pixels; }

    /// The cut regions shown and dragged; not owned. SetWave takes the wave's.
    TVxCutList* CutList() const noexcept { return m_cuts; }
    void SetCutList(TVxCutList* cuts);

    /// The volume envelope scaling the peaks; not owned, null for none. Dropped automatically when
    /// the envelope is destroyed; a change of its points redraws.
    TVxEnvelope* Envelope() const noexcept { return m_envelope; }
    void SetEnvelope(TVxEnvelope* envelope);

    // ---- properties ----

    TVxWaveEditKind Kind() const noexcept { return m_kind; }
    void SetKind(TVxWaveEditKind kind);
    bool Zoom() const noexcept { return m_zoom; }
    void SetZoom(bool zoom) noexcept { m_zoom = zoom; }
    bool AutoZoom() const noexcept { return m_autoZoom; }
    void SetAutoZoom(bool autoZoom) noexcept { m_autoZoom = autoZoom; }
    /// Deletes the display data file when the editor lets go of it [false]: only for waves of
    /// temporary files.
    bool DeleteDisplayFile() const noexcept { return m_deleteDisplayFile; }
    void SetDeleteDisplayFile(bool remove) noexcept { m_deleteDisplayFile = remove; }
    bool DrawMidLine() const noexcept { return m_drawMidLine; }
    void SetDrawMidLine(bool draw);

    std::uint32_t ForegroundColor() const noexcept { return m_foregroundColor; }
    void SetForegroundColor(std::uint32_t c) { SetColor(m_foregroundColor, c); }
    std::uint32_t InactiveColor() const noexcept { return m_inactiveColor; }
    void SetInactiveColor(std::uint32_t c) { SetColor(m_inactiveColor, c); }
    std::uint32_t MidLineColor() const noexcept { return m_midLineColor; }
    void SetMidLineColor(std::uint32_t c) { SetColor(m_midLineColor, c); }
    std::uint32_t SelectColor() const noexcept { return m_selectColor; }
    void SetSelectColor(std::uint32_t c) { SetColor(m_selectColor, c); }
    std::uint32_t ZoomColor() const noexcept { return m_zoomColor; }
    void SetZoomColor(std::uint32_t c) { SetColor(m_zoomColor, c); }
    std::uint32_t RegionColor() const noexcept { return m_regionColor; }
    void SetRegionColor(std::uint32_t c) { SetColor(m_regionColor, c); }
    std::uint32_t RegionBorder() const noexcept { return m_regionBorder; }
    void SetRegionBorder(std::uint32_t c) { SetColor(m_regionBorder, c); }
    std::uint32_t Color() const noexcept { return m_color; }
    void SetColor(std::uint32_t c) { SetColor(m_color, c); }

    // ---- active span and selection ----

    /// First and last frame of the active span; −1/−1 for none.
    std::int32_t ActiveStart() const noexcept { return m_activeStart; }
    std::int32_t ActiveEnd() const noexcept { return m_activeEnd; }
    /// Each end clamped into the range (−1 stays −1), swapped when reversed; re-clamps the
    /// selection.
    void SetActiveSpan(std::int32_t first, std::int32_t last);

    std::int32_t SelStart() const noexcept { return m_selStart; }
    std::int32_t SelEnd() const noexcept { return m_selEnd; }
    bool HasSelection() const noexcept { return m_selStart >= 0; }
    /// Sets the selection by the rules of the class notes; no event.
    void SetSelection(std::int32_t start, std::int32_t end);
    void ClearSelection() { SetSelection(-1, -1); }
    /// SetSelection, then OnSelecting with the result.
    void Selecting(std::int32_t start, std::int32_t end);
    /// OnSelectEnd with the selection.
    void SelectEnd();
    /// OnZooming with the two positions.
    void Zooming(std::int32_t start, std::int32_t end);
    /// Makes start .. end a valid display range; applies it with AutoZoom; OnZoomEnd with it.
    void ZoomEnd(std::int32_t start, std::int32_t end);

    /// The cut that coincides with the selection (index in the cut list), −1 for none.
    std::int32_t SelectedCut() const noexcept { return m_selectedCut; }
    /// The cut under the pointer at the last press, −1 for none.
    std::int32_t PressedCut() const noexcept { return m_pressedCut; }

    // ---- mouse ----

    /// A left press at column x; answers what it started (None when ignored: no drawable width,
    /// outside 0 .. DrawableWidth − 1, or no wave range).
    TVxWaveDrag MouseDown(int x);
    void MouseMove(int x);
    void MouseUp(int x);
    TVxWaveDrag Drag() const noexcept { return m_drag.mode; }
    /// The zoom band's columns while one is drawn (from the press to the pointer).
    int ZoomBandFrom() const noexcept { return m_drag.downX; }
    int ZoomBandTo() const noexcept { return m_drag.lastX; }
    /// The hint over column x.
    std::string HintAt(int x) const override;
    /// The pointer shape over column x (during a drag: the drag's).
    TVxWaveCursor CursorAt(int x) const;

    // ---- drawing ----

    /// Peak columns per drawable column (1 .. 4): the widget asks for its device pixel ratio, so
    /// that the wave is drawn sharp on a screen of two device pixels per pixel. Rereads the peaks
    /// on a change.
    void SetPeakResolution(int columnsPerPixel);
    int PeakResolution() const noexcept { return m_peakResolution; }
    /// The shown span mapped onto the peak columns (DrawableWidth × PeakResolution).
    TVxViewMapping PeakView() const noexcept;
    /// Reads the peaks of the shown span from the display data (PeakResolution entries per
    /// drawable column).
    /// Nothing without open display data; a read failure leaves the columns silent.
    void ReadPeaks();
    /// Columns whose peaks ReadPeaks holds.
    int PeakColumns() const noexcept { return static_cast<int>(m_peaks.size() / 4); }
    /// The peaks of peak column x scaled by the envelope (when one is set and display data is open).
    TVxColumnPeaks Peak(int x) const noexcept;
    /// Replaces the raw peaks (4 values per column: min left, max left, min right, max right).
    /// For tests and for owners that have their peaks already.
    void SetRawPeaks(std::vector<std::int16_t> peaks);
    /// True when the frame under peak column x lies inside the active span and outside every cut:
    /// the column is drawn in ForegroundColor, else in InactiveColor.
    bool ColumnActive(int x) const noexcept;
    std::uint32_t ColumnColor(int x) const noexcept
    {
        return ColumnActive(x) ? m_foregroundColor : m_inactiveColor;
    }
    /// Whether the wave has two channels (ekSpikes draws two halves).
    bool Stereo() const noexcept;

protected:
    std::vector<std::int32_t> SnapTargets() const override;
    void GeometryChanged() override;

private:
    struct TDrag {
        TVxWaveDrag mode = TVxWaveDrag::None;
        int downX = 0;
        int lastX = 0;
        std::int32_t anchor = 0; ///< the fixed end (new selection and resizing), frames
        std::int32_t downValue = 0; ///< the pointer's frame at the press (moving)
        std::int32_t startAtPress = -1; ///< the selection at the press
        std::int32_t endAtPress = -1;
        std::int32_t lo = 0; ///< the span the selection may take, frames
        std::int32_t hi = 0;
        std::int32_t cutIndex = -1; ///< the cut the selection was at the press, −1 for none
    };

    void SetColor(std::uint32_t& member, std::uint32_t color);
    void CloseDisplayData(bool clearLines);
    void DetachEnvelope() noexcept;
    void SelectCutUnder(std::int32_t position);
    std::int32_t FindCoincidingCut() const noexcept;
    void LimitToNeighbours(std::int32_t cut);
    std::int32_t PointerValue(int x) const;
    void MoveSelection(std::int32_t value);
    void StoreDraggedCut(std::int32_t index);
    bool OnEdge(std::int32_t value, int x, int outsideLeft, int outsideRight) const noexcept;
    std::int32_t LowerLimit() const noexcept;
    std::int32_t UpperLimit() const noexcept;

    std::unique_ptr<TVxEnhancedWave> m_wave;
    std::string m_dataWave; ///< the registered wave file whose display data is open
    bool m_loading = false;
    int m_screenWidth = 1920;
    TVxCutList* m_cuts = nullptr; // not owned
    TVxEnvelope* m_envelope = nullptr; // not owned
    int m_envelopeObserver = 0;

    TVxWaveEditKind m_kind = TVxWaveEditKind::ekLines;
    bool m_zoom = false;
    bool m_autoZoom = true;
    bool m_deleteDisplayFile = false;
    bool m_drawMidLine = true;
    std::uint32_t m_foregroundColor = kForegroundColor;
    std::uint32_t m_inactiveColor = kInactiveColor;
    std::uint32_t m_midLineColor = kMidLineColor;
    std::uint32_t m_selectColor = kSelectColor;
    std::uint32_t m_zoomColor = kZoomColor;
    std::uint32_t m_regionColor = kRegionColor;
    std::uint32_t m_regionBorder = kRegionBorder;
    std::uint32_t m_color = kBackground;

    std::int32_t m_activeStart = -1;
    std::int32_t m_activeEnd = -1;
    std::int32_t m_selStart = -1;
    std::int32_t m_selEnd = -1;
    std::int32_t m_selectedCut = -1;
    std::int32_t m_pressedCut = -1;
    TDrag m_drag;
    int m_peakResolution = 1;
    std::vector<std::int16_t> m_peaks; ///< 4 per column
};

} // namespace vx
