/*
 * Tests the list edits that accompany audio edits in the cutter: reading the volume envelope,
 * deleting a frame range, keeping only a range, inserting a clip and clamping a clip's lists to
 * its length. Each edit takes a TCutterLists of markers, envelope points and cuts and returns a
 * new one, so every test builds small lists, calls one edit and compares one list of the result.
 * Markers are compared through Summary, which reduces each to id, offset and partner id so whole
 * vectors compare and print with gtest.
 */
#include "cutter/CutterEdits.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

// A next above zero makes the marker one end of a region linked to that id and gives it the region
// colour; otherwise it is a plain marker with the marker colour.
TVxMarker Marker(std::int32_t id, std::int32_t offset, std::int32_t next = 0)
{
    TVxMarker marker;
    marker.ID = id;
    marker.Offset = offset;
    marker.NextID = next;
    marker.Visible = true;
    marker.Color = next > 0 ? kRegionColor : kMarkerColor;
    return marker;
}

// Only the start frame and the length are set; the other three fields stay zero in every cut these
// tests build.
TVxCutSegment Cut(std::int32_t start, std::int32_t length)
{
    return { start, 0, length, 0, 0 };
}

// Defaulted equality plus the PrintTo below let EXPECT_EQ compare vectors of these and print them
// readably on failure.
struct TOffsetId {
    std::int32_t id;
    std::int32_t offset;
    std::int32_t next;
    friend bool operator==(const TOffsetId&, const TOffsetId&) = default;
};

std::vector<TOffsetId> Summary(const TCutterMarkers& markers)
{
    std::vector<TOffsetId> out;
    for (const TVxMarker& marker : markers)
        out.push_back({ marker.ID, marker.Offset, marker.NextID });
    return out;
}

void PrintTo(const TOffsetId& m, std::ostream* os)
{
    *os << "{id " << m.id << " @" << m.offset << " next " << m.next << "}";
}

// Outside the points the nearest end value is held. Inside them it is interpolated: at 150 the
// ramp from (100, 0) to (200, 1000) gives 500.
TEST(CutterEnvelopeVolume, InterpolatesBetweenPointsAndHoldsTheEndValuesOutside)
{
    const TCutterPoints ramp { { 100, 0 }, { 200, 1000 } };
    EXPECT_EQ(EnvelopeVolumeAt(ramp, 0), 0);
    EXPECT_EQ(EnvelopeVolumeAt(ramp, 150), 500);
    EXPECT_EQ(EnvelopeVolumeAt(ramp, 133), 330) << "cut toward zero";
    EXPECT_EQ(EnvelopeVolumeAt(ramp, 5000), 1000);
    // With no points the volume is 16384, the unity value used by the flat curves below.
    EXPECT_EQ(EnvelopeVolumeAt({}, 7), 16384) << "no points: unity";
}

struct TEnvelopeCase {
    const char* name;
    TCutterPoints points;
    std::int32_t s, e;
    TCutterPoints expected;
};

// In the ramp case the volume is 1000 at S = 100 and 2000 at E = 200. Points are added at S-1 and
// E+1 with those values, and the end point at 1000 moves back by 100 to 900. In the third case
// both sides are 8000, so only the point after the range is added, shifted to 401.
TEST(CutterDeleteRange, MovesTheEnvelopeAndKeepsTheVolumeOnBothSides)
{
    // A file of 1000 frames; 1000 − (E − S) remain.
    const std::vector<TEnvelopeCase> cases {
        { "flat curve, inner range: nothing to add", { { 0, 16384 }, { 1000, 16384 } }, 100, 200,
            { { 0, 16384 }, { 900, 16384 } } },
        { "ramp: (S-1, vS) and (E+1, vE) hold both sides", { { 0, 0 }, { 1000, 10000 } }, 100, 200,
            { { 0, 0 }, { 99, 1000 }, { 101, 2000 }, { 900, 10000 } } },
        { "same volume, other slope: only (E+1, vE)", { { 0, 0 }, { 500, 10000 }, { 1000, 0 } }, 400, 600,
            { { 0, 0 }, { 401, 8000 }, { 800, 0 } } },
        { "from the start: (E+1, vE), and the curve keeps its point at 0", { { 0, 16384 }, { 1000, 16384 } },
            0, 100, { { 0, 16384 }, { 1, 16384 }, { 900, 16384 } } },
        { "to the end: (S-1, vS), and the curve keeps its end point", { { 0, 16384 }, { 1000, 16384 } }, 900,
            1000, { { 0, 16384 }, { 899, 16384 }, { 900, 16384 } } },
        { "no envelope stays none", {}, 100, 200, {} },
    };
    for (const TEnvelopeCase& c : cases) {
        // The second argument is the file length in frames; the range removed is S .. E.
        const TCutterLists result = DeleteRange({ {}, c.points, {} }, 1000, c.s, c.e);
        EXPECT_EQ(result.envelope, c.expected) << c.name;
    }
}

