// The view's mouse rules on track strips: snapping, hit tests, selection, rubber band, sample edits
// (trim, fade, cross-fade), dragging and dropping samples, and envelope editing in EditMode.

#include "arranger/VxArrangView.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vx {

namespace {

// Saturates a 64-bit value to the int32 range instead of wrapping; for example 3000000000 becomes
// 2147483647 and -3000000000 becomes -2147483648.
std::int32_t ClampToInt32(std::int64_t value) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

/// Floor division for strip rows above the pressed strip.
int FloorDiv(int a, int b) noexcept
{
    // Rounds toward minus infinity, where plain division rounds toward zero; b must be positive.
    // With b = 40: a = -1 gives -1, a = -40 gives -1, a = -41 gives -2 and a = 41 gives 1, so
    // every pixel row above the pressed strip's top maps to the strip before it.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The six actions that change a sample's times. Only these, together with EnvelopePoint, are
// bracketed by OnTrackBegin and OnTrackEnd in StartZoneDrag, TrackMouseUp and CancelMouse, so the
// two lists must agree for every begin to get its end.
bool IsSampleEdit(TVxTrackAction action) noexcept
{
    switch (action) {
    case TVxTrackAction::TrimStart:
    case TVxTrackAction::TrimEnd:
    case TVxTrackAction::FadeIn:
    case TVxTrackAction::FadeOut:
    case TVxTrackAction::FadeInOut:
    case TVxTrackAction::CrossFade:
        return true;
    default:
        return false;
    }
}

// What a press in one hit zone starts, and the cursor shown while hovering over that zone.
struct TZoneDrag {
    TVxTrackAction action;
    TVxArrCursor cursor;
};

// Both trim-start zones start the same action; StartZoneDrag tells them apart through
// m_mouse.fadeFollows.
TZoneDrag ZoneDrag(TVxHitZone zone) noexcept
{
    switch (zone) {
    case TVxHitZone::None:
        return { TVxTrackAction::None, TVxArrCursor::Default };
    case TVxHitZone::Body:
        return { TVxTrackAction::SamplePress, TVxArrCursor::Move };
    case TVxHitZone::TrimStart:
    case TVxHitZone::TrimStartNoFade:
        return { TVxTrackAction::TrimStart, TVxArrCursor::TrimStart };
    case TVxHitZone::TrimEnd:
        return { TVxTrackAction::TrimEnd, TVxArrCursor::TrimEnd };
    case TVxHitZone::FadeIn:
        return { TVxTrackAction::FadeIn, TVxArrCursor::FadeIn };
    case TVxHitZone::FadeOut:
        return { TVxTrackAction::FadeOut, TVxArrCursor::FadeOut };
    case TVxHitZone::FadeInOut:
        return { TVxTrackAction::FadeInOut, TVxArrCursor::FadeInOut };
    case TVxHitZone::CrossFade:
        return { TVxTrackAction::CrossFade, TVxArrCursor::CrossFade };
    }
    // Reached only for a value outside the listed enumerators.
    return { TVxTrackAction::None, TVxArrCursor::Default };
}

/// The envelope a mouse edit changes: the loop fades while looped, else the volume curve.
TVxFadeList& EditableEnvelope(TVxSample& sample)
{
    return sample.Looped() ? sample.EditLoopFades() : sample.EnvelopeList();
}

} // namespace

// ---- snapping -----------------------------------------------------------------------------------

namespace {

/// Pixels between column `x` and the column of `value` (64 bits: a value far outside the view is
/// held to the ends of int).
std::int64_t PixelDistance(const TVxViewMapping& view, int x, std::int32_t value) noexcept
{
    return std::abs(std::int64_t { x } - view.ValueToPixel(value));
}

} // namespace

// A hit needs the column inside the view, from 0 to width inclusive, and the line within SnapRange
// pixels inclusive. With SnapRange 4 and a line at column 100, columns 96 to 104 hit.
bool TVxArrangerView::HitsLine(std::int32_t value, const TVxViewMapping& view, int x) const
{
    return x >= 0 && x <= view.width && PixelDistance(view, x, value) <= m_model.SnapRange();
}

std::optional<TVxSnapResult> TVxArrangerView::SnapToMarkers(const TVxViewMapping& view, int x) const
{
    // The lines are tried in a fixed order: the locator (only when it is not negative), then
    // markers A and B (only with UseMarkers). The first hit wins even when a later line is closer.
    if (m_model.Locator() >= 0 && HitsLine(m_model.Locator(), view, x))
        return TVxSnapResult { m_model.Locator(), true };
    if (m_model.UseMarkers() && HitsLine(m_model.MarkerA(), view, x))
        return TVxSnapResult { m_model.MarkerA(), true };
    if (m_model.UseMarkers() && HitsLine(m_model.MarkerB(), view, x))
        return TVxSnapResult { m_model.MarkerB(), true };
    // The nearest marker that is not fixed, fixed ones closer or not. The list is sorted by offset:
    // the walk goes outward from the position and ends on each side at the first marker out of
    // the snap range.
    const TVxMarkerList& markers = m_model.Markers();
    // The insert position splits the sorted list: indices next - 1 and below lie left of the
    // pointer's value, next and above lie right of it.
    const std::int32_t next = markers.FindInsertPos(view.PixelToValue(x));
    std::optional<TVxSnapResult> best;
    std::int64_t bestDistance = 0;
    // Returns false only for a marker out of range, which ends that side's walk. A fixed marker in
    // range keeps the walk going but is never chosen. Because the comparison is strict, a tie
    // keeps the marker found first, and the left side is walked first.
    const auto consider = [&](std::int32_t index) {
        const TVxMarker& marker = markers.Items(index);
        if (!HitsLine(marker.Offset, view, x))
            return false;
        const std::int64_t distance = PixelDistance(view, x, marker.Offset);
        if (!marker.Fixed && (!best || distance < bestDistance)) {
            best = TVxSnapResult { marker.Offset, true };
            bestDistance = distance;
        }
        return true;
    };
    for (std::int32_t i = next - 1; i >= 0 && consider(i); --i) { }
    // The i >= 0 test also covers a negative insert position.
    for (std::int32_t i = next; i >= 0 && i < markers.Count() && consider(i); ++i) { }
    return best;
}

// Finds the sample covering the value SnapRange pixels left of x and tests its end, then the one
// SnapRange pixels right and tests its start. The end is tested first, so when both edges are in
// range the earlier sample's end wins.
std::optional<TVxSnapResult> TVxArrangerView::SnapToSampleEdges(
    const TVxViewMapping& view, int x, int track) const
{
    const TVxWavePanel& strip = m_model.Track(track);
    const std::int32_t before = strip.SampleAt(view.PixelToValue(x - m_model.SnapRange()));
    if (before >= 0) {
        const std::int32_t end = strip.Sample(before).EndTime();
        if (PixelDistance(view, x, end) <= m_model.SnapRange())
            return TVxSnapResult { end, true };
    }
    const std::int32_t after = strip.SampleAt(view.PixelToValue(x + m_model.SnapRange()));
    if (after >= 0) {
        const std::int32_t start = strip.Sample(after).StartTime();
        if (PixelDistance(view, x, start) <= m_model.SnapRange())
            return TVxSnapResult { start, true };
    }
    return std::nullopt;
}

// Priority: a grid line (only while the pointer's value lies inside the displayed range), then
// markers (only for TrackEdit), then sample edges (only for Track with a valid track index). When
// none hits, the raw value comes back with the snapped flag false.
TVxSnapResult TVxArrangerView::SnapPosition(
    const TVxViewMapping& view, int x, TVxSnapSource source, int track) const
{
    const std::int32_t value = view.PixelToValue(x);
    if (m_model.SnapToGrid() && value >= view.dispMinX && value <= view.dispMaxX)
        if (const auto line = SnapToGridLine(view, x, m_model.GridWidthX(), m_model.SnapRange()))
            return { *line, true };
    if (source == TVxSnapSource::TrackEdit && m_model.SnapToMarker())
        if (const auto marker = SnapToMarkers(view, x))
            return *marker;
    if (source == TVxSnapSource::Track && m_model.SnapToSample() && track >= 0 && track < m_model.NumTracks())
        if (const auto edge = SnapToSampleEdges(view, x, track))
            return *edge;
    return { value, false };
}

// ---- hits ---------------------------------------------------------------------------------------

TVxSamplePixels TVxArrangerView::SamplePixels(const TVxSample& sample, const TVxViewMapping& view) noexcept
{
    // Columns for the start, the fade-in end, the fade-out start and the end. hasFadeIn is true
    // only when the fade-in ends after the start.
    TVxSamplePixels pixels;
    pixels.xs = view.ValueToPixel(sample.StartTime());
    pixels.xi = view.ValueToPixel(sample.FadeInTime());
    pixels.xo = view.ValueToPixel(sample.FadeOutTime());
    pixels.xe = view.ValueToPixel(sample.EndTime());
    pixels.frozen = sample.Freezed();
    pixels.hasFadeIn = sample.FadeInTime() > sample.StartTime();
    return pixels;
}

// The sample whose time range covers the pointer's value is taken first. Otherwise only the two
// samples around the insert position, next - 1 and next, are tested by their drawn columns.
std::int32_t TVxArrangerView::SampleUnder(int track, const TVxViewMapping& view, int x) const
{
    const TVxWavePanel& strip = m_model.Track(track);
    const std::int32_t value = view.PixelToValue(x);
    if (const std::int32_t covering = strip.SampleAt(value); covering >= 0)
        return covering;
    // A sample's edge columns are drawn as part of it even where the column's value is outside.
    const std::int32_t next = strip.IndexForPosition(value);
    // Zoomed out, a sample spanning values 10 to 12 may share column x with value 13. Then xe ==
    // x, and that sample is the hit although no sample covers 13.
    for (std::int32_t i = next - 1; i <= next; ++i) {
        if (i < 0 || i >= strip.SampleCount())
            continue;
        const TVxSamplePixels pixels = SamplePixels(strip.Sample(i), view);
        if (x >= pixels.xs && x <= pixels.xe)
            return i;
    }
    return -1;
}

// The same three lines and order as in SnapToMarkers, without the marker list.
TVxTrackAction TVxArrangerView::LineUnder(const TVxViewMapping& view, int x) const
{
    if (m_model.Locator() >= 0 && HitsLine(m_model.Locator(), view, x))
        return TVxTrackAction::Locator;
    if (m_model.UseMarkers() && HitsLine(m_model.MarkerA(), view, x))
        return TVxTrackAction::MarkerA;
    if (m_model.UseMarkers() && HitsLine(m_model.MarkerB(), view, x))
        return TVxTrackAction::MarkerB;
    return TVxTrackAction::None;
}

// Hover test in priority order. A line under the pointer gives the Locator cursor for all three
// lines. Empty space means a rubber band. In EditMode the test is for an envelope point or an
// envelope band. Otherwise the sample's hit zone chooses the action and cursor.
TVxTrackHit TVxArrangerView::HitTest(
    int track, const TVxViewMapping& view, int stripHeight, int x, int y) const
{
    TVxTrackHit hit;
    if (track < 0 || track >= m_model.NumTracks())
        return hit;
    if (const TVxTrackAction line = LineUnder(view, x); line != TVxTrackAction::None) {
        hit.action = line;
        hit.cursor = TVxArrCursor::Locator;
        return hit;
    }
    hit.sample = SampleUnder(track, view, x);
    if (hit.sample < 0) {
        hit.action = TVxTrackAction::RubberBand;
        hit.hint = kSelectSamplesHint;
        return hit;
    }
    const TVxSample& sample = m_model.Track(track).Sample(hit.sample);
    // The body hint stays unless a zone is found below, in which case the zone's hint replaces it.
    hit.hint = ZoneHint(TVxHitZone::Body, sample.Title());
    if (m_model.EditMode()) {
        // A sample with cuts gets the NoDrop cursor, and hit.action keeps its default value:
        // EnvelopeMouseDown refuses such samples too.
        if (sample.Cuts().Count() > 0) {
            hit.cursor = TVxArrCursor::NoDrop;
            return hit;
        }
        hit.envelopePoint = EnvelopePointAt(sample, view, stripHeight, x, y);
        hit.action = hit.envelopePoint >= 0 ? TVxTrackAction::EnvelopePoint : TVxTrackAction::EnvelopeBand;
        hit.cursor = hit.envelopePoint >= 0 ? TVxArrCursor::EnvelopePoint : TVxArrCursor::Default;
        return hit;
    }
    hit.zone = SampleHitZone(stripHeight, SamplePixels(sample, view), x, y);
    const TZoneDrag drag = ZoneDrag(hit.zone);
    hit.action = drag.action;
    hit.cursor = drag.cursor;
    if (hit.zone != TVxHitZone::None)
        hit.hint = ZoneHint(hit.zone, sample.Title());
    return hit;
}

// ---- mouse --------------------------------------------------------------------------------------

int TVxArrangerView::TrackUnderPointer(int y, int stripHeight) const noexcept
{
    // y is measured from the top of the pressed strip. With stripHeight 40, y = -1 gives track - 1
    // and y = 85 gives track + 2. A height of zero or less keeps the pressed track.
    return stripHeight > 0 ? m_mouse.track + FloorDiv(y, stripHeight) : m_mouse.track;
}

// Indices are checked against the strip as it is now, on every call, and give nullptr when out of
// range, so callers must handle a sample that has gone.
TVxSample* TVxArrangerView::PressedSample()
{
    if (m_mouse.track < 0 || m_mouse.track >= m_model.NumTracks())
        return nullptr;
    TVxWavePanel& strip = m_model.Track(m_mouse.track);
    if (m_mouse.sample < 0 || m_mouse.sample >= strip.SampleCount())
        return nullptr;
    return &strip.Sample(m_mouse.sample);
}

// Shift leaves the selection as it is and skips the redraw. Ctrl toggles this sample alone. A
// plain click on an unselected sample makes it the only selection. A plain click on an already
// selected one keeps the whole selection.
void TVxArrangerView::ClickSelect(TVxSample& sample, TVxShiftState state)
{
    if (Has(state, TVxShiftState::Shift))
        return;
    if (Has(state, TVxShiftState::Ctrl)) {
        sample.SetSelected(!sample.Selected());
    } else if (!sample.Selected()) {
        m_model.SelectAll(false);
        sample.SetSelected(true);
    }
    Redraw();
}

TVxTrackAction TVxArrangerView::TrackMouseDown(
    int track, const TVxViewMapping& view, int stripHeight, int x, int y, TVxShiftState state)
{
    // Ends any earlier gesture first, so an unfinished drag is cancelled and a pending OnTrackEnd
    // is sent before the new press is recorded.
    CancelMouse();
    if (track < 0 || track >= m_model.NumTracks())
        return TVxTrackAction::None;
    m_mouse.track = track;
    m_mouse.downX = m_mouse.lastX = x;
    m_mouse.downY = m_mouse.lastY = y;
    // The value is not snapped. It anchors the rubber band and is the reference for the cross-fade
    // travel.
    m_mouse.downValue = view.PixelToValue(x);
    const bool left = Has(state, TVxShiftState::Left);
    const bool doubleClick = Has(state, TVxShiftState::Double);
    // Lines react only to the left button; with any other button the press goes on to the sample
    // test.
    if (const TVxTrackAction line = LineUnder(view, x); left && line != TVxTrackAction::None)
        return m_mouse.action = line;

    m_mouse.sample = SampleUnder(track, view, x);
    // The click callbacks run before any selection change and get -1 for empty space. In envelope
    // editing a double click adds or deletes a point, so OnDblClick is not sent there.
    const auto& click = doubleClick ? OnDblClick : OnClick;
    const bool envelopeEdit = m_model.EditMode() && m_mouse.sample >= 0;
    if (click && !(envelopeEdit && doubleClick))
        click(track, m_mouse.sample);
    if (m_mouse.sample < 0)
        return m_mouse.action = left && !doubleClick ? TVxTrackAction::RubberBand : TVxTrackAction::None;

    TVxSample& sample = m_model.Track(track).Sample(m_mouse.sample);
    m_mouse.pressed = &sample;
    if (envelopeEdit)
        return m_mouse.action = EnvelopeMouseDown(track, sample, view, stripHeight, x, y, state);
    // Outside envelope editing a double click on a sample only redraws: no selection change and no
    // drag.
    if (doubleClick) {
        Redraw();
        return TVxTrackAction::None;
    }
    ClickSelect(sample, state);
    // Another button selects but starts no drag.
    if (!left)
        return TVxTrackAction::None;
    return m_mouse.action
        = StartZoneDrag(SampleHitZone(stripHeight, SamplePixels(sample, view), x, y), sample, track);
}

// The times at the press are stored before the drag changes them; CrossFade measures from
// startTime and fadeInTime. OnTrackBegin is sent only for sample edits, so Body (SamplePress) and
// None send nothing.
TVxTrackAction TVxArrangerView::StartZoneDrag(TVxHitZone zone, TVxSample& sample, int track)
{
    m_mouse.startTime = sample.StartTime();
    m_mouse.fadeInTime = sample.FadeInTime();
    m_mouse.fadeOutTime = sample.FadeOutTime();
    m_mouse.endTime = sample.EndTime();
    // A sample without fade-in (fade-out) keeps none when its start (end) is trimmed.
    m_mouse.fadeFollows = zone == TVxHitZone::TrimStartNoFade
        || (zone == TVxHitZone::TrimEnd && sample.FadeOutTime() >= sample.EndTime());
    const TVxTrackAction action = ZoneDrag(zone).action;
    if (IsSampleEdit(action) && OnTrackBegin)
        OnTrackBegin(track);
    return action;
}

void TVxArrangerView::TrackMouseMove(
    const TVxViewMapping& view, int stripHeight, int x, int y, TVxShiftState state)
{
    // The last position is stored for every action, including None; SelectionBand reads it to draw
    // the band.
    m_mouse.lastX = x;
    m_mouse.lastY = y;
    switch (m_mouse.action) {
    case TVxTrackAction::None:
        return;
    case TVxTrackAction::Locator:
    case TVxTrackAction::MarkerA:
    case TVxTrackAction::MarkerB:
        MoveLine(view, x);
        return;
    case TVxTrackAction::SamplePress: {
        // A press turns into a drag after moving kDragThreshold pixels along either axis, or onto
        // another strip.
        const bool far = std::abs(x - m_mouse.downX) >= kDragThreshold
            || std::abs(y - m_mouse.downY) >= kDragThreshold
            || TrackUnderPointer(y, stripHeight) != m_mouse.track;
        TVxSample* sample = PressedSample();
        if (!far || !sample)
            return;
        // The grab offset is the press column minus the sample's start column. DropStart subtracts
        // it, so the sample keeps its place relative to the pointer.
        BeginSampleDrag(m_mouse.track, *sample, m_mouse.downX - view.ValueToPixel(sample->StartTime()));
        m_mouse.action = TVxTrackAction::SampleDrag;
        // Falls through so the same move that starts the drag also places the dragged copy.
        [[fallthrough]];
    }
    case TVxTrackAction::SampleDrag:
        DragOver(TrackUnderPointer(y, stripHeight), view, x, state);
        return;
    case TVxTrackAction::RubberBand:
        MoveRubberBand(view, stripHeight, x, y);
        return;
    case TVxTrackAction::EnvelopePoint:
        DragEnvelopePoint(view, stripHeight, x, y);
        return;
    // Only marks the band as drawn. The points inside it are chosen at release by
    // SelectEnvelopeBand.
    case TVxTrackAction::EnvelopeBand:
        m_mouse.moved = true;
        Redraw();
        return;
    // Covers the sample edits. EditSample returns without change for any action it does not
    // handle.
    default:
        EditSample(view, x);
        return;
    }
}

void TVxArrangerView::TrackMouseUp(
    const TVxViewMapping& view, int stripHeight, int x, int y, TVxShiftState state)
{
    // Action and track are copied because m_mouse is reset below, and OnTrackEnd still needs the
    // track.
    const TVxTrackAction action = m_mouse.action;
    const int track = m_mouse.track;
    if (action == TVxTrackAction::SampleDrag) {
        const int target = TrackUnderPointer(y, stripHeight);
        // Releasing outside every strip cancels the drag instead of dropping it.
        if (target >= 0 && target < m_model.NumTracks())
            DragDrop(target, view, x, state);
        else
            CancelDrag();
    } else if (action == TVxTrackAction::EnvelopeBand) {
        SelectEnvelopeBand(view, stripHeight, x, y);
    }
    // Read before the reset, so a band that was drawn is erased by one redraw.
    const bool band = m_mouse.moved;
    m_mouse = {};
    if (band)
        Redraw();
    // Pairs with the OnTrackBegin from StartZoneDrag or EnvelopeMouseDown. A FadeInOut drag has
    // become FadeIn or FadeOut by now, and both still count as sample edits.
    if ((IsSampleEdit(action) || action == TVxTrackAction::EnvelopePoint) && OnTrackEnd)
        OnTrackEnd(track);
}

std::optional<TVxSelectionBand> TVxArrangerView::SelectionBand() const
{
    const bool band
        = m_mouse.action == TVxTrackAction::RubberBand || m_mouse.action == TVxTrackAction::EnvelopeBand;
    // Nothing is returned until the pointer has moved, so a click without movement draws no band.
    if (!band || !m_mouse.moved)
        return std::nullopt;
    return TVxSelectionBand { m_mouse.track, m_mouse.downX, m_mouse.downY, m_mouse.lastX, m_mouse.lastY };
}

// The same teardown as TrackMouseUp, but with no drop and no band selection.
void TVxArrangerView::CancelMouse()
{
    const TVxTrackAction action = m_mouse.action;
    const int track = m_mouse.track;
    if (action == TVxTrackAction::SampleDrag)
        CancelDrag();
    const bool band = m_mouse.moved;
    m_mouse = {};
    if (band)
        Redraw();
    if ((IsSampleEdit(action) || action == TVxTrackAction::EnvelopePoint) && OnTrackEnd)
        OnTrackEnd(track);
}

void TVxArrangerView::MoveLine(const TVxViewMapping& view, int x)
{
    // Snaps with the Track source, so the candidates are grid lines and sample edges on the
    // pressed track, never markers. The result is held between 0 and RangeMaxX.
    const std::int32_t value = std::clamp(
        SnapPosition(view, x, TVxSnapSource::Track, m_mouse.track).value, 0, m_model.RangeMaxX());
    if (m_mouse.action == TVxTrackAction::Locator)
        m_model.LocatorMoved(value);
    else if (m_mouse.action == TVxTrackAction::MarkerA)
        m_model.MarkerAMoved(value);
    else
        m_model.MarkerBMoved(value);
}

void TVxArrangerView::MoveRubberBand(const TVxViewMapping& view, int stripHeight, int x, int y)
{
    // The first move clears every selection once. Later moves rebuild the selection from the
    // anchor each time.
    if (!m_mouse.moved) {
        m_model.SelectAll(false);
        m_mouse.moved = true;
    }
    // Strips from the pressed one to the one under the pointer select the values between downValue
    // and the pointer; every other strip is cleared, so shrinking the band deselects.
    const int current = std::clamp(TrackUnderPointer(y, stripHeight), 0, m_model.NumTracks() - 1);
    const int first = std::min(current, m_mouse.track);
    const int last = std::max(current, m_mouse.track);
    const std::int32_t value = view.PixelToValue(x);
    for (int i = 0; i < m_model.NumTracks(); ++i) {
        if (i >= first && i <= last)
            m_model.Track(i).SelectRange(m_mouse.downValue, value);
        else
            m_model.Track(i).SelectAll(false);
    }
    Redraw();
}

// ---- sample edits -------------------------------------------------------------------------------

void TVxArrangerView::EditSample(const TVxViewMapping& view, int x)
{
    TVxSample* sample = PressedSample();
    // The sample has gone from the strip, so the whole gesture ends.
    if (!sample) {
        CancelMouse();
        return;
    }
    if (m_mouse.action == TVxTrackAction::FadeInOut) {
        // The first move away from the press decides: left moves the fade-in end (the fade-out
        // start cannot pass it), right the fade-out start.
        if (x == m_mouse.downX)
            return;
        // The choice is written into m_mouse.action, so it holds for the rest of the drag.
        m_mouse.action = x < m_mouse.downX ? TVxTrackAction::FadeIn : TVxTrackAction::FadeOut;
    }
    // TrackEdit snapping makes markers and grid lines candidates, but not the edges of other
    // samples.
    const std::int32_t value = SnapPosition(view, x, TVxSnapSource::TrackEdit, m_mouse.track).value;
    // The old range lets the strip find and re-sort the sample; the index it returns replaces
    // m_mouse.sample for the following moves.
    const std::int32_t oldFrom = sample->StartTime();
    const std::int32_t oldTo = sample->EndTime();
    switch (m_mouse.action) {
    case TVxTrackAction::TrimStart:
        TrimStart(*sample, value, m_mouse.fadeFollows);
        break;
    case TVxTrackAction::TrimEnd:
        TrimEnd(*sample, value);
        break;
    case TVxTrackAction::FadeIn:
        // The -1 arguments leave those times as they are. The fade-in end is held between the
        // start and the fade-out start.
        sample->SetTimes(-1, std::clamp(value, sample->StartTime(), sample->FadeOutTime()), -1, -1);
        break;
    case TVxTrackAction::FadeOut:
        // The fade-out start is held between the fade-in end and the end, so the two fades never
        // cross.
        sample->SetTimes(-1, -1, -1, std::clamp(value, sample->FadeInTime(), sample->EndTime()));
        break;
    case TVxTrackAction::CrossFade:
        CrossFade(*sample, value);
        break;
    default:
        return;
    }
    m_mouse.sample = m_model.Track(m_mouse.track).RepositionSample(m_mouse.sample, oldFrom, oldTo);
}

void TVxArrangerView::TrimStart(TVxSample& sample, std::int32_t value, bool fadeFollows)
{
    const TVxWavePanel& strip = m_model.Track(m_mouse.track);
    // The start cannot pass back over the previous sample's end, or below 0 for the first sample.
    const std::int32_t lower = m_mouse.sample > 0 ? strip.Sample(m_mouse.sample - 1).EndTime() : 0;
    // At least one frame stays, and the start stays inside the wave's first pass.
    const std::int64_t upper
        = std::min<std::int64_t>(sample.EndTime(), std::int64_t { sample.StartTime() } + sample.PlayFrames())
        - 1;
    // Example: start 1000, end 5000 and PlayFrames 3000 give upper = min(5000, 4000) - 1 = 3999. A
    // pointer value of 4500 is held to 3999, so delta is 2999.
    if (upper < lower)
        return;
    value = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, lower, upper));
    const std::int32_t delta = value - sample.StartTime();
    if (delta == 0)
        return;
    const std::int32_t oldStart = sample.StartTime();
    const std::int32_t oldPlay = sample.PlayFrames();
    const std::int32_t fadeIn = sample.FadeInTime();
    const std::int32_t fadeOut = sample.FadeOutTime();
    const std::int32_t end = sample.EndTime();
    // The wave's start position moves by delta frames; the timeline start is then derived below
    // from what PlayFrames became.
    sample.SetStartPos(sample.SamplesToTimeFormat(ClampToInt32(sample.ShiftedStartFrame(delta))));
    // The end stays where it was: the start moves by what the play list lost or gained.
    const std::int32_t start = ClampToInt32(std::int64_t { oldStart } + oldPlay - sample.PlayFrames());
    const std::int32_t out = std::max(fadeOut, start);
    // The fade-out start is kept at or after the new start, and the fade-in end between them. With
    // fadeFollows the fade-in end sits on the start, so no fade-in appears. A looped sample gets
    // its old end passed back explicitly.
    const std::int32_t in = std::clamp(fadeFollows ? start : std::max(fadeIn, start), start, out);
    sample.SetTimes(start, in, sample.Looped() ? end : -1, out);
}

