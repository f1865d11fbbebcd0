/*
 * Paints an envelope's curve and points and forwards mouse and keyboard input to m_view, a
 * TVxEnvelopeView that holds the editing state. The widget passes its size to m_view on every
 * resize. m_view's OnRedraw calls update(), so every edit triggers a repaint. m_last keeps the
 * latest mouse position for the Delete key, because key events carry no position.
 */
#include "cutter/VolumeView.h"

#include "cutter/VxWEdit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>

namespace vx {

namespace {
QColor RgbColor(std::uint32_t rgb)
{
    // QColor::fromRgb takes the red, green and blue of the 32-bit value and leaves alpha opaque.
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}
} // namespace

TVolumeView::TVolumeView(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // The lambda captures this; m_view is a member, so it cannot outlive the widget.
    m_view.OnRedraw = [this] { update(); };
}

void TVolumeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // m_view maps between pixels and values and needs the current size to do so.
    m_view.SetSize(width(), height());
}

void TVolumeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const TVxEnvelope* envelope = m_view.Envelope();
    if (envelope == nullptr || width() <= 0)
        return;
    const TVxViewMapping view = m_view.View();
    if (envelope->DrawMidLine()) {
        painter.setPen(RgbColor(envelope->MidLineColor()));
        const int y = m_view.ValueToY(TVxEnhancedWave::kUnityGain);
        painter.drawLine(0, y, width(), y);
    }
    // The curve as the fades read it, one value per column.
    const TVxEnvelopePointList& points = envelope->Points();
    const TVxEnvelopeRange& range = envelope->Range();
    // The polygon is sized to one point per column, and every point is set in the loop.
    QPolygon curve(width());
    for (int x = 0; x < width(); ++x) {
        // The clamp keeps the drawn curve inside the envelope's range. A width of 200 gives 200
        // samples, one per column through PixelToValue.
        const std::int32_t value
            = std::clamp(EnvelopeValueAt(points, view.PixelToValue(x)), range.minValue, range.maxValue);
        curve.setPoint(x, x, m_view.ValueToY(value));
    }
    painter.setPen(RgbColor(envelope->LineColor()));
    painter.drawPolyline(curve);
    const int size = envelope->PointSize();
    painter.setRenderHint(QPainter::Antialiasing, envelope->Kind() == TVxEnvelopeKind::ekCircle);
    for (const TVxEnvelopePoint& point : points.Points()) {
        // Each box is centred on its point with a side of 2*size+1. For size 3 this is a 7 by 7
        // box running from the centre minus 3 to the centre plus 3.
        const QRect box(view.ValueToPixel(point.Position()) - size, m_view.ValueToY(point.Value()) - size,
            2 * size + 1, 2 * size + 1);
        // Points whose boxes lie wholly outside the widget are not drawn.
        if (!box.intersects(rect()))
            continue;
        const QColor color = RgbColor(point.Selected() ? envelope->SelectedColor() : envelope->PointColor());
        painter.setPen(color);
        painter.setBrush(color);
        if (envelope->Kind() == TVxEnvelopeKind::ekCircle)
            painter.drawEllipse(box);
        else
            painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
}

void TVolumeView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // m_last is updated on every press, including the right button, so the Delete key acts at the
    // latest click.
    m_last = at;
    if (event->button() == Qt::RightButton) {
        emit popupRequested(event->globalPosition().toPoint(), at.x(), at.y());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_view.MouseDown(at.x(), at.y(), event->modifiers().testFlag(Qt::ControlModifier),
        event->modifiers().testFlag(Qt::ShiftModifier));
}

void TVolumeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    m_last = at;
    // A double click on an empty spot adds a point by repeating the press with Shift set. On an
    // existing point nothing more is done, because the first press already handled it.
    if (m_view.PointAt(at.x(), at.y()) < 0)
        m_view.MouseDown(at.x(), at.y(), false, true);
}

void TVolumeView::mouseMoveEvent(QMouseEvent* event)
{
    m_last = event->position().toPoint();
    // Points are dragged only while the left button is held; hovering still updates the cursor
    // below.
    if (event->buttons() & Qt::LeftButton)
        m_view.MouseMove(m_last.x(), m_last.y());
    setCursor(m_view.PointAt(m_last.x(), m_last.y()) >= 0 ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

void TVolumeView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_last = event->position().toPoint();
    m_view.MouseUp(m_last.x(), m_last.y());
}

void TVolumeView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        // Key events carry no position, so the last mouse position is passed instead.
        m_view.DeleteAt(m_last.x(), m_last.y());
        return;
    }
    // Any other key goes to the base class so that it propagates as usual.
    QWidget::keyPressEvent(event);
}

} // namespace vx
