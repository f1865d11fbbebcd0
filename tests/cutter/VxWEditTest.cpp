/*
 * Drives a TVxWaveEditor without a window, through its mouse calls (MouseDown, MouseMove, MouseUp)
 * and setters, and checks what it reports. The WaveEditor fixture gives every test the same view:
 * 100 frames per column, markers A and B, an active span, snapping off, a cut list, and handlers
 * that record each OnSelecting, OnSelectEnd and popup call. The tests cover how a selection is
 * clamped, how the press column picks a drag mode, how cuts move and resize between their
 * neighbours, and hints and cursors. They also cover zoom bands, dragging marker A, snapping,
 * which columns are active, and the peak and envelope arithmetic. The WaveEditorLoading fixture
 * writes small mono waves into a temporary folder and loads them, checking both refusals and the
 * state after a load and after a release.
 */
#include "cutter/VxWEdit.h"

#include "core/VxDispData.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

// A view of 1000 columns over frames 0 .. 100000: one column is 100 frames, column x shows frame
// 100 × x. A and B stand at columns 100 and 900.
constexpr int kWidth = 1000;
// With kWidth this gives 100000 ÷ 1000 = 100 frames per column.
constexpr std::int32_t kFrames = 100000;
constexpr std::int32_t kA = 10000;
constexpr std::int32_t kB = 90000;

class WaveEditor : public testing::Test {
protected:
    // Every test starts from these settings and may change them, so the column-to-frame mapping in
    // the test comments holds only until a test changes the width, range or zoom.
    void SetUp() override
    {
        m_editor.SetDrawableWidth(kWidth);
        m_editor.SetRange(0, kFrames);
        m_editor.SetMarkerA(kA);
        m_editor.SetMarkerB(kB);
        m_editor.SetActiveSpan(kA, kB);
        // With snapping off, a pointer at column x gives exactly frame 100 × x; the snap test
        // turns it back on itself.
        m_editor.SetSnapToGrid(false);
        m_editor.SetCutList(&m_cuts);
        // Each handler appends to its own vector, so a test can check both what was reported and
        // how often.
        m_editor.OnSelecting = [this](std::int32_t s, std::int32_t e) { m_selecting.emplace_back(s, e); };
        m_editor.OnSelectEnd = [this](std::int32_t s, std::int32_t e) { m_selectEnds.emplace_back(s, e); };
        m_editor.OnSelectPopup = [this](int x) { m_popups.push_back(x); };
    }

    // One move between press and release lets the editor see a drag; the release comes at the
    // moved-to column.
    void Drag(int from, int to)
    {
        m_editor.MouseDown(from);
        m_editor.MouseMove(to);
        m_editor.MouseUp(to);
    }

    std::pair<std::int32_t, std::int32_t> Selection() const
    {
        return { m_editor.SelStart(), m_editor.SelEnd() };
    }

    // m_cuts is declared before m_editor, so it is destroyed after the editor and stays valid for
    // as long as the editor holds its pointer.
    TVxCutList m_cuts;
    TVxWaveEditor m_editor;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_selecting;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_selectEnds;
    std::vector<int> m_popups;
};

TEST_F(WaveEditor, ASelectionIsClampedSwappedAndDroppedBelowOneFrame)
{
    struct Case {
        bool corral;
        std::int32_t start;
        std::int32_t end;
        std::int32_t wantStart;
        std::int32_t wantEnd;
    };
    const Case cases[] = {
        { true, 20000, 30000, 20000, 30000 },
        { true, 30000, 20000, 20000, 30000 }, // reversed ends are swapped
        { true, 5000, 20000, kA, 20000 }, // held inside A .. B
        { true, 80000, 95000, 80000, kB },
        { true, 0, 5000, -1, -1 }, // both ends land on A: nothing left
        { true, 50000, 50000, -1, -1 },
        { true, 50000, 50001, 50000, 50001 }, // one frame is a selection
        { true, -1, 5000, -1, -1 },
        { false, 5000, 20000, 5000, 20000 }, // without the corral: the range
        { false, 95000, 200000, 95000, kFrames },
        { false, -20, 10, -1, -1 },
    };
    // Every case reuses the same editor and sets the corral again. Example: {true, 80000, 95000}:
    // 95000 lies past B, so the end is held at 90000 and the result is 80000 .. 90000.
    for (const Case& c : cases) {
        m_editor.SetCorralLocator(c.corral);
        m_editor.SetSelection(c.start, c.end);
        EXPECT_EQ(Selection(), std::make_pair(c.wantStart, c.wantEnd)) << c.start << ".." << c.end;
    }
}

