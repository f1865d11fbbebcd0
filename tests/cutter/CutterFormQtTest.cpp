// The Cutter window driven through its menus as a user drives it; questions are answered by a
// script, the checks read the document and the files.

#include "cutter/Cutter.h"
#include "cutter/CutterMarkerStrip.h"
#include "cutter/CutterPlayer.h"
#include "cutter/VolumeView.h"
#include "cutter/WaveEditorWidget.h"
#include "tests/app/ScriptedPrompt.h"
#include "tests/cutter/CutterTestSupport.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vx {
namespace {

using test::RampValues;
using test::Samples;

// 20000 frames of 16-bit mono at 8000 Hz is 2.5 seconds. The ramp gives frame i the value i + 1,
// which the expected samples below rely on.
constexpr int kFrames = 20000;
constexpr int kRate = 8000;

class CutterForm : public testing::Test {
protected:
    // XDG_CACHE_HOME is pointed inside the temporary directory, so anything that reads it keeps
    // its cache files there. The window is shown and waited on until exposed, so code that needs a
    // visible window runs as it does for a user.
    void SetUp() override
    {
        ::setenv("XDG_CACHE_HOME", m_dir.File("xdg").c_str(), 1);
        m_cache = m_dir.File("cache");
        std::filesystem::create_directories(m_cache);
        m_wave = m_dir.File("take.wav");
        test::WriteBytes(m_wave, test::SimpleWave(16, 1, kRate, test::Ramp16(kFrames, 1)));
        m_form = std::make_unique<TVxCutterForm>(m_prompt, nullptr, m_cache);
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // ASSERT in a helper only returns from the helper, so a failed open aborts just this call and
    // the calling test goes on.
    void Open() { ASSERT_TRUE(m_form->OpenFile(m_wave)); }

    QAction& Action(const char* name)
    {
        auto* action = m_form->findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name;
        return *action;
    }

    /// Selects s .. e as a drag in the cutter view ends.
    void Select(std::int32_t s, std::int32_t e)
    {
        TVxWaveEditor& editor = m_form->CutterView().Editor();
        editor.Selecting(s, e);
        editor.SelectEnd();
    }

    /// Lets the window's timer run the job to its end.
    void WaitForJob()
    {
        QElapsedTimer clock;
        clock.start();
        while (m_form->Document().Busy() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(m_form->Document().Busy());
    }

    test::TempDir m_dir;
    std::string m_cache;
    std::string m_wave;
    test::ScriptedPrompt m_prompt;
    std::unique_ptr<TVxCutterForm> m_form;
};

TEST_F(CutterForm, DeleteFromTheEditMenuRendersTheRestAndUndoBringsThePreviousFileBack)
{
    Open();
    Select(1000, 3000);
    EXPECT_EQ(m_form->SelStart(), 1000);
    EXPECT_EQ(m_form->SelEnd(), 3000);
    EXPECT_EQ(m_form->FullView().Editor().SelStart(), 1000);

    m_form->UpdateEditMenu();
    Action("menDelete").trigger();
    EXPECT_TRUE(m_form->Document().Busy());
    WaitForJob();

    // Frames 1000 .. 2999 (values 1001 .. 3000) are gone.
    std::vector<std::int16_t> expected = RampValues(1, 1000);
    const std::vector<std::int16_t> rest = RampValues(3001, kFrames);
    expected.insert(expected.end(), rest.begin(), rest.end());
    // Delete renders the kept audio into a new file, so the document's file name changes while the
    // original take stays on disk.
    EXPECT_NE(m_form->Document().FileName(), m_wave);
    EXPECT_EQ(Samples(m_form->Document().FileName()), expected);
    // The 2000 frames of 1000 .. 2999 are removed from both the document and the view's range.
    EXPECT_EQ(m_form->Document().DataSize(), kFrames - 2000);
    EXPECT_TRUE(m_form->Document().Modified());
    EXPECT_EQ(m_form->CutterView().Editor().RangeMaxX(), kFrames - 2000);

    m_form->UpdateEditMenu();
    Action("menUndo").trigger();
    WaitForJob();
    // Undo returns to the original file and clears the modified flag. The check below confirms
    // that the original take's samples were never touched.
    EXPECT_EQ(m_form->Document().FileName(), m_wave);
    EXPECT_EQ(m_form->Document().DataSize(), kFrames);
    EXPECT_FALSE(m_form->Document().Modified());
    EXPECT_EQ(Samples(m_wave), RampValues(1, kFrames));
    EXPECT_TRUE(m_prompt.asked.empty());

    // Nothing left to undo: the information box, nothing else.
    Action("menUndo").setEnabled(true);
    Action("menUndo").trigger();
    EXPECT_EQ(m_prompt.asked, std::vector<std::string> { "No undo available !" });
}

TEST_F(CutterForm, TheEditMenuIsEnabledByTheStateOfDocumentSelectionUndoAndClip)
{
    struct Case {
        const char* state;
        std::function<void()> setUp;
        bool undo, cut, copy, paste, del, trim, selectAll;
    };
    // The cases share one window and run in order, each setting up on top of the previous state:
    // the file is opened once, then selections, a cut and a copied clip accumulate. Reordering
    // them changes what each one checks.
    const std::vector<Case> cases {
        { "no document", [] {}, false, false, false, false, false, false, false },
        { "document, no selection", [&] { Open(); }, false, false, false, false, false, false, true },
        { "part selected", [&] { Select(100, 500); }, false, true, true, false, true, true, true },
        { "whole file selected", [&] { Select(0, kFrames); }, false, false, true, false, false, false, true },
        { "after Skip Selection",
            [&] {
                Select(100, 500);
                m_form->Document().SkipSelection(100, 500);
            },
            true, true, true, false, true, true, true },
        { "after Copy, a clip",
            [&] {
                Action("menCopy").trigger();
                WaitForJob();
            },
            true, true, true, true, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        c.setUp();
        m_form->UpdateEditMenu();
        EXPECT_EQ(Action("menUndo").isEnabled(), c.undo);
        EXPECT_EQ(Action("menResetUndo").isEnabled(), c.undo);
        EXPECT_EQ(Action("menCut").isEnabled(), c.cut);
        EXPECT_EQ(Action("menCopy").isEnabled(), c.copy);
        EXPECT_EQ(Action("menPaste").isEnabled(), c.paste);
        EXPECT_EQ(Action("menDelete").isEnabled(), c.del);
        EXPECT_EQ(Action("menTrim").isEnabled(), c.trim);
        EXPECT_EQ(Action("menSelectAll").isEnabled(), c.selectAll);
        // Mix stays disabled in every state listed here.
        EXPECT_FALSE(Action("menMix").isEnabled());
    }
}

TEST_F(CutterForm, ClosingAModifiedDocumentAsksToSaveIt)
{
    struct Case {
        const char* name;
        TPromptAnswer answer;
        bool chooseFile;
        bool closes;
        bool regionWritten;
    };
    // Yes with no file scripted plays a save dialog the user cancels, so the window stays and
    // nothing is written.
    const std::vector<Case> cases {
        { "Cancel keeps the window", TPromptAnswer::Cancel, false, false, false },
        { "No closes without saving", TPromptAnswer::No, false, true, false },
        { "Yes with the dialog cancelled keeps the window", TPromptAnswer::Yes, false, false, false },
        { "Yes saves the region and closes", TPromptAnswer::Yes, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own region name, so one case's written file cannot satisfy another
        // case's existence check.
        const std::string region = m_dir.File(std::string("saved-") + (c.chooseFile ? "y" : "n") + ".cut");
        // A case that closes hides the window, so it is shown again before the next case opens the
        // file.
        m_form->show();
        Open();
        // A skipped selection marks the document modified, which is what makes close ask the
        // question.
        ASSERT_TRUE(m_form->Document().SkipSelection(100, 500));
        m_prompt.asked.clear();
        m_prompt.answers = { c.answer };
        m_prompt.files.clear();
        if (c.chooseFile)
            m_prompt.files.push_back(region);
        EXPECT_EQ(m_form->close(), c.closes);
        EXPECT_EQ(m_form->isVisible(), !c.closes);
        ASSERT_FALSE(m_prompt.asked.empty());
        EXPECT_EQ(m_prompt.asked.front(), "Sample has been modified, save changes ?");
        EXPECT_EQ(std::filesystem::exists(region), c.regionWritten);
        if (c.regionWritten) {
            EXPECT_FALSE(m_form->Document().Modified());
        }
        // Leave the document unmodified so that the next case opens without a question.
        m_form->Document().SetModified(false);
    }
    // An unmodified document closes without a question.
    m_form->show();
    m_prompt.asked.clear();
    EXPECT_TRUE(m_form->close());
    EXPECT_TRUE(m_prompt.asked.empty());
}

TEST_F(CutterForm, PopupItemsEditTheDocumentWithOneUndoStepEach)
{
    Open();
    // Picks the item of the shown pop-up whose name or caption is `m_pick`.
    QString pick;
    // Replacing RunPopupMenu runs the chosen item directly instead of showing a menu that would
    // wait for a user.
    m_form->RunPopupMenu = [&pick](QMenu& menu, QPoint) {
        for (QAction* action : menu.findChildren<QAction*>())
            if ((action->objectName() == pick || action->text() == pick) && action->isEnabled()) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no enabled item " << pick.toStdString();
    };
    TCutterDocument& doc = m_form->Document();

    // Skip Selection: the selection becomes a cut; offered checked once it is one.
    Select(2000, 4000);
    pick = "SkipSelection";
    m_form->CutterView().Editor().OnSelectPopup(10);
    ASSERT_EQ(doc.Cuts().Count(), 1);
    EXPECT_EQ(doc.CutAt(2000), 0);
    EXPECT_EQ(doc.UndoStack().Count(), 1u);

    // Envelope Scale Up: louder points, one step; undo brings the curve back.
    const TCutterLists before = doc.Lists();
    pick = "Scale Up";
    emit m_form->VolumeView().popupRequested(QPoint(), 10, 10);
    EXPECT_EQ(doc.UndoStack().Count(), 2u);
    ASSERT_EQ(doc.Lists().envelope.size(), before.envelope.size());
    EXPECT_GT(doc.Lists().envelope.front().value, before.envelope.front().value);
    m_form->UpdateEditMenu();
    Action("menUndo").trigger();
    EXPECT_EQ(doc.Lists(), before);

    // Set A Marker at the locator.
    doc.SetLocator(5000);
    pick = "SetAMarker1";
    // The request carries -1 and the locator frame 5000. The check then expects the A marker at
    // the locator to move the start position and the editor's marker A and active start.
    emit m_form->LocatorPanel().markerMenuRequested(QPoint(), -1, 5000);
    EXPECT_EQ(doc.StartPos(), 5000);
    EXPECT_EQ(m_form->CutterView().Editor().MarkerA(), 5000);
    EXPECT_EQ(m_form->CutterView().Editor().ActiveStart(), 5000);
    EXPECT_EQ(doc.UndoStack().Count(), 2u);
    EXPECT_TRUE(m_prompt.asked.empty());
}

TEST_F(CutterForm, ClosingWhileThePeaksAreBuiltCancelsTheBuildAndCloses)
{
    TVxWaveEditor& editor = m_form->FullView().Editor();
    // The original progress callback is kept and called after the hook, so the peak build still
    // runs its course and sees the cancel flag.
    auto generate = editor.OnGenerate;
    // Starting as true makes the check below fail if the hook never ran during the open.
    bool closed = true;
    editor.OnGenerate = [&](int percent, bool& cancel) {
        closed = m_form->close();
        generate(percent, cancel);
    };
    m_form->OpenFile(m_wave);
    // While the peaks are being built, close refuses; the window then hides on its own once the
    // build is cancelled.
    EXPECT_FALSE(closed) << "the window waits for the views";
    QElapsedTimer clock;
    clock.start();
    while (m_form->isVisible() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_TRUE(m_prompt.asked.empty()) << "a cancelled build says nothing";
}

TEST_F(CutterForm, TheSpeedBarPlaysAndStopsAndTheLocatorReturns)
{
    Open();
    TCutterDocument& doc = m_form->Document();
    doc.SetLocator(4000);
    // Checking the loop button is expected to switch the player to looping without any other call.
    Action("btnLoop").setChecked(true);
    EXPECT_TRUE(m_form->Player().Looping());
    Action("btnPlay").trigger();
    ASSERT_TRUE(m_form->Player().Playing());
    // A right press on the marker panel while playing drops a marker there (one undo step).
    emit m_form->LocatorPanel().markerMenuRequested(QPoint(), -1, 6000);
    ASSERT_EQ(doc.Markers().Count(), 1);
    EXPECT_EQ(doc.Markers().Items(0).Offset, 6000);
    EXPECT_EQ(doc.UndoStack().Count(), 1u);
    Action("btnStop").trigger();
    EXPECT_FALSE(m_form->Player().Playing());
    // Stop puts the locator back at 4000, where play started, not where playback reached.
    EXPECT_EQ(doc.Locator(), 4000) << "back where playback began";

    // Play Selection from the selection pop-up starts at the selection and returns there.
    Select(10000, 12000);
    // Any item named PlaySelection is triggered, so the selection pop-up starts playback from the
    // selection.
    m_form->RunPopupMenu = [](QMenu& menu, QPoint) {
        for (QAction* action : menu.findChildren<QAction*>())
            if (action->objectName() == "PlaySelection")
                action->trigger();
    };
    m_form->CutterView().Editor().OnSelectPopup(10);
    ASSERT_TRUE(m_form->Player().Playing());
    Action("btnStop").trigger();
    EXPECT_EQ(doc.Locator(), 10000);
    EXPECT_TRUE(m_prompt.asked.empty());
}

TEST_F(CutterForm, TheDeleteKeyInTheEnvelopePanelDeletesPointsNotTheSelectedAudio)
{
    Open();
    Select(1000, 3000);
    m_form->UpdateEditMenu();
    TCutterDocument& doc = m_form->Document();
    const std::int32_t point = doc.Envelope().Points().Add(kFrames / 2, 8000, true);
    ASSERT_EQ(doc.Envelope().Points().Count(), 3);
    // The key press only reaches the envelope panel once the window is active and the panel has
    // focus.
    m_form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    m_form->VolumeView().setFocus();
    QTest::keyClick(&m_form->VolumeView(), Qt::Key_Delete);
    // With audio selected, Delete in the envelope panel still removes the added point instead of
    // starting the Edit menu's delete job.
    EXPECT_FALSE(doc.Busy()) << "no Delete of the selection started";
    EXPECT_EQ(doc.DataSize(), kFrames);
    EXPECT_EQ(doc.Envelope().Points().Count(), 2) << "point " << point << " deleted";

    // Elsewhere the key is the Edit menu's Delete.
    m_form->CutterView().setFocus();
    QTest::keyClick(&m_form->CutterView(), Qt::Key_Delete);
    EXPECT_TRUE(doc.Busy());
    WaitForJob();
    EXPECT_EQ(doc.DataSize(), kFrames - 2000);
}

TEST_F(CutterForm, CancelDuringAJobLeavesTheDocumentAndAClosedWindowWaitsForTheJob)
{
    Open();
    Select(1000, 3000);
    m_form->UpdateEditMenu();
    Action("menDelete").trigger();
    ASSERT_TRUE(m_form->Document().Busy());
    // A second command while the job runs is ignored.
    Action("menSelectAll").trigger();
    EXPECT_EQ(m_form->SelStart(), 1000);
    auto* cancel = m_form->findChild<QPushButton*>("btnCancel");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    WaitForJob();
    // A cancelled delete leaves the original file, its size, an unmodified flag and an empty undo
    // stack.
    EXPECT_EQ(m_form->Document().FileName(), m_wave);
    EXPECT_EQ(m_form->Document().DataSize(), kFrames);
    EXPECT_FALSE(m_form->Document().Modified());
    EXPECT_TRUE(m_form->Document().UndoStack().Empty());
    EXPECT_TRUE(m_prompt.asked.empty()); // a cancelled job says nothing

    // Closing while a job runs cancels it and closes when it has ended.
    Action("menDelete").trigger();
    ASSERT_TRUE(m_form->Document().Busy());
    // Close returns false while the job runs; the window hides only after the job has ended, which
    // WaitForJob waits for.
    EXPECT_FALSE(m_form->close());
    WaitForJob();
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_EQ(m_form->Document().FileName(), m_wave);
    EXPECT_TRUE(m_prompt.asked.empty());
}

// File > Open Region opens the region's span of its wave; a file that is no region says so and
// leaves the document as it was.
TEST_F(CutterForm, OpenRegionOpensTheRegionsSpan)
{
    const std::string region = m_dir.File("part.cut");
    // The region file is written as INI text that names the ramp wave and a span of 1000 .. 9000.
    test::WriteBytes(region, [&] {
        const std::string text
            = "[General]\nValidate=Tapedeck Region-File\nVersion=1.00\n\n[Sample]\nFileName=" + m_wave
            + "\nStartPos=1000\nEndPos=9000\n";
        return test::Bytes(text.begin(), text.end());
    }());
    m_prompt.files = { region };
    Action("menOpenRegion").trigger();
    EXPECT_TRUE(m_prompt.asked.empty());
    ASSERT_TRUE(m_form->Document().Loaded());
    EXPECT_EQ(m_form->Document().FileName(), m_wave);
    EXPECT_EQ(m_form->Document().StartPos(), 1000);

    // A path that does not exist gives the load-error message, and the document keeps the wave
    // that was open.
    m_prompt.files = { m_dir.File("missing.cut") };
    Action("menOpenRegion").trigger();
    EXPECT_EQ(m_prompt.asked, std::vector<std::string> { "Unable to load region file !" });
    EXPECT_EQ(m_form->Document().FileName(), m_wave);
}

} // namespace
} // namespace vx
