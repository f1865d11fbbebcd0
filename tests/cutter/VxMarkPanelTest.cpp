/*
 * Tests the marker panel: 100 drawable columns over frames 0 .. 10000 with snapping off, attached
 * to m_markers. Tests check how a shown span is put in order, that range and locator events fire
 * only on change, and that the locator and markers A and B are held to the range. Further tests
 * cover which item a press picks, how dragging moves it, hints and grid snapping.
 */
#include "cutter/VxMarkPanel.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace vx {
namespace {

// 100 columns over frames 0 .. 10000: column x shows frame 100 × x.
class MarkerPanel : public testing::Test {
protected:
    void SetUp() override
    {
        m_panel.SetDrawableWidth(100);
        m_panel.SetRange(0, 10000);
        // With snapping off, column x maps exactly to frame 100 × x.
        m_panel.SetSnapToGrid(false);
        m_panel.SetMarkerList(&m_markers);
    }

    void AddMarker(std::int32_t offset, bool fixed, const std::string& name)
    {
        TVxMarker marker;
        // NewID supplies an ID not yet used in the list.
        marker.ID = m_markers.NewID();
        marker.Offset = offset;
        marker.Fixed = fixed;
        marker.Visible = true;
        marker.Name = name;
        m_markers.AddMarker(marker);
    }

    TVxMarkerList m_markers;
    TVxMarkerPanel m_panel;
};

TEST_F(MarkerPanel, AShownSpanIsSwappedHeldToTheRangeAndNeverShorterThanTheColumns)
{
    struct Case {
        std::int32_t min;
        std::int32_t max;
        std::int32_t wantMin;
        std::int32_t wantMax;
    };
    // The second case's ends are swapped. The third is widened on the right to 100 frames. The
    // fourth cannot grow past 10000, so it grows left to 9900. The fifth keeps its 350-frame
    // length but is shifted to start at 0, and the last is clipped to the range.
    const Case cases[] = {
        { 0, 10000, 0, 10000 },
        { 500, 200, 200, 500 },
        { 100, 150, 100, 200 }, // at least 100 frames for 100 columns
        { 9950, 9990, 9900, 10000 }, // grown to the left at the end of the range
        { -50, 300, 0, 350 },
        { 0, 20000, 0, 10000 },
    };
    for (const Case& c : cases) {
        m_panel.SetDisplayRange(c.min, c.max);
        EXPECT_EQ(
            std::make_pair(m_panel.DispMinX(), m_panel.DispMaxX()), std::make_pair(c.wantMin, c.wantMax))
            << c.min << ".." << c.max;
    }
}

TEST_F(MarkerPanel, RangeEventsComeOncePerChange)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    m_panel.OnRangeChanged = [&](std::int32_t min, std::int32_t max) { ranges.emplace_back(min, max); };
    m_panel.SetDisplayRange(1000, 2000);
    // Repeating the same span raises no second event.
    m_panel.SetDisplayRange(1000, 2000);
    m_panel.SetRange(0, 5000); // a new range is shown whole
    m_panel.SetRange(0, 5000);
    EXPECT_EQ(ranges, (std::vector<std::pair<std::int32_t, std::int32_t>> { { 1000, 2000 }, { 0, 5000 } }));
}

TEST_F(MarkerPanel, LinesAreHeldToTheRangeAndMinusOneHidesThem)
{
    std::vector<std::int32_t> locators;
    m_panel.OnLocatorChanged = [&](std::int32_t value) { locators.push_back(value); };
    // 20000 is held to 10000, and the repeated call raises no second event.
    m_panel.SetLocator(20000);
    m_panel.SetLocator(20000);
    // A negative value hides marker A as -1.
    m_panel.SetMarkerA(-5);
    m_panel.SetMarkerB(7000);
    EXPECT_EQ(m_panel.Locator(), 10000);
    EXPECT_EQ(locators, std::vector<std::int32_t> { 10000 });
    EXPECT_EQ(m_panel.MarkerA(), -1);
    // Shrinking the range pulls marker B and the locator in to 5000.
    m_panel.SetRange(0, 5000);
    EXPECT_EQ(m_panel.MarkerB(), 5000);
    EXPECT_EQ(m_panel.Locator(), 5000);
}

