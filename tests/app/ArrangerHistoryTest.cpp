// Undo and redo in the arrangement: every change can be taken back and made again, exactly, without
// touching a file, and what is only looked at is no step of its own.

#include "app/ArrangerHistory.h"

#include "app/LoadSave.h"
#include "app/SampleCommands.h"
#include "tests/engine/MixTestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::Ramp;

// The fixture places two ramp waves, a.wav on track 0 at 1000 and b.wav on track 1 at 5000, and
// then resets the history. That state is the base that every test undoes back to.
class ArrangerHistoryTest : public test::MixFixture {
protected:
    ArrangerHistoryTest()
    {
        Place(0, 1000, Wave("a.wav", Ramp(20000)));
        Place(1, 5000, Wave("b.wav", Ramp(30000)));
        // Reset comes after the placements, so placing the two waves is not a step. Undoing past
        // this point is impossible, which the first test checks with CanUndo.
        history.Reset(arranger);
    }

    /// The project file the arrangement saves to, as text.
    std::string Saved() const { return ProjectDocument(arranger, TVxProjectSettings {}).ToText(); }

    // Sample 0 of track 0 is the a.wav placed at 1000. The tests that move it check its start time
    // against that value.
    TVxSample& First(int track) { return arranger.Track(track).Sample(0); }

    // ASSERT_TRUE in a void helper returns only from the helper. A failed Undo or Redo is
    // recorded, but the calling test goes on.
    void Undo() { ASSERT_TRUE(history.Undo(arranger, dir.Path().string())); }
    void Redo() { ASSERT_TRUE(history.Redo(arranger, dir.Path().string())); }

    // This history uses the default capacity, which KeepsAtLeastAHundredStepsByDefault measures;
    // TheOldestStepGoesWhenTheHistoryIsFull builds its own history of three.
    TArrangerHistory history;
};

// One labelled edit of the arrangement. The label `what` names the change in failure messages.
struct Change {
    const char* what;
    std::function<void(TVxArranger&)> make;
};

TEST_F(ArrangerHistoryTest, ChangesUndoneSaveByteIdenticalAndRedoneSaveAsAfterThem)
{
    // Ten changes, each altering what the project file holds, are applied in this order. Later
    // entries work on the results of earlier ones: "remove" runs after "group" and "split". Tracks
    // 2 and 3 are used, so the fixture's arrangement has at least four tracks.
    const std::vector<Change> changes {
        { "move a sample", [](TVxArranger& a) { a.Track(0).Sample(0).MoveBy(700); } },
        { "fade in",
            [](TVxArranger& a) {
                a.Track(0).Sample(0).SetFadeInTime(a.Track(0).Sample(0).StartTime() + 300);
            } },
        { "envelope point",
            [](TVxArranger& a) {
                TVxSample& s = a.Track(1).Sample(0);
                s.EnvelopeList().Add(1234, 8000);
                s.RebuildRuntimeFades();
            } },
        { "sample volume and mute",
            [](TVxArranger& a) {
                a.Track(1).Sample(0).SetVolume(9000);
                a.Track(1).Sample(0).SetMuted(true);
            } },
        { "track volume, mute and solo",
            [](TVxArranger& a) {
                a.Track(2).SetVolume(4000);
                a.Track(2).SetMuted(true);
                a.Track(3).SetSolo(true);
            } },
        { "marker",
            [](TVxArranger& a) {
                TVxMarker marker;
                marker.ID = 1;
                marker.Offset = 4410;
                marker.Name = "verse";
                a.Markers().AddMarker(marker);
            } },
        { "group",
            [](TVxArranger& a) {
                a.Track(0).Sample(0).SetSelected(true);
                a.Track(1).Sample(0).SetSelected(true);
                // BuildGroup acts on the two samples selected just above.
                BuildGroup(a);
            } },
        { "split",
            [](TVxArranger& a) {
                TVxSample& s = a.Track(1).Sample(0);
                SplitSample(a, s, s.StartTime() + 10000, {});
            } },
        { "remove",
            [](TVxArranger& a) {
                // The selection left by "group" is cleared first, so that only the sample of track
                // 0 is removed.
                a.SelectAll(false);
                a.Track(0).Sample(0).SetSelected(true);
                a.RemoveSelected();
            } },
        { "title", [](TVxArranger& a) { a.Track(0).SetTitle("Drums"); } },
    };

    // before[i] is the saved text just before change i is applied. Undoing change i must give back
    // exactly this text, byte for byte.
    std::vector<std::string> before;
    for (const Change& change : changes) {
        before.push_back(Saved());
        change.make(arranger);
        // Commit returns true only when something that is saved changed, so every entry here must
        // count as a step.
        EXPECT_TRUE(history.Commit(arranger)) << change.what;
    }
    const std::string after = Saved();

    // `i-- > 0` runs i from size()-1 down to 0 without the unsigned index wrapping below zero.
    for (std::size_t i = changes.size(); i-- > 0;) {
        Undo();
        EXPECT_EQ(Saved(), before[i]) << "undoing " << changes[i].what;
    }
    // After all ten undos the history is at the Reset state, and one more Undo reports false.
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.Undo(arranger, dir.Path().string()));

    // Redoing all ten steps in order must give the text saved after the last change.
    for (std::size_t i = 0; i < changes.size(); ++i)
        Redo();
    EXPECT_EQ(Saved(), after);
    EXPECT_FALSE(history.CanRedo());
}

