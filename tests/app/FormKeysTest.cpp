/*
 * Checks the locator key rules: LocatorAfterKey turns a key and a TLocatorKeys set into a new
 * locator position, or nullopt when the key moves nothing, and FormKeyAction sorts keys into play,
 * marker, locator or no action depending on whether playback runs.
 */
#include "app/FormKeys.h"

#include <gtest/gtest.h>
#include <optional>

namespace vx {
namespace {

TEST(FormKeys, LocatorKeysMoveByPanelPixelsWithinTheRange)
{
    // With the locator at 1000, the Page keys move it by 500, the arrows by 50, Home and End jump
    // to 0 and 2000, and Backspace gives 300.
    const TLocatorKeys values { 1000, 300, 50, 0, 2000, false };
    const struct {
        TFormKey key;
        std::optional<std::int32_t> want;
    } cases[] = {
        { TFormKey::Backspace, 300 },
        { TFormKey::PageUp, 1500 },
        { TFormKey::PageDown, 500 },
        { TFormKey::End, 2000 },
        { TFormKey::Home, 0 },
        { TFormKey::Left, 950 },
        { TFormKey::Right, 1050 },
        { TFormKey::Other, std::nullopt },
        { TFormKey::Space, std::nullopt },
        { TFormKey::Enter, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocatorAfterKey(c.key, values), c.want) << static_cast<int>(c.key);

    // Page keys stop at the range ends: 1990 plus 500 gives 2000, and 10 minus 500 gives 0.
    TLocatorKeys edge = values;
    edge.locator = 1990;
    EXPECT_EQ(LocatorAfterKey(TFormKey::PageUp, edge), 2000);
    edge.locator = 10;
    EXPECT_EQ(LocatorAfterKey(TFormKey::PageDown, edge), 0);
}

TEST(FormKeys, WhilePlayingOnlyPlayAndMarkerKeysWork)
{
    TLocatorKeys playing { 1000, 300, 50, 0, 2000, true };
    EXPECT_EQ(LocatorAfterKey(TFormKey::Right, playing), std::nullopt);
    EXPECT_EQ(FormKeyAction(TFormKey::Space, true), TFormKeyAction::PlayStop);
    EXPECT_EQ(FormKeyAction(TFormKey::PlayPause, false), TFormKeyAction::PlayStop);
    EXPECT_EQ(FormKeyAction(TFormKey::Enter, true), TFormKeyAction::QuickMarker);
    EXPECT_EQ(FormKeyAction(TFormKey::Home, true), TFormKeyAction::None);
    EXPECT_EQ(FormKeyAction(TFormKey::Home, false), TFormKeyAction::MoveLocator);
}

} // namespace
} // namespace vx
