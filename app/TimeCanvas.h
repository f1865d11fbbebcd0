#pragma once
// Where the arranger's widgets draw the time line, so that scrolling can move the pixels already
// drawn instead of drawing every strip again.
//
// Design notes
// - The view's mapping (TVxViewMapping) rounds each value to a column counted from the first
//   visible value. After a scroll by a value that is not a whole number of columns, no column is a
//   plain copy of an old one, so the moved pixels would not be what the mapping draws. The widgets
//   therefore draw on a canvas: columns counted from an anchor value at the same scale, of which
//   they show the columns from Shift() on. A scroll changes only the shift, by whole columns: the
//   pixels move by exactly that, and only the uncovered columns are drawn.
// - A canvas column is within one column of the view's (both round), and equal to it when the
//   canvas is anchored at the view (shift 0). Anything but a scroll (zoom, resize, another width)
//   anchors the canvas at the view again; so does the owner whenever it draws everything.
//
// Threads: the GUI thread.

#include "arranger/VxArrView.h"

#include <cstdint>
#include <optional>

namespace vx {

class TTimeCanvas {
public:
    /// Follows a change of the view to `view`. When `canMove` and only the first visible value
    /// changed (same width and span) and the canvas still covers part of the view, the canvas keeps
    /// its anchor and the answer is the distance in columns to move the drawn pixels (positive to
    /// the right; 0 when the scroll is smaller than a column). Otherwise the canvas is anchored at
    /// `view` and the answer is empty: everything is drawn again.
    std::optional<int> Follow(const TVxViewMapping& view, bool canMove);
    /// Anchors the canvas at `view`: canvas columns are the view's columns.
    void Anchor(const TVxViewMapping& view);
    /// Whether the canvas columns are the columns of `view`.
    bool Matches(const TVxViewMapping& view) const noexcept;

    /// Values to canvas columns: the view's width and span, counted from the anchor value.
    const TVxViewMapping& Mapping() const noexcept { return m_mapping; }
    /// The canvas column shown in a widget's column 0: a widget draws with Mapping() moved left
    /// by this many columns.
    int Shift() const noexcept { return m_shift; }
    /// At least the values shown in a widget's columns 0 .. width, to leave out what lies
    /// outside (its width is the canvas's; only its first and last value count).
    TVxViewMapping Shown() const noexcept;

private:
    TVxViewMapping m_mapping;
    int m_shift = 0;
};

} // namespace vx
