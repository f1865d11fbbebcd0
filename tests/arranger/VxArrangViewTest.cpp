/*
 * Checks TVxArrangerView, the interactive layer over the fixture's arranger: the visible window,
 * track rows, the marker panel, snapping, hit tests and selection, moving and copying samples,
 * trims, fades, cross-fades and envelope editing. The fixture shows 0..100000 on 1000 columns, and
 * every mouse call gets the same mapping as `columns`, so a column is 100 samples and a one-second
 * wave spans 441 columns. Each gesture is sent as TrackMouseDown, then TrackMouseMove and
 * TrackMouseUp, with Left held on down and move and released on up. The view keeps the gesture
 * state between these calls, and its edits go straight into the arranger's samples and markers.
 */
#include "arranger/VxArrangView.h"

#include "tests/arranger/ArrangerTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

using test::kMinute;
using test::kSecond;

constexpr int kStrip = 40; // strip height: sample rows 2..37, bottom band 27..37, top band 2..12

using S = TVxShiftState;

/// A view of four tracks whose strips show 100 samples per pixel on 1000 columns.
class VxArrangerView : public test::ArrangerFixture {
protected:
    // The view is bound to the arranger and follows its changes, such as a new time line or track
    // count.
    TVxArrangerView view { arranger };
    // Matches the range set in SetUp, so the mapping used for presses agrees with what the view
    // shows.
    const TVxViewMapping columns { 1000, 0, 100000 };
    std::vector<std::string> log;

    void SetUp() override
    {
        view.SetDrawableWidth(1000);
        view.SetDisplayRangeX(0, 100000);
        // With the locator at 0, a press near column 0 would grab it, as
        // HitTestGivesZoneHintsAndCursors shows.
        arranger.SetLocator(-1); // out of the way of presses at column 0
    }

    /// Press at column x, row y of `track`, move to (x2, y2), release there.
    void Drag(int track, int x, int y, int x2, int y2, S state = S::None)
    {
        view.TrackMouseDown(track, columns, kStrip, x, y, S::Left | state);
        view.TrackMouseMove(columns, kStrip, x2, y2, S::Left | state);
        // The release carries no Left flag, since the button is up by then.
        view.TrackMouseUp(columns, kStrip, x2, y2, state);
    }
};

// ---- visible window ----------------------------------------------------------------------------

TEST_F(VxArrangerView, FollowsTheTimeLineAndTheTracksOfTheModel)
{
    // A new time line resets the window to the whole of it. The track window follows the track
    // count, clamped at 16 tracks (0..15) and shrunk with it to 0..2.
    view.SetDisplayRangeX(1000, 5000);
    view.SetDisplayRangeY(1, 2);
    arranger.SetRangeMaxX(2 * kMinute);
    EXPECT_EQ(std::make_pair(view.DispMinX(), view.DispMaxX()), std::make_pair(0, 2 * kMinute));
    arranger.SetNumTracks(20);
    EXPECT_EQ(std::make_pair(view.DispMinY(), view.DispMaxY()), std::make_pair(0, 15));
    arranger.SetNumTracks(3);
    EXPECT_EQ(std::make_pair(view.DispMinY(), view.DispMaxY()), std::make_pair(0, 2));
}

TEST_F(VxArrangerView, DragOfASampleThatGoesAwayEnds)
{
    // In each case a sample is being dragged when the arranger loses that sample or its track, or
    // switches to edit mode. The view must end the drag and its action.
    const struct {
        const char* name;
        int track;
        std::function<void()> change;
    } cases[] = {
        { "cleared", 0, [&] { arranger.ClearSamples(); } },
        { "removed", 0, [&] { arranger.RemoveSelected(); } },
        { "track dropped", 3, [&] { arranger.SetNumTracks(2); } },
        { "edit mode", 0, [&] { arranger.SetEditMode(true); } },
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so tracks, mode and samples are reset before each one.
        arranger.SetNumTracks(4);
        arranger.SetEditMode(false);
        arranger.ClearSamples();
        Place(c.track, 10000, Wave("a.wav"));
        ASSERT_EQ(
            view.TrackMouseDown(c.track, columns, kStrip, 300, 20, S::Left), TVxTrackAction::SamplePress);
        // A move of 20 columns is far enough to start the drag; ShortPressDoesNotMoveTheSample
        // shows that 4 columns are not.
        view.TrackMouseMove(columns, kStrip, 320, 20, S::Left);
        ASSERT_TRUE(view.Dragging()) << c.name;
        c.change();
        EXPECT_FALSE(view.Dragging()) << c.name;
        EXPECT_EQ(view.MouseAction(), TVxTrackAction::None) << c.name;
        // The release clears the press left over from the case.
        view.TrackMouseUp(columns, kStrip, 320, 20, S::None);
    }
}