TEST_F(WaveEditor, AClickWithoutDragClearsTheSelectionAndEndsWithMinusOne)
{
    m_editor.SetSelection(20000, 40000);
    // Column 600 (frame 60000) lies outside the zones of the 20000 .. 40000 selection, so this
    // press starts a new selection, and a release with no move in between leaves none.
    m_editor.MouseDown(600);
    m_editor.MouseUp(600);
    EXPECT_FALSE(m_editor.HasSelection());
    ASSERT_EQ(m_selectEnds.size(), 1u);
    EXPECT_EQ(m_selectEnds[0], std::make_pair(-1, -1));
    EXPECT_TRUE(m_popups.empty());
    // Once the button is released the editor is back to no drag.
    EXPECT_EQ(m_editor.Drag(), TVxWaveDrag::None);
}

TEST_F(WaveEditor, DraggingSelectsFromThePressToThePointerWithinAAndB)
{
    struct Case {
        int from;
        int to;
        std::int32_t wantStart;
        std::int32_t wantEnd;
    };
    // Example: a press at 500 and pointer at 950 gives frames 50000 .. 95000, and the end is held
    // at B, giving 50000 .. 90000.
    const Case cases[] = {
        { 200, 400, 20000, 40000 }, { 400, 200, 20000, 40000 }, // dragged to the left
        { 500, 950, 50000, kB }, // past B
        { 500, -40, kA, 50000 }, // past A and out of the control
        { 50, 300, kA, 30000 }, // a press left of A is held at A
    };
    for (const Case& c : cases) {
        // Clearing first keeps each press from landing in the previous case's selection zones,
        // where it would resize or move instead of selecting.
        m_editor.ClearSelection();
        Drag(c.from, c.to);
        EXPECT_EQ(Selection(), std::make_pair(c.wantStart, c.wantEnd)) << c.from << " -> " << c.to;
        // The final OnSelectEnd call carries the same clamped selection.
        EXPECT_EQ(m_selectEnds.back(), std::make_pair(c.wantStart, c.wantEnd));
    }
}

TEST_F(WaveEditor, APressPicksResizeMoveOrNewByTheZonesAroundTheSelectionEdges)
{
    // Selection 20000 .. 40000 lies on columns 200 .. 400: the start's zone is 197 .. 202, the
    // end's 398 .. 403.
    struct Case {
        int x;
        TVxWaveDrag want;
    };
    const Case cases[] = {
        { 196, TVxWaveDrag::NewSelection },
        { 197, TVxWaveDrag::ResizeStart },
        { 202, TVxWaveDrag::ResizeStart },
        { 203, TVxWaveDrag::MoveSelection },
        { 397, TVxWaveDrag::MoveSelection },
        { 398, TVxWaveDrag::ResizeEnd },
        { 403, TVxWaveDrag::ResizeEnd },
        { 404, TVxWaveDrag::NewSelection },
    };
    for (const Case& c : cases) {
        // The selection is set again each time because a release after a press with no move can
        // clear it.
        m_editor.SetSelection(20000, 40000);
        EXPECT_EQ(m_editor.MouseDown(c.x), c.want) << c.x;
        // Releasing ends the drag so the next press is read afresh.
        m_editor.MouseUp(c.x);
    }
}

TEST_F(WaveEditor, ResizingAStartPastTheEndSwapsTheEnds)
{
    m_editor.SetSelection(20000, 40000);
    // The press at 200 resizes the start; it reaches 50000, past the end at 40000, so the ends
    // swap to 40000 .. 50000.
    Drag(200, 500);
    EXPECT_EQ(Selection(), std::make_pair(40000, 50000));
    m_editor.SetSelection(20000, 40000);
    // The press at 400 resizes the end; it reaches column 100 (A, 10000), below the start at
    // 20000, so the ends swap to 10000 .. 20000.
    Drag(400, 100);
    EXPECT_EQ(Selection(), std::make_pair(kA, 20000));
}