TEST_F(ArrangerHistoryTest, WhatIsOnlyLookedAtIsNoStepAndUndoKeepsIt)
{
    arranger.SetLocator(12345);
    arranger.SetEditMode(true);
    arranger.SetSnapToGrid(!arranger.SnapToGrid());
    arranger.SetMarkerA(100);
    arranger.SetMarkerB(200000);
    First(0).SetSelected(true);
    // The locator, edit mode, snap, markers A and B and the selection are all changed, yet Commit
    // returns false. None of them is a step.
    EXPECT_FALSE(history.Commit(arranger));

    First(0).MoveBy(500);
    ASSERT_TRUE(history.Commit(arranger));
    // The locator is moved after the commit. The undo then keeps 777 rather than the 12345 the
    // step was made with.
    arranger.SetLocator(777);
    Undo();
    EXPECT_EQ(First(0).StartTime(), 1000);
    EXPECT_EQ(arranger.Locator(), 777);
    EXPECT_TRUE(arranger.EditMode());
    EXPECT_EQ(arranger.MarkerA(), 100);
    EXPECT_EQ(arranger.MarkerB(), 200000);
    EXPECT_TRUE(First(0).Selected()) << "the selection comes back with its step";
}

TEST_F(ArrangerHistoryTest, AChangeNotYetCommittedIsUndoneAndCanBeRedone)
{
    // Nothing is committed here. Undo still takes the pending move back, and Redo brings back 1000
    // + 300 = 1300.
    First(0).MoveBy(300);
    Undo();
    EXPECT_EQ(First(0).StartTime(), 1000);
    Redo();
    EXPECT_EQ(First(0).StartTime(), 1300);
}

TEST_F(ArrangerHistoryTest, ANewStepClearsRedo)
{
    First(0).MoveBy(300);
    history.Commit(arranger);
    Undo();
    First(1).MoveBy(100);
    // A commit made after an undo drops the step that could have been redone.
    EXPECT_TRUE(history.Commit(arranger));
    EXPECT_FALSE(history.CanRedo());
    EXPECT_FALSE(history.Redo(arranger, dir.Path().string()));
}

TEST_F(ArrangerHistoryTest, ModifiedFollowsUndoAndRedoAroundTheSavedState)
{
    EXPECT_FALSE(history.Modified());
    First(0).MoveBy(300);
    history.Commit(arranger);
    EXPECT_TRUE(history.Modified());
    Undo();
    EXPECT_FALSE(history.Modified());
    Redo();
    EXPECT_TRUE(history.Modified());

    // MarkSaved makes the current, redone state the clean one. Undoing from here now counts as
    // modified, and redoing returns to clean.
    history.MarkSaved(arranger);
    EXPECT_FALSE(history.Modified());
    EXPECT_TRUE(history.CanUndo()) << "saving keeps the history";
    Undo();
    EXPECT_TRUE(history.Modified());
    Redo();
    EXPECT_FALSE(history.Modified());
}

TEST_F(ArrangerHistoryTest, TheOldestStepGoesWhenTheHistoryIsFull)
{
    // The capacity is three steps. Five moves of 100 take the start from 1000 to 1500, but only
    // the last three can be undone, which stops at 1000 + 2 * 100 = 1200.
    TArrangerHistory small(3);
    small.Reset(arranger);
    for (int i = 1; i <= 5; ++i) {
        First(0).MoveBy(100);
        small.Commit(arranger);
    }
    EXPECT_EQ(small.UndoCount(), 3u);
    // Undo returns false once no step is left, which ends the loop.
    while (small.Undo(arranger, dir.Path().string())) { }
    EXPECT_EQ(First(0).StartTime(), 1000 + 2 * 100);
}

TEST_F(ArrangerHistoryTest, KeepsAtLeastAHundredStepsByDefault)
{
    // 120 committed steps are more than the 100 that must remain undoable.
    for (int i = 0; i < 120; ++i) {
        First(0).MoveBy(10);
        history.Commit(arranger);
    }
    EXPECT_GE(history.UndoCount(), 100u);
}

TEST_F(ArrangerHistoryTest, UndoAndRedoNeverWriteAFileAndKeepMissingSamples)
{
    // A project whose second wave has gone: it stays in the arrangement as a missing sample.
    const std::string project = dir.File("song.mff");
    // The project is saved and b.wav is then deleted. Loading therefore keeps that sample as
    // missing.
    SaveProject(project, arranger, {});
    fs::remove(dir.File("b.wav"));
    TVxProjectSettings settings;
    ASSERT_TRUE(LoadProject(project, arranger, settings).Loaded);
    // Reset after the load, so that the loaded arrangement is the base state rather than a step.
    history.Reset(arranger);
    const std::string loaded = Saved();

    // The last write time of every file in the folder, keyed by path, before any undo or redo.
    std::map<std::string, fs::file_time_type> files;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        files[entry.path().string()] = entry.last_write_time();

    First(0).MoveBy(400);
    history.Commit(arranger);
    Undo();
    EXPECT_EQ(Saved(), loaded);
    Redo();
    // A second redo and undo make sure that repeated steps also leave the files alone.
    Undo();

    std::map<std::string, fs::file_time_type> now;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        now[entry.path().string()] = entry.last_write_time();
    // Equal maps mean no file in the folder was created, deleted or rewritten by the undos and
    // redos.
    EXPECT_EQ(now, files);
}

} // namespace
} // namespace vx