void TVxArrangerView::TrimEnd(TVxSample& sample, std::int32_t value)
{
    const TVxWavePanel& strip = m_model.Track(m_mouse.track);
    std::int32_t upper = m_model.RangeMaxX() - 1;
    // The end may reach the next sample's start, touching it but not overlapping it; with no next
    // sample the limit is RangeMaxX - 1.
    if (const std::int32_t next = strip.NextSampleStart(sample); next >= 0)
        upper = std::min(upper, next);
    // At least one frame stays.
    const std::int32_t lower = sample.StartTime() + 1;
    if (upper < lower)
        return;
    const std::int32_t fadeIn = sample.FadeInTime();
    const std::int32_t fadeOut = sample.FadeOutTime();
    sample.SetTimes(-1, -1, std::clamp(value, lower, upper), -1);
    const std::int32_t end = sample.EndTime();
    // The fades are fitted to the end the sample reports after the change. With fadeFollows the
    // fade-out start moves with the end, so no fade-out appears; otherwise it is pulled back only
    // when the end passes it. The fade-in end then stays at or before the fade-out start.
    const std::int32_t out = m_mouse.fadeFollows ? end : std::min(fadeOut, end);
    sample.SetTimes(-1, std::min(fadeIn, out), -1, out);
}

void TVxArrangerView::CrossFade(TVxSample& sample, std::int32_t value)
{
    const std::int64_t length = sample.Length();
    // The fade length is the fade-in length at the press plus the pointer's travel since then,
    // held between 0 and half the length, and it is applied at both ends. Example: fade-in 100 at
    // the press, a move of 50 and length 200 give 150, held to 100.
    const std::int64_t fade = std::clamp<std::int64_t>(std::int64_t { m_mouse.fadeInTime } - m_mouse.startTime
            + (std::int64_t { value } - m_mouse.downValue),
        0, length / 2);
    sample.SetTimes(-1, ClampToInt32(sample.StartTime() + fade), -1, ClampToInt32(sample.EndTime() - fade));
}