TEST_F(VxArrangerView, MarkerPanelHitsAndDrags)
{
    // Marker A, the locator and marker B lie at columns 100, 500 and 900, and the list markers
    // below at 300, 600 and 700.
    arranger.SetUseMarkers(true);
    arranger.SetMarkerA(10000);
    arranger.SetMarkerB(90000);
    arranger.SetLocator(50000);
    // As the cases show, the sixth field marks a marker fixed and the seventh makes it visible.
    TVxMarker loose { 1, 0, 30000, "Verse", "", false, true, kMarkerColor, 0 };
    TVxMarker fixed { 2, 0, 60000, "Fixed", "", true, true, kMarkerColor, 0 };
    TVxMarker hidden { 3, 0, 70000, "Hidden", "", false, false, kMarkerColor, 0 };
    for (const TVxMarker& marker : { loose, fixed, hidden })
        arranger.Markers().AddMarker(marker);
    const struct {
        int x;
        TVxPanelItem item;
        bool draggable;
        const char* hint;
    } cases[] = {
        { 503, TVxPanelItem::Locator, true, "" },
        { 97, TVxPanelItem::MarkerA, true, "" },
        { 901, TVxPanelItem::MarkerB, true, "" },
        { 302, TVxPanelItem::Marker, true, "Verse" },
        { 600, TVxPanelItem::Marker, false, "Fixed" },
        { 700, TVxPanelItem::None, false, "" }, // not visible
        { 304, TVxPanelItem::None, false, "" },
    };
    for (const auto& c : cases) {
        const TVxPanelHit hit = view.PanelHitTest(columns, c.x);
        EXPECT_EQ(hit.item, c.item) << c.x;
        EXPECT_EQ(hit.draggable, c.draggable) << c.x;
        EXPECT_EQ(hit.hint, c.hint) << c.x;
    }

    // A list marker is set where it is dropped; a fixed one does not move.
    ASSERT_EQ(view.PanelMouseDown(columns, 301), TVxPanelItem::Marker);
    view.PanelMouseMove(columns, 1000, 400);
    EXPECT_EQ(arranger.Markers().Items(0).Offset, 30000); // not before the drop
    view.PanelMouseUp(columns, 400);
    EXPECT_EQ(arranger.Markers().FindMarker(40000), 0);
    // A press on the fixed marker gives no action at all.
    EXPECT_EQ(view.PanelMouseDown(columns, 600), TVxPanelItem::None);

    // Empty space moves the locator there, and it follows the pointer.
    ASSERT_EQ(view.PanelMouseDown(columns, 200), TVxPanelItem::Locator);
    EXPECT_EQ(arranger.Locator(), 20000);
    view.PanelMouseMove(columns, 1000, -50);
    view.PanelMouseUp(columns, -50);
    EXPECT_EQ(arranger.Locator(), 0); // held to the time line
}

TEST(MarkersToDraw, TwoRecordsBeforeTheViewUpToTheFirstAfterIt)
{
    // Seven markers lie at 100..700 and the view shows 450..550. The first marker inside is 500
    // (index 4), so the span starts two records earlier at 300 (index 2) and ends at 600 (index
    // 5), the first one after the view.
    TVxMarkerList markers;
    for (const std::int32_t offset : { 100, 200, 300, 400, 500, 600, 700 })
        markers.AddMarker({ offset, 0, offset, "", "", false, true, kMarkerColor, 0 });
    const TVxViewMapping view { 100, 450, 550 };
    const TVxMarkerSpan span = MarkersToDraw(markers, view);
    EXPECT_EQ(std::make_pair(span.first, span.last), std::make_pair(2, 5)); // 300 .. 600
    const TVxMarkerSpan none = MarkersToDraw(TVxMarkerList {}, view);
    // An empty list gives a span whose last index lies before its first, so a loop from first to
    // last draws nothing.
    EXPECT_LT(none.last, none.first);
}

TEST_F(VxArrangerView, DisplayRangeIsNormalisedToPixelsAndTheTimeLine)
{
    // At 640 columns a span must hold at least 640 samples. A short span keeps its first value and
    // grows to the right; a reversed span is swapped and, when short, grows left from its last
    // value, so 600..700 becomes 60..700. Spans past either end are shifted back with their length
    // kept, and a span longer than the time line becomes all of it.
    view.SetDrawableWidth(640);
    const std::int32_t end = arranger.RangeMaxX();
    const struct {
        std::int32_t min, max, wantMin, wantMax;
    } cases[] = {
        { 1000, 1100, 1000, 1640 }, // closer than one sample per pixel
        { 1000, 1000, 1000, 1640 }, { end - 1000, end + 500, end - 1500, end }, // past the end: shifted back
        { end - 10, end, end - 640, end }, { 5000, 1000, 1000, 5000 }, // reversed
        { 700, 600, 60, 700 }, // reversed and too close
        { 300, 200, 0, 640 }, // reversed below 0: shifted right
        { -500, 1000, 0, 1500 }, // before 0: shifted right
        { -5, end + 5, 0, end }, // longer than the time line
    };
    for (const auto& c : cases) {
        std::int32_t min = c.min;
        std::int32_t max = c.max;
        view.CheckDisplayRangeX(min, max);
        EXPECT_EQ(min, c.wantMin) << c.min << ".." << c.max;
        EXPECT_EQ(max, c.wantMax) << c.min << ".." << c.max;
    }
}

TEST_F(VxArrangerView, ZoomKeepsTheValueUnderTheMouseAndScrollKeepsTheLength)
{
    view.SetDisplayRangeX(100000, 200000);
    // Column 250 is a quarter of the way, at 125000. Halving the span to 50000 puts the start at
    // 125000 − 0.25 × 50000 = 112500.
    view.ZoomX(0.5, 250); // the value at column 250 (125000) stays there
    EXPECT_EQ(std::make_pair(view.DispMinX(), view.DispMaxX()), std::make_pair(112500, 162500));
    // The span cannot shrink below one sample per column, which is 1000 samples here, nor grow
    // past the whole time line.
    view.ZoomX(1e-9, 0); // held to one sample per pixel
    EXPECT_EQ(view.DispMaxX() - view.DispMinX(), 1000);
    view.ZoomX(1e9, 500);
    EXPECT_EQ(std::make_pair(view.DispMinX(), view.DispMaxX()), std::make_pair(0, arranger.RangeMaxX()));
    view.SetDisplayRangeX(1000, 11000);
    // A scroll past either end stops at that end and keeps the span of 10000.
    view.ScrollX(-5000);
    EXPECT_EQ(std::make_pair(view.DispMinX(), view.DispMaxX()), std::make_pair(0, 10000));
    view.ScrollX(arranger.RangeMaxX());
    EXPECT_EQ(std::make_pair(view.DispMinX(), view.DispMaxX()),
        std::make_pair(arranger.RangeMaxX() - 10000, arranger.RangeMaxX()));
}

TEST_F(VxArrangerView, RangeSetterIgnoresCallsFromItsOwnEvents)
{
    // The handler calls the setter again while it is still running. That nested call must be
    // ignored, so the range asked for first stays.
    view.OnRedraw = [&] { view.SetDisplayRangeX(0, 50000); };
    view.SetDisplayRangeX(20000, 30000);
    EXPECT_EQ(view.DispMinX(), 20000);
    EXPECT_EQ(view.DispMaxX(), 30000);
}

