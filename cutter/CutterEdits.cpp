/*
 * Carries a document's marker list, volume envelope and cut list through edits of its audio:
 * deleting a frame range, keeping only a range, inserting a clip's lists at a position, and
 * fitting a clip's lists to its length. Each public operation builds new lists from its inputs and
 * leaves the inputs untouched. Envelope points are assumed sorted by position, with at most one
 * point per position; AddFree keeps that order. EnvelopeVolumeAt reads the curve with linear
 * interpolation. Edits add extra points at a join only where the value or slope would otherwise
 * change there. A region marker whose partner is gone becomes a plain marker.
 */
#include "cutter/CutterEdits.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>

namespace vx {

namespace {

// Volume of a curve without points.
constexpr std::int32_t kUnity = 16384;

/// Slope of a curve segment as the fraction dv / dp (dp > 0).
struct TSlope {
    std::int64_t dv = 0;
    std::int64_t dp = 1;
    bool operator==(const TSlope& other) const noexcept { return dv * other.dp == other.dv * dp; }
};

TSlope SegmentSlope(const TCutterPoint& a, const TCutterPoint& b)
{
    // Reversed or zero-width pairs count as flat, which also avoids dividing by dp = 0 later.
    if (b.position <= a.position)
        return {};
    return { std::int64_t { b.value } - a.value, std::int64_t { b.position } - a.position };
}

/// Slope of the segment that ends at `position` (the curve left of it); flat outside the points.
TSlope SlopeBefore(const TCutterPoints& points, std::int32_t position)
{
    // Because the position may equal the right end of the segment, a point exactly at `position`
    // selects the segment arriving at it.
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i - 1].position < position && position <= points[i].position)
            return SegmentSlope(points[i - 1], points[i]);
    return {};
}

/// Slope of the segment that starts at `position` (the curve right of it); flat outside the points.
TSlope SlopeAfter(const TCutterPoints& points, std::int32_t position)
{
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i - 1].position <= position && position < points[i].position)
            return SegmentSlope(points[i - 1], points[i]);
    return {};
}

bool HasPoint(const TCutterPoints& points, std::int32_t position)
{
    return std::any_of(
        points.begin(), points.end(), [&](const TCutterPoint& p) { return p.position == position; });
}

/// Adds (position, value) where no point is; true when it was added.
bool AddFree(TCutterPoints& points, std::int32_t position, std::int32_t value)
{
    if (HasPoint(points, position))
        return false;
    // Inserting after any equal or smaller position keeps the list sorted. Equal positions never
    // occur here, because HasPoint already refused them.
    const auto at = std::upper_bound(points.begin(), points.end(), position,
        [](std::int32_t pos, const TCutterPoint& p) { return pos < p.position; });
    points.insert(at, TCutterPoint { position, value });
    return true;
}

void RemoveAt(TCutterPoints& points, std::int32_t position)
{
    std::erase_if(points, [&](const TCutterPoint& p) { return p.position == position; });
}

void MakePlain(TVxMarker& marker)
{
    // Unlinks a region end from its partner and gives it the marker colour.
    marker.NextID = 0;
    marker.Color = kMarkerColor;
}

void SortMarkers(TCutterMarkers& markers)
{
    std::stable_sort(markers.begin(), markers.end(),
        [](const TVxMarker& a, const TVxMarker& b) { return a.Offset < b.Offset; });
}

void AddCut(TCutterCuts& cuts, std::int64_t start, std::int64_t end, std::int32_t user)
{
    // Empty or reversed ranges are dropped. Callers rely on this to discard pieces that clipping
    // has emptied.
    if (end <= start)
        return;
    TVxCutSegment cut;
    cut.start = static_cast<std::int32_t>(start);
    cut.length = static_cast<std::int32_t>(end - start);
    cut.user = user;
    cuts.push_back(cut);
}

