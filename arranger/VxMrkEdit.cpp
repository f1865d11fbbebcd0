/*
 * Turns dialog drafts into marker records and back, and builds the rows of the marker list window.
 * AddMarkerFromDraft is where records are made from a draft, and ReplaceMarker and
 * TVxMarkerEditModel::Apply reach it after DeleteMarkerAndPartner, all inside one ScopedUpdate.
 * Whether two records form a region is decided only by RegionPartner and NameEachOther, which
 * require each record's NextID to name the other. The edit model holds a draft plus the edited
 * record's index and ID. Its setters keep Start and End within 0 .. rangeEnd, and Apply finds the
 * record again by ID before replacing it.
 */
#include "arranger/VxMrkEdit.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace vx {

namespace {

// Default name given by QuickAddMarker and ForNewMarker.
constexpr std::string_view kNewMarkerName = "Marker";

// Builds an unlinked record (NextID 0, plain marker colour, no flags) whose ID is unused by the
// records now in the list, with both texts cut to their stored lengths. Callers that build two
// records before adding either must keep the two IDs apart themselves.
TVxMarker NewRecord(const TVxMarkerList& list, std::int32_t offset, std::string name, std::string comment,
    bool fixed, bool visible)
{
    TVxMarker marker;
    marker.ID = list.NewID();
    marker.NextID = 0;
    marker.Offset = offset;
    marker.Name = CutText(name, kMarkerNameLength);
    marker.Comment = CutText(comment, kMarkerCommentLength);
    marker.Fixed = fixed;
    marker.Visible = visible;
    marker.Color = kMarkerColor;
    marker.Flags = 0;
    return marker;
}

/// First index of every ID, for partner look-ups over the whole list in one pass.
std::unordered_map<std::int32_t, std::int32_t> IndexByID(const TVxMarkerList& list)
{
    std::unordered_map<std::int32_t, std::int32_t> indexes;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        indexes.try_emplace(list.Items(i).ID, i);
    return indexes;
}

bool NameEachOther(const TVxMarker& a, const TVxMarker& b)
{
    // Both directions must hold, so a one-sided NextID never makes a region.
    return a.NextID == b.ID && b.NextID == a.ID;
}

} // namespace

std::int32_t RegionPartner(const TVxMarkerList& list, std::int32_t index)
{
    const std::int32_t partner = list.FindPartner(index);
    // partner == index covers a record whose NextID is its own ID. That record and a one-way link
    // are both treated as plain markers.
    if (partner < 0 || partner == index || !NameEachOther(list.Items(index), list.Items(partner)))
        return -1;
    return partner;
}

std::int32_t AddMarkerFromDraft(TVxMarkerList& list, const TVxMarkerDraft& draft)
{
    TVxMarker start = NewRecord(list, draft.Start, draft.Name, draft.Comment, draft.Fixed, draft.Visible);
    // A region whose End is not after Start becomes one plain record at Start. For example, Start
    // 500 with End 500 adds a single plain marker.
    if (draft.Kind != TVxMarkerKind::Region || draft.End <= draft.Start)
        return list.AddMarker(start);

    // Only the start record keeps the draft's comment.
    TVxMarker end = NewRecord(list, draft.End, draft.Name, {}, draft.Fixed, draft.Visible);
    // The start is not in the list yet, so NewID alone cannot keep the two apart.
    while (end.ID == start.ID)
        end.ID = list.NewID();
    end.NextID = start.ID;
    start.NextID = end.ID;
    start.Color = kRegionColor;
    end.Color = kRegionColor;
    // Both insertions reach listeners as a single change.
    TVxMarkerList::ScopedUpdate update(list);
    list.AddMarker(end);
    return list.AddMarker(start);
}

std::int32_t ReplaceMarker(TVxMarkerList& list, std::int32_t index, const TVxMarkerDraft& draft)
{
    if (index != -1)
        list.Items(index); // range check before anything changes
    TVxMarkerList::ScopedUpdate update(list);
    if (index != -1)
        DeleteMarkerAndPartner(list, index);
    return AddMarkerFromDraft(list, draft);
}

void DeleteMarkerAndPartner(TVxMarkerList& list, std::int32_t index)
{
    // The partner is found while indexes are still valid. An out-of-range index throws here,
    // through Items in FindPartner, before the update begins.
    const std::int32_t partner = RegionPartner(list, index);
    TVxMarkerList::ScopedUpdate update(list);
    if (partner >= 0) {
        list.Delete(partner);
        // Deleting a partner that stands earlier shifts the record down by one. For example,
        // partner 2 and index 5 delete 2 and then 4.
        if (partner < index)
            --index;
    }
    list.Delete(index);
}

std::int32_t QuickAddMarker(TVxMarkerList& list, std::int32_t position)
{
    // Any record at exactly that offset, including a region end, blocks the add.
    if (!list.IsFreePosition(position))
        return -1;
    return list.AddMarker(NewRecord(list, position, std::string(kNewMarkerName), {}, false, true));
}

std::vector<TVxMarkerLine> MarkerListLines(const TVxMarkerList& list)
{
    // Built once, so each partner look-up is a hash find rather than FindPartner's scan of the
    // whole list.
    const auto byID = IndexByID(list);
    std::vector<TVxMarkerLine> lines;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TVxMarker& marker = list.Items(i);
        // NextID below 1 means no link, as in FindPartner.
        const auto found = marker.NextID < 1 ? byID.end() : byID.find(marker.NextID);
        const bool paired
            = found != byID.end() && found->second != i && NameEachOther(marker, list.Items(found->second));
        // An unpaired record shows with Start == End. Of a pair, only the record with the smaller
        // Offset gets a line, spanning to its partner, so a pair with equal offsets gets none.
        if (!paired)
            lines.push_back({ i, marker.Name, marker.Offset, marker.Offset });
        else if (marker.Offset < list.Items(found->second).Offset)
            lines.push_back({ i, marker.Name, marker.Offset, list.Items(found->second).Offset });
    }
    return lines;
}

