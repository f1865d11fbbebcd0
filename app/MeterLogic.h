#pragma once
// What the level meters show, free of the widgets: the scales the sensitivity menu offers, the
// peak-hold settings, where a level lies on a scale, and the held peak of one meter.
//
// A meter shows decibels relative to full scale (VxLevels.h) from its sensitivity (−24 .. −90 dB)
// up to 0 dB. Every refresh brings the peak of the audio since the previous one; the held peak
// marker stays `PeakDelay` refreshes at the highest level and then falls `PeakSpeed` dB a refresh.
//
// Threads: the GUI thread (plain values).

#include <array>
#include <cstdint>
#include <vector>

namespace vx {

/// One entry of the sensitivity menu: its caption, the scale's lowest value and its tick count.
struct TMeterSensitivity {
    const char* caption;
    int decibels;
    int ticks;
};

inline constexpr std::array<TMeterSensitivity, 5> kMeterSensitivities { {
    { "-24 to 0 dB", -24, 9 },
    { "-42 to 0 dB", -42, 15 },
    { "-60 to 0 dB", -60, 21 },
    { "-78 to 0 dB", -78, 14 },
    { "-90 to 0 dB", -90, 16 },
} };

/// How long the held peak stays (refreshes) and how fast it then falls (dB per refresh).
struct TPeakHold {
    int delay = 0;
    int speed = 3;
};
/// "&Hold Peaks" on and off.
inline constexpr TPeakHold kHoldPeaksOn { 20, 1 };
inline constexpr TPeakHold kHoldPeaksOff { 0, 3 };

/// The share (0 .. 1) of a meter lit by a level of `decibels` on a scale from `sensitivity` dB
/// (below 0) to 0 dB.
double MeterFraction(double decibels, int sensitivity) noexcept;

/// The decibel values of `ticks` ticks spread evenly from `sensitivity` to 0 dB, lowest first
/// (fewer than two ticks: the two ends).
std::vector<double> ScaleTicks(int sensitivity, int ticks);

/// One meter's shown level and held peak, decibels, never below its sensitivity.
class TMeterChannel {
public:
    int Sensitivity() const noexcept { return m_sensitivity; }
    /// Takes a new scale; what is shown is held to it.
    void SetSensitivity(int decibels) noexcept;
    const TPeakHold& Hold() const noexcept { return m_hold; }
    void SetHold(const TPeakHold& hold) noexcept { m_hold = hold; }

    /// One refresh with the peak since the previous one (0 .. 32768, full scale 32768).
    void Show(std::int32_t peak) noexcept;
    /// Level and held peak fall to the bottom of the scale.
    void Reset() noexcept;

    double LevelDb() const noexcept { return m_level; }
    double HeldDb() const noexcept { return m_held; }
    double LevelFraction() const noexcept { return MeterFraction(m_level, m_sensitivity); }
    double HeldFraction() const noexcept { return MeterFraction(m_held, m_sensitivity); }

private:
    int m_sensitivity = -42;
    TPeakHold m_hold = kHoldPeaksOff;
    double m_level = -42;
    double m_held = -42;
    int m_holdLeft = 0;
};

} // namespace vx
