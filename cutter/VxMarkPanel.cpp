/*
 * Maintains a time-line strip: a whole range, a shown span mapped onto pixel columns, four lines,
 * and the markers of a borrowed marker list. SetRange and SetDrawableWidth feed through
 * SetDisplayRange, which normalises the span with CheckDisplayRange and reports geometry changes
 * through the virtual GeometryChanged and OnRangeChanged. Line setters clamp via ClampLine and
 * report changes through their own events. A drag runs PanelMouseDown → PanelMouseMove →
 * PanelMouseUp: PanelHitTest picks the item, and SnapPosition and MoveDragged place it, with
 * m_drag holding the item between calls. Every change asks the widget to repaint through OnRedraw.
 */
#include "cutter/VxMarkPanel.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vx {

namespace {

/// Frames one pixel column of `view` shows, at least 1.
std::int32_t FramesPerPixel(const TVxViewMapping& view) noexcept
{
    // With no columns, one frame per pixel is assumed, so callers never divide by or step by zero.
    if (view.width <= 0)
        return 1;
    // Integer division rounds down. Example: 1000 frames on 300 columns give 3.
    return static_cast<std::int32_t>(std::max<std::int64_t>(view.Span() / view.width, 1));
}

} // namespace

void TVxMarkerPanel::Redraw() const
{
    if (OnRedraw)
        OnRedraw();
}

void TVxMarkerPanel::SetDrawableWidth(int pixels)
{
    pixels = std::max(pixels, 0);
    if (pixels == m_width)
        return;
    m_width = pixels;
    // The minimum shown length depends on the width, so the current span is re-normalised.
    SetDisplayRange(m_dispMinX, m_dispMaxX);
    GeometryChanged();
    Redraw();
}

void TVxMarkerPanel::SetRange(std::int32_t min, std::int32_t max)
{
    if (max < min)
        std::swap(min, max);
    m_rangeMinX = min;
    m_rangeMaxX = max;
    // Lines are clamped before the span changes; a line at −1 stays hidden.
    m_locator = ClampLine(m_locator);
    m_helpLocator = ClampLine(m_helpLocator);
    m_markerA = ClampLine(m_markerA);
    m_markerB = ClampLine(m_markerB);
    // The whole range is shown; OnRangeChanged tells the scroll panels when that differs from
    // what was shown.
    SetDisplayRange(min, max);
    GeometryChanged();
    Redraw();
}

void TVxMarkerPanel::CheckDisplayRange(std::int32_t& min, std::int32_t& max) const noexcept
{
    std::int64_t lo = std::min(min, max);
    std::int64_t hi = std::max(min, max);
    const std::int64_t rangeLength = std::int64_t { m_rangeMaxX } - m_rangeMinX;
    // The length is at least one frame per column but never longer than the range. Example: range
    // 0 .. 1000, width 200, request 900 .. 950: length 200, hi 1100 is past the end, so the span
    // becomes 800 .. 1000.
    const std::int64_t length = std::min(std::max<std::int64_t>(hi - lo, m_width), rangeLength);
    lo = std::clamp<std::int64_t>(lo, m_rangeMinX, m_rangeMaxX);
    hi = lo + length;
    if (hi > m_rangeMaxX) {
        hi = m_rangeMaxX;
        lo = hi - length;
    }
    min = static_cast<std::int32_t>(lo);
    max = static_cast<std::int32_t>(hi);
}

void TVxMarkerPanel::SetDisplayRange(std::int32_t min, std::int32_t max)
{
    CheckDisplayRange(min, max);
    // An unchanged span fires nothing and triggers no redraw.
    if (min == m_dispMinX && max == m_dispMaxX)
        return;
    m_dispMinX = min;
    m_dispMaxX = max;
    GeometryChanged();
    if (OnRangeChanged)
        OnRangeChanged(min, max);
    Redraw();
}

std::int32_t TVxMarkerPanel::ClampLine(std::int32_t value) const noexcept
{
    // Any negative value counts as hidden and becomes −1.
    return value < 0 ? -1 : std::clamp(value, m_rangeMinX, m_rangeMaxX);
}

