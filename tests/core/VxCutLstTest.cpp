/*
 * Tests the cut list, which keeps its segments sorted and signals around changes. The fixture
 * records OnChanging as "<" and OnChange as ">", so each test can check which events fired. The
 * tests cover the rejection of a start inside an existing segment, position lookups, a segment
 * whose end passes the top of the 32-bit range, batching with BeginUpdate and EndUpdate, capacity
 * growth, range errors and Assign.
 */
#include "core/VxCutLst.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

/// A cut list that records its events.
class CutListTest : public ::testing::Test {
protected:
    CutListTest()
    {
        list.OnChanging = [this] { events += "<"; };
        list.OnChange = [this] { events += ">"; };
    }

    std::vector<std::int32_t> Starts() const
    {
        std::vector<std::int32_t> starts;
        for (const auto& s : list.Items())
            starts.push_back(s.start);
        return starts;
    }

    TVxCutList list;
    std::string events;
};

TEST_F(CutListTest, AddKeepsTheListSortedAndRefusesAStartInsideACut)
{
    // Added out of order; the list ends up sorted by start, and the third argument lands in user.
    EXPECT_TRUE(list.Add(500, 100, 7));
    EXPECT_TRUE(list.Add(100, 50));
    EXPECT_TRUE(list.Add(300, 10));
    EXPECT_TRUE(list.Add(150, 10)); // the frame right after a cut is free
    EXPECT_FALSE(list.Add(149, 1)); // the last frame of a cut is not
    EXPECT_FALSE(list.Add(500, 5)); // nor the first
    EXPECT_FALSE(list.Add(550, 5));
    EXPECT_TRUE(list.Add(0, 10));
    EXPECT_EQ(Starts(), (std::vector<std::int32_t> { 0, 100, 150, 300, 500 }));
    EXPECT_EQ(list[4].user, 7);
    EXPECT_EQ(list[4].length, 100);
}

TEST_F(CutListTest, FindsTheIndexAfterAPositionAndTheSegmentHoldingIt)
{
    // On an empty list both lookups give −1.
    EXPECT_EQ(list.FindIndex(10), -1);
    EXPECT_EQ(list.FindSegment(10), -1);
    list.Add(100, 50);
    list.Add(300, 10);
    struct Case {
        std::int32_t position, index, segment;
    };
    // FindIndex counts segments starting at or before the position; FindSegment gives the segment
    // covering it, or −1 in a gap: 150, just past the first cut, gives index 1 and segment −1.
    const Case cases[] = { { -5, 0, -1 }, { 99, 0, -1 }, { 100, 1, 0 }, { 149, 1, 0 }, { 150, 1, -1 },
        { 299, 1, -1 }, { 300, 2, 1 }, { 309, 2, 1 }, { 310, 2, -1 }, { 1 << 30, 2, -1 } };
    for (const auto& c : cases) {
        EXPECT_EQ(list.FindIndex(c.position), c.index) << c.position;
        EXPECT_EQ(list.FindSegment(c.position), c.segment) << c.position;
    }
}

TEST_F(CutListTest, SegmentAtTheTopOfTheRangeDoesNotOverflow)
{
    // Start plus length passes the largest int32, yet the query at that value must still find the
    // segment.
    list.Add(2147483000, 2000);
    EXPECT_EQ(list.FindSegment(2147483647), 0);
    EXPECT_EQ(list.TotalLength(), 2000);
}

TEST_F(CutListTest, SingleChangesSendBothEventsAndBatchesSendOnePair)
{
    list.Add(10, 5);
    EXPECT_EQ(events, "<>");
    events.clear();
    // Within the batch only one "<" is sent, and ">" waits for the matching EndUpdate.
    list.BeginUpdate();
    list.Add(20, 5);
    list.Add(40, 5);
    list.SetStartLength(0, 11, 4);
    list.Delete(1);
    EXPECT_EQ(events, "<");
    list.EndUpdate();
    EXPECT_EQ(events, "<>");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0].start, 11);
    EXPECT_EQ(list[0].length, 4);
    list.EndUpdate(); // unmatched: ignored
    EXPECT_EQ(list.UpdateCount(), 0);
}

TEST_F(CutListTest, RefusedAddChangesNothingAndSendsNoEvent)
{
    list.Add(10, 5);
    events.clear();
    EXPECT_FALSE(list.Add(12, 1));
    EXPECT_EQ(events, "");
}

TEST_F(CutListTest, CapacityGrowsInSmallStepsAndClearEmptiesIt)
{
    // Capacity goes 0, 4, 8, 16 while small; GrowListCapacity(9) = 25 shows steps of 16 beyond
    // that, capped at kMaxListSize.
    const std::int32_t expected[] = { 4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16 };
    for (std::int32_t i = 0; i < 13; ++i) {
        list.Insert(i, TVxCutSegment { i * 10, 0, 1, 0, 0 });
        EXPECT_EQ(list.Capacity(), expected[i]) << i;
    }
    EXPECT_EQ(GrowListCapacity(0), 4);
    EXPECT_EQ(GrowListCapacity(4), 8);
    EXPECT_EQ(GrowListCapacity(8), 16);
    EXPECT_EQ(GrowListCapacity(9), 25);
    EXPECT_EQ(GrowListCapacity(kMaxListSize - 3), kMaxListSize);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST_F(CutListTest, RangeViolationsRaiseListErrors)
{
    list.Add(10, 5);
    list.Add(20, 5);
    EXPECT_THROW(list.Item(2), EVxListError);
    EXPECT_THROW(list.Item(-1), EVxListError);
    EXPECT_THROW(list.Delete(2), EVxListError);
    EXPECT_THROW(list.Insert(3, {}), EVxListError);
    EXPECT_THROW(list.SetStartLength(5, 0, 0), EVxListError);
    // Capacity may not fall below the count of 2 or exceed kMaxListSize.
    EXPECT_THROW(list.SetCapacity(1), EVxListError);
    EXPECT_THROW(list.SetCapacity(kMaxListSize + 1), EVxListError);
    try {
        list.Item(7);
        FAIL();
    } catch (const EVxListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (7)");
    }
    // Inserting at Count, here 2, appends; 3 was rejected.
    EXPECT_NO_THROW(list.Insert(2, {}));
    list.SetCapacity(100);
    EXPECT_EQ(list.Capacity(), 100);
}

TEST_F(CutListTest, AssignCopiesEveryRecord)
{
    TVxCutList other;
    other.Add(TVxCutSegment { 5, 20, 10, 40, 3 });
    other.Add(TVxCutSegment { 50, 200, 1, 4, 0 });
    list.Add(1000, 1);
    list.Assign(other);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], (TVxCutSegment { 5, 20, 10, 40, 3 }));
    EXPECT_EQ(list[1], (TVxCutSegment { 50, 200, 1, 4, 0 }));
    // One pair from the Add and one from Assign, which replaces the whole list as a single change.
    EXPECT_EQ(events, "<><>");
}

} // namespace
} // namespace vx
