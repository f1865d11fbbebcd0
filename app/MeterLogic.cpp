/*
 * Maps decibels onto a meter's share and spaces its ticks; TMeterChannel keeps one meter's level
 * and held peak, both floored at its sensitivity.
 */
#include "app/MeterLogic.h"

#include "engine/VxLevels.h"

#include <algorithm>

namespace vx {

double MeterFraction(double decibels, int sensitivity) noexcept
{
    // A scale that does not lie below 0 dB is lit either fully or not at all.
    if (sensitivity >= 0)
        return decibels >= 0 ? 1.0 : 0.0;
    // Linear in dB. Example: scale -42, level -21 gives 21/42 = 0.5.
    return std::clamp((decibels - sensitivity) / -sensitivity, 0.0, 1.0);
}

std::vector<double> ScaleTicks(int sensitivity, int ticks)
{
    const int count = std::max(ticks, 2);
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[static_cast<std::size_t>(i)]
            = sensitivity - static_cast<double>(sensitivity) * i / (count - 1);
    return values;
}

void TMeterChannel::SetSensitivity(int decibels) noexcept
{
    m_sensitivity = decibels;
    // Raises shown values to the new floor, so fractions never go negative.
    m_level = std::max(m_level, static_cast<double>(decibels));
    m_held = std::max(m_held, static_cast<double>(decibels));
}

void TMeterChannel::Show(std::int32_t peak) noexcept
{
    m_level = std::max(LevelToDb(peak), static_cast<double>(m_sensitivity));
    // A new high restarts the hold. The held peak then waits `delay` refreshes and falls `speed`
    // dB each refresh, never below the level.
    if (m_level >= m_held) {
        m_held = m_level;
        m_holdLeft = m_hold.delay;
    } else if (m_holdLeft > 0) {
        --m_holdLeft;
    } else {
        m_held = std::max(m_held - m_hold.speed, m_level);
    }
}

void TMeterChannel::Reset() noexcept
{
    m_level = m_held = m_sensitivity;
    m_holdLeft = 0;
}

} // namespace vx