TEST_F(WaveEditor, MovingASelectionKeepsItsLengthInsideAAndB)
{
    struct Case {
        int to;
        std::int32_t wantStart;
        std::int32_t wantEnd;
    };
    const Case cases[] = {
        { 350, 25000, 45000 }, { 990, 70000, kB }, // stops with its end on B
        { 0, kA, 30000 }, // stops with its start on A
    };
    for (const Case& c : cases) {
        m_editor.SetSelection(20000, 40000);
        // The press at 300 is inside the selection, so it moves it. Moving to 350 shifts it by
        // 5000 frames. Moving to 990 would shift the end to 109000, so the selection stops with
        // its end on B (90000), keeping its 20000 frames. Moving to 0 stops with the start on A.
        Drag(300, c.to);
        EXPECT_EQ(Selection(), std::make_pair(c.wantStart, c.wantEnd)) << c.to;
    }
    // A move that changes the selection never asks for the popup.
    EXPECT_TRUE(m_popups.empty());
}

TEST_F(WaveEditor, AMovePressThatDoesNotMoveAsksForTheSelectionPopup)
{
    m_editor.SetSelection(20000, 40000);
    m_editor.MouseDown(300);
    m_editor.MouseUp(300);
    // A press in the move zone with no movement leaves the selection as it was and reports the
    // press column to the popup handler.
    EXPECT_EQ(Selection(), std::make_pair(20000, 40000));
    EXPECT_EQ(m_popups, std::vector<int> { 300 });
    EXPECT_EQ(m_selectEnds.back(), std::make_pair(20000, 40000));
}

TEST_F(WaveEditor, APressOnACutSelectsItAndADragMovesTheCutUpToItsNeighbours)
{
    ASSERT_TRUE(m_cuts.Add(30000, 10000));
    ASSERT_TRUE(m_cuts.Add(60000, 5000));
    std::vector<std::int32_t> changing;
    m_editor.OnCutChanging = [&](std::int32_t index) {
        changing.push_back(index);
        EXPECT_EQ(m_cuts.Item(index).start, 30000) << "told before the change";
    };
    // Cut 0 covers columns 300 .. 400, so a press at 350 selects the cut's frames and picks a
    // move.
    EXPECT_EQ(m_editor.MouseDown(350), TVxWaveDrag::MoveSelection);
    EXPECT_EQ(Selection(), std::make_pair(30000, 40000));
    EXPECT_EQ(m_editor.SelectedCut(), 0);
    // Moving 450 columns would shift the cut by 45000 frames, to 75000 .. 85000; the next cut at
    // 60000 stops it.
    m_editor.MouseMove(800);
    m_editor.MouseUp(800);
    // The next cut starts at 60000: the moved cut ends there.
    EXPECT_EQ(Selection(), std::make_pair(50000, 60000));
    // OnCutChanging is called once, with the cut's index, and the handler sees the start before it
    // changes.
    EXPECT_EQ(changing, std::vector<std::int32_t> { 0 });
    EXPECT_EQ(m_cuts.Item(0).start, 50000);
    EXPECT_EQ(m_cuts.Item(0).length, 10000);

    // The second cut dragged left stops at the end of the first (50000 + 10000).
    m_editor.OnCutChanging = nullptr;
    // Cut 1 covers columns 600 .. 650. Dragged left it is stopped by cut 0's end at 60000, where
    // it already starts, so it stays put.
    Drag(620, 0);
    EXPECT_EQ(m_cuts.Item(1).start, 60000);
    EXPECT_EQ(m_cuts.Item(1).length, 5000);
    Drag(620, 950);
    // Dragged right it stops with its end on B, so its start becomes 90000 − 5000.
    EXPECT_EQ(m_cuts.Item(1).start, kB - 5000);
}

