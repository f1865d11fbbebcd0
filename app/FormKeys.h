#pragma once
// The main window's keyboard rules, free of the window: which key plays, which adds a marker, and
// where the other keys move the locator.
//
// Threads: any (pure functions).

#include <cstdint>
#include <optional>

namespace vx {

/// The keys the main window handles; everything else is Other.
enum class TFormKey { Space, PlayPause, Enter, Backspace, PageUp, PageDown, End, Home, Left, Right, Other };

/// What a key does.
enum class TFormKeyAction {
    None, ///< not handled: the key goes on to the focused control
    PlayStop, ///< stop when playing, else play when play is enabled
    QuickMarker, ///< a marker named "Marker" at the locator unless one stands there
    MoveLocator, ///< the locator moves (TrackPosition without tracking, SetLocator, show the time)
};

/// The values the locator keys work from.
struct TLocatorKeys {
    std::int32_t locator = 0;
    std::int32_t markerA = 0;
    std::int32_t pixelSamples = 1; ///< samples one pixel of the marker panel is worth (d)
    std::int32_t rangeMin = 0; ///< the marker panel's first value
    std::int32_t rangeMax = 0; ///< the marker panel's last value
    bool playing = false; ///< the play button is down
};

/// The action of `key`: Space and PlayPause play or stop; Enter adds a quick marker; while playing
/// nothing else; otherwise Backspace, Page Up/Down, End, Home, Left and Right move the locator.
TFormKeyAction FormKeyAction(TFormKey key, bool playing) noexcept;

/// Where a locator key moves the locator: Backspace to marker A, Page Up +10 d, Page Down −10 d,
/// End to rangeMax, Home to rangeMin, Left −d, Right +d, held to [rangeMin, rangeMax]. Nothing for
/// other keys and while playing.
std::optional<std::int32_t> LocatorAfterKey(TFormKey key, const TLocatorKeys& values) noexcept;

} // namespace vx
