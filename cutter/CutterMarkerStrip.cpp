/*
 * Paints a TVxMarkerPanel and turns mouse events on this widget into the panel's calls. The panel
 * converts between frames and pixels through View(), which depends on the width passed to
 * SetDrawableWidth on every resize. The panel asks for repaints through OnRedraw, which calls
 * update(). Painting goes back to front: the background, then the list markers with their names,
 * then A and B, the help locator and the locator with its triangle on top. Right-button presses
 * and double clicks are not handled here but are sent out as signals carrying the panel's hit
 * test.
 */
#include "cutter/CutterMarkerStrip.h"

#include "app/Palette.h"
#include "app/QtSupport.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace vx {

TCutterMarkerStrip::TCutterMarkerStrip(QWidget* parent)
    : QWidget(parent)
{
    // Tracking lets moves without a pressed button reach mouseMoveEvent, which updates the cursor,
    // the hint and the help locator.
    setMouseTracking(true);
    m_panel.OnRedraw = [this] { update(); };
}

void TCutterMarkerStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_panel.SetDrawableWidth(width());
}

void TCutterMarkerStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette::kMarkerStrip);
    const TVxViewMapping view = m_panel.View();
    const int h = height();
    if (const TVxMarkerList* markers = m_panel.MarkerList()) {
        // Only markers in the span are drawn, first to last inclusive; hidden ones are skipped.
        const TVxMarkerSpan span = MarkersToDraw(*markers, view);
        for (std::int32_t i = span.first; i <= span.last; ++i) {
            const TVxMarker& marker = markers->Items(i);
            if (!marker.Visible)
                continue;
            const int x = view.ValueToPixel(marker.Offset);
            painter.setPen(ColorOf(marker.Color));
            painter.drawLine(x, 0, x, h);
            painter.setPen(palette::kPanelText);
            // The name box is 120 px wide, starts 3 px right of the line and is elided to that
            // width.
            painter.drawText(QRect(x + 3, 0, 120, h), Qt::AlignLeft | Qt::AlignVCenter,
                fontMetrics().elidedText(ToDisplay(marker.Name), Qt::ElideRight, 120));
        }
    }
    // A negative value means the line is not shown. A label goes at the bottom, in a 12 px box 2
    // px right of the line.
    auto line = [&](std::int32_t value, const QColor& color, const QString& label) {
        if (value < 0)
            return;
        const int x = view.ValueToPixel(value);
        painter.setPen(color);
        painter.drawLine(x, 0, x, h);
        if (!label.isEmpty())
            painter.drawText(QRect(x + 2, 0, 12, h), Qt::AlignLeft | Qt::AlignBottom, label);
    };
    if (m_panel.UseMarkers()) {
        line(m_panel.MarkerA(), palette::kCutterMarkerAB, QStringLiteral("A"));
        line(m_panel.MarkerB(), palette::kCutterMarkerAB, QStringLiteral("B"));
    }
    if (m_panel.UseHelpLocator())
        line(m_panel.HelpLocator(), palette::kCutterHelpLocator, {});
    if (m_panel.UseLocator() && m_panel.Locator() >= 0) {
        const int x = view.ValueToPixel(m_panel.Locator());
        line(m_panel.Locator(), palette::kCutterLocator, {});
        painter.setBrush(palette::kCutterLocator);
        // An 8 px wide, 5 px high triangle at the top edge, pointing down at the locator line.
        painter.drawPolygon(QPolygon({ QPoint(x - 4, 0), QPoint(x + 4, 0), QPoint(x, 5) }));
    }
}

void TCutterMarkerStrip::mousePressEvent(QMouseEvent* event)
{
    const int x = qRound(event->position().x());
    // The right button only reports the hit and never reaches PanelMouseDown, so no drag starts.
    if (event->button() == Qt::RightButton) {
        const TVxPanelHit hit = m_panel.PanelHitTest(x);
        emit markerMenuRequested(event->globalPosition().toPoint(), hit.marker, hit.value);
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_panel.PanelMouseDown(x);
}

void TCutterMarkerStrip::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A double click off a list marker does nothing.
    const TVxPanelHit hit = m_panel.PanelHitTest(qRound(event->position().x()));
    if (hit.item == TVxPanelItem::Marker)
        emit markerEditRequested(hit.marker);
}

void TCutterMarkerStrip::mouseMoveEvent(QMouseEvent* event)
{
    const int x = qRound(event->position().x());
    // While a drag is on, moves go only to the panel; the cursor, hint and help locator stay as
    // they are.
    if (m_panel.PanelDragItem() != TVxPanelItem::None) {
        m_panel.PanelMouseMove(x);
        return;
    }
    if (m_panel.UseHelpLocator())
        m_panel.SetHelpLocator(m_panel.View().PixelToValue(x));
    const TVxPanelHit hit = m_panel.PanelHitTest(x);
    setCursor(hit.draggable ? Qt::SizeHorCursor : Qt::ArrowCursor);
    emit hintChanged(ToDisplay(m_panel.HintAt(x)));
}

void TCutterMarkerStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_panel.PanelMouseUp(qRound(event->position().x()));
}

void TCutterMarkerStrip::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Leaving hides the help locator (−1), but not during a drag.
    if (m_panel.UseHelpLocator() && m_panel.PanelDragItem() == TVxPanelItem::None)
        m_panel.SetHelpLocator(-1);
}

} // namespace vx
