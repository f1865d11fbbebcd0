/*
 * Draws one strip of a bound arranger view, either the time ruler or the marker list, and then the
 * A/B, help-locator and locator lines over it. Painting is translated by the canvas's shift and
 * uses the canvas's mapping, so its x positions line up with the track strips. Mouse events use
 * this panel's own `Mapping()` and hand presses, moves and releases to the view's panel hit-test
 * and drag methods. `m_dragging` is set on a press that takes an item and is cleared on release or
 * on `Bind`. While it is clear, moving the pointer moves the help locator and shows hints.
 */
#include "app/MarkerPanel.h"

#include "app/Palette.h"
#include "app/QtSupport.h"
#include "core/VxUtils.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <limits>

namespace vx {

namespace {

// The least spacing in pixels between two ruler labels; it is also the width of each label's text
// box.
constexpr int kMinLabelPixels = 90;

// Cosmetic, so the line stays one device pixel wide whatever transform the painter has.
QPen Pen(const QColor& color)
{
    QPen pen(color, 1.0);
    pen.setCosmetic(true);
    return pen;
}

/// A flag at column x: a vertical line with a small filled head carrying `label`.
void Flag(
    QPainter& painter, int x, int height, const QColor& color, const QString& label, bool pointsLeft = false)
{
    painter.setPen(Pen(color));
    // The +0.5 centres the one-pixel line on column x, so it is not smeared over two columns.
    painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, height));
    if (label.isEmpty())
        return;
    // Three pixels of padding on each side of the text.
    const int width = painter.fontMetrics().horizontalAdvance(label) + 6;
    // A left-pointing head ends at x-1; otherwise it starts right of the line. It is at most 14
    // high and leaves a pixel above and below. Example: height 18, text 20 wide, x 100, pointing
    // left: the rect is x 74..99, y 1..14.
    const QRect head(pointsLeft ? x - width : x + 1, 1, width, std::min(height - 2, 14));
    painter.fillRect(head, color);
    painter.setPen(Qt::black);
    painter.drawText(head, Qt::AlignCenter, label);
}

} // namespace

TMarkerPanel::TMarkerPanel(TStyle style, const TTimeCanvas& canvas, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
    , m_canvas(canvas)
{
    // Tracking is needed so that moves without a button still update the help locator and the
    // hint.
    setMouseTracking(true);
    // paintEvent fills the whole rect first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize TMarkerPanel::sizeHint() const
{
    // A ruler is 22 pixels high, a marker strip 18.
    return { 200, m_style == TStyle::Ruler ? 22 : 18 };
}

void TMarkerPanel::Bind(TVxArrangerView* view)
{
    m_view = view;
    // A drag begun on the previous view must not carry on into the new one.
    m_dragging = false;
    update();
}

TVxViewMapping TMarkerPanel::Mapping() const
{
    // Without a view the mapping is default-built, and nothing is hit or drawn.
    if (!m_view)
        return {};
    return { width(), m_view->DispMinX(), m_view->DispMaxX() };
}

void TMarkerPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_style == TStyle::Ruler ? palette::kPanel : palette::kMarkerStrip);
    if (!m_view)
        return;
    // From here on, x is in canvas coordinates, matching `m_canvas.Mapping()`.
    painter.translate(-m_canvas.Shift(), 0);
    if (m_style == TStyle::Ruler)
        PaintRuler(painter);
    else
        PaintMarkers(painter);
    // Drawn last, so the lines lie over the ticks or the marker heads.
    PaintLines(painter);
}

