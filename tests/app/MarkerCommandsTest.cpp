/*
 * Checks the marker command helpers. MarkerMenuItems picks the context menu entries for where the
 * menu opened and whether a marker lies under the mouse. DeleteMarkerQuestion words the delete
 * prompt. MarkerAForValue and MarkerBForValue place a loop marker so it stays at least one pixel's
 * worth of samples away from the other marker.
 */
#include "app/MarkerCommands.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(MarkerCommands, MenuShowsWhatFitsTheMarkerUnderTheMouse)
{
    const struct {
        TMarkerMenuPlace place;
        bool under;
        TMarkerMenuItems want;
    } cases[] = {
        { TMarkerMenuPlace::MarkerStrip, false, { true, false, false, true, true, true } },
        { TMarkerMenuPlace::MarkerStrip, true, { false, true, true, true, true, true } },
        { TMarkerMenuPlace::MarkerList, true, { false, true, true, false, false, false } },
    };
    for (const auto& c : cases) {
        const TMarkerMenuItems items = MarkerMenuItems(c.place, c.under);
        EXPECT_EQ(items.add, c.want.add);
        EXPECT_EQ(items.edit, c.want.edit);
        EXPECT_EQ(items.remove, c.want.remove);
        EXPECT_EQ(items.find, c.want.find);
        EXPECT_EQ(items.setA, c.want.setA);
        EXPECT_EQ(items.setB, c.want.setB);
    }
    EXPECT_EQ(DeleteMarkerQuestion("Verse 1"), "Delete Marker \"Verse 1\" ?");
}

TEST(MarkerCommands, LoopMarkersStayAPixelApart)
{
    // One pixel is 100 samples; B at 5000, A at 1000.
    EXPECT_EQ(MarkerAForValue(3000, 5000, 100), 3000);
    // A at 6000 would pass B at 5000, so it is held at 5000 − 100 = 4900.
    EXPECT_EQ(MarkerAForValue(6000, 5000, 100), 4900);
    EXPECT_EQ(MarkerBForValue(3000, 1000, 100), 3000);
    // B at 500 would fall below A at 1000, so it becomes 1000 + 100 = 1100.
    EXPECT_EQ(MarkerBForValue(500, 1000, 100), 1100);
}

} // namespace
} // namespace vx
