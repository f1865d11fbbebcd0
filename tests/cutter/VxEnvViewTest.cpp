/*
 * Tests the envelope editor view over an envelope that starts with three points at gain 16384.
 * Each test drives the view through mouse calls, NewPoint, DeleteAt, the scaling steps, Reset and
 * Clear. It then checks the points, their selection, and how often OnEditing fired: once per
 * finished edit, never for selecting alone.
 */
#include "cutter/VxEnvView.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace vx {
namespace {

using TPoints = std::vector<std::pair<std::int32_t, std::int32_t>>;

// 100 columns over frames 0 .. 10000 (column x shows frame 100 × x) and 33 rows over gains
// 0 .. 32768 (row y shows 32768 − 1024 × y: unity on row 16).
class EnvelopeView : public testing::Test {
protected:
    void SetUp() override
    {
        // The last value is the gain Reset gives its two end points.
        m_envelope.SetRange(0, 10000, 0, 32768, 16384);
        m_envelope.Points().Add(0, 16384);
        m_envelope.Points().Add(5000, 16384);
        m_envelope.Points().Add(10000, 16384);
        m_view.SetEnvelope(&m_envelope);
        m_view.SetSize(100, 33);
        m_view.SetDisplayRange(0, 10000);
        // Counts finished edits, the undo steps the view reports.
        m_view.OnEditing = [this] { ++m_edits; };
    }

    TPoints Points() const
    {
        TPoints out;
        for (const TVxEnvelopePoint& point : m_envelope.Points().Points())
            out.emplace_back(point.Position(), point.Value());
        return out;
    }
    std::vector<bool> Selected() const
    {
        std::vector<bool> out;
        for (const TVxEnvelopePoint& point : m_envelope.Points().Points())
            out.push_back(point.Selected());
        return out;
    }

