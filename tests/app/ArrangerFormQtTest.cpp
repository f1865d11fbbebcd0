// The main window on the offscreen platform: the user's questions answered by a scripted prompt,
// the mouse and keys sent as Qt events; the checks look at the arrangement and the files.

#include "app/ArrangerForm.h"
#include "app/ArrangerPanel.h"
#include "app/FindMarkerForm.h"
#include "app/LedTime.h"
#include "app/MarkerEditor.h"
#include "app/MarkerPanel.h"
#include "app/QtSupport.h"
#include "app/TrackArea.h"
#include "arranger/VxMrkEdit.h"
#include "core/VxDispData.h"
#include "tests/app/ScriptedPrompt.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>

namespace vx {
namespace {

using A = TPromptAnswer;
constexpr std::int32_t kSecond = 44100;

class ArrangerFormWindow : public ::testing::Test {
protected:
    test::Watchdog watchdog;
    test::TempDir dir;
    test::ScriptedPrompt prompt;
    std::unique_ptr<TArrangerForm> form;

    void SetUp() override
    {
        form = std::make_unique<TArrangerForm>(prompt, dir.File("tapedeck.ini"));
        form->resize(1400, 900);
        form->show();
        form->activateWindow();
        QApplication::processEvents();
        Arranger().SetSnapToGrid(false);
        Arranger().SetSnapToMarker(false);
        Arranger().SetSnapToSample(false);
    }
    void TearDown() override
    {
        prompt.answers = { A::No };
        form->close();
        form.reset();
    }

    TVxArranger& Arranger() { return form->Session().Arranger(); }
    TVxArrangerView& View() { return form->Panel().View(); }
    TTrackArea& Tracks() { return form->Panel().Tracks(); }

    /// A wave of `seconds` seconds of 16-bit stereo at 44100 Hz.
    std::string Wave(const std::string& name, int seconds = 1)
    {
        const std::string path = dir.File(name);
        test::WriteBytes(path,
            test::SimpleWave(16, 2, 44100, test::Bytes(static_cast<std::size_t>(seconds) * kSecond * 4, 3)));
        return path;
    }

    /// Shows 100 samples per pixel of the track area from 0.
    void HundredSamplesPerPixel() { View().SetDisplayRangeX(0, Tracks().width() * 100); }

    TVxSample* Place(int track, std::int32_t start, const std::string& file)
    {
        TVxSample& work = Arranger().PrepareSample(file);
        work.SetStartTime(start);
        return Arranger().InsertSample(work, track);
    }

    QAction* MenuAction(const QString& menuCaption, const QString& caption)
    {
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
        QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, buttons, modifiers);
        QApplication::sendEvent(&widget, &event);
    }

