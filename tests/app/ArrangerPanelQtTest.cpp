// The arranger area on the offscreen platform while its time line scrolls: the track strips move
// the pixels they have drawn and draw only what that uncovers, and the window then holds what
// drawing everything on the same canvas gives; anything else draws on the view's own columns.

#include "app/ArrangerPanel.h"
#include "app/TrackArea.h"
#include "arranger/VxMrkEdit.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr std::int32_t kSecond = 44100;
/// How far two drawings of one anti-aliased line may differ in a colour channel when one was
/// clipped: the rounding of its coverage.
constexpr int kRoundingLevels = 8;

/// The largest difference of the red, green and blue values of two colours.
int ChannelDistance(QRgb a, QRgb b)
{
    return std::max(
        { std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
}

/// The areas of the paint events a widget receives.
class PaintLog final : public QObject {
public:
    explicit PaintLog(QWidget& widget) { widget.installEventFilter(this); }
    std::vector<std::int64_t> areas;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            std::int64_t area = 0;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                area += std::int64_t { rect.width() } * rect.height();
            areas.push_back(area);
        }
        return false;
    }
};

class ArrangerPanelScroll : public ::testing::Test {
protected:
    test::Watchdog watchdog;
    test::TempDir dir;
    TVxArranger arranger { 4 };
    std::unique_ptr<TArrangerPanel> panel;

    void SetUp() override
    {
        arranger.SetRangeMaxX(arranger.MsToSamples(120000));
        arranger.SetDrawGridX(true);
        arranger.SetGridWidthX(static_cast<float>(kSecond));
        arranger.SetUseMarkers(true);
        arranger.SetMarkerA(3 * kSecond);
        arranger.SetMarkerB(17 * kSecond);
        arranger.SetLocator(9 * kSecond);
        QuickAddMarker(arranger.Markers(), 5 * kSecond);
        for (int track = 0; track < arranger.NumTracks(); ++track) {
            arranger.SetTrackWaveForm(track, true);
            arranger.SetTrackVolumeCurve(track, true);
        }
        // Four-second samples a second apart, shifted per track: the view's edges cut some of
        // them and their titles.
        const std::string wave = SwellingWave("swell.wav", 4);
        for (int track = 0; track < arranger.NumTracks(); ++track)
            for (int n = 0; n < 10; ++n) {
                TVxSample& work = arranger.PrepareSample(wave);
                work.SetStartTime(n * 5 * kSecond + track * 7000);
                ASSERT_NE(arranger.InsertSample(work, track), nullptr);
            }
        ASSERT_TRUE(arranger.Track(0).Sample(0).WaveForm()); // peaks were built: wave forms drawn
        arranger.Track(1).Sample(2).SetMuted(true); // hatched
        panel = std::make_unique<TArrangerPanel>();
        panel->SetModel(arranger);
        panel->resize(900, 420);
        panel->show();
        QApplication::processEvents();
        View().SetDisplayRangeX(0, 12 * kSecond);
        QApplication::processEvents();
        ASSERT_GE(View().TrackHeight(), 30); // tall enough for titles
    }

    TVxArrangerView& View() { return panel->View(); }
    TTrackArea& Tracks() { return panel->Tracks(); }

    /// A wave whose level swells and fades, so that its wave form has a shape.
    std::string SwellingWave(const std::string& name, int seconds)
    {
        test::Bytes audio;
        for (int i = 0; i < seconds * kSecond; ++i) {
            const int level = 2000 + (i / 2205) % 20 * 1400;
            const int value = (i * 53 % 200 - 100) * level / 100;
            test::PutU16(audio, static_cast<std::uint16_t>(value));
            test::PutU16(audio, static_cast<std::uint16_t>(-value));
        }
        const std::string path = dir.File(name);
        test::WriteBytes(path, test::SimpleWave(16, 2, 44100, audio));
        return path;
    }

