/*
 * Exercises the marker editing helpers against a small marker list: deleting a record with its
 * region partner, building an edit model for a new or existing marker, keeping its time fields in
 * range, applying it back, quick adding, building list-window lines and converting times to and
 * from text. The fixture builds the list in SetUp and installs change handlers that log '<' and
 * '>', so a test can check that a change is wrapped exactly once. Its helpers read the ID order
 * and check that every region record still finds its partner.
 */
#include "arranger/VxMrkEdit.h"

#include <gtest/gtest.h>
#include <vector>

namespace vx {
namespace {

// Builds a visible marker with the plain-marker color and NextID left at its default; a test
// compares a whole record against it, so every field set here must match what the code under test
// writes.
TVxMarker Plain(std::int32_t offset, std::int32_t id, std::string name = "m")
{
    TVxMarker marker;
    marker.ID = id;
    marker.Offset = offset;
    marker.Name = std::move(name);
    marker.Visible = true;
    marker.Color = kMarkerColor;
    return marker;
}

/// A list holding a plain marker at 10 (ID 1), a region 20..40 (IDs 2 and 3) with a plain marker at
/// 30 (ID 4) inside it, and a plain marker at 50 (ID 5). Events are logged as "<" and ">".
class VxMarkerEditing : public ::testing::Test {
protected:
    TVxMarkerList list;
    std::string events;

    void SetUp() override
    {
        // Start and end name each other through NextID, but only the start carries the comment and
        // the Fixed flag, which lets the region tests tell which record the model read them from.
        TVxMarker start = Plain(20, 2, "verse");
        start.NextID = 3;
        start.Comment = "the verse";
        start.Fixed = true;
        TVxMarker end = Plain(40, 3, "verse");
        end.NextID = 2;
        // Added in offset order, so index 0 to 4 hold IDs 1, 2, 4, 3, 5 at the start of each test.
        for (const auto& m : { Plain(10, 1), start, Plain(30, 4), end, Plain(50, 5) })
            list.AddMarker(m);
        // Installed after the records are added, so setup leaves events empty.
        list.OnChanging = [this](TVxMarkerList&) { events += '<'; };
        list.OnChange = [this](TVxMarkerList&) { events += '>'; };
    }

    // Returns IDs in index order, showing both which records were removed and where the rest
    // moved.
    std::vector<std::int32_t> IDs() const
    {
        std::vector<std::int32_t> ids;
        for (std::int32_t i = 0; i < list.Count(); ++i)
            ids.push_back(list.Items(i).ID);
        return ids;
    }

