// The Cutter's wave editor and volume envelope widgets driven by the mouse as a user drives them;
// the checks read the editors' state, not pixels.

#include "core/VxDispData.h"
#include "cutter/CutterMarkerStrip.h"
#include "cutter/VolumeView.h"
#include "cutter/WaveEditorWidget.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace vx {
namespace {

constexpr int kBevel = TWaveEditorWidget::kBevel;

// 1000 drawable columns over frames 0 .. 100000 (column x shows frame 100 × x), A and B at
// columns 100 and 900; the widget's own column x lies at pixel x + kBevel.
class WaveEditorWidget : public testing::Test {
protected:
    // The widget is sized to 1000 columns plus a bevel on each side, and the assert confirms the
    // editor sees exactly 1000 drawable columns. After that, the editor is set up the same way as
    // in the headless tests.
    void SetUp() override
    {
        m_widget.resize(1000 + 2 * kBevel, 90);
        m_widget.show();
        // Mouse events are sent only once the window is exposed; if it never is, the test stops
        // here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_widget));
        TVxWaveEditor& editor = m_widget.Editor();
        ASSERT_EQ(editor.DrawableWidth(), 1000);
        editor.SetRange(0, 100000);
        editor.SetMarkerA(10000);
        editor.SetMarkerB(90000);
        editor.SetActiveSpan(10000, 90000);
        editor.SetSnapToGrid(false);
        editor.SetCutList(&m_cuts);
    }

    // Row 45 is halfway down the 90-pixel-high widget.
    QPoint At(int column) const { return { column + kBevel, 45 }; }

    // Two moves, halfway and then to the target, let the widget receive motion events before the
    // release, as a real drag does.
    void Drag(int from, int to)
    {
        QTest::mousePress(&m_widget, Qt::LeftButton, {}, At(from));
        QTest::mouseMove(&m_widget, At((from + to) / 2));
        QTest::mouseMove(&m_widget, At(to));
        QTest::mouseRelease(&m_widget, Qt::LeftButton, {}, At(to));
    }

    TVxCutList m_cuts;
    TWaveEditorWidget m_widget;
};

TEST_F(WaveEditorWidget, DraggingTheMouseSelectsAndAClickClears)
{
    Drag(200, 400);
    EXPECT_EQ(m_widget.Editor().SelStart(), 20000);
    EXPECT_EQ(m_widget.Editor().SelEnd(), 40000);
    // Column 600 lies outside the 20000 .. 40000 selection's zones, so a click there clears it.
    QTest::mouseClick(&m_widget, Qt::LeftButton, {}, At(600));
    EXPECT_FALSE(m_widget.Editor().HasSelection());
}

TEST_F(WaveEditorWidget, DraggingACutMovesItInTheCutListUpToTheNextCut)
{
    ASSERT_TRUE(m_cuts.Add(30000, 10000));
    ASSERT_TRUE(m_cuts.Add(60000, 5000));
    // Same numbers as the headless cut test: the cut moves right until its end meets cut 1's start
    // at 60000.
    Drag(350, 800);
    EXPECT_EQ(m_cuts.Item(0).start, 50000);
    EXPECT_EQ(m_cuts.Item(0).length, 10000);
    EXPECT_EQ(m_cuts.Item(1).start, 60000);
}

TEST_F(WaveEditorWidget, AClickInsideTheSelectionAsksForThePopup)
{
    // The spy counts each selectPopupRequested emission.
    QSignalSpy popups(&m_widget, &TWaveEditorWidget::selectPopupRequested);
    m_widget.Editor().SetSelection(20000, 40000);
    QTest::mouseClick(&m_widget, Qt::LeftButton, {}, At(300));
    EXPECT_EQ(popups.count(), 1);
    EXPECT_EQ(m_widget.Editor().SelStart(), 20000);
    EXPECT_EQ(m_widget.Editor().SelEnd(), 40000);
}

TEST_F(WaveEditorWidget, AZoomDragShowsTheDraggedSpan)
{
    TVxWaveEditor& editor = m_widget.Editor();
    editor.SetZoom(true);
    QTest::mouseMove(&m_widget, At(500));
    // In zoom mode, hovering over an empty column shows the cross cursor.
    EXPECT_EQ(m_widget.cursor().shape(), Qt::CrossCursor);
    // The band runs from column 400 back to 200 and is sorted to 20000 .. 40000 on release,
    // without making a selection.
    Drag(400, 200);
    EXPECT_EQ(editor.DispMinX(), 20000);
    EXPECT_EQ(editor.DispMaxX(), 40000);
    EXPECT_FALSE(editor.HasSelection());
}

TEST_F(WaveEditorWidget, TheHintFollowsThePointer)
{
    QSignalSpy hints(&m_widget, &TWaveEditorWidget::hintChanged);
    m_widget.Editor().SetSelection(20000, 40000);
    QTest::mouseMove(&m_widget, At(300));
    ASSERT_FALSE(hints.isEmpty());
    // The latest hintChanged emission carries the hint text as its first argument.
    EXPECT_EQ(hints.last().at(0).toString(), QString("Move Selection"));
    EXPECT_EQ(m_widget.cursor().shape(), Qt::SizeAllCursor);
    QTest::mouseMove(&m_widget, At(200));
    EXPECT_EQ(hints.last().at(0).toString(), QString("Resize Selection"));
}

TEST_F(WaveEditorWidget, ALoadedWaveDrawsInBothKindsAndAtPixelRatioTwo)
{
    test::TempDir dir;
    test::Bytes audio;
    // Each stereo frame alternates ±9000 on the left and ±3000 on the right, over 48000 frames at
    // 8000 Hz.
    for (int i = 0; i < 48000; ++i) {
        test::PutU16(audio, static_cast<std::uint16_t>(i % 2 ? 9000 : -9000));
        test::PutU16(audio, static_cast<std::uint16_t>(i % 2 ? 3000 : -3000));
    }
    const std::string path = dir.File("take.wav");
    test::WriteBytes(path, test::SimpleWave(16, 2, 8000, audio));
    TVxEnhancedWave wave;
    wave.SetFileName(path);
    wave.SetCutList(&m_cuts);
    ASSERT_TRUE(m_cuts.Add(1000, 2000));
    TVxWaveEditor& editor = m_widget.Editor();
    editor.SetScreenWidth(100);
    editor.SetWave(wave);
    // The peaks span the 1000 drawable columns, not the screen width of 100.
    ASSERT_EQ(editor.PeakColumns(), 1000);
    EXPECT_TRUE(editor.Stereo());
    EXPECT_EQ(editor.Peak(500).maxLeft, 9000);
    EXPECT_EQ(editor.Peak(500).maxRight, 3000);
    editor.SetSelection(10000, 20000);
    for (const TVxWaveEditKind kind : { TVxWaveEditKind::ekLines, TVxWaveEditKind::ekSpikes }) {
        editor.SetKind(kind);
        // Each kind is rendered into an image twice the widget's size with a device pixel ratio of
        // 2; the only check is that an image results.
        QImage image(m_widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        m_widget.render(&image);
        EXPECT_FALSE(image.isNull());
    }
    editor.ReleaseWave();
    // Releasing the wave leaves its display data on disk.
    EXPECT_FALSE(FindDisplayData(wave).empty()) << "the user's peak file stays";
}

TEST(VolumeViewWidget, TheMouseDragsAPointAndTheRightButtonAsksForThePopup)
{
    TVxEnvelope envelope;
    envelope.SetRange(0, 10000, 0, 32768, 16384);
    envelope.Reset();
    envelope.Points().Add(5000, 16384);
    TVolumeView view;
    view.resize(100, 33);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.View().SetEnvelope(&envelope);
    view.View().SetDisplayRange(0, 10000);
    int edits = 0;
    view.View().OnEditing = [&] { ++edits; };

    // Point 1 sits on column 50 (frames 0 .. 10000 on 100 columns), unity on row 16.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 16));
    QTest::mouseMove(&view, QPoint(55, 8));
    QTest::mouseMove(&view, QPoint(60, 0));
    // Row 0 is the top of the view, so the point ends at the largest value, 32768, and column 60
    // gives position 6000.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(60, 0));
    ASSERT_EQ(envelope.Points().Count(), 3);
    EXPECT_EQ(envelope.Points()[1].Position(), 6000);
    EXPECT_EQ(envelope.Points()[1].Value(), 32768);
    // OnEditing fires once for the whole drag, not once per move.
    EXPECT_EQ(edits, 1);

    QSignalSpy popups(&view, &TVolumeView::popupRequested);
    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(30, 20));
    ASSERT_EQ(popups.count(), 1);
    // The popup signal carries the pressed x and y as its second and third arguments.
    EXPECT_EQ(popups.first().at(1).toInt(), 30);
    EXPECT_EQ(popups.first().at(2).toInt(), 20);

    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(60, 0));
    // The click selects the moved point, and Delete removes it, which counts as a second edit.
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(envelope.Points().Count(), 2);
    EXPECT_EQ(edits, 2);
}