namespace {
void SetLine(std::int32_t& line, std::int32_t value, const std::function<void(std::int32_t)>& event)
{
    // The event fires only for a real change; the setters redraw either way.
    if (value == line)
        return;
    line = value;
    if (event)
        event(value);
}
} // namespace

void TVxMarkerPanel::SetLocator(std::int32_t value)
{
    SetLine(m_locator, ClampLine(value), OnLocatorChanged);
    Redraw();
}

void TVxMarkerPanel::SetHelpLocator(std::int32_t value)
{
    SetLine(m_helpLocator, ClampLine(value), OnHelpLocatorChanged);
    Redraw();
}

void TVxMarkerPanel::SetMarkerA(std::int32_t value)
{
    SetLine(m_markerA, ClampLine(value), OnMarkerAChanged);
    Redraw();
}

void TVxMarkerPanel::SetMarkerB(std::int32_t value)
{
    SetLine(m_markerB, ClampLine(value), OnMarkerBChanged);
    Redraw();
}

void TVxMarkerPanel::SetUseLocator(bool use)
{
    m_useLocator = use;
    Redraw();
}

void TVxMarkerPanel::SetUseHelpLocator(bool use)
{
    m_useHelpLocator = use;
    Redraw();
}

void TVxMarkerPanel::SetUseMarkers(bool use)
{
    m_useMarkers = use;
    Redraw();
}

void TVxMarkerPanel::SetShowGrid(bool show)
{
    m_showGrid = show;
    Redraw();
}

void TVxMarkerPanel::SetMarkerList(TVxMarkerList* markers)
{
    m_markers = markers;
    // A drag of a marker from the old list would look up its ID in the wrong list.
    m_drag = {};
    Redraw();
}

std::int32_t TVxMarkerPanel::SnapPosition(int x) const
{
    const TVxViewMapping view = View();
    std::int32_t best = view.PixelToValue(x);
    int bestDistance = std::numeric_limits<int>::max();
    // The nearest candidate within m_snapRange pixels wins. The strict < keeps the first one
    // considered on a tie, so a grid line beats an equally near target.
    auto consider = [&](std::int32_t value) {
        const int distance = std::abs(view.ValueToPixel(value) - x);
        if (distance <= m_snapRange && distance < bestDistance) {
            best = value;
            bestDistance = distance;
        }
    };
    if (m_snapToGrid) {
        if (const auto line = SnapToGridLine(view, x, m_gridWidthX, m_snapRange))
            consider(*line);
    }
    // A descendant's targets are considered after the grid line.
    for (const std::int32_t target : SnapTargets())
        consider(target);
    return best;
}

bool TVxMarkerPanel::Near(std::int32_t value, int x) const noexcept
{
    // A hidden line (−1) is never hit.
    return value >= 0 && std::abs(View().ValueToPixel(value) - x) <= m_snapRange;
}

std::int32_t TVxMarkerPanel::ListMarkerUnder(int x) const
{
    if (m_markers == nullptr || m_markers->Count() == 0)
        return -1;
    const TVxViewMapping view = View();
    const std::int32_t next = m_markers->FindInsertPos(view.PixelToValue(x));
    std::int32_t best = -1;
    int bestDistance = 0;
    // Only the markers just before and at the insert position for the column's frame are compared.
    for (std::int32_t i = next - 1; i <= next; ++i) {
        if (i < 0 || i >= m_markers->Count() || !m_markers->Items(i).Visible)
            continue;
        const int distance = std::abs(x - view.ValueToPixel(m_markers->Items(i).Offset));
        // A tie keeps the earlier marker.
        if (distance > m_snapRange || (best >= 0 && distance >= bestDistance))
            continue;
        best = i;
        bestDistance = distance;
    }
    return best;
}

TVxPanelHit TVxMarkerPanel::PanelHitTest(int x) const
{
    // The order matters: where lines overlap, the locator beats A, and A beats B.
    if (m_useLocator && Near(m_locator, x))
        return { TVxPanelItem::Locator, -1, m_locator, true, {} };
    if (m_useMarkers && Near(m_markerA, x))
        return { TVxPanelItem::MarkerA, -1, m_markerA, true, {} };
    if (m_useMarkers && Near(m_markerB, x))
        return { TVxPanelItem::MarkerB, -1, m_markerB, true, {} };
    if (const std::int32_t index = ListMarkerUnder(x); index >= 0) {
        const TVxMarker& marker = m_markers->Items(index);
        // Only a marker that is not Fixed can be dragged; its name serves as the hint.
        return { TVxPanelItem::Marker, index, marker.Offset, !marker.Fixed, marker.Name };
    }
    TVxPanelHit hit;
    // Nothing is hit: the column's frame is answered with the item None.
    hit.value = View().PixelToValue(x);
    return hit;
}

