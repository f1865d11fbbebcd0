/*
 * Checks the view's pure helpers with fixed numbers: the mapping between pixel columns and sample
 * values, modifier flags, grid snapping, the hit zones of one sample strip with their hints, the
 * envelope row/level conversion and the ruler step. Each test calls a free function or a
 * TVxViewMapping directly, so the expected values pin down the rounding, clamping and tie rules
 * those helpers keep. No arranger model takes part here.
 */
#include "arranger/VxArrView.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace vx {
namespace {

// ---- view mapping -------------------------------------------------------------------------------

TEST(VxViewMapping, MapsValuesAndColumnsBothWaysWithHalfAwayRounding)
{
    // The braces give width, first and last value: 1000 values over 100 pixels. 1504 is 50.4
    // pixels and gives 50; 1505 is 50.5, which rounds away from zero to 51; 995 is −0.5, which
    // rounds to −1.
    const TVxViewMapping view { 100, 1000, 2000 }; // 10 samples per pixel
    EXPECT_EQ(view.PixelToValue(0), 1000);
    EXPECT_EQ(view.PixelToValue(50), 1500);
    EXPECT_EQ(view.PixelToValue(100), 2000);
    EXPECT_EQ(view.ValueToPixel(1504), 50);
    EXPECT_EQ(view.ValueToPixel(1505), 51);
    EXPECT_EQ(view.ValueToPixel(995), -1); // left of the view
    // Values past the right end are not clamped to the width: (3000 − 1000) / 10 gives 200.
    EXPECT_EQ(view.ValueToPixel(3000), 200);
}

TEST(VxViewMapping, IsTheIdentityAtOneSamplePerPixel)
{
    // 640 values on 640 pixels, so every round trip must come back unchanged, the right edge 640
    // included.
    const TVxViewMapping view { 640, 0, 640 };
    for (int x : { 0, 1, 333, 640 })
        EXPECT_EQ(view.ValueToPixel(view.PixelToValue(x)), x);
}

TEST(VxViewMapping, ViewWithoutWidthOrSpanDoesNotDivideByZero)
{
    // A width of 0 gives pixel 0 instead of dividing by it, and a span of 0 gives the first value
    // for any pixel.
    EXPECT_EQ((TVxViewMapping { 0, 10, 20 }).ValueToPixel(15), 0);
    EXPECT_EQ((TVxViewMapping { 100, 10, 10 }).PixelToValue(50), 10);
}

TEST(VxViewMapping, FarValuesStayInsideTheIntRange)
{
    // One value spread over 100000 pixels: 2e9 times 100000 does not fit 32 bits. The result only
    // has to keep its sign, so it must be held inside the int range rather than wrap around.
    const TVxViewMapping view { 100000, 0, 1 };
    EXPECT_GT(view.ValueToPixel(2000000000), 0);
    EXPECT_LT(view.ValueToPixel(-2000000000), 0);
}

// ---- modifiers ----------------------------------------------------------------------------------

TEST(VxShiftState, HasTestsEveryRequestedFlag)
{
    // Has is true only when every flag of the second argument is set. None as the request gives
    // false, so an empty request never counts as contained.
    const auto state = TVxShiftState::Shift | TVxShiftState::Left;
    EXPECT_TRUE(Has(state, TVxShiftState::Shift));
    EXPECT_TRUE(Has(state, TVxShiftState::Shift | TVxShiftState::Left));
    EXPECT_FALSE(Has(state, TVxShiftState::Shift | TVxShiftState::Ctrl));
    EXPECT_FALSE(Has(state, TVxShiftState::None));
}

// ---- grid ---------------------------------------------------------------------------------------

TEST(VxGridSnap, SnapsWithinTheSnapRangeOfTheNearestLine)
{
    // One value per pixel, a line every 100 values and a snap range of 3 pixels: 103 lies 3 pixels
    // from 100 and snaps, 104 lies 4 pixels away and does not.
    const TVxViewMapping view { 1000, 0, 1000 };
    EXPECT_EQ(SnapToGridLine(view, 103, 100.0, 3), 100); // line 3 px to the left
    EXPECT_EQ(SnapToGridLine(view, 104, 100.0, 3), std::nullopt);
    EXPECT_EQ(SnapToGridLine(view, 197, 100.0, 3), 200); // line 3 px to the right
    EXPECT_EQ(SnapToGridLine(view, 196, 100.0, 3), std::nullopt);
}

TEST(VxGridSnap, LowerLineWinsATie)
{
    const TVxViewMapping view { 1000, 0, 1000 };
    EXPECT_EQ(SnapToGridLine(view, 3, 6.0, 3), 0);
}

TEST(VxGridSnap, FractionalGridWidthTruncatesTheLines)
{
    const TVxViewMapping view { 1000, 0, 1000 };
    // Lines lie at 0, 100.5, 201 and 301.5, and each is cut down to a whole value: 201 and 301.
    // Both 203 and 299 lie 2 pixels from them.
    EXPECT_EQ(SnapToGridLine(view, 203, 100.5, 3), 201);
    EXPECT_EQ(SnapToGridLine(view, 299, 100.5, 3), 301);
}

TEST(VxGridSnap, ComparesPixelsNotSamplesWhenZoomedOut)
{
    const TVxViewMapping view { 100, 0, 10000 }; // 100 samples per pixel
    EXPECT_EQ(SnapToGridLine(view, 53, 1000.0, 3), 5000);
    EXPECT_EQ(SnapToGridLine(view, 54, 1000.0, 3), std::nullopt);
}

TEST(VxGridSnap, InvalidGridWidthNeverSnaps)
{
    const TVxViewMapping view { 1000, 0, 1000 };
    // A grid width of zero or below gives no lines at all.
    EXPECT_EQ(SnapToGridLine(view, 100, 0.0, 3), std::nullopt);
    EXPECT_EQ(SnapToGridLine(view, 100, -5.0, 3), std::nullopt);
}

// ---- hit zones ----------------------------------------------------------------------------------

struct ZoneCase {
    int x;
    int y;
    TVxHitZone zone;
};

// Streams the coordinates with every failure so that the failing row of the table can be found.
void ExpectZones(int height, const TVxSamplePixels& sample, std::initializer_list<ZoneCase> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(SampleHitZone(height, sample, c.x, c.y), c.zone) << "at " << c.x << "," << c.y;
}

// A strip 40 pixels high: the sample spans rows 2..37, the bottom band rows 27..37.
constexpr int kStrip = 40;
// From the cases below, the four columns are the start, the fade-in point, the fade-out point and
// the end of the sample.
constexpr TVxSamplePixels kFaded { 100, 130, 170, 200 };

TEST(VxHitZone, TableOfAFadedSample)
{
    // Outside columns 100..200 or rows 2..37 nothing is hit. In the bottom band (rows 27..37) the
    // first and last 10 columns trim the sample and the columns between them cross-fade. In the
    // top band (rows 2..12) the 10 columns inside each fade point grab that fade. Lower down, a
    // narrower zone of ±5 columns around each fade point grabs it; everything else is the body.
    ExpectZones(kStrip, kFaded,
        {
            { 99, 20, TVxHitZone::None },
            { 201, 20, TVxHitZone::None },
            { 150, 1, TVxHitZone::None },
            { 150, 38, TVxHitZone::None },
            { 100, 37, TVxHitZone::TrimStart },
            { 110, 27, TVxHitZone::TrimStart },
            { 190, 27, TVxHitZone::TrimEnd },
            { 200, 37, TVxHitZone::TrimEnd },
            { 111, 30, TVxHitZone::CrossFade },
            { 189, 30, TVxHitZone::CrossFade },
            { 150, 27, TVxHitZone::CrossFade },
            { 150, 26, TVxHitZone::Body },
            { 130, 2, TVxHitZone::FadeIn },
            { 140, 12, TVxHitZone::FadeIn },
            { 160, 2, TVxHitZone::FadeOut },
            { 170, 12, TVxHitZone::FadeOut },
            { 141, 12, TVxHitZone::Body },
            { 150, 5, TVxHitZone::Body },
            { 125, 20, TVxHitZone::FadeIn },
            { 135, 20, TVxHitZone::FadeIn },
            { 124, 20, TVxHitZone::Body },
            { 175, 20, TVxHitZone::FadeOut },
            { 176, 20, TVxHitZone::Body },
            { 195, 20, TVxHitZone::Body },
            { 100, 20, TVxHitZone::Body },
            { 150, 20, TVxHitZone::Body },
        });
}

TEST(VxHitZone, TrimStartHasItsOwnCodeWithoutFadeIn)
{
    // With no fade-in, the start corner gets its own code. Column 104 at row 20 still lies within
    // 5 columns of the fade-in point, which sits on the start.
    auto sample = TVxSamplePixels { 100, 100, 170, 200 };
    sample.hasFadeIn = false;
    EXPECT_EQ(SampleHitZone(kStrip, sample, 105, 30), TVxHitZone::TrimStartNoFade);
    EXPECT_EQ(SampleHitZone(kStrip, sample, 104, 20), TVxHitZone::FadeIn);
}

TEST(VxHitZone, FadePointsThatMeetGiveTheCombinedZone)
{
    // Both fade points share column 120. That column gives the combined zone, columns to its right
    // give only the fade-in and columns to its left give only the fade-out.
    const TVxSamplePixels sample { 100, 120, 120, 140 };
    ExpectZones(kStrip, sample,
        { { 120, 5, TVxHitZone::FadeInOut }, { 125, 5, TVxHitZone::FadeIn },
            { 115, 5, TVxHitZone::FadeOut } });
}

TEST(VxHitZone, EndWithoutFadeOutIsTrimmedFromAnyHeight)
{
    // The fade-out point lies on the end, and its ±5 columns win over the trim: 196 is a fade-out.
    // Columns 190..195 trim the end even at row 20, outside the bottom band, and 189 is the body.
    const TVxSamplePixels sample { 100, 130, 200, 200 };
    ExpectZones(kStrip, sample,
        { { 196, 20, TVxHitZone::FadeOut }, { 192, 20, TVxHitZone::TrimEnd },
            { 190, 20, TVxHitZone::TrimEnd }, { 189, 20, TVxHitZone::Body } });
}

TEST(VxHitZone, NarrowSamplesAndLowStripsHaveFewerZones)
{
    // A sample 22 columns wide has no corners and no fade zones, so it is all body. One 30 columns
    // wide has corners (120 is 10 columns from the end) but still no cross-fade band between them.
    ExpectZones(kStrip, TVxSamplePixels { 100, 100, 122, 122 },
        { { 100, 37, TVxHitZone::Body }, { 111, 2, TVxHitZone::Body } });
    // 30 pixels: corners but no cross-fade band.
    ExpectZones(kStrip, TVxSamplePixels { 100, 100, 130, 130 },
        { { 115, 30, TVxHitZone::Body }, { 120, 30, TVxHitZone::TrimEnd } });
    // A strip of 24 pixels has no cross-fade band either.
    EXPECT_EQ(SampleHitZone(24, kFaded, 150, 15), TVxHitZone::Body);
    // The cross-fade band first appears when the strip is 25 rows high.
    EXPECT_EQ(SampleHitZone(25, kFaded, 150, 15), TVxHitZone::CrossFade);
}

TEST(VxHitZone, FrozenSampleIsNeverHit)
{
    // A frozen sample gives None even in the middle of its body.
    auto sample = kFaded;
    sample.frozen = true;
    EXPECT_EQ(SampleHitZone(kStrip, sample, 150, 20), TVxHitZone::None);
}

TEST(VxHitZone, HintsNameTheZone)
{
    // No zone gives the selection hint. The body gives the bare title, and every other zone gives
    // the title, " - " and the zone's name. Both trim-start codes share one hint.
    const struct {
        TVxHitZone zone;
        const char* hint;
    } cases[] = {
        { TVxHitZone::None, "Select Samples" },
        { TVxHitZone::Body, "TAKE1.WAV" },
        { TVxHitZone::TrimStart, "TAKE1.WAV - Trim Start" },
        { TVxHitZone::TrimStartNoFade, "TAKE1.WAV - Trim Start" },
        { TVxHitZone::FadeIn, "TAKE1.WAV - FadeIn" },
        { TVxHitZone::FadeInOut, "TAKE1.WAV - FadeIn/FadeOut" },
        { TVxHitZone::FadeOut, "TAKE1.WAV - FadeOut" },
        { TVxHitZone::TrimEnd, "TAKE1.WAV - Trim End" },
        { TVxHitZone::CrossFade, "TAKE1.WAV - CrossFade" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoneHint(c.zone, "TAKE1.WAV"), c.hint);
}

// ---- envelope heights ---------------------------------------------------------------------------

TEST(VxEnvelopeHeight, EndsOfTheLevelRangeLieOnTheirRows)
{
    // Level 0 lies on row h − 15 (35 for h = 50) and 32768 on row 2, so the full range covers 33
    // rows. 16384 is half of that, 16.5 rows, rounded to 17.
    EXPECT_EQ(EnvelopeLevelToY(0, 50), 35);
    EXPECT_EQ(EnvelopeLevelToY(32768, 50), 2);
    EXPECT_EQ(EnvelopeLevelToY(16384, 50), 35 - 17); // 16.5 rows rounded away from zero
    EXPECT_EQ(EnvelopeYToLevel(35, 50), 0);
    EXPECT_EQ(EnvelopeYToLevel(2, 50), 32768);
}

TEST(VxEnvelopeHeight, EveryRowMapsBackToItself)
{
    // For every height from 18 to 300, each row from 2 to h − 15 must survive a round trip
    // exactly, so no two rows map to the same level.
    for (int h = 18; h <= 300; ++h)
        for (int y = 2; y <= h - 15; ++y)
            ASSERT_EQ(EnvelopeLevelToY(EnvelopeYToLevel(y, h), h), y) << "h " << h << " y " << y;
}

TEST(VxEnvelopeHeight, LevelsComeBackWithinHalfARow)
{
    // A row holds about 32768 / (h − 17) levels, so a level may come back at most half a row's
    // worth away, plus one for rounding.
    for (int h : { 18, 40, 64, 200 })
        for (std::int32_t level = 0; level <= 32768; level += 97) {
            const std::int32_t back = EnvelopeYToLevel(EnvelopeLevelToY(level, h), h);
            ASSERT_LE(std::abs(back - level), 32768 / (h - 17) / 2 + 1) << "h " << h << " level " << level;
        }
}

TEST(VxEnvelopeHeight, OutOfRangeInputIsClamped)
{
    // Rows above 2 give the top level and rows below h − 15 give 0. Levels outside 0..32768 land
    // on the end rows, and a strip of 10 rows still gives row 2.
    EXPECT_EQ(EnvelopeYToLevel(0, 50), 32768);
    EXPECT_EQ(EnvelopeYToLevel(49, 50), 0);
    EXPECT_EQ(EnvelopeLevelToY(40000, 50), 2);
    EXPECT_EQ(EnvelopeLevelToY(-5, 50), 35);
    EXPECT_EQ(EnvelopeLevelToY(32768, 10), 2); // too low a strip does not divide by zero
}

TEST(RulerStep, LabelsStandAtLeastTheGivenPixelsApart)
{
    // RulerStepMs picks the smallest step whose labels lie at least 80 pixels apart. For one
    // minute on 1000 pixels, a pixel holds 2646 values, and 5 s (220500 values) spans 83 pixels.
    // When no step is wide enough, or the width is 0, it falls back to the largest step, 3600000
    // ms.
    const struct {
        TVxViewMapping view;
        std::int32_t want;
    } cases[] = {
        { { 1000, 0, 44100 * 60 }, 5000 }, // one minute on 1000 pixels: 5 s is 83 pixels
        { { 1000, 0, 44100 }, 100 }, // one second: 100 ms is 100 pixels, 50 ms only 50
        { { 1000, 0, 1000 }, 2 }, // one sample per pixel: 2 ms is 88 pixels
        { { 100, 0, 44100 * 3600 * 3 }, 3600000 }, // three hours on 100 pixels: never close enough
        { { 0, 0, 44100 }, 3600000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RulerStepMs(c.view, 44100, 80), c.want) << c.view.width << " " << c.view.dispMaxX;
}

} // namespace
} // namespace vx