// Markers 2 and 3 name each other as partners, so together they form one region from 100 to 300.
TEST(CutterDeleteRange, DropsMarkersInsideAndPlainsRegionEndsWhosePartnerWent)
{
    const TCutterMarkers markers { Marker(1, 50), Marker(2, 100, 3), Marker(5, 150), Marker(4, 200),
        Marker(3, 300, 2) };
    // 120 .. 200: the marker at 150 goes, the one on the first frame after the range stays.
    EXPECT_EQ(Summary(DeleteRange({ markers, {}, {} }, 1000, 120, 200).markers),
        (std::vector<TOffsetId> { { 1, 50, 0 }, { 2, 100, 3 }, { 4, 120, 0 }, { 3, 220, 2 } }));
    // 250 .. 400: the region's end goes, its start becomes a plain marker.
    const TCutterMarkers result = DeleteRange({ markers, {}, {} }, 1000, 250, 400).markers;
    // Removing 250 .. 400 drops marker 3 at 300. Marker 2 loses its partner, and with it its
    // NextID and the region colour.
    EXPECT_EQ(Summary(result),
        (std::vector<TOffsetId> { { 1, 50, 0 }, { 2, 100, 0 }, { 5, 150, 0 }, { 4, 200, 0 } }));
    EXPECT_EQ(result[1].Color, kMarkerColor);
}

struct TCutCase {
    const char* name;
    TCutterCuts cuts;
    TCutterCuts expected;
};

// Clipping the cut over the range's end: 190 .. 250 keeps 200 .. 250, which is 50 frames, moved
// back by 100 to start at 100. The cut around the range keeps 250 - 100 = 150 frames.
TEST(CutterDeleteRange, ClipsCutsToWhatIsKeptAndShiftsThem)
{
    // Delete 100 .. 200 (100 frames).
    const std::vector<TCutCase> cases {
        { "before the range", { Cut(10, 10) }, { Cut(10, 10) } },
        { "over the range's start", { Cut(90, 20) }, { Cut(90, 10) } },
        { "inside the range", { Cut(120, 10) }, {} },
        { "over the range's end", { Cut(190, 60) }, { Cut(100, 50) } },
        { "after the range", { Cut(300, 10) }, { Cut(200, 10) } },
        { "around the whole range: one cut of what is left", { Cut(50, 250) }, { Cut(50, 150) } },
        { "a cut ending at the range's start", { Cut(80, 20) }, { Cut(80, 20) } },
    };
    for (const TCutCase& c : cases)
        EXPECT_EQ(DeleteRange({ {}, {}, c.cuts }, 1000, 100, 200).cuts, c.expected) << c.name;
}

TEST(CutterKeepRange, KeepsTheRangeWithItsMarkersCurveAndCutsShiftedToZero)
{
    TCutterLists lists;
    lists.markers = { Marker(1, 50), Marker(2, 100, 3), Marker(3, 400, 2), Marker(4, 300) };
    lists.envelope = { { 0, 0 }, { 150, 1500 }, { 1000, 10000 } };
    lists.cuts = { Cut(50, 100), Cut(120, 10), Cut(250, 150) };
    // Keeping 100 .. 300 moves frame 100 to 0. Marker 1 at 50 and marker 3 at 400 fall outside,
    // and marker 4 at 300 is kept at 200.
    const TCutterLists kept = KeepRange(lists, 100, 300);
    EXPECT_EQ(Summary(kept.markers), (std::vector<TOffsetId> { { 2, 0, 0 }, { 4, 200, 0 } }))
        << "a region start without its end becomes plain";
    // Volume at 100: 1000; at 300: 1500 + 8500 * 150 / 850 = 3000.
    EXPECT_EQ(kept.envelope, (TCutterPoints { { 0, 1000 }, { 50, 1500 }, { 200, 3000 } }));
    // Cuts are clipped to the kept span and moved down by 100: 50 .. 150 becomes (0, 50), and 250
    // .. 400 becomes 250 .. 300, then (150, 50).
    EXPECT_EQ(kept.cuts, (TCutterCuts { Cut(0, 50), Cut(20, 10), Cut(150, 50) }));
}