TEST_F(VxArrangerView, ScrollFromAStripReportsTheRangeTaken)
{
    std::vector<std::int32_t> ranges;
    // The span 100..200 is shorter than 1000 columns, so it is widened to 100..1100, and that
    // widened range is what gets reported.
    view.OnRangeChanged = [&](std::int32_t min, std::int32_t max) { ranges = { min, max }; };
    view.ScrollFromStrip(100, 200);
    EXPECT_EQ(ranges, (std::vector<std::int32_t> { 100, 1100 }));
    view.SetDisplayRangeX(0, 30 * kSecond + 4410);
    // 30 × 44100 + 4410 samples is 30.1 s, shown as minutes, seconds and milliseconds.
    EXPECT_EQ(view.VisibleLengthText(), "0:30.100");
}

TEST_F(VxArrangerView, TrackRowsFollowTheVisibleTracks)
{
    // Three visible rows on 300 pixels make each track 100 high, and a reversed track range is
    // swapped.
    view.SetClientHeight(300);
    view.SetDisplayRangeY(3, 1);
    EXPECT_EQ(view.DispMinY(), 1);
    EXPECT_EQ(view.DispMaxY(), 3);
    EXPECT_EQ(view.TrackHeight(), 100);
    // Track 0 lies one row above the top. Row index 4, one past the last track, is the marker
    // strip below the tracks.
    EXPECT_EQ(view.TrackTop(0), -100);
    EXPECT_EQ(view.TrackTop(4), 300); // the marker strip
    // A pixel above the top still names the track before the first visible one, and the marker
    // strip's row gives −1.
    EXPECT_EQ(view.TrackAtY(-1), 0);
    EXPECT_EQ(view.TrackAtY(0), 1);
    EXPECT_EQ(view.TrackAtY(299), 3);
    EXPECT_EQ(view.TrackAtY(300), -1);
    // Track bounds are held to the four tracks 0..3.
    view.SetDisplayRangeY(-5, 99);
    EXPECT_EQ(view.DispMinY(), 0);
    EXPECT_EQ(view.DispMaxY(), 3);
}

TEST_F(VxArrangerView, TrackPositionKeepsAMovingValueVisible)
{
    // TrackPosition returns whether it scrolled. In playback, a value past four fifths of the
    // columns is brought to one fifth: the value at column 900 of 0..441000 is 396900, and 396900
    // − 88200 gives 308700. A span of one second or less is not scrolled, and the window is never
    // shifted past the end.
    const std::int32_t end = arranger.RangeMaxX();
    const struct {
        std::int32_t min, max;
        int x;
        TVxTracking tracking;
        bool scrolled;
        std::int32_t wantMin, wantMax;
    } cases[] = {
        // playback: past four fifths the value jumps to one fifth
        { 0, 441000, 900, TVxTracking::Playback, true, 308700, 749700 },
        { 0, 441000, 800, TVxTracking::Playback, false, 0, 441000 },
        { 0, 44100, 900, TVxTracking::Playback, false, 0, 44100 }, // one second is too short
        { end - 441000, end, 900, TVxTracking::Playback, false, end - 441000, end }, // already at the end
        { end - 441001, end - 1, 999, TVxTracking::Playback, true, end - 441000, end }, // held to the end
        // a dragged marker centres the columns at the edges
        { 100000, 541000, 996, TVxTracking::UserDrag, true, 318736, 759736 },
        { 100000, 541000, 995, TVxTracking::UserDrag, false, 100000, 541000 },
        { 100000, 541000, 3, TVxTracking::UserDrag, true, 0, 441000 },
        { 0, 441000, 3, TVxTracking::UserDrag, false, 0, 441000 },
    };
    for (const auto& c : cases) {
        view.SetDisplayRangeX(c.min, c.max);
        const std::int32_t value = view.View().PixelToValue(c.x);
        EXPECT_EQ(view.TrackPosition(1000, c.x, value, c.tracking), c.scrolled) << c.min << " x " << c.x;
        EXPECT_EQ(view.DispMinX(), c.wantMin) << c.min << " x " << c.x;
        EXPECT_EQ(view.DispMaxX(), c.wantMax) << c.min << " x " << c.x;
    }
}

// ---- snapping ----------------------------------------------------------------------------------

TEST_F(VxArrangerView, GridSnapsWithinThreePixels)
{
    arranger.SetSnapToGrid(true);
    // A line every 1000 samples is a line every 10 columns, so column 13 lies 3 columns from 1000
    // and snaps.
    arranger.SetGridWidthX(1000.0f); // a line every 10 pixels
    EXPECT_EQ(view.SnapPosition(columns, 13, TVxSnapSource::MarkerPanel).value, 1000);
    EXPECT_TRUE(view.SnapPosition(columns, 13, TVxSnapSource::MarkerPanel).snapped);
    const TVxSnapResult far = view.SnapPosition(columns, 14, TVxSnapSource::MarkerPanel);
    EXPECT_FALSE(far.snapped);
    // Without a snap, the value is the one under the column, 14 × 100.
    EXPECT_EQ(far.value, 1400);
    // A column outside the drawable width never snaps.
    EXPECT_FALSE(view.SnapPosition(columns, -3, TVxSnapSource::MarkerPanel).snapped); // outside the columns
}

