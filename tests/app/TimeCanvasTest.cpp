#include "app/TimeCanvas.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vx {
namespace {

/// 1000 columns showing 100 000 samples: 100 samples a column.
constexpr TVxViewMapping kView { 1000, 0, 100000 };

TVxViewMapping Scrolled(const TVxViewMapping& view, std::int32_t by)
{
    return { view.width, view.dispMinX + by, view.dispMaxX + by };
}

/// The column at which a widget draws `value`: its canvas column less the shift.
int Drawn(const TTimeCanvas& canvas, std::int32_t value)
{
    return canvas.Mapping().ValueToPixel(value) - canvas.Shift();
}

/// The view's own column of `value`, worked out from its definition (rounded to nearest).
int ViewColumn(const TVxViewMapping& view, std::int32_t value)
{
    return static_cast<int>(std::lround(
        static_cast<double>(value - view.dispMinX) * view.width / static_cast<double>(view.Span())));
}

TEST(TimeCanvas, AnchoredItIsTheViewsOwnColumns)
{
    TTimeCanvas canvas;
    canvas.Anchor(kView);
    EXPECT_EQ(canvas.Shift(), 0);
    EXPECT_TRUE(canvas.Matches(kView));
    for (const std::int32_t value : { 0, 49, 50, 12345, 99999 })
        EXPECT_EQ(Drawn(canvas, value), ViewColumn(kView, value)) << value;
}

TEST(TimeCanvas, AScrollMovesTheDrawnPixelsByWholeColumns)
{
    TTimeCanvas canvas;
    canvas.Anchor(kView);
    // 25.5 columns to the right: the pixels move 26 columns to the left (rounded half away).
    const TVxViewMapping view = Scrolled(kView, 2550);
    EXPECT_EQ(canvas.Follow(view, true), std::optional<int>(-26));
    EXPECT_EQ(canvas.Shift(), 26);
    EXPECT_FALSE(canvas.Matches(view));
    // 25.1 columns: one back.
    EXPECT_EQ(canvas.Follow(Scrolled(kView, 2510), true), std::optional<int>(1));
    // 25.4 columns: still column 25, nothing moves.
    EXPECT_EQ(canvas.Follow(Scrolled(kView, 2540), true), std::optional<int>(0));
    // Back to the anchor: the canvas is the view's own again.
    EXPECT_EQ(canvas.Follow(kView, true), std::optional<int>(25));
    EXPECT_TRUE(canvas.Matches(kView));
}

TEST(TimeCanvas, ManySmallScrollsStayWithinAColumnOfTheView)
{
    // Steps of 0.37 columns, both ways: rounding each step on its own would drift away.
    TTimeCanvas canvas;
    canvas.Anchor(kView);
    TVxViewMapping view = kView;
    int moved = 0;
    for (int step = 0; step < 400; ++step) {
        view = Scrolled(view, step < 300 ? 37 : -53);
        const std::optional<int> dx = canvas.Follow(view, true);
        ASSERT_TRUE(dx.has_value()) << step;
        moved += *dx;
        for (const std::int32_t offset : { 0, 1, 50, 149, 50000, 99999 }) {
            const std::int32_t value = view.dispMinX + offset;
            ASSERT_LE(std::abs(Drawn(canvas, value) - ViewColumn(view, value)), 1) << step << " " << value;
        }
        // The pixels moved as far as the canvas did.
        ASSERT_EQ(moved, -canvas.Shift()) << step;
    }
}

TEST(TimeCanvas, AnythingButAScrollAnchorsAtTheViewAgain)
{
    struct Case {
        std::string name;
        TVxViewMapping view;
        bool canMove;
    };
    const std::vector<Case> cases = {
        { "the owner forbids moving", Scrolled(kView, 1000), false },
        { "another width", { 900, 1000, 101000 }, true },
        { "a zoom", { 1000, 1000, 51000 }, true },
        { "a whole width or more", Scrolled(kView, 100700), true },
    };
    for (const Case& c : cases) {
        TTimeCanvas canvas;
        canvas.Anchor(kView);
        ASSERT_TRUE(canvas.Follow(Scrolled(kView, 700), true).has_value()) << c.name;
        EXPECT_EQ(canvas.Follow(c.view, c.canMove), std::nullopt) << c.name;
        EXPECT_TRUE(canvas.Matches(c.view)) << c.name;
        EXPECT_EQ(canvas.Shift(), 0) << c.name;
    }
}

TEST(TimeCanvas, ShownCoversEveryValueThatLandsOnAColumnOfTheWidget)
{
    TTimeCanvas canvas;
    canvas.Anchor(kView);
    const TVxViewMapping view = Scrolled(kView, 2550);
    ASSERT_TRUE(canvas.Follow(view, true).has_value());
    const TVxViewMapping shown = canvas.Shown();
    // Every value drawn on columns 0 .. width lies inside; values well outside do not.
    for (std::int32_t value = view.dispMinX - 300; value <= view.dispMaxX + 300; value += 5) {
        const int column = Drawn(canvas, value);
        const bool inside = value >= shown.dispMinX && value <= shown.dispMaxX;
        ASSERT_TRUE(inside || column < 0 || column > view.width) << value;
    }
    EXPECT_GT(shown.dispMinX, view.dispMinX - 300);
    EXPECT_LT(shown.dispMaxX, view.dispMaxX + 300);
}

} // namespace
} // namespace vx
