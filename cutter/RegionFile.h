#pragma once
// The region file (".cut"): one Cutter document without its audio. It names the wave file, the
// active span, the volume curve (fade points), the cut list (regions left out) and the markers, in
// an INI document:
//
//   [General]   Validate=Tapedeck Region-File, Version=1.00
//   [Sample]    FileName, StartPos, EndPos, Position, NumFades, Fades1.., NumCuts, Cuts1..,
//               NumMarkers
//   [Marker_i]  Name, Comment, ID, NextID, Offset, Color, Flags, Fixed, Visible (i from 0)
//
// A fade line holds up to five groups "(position,value);", a cut line up to four groups
// "(start,length,user);", written back to back. NumCuts and NumMarkers are written only for
// non-empty lists. Marker names and comments are text fields (line breaks kept as "\n"); the file
// name and every other value are stored exactly as they are.
//
// Design notes
// - TVxRegionData is the document as plain data, so that the file format is readable and testable
//   without any audio. The enhanced wave maps itself onto it in both directions:
//     FileName  <-> the wave's file name, as the wave holds it
//     StartPos  <-> first frame of the wave's active span
//     EndPos    <-> end of the wave's active span
//     Position  <-> play position (written only; a read leaves it as it was)
//     Fades     <-> the wave's envelope list (positions in file frames): TVxFadeList::Assign
//     Cuts      <-> the editor's cut list: TVxCutList::Assign
//     Markers   <-> the wave's marker list: TVxMarkerList::Assign
//   To read a file into a wave: close the wave's audio, fill a record from the wave, call
//   ReadRegionFile, and copy the record back into the wave whatever the result. The record then
//   holds exactly what the wave must hold: unchanged when the file is missing, empty lists (and
//   the old file name and span) when it does not validate, what was read before a bad number when
//   EVxRegionError is raised.
// - Reading is bounded by what the document holds, never by the counts it states: fade and cut
//   lines stop at the first missing or empty line, markers at the first missing "Marker_i"
//   section, and groups beyond the stated count are ignored.
// - Cuts are taken with the cut list's adding rule (kept sorted by start; a cut whose start lies
//   inside the cut before it is dropped), in file order. Markers are added with AddMarker rules
//   (sorted by Offset, equal offsets in file order). Both are done in O(n log n), so a hostile
//   file with many records in reverse order loads as quickly as a sorted one.
//
// Threads: main thread only, like the lists the record holds.

#include "arranger/VxMrkLst.h"
#include "core/VxCutLst.h"
#include "core/VxError.h"
#include "core/VxFade.h"
#include "core/VxIniFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

/// A region file that cannot be read (a malformed number in a fade or cut group) or a document
/// that cannot be stored (a file name that would not read back as written). The message names the
/// file and the offending value.
VX_DECLARE_ERROR(EVxRegionError);

inline constexpr std::string_view kRegionFileValidate = "Tapedeck Region-File";
inline constexpr std::string_view kRegionFileVersion = "1.00";

/// One Cutter document without its audio. Positions are frames of the wave file named by FileName.
/// Not copyable (the lists are not); the record owns its lists.
struct TVxRegionData {
    std::string FileName; ///< path of the wave file, stored exactly as given (no line break)
    std::int32_t StartPos = 0; ///< first frame of the active span
    std::int32_t EndPos = 0; ///< end of the active span
    std::int32_t Position = 0; ///< play position; written, never read
    /// The volume curve: position (frames) and value (16384 = unity) of every point; the other
    /// fields are 0 after a read and not stored. Kept in file order.
    TVxFadeList Fades;
    /// Regions left out: start and length in frames and the user value are stored.
    TVxCutList Cuts;
    TVxMarkerList Markers;
};

/// The region file of `data` as a new INI document (what WriteRegionFile saves). Throws
/// EVxRegionError when FileName holds a line break or begins or ends with a blank or tab: such a
/// name would not read back as written.
TVxIniFile RegionFileDocument(const TVxRegionData& data);

/// Writes `data` to the region file `fileName`, replacing any file of that name as a whole (written
/// beside it and renamed over it: no stale keys survive, and a failed write leaves the old file
/// untouched). Throws EVxRegionError (see RegionFileDocument) or EVxIniError (the file cannot be
/// written; the message names it and the reason).
void WriteRegionFile(const TVxRegionData& data, const std::string& fileName);

/// Reads a region document into `data`. Returns false, with `data`'s lists cleared and the rest
/// unchanged, when Validate and Version are not exactly "Tapedeck Region-File" and "1.00".
/// Otherwise sets FileName (default ""), StartPos and EndPos (defaults: their current values), the
/// fades, cuts and markers, leaves Position as it was and returns true. Each list is cleared and
/// refilled as one batch: one OnChanging/OnChange pair per list, whatever the outcome.
/// Throws EVxRegionError for a fade or cut group whose numbers are not decimal 32-bit integers;
/// `data` then holds what was read before it. `sourceName` names the document in that message.
bool ReadRegionFile(TVxRegionData& data, const TVxIniFile& document, std::string_view sourceName = {});

/// Which keys of the active span a region document holds ("StartPos", "EndPos"). A missing one
/// keeps the value the wave has when the document names the wave it holds already; a newly loaded
/// wave takes its whole file there.
struct TVxRegionSpanKeys {
    bool start = false;
    bool end = false;
};
TVxRegionSpanKeys RegionSpanKeys(const TVxIniFile& document);

/// Reads the region file `fileName` into `data`: false, with `data` untouched, when the file does
/// not exist; otherwise as the document form above. Throws EVxIniError (naming the file and the
/// reason) when the file exists but cannot be read, and EVxRegionError as above.
bool ReadRegionFile(TVxRegionData& data, const std::string& fileName);

} // namespace vx
