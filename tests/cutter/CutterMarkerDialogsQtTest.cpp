// The Cutter's marker dialogs: the arranger's dialog and marker list window bound to the Cutter's
// document (its marker list, the wave's time base and length), every change one undo step, and a
// press on a line of the list playing from the marker through the Cutter's player.

#include "cutter/CFindMark.h"
#include "cutter/CMarkEdit.h"
#include "cutter/CutterDocument.h"
#include "cutter/CutterPlayer.h"
#include "engine/VxNullDevice.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace vx {
namespace {

// The wave's frames per second: a time in milliseconds becomes frames at 8 per millisecond, so 500
// ms is frame 4000 and 1250 ms is frame 10000.
constexpr int kRate = 8000;
// 40000 frames at 8000 Hz gives the start field its maximum of 5000 ms.
constexpr int kFrames = 40000; // 5 s

class CutterMarkerDialogs : public testing::Test {
protected:
    // The null driver is installed before the player is built, so the player plays through it and
    // its output lands in the capture file.
    void SetUp() override
    {
        TVxNullDeviceOptions options;
        options.speed = 8.0;
        options.captureFile = m_capture;
        // The null device waits for buffers and plays no filler for late output, so the capture
        // holds only what the player delivered and its size can be checked exactly.
        options.waitForBuffers = true;
        SetCurrentAudioDriver(std::make_shared<TVxNullDriver>(options));
        std::filesystem::create_directories(m_cache);
        // A mono 16-bit ramp takes two bytes per frame; the capture size check below counts on
        // this.
        test::WriteBytes(m_wave, test::SimpleWave(16, 1, kRate, test::Ramp16(kFrames, 1)));
        m_document = std::make_unique<TCutterDocument>(m_cache);
        m_document->OpenFile(m_wave);
        m_player = std::make_unique<TCutterPlayer>(*m_document);
    }
    // The player goes first because it was built over the document; the driver is cleared last.
    void TearDown() override
    {
        m_player.reset();
        m_document.reset();
        SetCurrentAudioDriver(nullptr);
    }