void TMarkerPanel::PaintRuler(QPainter& painter)
{
    const TVxArranger& model = m_view->Model();
    const TVxViewMapping& view = m_canvas.Mapping();
    const TVxViewMapping shown = m_canvas.Shown();
    const int rate = static_cast<int>(model.WaveFormat()->nSamplesPerSec);
    const std::int64_t step = RulerStepMs(view, rate, kMinLabelPixels);
    // Rounds the first shown time down to a multiple of the step, so labels fall on round times.
    // Example: step 500 ms, shown start 1234 ms, first label at 1000 ms.
    const std::int64_t firstMs = model.SamplesToMs(shown.dispMinX) / step * step;
    painter.setPen(Pen(palette::kPanelText));
    for (std::int64_t ms = firstMs;; ms += step) {
        // The 64-bit product keeps ms*rate from overflowing. Example: 1500 ms at 44100 Hz gives
        // frame 66150.
        const auto value = static_cast<std::int32_t>(ms * rate / 1000);
        if (value > shown.dispMaxX)
            break;
        const int x = view.ValueToPixel(value);
        painter.drawLine(QPointF(x + 0.5, height() - 8), QPointF(x + 0.5, height()));
        // Five minor ticks between labels.
        for (int k = 1; k < 5; ++k) {
            // Minor ticks lie at fifths of the step, and only the labelled tick is 8 pixels long.
            const int minor = view.ValueToPixel(static_cast<std::int32_t>((ms + step * k / 5) * rate / 1000));
            painter.drawLine(QPointF(minor + 0.5, height() - 3), QPointF(minor + 0.5, height()));
        }
        const QString text = QString::fromStdString(TimeToString(static_cast<std::int32_t>(ms), step < 1000));
        painter.drawText(
            QRect(x + 3, 0, kMinLabelPixels, height() - 6), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter.setPen(Pen(palette::kStripBorder));
    // Under the translate, Shift .. Shift+width is the panel's visible width in canvas
    // coordinates.
    painter.drawLine(m_canvas.Shift(), height() - 1, m_canvas.Shift() + width(), height() - 1);
}

void TMarkerPanel::PaintMarkers(QPainter& painter)
{
    const TVxMarkerList& markers = m_view->Model().Markers();
    const TVxViewMapping& view = m_canvas.Mapping();
    // Only the markers that fall in the shown range are visited.
    const TVxMarkerSpan span = MarkersToDraw(markers, m_canvas.Shown());
    for (std::int32_t i = span.first; i <= span.last; ++i) {
        const TVxMarker& marker = markers.Items(i);
        if (!marker.Visible)
            continue;
        // While list marker i is being dragged in the panel, it is drawn at the drag position
        // instead of its stored offset.
        const std::int32_t offset
            = m_view->PanelDragItem() == TVxPanelItem::Marker && m_view->PanelDragMarker() == i
            ? m_view->PanelDragValue()
            : marker.Offset;
        const int x = view.ValueToPixel(offset);
        const std::int32_t partner = markers.FindPartner(i);
        // The later record of a region is its end. Its head points left, so the name sits inside
        // the region.
        const bool regionEnd = partner >= 0 && markers.Items(partner).Offset < marker.Offset;
        // Tinted from the start's drawn x to the partner's stored offset.
        if (partner >= 0 && !regionEnd) // a region: its span tinted from its start
            painter.fillRect(
                QRect(QPoint(x, 0), QPoint(view.ValueToPixel(markers.Items(partner).Offset), height())),
                palette::kRegion);
        Flag(painter, x, height(), ColorOf(marker.Color), ToDisplay(marker.Name), regionEnd);
    }
}

void TMarkerPanel::PaintLines(QPainter& painter)
{
    const TVxArranger& model = m_view->Model();
    const TVxViewMapping& view = m_canvas.Mapping();
    // A's and B's heads carry letters only on the marker strip; B's head points left.
    if (model.UseMarkers()) {
        Flag(painter, view.ValueToPixel(model.MarkerA()), height(), ColorOf(model.MarkerAColor()),
            m_style == TStyle::Markers ? QStringLiteral("A") : QString());
        Flag(painter, view.ValueToPixel(model.MarkerB()), height(), ColorOf(model.MarkerBColor()),
            m_style == TStyle::Markers ? QStringLiteral("B") : QString(), true);
    }
    // A negative help locator means none is shown.
    if (model.HelpLocator() >= 0) {
        QPen pen = Pen(ColorOf(model.HelpLocatorColor()));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        const int x = view.ValueToPixel(model.HelpLocator());
        painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, height()));
    }
    if (model.Locator() >= 0) {
        const int x = view.ValueToPixel(model.Locator());
        painter.setPen(Pen(ColorOf(model.LocatorColor())));
        painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, height()));
        // A small triangle marks the locator's handle.
        painter.setBrush(ColorOf(model.LocatorColor()));
        // Antialiasing is only for the triangle. It is turned off again so the next pixel lines
        // stay sharp.
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawPolygon(QPolygonF({ QPointF(x - 4.5, 0), QPointF(x + 5.5, 0), QPointF(x + 0.5, 6) }));
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
    }
}