// ---- dragging samples ---------------------------------------------------------------------------

void TVxArrangerView::StartDragOf(std::unique_ptr<TVxSample> sample)
{
    // Cancelling resets m_drag entirely, so callers set their own drag fields only after this
    // call.
    CancelDrag();
    m_dragged = std::move(sample);
    m_drag.active = true;
}

// The drag moves a copy; the original stays in its strip until the drop, and m_drag.source is
// looked up again with IndexOf to check it is still there.
void TVxArrangerView::BeginSampleDrag(int track, const TVxSample& sample, int grabPixels)
{
    auto work = std::make_unique<TVxSample>();
    work->Assign(sample);
    StartDragOf(std::move(work));
    m_drag.fromTrack = true;
    m_drag.sourceTrack = track;
    m_drag.source = &sample;
    m_drag.grabPixels = grabPixels;
}

// fromTrack stays false, so a drop inserts the prepared sample as a new one.
void TVxArrangerView::AddSampleFile(const std::string& fileName)
{
    CancelDrag();
    auto work = std::make_unique<TVxSample>();
    work->Assign(m_model.PrepareSample(fileName));
    StartDragOf(std::move(work));
}

void TVxArrangerView::AddSampleObject(const TVxSample& sample)
{
    CancelDrag();
    auto work = std::make_unique<TVxSample>();
    work->Assign(sample);
    // A unique title is made only when the sample has no user title.
    if (!work->UserTitle())
        work->SetTitle(m_model.MakeUniqueTitle(*work));
    StartDragOf(std::move(work));
}

