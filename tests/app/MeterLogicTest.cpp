// The level meters' rules: the scales of the sensitivity menu, where a level lies on a scale, and
// how the held peak stays and falls.

#include "app/MeterLogic.h"

#include <cmath>
#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(MeterScale, EachSensitivityTicksEvenlyFromItsBottomToZeroDecibels)
{
    struct Case {
        int decibels;
        int ticks;
        double step; // dB between ticks, worked out as bottom / (ticks - 1)
    };
    // Each row's last tick lands on 0 dB, e.g. −78 with 14 ticks gives 78 / 13 = 6 dB apart and
    // −78 + 6 × 13 = 0.
    const Case cases[] = { { -24, 9, 3 }, { -42, 15, 3 }, { -60, 21, 3 }, { -78, 14, 6 }, { -90, 16, 6 } };
    // Asserting the length first keeps cases[i] inside the array if the sensitivity table grows or
    // shrinks.
    ASSERT_EQ(std::size(cases), kMeterSensitivities.size());
    for (std::size_t i = 0; i < kMeterSensitivities.size(); ++i) {
        const TMeterSensitivity& entry = kMeterSensitivities[i];
        EXPECT_EQ(entry.decibels, cases[i].decibels);
        EXPECT_EQ(entry.ticks, cases[i].ticks);
        EXPECT_EQ(std::string(entry.caption), std::to_string(cases[i].decibels) + " to 0 dB");
        const std::vector<double> ticks = ScaleTicks(entry.decibels, entry.ticks);
        ASSERT_EQ(static_cast<int>(ticks.size()), cases[i].ticks);
        for (std::size_t t = 0; t < ticks.size(); ++t)
            EXPECT_NEAR(ticks[t], cases[i].decibels + cases[i].step * static_cast<double>(t), 1e-9);
    }
}

TEST(MeterScale, ALevelLightsItsShareOfTheScale)
{
    struct Case {
        double decibels;
        int sensitivity;
        double fraction;
    };
    // The fractions follow (level − bottom) / −bottom held within 0 to 1: −6 on −24 is 18 / 24 =
    // 0.75 and −45 on −90 is 0.5. Levels below the bottom, −∞ among them, light nothing, and
    // levels above 0 dB light everything.
    const Case cases[] = {
        { 0, -24, 1.0 },
        { -6, -24, 0.75 },
        { -12, -24, 0.5 },
        { -24, -24, 0.0 },
        { -40, -24, 0.0 },
        { -45, -90, 0.5 },
        { 3, -60, 1.0 },
        { -INFINITY, -42, 0.0 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(MeterFraction(c.decibels, c.sensitivity), c.fraction)
            << c.decibels << " on " << c.sensitivity;
}

TEST(MeterChannel, TheHeldPeakStaysForTheDelayThenFallsAtItsSpeedDownToTheLevel)
{
    TMeterChannel meter;
    meter.SetSensitivity(-60);
    meter.SetHold(kHoldPeaksOn);
    meter.Show(32768); // 0 dB
    EXPECT_DOUBLE_EQ(meter.HeldDb(), 0);
    // The peak stays at 0 dB through exactly `delay` silent refreshes; the first refresh after
    // that drops it by one `speed` step.
    for (int i = 0; i < kHoldPeaksOn.delay; ++i) {
        meter.Show(0);
        EXPECT_DOUBLE_EQ(meter.HeldDb(), 0) << "held for " << kHoldPeaksOn.delay << " refreshes";
    }
    EXPECT_DOUBLE_EQ(meter.LevelDb(), -60) << "silence shows the bottom of the scale";
    meter.Show(0);
    EXPECT_DOUBLE_EQ(meter.HeldDb(), -1.0 * kHoldPeaksOn.speed);

    TMeterChannel quick;
    quick.SetSensitivity(-24);
    quick.SetHold(kHoldPeaksOff);
    quick.Show(32768);
    // kHoldPeaksOff holds nothing, so each silent refresh takes 3 dB off the marker until it rests
    // on the −24 floor after eight refreshes.
    for (int i = 1; i <= 8; ++i) {
        quick.Show(0);
        EXPECT_DOUBLE_EQ(quick.HeldDb(), std::max(-3.0 * i, -24.0)) << "no delay, 3 dB a refresh";
    }
    // 16384 is half of full scale, about −6.02 dB, which is above the marker resting at −24, so
    // the marker jumps to it at once.
    quick.Show(16384);
    EXPECT_NEAR(quick.HeldDb(), 20 * std::log10(0.5), 1e-9) << "a new level above the marker lifts it";
    // Reset returns the marker to the bottom of the scale and empties the level bar.
    quick.Reset();
    EXPECT_DOUBLE_EQ(quick.HeldDb(), -24);
    EXPECT_DOUBLE_EQ(quick.LevelFraction(), 0);
}

} // namespace
} // namespace vx
