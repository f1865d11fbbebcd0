#pragma once
// The marker panel of the Cutter without its window: a strip of the time line of one wave with the
// locator, a help locator, markers A and B, the markers of a marker list, a grid and snapping. The
// wave editor (VxWEdit.h) and the Cutter's other panels build on it.
//
// Design notes
// - Positions are sample frames. RangeMinX .. RangeMaxX is the whole span the panel represents,
//   DispMinX .. DispMaxX the span it shows on DrawableWidth pixel columns (an input of the widget).
//   The shown span never holds fewer frames than the panel has columns, so one column is at least
//   one frame.
// - The lines: the locator, the help locator and markers A and B are −1 when not shown; a setter
//   clamps any other value into the range and fires its event when the value changed.
// - Mouse: a press on the locator, A, B or a marker that is not Fixed drags it (snapped, held to
//   the range); a press on empty space moves the locator there and drags it. OnTrackBegin and
//   OnTrackEnd frame every drag, so an owner can record one undo step per drag. What lies under a
//   column is judged as on the arranger's marker panels (TVxPanelHit, VxArrangView.h).
// - Snapping: to the grid when SnapToGrid is on (VxArrView's SnapToGridLine); a descendant adds
//   its own targets (SnapTargets).
//
// Threads: the main thread only. Failures: none; everything clamps.

#include "arranger/VxArrView.h"
#include "arranger/VxArrangView.h"
#include "arranger/VxMrkLst.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx {

class TVxMarkerPanel {
public:
    /// The hint over the locator and markers A and B.
    static constexpr const char* kEditMarkersHint = "Edit Markers";

    TVxMarkerPanel() = default;
    virtual ~TVxMarkerPanel() = default;
    TVxMarkerPanel(const TVxMarkerPanel&) = delete;
    TVxMarkerPanel& operator=(const TVxMarkerPanel&) = delete;

    // ---- events ----

    std::function<void(std::int32_t value)> OnLocatorChanged;
    std::function<void(std::int32_t value)> OnHelpLocatorChanged;
    std::function<void(std::int32_t value)> OnMarkerAChanged;
    std::function<void(std::int32_t value)> OnMarkerBChanged;
    /// A list marker was dragged to a new place (index in the list after the move).
    std::function<void(std::int32_t index)> OnMarkersChanged;
    /// The shown span changed.
    std::function<void(std::int32_t min, std::int32_t max)> OnRangeChanged;
    /// A drag of a line or marker begins / the pointer moved it / it ends.
    std::function<void()> OnTrackBegin;
    std::function<void(std::int32_t value)> OnTrack;
    std::function<void()> OnTrackEnd;
    /// Something the panel shows changed: the widget repaints.
    std::function<void()> OnRedraw;

    // ---- pixels and ranges ----

    /// Pixel columns the panel draws on (its client width less the bevel). Input of the widget.
    int DrawableWidth() const noexcept { return m_width; }
    void SetDrawableWidth(int pixels);

    std::int32_t RangeMinX() const noexcept { return m_rangeMinX; }
    std::int32_t RangeMaxX() const noexcept { return m_rangeMaxX; }
    /// The whole span the panel represents; a reversed pair is swapped. The shown span becomes the
    /// whole range; lines outside it are clamped into it.
    void SetRange(std::int32_t min, std::int32_t max);
    std::int32_t DispMinX() const noexcept { return m_dispMinX; }
    std::int32_t DispMaxX() const noexcept { return m_dispMaxX; }
    /// Shows min .. max, normalised by CheckDisplayRange; fires OnRangeChanged when it changed.
    void SetDisplayRange(std::int32_t min, std::int32_t max);
    /// A requested shown span made valid: swapped when reversed, at least DrawableWidth() frames
    /// long (growing to the right, else to the left at the range's end), inside the range (a span
    /// longer than the range is cut to it).
    void CheckDisplayRange(std::int32_t& min, std::int32_t& max) const noexcept;
    /// The mapping of the shown span onto the drawable width.
    TVxViewMapping View() const noexcept { return { m_width, m_dispMinX, m_dispMaxX }; }

    // ---- lines ----