void TVxArrangerView::CancelDrag()
{
    const bool wasActive = m_drag.active;
    m_drag = {};
    if (wasActive)
        Redraw();
}

std::int32_t TVxArrangerView::DropStart(const TVxViewMapping& view, int x, TVxShiftState state) const
{
    // With Shift a sample dragged from a strip keeps its original start, so it changes strips
    // without moving in time.
    if (m_drag.fromTrack && Has(state, TVxShiftState::Shift))
        return m_drag.source->StartTime();
    // The column of the sample's start, not of the pointer, is snapped with TrackEdit rules, and
    // the result is kept at 0 or more.
    const TVxSnapResult snap = SnapPosition(view, x - m_drag.grabPixels, TVxSnapSource::TrackEdit);
    return std::max(snap.value, 0);
}

bool TVxArrangerView::DragOver(int track, const TVxViewMapping& view, int x, TVxShiftState state)
{
    if (!m_drag.active)
        return false;
    m_drag.fits = false;
    // overTrack is -1 off the strips; the redraw then shows no target.
    m_drag.overTrack = track >= 0 && track < m_model.NumTracks() ? track : -1;
    if (m_drag.overTrack < 0) {
        Redraw();
        return false;
    }
    std::int32_t ignore = -1;
    if (m_drag.fromTrack) {
        const std::int32_t source = m_model.Track(m_drag.sourceTrack).IndexOf(m_drag.source);
        // The source sample has left its strip during the drag, so the drag ends.
        if (source < 0) {
            CancelDrag();
            return false;
        }
        // A moved sample leaves its old place: it may land over it.
        if (track == m_drag.sourceTrack && !Has(state, TVxShiftState::Ctrl))
            ignore = source;
    }
    // The copy is moved to the drop start first, so CanAccept tests the times it would land at.
    m_dragged->MoveBy(DropStart(view, x, state) - m_dragged->StartTime());
    m_drag.fits = m_model.Track(track).CanAccept(*m_dragged, ignore);
    Redraw();
    return m_drag.fits;
}

