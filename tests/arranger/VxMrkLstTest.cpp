/*
 * Tests TVxMarkerList, a list of markers kept sorted by offset. They cover its searches, change
 * events with nested batches, capacity growth, range errors, Assign, sorting, drawing new IDs,
 * partner lookup through NextID, and the CutText helper. The VxMarkerList fixture writes
 * OnChanging and OnChange into a string log, so each test can compare the exact order of events.
 * Fill seeds records with IDs 1, 2, 3… and then clears that log. ScriptedIDList replaces
 * DrawRandom with a fixed series, so NewID can be traced draw by draw.
 */
#include "arranger/VxMrkLst.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace vx {
namespace {

// Sets only Offset and ID; every other field keeps the value TVxMarker default-constructs with.
TVxMarker At(std::int32_t offset, std::int32_t id = 0)
{
    TVxMarker marker;
    marker.Offset = offset;
    marker.ID = id;
    return marker;
}

// Reads through Count and Items so whole lists can be compared as vectors in list order.
std::vector<std::int32_t> Offsets(const TVxMarkerList& list)
{
    std::vector<std::int32_t> offsets;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        offsets.push_back(list.Items(i).Offset);
    return offsets;
}

std::vector<std::int32_t> IDs(const TVxMarkerList& list)
{
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        ids.push_back(list.Items(i).ID);
    return ids;
}

/// A list whose events write "<" (changing) and ">" (change) into a log.
class VxMarkerList : public ::testing::Test {
protected:
    // Records '<' for each OnChanging and '>' for each OnChange, in firing order.
    TVxMarkerList list;
    std::string events;

    void SetUp() override
    {
        // The address check proves each event hands over the list itself as sender.
        list.OnChanging = [this](TVxMarkerList& sender) {
            EXPECT_EQ(&sender, &list);
            events += '<';
        };
        list.OnChange = [this](TVxMarkerList&) { events += '>'; };
    }