    TVxEnvelope m_envelope;
    TVxEnvelopeView m_view;
    int m_edits = 0;
};

TEST_F(EnvelopeView, RowsMapGainsFromTheBottomToTheTop)
{
    // 16384 maps to row 32 - 16384 / 1024 = 16. Gains outside 0 .. 32768 and rows outside 0 .. 32
    // are held to the edges.
    const std::pair<std::int32_t, int> toRow[]
        = { { 0, 32 }, { 16384, 16 }, { 32768, 0 }, { 40000, 0 }, { -1, 32 } };
    for (const auto& [value, row] : toRow)
        EXPECT_EQ(m_view.ValueToY(value), row) << value;
    const std::pair<int, std::int32_t> toValue[]
        = { { 16, 16384 }, { 0, 32768 }, { 32, 0 }, { -5, 32768 }, { 40, 0 } };
    for (const auto& [row, value] : toValue)
        EXPECT_EQ(m_view.YToValue(row), value) << row;
}

TEST_F(EnvelopeView, APressedPointIsSelectedAloneAndDraggedBetweenItsNeighbours)
{
    // Column 51 and row 15 land near the middle point at (5000, 16384), so the press takes index
    // 1.
    EXPECT_EQ(m_view.MouseDown(51, 15, false, false), 1);
    EXPECT_EQ(Selected(), (std::vector<bool> { false, true, false }));
    EXPECT_EQ(m_edits, 0) << "selecting is no edit";
    // Column 60 is frame 6000, and row 0 is gain 32768.
    m_view.MouseMove(60, 0);
    EXPECT_EQ(Points(), (TPoints { { 0, 16384 }, { 6000, 32768 }, { 10000, 16384 } }));
    // Column 200 lies past the range. The point stops at 9999, one frame before its right
    // neighbour, and row 32 sets the gain to 0.
    m_view.MouseMove(200, 32);
    m_view.MouseUp(200, 32);
    EXPECT_EQ(Points(), (TPoints { { 0, 16384 }, { 9999, 0 }, { 10000, 16384 } }));
    EXPECT_EQ(m_edits, 1) << "one undo step per drag";
    m_view.MouseMove(10, 10);
    // After MouseUp no point is being dragged any more.
    EXPECT_EQ(m_view.DraggedPoint(), -1);
}

TEST_F(EnvelopeView, CtrlTogglesTheSelectionAndAPressOnEmptySpaceClearsIt)
{
    // Ctrl presses toggle single points: first on, last on, then last off again.
    m_view.MouseDown(0, 16, true, false);
    m_view.MouseUp(0, 16);
    m_view.MouseDown(100, 16, true, false);
    m_view.MouseUp(100, 16);
    EXPECT_EQ(Selected(), (std::vector<bool> { true, false, true }));
    m_view.MouseDown(99, 17, true, false);
    m_view.MouseUp(99, 17);
    EXPECT_EQ(Selected(), (std::vector<bool> { true, false, false }));
    // A plain press on empty space hits nothing, returns -1 and clears the selection.
    EXPECT_EQ(m_view.MouseDown(30, 30, false, false), -1);
    EXPECT_EQ(Selected(), (std::vector<bool> { false, false, false }));
    EXPECT_EQ(m_edits, 0);
}

TEST_F(EnvelopeView, AnAddingPressPutsAPointThereAndDragsIt)
{
    // Column 30 and row 8 give frame 3000 and gain 32768 - 8 × 1024 = 24576. The new point is
    // inserted as index 1, between frames 0 and 5000.
    EXPECT_EQ(m_view.MouseDown(30, 8, false, true), 1);
    EXPECT_EQ(Points(), (TPoints { { 0, 16384 }, { 3000, 24576 }, { 5000, 16384 }, { 10000, 16384 } }));
    m_view.MouseMove(31, 8);
    m_view.MouseUp(31, 8);
    EXPECT_EQ(Points(), (TPoints { { 0, 16384 }, { 3100, 24576 }, { 5000, 16384 }, { 10000, 16384 } }));
    EXPECT_EQ(m_edits, 1);
    // A new point on the position of an existing one takes its place.
    EXPECT_EQ(m_view.NewPoint(50, 0), 2);
    // The count stays 4 because the point at frame 5000 was replaced, not joined.
    EXPECT_EQ(m_envelope.Points().Count(), 4);
    EXPECT_EQ(m_envelope.Points()[2].Value(), 32768);
}

TEST_F(EnvelopeView, FirstAndLastPointsStayWhenTheyMayNotMove)
{
    m_envelope.SetMoveFirstPoint(false);
    m_envelope.SetMoveLastPoint(false);
    // Both end points are pinned. Their drags move nothing and, judging by the final edit count,
    // record no step.
    m_view.MouseDown(0, 16, false, false);
    m_view.MouseMove(20, 0);
    m_view.MouseUp(20, 0);
    m_view.MouseDown(100, 16, false, false);
    m_view.MouseMove(80, 0);
    m_view.MouseUp(80, 0);
    EXPECT_EQ(Points(), (TPoints { { 0, 16384 }, { 5000, 16384 }, { 10000, 16384 } }));
    m_envelope.Points().SelectAll(true);
    // With every point selected, the pinned ends survive and only the middle one is deleted.
    EXPECT_EQ(m_view.DeleteAt(0, 0), 1) << "only the middle point goes";
    EXPECT_EQ(Points(), (TPoints { { 0, 16384 }, { 10000, 16384 } }));
    EXPECT_EQ(m_edits, 1);
}

TEST_F(EnvelopeView, DeleteTakesTheSelectedPointsElseThePointUnderThePointer)
{
    // Nothing is selected and no point lies under the pointer, so nothing is deleted.
    EXPECT_EQ(m_view.DeleteAt(30, 30), 0);
    EXPECT_EQ(m_edits, 0) << "nothing deleted, no undo step";
    EXPECT_EQ(m_view.DeleteAt(50, 16), 1);
    EXPECT_EQ(Points(), (TPoints { { 0, 16384 }, { 10000, 16384 } }));
    m_envelope.Points().SelectAll(true);
    // With every point selected the pointer position is ignored and all points are deleted.
    EXPECT_EQ(m_view.DeleteAt(50, 16), 2);
    EXPECT_EQ(m_envelope.Points().Count(), 0);
    EXPECT_EQ(m_edits, 2);
}

TEST_F(EnvelopeView, ScalingStepsTheSelectedGainsByOneDecibelWithinTheRange)
{
    m_envelope.Points().SetPoint(2, 10000, 32000);
    // Nothing is selected, so every point is scaled.
    m_view.ScaleUp();
    // 16384 × 10^(1/20) = 18383.05; 32000 × 1.122 is held at 32768.
    EXPECT_EQ(Points(), (TPoints { { 0, 18383 }, { 5000, 18383 }, { 10000, 32768 } }));
    m_envelope.Points().SetSelected(1, true);
    // Only point 1 is selected now, and 18383 × 10^(-1/20) brings it back to 16384.
    m_view.ScaleDown();
    EXPECT_EQ(Points(), (TPoints { { 0, 18383 }, { 5000, 16384 }, { 10000, 32768 } }));
    EXPECT_EQ(m_edits, 2);
}

TEST_F(EnvelopeView, ResetAndClearRecordAStepEach)
{
    m_view.Clear();
    EXPECT_EQ(m_envelope.Points().Count(), 0);
    // Reset leaves one point at each end of the range at the default gain.
    m_view.Reset();
    EXPECT_EQ(Points(), (TPoints { { 0, 16384 }, { 10000, 16384 } }));
    EXPECT_EQ(m_edits, 2);
}

TEST(EnvelopeViewLifetime, AnEnvelopeThatGoesAwayIsDropped)
{
    TVxEnvelopeView view;
    {
        TVxEnvelope envelope;
        view.SetEnvelope(&envelope);
    }
    // The envelope was destroyed while attached, and the view no longer points at it.
    EXPECT_EQ(view.Envelope(), nullptr);
    EXPECT_EQ(view.MouseDown(0, 0, false, true), -1);
}

} // namespace
} // namespace vx