TEST_F(WaveEditor, ResizingACutKeepsItOffItsNeighbour)
{
    ASSERT_TRUE(m_cuts.Add(30000, 10000));
    ASSERT_TRUE(m_cuts.Add(60000, 5000));
    // A selection that matches a cut's bounds exactly makes that cut the selected one.
    m_editor.SetSelection(30000, 40000);
    ASSERT_EQ(m_editor.SelectedCut(), 0);
    // The press at 400 resizes the end. The pointer at 800 would give 80000, but the end stops at
    // cut 1's start (60000), so the length becomes 30000.
    Drag(400, 800);
    EXPECT_EQ(m_cuts.Item(0).start, 30000);
    EXPECT_EQ(m_cuts.Item(0).length, 30000);
    EXPECT_EQ(m_cuts.Item(1).start, 60000);
}

TEST_F(WaveEditor, AClickOnACutLeavesItAndAsksForThePopup)
{
    ASSERT_TRUE(m_cuts.Add(30000, 10000));
    bool changed = false;
    m_editor.OnCutChanging = [&](std::int32_t) { changed = true; };
    m_editor.MouseDown(350);
    m_editor.MouseUp(350);
    EXPECT_FALSE(changed);
    EXPECT_EQ(m_popups, std::vector<int> { 350 });
    EXPECT_EQ(m_editor.SelectedCut(), 0);
    // After the click the cut is still both selected and pressed.
    EXPECT_EQ(m_editor.PressedCut(), 0);
}

TEST_F(WaveEditor, HintsNameWhatLiesUnderThePointer)
{
    ASSERT_TRUE(m_cuts.Add(60000, 5000));
    m_editor.SetSelection(20000, 40000);
    m_editor.SetHint("Wave");
    const std::pair<int, std::string> cases[] = {
        { 200, "Resize Selection" },
        { 401, "Resize Selection" },
        { 300, "Move Selection" },
        { 620, "Skiped Region" },
        { 100, "Edit Markers" }, // marker A
        { 700, "Wave" },
    };
    // Column 401 lies inside the end zone (398 .. 403), column 620 inside the cut (columns 600 ..
    // 650), and column 100 on marker A. Column 700 lies on none of these, so the text given to
    // SetHint is returned.
    for (const auto& [x, hint] : cases)
        EXPECT_EQ(m_editor.HintAt(x), hint) << x;
    EXPECT_EQ(m_editor.CursorAt(300), TVxWaveCursor::Move);
    EXPECT_EQ(m_editor.CursorAt(200), TVxWaveCursor::SizeHorizontal);
    m_editor.SetZoom(true);
    // In zoom mode a column with nothing under it shows the magnifier.
    EXPECT_EQ(m_editor.CursorAt(700), TVxWaveCursor::Magnifier);
}

TEST_F(WaveEditor, AZoomBandShowsTheDraggedSpanWithAutoZoom)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> zooming;
    std::vector<std::pair<std::int32_t, std::int32_t>> zoomEnds;
    m_editor.OnZooming = [&](std::int32_t s, std::int32_t e) { zooming.emplace_back(s, e); };
    m_editor.OnZoomEnd = [&](std::int32_t s, std::int32_t e) { zoomEnds.emplace_back(s, e); };
    m_editor.SetZoom(true);
    m_editor.SetSelection(20000, 40000);
    // In zoom mode a press inside the selection starts a zoom band, not a move.
    EXPECT_EQ(m_editor.MouseDown(300), TVxWaveDrag::ZoomBand);
    m_editor.MouseMove(200);
    // While dragging, the band is reported in press-then-pointer order, unsorted, and so are its
    // two columns.
    EXPECT_EQ(zooming.back(), std::make_pair(30000, 20000));
    EXPECT_EQ(m_editor.ZoomBandFrom(), 300);
    EXPECT_EQ(m_editor.ZoomBandTo(), 200);
    m_editor.MouseUp(200);
    // On release the band is sorted, and the display range takes it; AutoZoom has not been turned
    // off at this point.
    EXPECT_EQ(zoomEnds.back(), std::make_pair(20000, 30000));
    EXPECT_EQ(m_editor.DispMinX(), 20000);
    EXPECT_EQ(m_editor.DispMaxX(), 30000);
    EXPECT_EQ(Selection(), std::make_pair(20000, 40000)) << "a zoom leaves the selection";

    // Never fewer frames than columns: a 3-column band (30 frames now) shows 1000 frames.
    m_editor.SetAutoZoom(false);
    m_editor.MouseDown(100);
    m_editor.MouseUp(103);
    // After the first zoom, 20000 .. 30000 is shown on 1000 columns, 10 frames each. Column 100 is
    // frame 21000, and the 30-frame band widens to 1000 frames, giving 21000 .. 22000.
    EXPECT_EQ(zoomEnds.back(), std::make_pair(21000, 22000));
    EXPECT_EQ(m_editor.DispMinX(), 20000) << "without AutoZoom the range stays";
}

