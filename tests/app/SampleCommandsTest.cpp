// The sample commands on the arrangement: which samples they act on, groups, the remove question,
// and splits that must play exactly what the sample played before.

#include "app/SampleCommands.h"

#include "tests/engine/MixTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace vx {
namespace {

using test::Frame;
using test::Ramp;

// Tests the free functions of SampleCommands on an arrangement that MixFixture builds, placing
// ramp waves on tracks with Place and Wave. The split tests render track 0 before and after a
// command and compare the result frame by frame, so a shift, a lost cut or a doubled frame shows
// as a difference. CutSample builds the same cut, trimmed sample for each of them, and each case
// clears the arrangement first so it starts from a fresh copy. The other tests check which samples
// a command acts on, group numbering, the remove question, where a moved start may land, and how
// property edits and Cutter edits are written back.
class SampleCommands : public test::MixFixture {
protected:
    /// What track 0 plays from 0 for `frames` frames.
    std::vector<Frame> Played(std::size_t frames)
    {
        std::vector<Frame> played = Play(0, 4096, frames).frames;
        engine.Close();
        // Resizing makes the length exactly frames, so two renders of the same length compare
        // element by element.
        played.resize(frames);
        return played;
    }

    /// A sample of a ramp wave with two cuts, its first 100 wave frames trimmed off, at 1000.
    TVxSample& CutSample()
    {
        TVxSample& sample = Place(0, 1000, Wave("ramp.wav", Ramp(10000)));
        // Cuts of 500 wave frames at 2000 and of 300 at 6000.
        sample.Cuts().Add(2000, 500);
        sample.Cuts().Add(6000, 300);
        sample.SetStartPos(100);
        // Puts the fade-in at the start and the fade-out at the end.
        sample.SetTimes(1000, 1000, -1, sample.EndTime());
        sample.SetTitle("TAKE");
        return sample;
    }
};

TEST_F(SampleCommands, ACommandActsOnTheSampleUnderTheMouseUnlessTwoOrMoreAreSelected)
{
    TVxSample& a = Place(0, 0, Wave("a.wav", Ramp(100)));
    TVxSample& b = Place(1, 0, Wave("b.wav", Ramp(100)));
    TVxSample& c = Place(2, 0, Wave("c.wav", Ramp(100)));
    EXPECT_EQ(AffectedSamples(arranger, &a), std::vector<TVxSample*> { &a });
    // Without a sample under the mouse and with none selected, nothing is affected.
    EXPECT_TRUE(AffectedSamples(arranger, nullptr).empty());
    b.SetSelected(true);
    // One selected sample is not enough: the command still acts on the sample under the mouse.
    EXPECT_EQ(AffectedSamples(arranger, &a), std::vector<TVxSample*> { &a });
    c.SetSelected(true);
    // With two selected, the command acts on the selection alone, even though a is under the
    // mouse.
    EXPECT_EQ(AffectedSamples(arranger, &a), (std::vector<TVxSample*> { &b, &c }));

    // The toggle takes the opposite of the sample under the mouse for all of them.
    c.SetMuted(true);
    // b is unmuted, so both selected samples become muted; a is not selected and stays as it was.
    ToggleSamples(arranger, b, kMutedSwitch);
    EXPECT_TRUE(b.Muted() && c.Muted());
    EXPECT_FALSE(a.Muted());
    // Now c, which is muted, is under the mouse, so both become unmuted.
    ToggleSamples(arranger, c, kMutedSwitch);
    EXPECT_FALSE(b.Muted() || c.Muted());
}

TEST_F(SampleCommands, GroupsTakeTheSmallestFreeNumberAndDissolveWhole)
{
    TVxSample& a = Place(0, 0, Wave("a.wav", Ramp(100)));
    TVxSample& b = Place(1, 0, Wave("b.wav", Ramp(100)));
    TVxSample& c = Place(2, 0, Wave("c.wav", Ramp(100)));
    TVxSample& d = Place(3, 0, Wave("d.wav", Ramp(100)));
    a.SetGroupIndex(1);
    // Groups 1 and 3 are taken, so the smallest free number is 2.
    b.SetGroupIndex(3);

    c.SetSelected(true);
    EXPECT_EQ(BuildGroup(arranger), 0) << "one selected sample is no group";
    d.SetSelected(true);
    EXPECT_EQ(BuildGroup(arranger), 2);
    EXPECT_EQ(c.GroupIndex(), 2);
    EXPECT_EQ(d.GroupIndex(), 2);

    // Dissolving group 0 changes nothing: selection and other groups stay.
    DissolveGroup(arranger, 0);
    EXPECT_TRUE(c.Selected() && d.Selected());
    EXPECT_EQ(a.GroupIndex(), 1);
    // Dissolving group 2 clears the group number and the selection of its members only.
    DissolveGroup(arranger, 2);
    EXPECT_EQ(c.GroupIndex(), 0);
    EXPECT_EQ(d.GroupIndex(), 0);
    EXPECT_FALSE(c.Selected() || d.Selected());
    EXPECT_EQ(b.GroupIndex(), 3);
}

TEST_F(SampleCommands, TheRemoveQuestionNamesOneSampleAndCountsSeveral)
{
    TVxSample& a = Place(0, 0, Wave("a.wav", Ramp(100)));
    TVxSample& b = Place(1, 0, Wave("b.wav", Ramp(100)));
    a.SetTitle("Intro");
    // With nothing selected the question is empty.
    EXPECT_EQ(RemoveQuestion(SelectedSamples(arranger)), "");
    a.SetSelected(true);
    EXPECT_EQ(RemoveQuestion(SelectedSamples(arranger)), "Remove Sample Intro ?");
    b.SetSelected(true);
    EXPECT_EQ(RemoveQuestion(SelectedSamples(arranger)), "Remove 2 Samples ?");
}

TEST_F(SampleCommands, BothPartsOfASplitPlayWhatTheSamplePlayed)
{
    // Play-list frames of the sample: wave 100..1999, then 2500..5999, then 6300..9999.
    struct Case {
        std::int32_t locator;
        int cuts; // the parts keep between them
    };
    const Case cases[] = {
        { 1001, 2 }, // one frame into the sample
        { 1000 + 1900, 1 }, // the first frame after the first cut: that cut lies between the parts
        { 1000 + 1900 - 1, 2 }, // the last frame before it
        { 1000 + 4000, 2 }, // inside the second stretch
        { 1000 + 1900 + 3500 + 3700 - 1, 2 }, // one frame before the end
    };
    for (const auto& [locator, cuts] : cases) {
        SCOPED_TRACE(locator);
        arranger.ClearSamples();
        TVxSample& sample = CutSample();
        const std::int32_t end = sample.EndTime();
        // Played length 1900 + 3500 + 3700 = 9100, so the sample ends at 10100.
        ASSERT_EQ(end, 1000 + 1900 + 3500 + 3700);
        // 100 frames past the end are rendered too, so anything a part plays after the end shows
        // up.
        const std::vector<Frame> before = Played(static_cast<std::size_t>(end) + 100);

        ASSERT_EQ(
            SplitSample(arranger, sample, locator, { true, false, false, "TAKE B" }), TVxSplitOutcome::Done);
        const TVxWavePanel& track = arranger.Track(0);
        ASSERT_EQ(track.SampleCount(), 2);
        const TVxSample& left = track.Sample(0);
        const TVxSample& right = track.Sample(1);
        EXPECT_EQ(left.EndTime(), locator);
        EXPECT_EQ(right.StartTime(), locator);
        EXPECT_EQ(right.EndTime(), end);
        // A cut between the two parts belongs to neither, so the cases that split at the first cut
        // expect one cut in total.
        EXPECT_EQ(left.Cuts().Count() + right.Cuts().Count(), cuts) << "the cuts are divided";
        EXPECT_EQ(Played(before.size()), before);
    }
}

TEST_F(SampleCommands, ARemovedPartLeavesTheOtherPlayingAsBefore)
{
    const std::int32_t locator = 1000 + 4000;
    TVxSample& sample = CutSample();
    const std::int32_t end = sample.EndTime();
    const std::vector<Frame> before = Played(static_cast<std::size_t>(end));

    ASSERT_EQ(SplitSample(arranger, sample, locator, { true, true, false, "NEW" }), TVxSplitOutcome::Done);
    std::vector<Frame> expected = before;
    // The render starts at time 0, so index equals time: with the left part removed, everything
    // before 5000 is silence and the rest plays as before.
    std::fill(expected.begin(), expected.begin() + locator, Frame {});
    EXPECT_EQ(Played(before.size()), expected);
    EXPECT_EQ(arranger.Track(0).SampleCount(), 1);

    arranger.ClearSamples();
    TVxSample& again = CutSample();
    ASSERT_EQ(SplitSample(arranger, again, locator, { true, false, true, "NEW" }), TVxSplitOutcome::Done);
    expected = before;
    // With the right part removed, everything from 5000 on is silence.
    std::fill(expected.begin() + locator, expected.end(), Frame {});
    EXPECT_EQ(Played(before.size()), expected);
}

TEST_F(SampleCommands, SplitNamesFollowTheKeepNameButton)
{
    struct Case {
        TVxSplitRequest request;
        std::vector<std::string> titles; // of the parts left, in time order
    };
    // The part that keeps the name stays "TAKE" and the other becomes "NEW"; if the named part is
    // removed, only the renamed one is left.
    const Case cases[] = {
        { { true, false, false, "NEW" }, { "TAKE", "NEW" } },
        { { false, false, false, "NEW" }, { "NEW", "TAKE" } },
        { { true, true, false, "NEW" }, { "NEW" } }, // the right part was not the one keeping the name
        { { false, true, false, "NEW" }, { "TAKE" } },
        { { true, false, true, "NEW" }, { "TAKE" } },
        { { false, false, true, "NEW" }, { "NEW" } },
    };
    for (const Case& c : cases) {
        arranger.ClearSamples();
        TVxSample& sample = CutSample();
        ASSERT_EQ(SplitSample(arranger, sample, 5000, c.request), TVxSplitOutcome::Done);
        std::vector<std::string> titles;
        for (std::int32_t i = 0; i < arranger.Track(0).SampleCount(); ++i)
            titles.push_back(arranger.Track(0).Sample(i).Title());
        EXPECT_EQ(titles, c.titles) << c.request.leftKeepsName << c.request.removeLeft
                                    << c.request.removeRight;
    }
}

TEST_F(SampleCommands, ASplitThatWouldLeaveAnEmptyPartIsRefused)
{
    TVxSample& sample = CutSample();
    const std::int32_t end = sample.EndTime();
    // CanSplit accepts the start, but SplitSample refuses it because the left part would be empty;
    // the end is refused the same way.
    EXPECT_TRUE(CanSplit(sample, 1000)); // the menu allows the start
    EXPECT_EQ(SplitSample(arranger, sample, 1000, {}), TVxSplitOutcome::EmptyPart);
    EXPECT_EQ(SplitSample(arranger, sample, end, {}), TVxSplitOutcome::EmptyPart);
    // A time before the sample is not splittable, and neither is removing both parts.
    EXPECT_EQ(SplitSample(arranger, sample, 999, {}), TVxSplitOutcome::NotSplittable);
    EXPECT_EQ(SplitSample(arranger, sample, 5000, { true, true, true, "" }), TVxSplitOutcome::NotSplittable);
    // After the refusals the sample is unchanged: one sample, the same times, both cuts.
    EXPECT_EQ(arranger.Track(0).SampleCount(), 1);
    EXPECT_EQ(sample.StartTime(), 1000);
    EXPECT_EQ(sample.EndTime(), end);
    EXPECT_EQ(sample.Cuts().Count(), 2);
    sample.SetLooped(true);
    // A looped sample cannot be split.
    EXPECT_FALSE(CanSplit(sample, 5000));
}

TEST_F(SampleCommands, AMovedStartStaysInTheFreeSpaceBetweenTheNeighbours)
{
    // Three samples of 1000 frames: A 1000..2000, B 5000..6000, C 9000..10000.
    TVxSample& a = Place(0, 1000, Wave("a.wav", Ramp(1000)));
    TVxSample& b = Place(0, 5000, Wave("b.wav", Ramp(1000)));
    TVxSample& c = Place(0, 9000, Wave("c.wav", Ramp(1000)));
    // The latest start that still ends before the line's last time.
    const std::int32_t lastStart = arranger.Track(0).RangeMaxX() - 1 - 1000; // ends before the line's end
    struct Case {
        const char* what;
        const TVxSample* sample;
        std::int32_t span;
        std::int32_t wanted;
        std::int32_t expected;
    };
    // B's own place does not block it; A ends at 2000 and C starts at 9000, so a span of 1000 may
    // start from 2000 to 8000, and a span of 2500 no later than 9000 − 2500 = 6500.
    const Case cases[] = {
        { "free space", &b, 1000, 3000, 3000 },
        { "into the previous one", &b, 1000, 1500, 2000 },
        { "right after the previous one", &b, 1000, 2000, 2000 },
        { "into the next one", &b, 1000, 8500, 8000 },
        { "over the next one", &b, 1000, 20000, 8000 },
        { "a longer copy before the next one", &b, 2500, 7000, 6500 },
        { "the first before 0", &a, 1000, -300, 0 },
        { "the last past the time line", &c, 1000, std::numeric_limits<std::int32_t>::max(), lastStart },
        { "the last just inside", &c, 1000, lastStart, lastStart },
    };
    for (const Case& k : cases)
        EXPECT_EQ(FreeStartTime(*k.sample, k.span, k.wanted), k.expected) << k.what;
}

TEST_F(SampleCommands, PropertiesWriteTheEditedCopyBack)
{
    Place(0, 1000, Wave("a.wav", Ramp(1000)));
    TVxSample& b = Place(0, 5000, Wave("b.wav", Ramp(1000)));
    Place(0, 9000, Wave("c.wav", Ramp(1000)));
    b.SetTitle("b");

    TVxSample copy;
    copy.Assign(b);
    // FreeStartTime gives 2500 here, because A ends at 2000; only the copy moves.
    copy.MoveBy(FreeStartTime(b, 1000, 2500) - copy.StartTime());
    copy.SetVolume(8192);
    copy.SetPanning(-4000);
    copy.SetMuted(true);
    EXPECT_EQ(b.StartTime(), 5000) << "the copy is not the sample";
    // The last argument is false, so the loop is not switched on.
    ApplySampleProperties(b, copy, false);
    const TVxWavePanel& track = arranger.Track(0);
    // The sample keeps its place between A and C and is selected after the edit.
    EXPECT_EQ(track.IndexOf(&b), 1);
    EXPECT_EQ(b.StartTime(), 2500);
    EXPECT_EQ(b.EndTime(), 3500);
    EXPECT_EQ(b.Volume(), 8192);
    EXPECT_EQ(b.Panning(), -4000);
    EXPECT_TRUE(b.Muted());
    EXPECT_TRUE(b.Selected());
    // The title is the same, so it is not marked as set by the user; a changed title below sets
    // the mark.
    EXPECT_FALSE(b.UserTitle()) << "the title did not change";

    copy.Assign(b);
    copy.SetTitle("Bridge");
    ApplySampleProperties(b, copy, false);
    EXPECT_EQ(b.Title(), "Bridge");
    EXPECT_TRUE(b.UserTitle());
    EXPECT_EQ(b.StartTime(), 2500);
}

TEST_F(SampleCommands, ALoopSwitchedOnInThePropertiesEndsBeforeTheNextSample)
{
    // A loop once drawn out to 10000, then switched off; a sample has come in at 3000 since.
    TVxSample& a = Place(0, 0, Wave("a.wav", Ramp(1000)));
    a.SetLooped(true);
    // Drawn out while looped; switching the loop off brings the end back to the wave's 1000
    // frames.
    a.SetEndTime(10000);
    a.SetLooped(false);
    ASSERT_EQ(a.EndTime(), 1000);
    Place(0, 3000, Wave("b.wav", Ramp(1000)));
    TVxSample copy;
    copy.Assign(a);
    // true switches the loop on; the end stops short of B instead of going back to 10000.
    ApplySampleProperties(a, copy, true);
    EXPECT_TRUE(a.Looped());
    EXPECT_EQ(a.EndTime(), 2999) << "the loop stops a frame before the next sample";
}

TEST_F(SampleCommands, ASampleTheCutterChangedSettlesOnItsTrack)
{
    // The Cutter hands back a sample whose cut of 4000 frames was removed: it plays 4000 frames
    // longer. Each case: where the next sample starts (-1: none), where the sample ends after
    // settling, whether it was held back.
    struct Case {
        std::int32_t next;
        std::int32_t end;
        bool held;
    };
    // No next sample, or one at 20000, leaves room to end at 11000; one at 8000 stops the end at
    // 8000 and returns true.
    for (const Case c :
        { Case { -1, 11000, false }, Case { 20000, 11000, false }, Case { 8000, 8000, true } }) {
        arranger.ClearSamples();
        TVxSample& sample = Place(0, 1000, Wave("a.wav", Ramp(10000)));
        // A cut of 4000 frames leaves 6000 played, from 1000 to 7000, with the fade-out at 6500.
        sample.Cuts().Add(3000, 4000);
        sample.CutListChanged();
        sample.SetTimes(-1, 1500, -1, sample.EndTime() - 500);
        if (c.next >= 0)
            Place(0, c.next, Wave("b.wav", Ramp(100)));
        const std::int32_t before = sample.Length();
        ASSERT_EQ(before, 6000);

        // Without the cut the sample plays 10000 frames and would end at 11000.
        sample.Cuts().Clear();
        sample.CutListChanged();
        EXPECT_EQ(SettleEditedSample(sample, before), c.held) << c.next;
        EXPECT_EQ(sample.EndTime(), c.end) << c.next;
        EXPECT_EQ(sample.FadeInTime(), 1000) << "the fade-in returns to the start";
        EXPECT_EQ(sample.FadeOutTime(), c.end) << "the fade-out goes to the end";
    }

    // Same length: the fades stay where the user put them.
    arranger.ClearSamples();
    TVxSample& same = Place(0, 1000, Wave("a.wav", Ramp(10000)));
    same.SetTimes(-1, 1500, -1, 9000);
    // The length did not change, so nothing is held back and the fades stay at 1500 and 9000.
    EXPECT_FALSE(SettleEditedSample(same, same.Length()));
    EXPECT_EQ(same.FadeInTime(), 1500);
    EXPECT_EQ(same.FadeOutTime(), 9000);

    // A looped sample that came back with cuts is looped no longer.
    same.SetLooped(true);
    same.Cuts().Add(100, 100);
    same.CutListChanged();
    // A looped sample with cuts comes back unlooped.
    SettleEditedSample(same, same.Length());
    EXPECT_FALSE(same.Looped());
}

} // namespace
} // namespace vx