/// Joins cuts that touch (the halves of a cut around a deleted range) and sorts them.
TCutterCuts JoinTouchingCuts(TCutterCuts cuts)
{
    std::stable_sort(cuts.begin(), cuts.end(),
        [](const TVxCutSegment& a, const TVxCutSegment& b) { return a.start < b.start; });
    TCutterCuts joined;
    for (const TVxCutSegment& cut : cuts) {
        // Touching or overlapping cuts merge, and the earlier cut's user value is kept. Example:
        // 10..19 and 20..24 become start 10, length 15.
        if (!joined.empty() && joined.back().Last() + 1 >= cut.start) {
            TVxCutSegment& last = joined.back();
            last.length = static_cast<std::int32_t>(std::max(last.Last(), cut.Last()) + 1 - last.start);
            continue;
        }
        joined.push_back(cut);
    }
    return joined;
}

TCutterMarkers DeleteMarkers(const TCutterMarkers& markers, std::int32_t s, std::int32_t e)
{
    TCutterMarkers kept;
    for (const TVxMarker& marker : markers) {
        // Markers inside s .. e (e exclusive) vanish. Those at or after e move left by e − s.
        if (marker.Offset >= s && marker.Offset < e)
            continue;
        TVxMarker moved = marker;
        if (moved.Offset >= e)
            moved.Offset -= e - s;
        kept.push_back(moved);
    }
    PlainOrphanRegionEnds(kept);
    return kept;
}

TCutterPoints DeleteEnvelope(
    const TCutterPoints& points, std::int32_t dataSize, std::int32_t s, std::int32_t e)
{
    if (points.empty())
        return {};
    // Near the file's ends the end points' values are taken instead of interpolating.
    const std::int32_t vS = s <= 1 ? points.front().value : EnvelopeVolumeAt(points, s);
    const std::int32_t vE = e >= dataSize - 1 ? points.back().value : EnvelopeVolumeAt(points, e);
    bool addBefore = false;
    bool addAfter = false;
    // A point before the gap is needed only when the values differ, or when the gap reaches the
    // end. A point after the gap is also needed when the slopes differ, so the bend survives. With
    // the same value and slope on both sides, the curve already continues across the join.
    if (vS != vE) {
        addBefore = addAfter = true;
    } else if (s == 0) {
        addAfter = true;
    } else if (e >= dataSize) {
        addBefore = true;
    } else if (!(SlopeBefore(points, s) == SlopeAfter(points, e))) {
        addAfter = true;
    }
    TCutterPoints result = points;
    // Example: points (0, 16384) and (1000, 0) with dataSize 1000, deleting 200..400. vS is 13108
    // and vE is 9831, so (199, 13108) and (401, 9831) are added. After the shift the result is
    // 0:16384, 199:13108, 201:9831, 800:0.
    if (addBefore && s >= 1)
        AddFree(result, s - 1, vS);
    if (addAfter && e + 1 <= dataSize)
        AddFree(result, e + 1, vE);
    TCutterPoints shifted;
    for (const TCutterPoint& point : result) {
        // Points on either edge, s and e, are dropped as well.
        if (point.position >= s && point.position <= e)
            continue;
        shifted.push_back(
            point.position > e ? TCutterPoint { point.position - (e - s), point.value } : point);
    }
    // A curve that reached the file's first or last frame still does: the range may have held
    // that point, and before its first point a curve has no value at all.
    const std::int32_t length = dataSize - (e - s);
    if (!shifted.empty() && points.front().position <= 0 && shifted.front().position > 0)
        shifted.insert(shifted.begin(), TCutterPoint { 0, shifted.front().value });
    if (!shifted.empty() && points.back().position >= dataSize && shifted.back().position < length)
        shifted.push_back({ length, shifted.back().value });
    return shifted;
}

TCutterCuts DeleteCuts(const TCutterCuts& cuts, std::int32_t s, std::int32_t e)
{
    TCutterCuts result;
    for (const TVxCutSegment& cut : cuts) {
        const std::int64_t a = cut.start;
        const std::int64_t b = cut.Last() + 1;
        // A cut crossing the range yields a piece ending at s and a piece starting at s.
        // JoinTouchingCuts merges them again. Example: a cut over 100..299 with 150..200 deleted
        // becomes 100..249.
        if (a < s)
            AddCut(result, a, std::min<std::int64_t>(b, s), cut.user);
        if (b > e)
            AddCut(result, std::max<std::int64_t>(a, e) - (e - s), b - (e - s), cut.user);
    }
    return JoinTouchingCuts(std::move(result));
}