TEST_F(VxArrangerView, EditsSnapToLocatorThenMarkersThenUnfixedListMarkers)
{
    arranger.SetSnapToMarker(true);
    arranger.SetLocator(50000);
    arranger.SetUseMarkers(true);
    arranger.SetMarkerA(50100);
    arranger.SetMarkerB(80000);
    // The locator and marker A both lie near column 501, and the locator wins. With the Track
    // source, and so no edit running, neither is a target.
    EXPECT_EQ(view.SnapPosition(columns, 501, TVxSnapSource::TrackEdit).value, 50000);
    EXPECT_FALSE(view.SnapPosition(columns, 501, TVxSnapSource::Track).snapped); // no edit running
    arranger.SetLocator(-1);
    // With the locator hidden, marker A at 50100 is taken, and marker B at column 800 is 2 columns
    // from 798.
    EXPECT_EQ(view.SnapPosition(columns, 501, TVxSnapSource::TrackEdit).value, 50100);
    EXPECT_EQ(view.SnapPosition(columns, 798, TVxSnapSource::TrackEdit).value, 80000);
    arranger.SetUseMarkers(false);
    EXPECT_FALSE(view.SnapPosition(columns, 501, TVxSnapSource::TrackEdit).snapped);

    TVxMarker fixed;
    fixed.ID = 1;
    fixed.Offset = 30000;
    fixed.Fixed = true;
    TVxMarker loose = fixed;
    loose.ID = 2;
    loose.Offset = 30400;
    loose.Fixed = false;
    arranger.Markers().AddMarker(fixed);
    arranger.Markers().AddMarker(loose);
    // The fixed marker at column 300 is only 1 column from 301, yet the unfixed one at 304 is
    // taken. At 299 the unfixed one lies 5 columns away, and the fixed one alone gives no snap.
    EXPECT_EQ(view.SnapPosition(columns, 301, TVxSnapSource::TrackEdit).value, 30400);
    EXPECT_FALSE(view.SnapPosition(columns, 299, TVxSnapSource::TrackEdit).snapped);
}

TEST_F(VxArrangerView, EditsSnapToTheNearestUnfixedMarkerEvenBehindCloserFixedOnes)
{
    arranger.SetSnapToMarker(true);
    // Columns of 100 samples: fixed markers at columns 300, 301 and 302, unfixed ones at 298 and 303.
    const struct {
        std::int32_t offset;
        bool fixed;
    } markers[] = { { 29800, false }, { 30000, true }, { 30100, true }, { 30200, true }, { 30300, false } };
    std::int32_t id = 0;
    for (const auto& m : markers) {
        TVxMarker marker;
        marker.ID = ++id;
        marker.Offset = m.offset;
        marker.Fixed = m.fixed;
        arranger.Markers().AddMarker(marker);
    }
    struct Case {
        int x;
        std::optional<std::int32_t> snapped;
    };
    // Snap range 3: the nearer unfixed marker within three columns, whatever fixed ones lie between.
    for (const Case c : { Case { 301, 30300 }, Case { 302, 30300 }, Case { 300, 29800 }, Case { 306, 30300 },
             Case { 307, std::nullopt }, Case { 294, std::nullopt } }) {
        const TVxSnapResult result = view.SnapPosition(columns, c.x, TVxSnapSource::TrackEdit);
        // Turns the result into an optional so that no snap and a snapped value can be compared
        // with one expectation.
        EXPECT_EQ(result.snapped ? std::optional<std::int32_t>(result.value) : std::nullopt, c.snapped)
            << c.x;
    }
}

TEST_F(VxArrangerView, TheSnapRangeIsHeldSoThatColumnSumsCannotOverflow)
{
    const struct {
        int stored;
        int held;
    } ranges[] = { { -5, 0 }, { 3, 3 }, { TVxArranger::kMaxSnapRange, TVxArranger::kMaxSnapRange },
        { 5000, TVxArranger::kMaxSnapRange }, { 2147483647, TVxArranger::kMaxSnapRange } };
    for (const auto& r : ranges) {
        // The stored range is held to 0..kMaxSnapRange, whatever is asked for.
        arranger.SetSnapRange(r.stored);
        EXPECT_EQ(arranger.SnapRange(), r.held) << r.stored;
    }
    // A view of 1,000 columns per sample far along the time line: the grid line, locator and
    // markers at 0 lie about 2e12 columns to the left, held to the least int. Distances to them
    // must neither overflow nor come out small.
    arranger.SetSnapToGrid(true);
    arranger.SetGridWidthX(1.5e9f);
    arranger.SetSnapToMarker(true);
    arranger.SetSnapToSample(true);
    arranger.SetUseMarkers(true);
    arranger.SetLocator(0);
    arranger.SetMarkerA(0);
    arranger.SetMarkerB(0);
    TVxMarker marker;
    marker.ID = 1;
    marker.Offset = 0;
    arranger.Markers().AddMarker(marker);
    // One sample over 1000 columns, starting at 2e9. A target at value 0 lies far below the least
    // int in columns, and no source may snap to any of them.
    const TVxViewMapping far { 1000, 2000000000, 2000000001 };
    for (const TVxSnapSource source :
        { TVxSnapSource::Track, TVxSnapSource::TrackEdit, TVxSnapSource::MarkerPanel })
        EXPECT_FALSE(view.SnapPosition(far, 999, source, 0).snapped);
}

TEST_F(VxArrangerView, LocatorOverATrackSnapsToSampleEdges)
{
    // The sample spans 10000..54100, which is columns 100..541.
    Place(0, 10000, Wave("a.wav"));
    arranger.SetSnapToSample(true);
    // Column 543 is 2 columns from the sample's end at 541, and 98 is 2 from its start. Column 545
    // is 4 away and does not snap.
    EXPECT_EQ(view.SnapPosition(columns, 543, TVxSnapSource::Track, 0).value, 54100);
    EXPECT_EQ(view.SnapPosition(columns, 98, TVxSnapSource::Track, 0).value, 10000);
    EXPECT_FALSE(view.SnapPosition(columns, 545, TVxSnapSource::Track, 0).snapped);
    // Sample edges are only targets on the track the call names and with the Track source; track 1
    // has no sample, and an edit does not snap to them.
    EXPECT_FALSE(view.SnapPosition(columns, 98, TVxSnapSource::Track, 1).snapped);
    EXPECT_FALSE(view.SnapPosition(columns, 98, TVxSnapSource::TrackEdit, 0).snapped);
}

// ---- hits and selection ------------------------------------------------------------------------

