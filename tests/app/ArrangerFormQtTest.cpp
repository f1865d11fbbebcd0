// The main window on the offscreen platform: the user's questions answered by a scripted prompt,
// the mouse and keys sent as Qt events; the checks look at the arrangement and the files.

#include "app/ArrangerForm.h"
#include "app/ArrangerPanel.h"
#include "app/CommentsForm.h"
#include "app/FindForms.h"
#include "app/FindMarkerForm.h"
#include "app/LedTime.h"
#include "app/MarkerEditor.h"
#include "app/MarkerPanel.h"
#include "app/QtSupport.h"
#include "app/SampleManagerForm.h"
#include "app/SamplePropsForm.h"
#include "app/SplitForm.h"
#include "app/TrackArea.h"
#include "app/TrackHeader.h"
#include "app/TrackPropsForm.h"
#include "arranger/VxMrkEdit.h"
#include "core/VxDispData.h"
#include "cutter/Cutter.h"
#include "cutter/CutterDocument.h"
#include "tests/app/ScriptedPrompt.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>

namespace vx {
namespace {

using A = TPromptAnswer;
// Frames per second of every wave the tests write. A start of 2 * kSecond is two seconds into the
// time line, and a position in samples reads as seconds once divided by it.
constexpr std::int32_t kSecond = 44100;

// Each test gets a fresh main window whose settings file lies in a temporary folder. The window is
// driven through the scripted prompt, which holds the queued answers and file names and records
// the questions asked and the dialogs shown. Members are destroyed in reverse order, so the form
// goes before the prompt and the folder it was given.
class ArrangerFormWindow : public ::testing::Test {
protected:
    test::Watchdog watchdog;
    test::TempDir dir;
    test::ScriptedPrompt prompt;
    // Held by pointer so that TearDown can close and destroy the window while the prompt and the
    // temporary folder still exist.
    std::unique_ptr<TArrangerForm> form;

    void SetUp() override
    {
        // The settings file is in the test's own folder, so recent files and window state start
        // empty and nothing carries over from one test to the next.
        form = std::make_unique<TArrangerForm>(prompt, dir.File("tapedeck.ini"));
        // This size gives the track area room for the pixel columns the tests use, up to 600, at
        // 100 samples per pixel.
        form->resize(1400, 900);
        form->show();
        form->activateWindow();
        // Lets the show and the resize be handled, so the widths and strip rectangles the tests
        // read are settled.
        QApplication::processEvents();
        // With every snap off, a drag moves a sample by exactly the pointer's distance. For
        // example, 150 pixels at 100 samples per pixel is 15000 samples.
        Arranger().SetSnapToGrid(false);
        Arranger().SetSnapToMarker(false);
        Arranger().SetSnapToSample(false);
    }
    void TearDown() override
    {
        // A test may leave the arrangement changed. The No answers the save question that closing
        // would then ask, so no project file is written at teardown.
        prompt.answers = { A::No };
        form->close();
        form.reset();
    }

    // Shortcuts into the window: the arrangement held by its session, the view that maps samples
    // to pixels, and the track area that takes the mouse and the keys.
    TVxArranger& Arranger() { return form->Session().Arranger(); }
    TVxArrangerView& View() { return form->Panel().View(); }
    TTrackArea& Tracks() { return form->Panel().Tracks(); }

    /// A wave of `seconds` seconds of 16-bit stereo at 44100 Hz, every byte `fill`.
    std::string Wave(const std::string& name, int seconds = 1, std::uint8_t fill = 3)
    {
        // The file is created inside the temporary folder. The full path returned is what a sample
        // stores and what the checks compare.
        const std::string path = dir.File(name);
        test::WriteBytes(path, test::SimpleWave(16, 2, 44100, Audio(seconds * kSecond, fill)));
        return path;
    }

    /// `frames` frames of 16-bit stereo audio, every byte `fill`.
    static test::Bytes Audio(std::int32_t frames, std::uint8_t fill)
    {
        // Four bytes a frame (two channels of two bytes), so one second is 176400 bytes. The frame
        // count is widened to size_t before it is multiplied.
        return test::Bytes(static_cast<std::size_t>(frames) * 4, fill);
    }

    /// Shows 100 samples per pixel of the track area from 0.
    void HundredSamplesPerPixel() { View().SetDisplayRangeX(0, Tracks().width() * 100); }

    TVxSample* Place(int track, std::int32_t start, const std::string& file)
    {
        // PrepareSample builds the sample for the file, and only InsertSample places it.
        // InsertSample returns the sample the track now holds, or null when it could not be
        // placed, which several tests assert against.
        TVxSample& work = Arranger().PrepareSample(file);
        work.SetStartTime(start);
        return Arranger().InsertSample(work, track);
    }

    QAction* MenuAction(const QString& menuCaption, const QString& caption)
    {
        // Captions include Qt's "&" mnemonics and must match exactly. Only the first level of each
        // top menu is searched, so a submenu's items are reached through the returned action's
        // menu(). Returns null when nothing matches.
        for (QAction* top : form->menuBar()->actions())
            if (top->text() == menuCaption && top->menu())
                for (QAction* action : top->menu()->actions())
                    if (action->text() == caption)
                        return action;
        return nullptr;
    }

    void Mouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
        Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The event carries both the widget position and the global one, so code that reads either
        // sees the same point. sendEvent handles it at once, so the arrangement has already
        // changed when this returns.
        QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, buttons, modifiers);
        QApplication::sendEvent(&widget, &event);
    }