    std::int32_t Locator() const noexcept { return m_locator; }
    void SetLocator(std::int32_t value);
    std::int32_t HelpLocator() const noexcept { return m_helpLocator; }
    void SetHelpLocator(std::int32_t value);
    std::int32_t MarkerA() const noexcept { return m_markerA; }
    void SetMarkerA(std::int32_t value);
    std::int32_t MarkerB() const noexcept { return m_markerB; }
    void SetMarkerB(std::int32_t value);
    bool UseLocator() const noexcept { return m_useLocator; }
    void SetUseLocator(bool use);
    bool UseHelpLocator() const noexcept { return m_useHelpLocator; }
    void SetUseHelpLocator(bool use);
    bool UseMarkers() const noexcept { return m_useMarkers; }
    void SetUseMarkers(bool use);
    /// Keeps the locator and the selection of a wave editor inside A .. B [true].
    bool CorralLocator() const noexcept { return m_corralLocator; }
    void SetCorralLocator(bool corral) noexcept { m_corralLocator = corral; }

    /// The markers shown; not owned, null for none. The owner redraws on the list's changes.
    TVxMarkerList* MarkerList() const noexcept { return m_markers; }
    void SetMarkerList(TVxMarkerList* markers);

    // ---- grid and snapping ----

    bool SnapToGrid() const noexcept { return m_snapToGrid; }
    void SetSnapToGrid(bool snap) noexcept { m_snapToGrid = snap; }
    /// Pixels within which a position snaps [3].
    int SnapRange() const noexcept { return m_snapRange; }
    void SetSnapRange(int pixels) noexcept { m_snapRange = pixels < 0 ? 0 : pixels; }
    /// Frames between grid lines; 0 for no grid.
    double GridWidthX() const noexcept { return m_gridWidthX; }
    void SetGridWidthX(double frames) noexcept { m_gridWidthX = frames > 0 ? frames : 0; }
    bool ShowGrid() const noexcept { return m_showGrid; }
    void SetShowGrid(bool show);
    /// The position at column x, snapped: to the nearest of the grid line (SnapToGrid on) and the
    /// descendant's SnapTargets within SnapRange pixels, else the column's own value.
    std::int32_t SnapPosition(int x) const;

    // ---- hits, hints and the mouse ----

    /// What lies under column x: the locator (in use and shown), marker A, marker B (UseMarkers),
    /// each within SnapRange pixels, in this order; else the nearer visible list marker within
    /// SnapRange.
    TVxPanelHit PanelHitTest(int x) const;
    /// The hint over column x: "Edit Markers" over a line, a marker's name over it, else Hint().
    virtual std::string HintAt(int x) const;
    const std::string& Hint() const noexcept { return m_hint; }
    void SetHint(std::string hint) { m_hint = std::move(hint); }

    /// A left press at column x starts dragging what lies there (see the design notes); answers it.
    TVxPanelItem PanelMouseDown(int x);
    void PanelMouseMove(int x);
    void PanelMouseUp(int x);
    /// The item dragged (None between presses).
    TVxPanelItem PanelDragItem() const noexcept { return m_drag.item; }

protected:
    /// Further snap targets (frames); none here.
    virtual std::vector<std::int32_t> SnapTargets() const { return {}; }
    /// The range, the shown span or the pixels changed.
    virtual void GeometryChanged() { }
    void Redraw() const;
    /// `value` clamped into the range; −1 stays −1.
    std::int32_t ClampLine(std::int32_t value) const noexcept;

private:
    void MoveDragged(std::int32_t value);
    std::int32_t ListMarkerUnder(int x) const;
    bool Near(std::int32_t value, int x) const noexcept;

    struct TDrag {
        TVxPanelItem item = TVxPanelItem::None;
        std::int32_t markerId = 0;
    };

    int m_width = 0;
    std::int32_t m_rangeMinX = 0;
    std::int32_t m_rangeMaxX = 0;
    std::int32_t m_dispMinX = 0;
    std::int32_t m_dispMaxX = 0;
    std::int32_t m_locator = -1;
    std::int32_t m_helpLocator = -1;
    std::int32_t m_markerA = -1;
    std::int32_t m_markerB = -1;
    bool m_useLocator = true;
    bool m_useHelpLocator = false;
    bool m_useMarkers = true;
    bool m_corralLocator = true;
    bool m_snapToGrid = true;
    bool m_showGrid = true;
    int m_snapRange = 3;
    double m_gridWidthX = 0;
    std::string m_hint;
    TVxMarkerList* m_markers = nullptr; // not owned
    TDrag m_drag;
};

} // namespace vx