TEST_F(VxArrangerView, HitTestGivesZoneHintsAndCursors)
{
    Place(0, 10000, Wave("take.wav")); // columns 100 .. 541
    const struct {
        int x, y;
        TVxTrackAction action;
        TVxArrCursor cursor;
        const char* hint;
    } cases[] = {
        { 102, 30, TVxTrackAction::TrimStart, TVxArrCursor::TrimStart, "TAKE.WAV - Trim Start" },
        { 535, 30, TVxTrackAction::TrimEnd, TVxArrCursor::TrimEnd, "TAKE.WAV - Trim End" },
        { 300, 30, TVxTrackAction::CrossFade, TVxArrCursor::CrossFade, "TAKE.WAV - CrossFade" },
        { 105, 5, TVxTrackAction::FadeIn, TVxArrCursor::FadeIn, "TAKE.WAV - FadeIn" },
        { 535, 5, TVxTrackAction::FadeOut, TVxArrCursor::FadeOut, "TAKE.WAV - FadeOut" },
        { 300, 20, TVxTrackAction::SamplePress, TVxArrCursor::Move, "TAKE.WAV" },
        { 800, 20, TVxTrackAction::RubberBand, TVxArrCursor::Default, "Select Samples" },
    };
    for (const auto& c : cases) {
        const TVxTrackHit hit = view.HitTest(0, columns, kStrip, c.x, c.y);
        EXPECT_EQ(hit.action, c.action) << c.x << "," << c.y;
        EXPECT_EQ(hit.cursor, c.cursor) << c.x << "," << c.y;
        EXPECT_EQ(hit.hint, c.hint) << c.x << "," << c.y;
    }
    arranger.SetLocator(0);
    // With the locator at column 0, a press 2 columns away grabs the locator instead of the empty
    // track.
    EXPECT_EQ(view.HitTest(0, columns, kStrip, 2, 20).action, TVxTrackAction::Locator);
}

TEST_F(VxArrangerView, ClickSelectionRules)
{
    const std::string file = Wave("a.wav");
    Place(0, 0, file);
    Place(1, 0, file);
    const auto click = [&](int track, S state) {
        view.TrackMouseDown(track, columns, kStrip, 300, 20, S::Left | state);
        view.TrackMouseUp(columns, kStrip, 300, 20, state);
    };
    const auto selected = [&] { return std::vector<bool> { At(0, 0).Selected(), At(1, 0).Selected() }; };
    // A plain click selects only that sample, and Ctrl adds a sample or takes it away. A plain
    // click on a selected sample keeps the whole selection. With Shift and Ctrl together nothing
    // changes. A plain click on an unselected sample selects it alone.
    click(0, S::None);
    EXPECT_EQ(selected(), (std::vector<bool> { true, false }));
    click(1, S::Ctrl);
    EXPECT_EQ(selected(), (std::vector<bool> { true, true }));
    click(0, S::None); // already selected: the selection stays
    EXPECT_EQ(selected(), (std::vector<bool> { true, true }));
    click(0, S::Ctrl);
    EXPECT_EQ(selected(), (std::vector<bool> { false, true }));
    click(0, S::Shift | S::Ctrl); // Shift leaves the selection alone
    EXPECT_EQ(selected(), (std::vector<bool> { false, true }));
    click(0, S::None);
    EXPECT_EQ(selected(), (std::vector<bool> { true, false }));
}

TEST_F(VxArrangerView, RubberBandSelectsOverlappedSamplesOnCoveredTracks)
{
    const std::string file = Wave("a.wav");
    // Track 0 holds samples at columns 0..441 and 500..941, track 1 one at 200..641, and track 2
    // one at 0..441 that is selected first.
    Place(0, 0, file);
    Place(0, 50000, file);
    Place(1, 20000, file);
    Place(2, 0, file);
    At(2, 0).SetSelected(true);
    // Column 460 falls in the gap between the two samples of track 0, so the press starts a band.
    ASSERT_EQ(view.TrackMouseDown(0, columns, kStrip, 460, 20, S::Left), TVxTrackAction::RubberBand);
    // The band covers columns 460..700 on tracks 0 and 1. It selects the second sample of track 0
    // and the sample of track 1, and it replaces the old selection, so track 2's sample is
    // cleared.
    view.TrackMouseMove(columns, kStrip, 700, 60, S::Left); // down into track 1
    EXPECT_FALSE(At(0, 0).Selected());
    EXPECT_TRUE(At(0, 1).Selected());
    EXPECT_TRUE(At(1, 0).Selected());
    EXPECT_FALSE(At(2, 0).Selected());
    // The selection follows the band while it moves, so a track that leaves it loses its samples
    // again.
    view.TrackMouseMove(columns, kStrip, 700, 20, S::Left); // back: track 1 leaves the band
    EXPECT_FALSE(At(1, 0).Selected());
    view.TrackMouseUp(columns, kStrip, 700, 20, S::None);
    EXPECT_EQ(view.MouseAction(), TVxTrackAction::None);
}

TEST_F(VxArrangerView, LocatorIsDraggedOverATrack)
{
    Place(0, 0, Wave("a.wav"));
    arranger.SetLocator(20000);
    arranger.OnTimeInfo = [&](std::int32_t ms) { log.push_back("time " + std::to_string(ms)); };
    arranger.OnLocatorChanged = [&](std::int32_t v) { log.push_back("locator " + std::to_string(v)); };
    // The locator at 20000 sits on column 200, so a press at 201 grabs it instead of the sample
    // below.
    ASSERT_EQ(view.TrackMouseDown(0, columns, kStrip, 201, 20, S::Left), TVxTrackAction::Locator);
    view.TrackMouseMove(columns, kStrip, 300, 20, S::Left);
    view.TrackMouseUp(columns, kStrip, 300, 20, S::None);
    // Only one time and one locator event are logged: 30000 samples is 680 ms, cut down from
    // 680.27. The sample under the press stays unselected.
    EXPECT_EQ(log, (std::vector<std::string> { "time 680", "locator 30000" }));
    EXPECT_FALSE(At(0, 0).Selected());
}