std::string TVxMarkerPanel::HintAt(int x) const
{
    const TVxPanelHit hit = PanelHitTest(x);
    switch (hit.item) {
    case TVxPanelItem::Locator:
    case TVxPanelItem::MarkerA:
    case TVxPanelItem::MarkerB:
        return kEditMarkersHint;
    case TVxPanelItem::Marker:
        return hit.hint;
    case TVxPanelItem::None:
        break;
    }
    return m_hint;
}

TVxPanelItem TVxMarkerPanel::PanelMouseDown(int x)
{
    m_drag = {};
    if (m_width <= 0)
        return TVxPanelItem::None;
    const TVxPanelHit hit = PanelHitTest(x);
    // A Fixed marker blocks the press; it does not fall through to moving the locator.
    if (hit.item == TVxPanelItem::Marker && !hit.draggable)
        return TVxPanelItem::None;
    if (hit.item == TVxPanelItem::None && !m_useLocator)
        return TVxPanelItem::None;
    m_drag.item = hit.item == TVxPanelItem::None ? TVxPanelItem::Locator : hit.item;
    // The marker is followed by its ID, not its index, because SetOffset may move it to another
    // place in the list.
    m_drag.markerId = hit.marker >= 0 ? m_markers->Items(hit.marker).ID : 0;
    if (OnTrackBegin)
        OnTrackBegin();
    // A press on empty space jumps the locator to the snapped position at once.
    if (hit.item == TVxPanelItem::None)
        MoveDragged(SnapPosition(x));
    return m_drag.item;
}

void TVxMarkerPanel::MoveDragged(std::int32_t value)
{
    const std::int32_t pixel = FramesPerPixel(View());
    value = std::clamp(value, m_rangeMinX, m_rangeMaxX);
    switch (m_drag.item) {
    case TVxPanelItem::Locator:
        if (m_corralLocator && m_markerA >= 0 && m_markerB >= m_markerA)
            value = std::clamp(value, m_markerA, m_markerB);
        SetLocator(value);
        break;
    case TVxPanelItem::MarkerA:
        // A stays at least one pixel's worth of frames before B, so the span never vanishes.
        if (m_markerB >= 0)
            value = std::max(std::min(value, m_markerB - pixel), m_rangeMinX);
        SetMarkerA(value);
        break;
    case TVxPanelItem::MarkerB:
        if (m_markerA >= 0)
            value = std::min(std::max(value, m_markerA + pixel), m_rangeMaxX);
        SetMarkerB(value);
        break;
    case TVxPanelItem::Marker:
        // The ID is searched on every move, so a marker removed from the list mid-drag is simply
        // not moved.
        if (m_markers != nullptr)
            for (std::int32_t i = 0; i < m_markers->Count(); ++i)
                if (m_markers->Items(i).ID == m_drag.markerId) {
                    m_markers->SetOffset(i, value);
                    if (OnMarkersChanged)
                        OnMarkersChanged(i);
                    break;
                }
        Redraw();
        break;
    case TVxPanelItem::None:
        return;
    }
    // Reports the clamped value; for a list marker this is the requested offset.
    if (OnTrack)
        OnTrack(value);
}

void TVxMarkerPanel::PanelMouseMove(int x)
{
    if (m_drag.item != TVxPanelItem::None)
        MoveDragged(SnapPosition(x));
}

void TVxMarkerPanel::PanelMouseUp(int x)
{
    if (m_drag.item == TVxPanelItem::None)
        return;
    // The release column is applied as the final move before the drag ends.
    MoveDragged(SnapPosition(x));
    // Cleared before OnTrackEnd, so the owner sees no drag in progress.
    m_drag = {};
    if (OnTrackEnd)
        OnTrackEnd();
    Redraw();
}

} // namespace vx