TEST_F(WaveEditor, APressOnMarkerADragsTheLineInsteadOfSelecting)
{
    int begins = 0;
    int ends = 0;
    m_editor.OnTrackBegin = [&] { ++begins; };
    m_editor.OnTrackEnd = [&] { ++ends; };
    // Column 101 lies next to marker A (column 100), so the press grabs the marker line.
    EXPECT_EQ(m_editor.MouseDown(101), TVxWaveDrag::PanelLine);
    m_editor.MouseMove(150);
    m_editor.MouseUp(160);
    // The release column 160 sets A to 16000. Dragging the line makes no selection and reports no
    // OnSelectEnd, and OnTrackBegin and OnTrackEnd fire once each.
    EXPECT_EQ(m_editor.MarkerA(), 16000);
    EXPECT_FALSE(m_editor.HasSelection());
    EXPECT_TRUE(m_selectEnds.empty());
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
}

TEST_F(WaveEditor, PressesOutsideTheControlOrWithoutWidthAreIgnored)
{
    EXPECT_EQ(m_editor.MouseDown(-1), TVxWaveDrag::None);
    // Columns run from 0 to kWidth − 1, so both -1 and kWidth lie outside the control.
    EXPECT_EQ(m_editor.MouseDown(kWidth), TVxWaveDrag::None);
    m_editor.SetDrawableWidth(0);
    // With no drawable width, every column is refused.
    EXPECT_EQ(m_editor.MouseDown(0), TVxWaveDrag::None);
    m_editor.MouseUp(0);
    EXPECT_TRUE(m_selectEnds.empty());
}

TEST_F(WaveEditor, TheSelectionEdgesAreSnapTargetsOnlyBetweenDrags)
{
    m_editor.SetSnapToGrid(true);
    m_editor.SetSelection(20000, 40000);
    // Column 202 is pulled to the selection's start at column 200; column 404, four columns past
    // the end, is not pulled.
    EXPECT_EQ(m_editor.SnapPosition(202), 20000);
    EXPECT_EQ(m_editor.SnapPosition(404), 40400) << "beyond SnapRange";
    // Dragging marker A snaps it to the selection's start.
    m_editor.MouseDown(100);
    m_editor.MouseMove(198);
    m_editor.MouseUp(198);
    // Column 198 lies near the selection's start, so marker A snaps to 20000.
    EXPECT_EQ(m_editor.MarkerA(), 20000);
    // While the selection itself is dragged its edges do not pull.
    m_editor.MouseDown(300);
    // The selection is being dragged here, so its own edges do not pull, and column 202 gives
    // plain 20200.
    EXPECT_EQ(m_editor.SnapPosition(202), 20200);
    m_editor.MouseUp(300);
    m_editor.SetSnapToGrid(false);
    EXPECT_EQ(m_editor.SnapPosition(202), 20200);
}

TEST_F(WaveEditor, AColumnIsActiveInsideTheSpanAndOutsideEveryCut)
{
    // The cut covers frames 30000 .. 40000, which is columns 300 .. 399. Active columns run from A
    // (100) to B (900) inclusive, minus those cut columns.
    ASSERT_TRUE(m_cuts.Add(30000, 10000));
    const std::pair<int, bool> cases[] = {
        { 50, false }, // before A
        { 100, true }, // A itself
        { 200, true },
        { 300, false }, // first frame of the cut
        { 399, false }, // its last column
        { 400, true }, // the frame after the cut
        { 900, true }, // B itself
        { 901, false },
    };
    for (const auto& [x, active] : cases) {
        EXPECT_EQ(m_editor.ColumnActive(x), active) << x;
        // ColumnColor gives one value for every active column and another for every inactive one.
        EXPECT_EQ(m_editor.ColumnColor(x), active ? 16776960u : 8421376u) << x;
    }

    // Two peak columns per pixel (a screen of two device pixels per pixel): 50 frames a column.
    m_editor.SetPeakResolution(2);
    EXPECT_EQ(m_editor.PeakView().width, 2 * kWidth);
    for (const auto& [x, active] : { std::pair { 199, false }, { 200, true }, { 599, true }, { 600, false } })
        EXPECT_EQ(m_editor.ColumnActive(x), active) << "peak column " << x;
    m_editor.SetPeakResolution(1);

    // With no active span, no column is active.
    m_editor.SetActiveSpan(-1, -1);
    EXPECT_FALSE(m_editor.ColumnActive(200));
}

