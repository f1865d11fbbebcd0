/*
 * Decides what each main-window key does and computes where the locator keys move the locator,
 * without touching any window. LocatorAfterKey first asks FormKeyAction, so it moves the locator
 * only when that answers MoveLocator.
 */
#include "app/FormKeys.h"

#include <algorithm>

namespace vx {

TFormKeyAction FormKeyAction(TFormKey key, bool playing) noexcept
{
    switch (key) {
    case TFormKey::Space:
    case TFormKey::PlayPause:
        return TFormKeyAction::PlayStop;
    case TFormKey::Enter:
        return TFormKeyAction::QuickMarker;
    case TFormKey::Other:
        return TFormKeyAction::None;
    // Every other listed key, Backspace through Right, moves the locator, and only while not
    // playing.
    default:
        return playing ? TFormKeyAction::None : TFormKeyAction::MoveLocator;
    }
}

std::optional<std::int32_t> LocatorAfterKey(TFormKey key, const TLocatorKeys& values) noexcept
{
    if (FormKeyAction(key, values.playing) != TFormKeyAction::MoveLocator)
        return std::nullopt;
    // Widened to 64 bits so 10 × d added to the locator cannot overflow before clamping: locator
    // 2147483000 with d 1000 gives 2147493000, then clamped to rangeMax.
    const std::int64_t d = values.pixelSamples;
    const std::int64_t locator = values.locator;
    std::int64_t target = locator;
    switch (key) {
    case TFormKey::Backspace:
        target = values.markerA;
        break;
    case TFormKey::PageUp:
        target = locator + 10 * d;
        break;
    case TFormKey::PageDown:
        target = locator - 10 * d;
        break;
    case TFormKey::End:
        target = values.rangeMax;
        break;
    case TFormKey::Home:
        target = values.rangeMin;
        break;
    case TFormKey::Left:
        target = locator - d;
        break;
    case TFormKey::Right:
        target = locator + d;
        break;
    default:
        return std::nullopt;
    }
    // The upper bound is at least rangeMin, so an inverted range such as min 100, max 50 clamps
    // every target to 100.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(target, values.rangeMin, std::max(values.rangeMin, values.rangeMax)));
}

} // namespace vx
