/*
 * Tests TProjectSession, which owns the arranger and the current project file name and runs new,
 * open and save. Its questions and file dialogs go through a ScriptedPrompt. The prompt replays
 * queued answers and file names, and records each message and dialog filter it was given. Projects
 * that open or save successfully are added to a TRecentFiles kept in an ini in the temporary
 * directory.
 */
#include "app/ProjectSession.h"

#include "tests/app/ScriptedPrompt.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

using A = TPromptAnswer;

class ProjectSession : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScriptedPrompt prompt;
    // The session holds references to prompt and recent, so these members must stay declared
    // before it; members are built in declaration order.
    TRecentFiles recent { dir.File("tapedeck.ini") };
    TProjectSession session { prompt, recent };

    std::string Wave(const std::string& name)
    {
        const std::string path = dir.File(name);
        // One second of 16-bit stereo at 44100 Hz, every byte 1.
        test::WriteBytes(path, test::SimpleWave(16, 2, 44100, test::Bytes(44100 * 4, 1)));
        return path;
    }

    /// A sample of `file` placed on track 0 at `start`.
    void Place(const std::string& file, std::int32_t start = 0)
    {
        TVxArranger& arranger = session.Arranger();
        TVxSample& work = arranger.PrepareSample(file);
        work.SetStartTime(start);
        ASSERT_NE(arranger.InsertSample(work, 0), nullptr);
    }

    /// A project with one sample of a.wav saved as `name` through Save As.
    std::string SavedProject(const std::string& name = "song.mff")
    {
        Place(Wave("a.wav"));
        // Save As takes its target name from the front of prompt.files.
        prompt.files.push_back(dir.File(name));
        EXPECT_TRUE(session.SaveProjectAs());
        return dir.File(name);
    }
};

TEST_F(ProjectSession, StartsAsTheMainWindowCreatesIt)
{
    const TVxArranger& arranger = session.Arranger();
    EXPECT_EQ(arranger.NumTracks(), 4);
    // 26460000 is 10 × 60 × 44100 frames, ten minutes, and the 1323000 grid below is 30 seconds.
    EXPECT_EQ(arranger.RangeMaxX(), 26460000);
    EXPECT_EQ(arranger.MarkerB(), 26460000);
    EXPECT_EQ(arranger.Locator(), 0);
    EXPECT_TRUE(arranger.UseMarkers() && arranger.LoopMarkers() && arranger.DrawGridX());
    EXPECT_TRUE(arranger.SnapToGrid() && arranger.SnapToMarker() && arranger.SnapToSample());
    EXPECT_EQ(arranger.GridWidthX(), 1323000.0f);
    EXPECT_TRUE(session.ProjectFileName().empty());
}

TEST_F(ProjectSession, TheSaveQuestionHasThreeAnswers)
{
    const std::string path = SavedProject();
    const struct {
        TPromptAnswer answer;
        bool goesOn;
        bool saved;
    } cases[] = { { A::Yes, true, true }, { A::No, true, false }, { A::Cancel, false, false } };
    for (const auto& c : cases) {
        // Removing the file first shows whether this answer wrote it again: only Yes saves, and
        // only Cancel stops the caller.
        std::filesystem::remove(path);
        prompt.asked.clear();
        prompt.answers = { c.answer };
        EXPECT_EQ(session.QuerySaveProject(), c.goesOn);
        EXPECT_EQ(prompt.asked, std::vector<std::string> { "Save changes to current project ?" });
        EXPECT_EQ(std::filesystem::exists(path), c.saved);
    }
}

TEST_F(ProjectSession, NewAsksFirstAndCancelKeepsTheArrangement)
{
    const std::string path = SavedProject();
    prompt.answers = { A::Cancel };
    EXPECT_FALSE(session.NewProject());
    EXPECT_EQ(session.Arranger().SampleCount(), 1);
    EXPECT_EQ(session.ProjectFileName(), path);
    prompt.answers = { A::No };
    EXPECT_TRUE(session.NewProject());
    EXPECT_EQ(session.Arranger().SampleCount(), 0);
    EXPECT_TRUE(session.ProjectFileName().empty());
    // A new project places the locator in the middle of the time line.
    EXPECT_EQ(session.Arranger().Locator(), session.Arranger().RangeMaxX() / 2);
}

TEST_F(ProjectSession, SaveKeepsABackupAndOpenAddsToTheRecentList)
{
    const std::string path = SavedProject();
    EXPECT_EQ(prompt.dialogs, std::vector<std::string> { "Tapedeck Project Files(*.mff)|*.mff" });
    EXPECT_EQ(recent.Items(), std::vector<std::string> { path });
    Place(dir.File("a.wav"), 100000);
    ASSERT_TRUE(session.SaveProject());
    // Saving over an existing project keeps the previous file beside it as song.~mf.
    EXPECT_TRUE(std::filesystem::exists(dir.File("song.~mf")));

    prompt.answers = { A::No };
    // Answering No discards the unsaved state in memory, but the file on disk already holds both
    // samples.
    ASSERT_TRUE(session.NewProject());
    int refreshes = 0;
    int replaced = 0;
    session.OnRefresh = [&] { ++refreshes; };
    session.OnArrangerReplaced = [&] { ++replaced; };
    prompt.answers = { A::No };
    ASSERT_TRUE(session.OpenProject(recent.Items().front()));
    EXPECT_EQ(session.Arranger().SampleCount(), 2);
    EXPECT_EQ(session.ProjectFileName(), path);
    // One open fires one refresh and one arranger replacement.
    EXPECT_EQ(std::make_pair(refreshes, replaced), std::make_pair(1, 1));
}