// ---- dragging samples --------------------------------------------------------------------------

TEST_F(VxArrangerView, DraggedSampleMovesOverItsOwnOldPlace)
{
    Place(0, 0, Wave("a.wav"));
    const TVxSample* original = &At(0, 0);
    // The sample's own old place does not block the move. The same object moves 100 columns, which
    // is 10000 samples.
    Drag(0, 100, 20, 200, 20);
    ASSERT_EQ(arranger.SampleCount(), 1);
    EXPECT_EQ(&At(0, 0), original);
    EXPECT_EQ(At(0, 0).StartTime(), 10000);
}

TEST_F(VxArrangerView, CtrlDragLeavesTheSampleAndAddsACopy)
{
    Place(0, 0, Wave("a.wav"));
    // With Ctrl the original stays, and the copy lies 500 columns, or 50000 samples, later with
    // the next numbered title.
    Drag(0, 100, 20, 600, 20, S::Ctrl);
    ASSERT_EQ(arranger.Track(0).SampleCount(), 2);
    EXPECT_EQ(At(0, 0).StartTime(), 0);
    EXPECT_EQ(At(0, 0).Title(), "A.WAV");
    EXPECT_EQ(At(0, 1).StartTime(), 50000);
    EXPECT_EQ(At(0, 1).Title(), "A.WAV-1");
}

TEST_F(VxArrangerView, DragToAnotherTrackMovesAndShiftKeepsTheTime)
{
    Place(0, 10000, Wave("a.wav"))->SetSelected(true);
    // Row 60 lies in track 1. With Shift the 400-column move in time is dropped and only the track
    // changes, and a moved sample keeps its title.
    Drag(0, 200, 20, 600, 60, S::Shift); // into track 1
    EXPECT_EQ(arranger.Track(0).SampleCount(), 0);
    ASSERT_EQ(arranger.Track(1).SampleCount(), 1);
    EXPECT_EQ(At(1, 0).StartTime(), 10000);
    EXPECT_EQ(At(1, 0).Title(), "A.WAV");
    EXPECT_TRUE(At(1, 0).Selected()); // a moved sample keeps its selection
}

TEST_F(VxArrangerView, RefusedDropChangesNothing)
{
    const std::string file = Wave("a.wav");
    Place(0, 0, file);
    Place(1, 50000, file);
    // 400 columns move the start to 40000. Ending at 84100, the sample would overlap track 1's
    // sample at 50000, so nothing changes.
    Drag(0, 100, 20, 500, 60); // start 40000 on track 1 overlaps
    EXPECT_EQ(At(0, 0).StartTime(), 0);
    EXPECT_EQ(arranger.Track(1).SampleCount(), 1);
    EXPECT_EQ(At(1, 0).StartTime(), 50000);
    // Four strips of 40 rows end at row 160, so row 400 lies below every track. The drop is
    // refused and the drag state ends.
    Drag(0, 100, 20, 600, 400); // below the last track
    EXPECT_EQ(arranger.Track(0).SampleCount(), 1);
    EXPECT_FALSE(view.Dragging());
}

TEST_F(VxArrangerView, ShortPressDoesNotMoveTheSample)
{
    Place(0, 10000, Wave("a.wav"));
    // A move of 4 columns stays below the drag threshold.
    Drag(0, 200, 20, 204, 20);
    EXPECT_EQ(At(0, 0).StartTime(), 10000);
}

TEST_F(VxArrangerView, FileIsDroppedWhereItStartsSnapped)
{
    arranger.SetSnapToGrid(true);
    // A line every 10000 samples is a line every 100 columns.
    arranger.SetGridWidthX(10000.0f);
    // AddSampleFile starts a drag from outside the tracks. The start snaps from column 302 to the
    // line at 30000, which is 2 columns away.
    view.AddSampleFile(Wave("new.wav"));
    ASSERT_TRUE(view.Dragging());
    EXPECT_TRUE(view.DragOver(2, columns, 302, S::None));
    EXPECT_TRUE(view.DragDrop(2, columns, 302, S::None));
    ASSERT_EQ(arranger.Track(2).SampleCount(), 1);
    EXPECT_EQ(At(2, 0).StartTime(), 30000);
    EXPECT_FALSE(view.Dragging());

    // Each drop ends the drag, so a new drag is started for every attempt. Column 310 on the same
    // track overlaps the first sample and is refused; on track 3 the copy is placed with the next
    // title.
    view.AddSampleObject(At(2, 0));
    EXPECT_FALSE(view.DragDrop(2, columns, 310, S::None)); // over the first one
    EXPECT_EQ(arranger.Track(2).SampleCount(), 1);
    view.AddSampleObject(At(2, 0));
    EXPECT_TRUE(view.DragDrop(3, columns, 300, S::None));
    EXPECT_EQ(At(3, 0).Title(), "NEW.WAV-1");
}

// ---- trims and fades ---------------------------------------------------------------------------