TEST(CutterInsertClip, PutsTheClipsCurveBetweenBoundaryPointsOfTheDocumentsVolume)
{
    const TCutterPoints flat { { 0, 16384 }, { 1000, 16384 } };
    const TCutterLists quieter { {}, { { 0, 8192 }, { 100, 8192 } }, {} };
    // The clip of length 100 goes in at 500. The document's volume is held up to 500, the clip's
    // curve runs from 501 to 600, the document's volume resumes at 601, and the end point moves
    // from 1000 to 1100.
    EXPECT_EQ(InsertClip({ {}, flat, {} }, quieter, 100, 500).envelope,
        (TCutterPoints {
            { 0, 16384 }, { 500, 16384 }, { 501, 8192 }, { 600, 8192 }, { 601, 16384 }, { 1100, 16384 } }));
    const TCutterLists same { {}, { { 0, 16384 }, { 100, 16384 } }, {} };
    EXPECT_EQ(InsertClip({ {}, flat, {} }, same, 100, 500).envelope,
        (TCutterPoints { { 0, 16384 }, { 1100, 16384 } }))
        << "the same volume and slope on both sides needs no boundary point";
}

TEST(CutterInsertClip, GivesClipMarkersFreshIdsAndShiftsTheDocumentsLaterMarkersAndCuts)
{
    TCutterLists document;
    document.markers = { Marker(1, 500), Marker(2, 501) };
    document.cuts = { Cut(100, 10), Cut(400, 200), Cut(700, 10) };
    TCutterLists clip;
    clip.markers = { Marker(1, 10), Marker(5, 20, 6), Marker(6, 80, 5), Marker(7, 90, 99) };
    // Clip markers get ids after the document's highest id (2), in order, and their partner links
    // follow the new ids: 5↔6 become 4↔5. Marker 7 names 99, which is absent from the clip, so it
    // ends up as plain marker 6. Clip offsets shift by 500. The document marker at 501 lies after
    // the insertion point and moves by 100, while the one at 500 stays.
    const TCutterLists result = InsertClip(document, clip, 100, 500);
    EXPECT_EQ(Summary(result.markers),
        (std::vector<TOffsetId> {
            { 1, 500, 0 }, { 3, 510, 0 }, { 4, 520, 5 }, { 5, 580, 4 }, { 6, 590, 0 }, { 2, 601, 0 } }));
    EXPECT_EQ(result.markers[4].Color, kMarkerColor) << "a region end without its partner becomes plain";
    // The cut 400 .. 600 straddles the insertion point, so it splits into 400 .. 500 and a
    // 100-frame piece moved to 600.
    EXPECT_EQ(result.cuts, (TCutterCuts { Cut(100, 10), Cut(400, 100), Cut(600, 100), Cut(800, 10) }));
}

TEST(CutterClampClipLists, HoldsMarkersAndPointsToTheClipsLength)
{
    TCutterLists read;
    read.markers = { Marker(1, 150), Marker(2, -5) };
    read.envelope = { { 200, 4 }, { -10, 1 }, { 0, 2 }, { 50, 3 } };
    read.cuts = { Cut(10, 10) };
    const TCutterLists clamped = ClampClipLists(read, 100);
    // Offsets are clamped to 0 .. 100 and the markers come back ordered by offset, so marker 2 at
    // -5 becomes 0 and comes first.
    EXPECT_EQ(Summary(clamped.markers), (std::vector<TOffsetId> { { 2, 0, 0 }, { 1, 100, 0 } }));
    // The points are sorted and clamped: -10 becomes 0 with value 1, the original point at 0 is
    // not kept, and 200 becomes 100.
    EXPECT_EQ(clamped.envelope, (TCutterPoints { { 0, 1 }, { 50, 3 }, { 100, 4 } }));
    EXPECT_TRUE(clamped.cuts.empty());
}

} // namespace
} // namespace vx