void TMarkerPanel::mousePressEvent(QMouseEvent* event)
{
    if (!m_view)
        return;
    const int x = static_cast<int>(event->position().x());
    // The right button only asks for the context menu at the hit marker and time; it never starts
    // a drag.
    if (event->button() == Qt::RightButton) {
        const TVxPanelHit hit = m_view->PanelHitTest(Mapping(), x);
        emit markerMenuRequested(event->globalPosition().toPoint(), hit.marker, hit.value);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    QToolTip::hideText();
    // The panel follows the drag only when the view took an item.
    m_dragging = m_view->PanelMouseDown(Mapping(), x) != TVxPanelItem::None;
}

void TMarkerPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_view || event->button() != Qt::LeftButton)
        return;
    const TVxPanelHit hit = m_view->PanelHitTest(Mapping(), static_cast<int>(event->position().x()));
    // Only list markers open the editor; A, B and the locator do not.
    if (hit.item == TVxPanelItem::Marker)
        emit markerEditRequested(hit.marker);
}

void TMarkerPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_view)
        return;
    const QPoint position = event->position().toPoint();
    if (!m_dragging) {
        // With no drag, the help locator follows the pointer.
        m_view->Model().SetHelpLocator(Mapping().PixelToValue(position.x()));
        ShowHint(position);
        return;
    }
    if (m_view->PanelMouseMove(Mapping(), width(), position.x())) {
        // The view scrolled to keep the item in sight: the pointer follows the item.
        const int x = Mapping().ValueToPixel(m_view->PanelDragValue());
        // Moves the pointer to the dragged item's new x, keeping its height.
        QCursor::setPos(mapToGlobal(QPoint(x, position.y())));
    }
}

void TMarkerPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_view || !m_dragging)
        return;
    // Cleared before the view finishes the drag.
    m_dragging = false;
    m_view->PanelMouseUp(Mapping(), static_cast<int>(event->position().x()));
}

void TMarkerPanel::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    QToolTip::hideText();
    // During a drag the help locator is left alone, since the pointer may leave the strip and come
    // back.
    if (m_view && !m_dragging)
        m_view->Model().SetHelpLocator(-1);
}

void TMarkerPanel::ShowHint(QPoint position)
{
    const TVxPanelHit hit = m_view->PanelHitTest(Mapping(), position.x());
    // The resize cursor marks items that can be dragged.
    setCursor(hit.draggable ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (hit.item == TVxPanelItem::None) {
        QToolTip::hideText();
        emit hintChanged({});
        return;
    }
    const QString text = hit.item == TVxPanelItem::Marker ? ToDisplay(hit.hint) : QString(kEditMarkersHint);
    // Beside the item, at once, and it stays while the pointer is over the item.
    const int x = Mapping().ValueToPixel(hit.value);
    // The tooltip stays while the pointer is within SnapRange pixels either side of the item.
    // Example: x 100 and SnapRange 4 give columns 96..104. The largest int timeout keeps it shown
    // until then.
    const QRect item(x - m_view->Model().SnapRange(), 0, 2 * m_view->Model().SnapRange() + 1, height());
    QToolTip::showText(mapToGlobal(QPoint(x + 10, 2)), text, this, item, std::numeric_limits<int>::max());
    emit hintChanged(text);
}

} // namespace vx
