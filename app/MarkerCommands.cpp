/*
 * Pure helpers behind the main window's marker pop-up menu: which items show, the delete prompt,
 * and where the A/B markers land.
 */
#include "app/MarkerCommands.h"

#include <algorithm>

namespace vx {

TMarkerMenuItems MarkerMenuItems(TMarkerMenuPlace place, bool markerUnder) noexcept
{
    const bool strip = place == TMarkerMenuPlace::MarkerStrip;
    // Add excludes Edit and Delete.
    return { !markerUnder, markerUnder, markerUnder, strip, strip, strip };
}

std::string DeleteMarkerQuestion(const std::string& name)
{
    return "Delete Marker \"" + name + "\" ?";
}

std::int32_t MarkerAForValue(std::int32_t value, std::int32_t markerB, std::int32_t pixelSamples) noexcept
{
    // Summed in 64 bits so markerB − pixelSamples cannot overflow: markerB 1000, d 50, value 980
    // gives 950.
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::int64_t { markerB } - pixelSamples));
}

std::int32_t MarkerBForValue(std::int32_t value, std::int32_t markerA, std::int32_t pixelSamples) noexcept
{
    return static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t { markerA } + pixelSamples, value));
}

} // namespace vx
