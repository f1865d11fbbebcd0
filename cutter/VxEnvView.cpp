/*
 * Connects a view of a volume envelope to mouse and popup editing of its points. SetEnvelope
 * subscribes to the envelope, so any change or its destruction triggers a redraw, and SetSize and
 * SetDisplayRange set up the pixel mapping. ValueToY, YToValue and PointAt translate between
 * pixels and points using that mapping. A press (MouseDown) picks, selects or adds a point. Moves
 * (MouseMove, DragTo) then drag it between its neighbours until MouseUp, with m_dragged and
 * m_dragEdited carrying that state between calls. Every edit path calls Editing before touching
 * the points.
 */
#include "cutter/VxEnvView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace vx {

TVxEnvelopeView::~TVxEnvelopeView()
{
    // Removes the observer, whose lambda captures this, so the envelope cannot call back into a
    // destroyed view.
    Detach();
}

void TVxEnvelopeView::Redraw() const
{
    if (OnRedraw)
        OnRedraw();
}

void TVxEnvelopeView::Editing()
{
    if (OnEditing)
        OnEditing();
}

void TVxEnvelopeView::Detach() noexcept
{
    // An id of 0 means no observer is registered.
    if (m_envelope && m_observer != 0)
        m_envelope->RemoveObserver(m_observer);
    m_envelope = nullptr;
    m_observer = 0;
}

void TVxEnvelopeView::SetEnvelope(TVxEnvelope* envelope)
{
    if (envelope == m_envelope)
        return;
    Detach();
    // An index from the previous envelope means nothing in the new one.
    m_dragged = -1;
    m_envelope = envelope;
    if (m_envelope)
        m_observer = m_envelope->AddObserver([this](TVxEnvelope&, TVxEnvelopeNotification what) {
            // The envelope is going away, so only the pointer and id are dropped. Detach must not
            // call RemoveObserver on it later.
            if (what == TVxEnvelopeNotification::enDestroyed) {
                m_envelope = nullptr;
                m_observer = 0;
                m_dragged = -1;
            }
            Redraw();
        });
    Redraw();
}

void TVxEnvelopeView::SetSize(int width, int height)
{
    // Negative sizes from the widget count as 0, which disables ValueToY, YToValue, PointAt and
    // the mouse.
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    Redraw();
}

void TVxEnvelopeView::SetDisplayRange(std::int32_t min, std::int32_t max)
{
    // A reversed pair is swapped.
    m_dispMinX = std::min(min, max);
    m_dispMaxX = std::max(min, max);
    Redraw();
}

int TVxEnvelopeView::ValueToY(std::int32_t value) const noexcept
{
    // With a single row there is no span to map, so every value lands on row 0.
    if (m_envelope == nullptr || m_height <= 1)
        return 0;
    const TVxEnvelopeRange& range = m_envelope->Range();
    // The span is at least 1, so a range with equal ends does not divide by zero.
    const std::int64_t span = std::max<std::int64_t>(std::int64_t { range.maxValue } - range.minValue, 1);
    const std::int64_t level
        = std::clamp<std::int64_t>(value, range.minValue, range.maxValue) - range.minValue;
    const std::int64_t rows = m_height - 1;
    // Rounds to the nearest row, top row = maximum. Example: height 101 (100 rows), range 0 ..
    // 32768, value 16384: (16384·200 + 32768) / 65536 = 50, so row 100 − 50 = 50.
    return static_cast<int>(rows - (level * rows * 2 + span) / (span * 2));
}

std::int32_t TVxEnvelopeView::YToValue(int y) const noexcept
{
    if (m_envelope == nullptr || m_height <= 1)
        return 0;
    const TVxEnvelopeRange& range = m_envelope->Range();
    const std::int64_t span = std::int64_t { range.maxValue } - range.minValue;
    const std::int64_t rows = m_height - 1;
    const std::int64_t fromBottom = std::clamp<std::int64_t>(rows - y, 0, rows);
    // Rounds to the nearest value. Example: height 101, range 0 .. 32768, y = 50: fromBottom 50,
    // (50·32768·2 + 100) / 200 = 16384. Rows above or below the panel are held to the top or
    // bottom row.
    return static_cast<std::int32_t>(range.minValue + (fromBottom * span * 2 + rows) / (rows * 2));
}