    /// Runs Qt's event loop until `done` holds (at most 20 s).
    static bool WaitFor(const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        clock.start();
        // Events are polled in 5 ms slices; done() is tested once more on return so a condition
        // met at the timeout still counts.
        while (!done() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }

    // m_dir is declared before the paths because they are made from it, and members are
    // initialized in declaration order.
    test::TempDir m_dir;
    std::string m_cache = m_dir.File("cache");
    std::string m_wave = m_dir.File("take.wav");
    std::string m_capture = m_dir.File("capture.wav");
    std::unique_ptr<TCutterDocument> m_document;
    std::unique_ptr<TCutterPlayer> m_player;
};

TEST_F(CutterMarkerDialogs, TheEditorWorksInTheWavesTimeBaseAndOKIsOneUndoStep)
{
    // Index -1 opens the editor for a new marker at frame 4000.
    TCutMarkerEditor editor(*m_document, -1, 4000, nullptr);
    TMarkerEditor& dialog = editor.Dialog();
    EXPECT_EQ(dialog.StartField().Value(), 500) << "4000 frames at 8000 Hz";
    EXPECT_EQ(dialog.StartField().Maximum(), 5000) << "limited to the wave's length";
    dialog.NameField().setText("Verse");
    dialog.RegionChoice().setChecked(true);
    dialog.EndField().SetValue(1250);
    // The signal is emitted by hand so the dialog reacts as it would to a user's edit.
    emit dialog.EndField().valueEdited(1250);
    EXPECT_TRUE(m_document->UndoStack().Empty()) << "nothing is recorded before OK";

    // A region is stored as two markers, its start linked to its end through NextID.
    editor.Apply();

    const TVxMarkerList& markers = m_document->Markers();
    ASSERT_EQ(markers.Count(), 2);
    EXPECT_EQ(markers.Items(0).Offset, 4000);
    EXPECT_EQ(markers.Items(1).Offset, 10000) << "1250 ms at 8000 Hz";
    EXPECT_EQ(markers.Items(0).Name, "Verse");
    EXPECT_EQ(markers.Items(0).NextID, markers.Items(1).ID);
    EXPECT_TRUE(m_document->Modified());
    m_document->Undo();
    EXPECT_EQ(m_document->Markers().Count(), 0) << "OK was one undo step";
    EXPECT_TRUE(m_document->UndoStack().Empty());

    // Editing the region again is an undo step too, and gives it new IDs.
    TCutMarkerEditor add(*m_document, -1, 800, nullptr);
    add.Apply();
    // This edits marker 0; 250 ms at 8 frames per millisecond gives the new offset of 2000.
    TCutMarkerEditor edit(*m_document, 0, 0, nullptr);
    edit.Dialog().StartField().SetValue(250);
    emit edit.Dialog().StartField().valueEdited(250);
    edit.Apply();
    ASSERT_EQ(m_document->Markers().Count(), 1);
    EXPECT_EQ(m_document->Markers().Items(0).Offset, 2000);
    m_document->Undo();
    ASSERT_EQ(m_document->Markers().Count(), 1);
    EXPECT_EQ(m_document->Markers().Items(0).Offset, 800);
}

TEST_F(CutterMarkerDialogs, TheListShowsTheDocumentsMarkersDeletesWithUndoAndPlaysFromAPressedLine)
{
    TVxMarker plain;
    plain.Name = "one";
    plain.Offset = 8000;
    m_document->AddMarker(plain);
    plain.Name = "two";
    plain.Offset = 16000;
    m_document->AddMarker(plain);
    // The two setup markers leave no undo steps, so the Undo at the end reverts only the delete.
    m_document->ResetUndo();

    TCutFindMarkerForm list(*m_document, *m_player, nullptr);
    std::int32_t edited = -1;
    list.OnEdit = [&](std::int32_t marker) { edited = marker; };
    list.Show();
    TFindMarkerForm& window = list.Window();
    ASSERT_EQ(window.Lines().size(), 2u);
    auto* tree = window.findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    // Frame 8000 at 8000 Hz is one second, shown as 0:01.000.
    EXPECT_EQ(tree->topLevelItem(0)->text(1).toStdString(), "0:01.000") << "the wave's time base";
    EXPECT_EQ(tree->topLevelItem(1)->text(1).toStdString(), "0:02.000");

    // Selecting a line moves the locator.
    window.SelectMarker(1);
    EXPECT_EQ(m_document->Locator(), 16000);

    // A press with the left button on the first line plays from it to the next marker.
    const QRect first = tree->visualItemRect(tree->topLevelItem(0));
    // Playback runs from marker "one" at 8000 to "two" at 16000: 8000 frames, or 16000 bytes of
    // 16-bit mono.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_TRUE(m_player->Playing());
    EXPECT_EQ(m_player->ReturnPos(), 8000);
    // The wait ends only once the device has closed, so the capture file is complete before it is
    // read.
    EXPECT_TRUE(WaitFor([&] { return !m_player->Playing() && !m_player->WaveOut().IsOpen(); }));
    EXPECT_EQ(test::ReadWaveAudio(m_capture).size(), 2u * 8000) << "one second: to the next marker";
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, first.center());

    // Refused while the gauge shows.
    list.IsBusy = [] { return true; };
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, first.center());
    EXPECT_FALSE(m_player->Playing());
    list.IsBusy = nullptr;

    // A double click also presses the line, so playback may start again; the wait below lets it
    // end.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(edited, 0) << "a double click asks the owner to edit the marker";
    EXPECT_TRUE(WaitFor([&] { return !m_player->Playing() && !m_player->WaveOut().IsOpen(); }));

    // Delete deletes through the document: one undo step.
    window.SelectMarker(0);
    // Marker 0 is selected, so Delete removes "one".
    QTest::keyClick(tree, Qt::Key_Delete);
    ASSERT_EQ(m_document->Markers().Count(), 1);
    EXPECT_EQ(m_document->Markers().Items(0).Name, "two");
    // Refresh rebuilds the window's lines from the document before they are counted.
    list.Refresh();
    EXPECT_EQ(window.Lines().size(), 1u);
    m_document->Undo();
    list.Refresh();
    EXPECT_EQ(window.Lines().size(), 2u);
}

} // namespace
} // namespace vx
