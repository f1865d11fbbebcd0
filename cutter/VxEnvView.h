#pragma once
// The volume envelope panel of the Cutter without its window: the envelope's curve over the shown
// span of the wave, and the mouse editing of its points (select, drag, add, delete) with the popup's
// operations (new, delete, reset, clear, scale up, scale down).
//
// Design notes
// - Pixels. The widget gives the drawable width and height; the shown span DispMinX .. DispMaxX
//   follows the wave view the panel sits under. Gains run from the envelope's minimum value on the
//   bottom row to its maximum value on the top row (0 .. 32768: unity lies in the middle).
// - Points. The envelope keeps its points sorted by position; a dragged point stays strictly
//   between its neighbours, so the order holds. MoveFirstPoint / MoveLastPoint false keep the
//   first / last point where it is.
// - Undo. OnEditing is fired once before every change the panel makes (a drag fires it at its
//   first move), so an owner records one step per edit.
//
// Threads: the main thread only. Failures: none; everything clamps.

#include "arranger/VxArrView.h"
#include "core/VxEnvelp.h"

#include <cstdint>
#include <functional>

namespace vx {

class TVxEnvelopeView {
public:
    /// Gain factor of one Scale Up step (1 dB); Scale Down divides by it.
    static constexpr double kScaleStep = 1.1220184543019633;
    /// The point under the pointer lies within this many pixels (at least PointSize).
    static constexpr int kHitPixels = 4;

    TVxEnvelopeView() = default;
    ~TVxEnvelopeView();
    TVxEnvelopeView(const TVxEnvelopeView&) = delete;
    TVxEnvelopeView& operator=(const TVxEnvelopeView&) = delete;

    /// Fired once before each change of the points by the panel.
    std::function<void()> OnEditing;
    /// A gain to show while a point is pressed or dragged (16384 = unity).
    std::function<void(std::int32_t value)> OnVolumeInfo;
    /// Something shown changed: the widget repaints.
    std::function<void()> OnRedraw;

    /// The envelope shown and edited; not owned, null for none (dropped when it is destroyed).
    TVxEnvelope* Envelope() const noexcept { return m_envelope; }
    void SetEnvelope(TVxEnvelope* envelope);

    // ---- pixels ----

    void SetSize(int width, int height);
    int Width() const noexcept { return m_width; }
    int Height() const noexcept { return m_height; }
    /// The shown span, frames (the wave view's display range).
    void SetDisplayRange(std::int32_t min, std::int32_t max);
    TVxViewMapping View() const noexcept { return { m_width, m_dispMinX, m_dispMaxX }; }
    /// The row of gain `value` and the gain of row y (rounded, held to the value range).
    int ValueToY(std::int32_t value) const noexcept;
    std::int32_t YToValue(int y) const noexcept;
    /// The point drawn under (x, y), the nearest within kHitPixels; −1 for none.
    std::int32_t PointAt(int x, int y) const;

    // ---- mouse ----

    /// A left press at (x, y). On a point: with `toggle` (Ctrl) its selection flips, else a point
    /// not selected becomes the only selected one; the point is then dragged. Elsewhere: with
    /// `add` (a double click or Shift) a point is added there and dragged, else the selection is
    /// cleared. Answers the point pressed or added, −1 for none.
    std::int32_t MouseDown(int x, int y, bool toggle, bool add);
    /// The pressed point follows the pointer.
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);
    /// The point dragged, −1 between presses.
    std::int32_t DraggedPoint() const noexcept { return m_dragged; }

    // ---- popup operations ----

    /// New: a point at (x, y); answers its index (−1 without envelope).
    std::int32_t NewPoint(int x, int y);
    /// Delete: the selected points, or the point under (x, y) when none is selected; the first
    /// and last point stay when they may not be moved. Answers how many went.
    std::int32_t DeleteAt(int x, int y);
    /// Reset: the envelope's two default points; Clear: no points.
    void Reset();
    void Clear();
    /// Scale Up / Down: the gains of the selected points (all points when none is selected)
    /// multiplied / divided by kScaleStep, rounded, held to the value range.
    void ScaleUp() { Scale(kScaleStep); }
    void ScaleDown() { Scale(1.0 / kScaleStep); }

private:
    void Scale(double factor);
    void Editing();
    void Redraw() const;
    void Detach() noexcept;
    bool Movable(std::int32_t index) const noexcept;
    void DragTo(int x, int y);

    TVxEnvelope* m_envelope = nullptr; // not owned
    int m_observer = 0;
    int m_width = 0;
    int m_height = 0;
    std::int32_t m_dispMinX = 0;
    std::int32_t m_dispMaxX = 0;
    std::int32_t m_dragged = -1;
    bool m_dragEdited = false;
};

} // namespace vx