TEST_F(MarkerPanel, APressOnEmptySpaceMovesTheLocatorThereInsideAAndB)
{
    m_panel.SetMarkerA(2000);
    m_panel.SetMarkerB(8000);
    int begins = 0;
    int ends = 0;
    m_panel.OnTrackBegin = [&] { ++begins; };
    m_panel.OnTrackEnd = [&] { ++ends; };
    EXPECT_EQ(m_panel.PanelMouseDown(50), TVxPanelItem::Locator);
    EXPECT_EQ(m_panel.Locator(), 5000);
    // Column 95 is frame 9500, held at B's 8000.
    m_panel.PanelMouseMove(95);
    EXPECT_EQ(m_panel.Locator(), 8000) << "held at B";
    // Column 10 is frame 1000, held at A's 2000.
    m_panel.PanelMouseUp(10);
    EXPECT_EQ(m_panel.Locator(), 2000) << "held at A";
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    m_panel.SetCorralLocator(false);
    // With corralling off, the locator goes to 1000, below A.
    m_panel.PanelMouseDown(10);
    m_panel.PanelMouseUp(10);
    EXPECT_EQ(m_panel.Locator(), 1000);
}

TEST_F(MarkerPanel, MarkersAAndBStayOnePixelApart)
{
    m_panel.SetMarkerA(2000);
    m_panel.SetMarkerB(8000);
    EXPECT_EQ(m_panel.PanelMouseDown(20), TVxPanelItem::MarkerA);
    // A, dragged toward column 95, stops at 7900, one column short of B at 8000.
    m_panel.PanelMouseUp(95);
    EXPECT_EQ(m_panel.MarkerA(), 7900);
    m_panel.SetMarkerA(2000);
    EXPECT_EQ(m_panel.PanelMouseDown(80), TVxPanelItem::MarkerB);
    // B, dragged toward column 0, stops at 2100, one column past A at 2000.
    m_panel.PanelMouseUp(0);
    EXPECT_EQ(m_panel.MarkerB(), 2100);
}

TEST_F(MarkerPanel, ListMarkersAreHitAndDraggedUnlessFixed)
{
    AddMarker(3000, false, "Verse");
    AddMarker(6000, true, "Chorus");
    m_panel.SetHint("Panel");
    // Column 31 is near enough to Verse at 3000 to show its name. Column 45 is near no marker and
    // shows the panel's own hint.
    EXPECT_EQ(m_panel.HintAt(31), "Verse");
    EXPECT_EQ(m_panel.HintAt(60), "Chorus");
    EXPECT_EQ(m_panel.HintAt(45), "Panel");
    // The fixed marker is not picked up, so the press hits nothing.
    EXPECT_EQ(m_panel.PanelMouseDown(60), TVxPanelItem::None) << "a fixed marker stays";
    EXPECT_EQ(m_panel.PanelMouseDown(30), TVxPanelItem::Marker);
    m_panel.PanelMouseMove(70);
    m_panel.PanelMouseUp(72);
    // The dragged marker passed the fixed one: the list keeps its order by offset.
    EXPECT_EQ(m_markers.Items(0).Name, "Chorus");
    EXPECT_EQ(m_markers.Items(1).Name, "Verse");
    EXPECT_EQ(m_markers.Items(1).Offset, 7200);
}

TEST_F(MarkerPanel, TheLocatorIsHitBeforeMarkerAAndSnappingFindsTheGrid)
{
    m_panel.SetLocator(5000);
    m_panel.SetMarkerA(5000);
    // The locator and A share column 50, and the locator is the one hit.
    EXPECT_EQ(m_panel.PanelHitTest(51).item, TVxPanelItem::Locator);
    EXPECT_EQ(m_panel.HintAt(51), "Edit Markers");
    m_panel.SetSnapToGrid(true);
    m_panel.SetGridWidthX(1000);
    // Column 22 is 2200, snapped to the line at 2000; column 28 is 2800, snapped to 3000.
    EXPECT_EQ(m_panel.SnapPosition(22), 2000);
    EXPECT_EQ(m_panel.SnapPosition(28), 3000);
    EXPECT_EQ(m_panel.SnapPosition(25), 2500) << "beyond SnapRange of both lines";
}

} // namespace
} // namespace vx