TEST(WaveEditorPeaks, EnvelopeScalingTruncatesTowardZeroAndClamps)
{
    struct Case {
        std::int32_t value;
        std::int32_t gain;
        std::int16_t want;
    };
    const Case cases[] = {
        { 1000, 16384, 1000 },
        { 1000, 8192, 500 },
        { -1001, 8192, -500 }, // −500.5 truncated toward zero
        { 1001, 8192, 500 },
        { 3, 5461, 0 }, // 16383 ÷ 16384
        { -3, 5461, 0 },
        { 30000, 32768, 32767 },
        { -20000, 32768, -32768 },
        { 12345, 0, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScalePeak(c.value, c.gain), c.want) << c.value << " x " << c.gain;
}

TEST(WaveEditorPeaks, TheEnvelopeValueFollowsTheFadeListRule)
{
    TVxEnvelopePointList points;
    // With fewer than two points there is no line, and the value is 0.
    EXPECT_EQ(EnvelopeValueAt(points, 10), 0);
    points.Add(0, 16384);
    EXPECT_EQ(EnvelopeValueAt(points, 10), 0) << "one point draws no line";
    points.Add(1000, 0);
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        { -1, 0 }, // before the first point
        { 0, 16384 }, { 500, 8192 }, { 999, 17 }, // 16384 + (−16384 × 999 ÷ 1000 = −16367.616, truncated)
        { 1000, 0 }, { 2000, -16384 }, // the line goes on past the last point
    };
    for (const auto& [position, want] : cases)
        EXPECT_EQ(EnvelopeValueAt(points, position), want) << position;
}

// ---- loading a wave ----------------------------------------------------------------------------------

class WaveEditorLoading : public testing::Test {
protected:
    // Writes a 16-bit mono wave whose frames alternate −level (even frames) and +level (odd
    // frames), so any span of two or more frames peaks at ±level. The cast stores −level as its
    // two's-complement bit pattern.
    std::string WriteWave(const std::string& name, int rate, int frames, std::int16_t level)
    {
        test::Bytes audio;
        for (int i = 0; i < frames; ++i)
            test::PutU16(audio, static_cast<std::uint16_t>(i % 2 ? level : -level));
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, test::SimpleWave(16, 1, rate, audio));
        return path;
    }

    test::TempDir m_dir;
};

TEST_F(WaveEditorLoading, AWaveShorterThanTheScreenIsRefused)
{
    TVxEnhancedWave wave;
    // 999 frames is one fewer than the screen width of 1000.
    wave.SetFileName(WriteWave("short.wav", 8000, 999, 1000));
    TVxWaveEditor editor;
    editor.SetScreenWidth(1000);
    try {
        editor.SetWave(wave);
        FAIL() << "no error";
    } catch (const EVxWaveEditError& error) {
        EXPECT_STREQ(error.what(), "File must contain at least 1000 Samples");
    }
    // After the refusal the editor holds no wave: it has no name, marker A is -1 and there is no
    // active span.
    EXPECT_TRUE(editor.DisplayWaveName().empty());
    EXPECT_EQ(editor.MarkerA(), -1);
    EXPECT_EQ(editor.ActiveStart(), -1);
}

