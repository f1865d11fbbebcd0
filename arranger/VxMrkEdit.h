#pragma once
// How the marker dialogs and marker list windows of the arranger and the Cutter change and show a
// TVxMarkerList. The windows only bind to these: the edit dialog's state (TVxMarkerEditModel), the
// commands that replace, delete and quickly add markers, and the lines of the marker list window.
//
// All positions are frames of the list owner's time base. The dialog shows them in milliseconds;
// it converts with the owner's format and calls a setter only when the user changed a field, so a
// position the user did not touch keeps its exact frame.
//
// Regions: two distinct records that name each other through NextID. A record whose NextID names a
// record that does not name it back is treated as a plain marker here, so that deleting or editing
// it never takes an unrelated marker with it.
//
// Threads: main thread, like the lists.

#include "arranger/VxMrkLst.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

enum class TVxMarkerKind { Marker, Region };

/// A marker or region as the edit dialog hands it back on OK.
struct TVxMarkerDraft {
    std::string Name;
    std::string Comment;
    bool Fixed = false;
    bool Visible = true;
    std::int32_t Start = 0; ///< frames
    std::int32_t End = 0; ///< frames; used only for a region
    TVxMarkerKind Kind = TVxMarkerKind::Marker;
};

/// Index of the other end of the region the record at `index` belongs to, -1 when it is a plain
/// marker (see above). EVxListError when `index` is out of range.
std::int32_t RegionPartner(const TVxMarkerList& list, std::int32_t index);

/// Adds what `draft` describes with fresh IDs, names cut to kMarkerNameLength and comments to
/// kMarkerCommentLength characters: a plain yellow marker at Start, or, for a region with End above
/// Start, a cyan start at Start and a cyan end at End (same name, Fixed and Visible, empty comment)
/// naming each other. Returns the index of the (start) record.
std::int32_t AddMarkerFromDraft(TVxMarkerList& list, const TVxMarkerDraft& draft);

/// The dialog's OK, as one change of the list: deletes the record at `index` and its region partner
/// (unless `index` is -1, a new marker), then adds `draft`. Returns the new start record's index.
/// EVxListError when `index` is out of range; the list is then unchanged.
std::int32_t ReplaceMarker(TVxMarkerList& list, std::int32_t index, const TVxMarkerDraft& draft);

/// Deletes the record at `index` and its region partner, as one change. EVxListError when `index`
/// is out of range; the list is then unchanged.
void DeleteMarkerAndPartner(TVxMarkerList& list, std::int32_t index);

/// Adds a visible, unfixed yellow marker named "Marker" at `position` when no record lies there;
/// returns its index, or -1 when the position was taken (the list is then unchanged).
std::int32_t QuickAddMarker(TVxMarkerList& list, std::int32_t position);

/// One line of the marker list window.
struct TVxMarkerLine {
    std::int32_t Index = 0; ///< the record in the list (a region's start); its Comment shows below
    std::string Name;
    std::int32_t Start = 0; ///< frames
    std::int32_t End = 0; ///< frames; a plain marker's own position
};

/// One line per plain marker and per region (at its start), in list order. Region ends and regions
/// of zero length (which have no start) get no line.
std::vector<TVxMarkerLine> MarkerListLines(const TVxMarkerList& list);

/// Index into `lines` of the last line starting at or before `locator`, -1 when none does. `lines`
/// are those of MarkerListLines on a sorted list.
std::int32_t LineAtLocator(const std::vector<TVxMarkerLine>& lines, std::int32_t locator);

/// The text of a time field of the dialog (whose edit mask holds hours, minutes and the milliseconds
/// within the minute as 2 + 2 + 5 digits): "%2.2d%2.2d%5.5d". Negative times show as 0.
std::string MarkerTimeText(std::int32_t ms);
/// The inverse: the last five characters are the milliseconds within the minute, the two before
/// them the minutes, anything before those the hours; blanks count as 0. Clamped to the 32-bit range.
std::int32_t ParseMarkerTimeText(std::string_view text);

/// State of the marker edit dialog from opening to OK.
class TVxMarkerEditModel {
public:
    /// For a new marker at `locator`: name "Marker", not fixed, visible, plain, no comment,
    /// Start = End = `locator`. `rangeEnd` (frames) is the owner's whole length, the upper limit of
    /// the time fields.
    static TVxMarkerEditModel ForNewMarker(std::int32_t locator, std::int32_t rangeEnd);
    /// For the record at `index` (EVxListError when out of range). A region shows from its start:
    /// when the partner stands before the record, the partner becomes the current record. Name,
    /// comment, Fixed and Visible are those of the current record.
    static TVxMarkerEditModel ForExisting(
        const TVxMarkerList& list, std::int32_t index, std::int32_t rangeEnd);

    /// Index of the record being edited, -1 for a new marker.
    std::int32_t CurrentIndex() const { return m_currentIndex; }

    const std::string& Name() const { return m_draft.Name; }
    void SetName(std::string name) { m_draft.Name = std::move(name); }
    const std::string& Comment() const { return m_draft.Comment; }
    void SetComment(std::string comment) { m_draft.Comment = std::move(comment); }
    bool Fixed() const { return m_draft.Fixed; }
    void SetFixed(bool fixed) { m_draft.Fixed = fixed; }
    bool Visible() const { return m_draft.Visible; }
    void SetVisible(bool visible) { m_draft.Visible = visible; }

    TVxMarkerKind Kind() const { return m_draft.Kind; }
    /// Marker keeps End aside (End and Length then show 0 and are disabled); Region brings it back
    /// as the larger of the kept End and Start.
    void SetKind(TVxMarkerKind kind);
    /// End and Length can be edited (a region is chosen).
    bool EndEnabled() const { return m_draft.Kind == TVxMarkerKind::Region; }

    std::int32_t RangeEnd() const { return m_rangeEnd; }
    std::int32_t Start() const { return m_draft.Start; }
    /// 0 while Marker is chosen.
    std::int32_t End() const { return EndEnabled() ? m_draft.End : 0; }
    /// End − Start; 0 while Marker is chosen.
    std::int32_t Length() const { return EndEnabled() ? m_draft.End - m_draft.Start : 0; }

    /// Each clamps into 0 .. RangeEnd. For a region Start is further held at or below End and End at
    /// or above Start; a Length moves End. End and Length are ignored while Marker is chosen.
    void SetStart(std::int32_t frames);
    void SetEnd(std::int32_t frames);
    void SetLength(std::int32_t frames);

    /// What OK adds (see AddMarkerFromDraft).
    const TVxMarkerDraft& Draft() const { return m_draft; }

    /// OK: replaces the edited record and its partner by the draft (ReplaceMarker), as one change.
    /// The edited record is found again by its ID when the list moved it since opening, and the
    /// draft is added as new when it is gone. Returns the new start record's index.
    std::int32_t Apply(TVxMarkerList& list) const;

private:
    std::int32_t Clamp(std::int64_t frames) const;

    TVxMarkerDraft m_draft;
    std::int32_t m_rangeEnd = 0;
    std::int32_t m_currentIndex = -1;
    std::int32_t m_currentID = 0;
};

} // namespace vx