TCutterMarkers InsertMarkers(
    const TCutterMarkers& markers, const TCutterMarkers& clip, std::int32_t length, std::int32_t p)
{
    TCutterMarkers result;
    std::set<std::int32_t> used;
    for (const TVxMarker& marker : markers) {
        TVxMarker moved = marker;
        // A marker exactly at p stays before the pasted audio.
        if (moved.Offset > p)
            moved.Offset += length;
        used.insert(moved.ID);
        result.push_back(moved);
    }
    // Each clip marker gets the smallest positive ID not yet used, so pasted IDs never clash with
    // the document's.
    std::int32_t candidate = 1;
    std::unordered_map<std::int32_t, std::int32_t> newIds;
    for (const TVxMarker& marker : clip) {
        while (used.contains(candidate))
            ++candidate;
        newIds[marker.ID] = candidate;
        used.insert(candidate);
    }
    for (const TVxMarker& marker : clip) {
        TVxMarker added = marker;
        added.ID = newIds[marker.ID];
        const auto partner = newIds.find(marker.NextID);
        // The region link follows the partner's new ID when that partner was pasted too; otherwise
        // the marker becomes plain.
        if (marker.NextID > 0 && partner != newIds.end())
            added.NextID = partner->second;
        else if (marker.NextID > 0)
            MakePlain(added);
        added.Offset = p + marker.Offset;
        result.push_back(added);
    }
    SortMarkers(result);
    return result;
}

TCutterPoints InsertEnvelope(
    const TCutterPoints& points, const TCutterPoints& clip, std::int32_t length, std::int32_t p)
{
    // vP is the document's volume at the paste point. c0 and cL are the clip's volumes at its
    // start and end.
    const std::int32_t vP = EnvelopeVolumeAt(points, p);
    const std::int32_t c0 = EnvelopeVolumeAt(clip, 0);
    const std::int32_t cL = EnvelopeVolumeAt(clip, length);
    TCutterPoints result;
    for (const TCutterPoint& point : points)
        result.push_back(point.position > p ? TCutterPoint { point.position + length, point.value } : point);
    // The boundaries first, so that the clip's own end points cannot take the document's place.
    const bool addedP = AddFree(result, p, vP);
    const bool addedP1 = AddFree(result, p + 1, c0);
    const bool addedPL = AddFree(result, p + length, cL);
    const bool addedPL1 = AddFree(result, p + length + 1, vP);
    for (const TCutterPoint& point : clip)
        AddFree(result, p + point.position, point.value);
    // Where the clip starts at the document's volume, no step is needed. The point at p is also
    // removed if the curve continues with the same slope. The same test is made at the clip's end.
    if (c0 == vP) {
        if (addedP1)
            RemoveAt(result, p + 1);
        if (addedP && SlopeBefore(points, p) == SlopeAfter(clip, 0))
            RemoveAt(result, p);
    }
    if (cL == vP) {
        if (addedPL)
            RemoveAt(result, p + length);
        if (addedPL1 && SlopeBefore(clip, length) == SlopeAfter(points, p))
            RemoveAt(result, p + length + 1);
    }
    return result;
}

TCutterCuts InsertCuts(const TCutterCuts& cuts, std::int32_t length, std::int32_t p)
{
    TCutterCuts result;
    for (const TVxCutSegment& cut : cuts) {
        const std::int64_t a = cut.start;
        const std::int64_t b = cut.Last() + 1;
        // A cut containing p is split around the pasted frames, so the pasted audio is never cut.
        // Example: a cut over 100..199 with 50 frames pasted at 150 becomes 100..149 and 200..249.
        if (a < p && b > p) {
            AddCut(result, a, p, cut.user);
            AddCut(result, std::int64_t { p } + length, b + length, cut.user);
        } else if (a >= p) {
            AddCut(result, a + length, b + length, cut.user);
        } else {
            result.push_back(cut);
        }
    }
    return result;
}

} // namespace

