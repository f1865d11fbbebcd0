/*
 * Tests cover three things: the envelope point list's byte stream form, its sorted editing, and
 * the envelope object that owns a point list. SampleStream builds one three-point list, so the
 * writing, reading and corruption tests all start from the same bytes. Reading restores ranges and
 * points but clears every selection. A refused stream throws and keeps the old points.
 */
#include "core/VxEnvelp.h"

#include "core/VxError.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vx {
namespace {

// Points are added out of order and kept sorted by position, so the stream holds (0, 16384),
// (1000, -5) and (44100, 0), and only the last one is selected.
std::vector<std::uint8_t> SampleStream()
{
    TVxEnvelopePointList list;
    list.SetRange({ 0, 44100, 0, 32768 });
    list.Add(0, 16384);
    list.Add(44100, 0, true);
    list.Add(1000, -5);
    return list.SaveToBytes();
}

TEST(VxEnvelopePointList, StoredFormHasTheSignatureRangesCountAndNamedPoints)
{
    const auto bytes = SampleStream();
    const std::vector<std::uint8_t> head
        = { 'E', 'N', 'V', 0, 1, 0, 0, 0, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 3, 0, 16 };
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    // The head's final byte is the first point's name-length byte, so 23 header bytes are followed
    // by three points of 26 bytes each: one length byte, a 16-character name and nine data bytes,
    // 101 in all.
    EXPECT_EQ(bytes.size(), head.size() - 1 + 3 * (1 + 16 + 9));
    // Second point (1000, -5) after the first one's 26 bytes.
    const std::size_t second = head.size() - 1 + 26;
    const std::vector<std::uint8_t> point = { 16, 'T', 'V', 'x', 'E', 'n', 'v', 'e', 'l', 'o', 'p', 'e', 'P',
        'o', 'i', 'n', 't', 0xE8, 3, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 0 };
    EXPECT_TRUE(std::equal(point.begin(), point.end(), bytes.begin() + static_cast<std::ptrdiff_t>(second)));
    // Because of the sorting, the final byte belongs to the point at 44100.
    EXPECT_EQ(bytes.back(), 1); // the selected point is written as such
}

TEST(VxEnvelopePointList, ReadingGivesBackPointsAndRangesWithoutSelection)
{
    auto bytes = SampleStream();
    const std::size_t length = bytes.size();
    bytes.push_back(0x55); // what follows the list in a form file is not read
    TVxEnvelopePointList list;
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    // The return value counts the bytes consumed, so the trailing 0x55 is left over, and the whole
    // load raises OnChange once.
    EXPECT_EQ(list.ReadFromStream(bytes), length);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list.Range(), (TVxEnvelopeRange { 0, 44100, 0, 32768 }));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], TVxEnvelopePoint(0, 16384));
    EXPECT_EQ(list[1], TVxEnvelopePoint(1000, -5));
    EXPECT_EQ(list[2], TVxEnvelopePoint(44100, 0, false));
    // Dropping the extra byte and clearing the last selection byte gives what the reloaded,
    // unselected list writes.
    bytes.pop_back();
    bytes.back() = 0;
    EXPECT_EQ(list.SaveToBytes(), bytes);
}

TEST(VxEnvelopePointList, HostileStreamsAreRefusedAndLeaveTheListAlone)
{
    const auto good = SampleStream();
    std::vector<std::vector<std::uint8_t>> bad;
    // Every strict prefix of the good stream, the empty one included, must be refused.
    for (std::size_t n = 0; n < good.size(); ++n)
        bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    // Four single-byte corruptions follow, at the indices the test names: signature, count, name
    // length and the first name character.
    auto wrongSignature = good;
    wrongSignature[3] = ' ';
    bad.push_back(wrongSignature);
    auto hugeCount = good;
    hugeCount[21] = 0xFF;
    hugeCount[22] = 0xFF;
    bad.push_back(hugeCount);
    auto wrongClass = good;
    wrongClass[24] = 'X';
    bad.push_back(wrongClass);
    auto longName = good;
    longName[23] = 0xFF;
    bad.push_back(longName);

    TVxEnvelopePointList list;
    list.Add(5, 6);
    for (const auto& bytes : bad) {
        try {
            list.ReadFromStream(bytes);
            ADD_FAILURE() << "accepted " << bytes.size() << " bytes";
        } catch (const EVxError& e) {
            EXPECT_STREQ(e.what(), "Invalid Object stream");
        }
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list[0], TVxEnvelopePoint(5, 6));
    }
}