std::int32_t TVxEnvelopeView::PointAt(int x, int y) const
{
    if (m_envelope == nullptr || m_width <= 0)
        return -1;
    const TVxViewMapping view = View();
    // The hit reach is at least the drawn point size, so large points stay easy to hit.
    const int reach = std::max(kHitPixels, m_envelope->PointSize());
    std::int32_t best = -1;
    int bestDistance = std::numeric_limits<int>::max();
    const TVxEnvelopePointList& points = m_envelope->Points();
    for (std::int32_t i = 0; i < points.Count(); ++i) {
        const TVxEnvelopePoint& point = points[i];
        // Distance is the larger of the horizontal and vertical offsets, which makes a square hit
        // area. The strict < keeps the lower index on a tie.
        const int distance = std::max(
            std::abs(view.ValueToPixel(point.Position()) - x), std::abs(ValueToY(point.Value()) - y));
        if (distance <= reach && distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

bool TVxEnvelopeView::Movable(std::int32_t index) const noexcept
{
    if (m_envelope == nullptr || index < 0 || index >= m_envelope->Points().Count())
        return false;
    // With a single point, index 0 is both first and last, so both flags must allow moving it.
    if (index == 0 && !m_envelope->MoveFirstPoint())
        return false;
    return index != m_envelope->Points().Count() - 1 || m_envelope->MoveLastPoint();
}

std::int32_t TVxEnvelopeView::NewPoint(int x, int y)
{
    if (m_envelope == nullptr || m_width <= 0)
        return -1;
    const TVxEnvelopeRange& range = m_envelope->Range();
    // A press left or right of the envelope's positions adds the point at the nearest end.
    const std::int32_t position = std::clamp(View().PixelToValue(x), range.minPosition, range.maxPosition);
    const std::int32_t value = YToValue(y);
    // Fired before the search below, so replacing an existing point's value is also recorded as an
    // edit.
    Editing();
    TVxEnvelopePointList& points = m_envelope->Points();
    // Two points at one position would draw a vertical step the fades read as silence: the
    // existing point takes the new value instead.
    for (std::int32_t i = 0; i < points.Count(); ++i)
        if (points[i].Position() == position) {
            points.SetPoint(i, position, value);
            return i;
        }
    // The index Add answers is returned, because the point goes into its sorted place.
    return points.Add(position, value);
}

std::int32_t TVxEnvelopeView::MouseDown(int x, int y, bool toggle, bool add)
{
    // Clears any drag first, so a press that hits nothing leaves no point dragged.
    m_dragged = -1;
    m_dragEdited = false;
    if (m_envelope == nullptr || m_width <= 0)
        return -1;
    TVxEnvelopePointList& points = m_envelope->Points();
    std::int32_t index = PointAt(x, y);
    if (index < 0 && !add) {
        points.SelectAll(false);
        return -1;
    }
    if (index < 0) {
        index = NewPoint(x, y);
        // The addition already counts as this drag's edit, so DragTo does not fire Editing a
        // second time and the owner records one step.
        m_dragEdited = true;
        // A new point always becomes the only selected one.
        toggle = false;
    }
    // Batches the selection changes below.
    points.BeginUpdate();
    if (toggle) {
        points.SetSelected(index, !points[index].Selected());
    } else if (!points[index].Selected()) {
        points.SelectAll(false);
        points.SetSelected(index, true);
    }
    points.EndUpdate();
    // A point that was just toggled off, or one that may not move, is selected without being
    // dragged.
    if (points[index].Selected() && Movable(index))
        m_dragged = index;
    if (OnVolumeInfo)
        OnVolumeInfo(points[index].Value());
    return index;
}

void TVxEnvelopeView::DragTo(int x, int y)
{
    // Callers must guarantee an envelope and a valid m_dragged; MouseMove checks both.
    TVxEnvelopePointList& points = m_envelope->Points();
    const TVxEnvelopeRange& range = m_envelope->Range();
    std::int32_t lo = range.minPosition;
    std::int32_t hi = range.maxPosition;
    // Keeps the point strictly between its neighbours. Example: neighbours at 100 and 102 allow
    // only 101. Neighbours at 100 and 101 give lo 101 > hi 100.
    if (m_dragged > 0)
        lo = std::max(lo, points[m_dragged - 1].Position() + 1);
    if (m_dragged + 1 < points.Count())
        hi = std::min(hi, points[m_dragged + 1].Position() - 1);
    // No room between the neighbours: the point keeps its position and only its gain follows.
    const std::int32_t position
        = lo <= hi ? std::clamp(View().PixelToValue(x), lo, hi) : points[m_dragged].Position();
    const std::int32_t value = YToValue(y);
    // A move that changes nothing fires no Editing, so a press without movement records no undo
    // step.
    if (position == points[m_dragged].Position() && value == points[m_dragged].Value())
        return;
    if (!m_dragEdited) {
        Editing();
        m_dragEdited = true;
    }
    points.SetPoint(m_dragged, position, value);
    if (OnVolumeInfo)
        OnVolumeInfo(value);
}

void TVxEnvelopeView::MouseMove(int x, int y)
{
    // The points may have changed through the observer since the press, so the index is checked
    // again.
    if (m_envelope != nullptr && m_dragged >= 0 && m_dragged < m_envelope->Points().Count())
        DragTo(x, y);
}

void TVxEnvelopeView::MouseUp(int x, int y)
{
    // The release position is applied as the final drag step.
    MouseMove(x, y);
    m_dragged = -1;
    m_dragEdited = false;
    Redraw();
}

std::int32_t TVxEnvelopeView::DeleteAt(int x, int y)
{
    if (m_envelope == nullptr)
        return 0;
    TVxEnvelopePointList& points = m_envelope->Points();
    // Indices are collected in ascending order.
    std::vector<std::int32_t> doomed;
    for (std::int32_t i = 0; i < points.Count(); ++i)
        if (points[i].Selected() && Movable(i))
            doomed.push_back(i);
    if (doomed.empty()) {
        const std::int32_t index = PointAt(x, y);
        // The point under the pointer counts only when nothing deletable is selected. A selected
        // point under the pointer was already judged by the loop.
        if (index >= 0 && Movable(index) && !points[index].Selected())
            doomed.push_back(index);
    }
    if (doomed.empty())
        return 0;
    Editing();
    points.BeginUpdate();
    // Deleting from the highest index down keeps the lower collected indices valid.
    for (auto i = doomed.rbegin(); i != doomed.rend(); ++i)
        points.Delete(*i);
    points.EndUpdate();
    m_dragged = -1;
    return static_cast<std::int32_t>(doomed.size());
}

void TVxEnvelopeView::Reset()
{
    if (m_envelope == nullptr)
        return;
    Editing();
    m_dragged = -1;
    m_envelope->Reset();
}

void TVxEnvelopeView::Clear()
{
    if (m_envelope == nullptr)
        return;
    Editing();
    m_dragged = -1;
    m_envelope->Clear();
}

void TVxEnvelopeView::Scale(double factor)
{
    // Without points there is nothing to scale, and no Editing is fired.
    if (m_envelope == nullptr || m_envelope->Points().Count() == 0)
        return;
    TVxEnvelopePointList& points = m_envelope->Points();
    const bool any = std::any_of(points.Points().begin(), points.Points().end(),
        [](const TVxEnvelopePoint& point) { return point.Selected(); });
    const TVxEnvelopeRange& range = m_envelope->Range();
    // Fired even when clamping leaves every value unchanged.
    Editing();
    points.BeginUpdate();
    for (std::int32_t i = 0; i < points.Count(); ++i) {
        if (any && !points[i].Selected())
            continue;
        const double scaled = std::round(points[i].Value() * factor);
        const auto value = static_cast<std::int32_t>(
            std::clamp(scaled, static_cast<double>(range.minValue), static_cast<double>(range.maxValue)));
        points.SetPoint(i, points[i].Position(), value);
    }
    points.EndUpdate();
}

} // namespace vx