TEST_F(VxArrangerView, TrimStartStaysInsideTheWaveAndAfterTheNeighbour)
{
    const std::string file = Wave("a.wav");
    Place(0, 0, file);
    // The first sample spans columns 0..441, and the second starts at 60000.
    Place(0, 60000, file); // columns 600 .. 1041
    ASSERT_EQ(view.TrackMouseDown(0, columns, kStrip, 602, 30, S::Left), TVxTrackAction::TrimStart);
    view.TrackMouseMove(columns, kStrip, 650, 30, S::Left);
    TVxSample& sample = At(0, 1);
    // Trimming 50 columns moves the start 5000 samples into the wave. The end stays, and the
    // fade-in point, which lay on the start, goes with it.
    EXPECT_EQ(sample.StartTime(), 65000);
    EXPECT_EQ(sample.StartFrame(), 5000);
    EXPECT_EQ(sample.EndTime(), 104100);
    EXPECT_EQ(sample.FadeInTime(), 65000); // no fade-in: it follows the start
    view.TrackMouseMove(columns, kStrip, 500, 30, S::Left);
    // The start cannot move before frame 0 of the wave.
    EXPECT_EQ(sample.StartTime(), 60000); // the wave begins there
    EXPECT_EQ(sample.StartFrame(), 0);
    view.TrackMouseUp(columns, kStrip, 500, 30, S::None);

    // Trimmed to 80000 (frame 20000) and moved to 50000, the neighbour's end stops it first.
    Drag(0, 602, 30, 800, 30);
    ASSERT_EQ(sample.StartFrame(), 20000);
    Drag(0, 900, 20, 600, 20);
    ASSERT_EQ(At(0, 1).StartTime(), 50000);
    Drag(0, 502, 30, 300, 30);
    EXPECT_EQ(At(0, 1).StartTime(), kSecond);
    EXPECT_EQ(At(0, 1).StartFrame(), 20000 - (50000 - kSecond));
}

TEST_F(VxArrangerView, TrimStartKeepsAnExistingFadeInPoint)
{
    TVxSample& sample = *Place(0, 0, Wave("a.wav"));
    // The fade-in point is moved off the start, so it no longer follows the start.
    sample.SetFadeInTime(30000);
    // A trim start that stays before the fade-in point leaves it where it is; a trim past it
    // pushes it along to the new start.
    Drag(0, 2, 30, 100, 30);
    EXPECT_EQ(At(0, 0).StartTime(), 10000);
    EXPECT_EQ(At(0, 0).FadeInTime(), 30000);
    Drag(0, 102, 30, 350, 30); // past the fade-in: it is pushed along
    EXPECT_EQ(At(0, 0).StartTime(), 35000);
    EXPECT_EQ(At(0, 0).FadeInTime(), 35000);
}

TEST_F(VxArrangerView, TrimEndStopsAtTheWaveEndAndTheNextSample)
{
    const std::string file = Wave("a.wav");
    Place(0, 0, file);
    // Column 437 near the end at 441, in the low band, trims the end. The end becomes 30000, and
    // the fade-out, which lay on the end, goes with it.
    Drag(0, 437, 30, 300, 30);
    EXPECT_EQ(At(0, 0).EndTime(), 30000);
    EXPECT_EQ(At(0, 0).FadeOutTime(), 30000); // no fade-out: it follows the end
    Place(0, 40000, file);
    // The new sample starts at 40000, so extending the end stops there.
    Drag(0, 297, 30, 900, 30);
    EXPECT_EQ(At(0, 0).EndTime(), 40000);
    Place(1, 0, file);
    Drag(1, 437, 30, 900, 30);
    // On a track of its own, the end cannot pass the last frame of the wave.
    EXPECT_EQ(At(1, 0).EndTime(), kSecond); // the wave ends there
}

TEST_F(VxArrangerView, FadesStayBetweenStartAndEnd)
{
    Place(0, 10000, Wave("a.wav"));
    // The fade-in point lies on the start at column 100. Dragged to column 200, it becomes 20000.
    Drag(0, 102, 5, 200, 5);
    EXPECT_EQ(At(0, 0).FadeInTime(), 20000);
    Drag(0, 537, 5, 100, 5); // the fade-out start cannot pass the fade-in end
    EXPECT_EQ(At(0, 0).FadeOutTime(), 20000);
    // Both fade points lie on column 200, and a move to the left takes the fade-in. It stops at
    // the start, 10000, because column 50 lies before the sample.
    Drag(0, 200, 5, 50, 5); // both meet at column 200: a move left takes the fade-in
    EXPECT_EQ(At(0, 0).FadeInTime(), 10000);
    EXPECT_EQ(At(0, 0).FadeOutTime(), 20000);
}

TEST_F(VxArrangerView, CrossFadeSetsBothFadesAlike)
{
    Place(0, 10000, Wave("a.wav"));
    std::vector<int> tracks;
    view.OnTrackBegin = [&](int track) { tracks.push_back(track); };
    view.OnTrackEnd = [&](int track) { tracks.push_back(-track - 1); };
    // Column 300 at row 30 lies in the cross-fade band. Moving 50 columns pulls both fades 5000
    // samples inward.
    view.TrackMouseDown(0, columns, kStrip, 300, 30, S::Left);
    view.TrackMouseMove(columns, kStrip, 350, 30, S::Left);
    EXPECT_EQ(At(0, 0).FadeInTime(), 15000);
    EXPECT_EQ(At(0, 0).FadeOutTime(), 54100 - 5000);
    view.TrackMouseMove(columns, kStrip, 999, 30, S::Left);
    // Both fades stop in the middle of the sample: 10000 plus half of 44100.
    EXPECT_EQ(At(0, 0).FadeInTime(), 10000 + 22050);
    EXPECT_EQ(At(0, 0).FadeOutTime(), 10000 + 22050);
    view.TrackMouseUp(columns, kStrip, 999, 30, S::None);
    // One begin and one end are reported for track 0 per gesture; the end is stored as −track − 1
    // to tell it apart.
    EXPECT_EQ(tracks, (std::vector<int> { 0, -1 }));
}

TEST_F(VxArrangerView, FrozenSampleIsSelectedButNotEdited)
{
    Place(0, 10000, Wave("a.wav"))->SetFreezed(true);
    // A press on a frozen sample starts no edit but still selects it.
    EXPECT_EQ(view.TrackMouseDown(0, columns, kStrip, 102, 30, S::Left), TVxTrackAction::None);
    EXPECT_TRUE(At(0, 0).Selected());
    EXPECT_EQ(At(0, 0).StartTime(), 10000);
}

// ---- envelope ----------------------------------------------------------------------------------

class VxArrangerEnvelope : public VxArrangerView {
protected:
    TVxSample* sample = nullptr;

    void SetUp() override
    {
        VxArrangerView::SetUp();
        // Edit mode makes presses on this sample work on its envelope.
        sample = Place(0, 0, Wave("a.wav")); // curve: 16384 at frames 0 and 44100 (columns 0, 441)
        arranger.SetEditMode(true);
    }