TEST(VxEnvelopePointList, EditingKeepsOrderAndCopiesDropTheSelection)
{
    TVxEnvelopePointList list;
    // Add returns the sorted index, and an equal position goes after the existing point, so (100,
    // 3) lands at 2, behind (50, 2) and (100, 1).
    EXPECT_EQ(list.Add(100, 1), 0);
    EXPECT_EQ(list.Add(50, 2, true), 0);
    EXPECT_EQ(list.Add(100, 3, true), 2);
    list.SetPoint(1, 60, 7);
    EXPECT_EQ(list[1], TVxEnvelopePoint(60, 7));
    TVxEnvelopePointList copy;
    copy.Assign(list);
    EXPECT_FALSE(copy[0].Selected());
    EXPECT_FALSE(copy[2].Selected());
    // (50, 2) and (100, 3) were selected, which leaves only the point moved to 60.
    EXPECT_EQ(list.DeleteSelected(), 2);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0].Position(), 60);
    // With one point left, Delete(1) is past the end and Insert(2) is beyond the count.
    EXPECT_THROW(list.Delete(1), EVxListError);
    EXPECT_THROW(list.Insert(2, {}), EVxListError);
}

TEST(VxEnvelope, PropertiesStartAtTheirDefaults)
{
    TVxEnvelope envelope;
    EXPECT_TRUE(envelope.MoveFirstPoint());
    EXPECT_TRUE(envelope.MoveLastPoint());
    EXPECT_EQ(envelope.Kind(), TVxEnvelopeKind::ekRectangle);
    EXPECT_EQ(EnumName(TVxEnvelopeKind::ekOwnerDraw), "ekOwnerDraw");
    EXPECT_EQ(envelope.Points().Count(), 0);
    envelope.SetPointSize(0);
    EXPECT_EQ(envelope.PointSize(), 1);
}

TEST(VxEnvelope, ResetPutsDefaultPointsAtBothEndsOfTheRange)
{
    TVxEnvelope envelope;
    envelope.SetRange(0, 88200, 0, 32768, 16384);
    envelope.Points().Add(400, 3);
    int changes = 0;
    envelope.OnChange = [&](TVxEnvelope&) { ++changes; };
    // The point at 400 is discarded, and the fifth SetRange argument becomes both end values, all
    // reported as one change.
    envelope.Reset();
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(envelope.Points().Count(), 2);
    EXPECT_EQ(envelope.Points()[0], TVxEnvelopePoint(0, 16384));
    EXPECT_EQ(envelope.Points()[1], TVxEnvelopePoint(88200, 16384));
    envelope.Clear();
    EXPECT_EQ(envelope.Points().Count(), 0);
}

TEST(VxEnvelope, ObserversHearOfChangesAndOfTheEnd)
{
    std::vector<TVxEnvelopeNotification> heard;
    int otherCalls = 0;
    auto envelope = std::make_unique<TVxEnvelope>();
    int self = 0;
    // This observer removes itself inside its own second callback.
    self = envelope->AddObserver([&](TVxEnvelope& e, TVxEnvelopeNotification n) {
        heard.push_back(n);
        if (heard.size() == 2)
            e.RemoveObserver(self);
    });
    const int other = envelope->AddObserver([&](TVxEnvelope&, TVxEnvelopeNotification) { ++otherCalls; });
    // Trace: Add(1,1) and SetRange reach both observers, and the first then leaves; Add(2,2)
    // reaches only the second; after it is removed, Add(3,3) reaches none.
    envelope->Points().Add(1, 1);
    envelope->SetRange(0, 10, 0, 32768, 16384);
    envelope->Points().Add(2, 2);
    envelope->RemoveObserver(other);
    envelope->Points().Add(3, 3);
    EXPECT_EQ(
        heard, (std::vector { TVxEnvelopeNotification::enChanged, TVxEnvelopeNotification::enChanged }));
    EXPECT_EQ(otherCalls, 3);

    envelope->AddObserver([&](TVxEnvelope&, TVxEnvelopeNotification n) { heard.push_back(n); });
    envelope.reset();
    EXPECT_EQ(heard.back(), TVxEnvelopeNotification::enDestroyed);
}

} // namespace
} // namespace vx