TEST_F(WaveEditorLoading, AWaveWithoutDisplayDataIsRefused)
{
    // 3000 Hz lies below what the display data describes.
    TVxEnhancedWave wave;
    wave.SetFileName(WriteWave("slow.wav", 3000, 6000, 1000));
    TVxWaveEditor editor;
    editor.SetScreenWidth(100);
    try {
        editor.SetWave(wave);
        FAIL() << "no error";
    } catch (const EVxWaveEditError& error) {
        EXPECT_STREQ(error.what(), "Unable to create Display Data");
    }
    EXPECT_TRUE(editor.DisplayWaveName().empty());
    EXPECT_EQ(editor.MarkerB(), -1);
    // No display data reference is left behind after the failed load.
    EXPECT_EQ(DisplayDataReferences(wave.FileName()), 0);
}

TEST_F(WaveEditorLoading, LoadingSetsTheLinesAndSpanAndReleasingKeepsTheUsersPeakFile)
{
    TVxEnhancedWave wave;
    // 16000 frames at 8000 Hz; the wave's start and end positions become marker A, marker B, the
    // locator and the active span.
    wave.SetFileName(WriteWave("take.wav", 8000, 16000, 8000));
    wave.SetStartPos(2000);
    wave.SetEndPos(12000);
    TVxWaveEditor editor;
    editor.SetScreenWidth(100);
    editor.SetDrawableWidth(160);
    std::vector<int> progress;
    // OnGenerate is called with a percentage while the peaks are built; any call at all shows that
    // a build took place.
    editor.OnGenerate = [&](int percent, bool&) { progress.push_back(percent); };
    editor.SetWave(wave);
    EXPECT_FALSE(progress.empty()) << "the peaks were built";
    EXPECT_EQ(editor.RangeMaxX(), 16000);
    EXPECT_EQ(editor.MarkerA(), 2000);
    EXPECT_EQ(editor.MarkerB(), 12000);
    EXPECT_EQ(editor.Locator(), 2000);
    EXPECT_EQ(editor.ActiveStart(), 2000);
    EXPECT_EQ(editor.ActiveEnd(), 12000);
    // The peaks span the drawable width of 160, so each peak column covers 100 frames of the
    // 16000.
    ASSERT_EQ(editor.PeakColumns(), 160);
    // Column 10 covers frames 1000 .. 1099, which alternate ±8000.
    EXPECT_EQ(editor.Peak(10).maxLeft, 8000);
    EXPECT_EQ(editor.Peak(10).minLeft, -8000);

    // The envelope scales the peaks: half at frame 8000 (column 80) on a line from 16384 to 0.
    TVxEnvelope envelope;
    envelope.Points().Add(0, 16384);
    envelope.Points().Add(16000, 0);
    editor.SetEnvelope(&envelope);
    // Attaching the envelope sets its range to the wave's length.
    EXPECT_EQ(envelope.Range().maxPosition, 16000);
    // Column 80 starts at frame 8000, where the line from 16384 to 0 is at 8192, half of unity, so
    // ±8000 becomes ±4000.
    EXPECT_EQ(editor.Peak(80).maxLeft, 4000);
    EXPECT_EQ(editor.Peak(80).minLeft, -4000);

    const std::string sdd = FindDisplayData(wave);
    ASSERT_FALSE(sdd.empty());
    // Releasing drops the display data reference and resets the markers and locator, but leaves
    // the peak file on disk.
    editor.ReleaseWave();
    EXPECT_TRUE(std::filesystem::exists(sdd)) << "a view never deletes the user's peak file";
    EXPECT_EQ(DisplayDataReferences(wave.FileName()), 0);
    EXPECT_EQ(editor.MarkerA(), -1);
    EXPECT_EQ(editor.Locator(), -1);

    // Only a temporary file's owner asks for its peak file to go.
    editor.SetDeleteDisplayFile(true);
    editor.SetWave(wave);
    editor.ReleaseWave();
    EXPECT_FALSE(std::filesystem::exists(sdd));
}

TEST_F(WaveEditorLoading, AnEnvelopeThatGoesAwayIsDropped)
{
    TVxWaveEditor editor;
    {
        TVxEnvelope envelope;
        editor.SetEnvelope(&envelope);
        EXPECT_EQ(editor.Envelope(), &envelope);
    }
    // Once the envelope is destroyed, the editor reports no envelope rather than keeping the old
    // address.
    EXPECT_EQ(editor.Envelope(), nullptr);
}

} // namespace
} // namespace vx