    /// What the window holds in the area of `widget` (its backing store, not a fresh drawing).
    static QImage Held(QWidget& widget)
    {
        QWidget* top = widget.window();
        const QPoint at = widget.mapTo(top, QPoint());
        return top->screen()
            ->grabWindow(top->winId(), at.x(), at.y(), widget.width(), widget.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    /// The pixels of the track area's window that differ from drawing the whole area again on the
    /// same canvas. Only the edges of anti-aliased lines that a paint's clip cut may differ, by a
    /// few levels, and are not counted.
    int DifferingFromAWholeDrawing()
    {
        const QImage held = Held(Tracks());
        Tracks().repaint();
        const QImage drawn = Held(Tracks());
        if (held.size() != drawn.size())
            return -1;
        int differing = 0;
        for (int y = 0; y < held.height(); ++y)
            for (int x = 0; x < held.width(); ++x)
                differing += ChannelDistance(held.pixel(x, y), drawn.pixel(x, y)) > kRoundingLevels;
        return differing;
    }

    /// The sum of the areas painted since `log` was cleared.
    static std::int64_t Painted(const PaintLog& log)
    {
        std::int64_t painted = 0;
        for (const std::int64_t area : log.areas)
            painted += area;
        return painted;
    }

    /// About `columns` columns of the view, not a whole number of them.
    std::int64_t Columns(int columns)
    {
        const std::int64_t span = std::int64_t { View().DispMaxX() } - View().DispMinX();
        return span * columns / View().DrawableWidth() + span / View().DrawableWidth() / 3;
    }
};

TEST_F(ArrangerPanelScroll, AScrollMovesTheDrawnPixelsAndDrawsOnlyWhatItUncovers)
{
    PaintLog log(Tracks());
    const std::int64_t whole = std::int64_t { Tracks().width() } * Tracks().height();
    // The scrolls of each frame; two in one frame move what the first left to draw.
    const std::vector<std::vector<std::int64_t>> frames
        = { { Columns(37) }, { Columns(37) }, { Columns(120) }, { -Columns(15) }, { Columns(3) },
              { Columns(25), Columns(30) }, { -Columns(200) }, { Columns(61) } };
    for (std::size_t frame = 0; frame < frames.size(); ++frame) {
        log.areas.clear();
        for (const std::int64_t step : frames[frame])
            View().ScrollX(step);
        QApplication::processEvents();
        ASSERT_FALSE(log.areas.empty()) << frame;
        // The uncovered columns and the cut titles, far from the whole area.
        EXPECT_LT(Painted(log), whole / 2) << frame;
    }
    ASSERT_NE(panel->Canvas().Shift(), 0); // the canvas kept its anchor all along

    // The window holds what drawing every strip again on the same canvas gives.
    EXPECT_EQ(DifferingFromAWholeDrawing(), 0);
}

TEST_F(ArrangerPanelScroll, AMovingLocatorDrawsTheColumnsItLeftAndReached)
{
    View().ScrollX(Columns(29)); // on a canvas shifted by a scroll, too
    QApplication::processEvents();
    PaintLog log(Tracks());
    const int height = Tracks().height();
    // Playback steps of 30 ms, a jump, the help locator following the pointer and leaving.
    const std::vector<std::function<void()>> moves = { [this] {
                                                          arranger.SetLocator(arranger.Locator() + 1323);
                                                      },
        [this] { arranger.SetLocator(arranger.Locator() + 1323); },
        [this] { arranger.SetLocator(4 * kSecond); }, [this] { arranger.SetHelpLocator(6 * kSecond); },
        [this] { arranger.SetHelpLocator(6 * kSecond + 900); }, [this] { arranger.SetHelpLocator(-1); } };
    for (std::size_t i = 0; i < moves.size(); ++i) {
        log.areas.clear();
        moves[i]();
        QApplication::processEvents();
        // Two columns of a dozen pixels, the whole height.
        EXPECT_GT(Painted(log), 0) << i;
        EXPECT_LE(Painted(log), 2 * 13 * height) << i;
    }
    EXPECT_EQ(DifferingFromAWholeDrawing(), 0);
}

TEST_F(ArrangerPanelScroll, AnythingButAScrollDrawsOnTheViewsOwnColumns)
{
    struct Case {
        std::string name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        { "a zoom", [this] { View().ZoomX(0.8, 100); } },
        { "other tracks shown", [this] { View().SetDisplayRangeY(1, 3); } },
        { "the grid switched off", [this] { arranger.SetDrawGridX(false); } },
    };
    for (const Case& c : cases) {
        View().SetDisplayRangeY(0, arranger.NumTracks() - 1);
        View().ScrollX(Columns(41));
        QApplication::processEvents();
        ASSERT_FALSE(panel->Canvas().Matches(View().View())) << c.name;
        c.change();
        EXPECT_TRUE(panel->Canvas().Matches(View().View())) << c.name;
    }
}

} // namespace
} // namespace vx