bool TVxArrangerView::DragDrop(int track, const TVxViewMapping& view, int x, TVxShiftState state)
{
    bool placed = false;
    // DragOver runs again at the release position; only a fitting drop places anything, and the
    // drag ends either way.
    if (DragOver(track, view, x, state))
        placed = m_drag.fromTrack ? DropFromTrack(track, state)
                                  : m_model.InsertSample(*m_dragged, track) != nullptr;
    CancelDrag();
    Redraw();
    return placed;
}

bool TVxArrangerView::DropFromTrack(int track, TVxShiftState state)
{
    // Ctrl drops a copy and leaves the source where it was.
    if (Has(state, TVxShiftState::Ctrl))
        return m_model.InsertSample(*m_dragged, track) != nullptr;
    TVxWavePanel& source = m_model.Track(m_drag.sourceTrack);
    // The index is valid here: DragOver has just returned true, and it cancels the drag when
    // IndexOf fails.
    const std::int32_t index = source.IndexOf(m_drag.source);
    if (track == m_drag.sourceTrack) {
        // Moved in place: the sample object, its links and its selection stay.
        TVxSample& sample = source.Sample(index);
        const std::int32_t oldFrom = sample.StartTime();
        const std::int32_t oldTo = sample.EndTime();
        sample.MoveBy(m_dragged->StartTime() - sample.StartTime());
        source.RepositionSample(index, oldFrom, oldTo);
        return true;
    }
    // The copy takes over the source's selection before it is added to the other strip.
    m_dragged->SetSelected(m_drag.source->Selected());
    if (!m_model.Track(track).AddSample(*m_dragged))
        return false;
    // The envelope selection referred to the sample about to be removed, so it is dropped with it.
    if (m_env.sample == m_drag.source)
        m_env = {};
    source.RemoveSample(index);
    return true;
}