TEST(CutterMarkerStrip, TheMouseDragsMarkerBAndMovesTheLocatorAndAsksForTheMenus)
{
    TVxMarkerList markers;
    TVxMarker marker;
    marker.ID = 1;
    marker.Offset = 3000;
    marker.Visible = true;
    marker.Name = "Verse";
    markers.AddMarker(marker);
    TCutterMarkerStrip strip;
    strip.resize(100, 22);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    TVxMarkerPanel& panel = strip.Panel();
    // Frames 0 .. 10000 on 100 pixels give 100 frames per pixel, so B (9000) sits at x 90 and the
    // marker (3000) at x 30.
    panel.SetRange(0, 10000);
    panel.SetSnapToGrid(false);
    panel.SetMarkerList(&markers);
    panel.SetMarkerA(1000);
    panel.SetMarkerB(9000);
    int tracks = 0;
    panel.OnTrackBegin = [&] { ++tracks; };

    QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(90, 10));
    QTest::mouseMove(&strip, QPoint(80, 10));
    QTest::mouseMove(&strip, QPoint(70, 10));
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(70, 10));
    // The release at x 70 puts B at 7000.
    EXPECT_EQ(panel.MarkerB(), 7000);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(50, 10));
    // A click with nothing under it moves the locator to the clicked frame; together with the B
    // drag this makes two OnTrackBegin calls.
    EXPECT_EQ(panel.Locator(), 5000);
    EXPECT_EQ(tracks, 2);

    QSignalSpy menus(&strip, &TCutterMarkerStrip::markerMenuRequested);
    QSignalSpy edits(&strip, &TCutterMarkerStrip::markerEditRequested);
    QTest::mousePress(&strip, Qt::RightButton, {}, QPoint(30, 10));
    ASSERT_EQ(menus.count(), 1);
    // The menu signal's second argument is the marker's index in the list, 0 here.
    EXPECT_EQ(menus.first().at(1).toInt(), 0);
    QTest::mouseDClick(&strip, Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_EQ(edits.count(), 1);
    // A double-click on the marker asks for an edit of index 0.
    EXPECT_EQ(edits.first().at(0).toInt(), 0);
}

} // namespace
} // namespace vx