std::int32_t EnvelopeVolumeAt(const TCutterPoints& points, std::int32_t position)
{
    if (points.empty())
        return kUnity;
    // Outside the points the curve holds its first or last value.
    if (position <= points.front().position)
        return points.front().value;
    if (position >= points.back().position)
        return points.back().value;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const TCutterPoint& a = points[i - 1];
        const TCutterPoint& b = points[i];
        if (position < b.position) {
            const std::int64_t span = std::int64_t { b.position } - a.position;
            // The 64-bit product cannot overflow. The division truncates toward zero. Example:
            // between (0, 16384) and (1000, 0), position 200 gives 16384 − 3276 = 13108.
            return static_cast<std::int32_t>(a.value
                + (std::int64_t { b.value } - a.value) * (std::int64_t { position } - a.position) / span);
        }
    }
    return points.back().value;
}

void PlainOrphanRegionEnds(TCutterMarkers& markers)
{
    std::set<std::int32_t> ids;
    for (const TVxMarker& marker : markers)
        ids.insert(marker.ID);
    // Only links to IDs missing from this list are undone; intact region pairs stay.
    for (TVxMarker& marker : markers)
        if (marker.NextID > 0 && !ids.contains(marker.NextID))
            MakePlain(marker);
}

TCutterLists DeleteRange(const TCutterLists& lists, std::int32_t dataSize, std::int32_t s, std::int32_t e)
{
    return { DeleteMarkers(lists.markers, s, e), DeleteEnvelope(lists.envelope, dataSize, s, e),
        DeleteCuts(lists.cuts, s, e) };
}

TCutterLists KeepRange(const TCutterLists& lists, std::int32_t s, std::int32_t e)
{
    TCutterLists result;
    for (const TVxMarker& marker : lists.markers) {
        // Unlike DeleteRange, a marker exactly at e is kept, at offset e − s.
        if (marker.Offset < s || marker.Offset > e)
            continue;
        TVxMarker moved = marker;
        moved.Offset -= s;
        result.markers.push_back(moved);
    }
    PlainOrphanRegionEnds(result.markers);
    if (!lists.envelope.empty()) {
        // The kept curve always gets points at 0 and e − s carrying the interpolated volumes, so
        // it starts and ends where the original stood.
        result.envelope.push_back({ 0, EnvelopeVolumeAt(lists.envelope, s) });
        for (const TCutterPoint& point : lists.envelope)
            if (point.position > s && point.position < e)
                result.envelope.push_back({ point.position - s, point.value });
        result.envelope.push_back({ e - s, EnvelopeVolumeAt(lists.envelope, e) });
    }
    // Cuts are clipped to s .. e and shifted by −s. AddCut drops cuts lying wholly outside.
    for (const TVxCutSegment& cut : lists.cuts)
        AddCut(result.cuts, std::max<std::int64_t>(cut.start, s) - s,
            std::min<std::int64_t>(cut.Last() + 1, e) - s, cut.user);
    return result;
}

TCutterLists InsertClip(
    const TCutterLists& lists, const TCutterLists& clip, std::int32_t clipLength, std::int32_t p)
{
    TCutterLists result;
    result.markers = InsertMarkers(lists.markers, clip.markers, clipLength, p);
    result.envelope = InsertEnvelope(lists.envelope, clip.envelope, clipLength, p);
    result.cuts = InsertCuts(lists.cuts, clipLength, p);
    return result;
}

TCutterLists ClampClipLists(const TCutterLists& clip, std::int32_t length)
{
    TCutterLists result;
    for (TVxMarker marker : clip.markers) {
        // A negative length is treated as 0.
        marker.Offset = std::clamp(marker.Offset, 0, std::max(length, 0));
        result.markers.push_back(marker);
    }
    SortMarkers(result.markers);
    PlainOrphanRegionEnds(result.markers);
    TCutterPoints points = clip.envelope;
    std::stable_sort(points.begin(), points.end(),
        [](const TCutterPoint& a, const TCutterPoint& b) { return a.position < b.position; });
    // After sorting, clamping can send several points to the same position. There the first one in
    // position order wins, because AddFree refuses the rest.
    for (TCutterPoint point : points)
        AddFree(result.envelope, std::clamp(point.position, 0, std::max(length, 0)), point.value);
    return result;
}

} // namespace vx