// ---- envelope editing ---------------------------------------------------------------------------

std::int32_t TVxArrangerView::EnvelopePointAt(
    const TVxSample& sample, const TVxViewMapping& view, int stripHeight, int x, int y) const
{
    // Of the points within SnapRange pixels on both axes, the one with the smallest dx + dy wins;
    // a tie keeps the lower index. -1 means no point is near.
    const TVxFadeList& envelope = sample.ActiveEnvelope();
    std::int32_t best = -1;
    int bestDistance = 0;
    for (std::int32_t i = 0; i < envelope.Count(); ++i) {
        const TVxFadePoint& point = envelope.Item(i);
        const int dx
            = std::abs(x - view.ValueToPixel(ClampToInt32(sample.EnvelopeToTimeLine(point.position))));
        const int dy = std::abs(y - EnvelopeLevelToY(point.value, stripHeight));
        if (dx > m_model.SnapRange() || dy > m_model.SnapRange() || (best >= 0 && dx + dy >= bestDistance))
            continue;
        best = i;
        bestDistance = dx + dy;
    }
    return best;
}

void TVxArrangerView::ResetEnvelopeSelection(const TVxSample* sample, std::int32_t count)
{
    m_env.sample = sample;
    // One unselected flag per point; a negative count gives an empty list.
    m_env.selected.assign(static_cast<std::size_t>(std::max(count, 0)), false);
    m_env.lastClicked = -1;
}

