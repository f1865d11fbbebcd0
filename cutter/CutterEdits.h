#pragma once
// What the Cutter's destructive edits do to the lists that describe a document: its markers, its
// volume envelope and its cut list. Each edit makes a new wave file; these functions move the
// lists so that they describe that file as they described the old one. Pure functions on plain
// values, so that every rule is a table of cases.
//
// Positions are frames. A range S..E is S inclusive, E exclusive: Delete removes the frames
// S .. E − 1, Trim keeps them, Copy takes them to the clip; the frame E of the old file is the
// frame S of the file after a Delete.
//
// Rules worth knowing
// - Markers: a marker inside a removed range goes; a region end whose partner went becomes a plain
//   marker (NextID 0, the plain marker colour) instead of going with it. A marker on the first
//   frame after a deleted range stays (it is not inside the range).
// - Cuts always describe the audio they left out: a cut is clipped to what is kept and then
//   shifted; the two halves of a cut that straddled a deleted range meet and become one cut; cuts
//   outside the range stay as they are.
// - Envelope points: boundary points keep the volume on both sides of an edit (see each function);
//   a curve with points on the file's first and last frame keeps points there.
#include "arranger/VxMrkLst.h"
#include "core/VxCutLst.h"

#include <cstdint>
#include <vector>

namespace vx {

/// One point of the volume envelope: frame and gain (16384 = unity).
struct TCutterPoint {
    std::int32_t position = 0;
    std::int32_t value = 0;
    friend bool operator==(const TCutterPoint&, const TCutterPoint&) = default;
};

using TCutterMarkers = std::vector<TVxMarker>;
using TCutterCuts = std::vector<TVxCutSegment>;
using TCutterPoints = std::vector<TCutterPoint>;

/// The lists of a document, as a destructive edit moves them.
struct TCutterLists {
    TCutterMarkers markers;
    TCutterPoints envelope; ///< sorted by position
    TCutterCuts cuts; ///< sorted by start; only start, length and user are used
    friend bool operator==(const TCutterLists&, const TCutterLists&) = default;
};

/// The envelope's volume at `position`: the line between the points around it (cut toward zero),
/// the first point's value before the first point, the last point's value after the last; 16384
/// without points.
std::int32_t EnvelopeVolumeAt(const TCutterPoints& points, std::int32_t position);

/// The lists after deleting S..E from a file of `dataSize` frames (0 ≤ S < E ≤ dataSize).
/// Envelope: vS := the volume at S (the first point's when S ≤ 1), vE := the volume at E (the last
/// point's when E is at the last frame or beyond). When they differ, points (S − 1, vS) and
/// (E + 1, vE) are added where no point is; when they are equal, at S = 0 only (E + 1, vE), at
/// E = the end only (S − 1, vS), elsewhere none when the curve has the same slope at S and at E,
/// else only (E + 1, vE). Points before frame 0 or after the end are never added. Then the points
/// S .. E go and the later ones move left by E − S.
TCutterLists DeleteRange(const TCutterLists& lists, std::int32_t dataSize, std::int32_t s, std::int32_t e);

/// The lists after keeping only S..E (Trim, and what Copy gives the clip): markers S ≤ Offset ≤ E
/// shifted by −S (a region end whose partner is outside becomes plain); envelope: a point at 0 with
/// the volume at S, a point at E − S with the volume at E, and the points strictly between shifted;
/// cuts clipped to S..E and shifted.
TCutterLists KeepRange(const TCutterLists& lists, std::int32_t s, std::int32_t e);

/// The lists after inserting the clip (`clip`: its markers and envelope; clip cuts are not used)
/// of `clipLength` frames at P. Markers after P move right by L; the clip's markers come in at
/// P + their offset with fresh IDs (a clip region keeps its pairing under new IDs; a region end
/// whose partner is missing becomes plain). Envelope: points after P move right by L, the clip's
/// points come in at P + their position where no point is, and boundary points go to P (the
/// document's volume at P), P + 1 (the clip's at 0), P + L (the clip's at its end) and P + L + 1
/// (the document's at P); when the clip's start volume equals the document's volume at P, the
/// point at P + 1 is dropped again, and the one at P too when the curve has the same slope on both
/// sides; the same at the clip's end. Cuts: a cut spanning P is split at P, its rest starting at
/// P + L; later cuts move right by L.
TCutterLists InsertClip(
    const TCutterLists& lists, const TCutterLists& clip, std::int32_t clipLength, std::int32_t p);

/// The clip's lists as read from its region file, made safe for a clip of `length` frames:
/// markers and points outside 0 .. length are held to it (points that then meet another point
/// are dropped), cuts are dropped (the clip has none), region ends whose partner is missing
/// become plain.
TCutterLists ClampClipLists(const TCutterLists& clip, std::int32_t length);

/// Plain markers for every region end whose partner is not in `markers`.
void PlainOrphanRegionEnds(TCutterMarkers& markers);

} // namespace vx