    /// Presses at `from` of the track area, moves in steps to `to` and releases there.
    void DragInTracks(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Mouse(Tracks(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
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
    const std::string path = dir.File("rock&roll/song.mff");
    Place(0, 0, Wave("a.wav"));
    prompt.files = { path };
    MenuAction("&File", "Save &As...")->trigger();
    ASSERT_TRUE(std::filesystem::exists(path));
    const test::Bytes first = test::ReadBytes(path);

    prompt.answers = { A::No };
    ASSERT_TRUE(form->Session().NewProject());
    EXPECT_EQ(Arranger().SampleCount(), 0);
    prompt.answers = { A::No };
    QAction* reopen = MenuAction("&File", "&Reopen")->menu()->actions().value(0);
    ASSERT_NE(reopen, nullptr);
    EXPECT_EQ(reopen->text(), FileNameToQt(path).replace("&", "&&"));
    reopen->trigger();
    ASSERT_EQ(Arranger().SampleCount(), 1);
    EXPECT_EQ(form->Session().ProjectFileName(), path);

    Place(1, 2 * kSecond, dir.File("a.wav"));
    MenuAction("&File", "&Save")->trigger();
    EXPECT_EQ(test::ReadBytes(dir.File("rock&roll/song.~mf")), first);
    prompt.answers = { A::No };
    ASSERT_TRUE(form->Session().OpenProject(path));
    EXPECT_EQ(Arranger().SampleCount(), 2);
    EXPECT_EQ(form->StatusSamples(), " Samples:  002");
}

TEST_F(ArrangerFormWindow, NewWithUnsavedChangesAsksAndHonoursTheAnswer)
{
    Place(0, 0, Wave("a.wav"));
    QAction* fileNew = MenuAction("&File", "&New");
    prompt.answers = { A::Cancel };
    fileNew->trigger();
    EXPECT_EQ(Arranger().SampleCount(), 1);
    prompt.answers = { A::Yes };
    prompt.files = { dir.File("kept.mff") };
    fileNew->trigger();
    EXPECT_EQ(Arranger().SampleCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.File("kept.mff")));
    Place(0, 0, dir.File("a.wav"));
    prompt.answers = { A::No };
    fileNew->trigger();
    EXPECT_EQ(Arranger().SampleCount(), 0);
    EXPECT_EQ(prompt.asked, std::vector<std::string>(3, "Save changes to current project ?"));
}

TEST_F(ArrangerFormWindow, DraggingASampleToAnotherTrackLandsWhereThePointerMoved)
{
    HundredSamplesPerPixel();
    Place(0, 10000, Wave("a.wav", 2)); // columns 100 .. 982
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
    EXPECT_EQ(Arranger().Track(3).Sample(0).StartTime(), 25000);
}

TEST_F(ArrangerFormWindow, AFileFromTheFileManagerIsAddedWhereItIsDropped)
{
    HundredSamplesPerPixel();
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(FileNameToQt(Wave("dropped.wav"))) });
    const QPoint at(200, RowOf(1));
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Tracks(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Tracks(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Tracks(), &drop);
    ASSERT_EQ(Arranger().Track(1).SampleCount(), 1);
    EXPECT_EQ(Arranger().Track(1).Sample(0).StartTime(), 200 * 100);
    EXPECT_EQ(Arranger().Track(1).Sample(0).Title(), "DROPPED.WAV");

    // Something that is no wave is refused.
    QMimeData text;
    text.setUrls({ QUrl::fromLocalFile(FileNameToQt(dir.File("tapedeck.ini"))) });
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Tracks(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(ArrangerFormWindow, TheMarkerEditorBuildsARegion)
{
    form->RunMarkerEditor = [](TMarkerEditor& editor) {
        editor.NameField().setText("Chorus");
        editor.RegionChoice().setChecked(true);
        // End first: a region's start may not pass its end.
        for (auto [field, text] :
            { std::pair { &editor.EndField(), "000005500" }, { &editor.StartField(), "000002000" } }) {
            field->Editor()->selectAll();
            QTest::keyClicks(field->Editor(), text);
            field->Commit();
        }
        return editor.Apply();
    };
    form->AddMarker(0);
    const TVxMarkerList& markers = Arranger().Markers();
    ASSERT_EQ(markers.Count(), 2);
    const TVxMarker& start = markers.Items(0);
    const TVxMarker& end = markers.Items(1);
    EXPECT_EQ(
        std::make_pair(start.Offset, end.Offset), std::make_pair(2 * kSecond, 5 * kSecond + kSecond / 2));
    EXPECT_EQ(std::make_pair(start.NextID, end.NextID), std::make_pair(end.ID, start.ID));
    EXPECT_EQ(start.Name, "Chorus");
    EXPECT_EQ(start.Color, kRegionColor);

    // Deleting one end asks and takes its partner along.
    prompt.answers = { A::Yes };
    form->DeleteMarker(1);
    EXPECT_EQ(prompt.asked.back(), "Delete Marker \"Chorus\" ?");
    EXPECT_EQ(markers.Count(), 0);
}

TEST_F(ArrangerFormWindow, KeysMoveTheLocatorButNotFromATextField)
{
    const int width = form->Panel().LocatorPanel().width();
    View().SetDisplayRangeX(0, width * 100); // one pixel of the marker strip is 100 samples
    Arranger().SetMarkerA(7000);
    form->SetLocator(50000);
    Tracks().setFocus();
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
    QTest::keyClick(&Tracks(), Qt::Key_Return);
    ASSERT_EQ(Arranger().Markers().Count(), 1);
    EXPECT_EQ(Arranger().Markers().Items(0).Offset, 50000);
    EXPECT_EQ(Arranger().Markers().Items(0).Name, "Marker");

    auto* field = new QLineEdit(form.get());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(Arranger().Locator(), 50000);
    EXPECT_EQ(Arranger().Markers().Count(), 1);
    EXPECT_EQ(field->text(), " ");
}

TEST_F(ArrangerFormWindow, ClosingDuringPeakBuildingCancelsAndClosesWhenItHasEnded)
{
    Arranger().SetRangeMaxX(Arranger().MsToSamples(600000));
    TVxSample* sample = Place(0, 0, Wave("long.wav", 180));
    ASSERT_NE(sample, nullptr);
    sample->SetWaveForm(false);
    sample->SetDisplayDataPending(true);
    form->Refresh();
    ASSERT_EQ(form->Busy(), TBusyWork::Peaks);
    const std::int32_t locator = Arranger().Locator();
    QTest::keyClick(&Tracks(), Qt::Key_Right);
    EXPECT_EQ(Arranger().Locator(), locator); // keys wait for the work

    prompt.answers = { A::Cancel };
    form->close();
    EXPECT_TRUE(form->isVisible()); // Cancel leaves everything running
    prompt.answers = { A::No };
    form->close();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
    EXPECT_EQ(form->Busy(), TBusyWork::None);
    EXPECT_EQ(prompt.asked, std::vector<std::string>(2, "Save changes to current project ?"));
}

TEST_F(ArrangerFormWindow, PeaksBuiltOnTheWorkerSwitchTheWaveFormOn)
{
    TVxSample* sample = Place(0, 0, Wave("take.wav", 3));
    ASSERT_NE(sample, nullptr);
    EXPECT_FALSE(sample->WaveForm()); // the track draws wave forms: the build was handed over
    EXPECT_TRUE(sample->DisplayDataPending());
    QTRY_VERIFY_WITH_TIMEOUT(Arranger().Track(0).Sample(0).WaveForm(), 10000);
    EXPECT_EQ(form->Busy(), TBusyWork::None);
    EXPECT_TRUE(IsDisplayDataValid(Arranger().Track(0).Sample(0)));
}

TEST_F(ArrangerFormWindow, ATrackAddedByRaisingTheCountDrawsItsSamplesWaveForm)
{
    Arranger().SetNumTracks(8);
    QApplication::processEvents();
    ASSERT_EQ(View().DispMaxY(), 7); // every track shown
    EXPECT_TRUE(Arranger().TrackWaveForm(6));
    TVxSample* sample = Place(6, 0, Wave("take.wav", 3));
    ASSERT_NE(sample, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(Arranger().Track(6).Sample(0).WaveForm(), 10000);
    // Drawing the strip reads the wave form from the sample's peak file.
    form->Panel().Peaks().Clear();
    Tracks().repaint(Tracks().StripRect(6));
    EXPECT_GT(form->Panel().Peaks().RowCount(), 0u);
}

TEST_F(ArrangerFormWindow, TheMarkerListWindowFollowsSelectsAndDeletes)
{
    TVxMarkerList& markers = Arranger().Markers();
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
    form->SetLocator(9 * kSecond);
    EXPECT_EQ(window.SelectedMarker(), window.Lines()[2].Index);
    window.SelectMarker(window.Lines()[1].Index);
    EXPECT_EQ(Arranger().Locator(), 3 * kSecond);

    QTest::keyClick(&window, Qt::Key_Delete);
    ASSERT_EQ(markers.Count(), 2); // both ends of the region
    EXPECT_EQ(window.Lines().size(), 2u);
}

} // namespace
} // namespace vx