bool TVxArrangerView::EnvelopePointSelected(std::int32_t index) const noexcept
{
    // False when no sample is followed or the index is outside the flags.
    return m_env.sample && index >= 0 && index < static_cast<std::int32_t>(m_env.selected.size())
        && m_env.selected[static_cast<std::size_t>(index)];
}

TVxTrackAction TVxArrangerView::EnvelopeMouseDown(int track, TVxSample& sample, const TVxViewMapping& view,
    int stripHeight, int x, int y, TVxShiftState state)
{
    // The curve lies in wave frames; with cuts a column no longer maps to one frame of it.
    if (sample.Cuts().Count() > 0)
        return TVxTrackAction::None;
    const std::int32_t count = sample.ActiveEnvelope().Count();
    // The flags are rebuilt when the press is on another sample, or when the point count no longer
    // matches them.
    if (m_env.sample != &sample || static_cast<std::int32_t>(m_env.selected.size()) != count)
        ResetEnvelopeSelection(&sample, count);
    const std::int32_t point = EnvelopePointAt(sample, view, stripHeight, x, y);
    const bool left = Has(state, TVxShiftState::Left);
    // A double click deletes the point under the pointer, or else adds one at the pointer's time
    // and level; either way no drag starts.
    if (Has(state, TVxShiftState::Double)) {
        if (point >= 0)
            DeleteEnvelopePoint(sample, point);
        else
            AddEnvelopePoint(sample, view.PixelToValue(x), EnvelopeYToLevel(y, stripHeight), state);
        return TVxTrackAction::None;
    }
    if (point < 0)
        return left ? TVxTrackAction::EnvelopeBand : TVxTrackAction::None;
    SelectEnvelopePoint(point, state);
    if (OnVolumeInfo)
        OnVolumeInfo(sample.ActiveEnvelope().Item(point).value);
    // Other buttons select and report the level, but start no drag.
    if (!left)
        return TVxTrackAction::None;
    m_mouse.envelopePoint = point;
    if (OnTrackBegin)
        OnTrackBegin(track);
    return TVxTrackAction::EnvelopePoint;
}

void TVxArrangerView::AddEnvelopePoint(
    TVxSample& sample, std::int32_t value, std::int32_t level, TVxShiftState state)
{
    // The time is converted into the curve's own positions before testing and adding.
    TVxFadeList& envelope = EditableEnvelope(sample);
    const std::int64_t position = sample.TimeLineToEnvelope(value);
    // New points go between the ends of the curve: outside them it describes no audio.
    if (envelope.Count() >= 2
        && (position <= envelope.First().position || position >= envelope.Last().position))
        return;
    // When Add refuses the point, the flags stay as they are.
    if (!envelope.Add(ClampToInt32(position), level))
        return;
    // The new flag goes in at the new point's index, keeping one flag per point in order. With
    // Shift or Ctrl the new point starts selected.
    const std::int32_t index = envelope.FindIndex(ClampToInt32(position)) - 1;
    const bool selected = Has(state, TVxShiftState::Shift) || Has(state, TVxShiftState::Ctrl);
    m_env.selected.insert(m_env.selected.begin() + index, selected);
    EnvelopeEdited(sample);
}

void TVxArrangerView::DeleteEnvelopePoint(TVxSample& sample, std::int32_t index)
{
    TVxFadeList& envelope = EditableEnvelope(sample);
    // The first and last points are never deleted, and a curve of fewer than three points keeps
    // them all.
    if (envelope.Count() < 3 || index <= 0 || index >= envelope.Count() - 1)
        return;
    envelope.Delete(index);
    m_env.selected.erase(m_env.selected.begin() + index);
    // The anchor follows the points it referred to: one lower when it lay after the deleted point,
    // or cleared when it was that point.
    if (m_env.lastClicked >= index)
        m_env.lastClicked = m_env.lastClicked == index ? -1 : m_env.lastClicked - 1;
    EnvelopeEdited(sample);
}

void TVxArrangerView::SelectEnvelopePoint(std::int32_t index, TVxShiftState state)
{
    auto& selected = m_env.selected;
    // Shift with an anchor adds the points from the anchor to this one, inclusive, and keeps the
    // anchor. Without an anchor, Shift falls through to the Ctrl or the plain rule.
    if (Has(state, TVxShiftState::Shift) && m_env.lastClicked >= 0) {
        const auto from = static_cast<std::size_t>(std::min(index, m_env.lastClicked));
        const auto to = static_cast<std::size_t>(std::max(index, m_env.lastClicked));
        std::fill(selected.begin() + static_cast<std::ptrdiff_t>(from),
            selected.begin() + static_cast<std::ptrdiff_t>(to) + 1, true);
    } else if (Has(state, TVxShiftState::Ctrl)) {
        selected[static_cast<std::size_t>(index)] = !selected[static_cast<std::size_t>(index)];
        m_env.lastClicked = index;
    } else {
        // A plain click on a selected point keeps the rest of the selection.
        if (!selected[static_cast<std::size_t>(index)]) {
            std::fill(selected.begin(), selected.end(), false);
            selected[static_cast<std::size_t>(index)] = true;
        }
        m_env.lastClicked = index;
    }
    Redraw();
}