TEST_F(ProjectSession, FailedOpenLeavesTheArrangementAndItsName)
{
    const std::string path = SavedProject();
    const std::string bad = dir.File("bad.mff");
    // Each of the three files fails differently: one is absent, one carries the wrong Validate
    // string, and one has fade data that cannot be parsed.
    const std::string text = "[General]\nValidate=Something Else\n";
    test::WriteBytes(bad, test::Bytes(text.begin(), text.end()));
    const std::string broken = dir.File("broken.mff");
    const std::string brokenText = "[General]\nValidate=Tapedeck Data-File\nVersion=1.00\nNumSamples=1\n"
                                   "[Sample_1]\nFileName="
        + dir.File("a.wav") + "\nTrackNr=0\nNumFades=2\nFades1=(x,y);\n";
    test::WriteBytes(broken, test::Bytes(brokenText.begin(), brokenText.end()));
    for (const std::string& file : { dir.File("missing.mff"), bad, broken }) {
        prompt.asked.clear();
        prompt.answers = { A::No };
        EXPECT_FALSE(session.OpenProject(file)) << file;
        EXPECT_EQ(prompt.asked.back(), "Unable to open project " + file + " !");
        EXPECT_EQ(session.Arranger().SampleCount(), 1) << file;
        EXPECT_EQ(session.ProjectFileName(), path) << file;
    }
    // No failed open reaches the recent list.
    EXPECT_EQ(recent.Items(), std::vector<std::string> { path });
}

TEST_F(ProjectSession, TracksAddedToTheArrangementDrawWaveFormsAndVolumeCurves)
{
    // Six tracks but sections for only two of them: a section decides, a track without one is
    // drawn as a new project's tracks are.
    const std::string path = dir.File("six.mff");
    const std::string text = "[General]\nValidate=Tapedeck Data-File\nVersion=1.00\nNumTracks=6\n"
                             "[Track_1]\nWaveForm=0\nVolumeCurve=0\n[Track_5]\nWaveForm=0\n";
    test::WriteBytes(path, test::Bytes(text.begin(), text.end()));
    // Skip opens without the save question, so no answer needs queueing.
    ASSERT_TRUE(session.OpenProject(path, TSaveQuestion::Skip));
    const auto switches = [this](int track) {
        return std::make_pair(
            session.Arranger().TrackWaveForm(track), session.Arranger().TrackVolumeCurve(track));
    };
    // Track_1 governs track 1 and Track_5 track 5. A switch missing from a section stays on, so
    // track 5 keeps its volume curve.
    const std::vector<std::pair<bool, bool>> loaded = { { true, true }, { false, false }, { true, true },
        { true, true }, { true, true }, { false, true } };
    ASSERT_EQ(session.Arranger().NumTracks(), 6);
    for (int track = 0; track < 6; ++track)
        EXPECT_EQ(switches(track), loaded[static_cast<std::size_t>(track)]) << "track " << track;

    // Fewer tracks, then more again: the tracks that come back are new ones.
    session.Arranger().SetNumTracks(2);
    // Track 1 survives the shrink with both switches off, while tracks 2 to 7 come back with both
    // on.
    session.Arranger().SetNumTracks(8);
    EXPECT_EQ(switches(1), std::make_pair(false, false));
    for (int track = 2; track < 8; ++track)
        EXPECT_EQ(switches(track), std::make_pair(true, true)) << "track " << track;
}

TEST_F(ProjectSession, MissingSampleFilesAreReportedAfterOpening)
{
    const std::string path = SavedProject();
    std::filesystem::remove(dir.File("a.wav"));
    prompt.answers = { A::No };
    ASSERT_TRUE(session.OpenProject(path));
    // The file count is reported after the project has opened; the open still succeeds.
    EXPECT_EQ(prompt.asked.back(), "Unable to load 1 Samples");
}

TEST_F(ProjectSession, FailedSaveLeavesTheFileAndTheNameAsTheyWere)
{
    const std::string path = SavedProject();
    const test::Bytes before = test::ReadBytes(path);
    // A sample file whose name cannot be stored makes the save fail before anything is written.
    Place(Wave("line\nbreak.wav"), 100000);
    // The directory listing taken here shows that the failed saves leave no new or temporary files
    // behind.
    const std::vector<std::string> withWave = test::FileNamesIn(dir.Path());
    prompt.asked.clear();
    EXPECT_FALSE(session.SaveProject());
    prompt.files.push_back(dir.File("other.mff"));
    EXPECT_FALSE(session.SaveProjectAs());
    EXPECT_EQ(
        prompt.asked, (std::vector<std::string> { "Unable to save project !", "Unable to save project !" }));
    EXPECT_EQ(test::ReadBytes(path), before);
    EXPECT_EQ(test::FileNamesIn(dir.Path()), withWave);
    EXPECT_EQ(session.ProjectFileName(), path);
    EXPECT_EQ(recent.Items(), std::vector<std::string> { path });
}

TEST_F(ProjectSession, SaveWithoutANameAndACancelledDialogWritesNothing)
{
    Place(Wave("a.wav"));
    const std::vector<std::string> entries = test::FileNamesIn(dir.Path());
    // Yes asks for a save, but the project has no name and prompt.files is empty, so the Save As
    // dialog it needs comes back cancelled.
    prompt.answers = { A::Yes };
    EXPECT_FALSE(session.QuerySaveProject()); // a pending close stays pending
    EXPECT_EQ(test::FileNamesIn(dir.Path()), entries);
}

} // namespace
} // namespace vx
