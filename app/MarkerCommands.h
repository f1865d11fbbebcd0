#pragma once
// The marker pop-up menu of the main window without the window: which items it shows, the question
// before deleting, and where "Set A Marker" and "Set B Marker" put the loop markers.
//
// Threads: any (pure functions).

#include <cstdint>
#include <string>

namespace vx {

/// Where the menu was opened.
enum class TMarkerMenuPlace {
    MarkerStrip, ///< a marker panel of the arranger
    MarkerList, ///< the marker list window (its selection is the marker, the locator the position)
};

struct TMarkerMenuItems {
    bool add = false; ///< "&Add Marker..."
    bool edit = false; ///< "&Edit Marker..."
    bool remove = false; ///< "&Delete Marker"
    bool find = false; ///< "&Find Marker..."
    bool setA = false; ///< "Set &A Marker"
    bool setB = false; ///< "Set &B Marker"
};

/// Add when no marker is under the mouse, Edit and Delete when one is; on a marker strip also
/// Find and the A/B items.
TMarkerMenuItems MarkerMenuItems(TMarkerMenuPlace place, bool markerUnder) noexcept;

/// "Delete Marker \"name\" ?".
std::string DeleteMarkerQuestion(const std::string& name);

/// "Set A Marker": min(value, markerB − d), so that A stays at least one pixel (d samples) before B.
std::int32_t MarkerAForValue(std::int32_t value, std::int32_t markerB, std::int32_t pixelSamples) noexcept;
/// "Set B Marker": max(markerA + d, value).
std::int32_t MarkerBForValue(std::int32_t value, std::int32_t markerA, std::int32_t pixelSamples) noexcept;

} // namespace vx