    const TVxFadeList& Curve() const { return sample->EnvelopeList(); }
    // A press and release with no move in between. The caller adds Double, Shift or Ctrl.
    void Press(int x, int y, S state)
    {
        view.TrackMouseDown(0, columns, kStrip, x, y, S::Left | state);
        view.TrackMouseUp(columns, kStrip, x, y, state);
    }
};

TEST_F(VxArrangerEnvelope, DoubleClickAddsAPointAtTheMouse)
{
    // Row 25 is row h − 15, level 0, and column 200 is frame 20000. Without Shift the new point is
    // not selected.
    Press(200, 25, S::Double);
    ASSERT_EQ(Curve().Count(), 3);
    EXPECT_EQ(Curve().Item(1).position, 20000);
    EXPECT_EQ(Curve().Item(1).value, 0); // row h − 15 is level 0
    EXPECT_FALSE(view.EnvelopePointSelected(1));
    // With Shift the new point is selected, and row 2 is the top level.
    Press(300, 2, S::Double | S::Shift);
    ASSERT_EQ(Curve().Count(), 4);
    EXPECT_EQ(Curve().Item(2).value, 32768);
    EXPECT_TRUE(view.EnvelopePointSelected(2));
    // Column 460 lies past the sample's end at 441, so nothing is added.
    Press(460, 13, S::Double); // past the sample
    EXPECT_EQ(Curve().Count(), 4);
}

TEST_F(VxArrangerEnvelope, DoubleClickDeletesOnlyInnerPointsOfThreeOrMore)
{
    // A double click on either end point does not delete it.
    Press(0, 13, S::Double);
    Press(441, 13, S::Double);
    EXPECT_EQ(Curve().Count(), 2);
    // The first double click adds a point at column 200 and the second deletes it, since the curve
    // then had three points.
    Press(200, 25, S::Double);
    Press(200, 25, S::Double);
    EXPECT_EQ(Curve().Count(), 2);
}

TEST_F(VxArrangerEnvelope, PointIsDraggedBetweenItsNeighbours)
{
    Press(200, 25, S::Double);
    std::vector<std::int32_t> volumes;
    view.OnVolumeInfo = [&](std::int32_t v) { volumes.push_back(v); };
    // Row 24 at column 201 still reaches the point at row 25, column 200.
    ASSERT_EQ(view.TrackMouseDown(0, columns, kStrip, 201, 24, S::Left), TVxTrackAction::EnvelopePoint);
    view.TrackMouseMove(columns, kStrip, 300, 2, S::Left);
    EXPECT_EQ(Curve().Item(1).position, 30000);
    EXPECT_EQ(Curve().Item(1).value, 32768);
    // A point cannot reach its right neighbour at 44100, so it is held one frame before it.
    view.TrackMouseMove(columns, kStrip, 700, 13, S::Left);
    EXPECT_EQ(Curve().Item(1).position, 44099);
    view.TrackMouseUp(columns, kStrip, 700, 13, S::None);
    // The volume reported first is the level at the press, 0, and the next is the level after the
    // first move.
    EXPECT_EQ(volumes.front(), 0);
    EXPECT_EQ(volumes.at(1), 32768);
}

TEST_F(VxArrangerEnvelope, EndPointsKeepTheirPositions)
{
    // Dragging the last point changes its level to the top but not its position, and no point is
    // added.
    Drag(0, 441, 13, 300, 2);
    ASSERT_EQ(Curve().Count(), 2);
    EXPECT_EQ(Curve().Last().position, kSecond);
    EXPECT_EQ(Curve().Last().value, 32768);
}

TEST_F(VxArrangerEnvelope, PointSelectionRules)
{
    Press(100, 25, S::Double);
    Press(200, 25, S::Double);
    Press(300, 25, S::Double); // points 0, 100, 200, 300, 441 (columns)
    const auto selection = [&] {
        std::vector<bool> s;
        for (std::int32_t i = 0; i < Curve().Count(); ++i)
            s.push_back(view.EnvelopePointSelected(i));
        return s;
    };
    // A plain press selects only that point. Shift selects from the last pressed point to this
    // one, which is points 1..3, and Ctrl toggles one point. A plain press on a selected point
    // keeps the selection, and on an unselected point selects it alone.
    Press(100, 25, S::None);
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 1, 0, 0, 0 }));
    Press(300, 25, S::Shift);
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 1, 1, 1, 0 }));
    Press(200, 25, S::Ctrl);
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 1, 0, 1, 0 }));
    Press(100, 25, S::None); // already selected: stays as it is
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 1, 0, 1, 0 }));
    Press(200, 25, S::None);
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 0, 1, 0, 0 }));
    // A band over empty envelope space selects what it covers.
    view.TrackMouseDown(0, columns, kStrip, 150, 30, S::Left);
    view.TrackMouseMove(columns, kStrip, 320, 20, S::Left);
    view.TrackMouseUp(columns, kStrip, 320, 20, S::None);
    EXPECT_EQ(selection(), (std::vector<bool> { 0, 0, 1, 1, 0 }));
}

TEST_F(VxArrangerEnvelope, SampleWithCutsCannotBeEdited)
{
    // Once the sample has a cut, its envelope cannot be edited: the cursor shows no drop and a
    // double click adds nothing.
    sample->Cuts().Add(1000, 1000);
    sample->CutListChanged();
    EXPECT_EQ(view.HitTest(0, columns, kStrip, 100, 25).cursor, TVxArrCursor::NoDrop);
    Press(100, 25, S::Double);
    EXPECT_EQ(Curve().Count(), 2);
}

TEST_F(VxArrangerEnvelope, EditModeDoesNotMoveSamples)
{
    // In edit mode a drag over the body does not move the sample.
    Drag(0, 200, 20, 600, 20);
    EXPECT_EQ(sample->StartTime(), 0);
}

} // namespace
} // namespace vx
