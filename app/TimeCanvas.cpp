#include "app/TimeCanvas.h"

#include <cstdlib>

namespace vx {

std::optional<int> TTimeCanvas::Follow(const TVxViewMapping& view, bool canMove)
{
    if (canMove && view.width > 0 && view.width == m_mapping.width && view.Span() == m_mapping.Span()) {
        const int shift = m_mapping.ValueToPixel(view.dispMinX);
        const int dx = m_shift - shift;
        // A move by a whole width or more keeps no pixel: start a fresh canvas instead.
        if (std::abs(dx) < view.width) {
            m_shift = shift;
            return dx;
        }
    }
    Anchor(view);
    return std::nullopt;
}

void TTimeCanvas::Anchor(const TVxViewMapping& view)
{
    m_mapping = view;
    m_shift = 0;
}

bool TTimeCanvas::Matches(const TVxViewMapping& view) const noexcept
{
    return m_shift == 0 && m_mapping.width == view.width && m_mapping.dispMinX == view.dispMinX
        && m_mapping.dispMaxX == view.dispMaxX;
}

TVxViewMapping TTimeCanvas::Shown() const noexcept
{
    // A column more on each side: a value up to half a column outside still rounds onto an edge.
    return { m_mapping.width, m_mapping.PixelToValue(m_shift - 1),
        m_mapping.PixelToValue(m_shift + m_mapping.width + 1) };
}

} // namespace vx