std::int32_t LineAtLocator(const std::vector<TVxMarkerLine>& lines, std::int32_t locator)
{
    // The binary search needs lines ordered by Start. With Starts 0, 100, 300 and locator 150, the
    // partition point is the third line, giving index 1. A locator below the first Start gives -1.
    const auto after = std::partition_point(
        lines.begin(), lines.end(), [locator](const TVxMarkerLine& line) { return line.Start <= locator; });
    return static_cast<std::int32_t>(after - lines.begin()) - 1;
}

std::string MarkerTimeText(std::int32_t ms)
{
    ms = std::max(ms, 0);
    char text[32];
    // For example, 3723456 ms gives hours 1, minutes 2 and 3456 ms within the minute, so the text
    // is "010203456". Hours above 99 make the text longer.
    std::snprintf(text, sizeof text, "%2.2d%2.2d%5.5d", ms / 3600000, ms / 60000 % 60, ms % 60000);
    return text;
}

std::int32_t ParseMarkerTimeText(std::string_view text)
{
    const auto number = [](std::string_view digits) {
        std::int64_t value = 0;
        for (const char c : digits)
            value = std::min<std::int64_t>(
                value * 10 + (c >= '0' && c <= '9' ? c - '0' : 0), 1'000'000'000'000);
        return value;
    };
    // Splits from the right: "010203456" gives hours "01", minutes "02" and rest "03456", which is
    // 3723456 ms. Short text fills from the right, so "456" is 456 ms.
    const std::string_view rest = text.substr(text.size() > 5 ? text.size() - 5 : 0);
    const std::string_view head = text.substr(0, text.size() - rest.size());
    const std::string_view minutes = head.substr(head.size() > 2 ? head.size() - 2 : 0);
    const std::string_view hours = head.substr(0, head.size() - minutes.size());
    const std::int64_t ms = number(hours) * 3600000 + number(minutes) * 60000 + number(rest);
    // The sum is never negative, so only the upper bound needs clamping.
    return static_cast<std::int32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

TVxMarkerEditModel TVxMarkerEditModel::ForNewMarker(std::int32_t locator, std::int32_t rangeEnd)
{
    TVxMarkerEditModel model;
    model.m_rangeEnd = rangeEnd;
    model.m_draft.Name = std::string(kNewMarkerName);
    model.m_draft.Start = locator;
    model.m_draft.End = locator;
    return model;
}

TVxMarkerEditModel TVxMarkerEditModel::ForExisting(
    const TVxMarkerList& list, std::int32_t index, std::int32_t rangeEnd)
{
    // When the partner stands earlier in the list it is the region's start: current moves to it,
    // and End becomes the given record's Offset.
    std::int32_t current = index;
    std::int32_t end = list.Items(index).Offset;
    const std::int32_t partner = RegionPartner(list, index);
    if (partner >= 0) {
        end = list.Items(partner).Offset;
        if (partner < index) {
            current = partner;
            end = list.Items(index).Offset;
        }
    }
    const TVxMarker& marker = list.Items(current);
    TVxMarkerEditModel model;
    model.m_rangeEnd = rangeEnd;
    model.m_currentIndex = current;
    model.m_currentID = marker.ID;
    model.m_draft = { marker.Name, marker.Comment, marker.Fixed, marker.Visible, marker.Offset, end,
        partner >= 0 ? TVxMarkerKind::Region : TVxMarkerKind::Marker };
    return model;
}

std::int32_t TVxMarkerEditModel::Clamp(std::int64_t frames) const
{
    // A negative rangeEnd counts as 0, and every position then clamps to 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(frames, 0, std::max(m_rangeEnd, 0)));
}

void TVxMarkerEditModel::SetKind(TVxMarkerKind kind)
{
    // Switching to Marker leaves End untouched so it can come back. It is raised to Start when
    // Start has moved past it in the meantime.
    if (kind == TVxMarkerKind::Region && m_draft.Kind != TVxMarkerKind::Region)
        m_draft.End = std::max(m_draft.End, m_draft.Start);
    m_draft.Kind = kind;
}

void TVxMarkerEditModel::SetStart(std::int32_t frames)
{
    m_draft.Start = Clamp(frames);
    // For a region, Start cannot pass End. With End 1000, a request of 1500 leaves Start at 1000.
    if (EndEnabled())
        m_draft.Start = std::min(m_draft.Start, m_draft.End);
}

void TVxMarkerEditModel::SetEnd(std::int32_t frames)
{
    if (EndEnabled())
        m_draft.End = std::max(Clamp(frames), m_draft.Start);
}

void TVxMarkerEditModel::SetLength(std::int32_t frames)
{
    if (EndEnabled())
        m_draft.End = std::max(Clamp(std::int64_t { m_draft.Start } + std::max(frames, 0)), m_draft.Start);
}

std::int32_t TVxMarkerEditModel::Apply(TVxMarkerList& list) const
{
    std::int32_t index = -1;
    if (m_currentIndex >= 0) {
        // The fast path applies when the stored index still holds the same ID. Otherwise a linear
        // search by ID runs, and when nothing matches, index stays -1 and the draft is added
        // without deleting anything.
        if (m_currentIndex < list.Count() && list.Items(m_currentIndex).ID == m_currentID) {
            index = m_currentIndex;
        } else {
            for (std::int32_t i = 0; i < list.Count() && index < 0; ++i)
                if (list.Items(i).ID == m_currentID)
                    index = i;
        }
    }
    return ReplaceMarker(list, index, m_draft);
}

} // namespace vx