    /// Presses at `from` of the track area, moves in steps to `to` and releases there.
    void DragInTracks(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The button is pressed here, held through every move and reported as released at the end,
        // in the same order a real drag sends its events.
        Mouse(Tracks(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
        // Four moves, at a quarter, half, three quarters and the whole of the way, the last at the
        // release point. The drag code therefore sees a path rather than a single jump.
        for (int step = 1; step <= 4; ++step)
            Mouse(Tracks(), QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton,
                modifiers);
        Mouse(Tracks(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
    }

    /// The middle row of the strip of `track`.
    int RowOf(int track) { return Tracks().StripRect(track).center().y(); }
};

TEST_F(ArrangerFormWindow, OpenModifySaveKeepsABackupAndTheRecentFileReopens)
{
    // A folder with "&" in its name: the menu shows it literally and reopens the same file.
    std::filesystem::create_directory(dir.File("rock&roll"));
    // The "&" in the folder name must survive both in the file name and in the Reopen caption,
    // where Qt would otherwise treat it as a mnemonic.
    const std::string path = dir.File("rock&roll/song.mff");
    Place(0, 0, Wave("a.wav"));
    // Save As takes the next queued file name as the answer to its file dialog.
    prompt.files = { path };
    MenuAction("&File", "Save &As...")->trigger();
    ASSERT_TRUE(std::filesystem::exists(path));
    // Kept so it can be compared with the backup that the next save makes.
    const test::Bytes first = test::ReadBytes(path);

    prompt.answers = { A::No };
    // NewProject empties the arrangement; the No answers the save question in case one is asked.
    ASSERT_TRUE(form->Session().NewProject());
    EXPECT_EQ(Arranger().SampleCount(), 0);
    prompt.answers = { A::No };
    // The first entry of the Reopen submenu is the project saved last.
    QAction* reopen = MenuAction("&File", "&Reopen")->menu()->actions().value(0);
    ASSERT_NE(reopen, nullptr);
    // Each "&" is doubled in the caption, so the menu shows it literally instead of underlining
    // the next letter.
    EXPECT_EQ(reopen->text(), FileNameToQt(path).replace("&", "&&"));
    reopen->trigger();
    ASSERT_EQ(Arranger().SampleCount(), 1);
    EXPECT_EQ(form->Session().ProjectFileName(), path);

    // A second sample, two seconds in on track 1, changes the project so that Save writes again.
    Place(1, 2 * kSecond, dir.File("a.wav"));
    MenuAction("&File", "&Save")->trigger();
    // Saving over an existing project first keeps its old contents under the same name with the
    // ~mf extension. That backup matches byte for byte what Save As wrote.
    EXPECT_EQ(test::ReadBytes(dir.File("rock&roll/song.~mf")), first);
    prompt.answers = { A::No };
    ASSERT_TRUE(form->Session().OpenProject(path));
    EXPECT_EQ(Arranger().SampleCount(), 2);
    // The status bar shows the sample count padded to three digits.
    EXPECT_EQ(form->StatusSamples(), " Samples:  002");
}

TEST_F(ArrangerFormWindow, TheCommentsAreSavedWithTheProjectAndClearedByNew)
{
    MenuAction("&View", "&Comments")->trigger();
    auto* comments = form->findChild<TCommentsForm*>();
    ASSERT_NE(comments, nullptr);
    EXPECT_TRUE(comments->isVisible());
    // Two lines, so the saved project must keep the line break between them.
    comments->Editor().setPlainText("Take 3 is the keeper\nBass: re-amp");
    const std::string path = dir.File("song.mff");
    prompt.files = { path };
    MenuAction("&File", "Save &As...")->trigger();

    prompt.answers = { A::No };
    ASSERT_TRUE(form->Session().NewProject());
    // A new project empties the comments text, while the window itself stays as it was.
    EXPECT_EQ(comments->Text(), "");
    prompt.answers = { A::No };
    ASSERT_TRUE(form->Session().OpenProject(path));
    // Reopening brings back both lines intact, line break included.
    EXPECT_EQ(comments->Text(), "Take 3 is the keeper\nBass: re-amp");
    EXPECT_TRUE(comments->isVisible()) << "the window was open when the project was saved";
}

TEST_F(ArrangerFormWindow, NewWithUnsavedChangesAsksAndHonoursTheAnswer)
{
    Place(0, 0, Wave("a.wav"));
    QAction* fileNew = MenuAction("&File", "&New");
    // Cancel on the save question stops the New, so the sample stays.
    prompt.answers = { A::Cancel };
    fileNew->trigger();
    EXPECT_EQ(Arranger().SampleCount(), 1);
    // Yes saves first, through the file dialog answered with kept.mff, and only then empties the
    // arrangement.
    prompt.answers = { A::Yes };
    prompt.files = { dir.File("kept.mff") };
    fileNew->trigger();
    EXPECT_EQ(Arranger().SampleCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.File("kept.mff")));
    Place(0, 0, dir.File("a.wav"));
    // No empties the arrangement without saving anything.
    prompt.answers = { A::No };
    fileNew->trigger();
    EXPECT_EQ(Arranger().SampleCount(), 0);
    // The question is asked all three times, because the arrangement was changed before each New.
    EXPECT_EQ(prompt.asked, std::vector<std::string>(3, "Save changes to current project ?"));
}

TEST_F(ArrangerFormWindow, DraggingASampleToAnotherTrackLandsWhereThePointerMoved)
{
    HundredSamplesPerPixel();
    Place(0, 10000, Wave("a.wav", 2)); // columns 100 .. 982
    // Column 300 lies inside the sample (columns 100 to 982) on track 0's row. The drop point is
    // 150 columns to the right, on track 2.
    const QPoint from(300, RowOf(0));
    const QPoint to(450, RowOf(2));
    DragInTracks(from, to);
    EXPECT_EQ(Arranger().Track(0).SampleCount(), 0);
    ASSERT_EQ(Arranger().Track(2).SampleCount(), 1);
    EXPECT_EQ(Arranger().Track(2).Sample(0).StartTime(), 10000 + 150 * 100);

    // With Ctrl a copy goes, and the sample stays.
    DragInTracks(QPoint(500, RowOf(2)), QPoint(500, RowOf(3)), Qt::ControlModifier);
    EXPECT_EQ(Arranger().Track(2).SampleCount(), 1);
    ASSERT_EQ(Arranger().Track(3).SampleCount(), 1);
    // The copy moved only down one track, so it starts where the sample stood after the first
    // drag: 10000 + 15000.
    EXPECT_EQ(Arranger().Track(3).Sample(0).StartTime(), 25000);
}

TEST_F(ArrangerFormWindow, EditUndoAndRedoTakeBackMouseDragsOneByOne)
{
    HundredSamplesPerPixel();
    Place(0, 10000, Wave("a.wav", 2));
    // Reset makes the placed sample the starting state of the history. Placing it is therefore no
    // undo step, and the window counts as unmodified there.
    form->Session().History().Reset(Arranger());
    QAction* undo = MenuAction("&Edit", "&Undo");
    QAction* redo = MenuAction("&Edit", "&Redo");
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(undo->shortcut(), QKeySequence::Undo);
    // The release that ends a drag records the step once it has been handled; a drop may start
    // peak building, which ends before the next drag.
    const auto Settle = [this] {
        QApplication::processEvents();
        form->WaitForWork();
        QApplication::processEvents();
    };
    EXPECT_EQ(redo->shortcut(), QKeySequence("Ctrl+Shift+Z"));

    // First step: move the sample to track 2. Second step, below: a Ctrl copy of it to track 3.
    DragInTracks(QPoint(300, RowOf(0)), QPoint(450, RowOf(2)));
    Settle();
    DragInTracks(QPoint(500, RowOf(2)), QPoint(500, RowOf(3)), Qt::ControlModifier);
    Settle();
    EXPECT_TRUE(form->isWindowModified());
    const auto counts = [this] {
        std::vector<std::int32_t> n;
        for (int t = 0; t < 4; ++t)
            n.push_back(Arranger().Track(t).SampleCount());
        return n;
    };
    // After the move and the Ctrl copy: one sample on track 2 and its copy on track 3.
    ASSERT_EQ(counts(), (std::vector<std::int32_t> { 0, 0, 1, 1 }));

    // Steps are undone newest first: the copy disappears, then the move is taken back.
    undo->trigger();
    EXPECT_EQ(counts(), (std::vector<std::int32_t> { 0, 0, 1, 0 }));
    undo->trigger();
    ASSERT_EQ(counts(), (std::vector<std::int32_t> { 1, 0, 0, 0 }));
    EXPECT_EQ(Arranger().Track(0).Sample(0).StartTime(), 10000);
    // Back at the state that Reset recorded, the window no longer counts as modified.
    EXPECT_FALSE(form->isWindowModified());
    undo->trigger(); // nothing left: nothing happens
    EXPECT_EQ(counts(), (std::vector<std::int32_t> { 1, 0, 0, 0 }));

    // Two redos replay both drags in order, and the copy lands at 25000 again.
    redo->trigger();
    redo->trigger();
    EXPECT_EQ(counts(), (std::vector<std::int32_t> { 0, 0, 1, 1 }));
    EXPECT_EQ(Arranger().Track(3).Sample(0).StartTime(), 25000);

    // The arrangement drawn after an undo is the restored one: a drag still lands.
    undo->trigger();
    // After one undo, only the moved sample is on track 2; this drag carries it up to track 1.
    DragInTracks(QPoint(450, RowOf(2)), QPoint(450, RowOf(1)));
    Settle();
    EXPECT_EQ(counts(), (std::vector<std::int32_t> { 0, 1, 0, 0 }));
    // Recording a new step after an undo drops whatever could have been redone.
    EXPECT_FALSE(form->Session().History().CanRedo());
}

TEST_F(ArrangerFormWindow, AFileFromTheFileManagerIsAddedWhereItIsDropped)
{
    HundredSamplesPerPixel();
    QMimeData data;
    // A list of file URLs is what a file manager puts on a drag.
    data.setUrls({ QUrl::fromLocalFile(FileNameToQt(Wave("dropped.wav"))) });
    const QPoint at(200, RowOf(1));
    // The enter event must be accepted, or Qt sends no move or drop events to the widget.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Tracks(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Tracks(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Tracks(), &drop);
    ASSERT_EQ(Arranger().Track(1).SampleCount(), 1);
    // Column 200 at 100 samples per pixel gives a start of 20000.
    EXPECT_EQ(Arranger().Track(1).Sample(0).StartTime(), 200 * 100);
    // The title is the file's name in capitals.
    EXPECT_EQ(Arranger().Track(1).Sample(0).Title(), "DROPPED.WAV");

    // Something that is no wave is refused.
    QMimeData text;
    // The settings file exists but is not a wave, so the drag enter is refused.
    text.setUrls({ QUrl::fromLocalFile(FileNameToQt(dir.File("tapedeck.ini"))) });
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Tracks(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(ArrangerFormWindow, TheMarkerEditorBuildsARegion)
{
    // The hook runs in place of the modal dialog. The fields are typed and committed, and Apply's
    // result is returned as the dialog's result.
    form->RunMarkerEditor = [](TMarkerEditor& editor) {
        editor.NameField().setText("Chorus");
        editor.RegionChoice().setChecked(true);
        // End first: a region's start may not pass its end.
        for (auto [field, text] :
            { std::pair { &editor.EndField(), "000005500" }, { &editor.StartField(), "000002000" } }) {
            field->Editor()->selectAll();
            // Nine digits in milliseconds: 000005500 is 5.5 s, which is 242550 samples at 44100
            // Hz; 000002000 is 88200 samples.
            QTest::keyClicks(field->Editor(), text);
            field->Commit();
        }
        return editor.Apply();
    };
    // AddMarker opens the editor through the hook; the region it builds adds two markers, a start
    // and an end.
    form->AddMarker(0);
    const TVxMarkerList& markers = Arranger().Markers();
    ASSERT_EQ(markers.Count(), 2);
    const TVxMarker& start = markers.Items(0);
    const TVxMarker& end = markers.Items(1);
    EXPECT_EQ(
        std::make_pair(start.Offset, end.Offset), std::make_pair(2 * kSecond, 5 * kSecond + kSecond / 2));
    // The two ends refer to each other through NextID, which is how the pair is linked.
    EXPECT_EQ(std::make_pair(start.NextID, end.NextID), std::make_pair(end.ID, start.ID));
    EXPECT_EQ(start.Name, "Chorus");
    EXPECT_EQ(start.Color, kRegionColor);

    // Deleting one end asks and takes its partner along.
    prompt.answers = { A::Yes };
    // Index 1 is the region's end. Deleting it asks by the region's name.
    form->DeleteMarker(1);
    EXPECT_EQ(prompt.asked.back(), "Delete Marker \"Chorus\" ?");
    EXPECT_EQ(markers.Count(), 0);
}

TEST_F(ArrangerFormWindow, KeysMoveTheLocatorButNotFromATextField)
{
    const int width = form->Panel().LocatorPanel().width();
    // The marker strip's width sets the scale for the keys: one pixel is 100 samples.
    View().SetDisplayRangeX(0, width * 100); // one pixel of the marker strip is 100 samples
    // Marker A at 7000 is where Backspace jumps to.
    Arranger().SetMarkerA(7000);
    form->SetLocator(50000);
    Tracks().setFocus();
    // Right and Left move the locator by one pixel (100 samples), PageUp and PageDown by ten
    // pixels (1000). Backspace goes to marker A, Home to 0 (where Left cannot go lower), and End
    // to the end of the range. The cases run in order, each starting from where the previous one
    // left the locator.
    const struct {
        Qt::Key key;
        std::int32_t want;
    } cases[] = {
        { Qt::Key_Right, 50100 },
        { Qt::Key_Left, 50000 },
        { Qt::Key_PageUp, 51000 },
        { Qt::Key_PageDown, 50000 },
        { Qt::Key_Backspace, 7000 },
        { Qt::Key_Home, 0 },
        { Qt::Key_Left, 0 },
        { Qt::Key_End, Arranger().RangeMaxX() },
    };
    for (const auto& c : cases) {
        QTest::keyClick(&Tracks(), c.key);
        EXPECT_EQ(Arranger().Locator(), c.want) << c.key;
    }
    EXPECT_EQ(form->Led().Cache(), (std::array<std::uint16_t, 4> { 0, 10, 0, 0 })); // ten minutes

    form->SetLocator(50000);
    // Return adds a marker at the locator with the default name.
    QTest::keyClick(&Tracks(), Qt::Key_Return);
    ASSERT_EQ(Arranger().Markers().Count(), 1);
    EXPECT_EQ(Arranger().Markers().Items(0).Offset, 50000);
    EXPECT_EQ(Arranger().Markers().Items(0).Name, "Marker");

    // A plain text field in the window takes the focus, and the same keys must now go to it. The
    // locator and the marker list stay unchanged, and the space lands in the field.
    auto* field = new QLineEdit(form.get());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(Arranger().Locator(), 50000);
    EXPECT_EQ(Arranger().Markers().Count(), 1);
    // Right and Return type nothing into the field, so only the space is left.
    EXPECT_EQ(field->text(), " ");
}

TEST_F(ArrangerFormWindow, ClosingDuringPeakBuildingCancelsAndClosesWhenItHasEnded)
{
    // A ten-minute range, so that the 180-second wave fits on the time line.
    Arranger().SetRangeMaxX(Arranger().MsToSamples(600000));
    TVxSample* sample = Place(0, 0, Wave("long.wav", 180));
    ASSERT_NE(sample, nullptr);
    // With its wave form off and its display data marked pending, the sample makes Refresh start a
    // peak build for it.
    sample->SetWaveForm(false);
    sample->SetDisplayDataPending(true);
    form->Refresh();
    ASSERT_EQ(form->Busy(), TBusyWork::Peaks);
    const std::int32_t locator = Arranger().Locator();
    // While the build runs, the track area ignores the key, so the locator does not move.
    QTest::keyClick(&Tracks(), Qt::Key_Right);
    EXPECT_EQ(Arranger().Locator(), locator); // keys wait for the work

    prompt.answers = { A::Cancel };
    form->close();
    EXPECT_TRUE(form->isVisible()); // Cancel leaves everything running
    prompt.answers = { A::No };
    form->close();
    // The window hides only once the build has stopped; QTRY polls for this for up to 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
    EXPECT_EQ(form->Busy(), TBusyWork::None);
    // The save question is asked on both closes, the cancelled one and the one answered No.
    EXPECT_EQ(prompt.asked, std::vector<std::string>(2, "Save changes to current project ?"));
}

// ---- merging ---------------------------------------------------------------------------------------

class MergeWindow : public ArrangerFormWindow {
protected:
    // The merge output, merged.wav in the test folder. SetUp does not write it.
    std::string target;

    void SetUp() override
    {
        ArrangerFormWindow::SetUp();
        target = dir.File("merged.wav");
        // One second of 3s at 0, one of 5s at 2 s, one of 7s at 4 s that is muted; each moved
        // into place as a drag moves it, its fades with it.
        const auto place = [this](int track, std::int32_t start, const std::string& file) {
            // Each sample is placed at 0 and then moved, so it goes through the same path as a
            // drag.
            TVxSample* sample = Place(track, 0, file);
            // The null check lets SetUp's ASSERT_NE report a failed placement instead of crashing
            // on the pointer.
            if (sample != nullptr)
                sample->MoveBy(start);
            return sample;
        };
        ASSERT_NE(place(0, 0, Wave("a.wav", 1, 3)), nullptr);
        ASSERT_NE(place(1, 2 * kSecond, Wave("b.wav", 1, 5)), nullptr);
        TVxSample* muted = place(2, 4 * kSecond, Wave("c.wav", 1, 7));
        ASSERT_NE(muted, nullptr);
        // Muted, so no merge hears it.
        muted->SetMuted(true);
    }

    /// Runs a Merge command to its end, the target answered in the file dialog.
    void MergeInto(TVxMergeMode mode, const std::string& file)
    {
        // Appended, so any answers already queued, such as names meant to be refused, are used
        // first.
        prompt.files.push_back(file);
        form->Merge(mode);
        // The merge runs in the background; this waits up to 30 s for it to end.
        QTRY_VERIFY_WITH_TIMEOUT(form->Busy() == TBusyWork::None, 30000);
    }

    QAction* MergeAction(const QString& caption)
    {
        // Merge is a submenu of File, so its items are looked up one level further down.
        QAction* merge = MenuAction("&File", "&Merge");
        if (merge == nullptr || merge->menu() == nullptr)
            return nullptr;
        for (QAction* action : merge->menu()->actions())
            if (action->text() == caption)
                return action;
        return nullptr;
    }
};

TEST_F(MergeWindow, EachCommandWritesItsRangeAsPlaybackSoundsIt)
{
    // b is selected; c is selected too but is muted.
    Arranger().Track(1).Sample(0).SetSelected(true);
    Arranger().Track(2).Sample(0).SetSelected(true); // muted: neither heard nor counted
    Arranger().SetLocator(12345);
    // Merge Arrangement covers the time line up to this point.
    const std::int32_t end = Arranger().RangeMaxX();
    // After each merge the folder should hold exactly today's files plus the target, with no
    // temporary files left over.
    std::vector<std::string> files = test::FileNamesIn(dir.Path());
    files.push_back("merged.wav");
    std::sort(files.begin(), files.end());

    // What one sample alone at unity plays is its own audio: the merge is the samples at their
    // places with silence between.
    const auto concat = [](std::initializer_list<test::Bytes> parts) {
        test::Bytes all;
        for (const test::Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        TVxMergeMode mode;
        QString caption;
        test::Bytes audio;
    };
    // All spans from the first audible start to the last audible end: a (0 to 1 s), one second of
    // silence, then b (2 to 3 s); the muted c at 4 s adds nothing. Selected is b alone, with no
    // lead-in. Arrangement runs from 0 to the range end, so end − 3 s frames of silence follow b.
    const Case cases[] = {
        { TVxMergeMode::All, "Merge &All Samples",
            concat({ Audio(kSecond, 3), Audio(kSecond, 0), Audio(kSecond, 5) }) },
        { TVxMergeMode::Selected, "Merge &Selected Samples", Audio(kSecond, 5) },
        { TVxMergeMode::Arrangement, "Merge &Arrangement",
            concat(
                { Audio(kSecond, 3), Audio(kSecond, 0), Audio(kSecond, 5), Audio(end - 3 * kSecond, 0) }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        // Removed so that each case writes a fresh target and the file list compares the same way
        // each time.
        std::filesystem::remove(target);
        QAction* action = MergeAction(c.caption);
        ASSERT_NE(action, nullptr);
        prompt.files.push_back(target);
        action->trigger();
        // Right after the trigger the merge is still running, and the status word shows it.
        EXPECT_EQ(form->Busy(), TBusyWork::Merge);
        EXPECT_EQ(form->StatusWord(), "MERGE");
        QTRY_VERIFY_WITH_TIMEOUT(form->Busy() == TBusyWork::None, 30000);
        EXPECT_EQ(form->StatusWord(), "");
        EXPECT_TRUE(test::ReadWaveAudio(target) == c.audio);
        // Merging leaves the locator where it was.
        EXPECT_EQ(Arranger().Locator(), 12345);
    }
    // The file dialog was shown once per case, each time with the wave filter.
    EXPECT_EQ(prompt.dialogs, std::vector<std::string>(3, "Wave-Files(*.wav)|*.wav"));
    EXPECT_TRUE(prompt.asked.empty()) << prompt.asked.front();
    EXPECT_EQ(test::FileNamesIn(dir.Path()), files);
}

TEST_F(MergeWindow, NothingToMergeAsksNothing)
{
    Arranger().Track(2).Sample(0).SetSelected(true); // only a muted sample is selected
    // The only selected sample is muted, so nothing would be heard. No file dialog opens and no
    // background work starts.
    form->Merge(TVxMergeMode::Selected);
    EXPECT_EQ(form->Busy(), TBusyWork::None);
    EXPECT_TRUE(prompt.dialogs.empty());
}

TEST_F(MergeWindow, AFileTheArrangementPlaysIsRefusedWhateverItsName)
{
    const std::string link = dir.File("link.wav");
    // A link to a.wav and a path through sub/.. to b.wav both name files the arrangement plays,
    // under different names.
    std::filesystem::create_symlink(dir.File("a.wav"), link);
    std::filesystem::create_directory(dir.File("sub"));
    const test::Bytes played = test::ReadBytes(dir.File("a.wav"));
    // The two names to be refused come first in the queue; MergeInto appends the target as the
    // third answer.
    prompt.files.push_back(link);
    prompt.files.push_back(dir.File("sub/../b.wav"));
    MergeInto(TVxMergeMode::All, target);
    const std::string refused = "This file is used in the arrangement, please choose another filename";
    EXPECT_EQ(prompt.asked, (std::vector<std::string> { refused, refused }));
    // Each refusal reopens the dialog, so two refusals make three dialogs.
    EXPECT_EQ(prompt.dialogs.size(), 3u);
    EXPECT_TRUE(test::ReadBytes(dir.File("a.wav")) == played);
    // The accepted merge is three seconds at four bytes a frame: 529200 bytes.
    EXPECT_EQ(test::ReadWaveAudio(target).size(), static_cast<std::size_t>(3 * kSecond * 4));
}

TEST_F(MergeWindow, CancelAndAFullDiskKeepTheOldTarget)
{
    // An older 100-frame file at the target, to check that it survives.
    const test::Bytes old = test::SimpleWave(16, 2, 44100, Audio(100, 9));
    test::WriteBytes(target, old);
    // Three minutes of arrangement, so the merge is still busy when Cancel is clicked.
    Arranger().SetRangeMaxX(Arranger().MsToSamples(180000));
    const std::vector<std::string> files = test::FileNamesIn(dir.Path());

    prompt.files.push_back(target);
    form->Merge(TVxMergeMode::Arrangement);
    ASSERT_EQ(form->Busy(), TBusyWork::Merge);
    QPushButton* cancel = nullptr;
    // The progress Cancel button is found by its caption among the window's buttons; if several
    // match, the last one wins.
    for (QPushButton* button : form->findChildren<QPushButton*>())
        if (button->text() == "Cancel")
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    QTRY_VERIFY_WITH_TIMEOUT(form->Busy() == TBusyWork::None, 30000);
    EXPECT_TRUE(prompt.asked.empty());
    // A cancelled merge leaves the old target in place and no stray files.
    EXPECT_TRUE(test::ReadBytes(target) == old);
    EXPECT_EQ(test::FileNamesIn(dir.Path()), files);

    {
        // The limit holds only inside this block. Three minutes of 16-bit stereo is about 31 MB,
        // far above 256 KB, so writing the merge fails.
        const test::FileSizeLimit full(256 * 1024);
        MergeInto(TVxMergeMode::Arrangement, target);
    }
    // The failure is reported once, and the old target still stands.
    EXPECT_EQ(prompt.asked, std::vector<std::string> { "Unable to write MergeFile, disc full ?" });
    EXPECT_TRUE(test::ReadBytes(target) == old);
    EXPECT_EQ(test::FileNamesIn(dir.Path()), files);
}

TEST_F(MergeWindow, ClosingDuringAMergeCancelsItAndClosesWhenItHasEnded)
{
    Arranger().SetRangeMaxX(Arranger().MsToSamples(180000));
    const std::vector<std::string> files = test::FileNamesIn(dir.Path());
    prompt.files.push_back(target);
    form->Merge(TVxMergeMode::Arrangement);
    ASSERT_EQ(form->Busy(), TBusyWork::Merge);
    // No answers the save question the close asks, since placing the samples changed the project.
    prompt.answers = { A::No };
    form->close();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
    // The merge never replaced the target: it does not exist, and no partial file is left behind.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(test::FileNamesIn(dir.Path()), files);
}

// ---- the track strips' pop-up menus ------------------------------------------------------------------

/// The pop-up menus of the window as the tests see them: every item with its state, a submenu's
/// items named "SUBMENU/ITEM", and the item the user picks.
class PopupMenuWindow : public ArrangerFormWindow {
protected:
    // A snapshot of one action, taken at the moment the menu was shown.
    struct Item {
        QString caption;
        bool enabled = false;
        bool checked = false;
    };
    /// The items of the last menu shown (without separators).
    std::vector<Item> shown;
    /// The item the user picks in the next menu; none when empty.
    QString pick;

    void SetUp() override
    {
        ArrangerFormWindow::SetUp();
        // Replaces showing the menu. It records every item and triggers the picked one only if
        // that item is enabled, so picking a disabled item does nothing, as in a real menu.
        form->RunPopupMenu = [this](QMenu& menu, QPoint) {
            // Cleared so that Shown sees only the last menu.
            shown.clear();
            QAction* chosen = Collect(menu, {});
            if (chosen != nullptr && chosen->isEnabled())
                chosen->trigger();
        };
    }

    // Walks the items depth first, prefixing a submenu's items with the submenu's caption and "/".
    // When captions repeat, the last match wins, and a match inside a submenu replaces one found
    // on its parent.
    QAction* Collect(QMenu& menu, const QString& prefix)
    {
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions()) {
            if (action->isSeparator())
                continue;
            const QString caption = prefix + action->text();
            shown.push_back({ caption, action->isEnabled(), action->isChecked() });
            // Compared against the full prefixed caption, so a submenu item is picked as
            // "SUBMENU/ITEM".
            if (caption == pick)
                chosen = action;
            if (action->menu() != nullptr)
                if (QAction* inner = Collect(*action->menu(), caption + "/"))
                    chosen = inner;
        }
        return chosen;
    }

    // On a missing caption this records a failure and returns an item with everything false, so
    // the test carries on.
    const Item& Shown(const QString& caption)
    {
        static const Item none;
        for (const Item& item : shown)
            if (item.caption == caption)
                return item;
        ADD_FAILURE() << "no item " << caption.toStdString();
        return none;
    }
};

class TrackMenu : public PopupMenuWindow {
protected:
    // Left empty, the split hook returns Rejected, which acts as the user cancelling.
    std::function<int(TSplitForm&)> split;

    void SetUp() override
    {
        PopupMenuWindow::SetUp();
        // The Split dialog runs through this hook instead of modally.
        form->RunSplitForm
            = [this](TSplitForm& dialog) { return split ? split(dialog) : int(QDialog::Rejected); };
    }

    /// Opens the menu over sample `sample` of `track` (−1: empty space) and picks `item` in it.
    void Menu(int track, int sample, const QString& item = {})
    {
        // pick is set before the menu is shown, because the hook reads it while the menu runs.
        pick = item;
        // The position is left empty; the track and sample indexes say where the menu applies.
        form->ShowTrackMenu(QPoint(), track, sample);
    }
};

TEST_F(TrackMenu, TheSampleMenuEnablesWhatCanApply)
{
    TVxSample& a = *Place(0, 0, Wave("a.wav", 2));
    TVxSample& b = *Place(1, 0, Wave("b.wav", 2));
    // The locator at one second is inside both 2-second samples, so Split applies.
    Arranger().SetLocator(kSecond);

    struct Case {
        const char* state;
        std::function<void()> set;
        const char* caption;
        bool enabled;
    };
    // Each set() stays in effect for the cases after it. The group, the selection of both samples,
    // the locator at 3 s and the muted track all carry on to later cases.
    const Case cases[] = {
        { "one sample", [] {}, "&Split", true },
        { "one sample", [] {}, "&Looped", true },
        { "one sample", [] {}, "Dissolve &Group", false },
        { "one sample", [] {}, "&Build Group", false },
        { "grouped", [&] { a.SetGroupIndex(2); }, "Dissolve &Group", true },
        { "two selected", [&] { a.SetSelected(true), b.SetSelected(true); }, "&Build Group", true },
        { "locator after the end", [this] { Arranger().SetLocator(3 * kSecond); }, "&Split", false },
        { "track muted", [this] { Arranger().Track(0).SetMuted(true); }, "&Muted", false },
        { "with a cut", [&] { a.Cuts().Add(100, 100); }, "&Looped", false },
    };
    for (const Case& c : cases) {
        c.set();
        Menu(0, 0);
        EXPECT_EQ(Shown(c.caption).enabled, c.enabled) << c.state << ": " << c.caption;
    }
    // Back to a sample with no cut but looped, with the locator inside it again; now the loop
    // alone disables Split.
    a.Cuts().Clear();
    a.SetLooped(true);
    Arranger().SetLocator(kSecond);
    Menu(0, 0);
    EXPECT_FALSE(Shown("&Split").enabled) << "looped";
    EXPECT_TRUE(Shown("&Looped").checked);
}

class EnvelopeMenu : public TrackMenu {
protected:
    void SetUp() override
    {
        TrackMenu::SetUp();
        HundredSamplesPerPixel();
        // In edit mode, the tests find the curve items New, Delete, Select All, Clear and Reset in
        // the sample's menu.
        Arranger().SetEditMode(true);
    }

    /// Opens the menu over sample 0 of track 0 at time-line `value` and envelope `level`.
    void MenuAt(std::int32_t value, std::int32_t level, const QString& item = {})
    {
        // The point is built from a time-line value and an envelope level in the track area's
        // coordinates, then made global, as a pop-up receives it.
        const QRect strip = Tracks().StripRect(0);
        const QPoint at(
            View().View().ValueToPixel(value), strip.top() + EnvelopeLevelToY(level, strip.height()));
        pick = item;
        form->ShowTrackMenu(Tracks().mapToGlobal(at), 0, 0);
    }

    // The active envelope as (position, value) pairs, for comparing whole curves.
    static std::vector<std::pair<std::int32_t, std::int32_t>> Points(const TVxSample& sample)
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> points;
        for (std::int32_t i = 0; i < sample.ActiveEnvelope().Count(); ++i)
            points.emplace_back(
                sample.ActiveEnvelope().Item(i).position, sample.ActiveEnvelope().Item(i).value);
        return points;
    }
};

TEST_F(EnvelopeMenu, NewDeleteResetAndClearEditTheCurveUnderTheMouse)
{
    TVxSample& sample = *Place(0, 10000, Wave("a.wav", 2));
    const std::int32_t frames = 2 * kSecond;
    using Curve = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // A fresh sample's curve is flat: two points at level 16384, one at its first frame and one at
    // its last.
    ASSERT_EQ(Points(sample), (Curve { { 0, 16384 }, { frames, 16384 } }));

    MenuAt(30000, 8000, "&New");
    EXPECT_TRUE(Shown("&New").enabled);
    EXPECT_FALSE(Shown("&Delete").enabled) << "no point under the mouse, none selected";
    EXPECT_EQ(Points(sample), (Curve { { 0, 16384 }, { 20000, 16384 }, { frames, 16384 } }));

    // The point at 20000 now lies under the mouse at level 16384, so Delete removes it.
    MenuAt(30000, 16384, "&Delete");
    EXPECT_FALSE(Shown("&New").enabled) << "a point lies under the mouse";
    EXPECT_EQ(Points(sample), (Curve { { 0, 16384 }, { frames, 16384 } }));

    // New points at 20000 and 40000; Select All selects them and Delete removes both, while the
    // two end points are kept.
    MenuAt(30000, 8000, "&New");
    MenuAt(50000, 8000, "&New");
    MenuAt(70000, 8000, "&Select All");
    MenuAt(70000, 8000, "&Delete");
    EXPECT_TRUE(Shown("&Delete").enabled) << "points are selected";
    EXPECT_EQ(Points(sample), (Curve { { 0, 16384 }, { frames, 16384 } })) << "the ends stay";

    // Clear removes every point, the ends included; Reset brings back the flat two-point curve.
    MenuAt(30000, 8000, "&Clear");
    EXPECT_TRUE(Points(sample).empty());
    MenuAt(30000, 8000, "&Reset");
    EXPECT_EQ(Points(sample), (Curve { { 0, 16384 }, { frames, 16384 } }));
}

TEST_F(EnvelopeMenu, NewMapsTheMouseIntoTheWaveThroughTheCuts)
{
    TVxSample& sample = *Place(0, 10000, Wave("a.wav", 2));
    sample.Cuts().Add(5000, 4000); // wave frames 5000 .. 8999 are skipped
    // Time line 30000 is play position 20000, which lies after the cut: wave frame 24000.
    MenuAt(30000, 8000, "&New");
    ASSERT_EQ(sample.ActiveEnvelope().Count(), 3);
    // 30000 − 10000 gives 20000 played frames. The cut starts at 5000, before that point, so its
    // 4000 skipped frames are added.
    EXPECT_EQ(sample.ActiveEnvelope().Item(1).position, 24000);
}

class FindDialogs : public TrackMenu {
protected:
    // The dialog hooks call these directly, so each test sets the one its dialog needs before
    // picking the item.
    std::function<void(TFindTrackForm&)> onTrack;
    std::function<int(TFindSampleForm&)> onSample;

    void SetUp() override
    {
        TrackMenu::SetUp();
        // The track dialog is always accepted once the test's hook has run.
        form->RunFindTrackForm = [this](TFindTrackForm& dialog) {
            onTrack(dialog);
            return int(QDialog::Accepted);
        };
        form->RunFindSampleForm = [this](TFindSampleForm& dialog) { return onSample(dialog); };
    }
};

TEST_F(FindDialogs, FindTrackMakesTheChosenTrackTheFirstShownKeepingHowManyAreShown)
{
    Arranger().SetNumTracks(8);
    // Tracks 0 to 3 are shown: four rows.
    View().SetDisplayRangeY(0, 3);
    struct Case {
        int chosen;
        int first;
    };
    // Choosing 2 puts it first. Choosing 6 would leave fewer than four rows below the eighth
    // track, so the view starts at 4 and shows 4 to 7. Choosing 0 keeps the view at 0.
    for (const Case c : { Case { 2, 2 }, Case { 6, 4 }, Case { 0, 0 } }) {
        int preselected = -1;
        onTrack = [&](TFindTrackForm& dialog) {
            preselected = dialog.ChosenTrack();
            dialog.Tracks().setCurrentRow(c.chosen);
        };
        Menu(1, -1, "Find &Track");
        EXPECT_EQ(preselected, 1) << "the track of the menu";
        EXPECT_EQ(View().DispMinY(), c.first) << "chosen " << c.chosen;
        EXPECT_EQ(View().DispMaxY() - View().DispMinY(), 3);
    }
}

TEST_F(FindDialogs, FindSampleListsByTrackAndMovesTheLocatorToTheChosenSample)
{
    Place(0, 0, Wave("a.wav"))->SetTitle("Kick");
    Place(0, 3 * kSecond, Wave("b.wav"))->SetTitle("Snare");
    Place(2, 5 * kSecond, Wave("c.wav"))->SetTitle("Bass");

    QStringList listed;
    QString details;
    bool okEnabled = false;
    onSample = [&](TFindSampleForm& dialog) {
        // The choice lists every track in entry 0 and track n − 1 in entry n, so entry 3 is track
        // 2.
        EXPECT_EQ(dialog.TrackChoice().currentIndex(), 3) << "track 2 preselected";
        EXPECT_EQ(dialog.Samples().count(), 1);
        dialog.TrackChoice().setCurrentIndex(2); // track 1 holds nothing
        EXPECT_FALSE(dialog.Buttons().button(QDialogButtonBox::Ok)->isEnabled());
        dialog.TrackChoice().setCurrentIndex(0);
        for (int i = 0; i < dialog.Samples().count(); ++i)
            listed << dialog.Samples().item(i)->text();
        EXPECT_EQ(dialog.Samples().currentRow(), 0) << "the first entry is selected";
        dialog.Samples().setCurrentRow(1);
        details = dialog.Details();
        okEnabled = dialog.Buttons().button(QDialogButtonBox::Ok)->isEnabled();
        return int(QDialog::Accepted);
    };
    Menu(2, -1, "&Find Sample");
    // Every track is listed, numbered within its track: Kick and Snare are 1 and 2 on track 0, and
    // Bass is 1 on track 2.
    EXPECT_EQ(listed, (QStringList { "[001] Kick", "[002] Snare", "[001] Bass" }));
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(details, "1 | Track 1 | 0:03.000 | 0:04.000");
    // Accepting moves the locator to the start of the chosen sample, Snare at 3 s.
    EXPECT_EQ(Arranger().Locator(), 3 * kSecond);
}

TEST_F(TrackMenu, TheSampleManagerShowsFilesSamplesAndRegionsAndFollowsChanges)
{
    const std::string shared = Wave("a.wav", 2);
    TVxSample& first = *Place(0, 0, shared);
    first.SetTitle("Kick");
    // A region from 0 to 1 s on the first sample: a start marker and an end marker whose NextID
    // points back to the start.
    TVxMarker start;
    start.ID = 1;
    start.Offset = 0;
    start.Name = "Intro";
    TVxMarker end = start;
    end.ID = 2;
    end.NextID = 1;
    end.Offset = kSecond;
    first.Markers().Add(start);
    first.Markers().Add(end);
    // The same file again, on track 2 at 5 s, so one file row holds two samples.
    Place(2, 5 * kSecond, shared)->SetTitle("Kick again");
    Place(1, 0, Wave("b.wav"))->SetTitle("Snare");

    MenuAction("&View", "&Sample Manager")->trigger();
    auto* manager = form->findChild<TSampleManagerForm*>();
    ASSERT_NE(manager, nullptr);
    QTreeWidget& tree = manager->Tree();
    // One top-level row per file: a.wav and b.wav.
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    QTreeWidgetItem* a = tree.topLevelItem(0);
    EXPECT_EQ(a->text(0).toStdString(), shared);
    ASSERT_EQ(a->childCount(), 2);
    // Child rows name the track, counted from 1, and the sample's time span.
    EXPECT_EQ(a->child(0)->text(0), "Track 1: Kick  0:00.000 - 0:02.000");
    EXPECT_EQ(a->child(1)->text(0), "Track 3: Kick again  0:05.000 - 0:07.000");
    ASSERT_EQ(a->child(0)->childCount(), 1);
    EXPECT_EQ(a->child(0)->child(0)->text(0), "Intro  0:00.000 - 0:01.000");

    manager->ShowAllRegions().trigger();
    EXPECT_TRUE(a->child(0)->isExpanded());
    manager->HideAllRegions().trigger();
    EXPECT_FALSE(a->child(0)->isExpanded());
    manager->ShowFileInfos().trigger();
    // With file infos shown, the format row comes first. The first sample becomes child 1 and the
    // second becomes child 2, as the checks below use them.
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 3) << "the format row";

    // A change recorded by the window shows at once.
    Menu(0, 0, "&Frozen");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier); // ends the command
    QApplication::sendEvent(form.get(), &release);
    QApplication::processEvents();
    EXPECT_TRUE(tree.topLevelItem(0)->child(1)->text(0).endsWith("[frozen]"));

    // A double click goes to the sample.
    QTreeWidgetItem* again = tree.topLevelItem(0)->child(2);
    // Child 2 is "Kick again" at 5 s, so the locator goes there.
    emit tree.itemDoubleClicked(again, 0);
    EXPECT_EQ(Arranger().Locator(), 5 * kSecond);
}

class CutterFromTheArranger : public TrackMenu {
protected:
    /// What the user does in the Cutter before closing it.
    std::function<void(TCutterDocument&)> edit;

    // The Cutter's cache is pointed at the test folder for the whole test. The user's value is
    // saved here and restored in TearDown.
    void SetUp() override
    {
        TrackMenu::SetUp();
        // The Cutter's temporary files and clip go to the user's cache folder.
        if (const char* cache = std::getenv("XDG_CACHE_HOME"))
            previousCache = cache;
        ::setenv("XDG_CACHE_HOME", dir.File("cache").c_str(), 1);
        // The Cutter runs through this hook. The test's edit is applied to its document, and the
        // dialog is accepted.
        form->RunCutterForm = [this](TVxCutterForm& cutter) {
            if (edit)
                edit(cutter.Document());
            return int(QDialog::Accepted);
        };
    }

    /// "Open Cutter..." on a sample, as the user would once the peak building that the placing
    /// of samples started has ended (a Cutter asked for during a build opens after it).
    void OpenCutter(int track, int sample)
    {
        // Settling first lets a peak build started by placing the sample end before the menu is
        // used.
        Settle();
        Menu(track, sample, "Open Cutter...");
        Settle();
    }

    // The worker's end is handled through events, so events are processed before and after the
    // wait. The extra pass handles the events that the first pass posts.
    void Settle()
    {
        QApplication::processEvents();
        form->WaitForWork();
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // The base TearDown closes the window first, while the cache variable still points at the test
    // folder; only then is the user's value brought back.
    void TearDown() override
    {
        TrackMenu::TearDown();
        if (previousCache)
            ::setenv("XDG_CACHE_HOME", previousCache->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
    }

    // Empty when the variable was not set, so TearDown removes it rather than setting it to an
    // empty value.
    std::optional<std::string> previousCache;
};

TEST_F(CutterFromTheArranger, NonDestructiveEditsComeBackToTheSampleAndCanBeUndone)
{
    TVxSample& sample = *Place(0, 10000, Wave("a.wav", 2));
    // SkipSelection records a skip of the 10000 frames from 20000 and leaves the wave itself
    // unchanged.
    edit = [](TCutterDocument& document) { ASSERT_TRUE(document.SkipSelection(20000, 30000)); };
    OpenCutter(0, 0);
    ASSERT_EQ(sample.Cuts().Count(), 1);
    EXPECT_EQ(sample.Cuts().Item(0).start, 20000);
    EXPECT_EQ(sample.Cuts().Item(0).length, 10000);
    // The sample plays 10000 frames fewer: it started at 10000, lasts 88200 − 10000 frames, and so
    // ends at 88200.
    EXPECT_EQ(sample.EndTime(), 10000 + 2 * kSecond - 10000);
    EXPECT_EQ(sample.FadeOutTime(), sample.EndTime()) << "a new length moves the fade-out to the end";

    // The hand-back is one step of the arrangement's undo.
    MenuAction("&Edit", "&Undo")->trigger();
    ASSERT_EQ(Arranger().Track(0).SampleCount(), 1);
    EXPECT_EQ(Arranger().Track(0).Sample(0).Cuts().Count(), 0);
}

TEST_F(CutterFromTheArranger, ADoubleClickOnASampleOpensTheCutterOutsideEditModeOnly)
{
    HundredSamplesPerPixel();
    Place(0, 10000, Wave("a.wav", 2)); // columns 100 .. 982
    int opened = 0;
    edit = [&opened](TCutterDocument&) { ++opened; };
    // The events come in Qt's order for a double click: press, release, double-click event,
    // release.
    const auto doubleClick = [this] {
        Settle();
        const QPoint at(300, RowOf(0));
        Mouse(Tracks(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Mouse(Tracks(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        Mouse(Tracks(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        Mouse(Tracks(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        Settle(); // a peak building that runs ends first; then the Cutter opens
    };
    doubleClick();
    EXPECT_EQ(opened, 1);
    // In edit mode the same double click goes to the volume curve, so the Cutter is not opened
    // again.
    Arranger().SetEditMode(true);
    doubleClick();
    EXPECT_EQ(opened, 1) << "in edit mode a double click edits the volume curve";
}

TEST_F(CutterFromTheArranger, ADestructiveEditIsKeptOnlyAsAWaveTheUserNames)
{
    const std::string original = Wave("a.wav", 2);
    const test::Bytes before = test::ReadBytes(original);
    Place(0, 0, original);
    edit = [](TCutterDocument& document) {
        // StartDelete removes the first second of the wave, and RunToEnd finishes that work inside
        // the hook.
        document.StartDelete(0, kSecond, 100);
        document.RunToEnd();
    };

    // No to keeping the edit: the sample keeps its file and its length.
    prompt.answers = { A::No };
    OpenCutter(0, 0);
    EXPECT_EQ(Arranger().Track(0).Sample(0).FileName(), original) << "discarded";
    EXPECT_EQ(Arranger().Track(0).Sample(0).Length(), 2 * kSecond);

    const std::string kept = dir.File("kept.wav");
    // Yes keeps the edit. Ok dismisses the refusal of the first name offered.
    prompt.answers = { A::Yes, A::Ok };
    prompt.files = { original, kept }; // the sample's own file is refused, then a new name
    OpenCutter(0, 0);
    const TVxSample& sample = Arranger().Track(0).Sample(0);
    // The sample now plays the new file, stored as an absolute path, and is one second long.
    EXPECT_EQ(std::filesystem::path(sample.FileName()), std::filesystem::absolute(kept));
    EXPECT_EQ(sample.Length(), kSecond);
    EXPECT_EQ(test::ReadBytes(original), before) << "the old file is as it was";
}

TEST_F(TrackMenu, DuplicateHangsACopyOnThePointerThatLandsWhereItIsDropped)
{
    HundredSamplesPerPixel();
    TVxSample& original = *Place(0, 10000, Wave("a.wav", 2));
    original.SetTitle("Riff");
    Menu(0, 0, "&Duplicate");
    // After Duplicate, the copy follows the pointer until a click places it.
    ASSERT_TRUE(View().Dragging());
    // Column 600 on track 2's row gives a start of 600 × 100 = 60000.
    Mouse(Tracks(), QEvent::MouseButtonPress, QPoint(600, RowOf(2)), Qt::LeftButton, Qt::LeftButton);
    Mouse(Tracks(), QEvent::MouseButtonRelease, QPoint(600, RowOf(2)), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(View().Dragging());
    ASSERT_EQ(Arranger().Track(2).SampleCount(), 1);
    const TVxSample& copy = Arranger().Track(2).Sample(0);
    EXPECT_EQ(copy.StartTime(), 600 * 100) << "the column it was dropped on";
    EXPECT_EQ(copy.FileName(), original.FileName());
    EXPECT_EQ(copy.Length(), original.Length());
    EXPECT_EQ(Arranger().Track(0).SampleCount(), 1) << "the original stays";
}

TEST_F(TrackMenu, TogglesGiveEverySelectedSampleTheOppositeOfTheOneUnderTheMouse)
{
    TVxSample& a = *Place(0, 0, Wave("a.wav"));
    TVxSample& b = *Place(1, 0, Wave("b.wav"));
    TVxSample& c = *Place(2, 0, Wave("c.wav"));
    b.SetSelected(true);
    c.SetSelected(true);
    // c is muted and b is not, so the two selected samples disagree.
    c.SetMuted(true);
    // b, under the mouse, is not muted, so every selected sample becomes muted and c stays muted.
    // a is not selected and is left alone.
    Menu(1, 0, "&Muted");
    EXPECT_TRUE(b.Muted() && c.Muted());
    EXPECT_FALSE(a.Muted());
    Menu(0, 0, "&Frozen"); // two are selected: the command acts on them, not on the one clicked
    EXPECT_TRUE(b.Freezed() && c.Freezed());
    EXPECT_FALSE(a.Freezed());
}

TEST_F(TrackMenu, RemoveAsksFirstAndLeavesTheFilesOnDisk)
{
    const std::string file = Wave("a.wav");
    TVxSample& a = *Place(0, 0, file);
    a.SetTitle("Intro");
    Place(1, 0, Wave("b.wav"))->SetSelected(true);
    // Over empty space on track 2 the track menu opens. With samples present and one of them
    // selected, both items apply.
    Menu(2, -1);
    EXPECT_TRUE(Shown("&Select All").enabled);
    EXPECT_TRUE(Shown("&Remove Selected").enabled);

    Arranger().SelectAll(false);
    // With nothing selected, Remove over the sample asks nothing and removes nothing.
    Menu(0, 0, "&Remove");
    EXPECT_TRUE(prompt.asked.empty()) << "nothing selected, nothing asked";

    a.SetSelected(true);
    prompt.answers = { A::No };
    // Once the sample is selected, Remove asks by its title; No keeps both samples.
    Menu(0, 0, "&Remove");
    EXPECT_EQ(Arranger().SampleCount(), 2);
    prompt.answers = { A::Yes };
    Menu(0, 0, "&Remove");
    EXPECT_EQ(prompt.asked, std::vector<std::string>(2, "Remove Sample Intro ?"));
    EXPECT_EQ(Arranger().SampleCount(), 1);
    // Removing takes the sample out of the arrangement but leaves its file on disk.
    EXPECT_TRUE(std::filesystem::exists(file));

    Arranger().SelectAll(true);
    prompt.answers = { A::Yes };
    // Remove Selected, answered Yes, empties the arrangement.
    Menu(1, -1, "&Remove Selected");
    EXPECT_EQ(Arranger().SampleCount(), 0);
    // With no samples left, both items are disabled.
    Menu(1, -1);
    EXPECT_FALSE(Shown("&Select All").enabled);
    EXPECT_FALSE(Shown("&Remove Selected").enabled);
}

TEST_F(TrackMenu, SplitRunsItsDialogAndKeepsTheNameWhereTheUserSaid)
{
    TVxSample& a = *Place(0, 0, Wave("a.wav", 2));
    a.SetTitle("Verse");
    // The locator at half a second, 22050, is inside the 2-second sample.
    Arranger().SetLocator(kSecond / 2);
    Menu(0, 0, "&Split"); // cancelled
    EXPECT_EQ(Arranger().Track(0).SampleCount(), 1);

    // Checking "right" swaps the captions: the new name goes to the left part, and the right part
    // keeps "Verse".
    split = [](TSplitForm& dialog) {
        EXPECT_EQ(dialog.LeftName().text(), "Keep Name");
        EXPECT_EQ(dialog.RightName().text(), "New Name");
        EXPECT_EQ(dialog.NewName().text(), "Verse");
        dialog.RightName().setChecked(true);
        EXPECT_EQ(dialog.LeftName().text(), "New Name");
        EXPECT_EQ(dialog.RightName().text(), "Keep Name");
        dialog.RemoveLeft().setChecked(true);
        dialog.RemoveRight().setChecked(true);
        EXPECT_FALSE(dialog.RemoveLeft().isChecked()) << "the two boxes exclude each other";
        dialog.RemoveRight().setChecked(false);
        dialog.NewName().setText("Verse A");
        return int(QDialog::Accepted);
    };
    Menu(0, 0, "&Split");
    const TVxWavePanel& track = Arranger().Track(0);
    ASSERT_EQ(track.SampleCount(), 2);
    EXPECT_EQ(track.Sample(0).Title(), "Verse A");
    // The split falls at the locator: the left part runs 0 to 22050, the right part 22050 to
    // 88200.
    EXPECT_EQ(track.Sample(0).EndTime(), kSecond / 2);
    EXPECT_EQ(track.Sample(1).Title(), "Verse");
    EXPECT_EQ(track.Sample(1).StartTime(), kSecond / 2);
    EXPECT_EQ(track.Sample(1).EndTime(), 2 * kSecond);
}

TEST_F(TrackMenu, ARightClickOnASampleOpensItsMenu)
{
    Place(1, 0, Wave("a.wav", 2));
    HundredSamplesPerPixel();
    // Column 100 lies inside the sample at 0 on track 1 (columns 0 to 882), so the sample menu
    // opens. Track 2 has nothing there, so its click opens the track menu.
    Mouse(Tracks(), QEvent::MouseButtonPress, QPoint(100, RowOf(1)), Qt::RightButton, Qt::RightButton);
    Mouse(Tracks(), QEvent::MouseButtonRelease, QPoint(100, RowOf(1)), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(Shown("&Split").caption, "&Split");
    Mouse(Tracks(), QEvent::MouseButtonPress, QPoint(100, RowOf(2)), Qt::RightButton, Qt::RightButton);
    Mouse(Tracks(), QEvent::MouseButtonRelease, QPoint(100, RowOf(2)), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(Shown("&Remove Selected").caption, "&Remove Selected");
}

TEST_F(TrackMenu, SamplePropertiesEditACopyThatOnlyOkWritesBack)
{
    // Three samples of one second on track 0: at 0, 2 s and 4 s.
    Place(0, 0, Wave("a.wav"));
    TVxSample& b = *Place(0, 2 * kSecond, Wave("b.wav"));
    Place(0, 4 * kSecond, Wave("c.wav"));
    b.SetTitle("b");
    b.SetGroupIndex(0);
    // The edits: a new title, half the volume, and a start 10 s later, which the sample at 4 s
    // holds back to 3 s (it must end where that one starts).
    bool ran = false;
    const auto edit = [&](TSamplePropsForm& dialog, int answer) {
        ran = true;
        EXPECT_EQ(dialog.StartField().Value(), 2000);
        dialog.TitleField().setText("Bridge");
        dialog.VolumeSlider().setValue(8192);
        dialog.PanningSlider().setValue(-8192);
        // b may not end past c's start at 4 s, and b is one second long. The start therefore stops
        // at 4000 − 1000 = 3000 ms, however far the step goes.
        dialog.StartField().stepBy(10);
        EXPECT_EQ(dialog.StartField().Value(), 3000);
        EXPECT_EQ(dialog.EndText().text(), "0:04.000");
        EXPECT_EQ(dialog.LengthText().text(), "0:01.000");
        EXPECT_EQ(b.StartTime(), 2 * kSecond) << "the dialog works on a copy";
        return answer;
    };
    // Cancel: nothing edited in the copy reaches b.
    form->RunSamplePropsForm = [&](TSamplePropsForm& dialog) { return edit(dialog, QDialog::Rejected); };
    Menu(0, 1, "&Properties");
    ASSERT_TRUE(ran);
    EXPECT_EQ(b.Title(), "b");
    EXPECT_EQ(b.StartTime(), 2 * kSecond);
    EXPECT_EQ(b.Volume(), TVxSample::kUnityVolume);
    EXPECT_EQ(b.Panning(), 0);
    // After Cancel b stays unselected; after Ok, below, it is selected.
    EXPECT_FALSE(b.Selected());

    form->RunSamplePropsForm = [&](TSamplePropsForm& dialog) { return edit(dialog, QDialog::Accepted); };
    Menu(0, 1, "&Properties");
    const TVxWavePanel& track = Arranger().Track(0);
    ASSERT_EQ(track.SampleCount(), 3);
    // Ok writes into the same sample object, which keeps its place on the track.
    EXPECT_EQ(&track.Sample(1), &b);
    EXPECT_EQ(b.Title(), "Bridge");
    EXPECT_TRUE(b.UserTitle());
    EXPECT_EQ(b.StartTime(), 3 * kSecond);
    EXPECT_EQ(b.EndTime(), 4 * kSecond);
    EXPECT_EQ(b.Volume(), 8192);
    EXPECT_EQ(b.Panning(), -8192);
    EXPECT_TRUE(b.Selected());
}

TEST_F(TrackMenu, SamplePropertiesShowTheSampleAndResetItsLevels)
{
    TVxSample& a = *Place(1, 0, Wave("a.wav", 2));
    // 4096 is a quarter of unity and shows as −12.0 dB; a panning of 16384 shows as 25:75. The
    // size shown is (44 + 352800) / 1024 = 344 KB, rounded down.
    a.SetVolume(4096);
    a.SetPanning(16384);
    a.SetGroupIndex(3);
    form->RunSamplePropsForm = [&](TSamplePropsForm& dialog) {
        const auto shows = [&dialog](const QString& text) {
            for (const QLabel* label : dialog.findChildren<QLabel*>())
                if (label->text() == text)
                    return true;
            return false;
        };
        EXPECT_TRUE(shows("2")) << "the track, counted from 1";
        EXPECT_TRUE(shows("3")) << "the group";
        // 44 header bytes and 2 s of 16-bit stereo at 44100 Hz.
        EXPECT_TRUE(shows(QString::number((44 + 2 * kSecond * 4) / 1024) + " KB"));
        EXPECT_TRUE(shows("-12.0 dB")) << "a quarter of unity";
        EXPECT_TRUE(shows("25:75")) << "half way to the right";
        // Reset puts both sliders back to unity and the centre, and their labels follow.
        dialog.Reset();
        EXPECT_EQ(dialog.VolumeSlider().value(), TVxSample::kUnityVolume);
        EXPECT_EQ(dialog.PanningSlider().value(), 0);
        EXPECT_TRUE(shows("0.0 dB"));
        EXPECT_TRUE(shows("50:50"));
        return int(QDialog::Accepted);
    };
    Menu(1, 0, "&Properties");
    // Accepting writes the reset levels into the sample.
    EXPECT_EQ(a.Volume(), TVxSample::kUnityVolume);
    EXPECT_EQ(a.Panning(), 0);
    EXPECT_FALSE(a.UserTitle()) << "the title stayed";
}

/// The track header's menu, its "&Samples" submenu's items named "&Samples/ITEM".
class TrackHeaderMenu : public PopupMenuWindow {
protected:
    // Opens the track header's menu for `track` and picks `item` in it, the way TrackMenu does for
    // the strips.
    void Menu(int track, const QString& item = {})
    {
        pick = item;
        form->ShowTrackHeaderMenu(QPoint(), track);
    }
};

TEST_F(TrackHeaderMenu, TheSwitchesAreCheckedAsTheTrackStands)
{
    struct Case {
        const char* state;
        std::function<void()> set;
        bool waveForm, volumeCurve, muted, solo;
    };
    // Each state builds on the one before it. The mute set in the second case is still on when the
    // solo cases come.
    const Case cases[] = {
        { "curve, no wave form",
            [this] {
                Arranger().SetTrackWaveForm(0, false);
                Arranger().SetTrackVolumeCurve(0, true);
            },
            false, true, false, false },
        { "wave form, muted",
            [this] {
                Arranger().SetTrackWaveForm(0, true);
                Arranger().SetTrackVolumeCurve(0, false);
                Arranger().SetTrackMuted(0, true);
            },
            true, false, true, false },
        // Solo on another track mutes this one; solo on this one unmutes it.
        { "another track solo", [this] { Arranger().SetTrackSolo(1, true); }, true, false, true, false },
        { "solo", [this] { Arranger().SetTrackSolo(0, true); }, true, false, false, true },
    };
    for (const Case& c : cases) {
        c.set();
        Menu(0);
        EXPECT_EQ(Shown("&Wave Display").checked, c.waveForm) << c.state;
        EXPECT_EQ(Shown("&Volume Curve").checked, c.volumeCurve) << c.state;
        EXPECT_EQ(Shown("&Muted").checked, c.muted) << c.state;
        EXPECT_EQ(Shown("&Solo").checked, c.solo) << c.state;
    }
    EXPECT_TRUE(Shown("&Find Track").enabled);
    // Whether Find applies depends on the track holding samples; track 0 holds none here, so it is
    // disabled.
    EXPECT_EQ(Shown("&Samples/&Find").enabled, Arranger().Track(0).SampleCount() > 0);
    EXPECT_TRUE(Shown("&Properties").enabled);
}

TEST_F(TrackHeaderMenu, TheSwitchesToggleUnderTheMuteAndSoloRules)
{
    Arranger().SetTrackVolumeCurve(2, false);
    // Each pick toggles its switch: the curve was off and is now on.
    Menu(2, "&Volume Curve");
    EXPECT_TRUE(Arranger().TrackVolumeCurve(2));
    Menu(2, "&Muted");
    EXPECT_TRUE(Arranger().TrackMuted(2));
    // Solo on track 1 unmutes it and mutes the others, tracks 0 and 2.
    Menu(1, "&Solo");
    EXPECT_TRUE(Arranger().TrackSolo(1));
    EXPECT_FALSE(Arranger().TrackMuted(1));
    EXPECT_TRUE(Arranger().TrackMuted(0) && Arranger().TrackMuted(2));
    // Picking Solo a second time turns it off.
    Menu(1, "&Solo");
    EXPECT_FALSE(Arranger().TrackSolo(1));
    EXPECT_FALSE(Arranger().TrackMuted(0)) << "solo off unmutes the others";
}

TEST_F(TrackHeaderMenu, TheSamplesItemsActOnEverySampleOfTheTrackOnly)
{
    const std::string file = Wave("a.wav");
    TVxSample& a = *Place(0, 0, file);
    TVxSample& b = *Place(0, 2 * kSecond, Wave("b.wav"));
    TVxSample& other = *Place(1, 0, Wave("c.wav"));
    other.SetTitle("Intro");

    // Select acts on track 0's two samples only.
    Menu(0, "&Samples/&Select");
    EXPECT_TRUE(a.Selected() && b.Selected());
    EXPECT_FALSE(other.Selected());
    Menu(0, "&Samples/&Freeze");
    EXPECT_TRUE(a.Freezed() && b.Freezed());
    EXPECT_FALSE(other.Freezed());

    prompt.answers = { A::No };
    // The question counts the samples, "Remove 2 Samples ?", while a single sample is named by its
    // title. Neither No nor Cancel removes anything.
    Menu(0, "&Samples/&Remove");
    EXPECT_EQ(Arranger().Track(0).SampleCount(), 2);
    prompt.answers = { A::Cancel };
    Menu(1, "&Samples/&Remove");
    EXPECT_EQ(prompt.asked, (std::vector<std::string> { "Remove 2 Samples ?", "Remove Sample Intro ?" }));
    EXPECT_EQ(Arranger().SampleCount(), 3);

    prompt.answers = { A::Yes };
    // Yes removes track 0's samples; track 1 keeps its own.
    Menu(0, "&Samples/&Remove");
    EXPECT_EQ(Arranger().Track(0).SampleCount(), 0);
    EXPECT_EQ(Arranger().Track(1).SampleCount(), 1);
    EXPECT_TRUE(std::filesystem::exists(file)) << "the files stay";

    prompt.asked.clear();
    Menu(0, "&Samples/&Remove");
    EXPECT_TRUE(prompt.asked.empty()) << "an empty track has nothing to remove";
}

TEST_F(TrackHeaderMenu, TrackPropertiesWriteBackMuteBeforeSolo)
{
    // The track is muted before the dialog opens, so the dialog shows the mute box checked.
    Arranger().SetTrackMuted(0, true);
    bool ran = false;
    TTrackProps asked;
    form->RunTrackPropsForm = [&](TTrackPropsForm& dialog) {
        ran = true;
        EXPECT_TRUE(dialog.MutedBox().isChecked());
        EXPECT_FALSE(dialog.SoloBox().isChecked());
        dialog.NameField().setText("Drums");
        dialog.VolumeSlider().setValue(8192);
        // 32768 is fully right (0:100), and 8192 shows as −6.0 dB.
        dialog.PanningSlider().setValue(32768);
        EXPECT_EQ(dialog.VolumeText().text(), "-6.0 dB");
        EXPECT_EQ(dialog.PanningText().text(), "0:100");
        dialog.WaveDisplayBox().setChecked(false);
        dialog.FadeCurveBox().setChecked(true);
        dialog.SoloBox().setChecked(true); // the mute box stays checked
        return int(QDialog::Rejected);
    };
    Menu(0, "&Properties");
    ASSERT_TRUE(ran);
    EXPECT_NE(Arranger().TrackTitle(0), "Drums") << "Cancel changes nothing";
    EXPECT_FALSE(Arranger().TrackSolo(0));
    EXPECT_TRUE(Arranger().TrackMuted(0));

    form->RunTrackPropsForm = [&](TTrackPropsForm& dialog) {
        dialog.NameField().setText("Drums");
        dialog.VolumeSlider().setValue(8192);
        dialog.PanningSlider().setValue(32768);
        dialog.WaveDisplayBox().setChecked(false);
        dialog.FadeCurveBox().setChecked(true);
        dialog.SoloBox().setChecked(true);
        return int(QDialog::Accepted);
    };
    // Accepted: name, levels and display switches are written to the track.
    Menu(0, "&Properties");
    EXPECT_EQ(Arranger().TrackTitle(0), "Drums");
    EXPECT_EQ(Arranger().TrackVolume(0), 8192);
    EXPECT_EQ(Arranger().TrackPanning(0), 32768);
    EXPECT_FALSE(Arranger().TrackWaveForm(0));
    EXPECT_TRUE(Arranger().TrackVolumeCurve(0));
    // Mute first (it stays), then solo, which unmutes the track and mutes the others.
    EXPECT_TRUE(Arranger().TrackSolo(0));
    EXPECT_FALSE(Arranger().TrackMuted(0));
    EXPECT_TRUE(Arranger().TrackMuted(1));

    form->RunTrackPropsForm = [&](TTrackPropsForm& dialog) {
        // Reset changes only the levels.
        dialog.Reset();
        EXPECT_EQ(dialog.VolumeText().text(), "0.0 dB");
        EXPECT_EQ(dialog.PanningText().text(), "50:50");
        return int(QDialog::Accepted);
    };
    Menu(0, "&Properties");
    EXPECT_EQ(Arranger().TrackVolume(0), TVxSample::kUnityVolume);
    EXPECT_EQ(Arranger().TrackPanning(0), 0);
    EXPECT_TRUE(Arranger().TrackSolo(0)) << "the switches stay as they were";
}

TEST_F(TrackHeaderMenu, ARightClickOnATrackHeaderOpensItsMenu)
{
    Arranger().SetTrackMuted(1, true);
    // x = 2 in the headers panel, at track 1's row, finds that track's header widget.
    QWidget* header = form->Panel().Headers().childAt(QPoint(2, RowOf(1)));
    ASSERT_NE(header, nullptr);
    // The context-menu event is sent straight to the header, as a right click would deliver it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), header->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(header, &event);
    EXPECT_TRUE(Shown("&Muted").checked) << "the menu of track 1";
    Arranger().SetTrackMuted(1, false);
}

TEST_F(ArrangerFormWindow, PeaksBuiltOnTheWorkerSwitchTheWaveFormOn)
{
    // Placing the 3-second wave hands its peak build to the worker.
    TVxSample* sample = Place(0, 0, Wave("take.wav", 3));
    ASSERT_NE(sample, nullptr);
    EXPECT_FALSE(sample->WaveForm()); // the track draws wave forms: the build was handed over
    EXPECT_TRUE(sample->DisplayDataPending());
    // When the worker's result arrives, the sample draws its wave form; this is checked within 10
    // s.
    QTRY_VERIFY_WITH_TIMEOUT(Arranger().Track(0).Sample(0).WaveForm(), 10000);
    EXPECT_EQ(form->Busy(), TBusyWork::None);
    EXPECT_TRUE(IsDisplayDataValid(Arranger().Track(0).Sample(0)));
}

TEST_F(ArrangerFormWindow, ATrackAddedByRaisingTheCountDrawsItsSamplesWaveForm)
{
    Arranger().SetNumTracks(8);
    QApplication::processEvents();
    ASSERT_EQ(View().DispMaxY(), 7); // every track shown
    // A track added by raising the count starts with its wave display on.
    EXPECT_TRUE(Arranger().TrackWaveForm(6));
    TVxSample* sample = Place(6, 0, Wave("take.wav", 3));
    ASSERT_NE(sample, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(Arranger().Track(6).Sample(0).WaveForm(), 10000);
    // Drawing the strip reads the wave form from the sample's peak file.
    form->Panel().Peaks().Clear();
    Tracks().repaint(Tracks().StripRect(6));
    // repaint draws at once, so the panel's peak cache holds rows read from the peak file as soon
    // as it returns.
    EXPECT_GT(form->Panel().Peaks().RowCount(), 0u);
}

TEST_F(ArrangerFormWindow, TheMarkerListWindowFollowsSelectsAndDeletes)
{
    TVxMarkerList& markers = Arranger().Markers();
    // Two markers and one region; the region adds two entries (start and end), so the list holds
    // four markers.
    QuickAddMarker(markers, 1 * kSecond);
    AddMarkerFromDraft(
        markers, { "Chorus", "loud", false, true, 3 * kSecond, 5 * kSecond, TVxMarkerKind::Region });
    QuickAddMarker(markers, 8 * kSecond);
    form->FindMarker();
    TFindMarkerForm& window = *form->MarkerWindow();
    ASSERT_EQ(window.Lines().size(), 3u); // the region's end has no line
    EXPECT_EQ(window.Lines()[1].Name, "Chorus");
    EXPECT_EQ(window.Lines()[1].End, 5 * kSecond);

    form->activateWindow();
    // With the locator at 9 s, the window selects the line of the marker at 8 s.
    form->SetLocator(9 * kSecond);
    EXPECT_EQ(window.SelectedMarker(), window.Lines()[2].Index);
    // Selecting a line moves the locator to its marker, the region's start at 3 s.
    window.SelectMarker(window.Lines()[1].Index);
    EXPECT_EQ(Arranger().Locator(), 3 * kSecond);

    // Delete in the window deletes the selected region, both of its ends.
    QTest::keyClick(&window, Qt::Key_Delete);
    ASSERT_EQ(markers.Count(), 2); // both ends of the region
    EXPECT_EQ(window.Lines().size(), 2u);
}

} // namespace
} // namespace vx