    // IDs follow the order given, so a test can see where each record ends up after sorting. The
    // log is cleared so only the test's own calls show in it.
    void Fill(std::initializer_list<std::int32_t> offsets)
    {
        std::int32_t id = 1;
        for (const auto offset : offsets)
            list.AddMarker(At(offset, id++));
        events.clear();
    }
};

// FindInsertPos gives -1 on an empty list. Otherwise it gives the index just past the last record
// whose offset is at or below the one asked for, so an equal offset goes after the existing ones.
// With 100(1), 100(2) and 200(3) in the list, adding 100(4) lands at index 2, giving IDs 1, 2, 4,
// 3.
TEST_F(VxMarkerList, InsertPositionIsAnUpperBound)
{
    EXPECT_EQ(list.FindInsertPos(5), -1);
    EXPECT_EQ(list.AddMarker(At(100, 1)), 0);
    EXPECT_EQ(list.FindInsertPos(99), 0); // a list of one record
    EXPECT_EQ(list.AddMarker(At(100, 2)), 1);
    EXPECT_EQ(list.AddMarker(At(200, 3)), 2);
    EXPECT_EQ(list.AddMarker(At(100, 4)), 2);
    EXPECT_EQ(IDs(list), (std::vector<std::int32_t> { 1, 2, 4, 3 }));

    // Offsets are now 100, 100, 100, 200. For 150 the answer is 3 because three records lie at or
    // below it, and 200 or more gives 4, the end of the list.
    const std::pair<std::int32_t, std::int32_t> cases[]
        = { { -1, 0 }, { 99, 0 }, { 100, 3 }, { 150, 3 }, { 199, 3 }, { 200, 4 }, { 900, 4 } };
    for (const auto& [offset, position] : cases)
        EXPECT_EQ(list.FindInsertPos(offset), position) << offset;
}

// Only exact offsets match. Among equal offsets the last index wins: 50 sits at indexes 1 and 2,
// so the answer is 2. IsFreePosition is the same lookup, true when nothing sits at that offset,
// and it holds on an empty list.
TEST_F(VxMarkerList, FindMarkerGivesTheLastRecordAtExactlyThatOffset)
{
    Fill({ 10, 50, 50, 90 });
    EXPECT_EQ(list.FindMarker(50), 2);
    EXPECT_EQ(list.FindMarker(10), 0);
    EXPECT_EQ(list.FindMarker(90), 3);
    for (const std::int32_t missing : { 9, 11, 51, 91 })
        EXPECT_EQ(list.FindMarker(missing), -1) << missing;
    EXPECT_FALSE(list.IsFreePosition(50));
    EXPECT_TRUE(list.IsFreePosition(51));
    TVxMarkerList empty;
    EXPECT_EQ(empty.FindMarker(0), -1);
    EXPECT_TRUE(empty.IsFreePosition(0));
}

// Each single Add, Insert and Delete logs one "<>" pair. In nested batches, the inner EndUpdate
// must not close the batch; '>' appears only at the outermost EndUpdate. An extra EndUpdate with
// no batch open must not hold back the events of the next change.
TEST_F(VxMarkerList, EveryChangeIsReportedAsOnePairAndABatchAsOne)
{
    list.Add(At(5));
    list.Insert(0, At(1));
    list.Delete(1);
    EXPECT_EQ(events, "<><><>");

    events.clear();
    list.BeginUpdate();
    list.BeginUpdate();
    for (const std::int32_t offset : { 30, 10, 20 })
        list.AddMarker(At(offset));
    list.EndUpdate();
    EXPECT_EQ(events, "<");
    list.EndUpdate();
    EXPECT_EQ(events, "<>");

    events.clear();
    list.Sort();
    list.EndUpdate(); // unpaired: ignored
    EXPECT_EQ(events, "");
    list.Add(At(0));
    EXPECT_EQ(events, "<>");
}

// Record ID 1 moves from 10 to 60 and is resorted to the end. The move and the resort together log
// one pair.
TEST_F(VxMarkerList, SetOffsetResortsAsOneChange)
{
    Fill({ 10, 20, 30, 40, 50 });
    list.SetOffset(0, 60);
    EXPECT_EQ(Offsets(list), (std::vector<std::int32_t> { 20, 30, 40, 50, 60 }));
    EXPECT_EQ(list.Items(4).ID, 1);
    EXPECT_EQ(events, "<>");
}

// Capacity steps from 0 to 4, 8 and 16, then grows by 16 at a time (32, 48) over 40 additions.
// Clear drops both count and capacity back to 0.
TEST_F(VxMarkerList, CapacityGrowsByFourEightAndSixteen)
{
    std::vector<std::int32_t> capacities { list.Capacity() };
    for (int i = 0; i < 40; ++i) {
        list.Add(At(i));
        if (list.Capacity() != capacities.back())
            capacities.push_back(list.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<std::int32_t> { 0, 4, 8, 16, 32, 48 }));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

// Every out-of-range call throws EVxListError naming the rejected value. Insert accepts Count (3),
// so 4 is its first bad index, while Items and Delete reject 3. SetCount and SetCapacity reject
// negatives and 134217728. SetCapacity also rejects 2, since that is below the three records held.
// Afterwards records, capacity and log are untouched, so every check runs before OnChanging fires.
TEST_F(VxMarkerList, RangeErrorsNameTheValueAndChangeNothing)
{
    Fill({ 10, 20, 30 });
    const struct {
        const char* message;
        std::function<void()> operation;
    } cases[] = {
        { "List index out of bounds (-1)", [&] { list.Items(-1); } },
        { "List index out of bounds (3)", [&] { list.Items(3); } },
        { "List index out of bounds (4)", [&] { list.Insert(4, At(0)); } },
        { "List index out of bounds (-1)", [&] { list.Insert(-1, At(0)); } },
        { "List index out of bounds (3)", [&] { list.Delete(3); } },
        { "List index out of bounds (7)", [&] { list.SetOffset(7, 0); } },
        { "List index out of bounds (-2)", [&] { list.FindPartner(-2); } },
        { "List index out of bounds (-1)", [&] { list.SetCount(-1); } },
        { "List index out of bounds (134217728)", [&] { list.SetCount(134217728); } },
        { "List index out of bounds (2)", [&] { list.SetCapacity(2); } },
        { "List index out of bounds (134217728)", [&] { list.SetCapacity(134217728); } },
    };
    for (const auto& c : cases) {
        try {
            c.operation();
            // Reached only if the operation returned without throwing.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const EVxListError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    EXPECT_EQ(Offsets(list), (std::vector<std::int32_t> { 10, 20, 30 }));
    EXPECT_EQ(list.Capacity(), 4);
    EXPECT_EQ(events, "");
}

// An exception from OnChanging propagates to the caller, and the list keeps its records. So the
// change is made only after OnChanging returns.
TEST_F(VxMarkerList, ARefusingOnChangingLeavesTheListUnchanged)
{
    Fill({ 10, 20 });
    list.OnChanging = [](TVxMarkerList&) { throw std::runtime_error("busy"); };
    EXPECT_THROW(list.AddMarker(At(15)), std::runtime_error);
    EXPECT_THROW(list.Delete(0), std::runtime_error);
    EXPECT_EQ(Offsets(list), (std::vector<std::int32_t> { 10, 20 }));
}

// Growing through SetCount sets capacity to exactly the new count, keeps existing records and
// appends records equal to TVxMarker{}. Shrinking drops records from the end and keeps the
// capacity.
TEST_F(VxMarkerList, SetCountAppendsZeroedRecordsOrDropsTheLastOnes)
{
    Fill({ 10, 20 });
    list.Items(1).Name = "kept";
    list.SetCount(7);
    EXPECT_EQ(list.Capacity(), 7);
    EXPECT_EQ(list.Items(1).Name, "kept");
    EXPECT_EQ(list.Items(6), TVxMarker {});
    list.SetCount(1);
    EXPECT_EQ(Offsets(list), std::vector<std::int32_t> { 10 });
    EXPECT_EQ(list.Capacity(), 7);
}

// Assign replaces the target's records with a copy of the source sorted by offset, with each ID
// staying with its record (31 with 30). The target logs one pair and the source keeps its order.
// Assigning the list to itself does nothing and logs nothing; nullptr empties the list as one
// change.
TEST_F(VxMarkerList, AssignCopiesSortedAsOneChange)
{
    TVxMarkerList source;
    for (const std::int32_t offset : { 30, 10, 20 })
        source.Add(At(offset, offset + 1));
    source.OnChange = [](TVxMarkerList&) {};
    Fill({ 5 });
    list.Assign(&source);
    EXPECT_EQ(Offsets(list), (std::vector<std::int32_t> { 10, 20, 30 }));
    EXPECT_EQ(IDs(list), (std::vector<std::int32_t> { 11, 21, 31 }));
    EXPECT_EQ(events, "<>");
    EXPECT_EQ(Offsets(source), (std::vector<std::int32_t> { 30, 10, 20 }));

    events.clear();
    list.Assign(&list);
    EXPECT_EQ(Offsets(list).size(), 3u);
    EXPECT_EQ(events, "");
    list.Assign(nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(events, "<>");
}

// Offsets fall in -25..24, so duplicates are common. The counts cover empty and one-record lists
// up to 200 records. Sorting both ID vectors compares them as multisets, which proves no record
// was lost or duplicated.
TEST(VxMarkerListSort, OrdersAnyMixOfOffsetsAndKeepsEveryRecord)
{
    // A fixed seed makes the drawn offsets repeat from run to run.
    std::mt19937 random(7);
    for (const int count : { 0, 1, 2, 9, 10, 40, 41, 200 }) {
        TVxMarkerList list;
        for (int i = 0; i < count; ++i)
            list.Add(At(static_cast<std::int32_t>(random() % 50) - 25, i + 1));
        auto ids = IDs(list);
        list.Sort();
        const auto offsets = Offsets(list);
        EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end())) << count;
        auto sortedIDs = IDs(list);
        std::sort(ids.begin(), ids.end());
        std::sort(sortedIDs.begin(), sortedIDs.end());
        EXPECT_EQ(sortedIDs, ids) << count;
    }
}

/// Draws from a script instead of the random engine.
class ScriptedIDList : public TVxMarkerList {
public:
    // Each DrawRandom call consumes the front value. The member is mutable because the override is
    // const.
    mutable std::vector<std::int32_t> draws;

protected:
    std::int32_t DrawRandom() const override
    {
        const std::int32_t next = draws.front();
        draws.erase(draws.begin());
        return next;
    }
};

// NewID rejects 0 and the IDs already held (5, 9), and keeps drawing until 12 is accepted. 13
// stays unused, so it stops at the first acceptable draw.
TEST(VxMarkerListNewID, SkipsZeroAndIDsInUse)
{
    ScriptedIDList list;
    list.Add(At(0, 5));
    list.Add(At(0, 9));
    list.draws = { 0, 5, 9, 0, 12, 13 };
    EXPECT_EQ(list.NewID(), 12);
    EXPECT_EQ(list.draws, std::vector<std::int32_t> { 13 });
}

// Uses the real random engine. Over 500 additions every ID drawn is positive and differs from
// every ID already in the list.
TEST(VxMarkerListNewID, DrawsPositiveIDsThatTheListDoesNotHold)
{
    TVxMarkerList list;
    for (int i = 0; i < 500; ++i) {
        const std::int32_t id = list.NewID();
        ASSERT_GT(id, 0);
        for (const auto existing : IDs(list))
            ASSERT_NE(id, existing);
        list.AddMarker(At(i, id));
    }
}

// FindPartner looks up Items(i).NextID and returns the index of the first record with that ID, or
// -1. A default NextID, an ID no record has (99) and a negative one (-7) all give -1. start's
// NextID 4 gives index 3, the first ID-4 record, not the duplicate at index 4.
TEST(VxMarkerListPartner, FollowsNextIDToTheFirstRecordWithThatID)
{
    TVxMarkerList list;
    TVxMarker plain = At(0, 1);
    TVxMarker start = At(10, 2);
    start.NextID = 4;
    TVxMarker dangling = At(20, 3);
    dangling.NextID = 99;
    TVxMarker end = At(30, 4);
    end.NextID = 2;
    TVxMarker duplicate = At(40, 4);
    for (const auto& m : { plain, start, dangling, end, duplicate })
        list.AddMarker(m);
    const std::int32_t expected[] = { -1, 3, -1, 1, -1 };
    for (std::int32_t i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.FindPartner(i), expected[i]) << i;
    list.Items(0).NextID = -7;
    EXPECT_EQ(list.FindPartner(0), -1);
}

// Destroying a list that still holds a record fires neither event.
TEST(VxMarkerListLifetime, DestructionFiresNoEvent)
{
    bool fired = false;
    {
        TVxMarkerList list;
        list.Add(At(1));
        list.OnChanging = [&fired](TVxMarkerList&) { fired = true; };
        list.OnChange = [&fired](TVxMarkerList&) { fired = true; };
    }
    EXPECT_FALSE(fired);
}

// Within valid multibyte sequences CutText counts characters, not bytes. Bytes that form no valid
// sequence count one each. The last check ties kMarkerCommentLength to 255 single-byte characters.
TEST(VxMarkerText, CutsWholeCharacters)
{
    const struct {
        const char* text;
        std::size_t max;
        const char* expected;
    } cases[] = {
        { "abcdef", 3, "abc" }, { "ab", 3, "ab" },
        { "\xC3\xA4\xC3\xB6\xC3\xBC", 2, "\xC3\xA4\xC3\xB6" }, // äöü: never half a character
        { "a\xE2\x82\xAC"
          "b",
            2, "a\xE2\x82\xAC" }, // a€b
        { "\xE4\xF6\xFC\xDF", 3, "\xE4\xF6\xFC" }, // Latin-1 bytes count one each
        { "\xE2\x82", 1, "\xE2" }, // a broken sequence too
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutText(c.text, c.max), c.expected) << c.text;
    EXPECT_EQ(CutText(std::string(300, 'x'), kMarkerCommentLength).size(), 255u);
}

} // namespace
} // namespace vx