    // A record with a positive NextID belongs to a region; a negative FindPartner result means its
    // partner is gone.
    void ExpectNoDanglingPartners() const
    {
        for (std::int32_t i = 0; i < list.Count(); ++i) {
            if (list.Items(i).NextID > 0) {
                EXPECT_GE(list.FindPartner(i), 0) << "record " << i;
            }
        }
    }
};

TEST_F(VxMarkerEditing, DeletingARegionEndTakesItsEarlierStartAndNothingElse)
{
    // Index 3 holds ID 3, the region end; its start ID 2 at index 1 goes with it, in one change
    // bracket.
    DeleteMarkerAndPartner(list, 3);
    EXPECT_EQ(IDs(), (std::vector<std::int32_t> { 1, 4, 5 }));
    EXPECT_EQ(events, "<>");
    ExpectNoDanglingPartners();

    // Index 1 now holds ID 4, which has no partner, so it is removed alone; index 2 is then past
    // the end and must throw without changing the list.
    DeleteMarkerAndPartner(list, 1);
    EXPECT_EQ(IDs(), (std::vector<std::int32_t> { 1, 5 }));
    EXPECT_THROW(DeleteMarkerAndPartner(list, 2), EVxListError);
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(VxMarkerEditing, ARecordThatIsNotNamedBackIsDeletedAlone)
{
    // The test expects each deletion below to remove only the record at the given index, since
    // neither link is returned.
    list.Items(0).NextID = 4; // names the marker at 30, which does not name it
    list.Items(4).NextID = 5; // names itself
    DeleteMarkerAndPartner(list, 0);
    // After the first deletion ID 5 has moved from index 4 to index 3.
    DeleteMarkerAndPartner(list, 3);
    EXPECT_EQ(IDs(), (std::vector<std::int32_t> { 2, 4, 3 }));
}

TEST_F(VxMarkerEditing, OpeningShowsANewMarkerAtTheLocator)
{
    // The second argument caps End, as the time-field test shows with 100.
    const auto model = TVxMarkerEditModel::ForNewMarker(777, 1000);
    EXPECT_EQ(model.CurrentIndex(), -1);
    EXPECT_EQ(model.Name(), "Marker");
    EXPECT_EQ(model.Comment(), "");
    EXPECT_FALSE(model.Fixed());
    EXPECT_TRUE(model.Visible());
    EXPECT_EQ(model.Kind(), TVxMarkerKind::Marker);
    EXPECT_FALSE(model.EndEnabled());
    EXPECT_EQ(model.Start(), 777);
    EXPECT_EQ(model.End(), 0); // disabled fields show zero
}

TEST_F(VxMarkerEditing, OpeningARegionFromEitherEndShowsItFromItsStart)
{
    // Index 1 is the start and index 3 the end of the region; both open the model on index 1,
    // reading the start's comment and Fixed flag.
    for (const std::int32_t index : { 1, 3 }) {
        const auto model = TVxMarkerEditModel::ForExisting(list, index, 1000);
        EXPECT_EQ(model.CurrentIndex(), 1) << index;
        EXPECT_EQ(model.Kind(), TVxMarkerKind::Region);
        EXPECT_EQ(model.Start(), 20);
        EXPECT_EQ(model.End(), 40);
        EXPECT_EQ(model.Length(), 20);
        EXPECT_EQ(model.Comment(), "the verse");
        EXPECT_TRUE(model.Fixed());
    }
    const auto plain = TVxMarkerEditModel::ForExisting(list, 2, 1000);
    EXPECT_EQ(plain.CurrentIndex(), 2);
    EXPECT_EQ(plain.Kind(), TVxMarkerKind::Marker);
    EXPECT_EQ(plain.Start(), 30);
    // Index 5 is one past the last record.
    EXPECT_THROW(TVxMarkerEditModel::ForExisting(list, 5, 1000), EVxListError);
}

TEST_F(VxMarkerEditing, TimeFieldsFollowTheKindAndKeepStartBeforeEnd)
{
    // Owner length 100 caps End. As a Marker, End and Length read zero and SetEnd is ignored, but
    // End 40 is kept and reappears, or is raised to Start once Start moves to 70.
    auto model = TVxMarkerEditModel::ForExisting(list, 1, 100);
    model.SetKind(TVxMarkerKind::Marker);
    EXPECT_EQ(model.End(), 0);
    EXPECT_EQ(model.Length(), 0);
    model.SetEnd(90); // disabled
    model.SetStart(30);
    model.SetKind(TVxMarkerKind::Region);
    EXPECT_EQ(model.End(), 40); // the kept End
    model.SetKind(TVxMarkerKind::Marker);
    model.SetStart(70);
    model.SetKind(TVxMarkerKind::Region);
    EXPECT_EQ(model.End(), 70); // Start passed the kept End

    // With Start and End both 70, Start cannot pass End nor End drop below Start; length 20 gives
    // End 90, length 500 is held at 100, and Start -5 becomes 0, so Length is 100.
    model.SetStart(90);
    EXPECT_EQ(model.Start(), 70); // not past End
    model.SetEnd(60);
    EXPECT_EQ(model.End(), 70); // not before Start
    model.SetLength(20);
    EXPECT_EQ(model.End(), 90);
    model.SetLength(500);
    EXPECT_EQ(model.End(), 100); // held at the owner's length
    model.SetStart(-5);
    EXPECT_EQ(model.Start(), 0);
    EXPECT_EQ(model.Length(), 100);
}

TEST_F(VxMarkerEditing, OkReplacesTheRegionWithFreshRecordsAsOneChange)
{
    // Opened from the end record. Apply removes IDs 2 and 3 and adds two fresh records, cutting
    // the name to 80 and the comment to 255 characters; only the start keeps the comment.
    auto model = TVxMarkerEditModel::ForExisting(list, 3, 1000);
    model.SetName(std::string(100, 'n'));
    model.SetComment(std::string(300, 'c'));
    model.SetFixed(false);
    model.SetEnd(45);
    const std::int32_t index = model.Apply(list);

    EXPECT_EQ(events, "<>");
    ASSERT_EQ(list.Count(), 5);
    const TVxMarker& start = list.Items(index);
    const TVxMarker& end = list.Items(list.FindPartner(index));
    EXPECT_EQ(start.Offset, 20);
    EXPECT_EQ(end.Offset, 45);
    EXPECT_EQ(start.Name.size(), 80u);
    EXPECT_EQ(start.Comment.size(), 255u);
    EXPECT_EQ(end.Name, start.Name);
    EXPECT_EQ(end.Comment, "");
    EXPECT_EQ(end.NextID, start.ID);
    EXPECT_NE(start.ID, end.ID);
    for (const auto id : { start.ID, end.ID })
        EXPECT_TRUE(id != 2 && id != 3 && id > 0);
    for (const auto* m : { &start, &end }) {
        EXPECT_EQ(m->Color, kRegionColor);
        EXPECT_EQ(m->Flags, 0u);
        EXPECT_FALSE(m->Fixed);
        EXPECT_TRUE(m->Visible);
    }
    // Replacing the region leaves the plain marker inside its span alone.
    EXPECT_EQ(list.Items(list.FindMarker(30)).ID, 4); // the marker inside survived
}

TEST_F(VxMarkerEditing, ARegionWithoutLengthBecomesAPlainMarker)
{
    // End equal to Start is zero length, so one plain record replaces the two and the count drops
    // from 5 to 4.
    auto model = TVxMarkerEditModel::ForExisting(list, 1, 1000);
    model.SetEnd(20);
    const std::int32_t index = model.Apply(list);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Items(index).Offset, 20);
    EXPECT_EQ(list.Items(index).NextID, 0);
    EXPECT_EQ(list.Items(index).Color, kMarkerColor);
}

TEST_F(VxMarkerEditing, OkOnANewMarkerAddsItAndLeavesTheOthers)
{
    // Start 35 plus length 10 puts the end at 45; both are added, taking the count from 5 to 7,
    // and the start names the end.
    auto model = TVxMarkerEditModel::ForNewMarker(35, 1000);
    model.SetKind(TVxMarkerKind::Region);
    model.SetLength(10);
    model.Apply(list);
    EXPECT_EQ(list.Count(), 7);
    EXPECT_EQ(list.Items(list.FindMarker(35)).NextID, list.Items(list.FindMarker(45)).ID);
}

TEST_F(VxMarkerEditing, OkFindsTheEditedMarkerAgainWhenTheListMovedIt)
{
    // Adding a marker at 0 shifts ID 5 to index 5, so Apply must find the edited record again; the
    // one at 50 is replaced, not duplicated.
    auto model = TVxMarkerEditModel::ForExisting(list, 4, 1000); // ID 5 at 50
    list.AddMarker(Plain(0, 6));
    model.SetStart(60);
    model.Apply(list);
    EXPECT_EQ(list.FindMarker(50), -1);
    EXPECT_EQ(list.Count(), 6);
    EXPECT_NE(list.FindMarker(0), -1);
}

TEST_F(VxMarkerEditing, QuickAddOnlyOnAFreePosition)
{
    // Offset 30 is taken by ID 4, so nothing is added and no change is signalled; 35 falls between
    // 30 and 40 and lands at index 3.
    EXPECT_EQ(QuickAddMarker(list, 30), -1);
    EXPECT_EQ(events, "");
    const std::int32_t index = QuickAddMarker(list, 35);
    EXPECT_EQ(index, 3);
    TVxMarker expected = Plain(35, list.Items(index).ID, "Marker");
    EXPECT_EQ(list.Items(index), expected);
    EXPECT_GT(expected.ID, 0);
    EXPECT_EQ(events, "<>");
}

TEST_F(VxMarkerEditing, ListWindowShowsPlainMarkersAndRegionsAtTheirStart)
{
    // A region with both ends at 60; the test expects neither record to produce a line, just as
    // the region end at index 3 produces none.
    TVxMarker a = Plain(60, 7, "zero");
    a.NextID = 8;
    TVxMarker b = Plain(60, 8, "zero");
    b.NextID = 7;
    list.AddMarker(a);
    list.AddMarker(b);
    const auto lines = MarkerListLines(list);
    ASSERT_EQ(lines.size(), 4u);
    // Rows are list index, start and end; the region appears once, from index 1 with its end
    // offset.
    const std::int32_t expected[][3] = { { 0, 10, 10 }, { 1, 20, 40 }, { 2, 30, 30 }, { 4, 50, 50 } };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].Index, expected[i][0]);
        EXPECT_EQ(lines[i].Start, expected[i][1]);
        EXPECT_EQ(lines[i].End, expected[i][2]);
    }
    EXPECT_EQ(lines[1].Name, "verse");

    // Each pair is a locator and its expected line: -1 before the first start, otherwise the last
    // line starting at or before it, so 40 maps to the marker at 30.
    const std::pair<std::int32_t, std::int32_t> locators[]
        = { { 9, -1 }, { 10, 0 }, { 25, 1 }, { 40, 2 }, { 50, 3 }, { 999, 3 } };
    for (const auto& [locator, line] : locators)
        EXPECT_EQ(LineAtLocator(lines, locator), line) << locator;
}

TEST(VxMarkerTimeText, WritesHoursMinutesAndMillisecondsOfTheMinute)
{
    // 3723456 ms is 1 hour, 2 minutes (120000) and 3456 ms, written as two, two and five digits;
    // negative times are written as zero.
    EXPECT_EQ(MarkerTimeText(3723456), "010203456");
    EXPECT_EQ(MarkerTimeText(0), "000000000");
    EXPECT_EQ(MarkerTimeText(-40), "000000000");
    EXPECT_EQ(MarkerTimeText(10799999), "025959999");
    for (const std::int32_t ms : { 0, 1, 59999, 60000, 3723456, 10799999, 360000000 })
        EXPECT_EQ(ParseMarkerTimeText(MarkerTimeText(ms)), ms) << ms;
    // Underscores in unfilled places still give 1 hour, 2 minutes and 3456 ms.
    EXPECT_EQ(ParseMarkerTimeText("01_2_3456"), 3600000 + 2 * 60000 + 3456);
    // An overlong value is held at the largest 32-bit int.
    EXPECT_EQ(ParseMarkerTimeText("999999999999999"), 2147483647);
}

} // namespace
} // namespace vx
