// The view's visible range and track layout, keeping a moving position in sight, following the
// model, and the mouse on marker panels. The track strips' mouse rules live in VxArrangEdit.cpp.

#include "arranger/VxArrangView.h"

#include "core/VxUtils.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

namespace vx {

namespace {

/// Sets a flag for the lifetime of the scope: the re-entry guard of the range setters.
class TReentryGuard {
public:
    // Raises the flag on construction and the destructor lowers it, so a setter that returns early
    // or throws still leaves it cleared.
    explicit TReentryGuard(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~TReentryGuard() { m_flag = false; }
    TReentryGuard(const TReentryGuard&) = delete;
    TReentryGuard& operator=(const TReentryGuard&) = delete;

private:
    bool& m_flag;
};

} // namespace

// Starts on the whole time line (m_dispMinX stays 0) and on all tracks. These are set directly,
// not through the setters, so the width rule first applies at SetDisplayRangeX.
TVxArrangerView::TVxArrangerView(TVxArranger& model)
    : m_model(model)
    , m_dispMaxX(model.RangeMaxX())
    , m_dispMaxY(model.NumTracks() - 1)
{
    // The destructor removes this listener again, which is why the model must outlive the view.
    m_model.AddListener(this);
}

TVxArrangerView::~TVxArrangerView()
{
    m_model.RemoveListener(this);
}

void TVxArrangerView::Redraw()
{
    // OnRedraw may be empty, and calling an empty std::function throws, so it is tested first.
    if (OnRedraw)
        OnRedraw();
}

// ---- following the model ------------------------------------------------------------------------

void TVxArrangerView::TimeLineChanged()
{
    SetDisplayRangeX(0, m_model.RangeMaxX());
}

void TVxArrangerView::TracksChanged()
{
    const int count = m_model.NumTracks();
    // A press or drag on a track index past the new count is ended before the range is reset
    // below.
    if (m_mouse.track >= count || m_drag.sourceTrack >= count)
        CancelMouse();
    if (m_drag.sourceTrack >= count)
        CancelDrag();
    // The track under a drag becomes -1 when it is past the new count.
    m_drag.overTrack = m_drag.overTrack < count ? m_drag.overTrack : -1;
    SetDisplayRangeY(0, count - 1);
}

bool TVxArrangerView::SampleStillThere(int track, const TVxSample* sample) const
{
    // The index is bounds-checked first so a stale track number never reaches Track().
    return track >= 0 && track < m_model.NumTracks() && m_model.Track(track).IndexOf(sample) >= 0;
}

void TVxArrangerView::SamplesChanged()
{
    // A removed sample is freed: nothing here may keep pointing at it.
    if (m_mouse.pressed) {
        // Looked up again by pointer because an insert or removal before the pressed sample shifts
        // its index. Only the index is refreshed; the action goes on.
        if (SampleStillThere(m_mouse.track, m_mouse.pressed))
            m_mouse.sample = m_model.Track(m_mouse.track).IndexOf(m_mouse.pressed);
        else
            CancelMouse();
    }
    // Only a drag from a track points into the model. A file or object drag owns its sample in
    // m_dragged and keeps running.
    if (m_drag.fromTrack && !SampleStillThere(m_drag.sourceTrack, m_drag.source))
        CancelDrag();
    if (m_env.sample) {
        bool found = false;
        // The envelope sample names no track, so every track is searched. When it is gone, the
        // whole envelope state is cleared, selection included.
        for (int i = 0; i < m_model.NumTracks() && !found; ++i)
            found = m_model.Track(i).IndexOf(m_env.sample) >= 0;
        if (!found)
            m_env = {};
    }
}

void TVxArrangerView::EditModeChanged()
{
    // An action begun under one mode's hit rules ends when the mode changes.
    CancelMouse();
}

// ---- pixels and visible range -------------------------------------------------------------------

void TVxArrangerView::SetDrawableWidth(int pixels) noexcept
{
    m_drawableWidth = std::max(pixels, 0);
}

void TVxArrangerView::SetClientHeight(int pixels) noexcept
{
    m_clientHeight = std::max(pixels, 0);
}

void TVxArrangerView::CheckDisplayRangeX(std::int32_t& min, std::int32_t& max) const
{
    // 64 bits: a range near the ends of the 32-bit values must not wrap while it is shifted.
    std::int64_t lo = min;
    std::int64_t hi = max;
    // At least one pixel, so a range is never shorter than one sample.
    const std::int64_t pixels = std::max(m_drawableWidth, 1);
    const std::int64_t end = m_model.RangeMaxX();
    // Example with width 100 and RangeMaxX 1000: 950..960 grows to 950..1050, then shifts left to
    // 900..1000. Reversed, 50..30 becomes 50..-50, shifts right to 100..0, and is swapped to
    // 0..100.
    if (hi >= lo) {
        hi = std::max(hi, lo + pixels);
        if (hi > end) {
            lo -= hi - end;
            hi = end;
        }
    } else {
        hi = std::min(hi, lo - pixels);
        if (hi < 0) {
            lo -= hi;
            hi = 0;
        }
        std::swap(lo, hi);
    }
    // Never outside the time line: a range longer than it shows all of it.
    if (hi - lo >= end) {
        lo = 0;
        hi = end;
    } else if (lo < 0) {
        hi -= lo;
        lo = 0;
    } else if (hi > end) {
        lo -= hi - end;
        hi = end;
    }
    min = static_cast<std::int32_t>(lo);
    max = static_cast<std::int32_t>(hi);
}

void TVxArrangerView::SetDisplayRangeX(std::int32_t min, std::int32_t max)
{
    // Redraw may run a handler that sets the range again. That nested call is dropped, and the
    // guard is lowered when the outer call ends.
    if (m_settingRangeX)
        return;
    TReentryGuard guard(m_settingRangeX);
    CheckDisplayRangeX(min, max);
    m_dispMinX = min;
    m_dispMaxX = max;
    // Redraws only after both ends are stored, so a handler never sees half a range.
    Redraw();
}

void TVxArrangerView::ZoomX(double factor, int column)
{
    const TVxViewMapping view = View();
    const std::int64_t anchor = view.PixelToValue(column);
    // The anchor value keeps its share of the width. With anchor 250, span 1000, share 0.25 and
    // factor 0.5, the range becomes 125..625.
    const double span = static_cast<double>(view.Span()) * factor;
    const double share
        = view.width > 0 ? std::clamp(static_cast<double>(column) / view.width, 0.0, 1.0) : 0.0;
    const double end = m_model.RangeMaxX();
    const double min = std::clamp(static_cast<double>(anchor) - span * share, 0.0, end);
    // At least one sample long and inside the time line before the casts. CheckDisplayRangeX then
    // widens the range to the drawable width, which is where zooming in stops.
    const double max = std::clamp(min + std::max(span, 1.0), 0.0, end);
    SetDisplayRangeX(static_cast<std::int32_t>(min), static_cast<std::int32_t>(max));
}

void TVxArrangerView::ScrollX(std::int64_t samples)
{
    const std::int64_t length = std::int64_t { m_dispMaxX } - m_dispMinX;
    // The upper bound keeps the length at the end: 100..300 scrolled by 900 with RangeMaxX 1000
    // gives 800..1000.
    const std::int64_t min
        = std::clamp<std::int64_t>(std::int64_t { m_dispMinX } + samples, 0, m_model.RangeMaxX() - length);
    SetDisplayRangeX(static_cast<std::int32_t>(min), static_cast<std::int32_t>(min + length));
}

std::string TVxArrangerView::VisibleLengthText() const
{
    return TimeToString(m_model.SamplesToMs(m_dispMaxX - m_dispMinX), true);
}

void TVxArrangerView::ScrollFromStrip(std::int32_t min, std::int32_t max)
{
    SetDisplayRangeX(min, max);
    // Reports the normalised range, which may differ from what the strip asked for.
    if (OnRangeChanged)
        OnRangeChanged(m_dispMinX, m_dispMaxX);
}

void TVxArrangerView::SetDisplayRangeY(int min, int max)
{
    if (m_settingRangeY)
        return;
    TReentryGuard guard(m_settingRangeY);
    if (min > max)
        std::swap(min, max);
    const int last = m_model.NumTracks() - 1;
    // Each end is clamped on its own: 2..10 with five tracks shows 2..4.
    m_dispMinY = std::clamp(min, 0, last);
    m_dispMaxY = std::clamp(max, 0, last);
    Redraw();
}

int TVxArrangerView::TrackHeight() const noexcept
{
    // Integer division leaves the remainder unused: 400 pixels over three visible tracks gives 133
    // each.
    return m_clientHeight / (m_dispMaxY - m_dispMinY + 1);
}

int TVxArrangerView::TrackTop(int index) const noexcept
{
    return (index - m_dispMinY) * TrackHeight();
}

int TVxArrangerView::TrackAtY(int y) const noexcept
{
    const int height = TrackHeight();
    if (height <= 0)
        return -1;
    // Rounds down for rows above the pressed strip, where C++ division would round towards zero.
    // For example, y −1 with height 50 gives row −1, not 0.
    const int row = y >= 0 ? y / height : -((-y + height - 1) / height);
    const int track = m_dispMinY + row;
    return track >= 0 && track < m_model.NumTracks() ? track : -1;
}

bool TVxArrangerView::TrackPosition(int panelWidth, int x, std::int32_t value, TVxTracking tracking)
{
    const std::int64_t length = std::int64_t { m_dispMaxX } - m_dispMinX;
    const std::int64_t end = m_model.RangeMaxX();
    std::int64_t left = 0;
    std::int64_t right = 0;
    if (tracking == TVxTracking::Playback) {
        // Tests x beyond four fifths of the width in 64-bit integers, so large pixel values cannot
        // overflow.
        const bool pastFourFifths = std::int64_t { x } * 5 > std::int64_t { panelWidth } * 4;
        if (m_model.SamplesToMs(static_cast<std::int32_t>(length)) <= 1000 || !pastFourFifths
            || m_dispMaxX >= end)
            return false;
        // Puts the value one fifth into the new range: length 1000 and value 5000 give 4800..5800.
        right = std::clamp<std::int64_t>(value + length * 4 / 5, 0, end);
        left = right - length;
    } else if (x > panelWidth - kTrackEdge && m_dispMaxX < end) {
        // Centres the value. If the right end is clamped to RangeMaxX, the value lies right of
        // centre.
        right = std::clamp<std::int64_t>(value + length / 2, 0, end);
        left = right - length;
    } else if (x < kTrackEdge && m_dispMinX >= 1) {
        left = std::clamp<std::int64_t>(value - length / 2, 0, end);
        right = left + length;
    } else {
        return false;
    }
    const std::int32_t oldMin = m_dispMinX;
    const std::int32_t oldMax = m_dispMaxX;
    SetDisplayRangeX(static_cast<std::int32_t>(std::max<std::int64_t>(left, 0)),
        static_cast<std::int32_t>(std::min<std::int64_t>(right, end)));
    // Clamping or the re-entry guard can leave the range as it was, so the answer compares the old
    // and new ends.
    return m_dispMinX != oldMin || m_dispMaxX != oldMax;
}

// ---- marker panels ------------------------------------------------------------------------------

TVxMarkerSpan MarkersToDraw(const TVxMarkerList& markers, const TVxViewMapping& view)
{
    // One below the first shown value, guarded so INT32_MIN does not wrap.
    const std::int32_t before = view.dispMinX > INT32_MIN ? view.dispMinX - 1 : view.dispMinX;
    // Includes two records before the insert position. With an empty list the span is 0..−1, which
    // is empty.
    return { std::max(markers.FindInsertPos(before) - 2, 0),
        std::min(markers.FindInsertPos(view.dispMaxX), markers.Count() - 1) };
}

std::int32_t TVxArrangerView::ListMarkerUnder(const TVxViewMapping& view, int x) const
{
    const TVxMarkerList& markers = m_model.Markers();
    const std::int32_t next = markers.FindInsertPos(view.PixelToValue(x));
    std::int32_t best = -1;
    int bestDistance = 0;
    // Tests only the records either side of the insert position of the value under x.
    for (std::int32_t i = next - 1; i <= next; ++i) {
        if (i < 0 || i >= markers.Count() || !markers.Items(i).Visible)
            continue;
        const int distance = std::abs(x - view.ValueToPixel(markers.Items(i).Offset));
        // Distances are in pixels. A tie keeps the earlier record, since a later one must be
        // strictly nearer.
        if (distance > m_model.SnapRange() || (best >= 0 && distance >= bestDistance))
            continue;
        best = i;
        bestDistance = distance;
    }
    return best;
}

TVxPanelHit TVxArrangerView::PanelHitTest(const TVxViewMapping& view, int x) const
{
    TVxPanelHit hit;
    hit.value = view.PixelToValue(x);
    // The locator and loop markers are tested first, so they win over a list marker at the same
    // column.
    switch (LineUnder(view, x)) {
    case TVxTrackAction::Locator:
        return { TVxPanelItem::Locator, -1, m_model.Locator(), true, {} };
    case TVxTrackAction::MarkerA:
        return { TVxPanelItem::MarkerA, -1, m_model.MarkerA(), true, {} };
    case TVxTrackAction::MarkerB:
        return { TVxPanelItem::MarkerB, -1, m_model.MarkerB(), true, {} };
    default:
        break;
    }
    if (const std::int32_t index = ListMarkerUnder(view, x); index >= 0) {
        const TVxMarker& marker = m_model.Markers().Items(index);
        return { TVxPanelItem::Marker, index, marker.Offset, !marker.Fixed, marker.Name };
    }
    return hit;
}

void TVxArrangerView::MovePanelLine(TVxPanelItem item, std::int32_t value)
{
    // List markers and None are ignored here; a list marker moves only on release.
    if (item == TVxPanelItem::Locator)
        m_model.LocatorMoved(value);
    else if (item == TVxPanelItem::MarkerA)
        m_model.MarkerAMoved(value);
    else if (item == TVxPanelItem::MarkerB)
        m_model.MarkerBMoved(value);
}

TVxPanelItem TVxArrangerView::PanelMouseDown(const TVxViewMapping& view, int x)
{
    // Cleared first, so a press that starts nothing leaves the panel idle and later moves are
    // ignored.
    m_panel = {};
    const TVxPanelHit hit = PanelHitTest(view, x);
    if (hit.item == TVxPanelItem::Marker && !hit.draggable)
        return TVxPanelItem::None;
    m_panel.item = hit.item == TVxPanelItem::None ? TVxPanelItem::Locator : hit.item;
    m_panel.marker = hit.marker;
    // The ID is kept because the marker's index may change before the release, which finds it by
    // ID.
    m_panel.markerId = hit.marker >= 0 ? m_model.Markers().Items(hit.marker).ID : 0;
    m_panel.value = hit.value;
    if (hit.item == TVxPanelItem::None) {
        // Uses the marker-panel snap rules and holds the value to the time line; the locator jumps
        // there at once.
        m_panel.value
            = std::clamp(SnapPosition(view, x, TVxSnapSource::MarkerPanel).value, 0, m_model.RangeMaxX());
        m_model.LocatorMoved(m_panel.value);
    }
    Redraw();
    return m_panel.item;
}

bool TVxArrangerView::PanelMouseMove(const TVxViewMapping& view, int panelWidth, int x)
{
    if (m_panel.item == TVxPanelItem::None)
        return false;
    m_panel.value
        = std::clamp(SnapPosition(view, x, TVxSnapSource::MarkerPanel).value, 0, m_model.RangeMaxX());
    // A dragged list marker lives only in m_panel.value until release, so only a redraw shows it.
    // The locator and A/B move through the model at each step.
    if (m_panel.item == TVxPanelItem::Marker)
        Redraw();
    else
        MovePanelLine(m_panel.item, m_panel.value);
    return TrackPosition(panelWidth, x, m_panel.value, TVxTracking::UserDrag);
}

void TVxArrangerView::PanelMouseUp(const TVxViewMapping& view, int x)
{
    // Copied and cleared first, so the redraw below already sees no drag.
    const TPanelState panel = m_panel;
    m_panel = {};
    if (panel.item == TVxPanelItem::Marker) {
        TVxMarkerList& markers = m_model.Markers();
        // The drop position comes from the release column, not from the last move.
        const std::int32_t value
            = std::clamp(SnapPosition(view, x, TVxSnapSource::MarkerPanel).value, 0, m_model.RangeMaxX());
        // Found again by its ID: the list may have changed under the drag.
        for (std::int32_t i = 0; i < markers.Count(); ++i)
            if (markers.Items(i).ID == panel.markerId) {
                // When no record has the ID any more, nothing is set.
                markers.SetOffset(i, value);
                break;
            }
    }
    Redraw();
}

} // namespace vx