void TVxArrangerView::DragEnvelopePoint(const TVxViewMapping& view, int stripHeight, int x, int y)
{
    TVxSample* sample = PressedSample();
    // The sample has gone, or the selection now follows another sample, so the gesture ends.
    if (!sample || sample != m_env.sample) {
        CancelMouse();
        return;
    }
    TVxFadeList& envelope = EditableEnvelope(*sample);
    const std::int32_t index = m_mouse.envelopePoint;
    if (index < 0 || index >= envelope.Count())
        return;
    TVxFadePoint point = envelope.Item(index);
    // The ends of the curve keep their positions; inner points stay between their neighbours.
    if (index > 0 && index < envelope.Count() - 1) {
        const std::int64_t low = std::int64_t { envelope.Item(index - 1).position } + 1;
        const std::int64_t high = std::int64_t { envelope.Item(index + 1).position } - 1;
        if (low <= high)
            point.position = ClampToInt32(
                std::clamp<std::int64_t>(sample->TimeLineToEnvelope(view.PixelToValue(x)), low, high));
    }
    const std::int32_t level = EnvelopeYToLevel(y, stripHeight);
    // The value and both channel gains all get the same level.
    point.value = point.leftGain = point.rightGain = level;
    envelope.SetItem(index, point);
    if (OnVolumeInfo)
        OnVolumeInfo(level);
    EnvelopeEdited(*sample);
}

void TVxArrangerView::SelectEnvelopeBand(const TVxViewMapping& view, int stripHeight, int x, int y)
{
    const TVxSample* sample = PressedSample();
    if (!sample || sample != m_env.sample)
        return;
    const int left = std::min(x, m_mouse.downX);
    const int right = std::max(x, m_mouse.downX);
    const int top = std::min(y, m_mouse.downY);
    const int bottom = std::max(y, m_mouse.downY);
    const TVxFadeList& envelope = sample->ActiveEnvelope();
    // The band replaces the whole selection with the points whose drawn positions fall inside the
    // rectangle, edges included. No modifier adds to it.
    m_env.selected.assign(static_cast<std::size_t>(envelope.Count()), false);
    for (std::int32_t i = 0; i < envelope.Count(); ++i) {
        const int px = view.ValueToPixel(ClampToInt32(sample->EnvelopeToTimeLine(envelope.Item(i).position)));
        const int py = EnvelopeLevelToY(envelope.Item(i).value, stripHeight);
        m_env.selected[static_cast<std::size_t>(i)] = px >= left && px <= right && py >= top && py <= bottom;
    }
    Redraw();
}

void TVxArrangerView::EnvelopeEdited(TVxSample& sample)
{
    EnvelopeEdited(m_mouse.track, sample);
}

void TVxArrangerView::EnvelopeEdited(int track, TVxSample& sample)
{
    // After a change the shaping is rebuilt and the sample's time range is redrawn. A negative
    // track skips the invalidation.
    sample.RebuildShaping();
    if (track >= 0)
        m_model.InvalidateTrack(track, sample.StartTime(), sample.EndTime());
    Redraw();
}

// The selection belongs to one sample's points; a command on another sample starts afresh.
void TVxArrangerView::FollowEnvelope(TVxSample& sample)
{
    // The flags are rebuilt only for another sample or a changed point count, so a selection made
    // with the mouse survives a command on the same sample.
    const std::int32_t count = sample.ActiveEnvelope().Count();
    if (m_env.sample != &sample || static_cast<std::int32_t>(m_env.selected.size()) != count)
        ResetEnvelopeSelection(&sample, count);
}

void TVxArrangerView::SelectAllEnvelopePoints(TVxSample& sample)
{
    FollowEnvelope(sample);
    std::fill(m_env.selected.begin(), m_env.selected.end(), true);
    Redraw();
}

bool TVxArrangerView::HasSelectedEnvelopePoints(const TVxSample& sample) const noexcept
{
    // False while the flags follow another sample.
    return m_env.sample == &sample
        && std::find(m_env.selected.begin(), m_env.selected.end(), true) != m_env.selected.end();
}

bool TVxArrangerView::NewEnvelopePoint(int track, TVxSample& sample, std::int32_t value)
{
    FollowEnvelope(sample);
    const std::int32_t before = sample.ActiveEnvelope().Count();
    // The new point is unselected and at unity volume. The count check reports whether Add refused
    // it, for example outside the ends of the curve.
    AddEnvelopePoint(sample, value, TVxSample::kUnityVolume, TVxShiftState::None);
    const bool added = sample.ActiveEnvelope().Count() > before;
    // The inner update uses m_mouse.track; this call invalidates the track passed in.
    if (added)
        EnvelopeEdited(track, sample);
    return added;
}

void TVxArrangerView::DeleteEnvelopePoints(int track, TVxSample& sample, std::int32_t underMouse)
{
    FollowEnvelope(sample);
    // A copy, because DeleteEnvelopePoint erases entries from m_env.selected. The walk goes from
    // the back so lower indices stay valid.
    const std::vector<bool> selected = m_env.selected;
    const bool any = std::find(selected.begin(), selected.end(), true) != selected.end();
    // With nothing selected only the point at underMouse is deleted, and -1 deletes none. The
    // first and last points are skipped by DeleteEnvelopePoint.
    for (auto i = static_cast<std::int32_t>(selected.size()); i-- > 0;)
        if (any ? selected[static_cast<std::size_t>(i)] : i == underMouse)
            DeleteEnvelopePoint(sample, i);
    EnvelopeEdited(track, sample);
}

void TVxArrangerView::ResetEnvelope(int track, TVxSample& sample)
{
    // Looped samples get default loop fades, matching EditableEnvelope.
    if (sample.Looped())
        sample.MakeDefaultLoopFades();
    else
        sample.SetDefaultEnvelope();
    // The selection is rebuilt for the new points, all unselected.
    ResetEnvelopeSelection(&sample, sample.ActiveEnvelope().Count());
    EnvelopeEdited(track, sample);
}

void TVxArrangerView::ClearEnvelope(int track, TVxSample& sample)
{
    EditableEnvelope(sample).Clear();
    // An empty curve leaves no flags.
    ResetEnvelopeSelection(&sample, 0);
    EnvelopeEdited(track, sample);
}

void TVxArrangerView::SamplesReplaced() noexcept
{
    // Both hold indices and pointers into the samples, so they are forgotten without callbacks or
    // a redraw.
    m_mouse = {};
    m_env = {};
}

} // namespace vx
