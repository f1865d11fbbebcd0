/*
 * A Qt widget that shows a TVxWaveEditor: it paints the editor's state inside a one-pixel frame
 * and passes mouse columns to it. Mouse positions become columns counted from the inner edge of
 * the frame. The editor answers with a pointer shape and a hint, and asks for repaints through
 * OnRedraw and for the selection popup through OnSelectPopup. paintEvent sets the peak resolution
 * from the device pixel ratio, then paints fills under the wave and lines, frames and the zoom
 * band over it. The drawable width and the screen width are pushed into the editor on resize and
 * on show.
 */
#include "cutter/WaveEditorWidget.h"

#include "app/Palette.h"
#include "app/QtSupport.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx {

namespace {

// Default, and any value not listed, falls back to the arrow.
Qt::CursorShape ShapeOf(TVxWaveCursor cursor)
{
    switch (cursor) {
    case TVxWaveCursor::SizeHorizontal:
        return Qt::SizeHorCursor;
    case TVxWaveCursor::Move:
        return Qt::SizeAllCursor;
    case TVxWaveCursor::Magnifier:
        return Qt::CrossCursor;
    case TVxWaveCursor::Default:
        break;
    }
    return Qt::ArrowCursor;
}

/// The row of peak value `value` (−32768 .. 32767) in a band `top` .. `top + height − 1`.
int RowOf(int value, int top, int height)
{
    const int middle = top + height / 2;
    // The value is scaled by half the band height. With top 0 and height 100, value 16384 gives 50
    // − 16384·50/32768 = 25. Value −32768 gives 100, which is clamped to row 99.
    return std::clamp(middle - value * (height / 2) / 32768, top, top + height - 1);
}

} // namespace

TWaveEditorWidget::TWaveEditorWidget(QWidget* parent)
    : QWidget(parent)
{
    // Mouse tracking makes mouseMoveEvent run with no button held, so the pointer and the hint
    // follow the mouse.
    setMouseTracking(true);
    // Qt does not erase before paintEvent; the background fill or OnDrawBevel is relied on to
    // cover the rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A redraw request becomes update(), which Qt merges into one later paintEvent.
    m_editor.OnRedraw = [this] { update(); };
    m_editor.OnSelectPopup = [this](int x) {
        // The editor gives a drawable column, and adding kBevel turns it back into a widget x; the
        // popup appears at mid height. The signal is emitted whether or not a menu is set.
        const QPoint global = mapToGlobal(QPoint(x + kBevel, height() / 2));
        emit selectPopupRequested(global);
        if (m_selectPopup)
            m_selectPopup->popup(global);
    };
    // The screen may be null this early; showEvent sets the width again once the widget is shown.
    if (const QScreen* screen = this->screen())
        m_editor.SetScreenWidth(screen->geometry().width());
}

QRect TWaveEditorWidget::Area() const
{
    // The drawable area is the rect shrunk by kBevel on each side; painting is clipped to it.
    return rect().adjusted(kBevel, kBevel, -kBevel, -kBevel);
}

void TWaveEditorWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Clamped at 0, so a widget narrower than both frames never reports a negative width.
    m_editor.SetDrawableWidth(std::max(width() - 2 * kBevel, 0));
}

void TWaveEditorWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (const QScreen* screen = this->screen())
        m_editor.SetScreenWidth(screen->geometry().width());
}

int TWaveEditorWidget::Column(const QMouseEvent* event) const
{
    // Column 0 is the first drawable pixel, and the left frame pixel gives −1.
    return qRound(event->position().x()) - kBevel;
}

void TWaveEditorWidget::UpdatePointer(int column)
{
    // This runs after each handled event, so the pointer and the hint show the editor's state
    // after the change.
    setCursor(ShapeOf(m_editor.CursorAt(column)));
    emit hintChanged(ToDisplay(m_editor.HintAt(column)));
}

void TWaveEditorWidget::mousePressEvent(QMouseEvent* event)
{
    const int column = Column(event);
    if (event->button() == Qt::RightButton) {
        // A right press only reports the frame under the pointer, mapped through the view; the
        // editor is not told.
        emit rightPressed(event->globalPosition().toPoint(), m_editor.View().PixelToValue(column));
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_editor.MouseDown(column);
    UpdatePointer(column);
}

void TWaveEditorWidget::mouseMoveEvent(QMouseEvent* event)
{
    const int column = Column(event);
    // Moves reach the editor only while the left button is held; hovering only refreshes the
    // pointer and the hint.
    if (event->buttons() & Qt::LeftButton)
        m_editor.MouseMove(column);
    UpdatePointer(column);
}

void TWaveEditorWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Other buttons are ignored here as in mousePressEvent, so the editor gets left-button down
    // and up in pairs.
    if (event->button() != Qt::LeftButton)
        return;
    const int column = Column(event);
    m_editor.MouseUp(column);
    UpdatePointer(column);
}

// ---- painting ----------------------------------------------------------------------------------------

void TWaveEditorWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Antialiasing stays off, so one-pixel lines fall on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (OnDrawBevel) {
        OnDrawBevel(painter, rect());
    } else {
        // The outline is inset by one so that its right and bottom edges stay inside the widget.
        painter.fillRect(rect(), ColorOf(m_editor.Color()));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // The clip is set before the translation, so later coordinates start at the area's top-left
    // and nothing spills onto the frame.
    painter.setClipRect(Area());
    painter.translate(kBevel, kBevel);
    // This is set on each paint so there is one peak per device pixel; for example, a ratio of
    // 1.25 gives 2.
    m_editor.SetPeakResolution(static_cast<int>(std::ceil(devicePixelRatioF())));
    // Fills come before the wave and frames after it, so the wave does not cover the frames.
    PaintRegions(painter, false);
    PaintSelection(painter, false);
    PaintWave(painter);
    PaintLines(painter);
    PaintRegions(painter, true);
    PaintSelection(painter, true);
    PaintZoomBand(painter);
}

void TWaveEditorWidget::PaintRegions(QPainter& painter, bool frames) const
{
    const TVxCutList* cuts = m_editor.CutList();
    if (cuts == nullptr)
        return;
    const TVxViewMapping view = m_editor.View();
    const int h = Area().height();
    for (const TVxCutSegment& cut : cuts->Items()) {
        // Cuts wholly outside the displayed range are skipped.
        if (cut.Last() < view.dispMinX || cut.start > view.dispMaxX)
            continue;
        // Edges of a visible cut that lie off screen are clamped one pixel past the side, outside
        // the clip, so they are not framed there.
        const int x0 = std::max(view.ValueToPixel(cut.start), -1);
        // Last() + 1 is where the next frame starts, so the box covers the cut's last frame.
        const int x1 = std::min(view.ValueToPixel(static_cast<std::int32_t>(cut.Last() + 1)), view.width + 1);
        // The box is at least one pixel wide, so short cuts stay visible when zoomed out.
        const QRect box(x0, 0, std::max(x1 - x0, 1), h);
        if (frames) {
            painter.setPen(ColorOf(m_editor.RegionBorder()));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box.adjusted(0, 0, -1, -1));
        } else {
            painter.fillRect(box, ColorOf(m_editor.RegionColor()));
        }
    }
}

void TWaveEditorWidget::PaintSelection(QPainter& painter, bool frame) const
{
    if (!m_editor.HasSelection())
        return;
    const TVxViewMapping view = m_editor.View();
    const int x0 = view.ValueToPixel(m_editor.SelStart());
    const int x1 = view.ValueToPixel(m_editor.SelEnd());
    const QRect box(x0, 0, std::max(x1 - x0, 1), Area().height());
    QColor color = ColorOf(m_editor.SelectColor());
    if (frame) {
        painter.setPen(color);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    } else {
        // The fill is translucent (0x60 of 255), so cut regions painted before it show through.
        color.setAlpha(0x60);
        painter.fillRect(box, color);
    }
}

void TWaveEditorWidget::PaintWave(QPainter& painter) const
{
    // The wave is drawn in device pixels, one peak column each, so that it is as sharp as the
    // screen: the painter's pixels are scaled down by the editor's peak resolution here.
    const int scale = m_editor.PeakResolution();
    painter.save();
    painter.scale(1.0 / scale, 1.0 / scale);
    // Columns are device pixels: the drawable width times the scale, capped at the number of peaks
    // the editor holds.
    const int columns = std::min(m_editor.PeakColumns(), m_editor.DrawableWidth() * scale);
    const int h = Area().height() * scale;
    const bool stereo = m_editor.Stereo();
    // Stereo splits the height into two bands around a scaled three-pixel separator; for example,
    // height 90 at scale 1 gives bands of (90 − 3)/2 = 43.
    const int separator = stereo ? 3 * scale : 0;
    const int bandHeight = stereo ? (h - separator) / 2 : h;
    const bool spikes = m_editor.Kind() == TVxWaveEditKind::ekSpikes;
    int lastMin[2] = { 0, 0 };
    int lastMax[2] = { 0, 0 };
    for (int x = 0; x < columns; ++x) {
        const TVxColumnPeaks peak = m_editor.Peak(x);
        QPen pen(ColorOf(m_editor.ColumnColor(x)));
        // A cosmetic pen stays one device pixel wide despite the scaling.
        pen.setCosmetic(true);
        painter.setPen(pen);
        for (int channel = 0; channel < (stereo ? 2 : 1); ++channel) {
            const int top = channel == 0 ? 0 : bandHeight + separator;
            const int lo = channel == 0 ? peak.minLeft : peak.minRight;
            const int hi = channel == 0 ? peak.maxLeft : peak.maxRight;
            if (spikes) {
                // A spike rises from the band's bottom with the larger magnitude; for example,
                // band 43 and level 16384 give 16384·43/32767 = 21 pixels.
                const int level = std::max(std::abs(lo), std::abs(hi));
                const int length = std::min(level, 32767) * bandHeight / 32767;
                const int bottom = top + bandHeight - 1;
                if (length > 0)
                    painter.drawLine(x, bottom, x, bottom - length + 1);
                continue;
            }
            int yMin = RowOf(lo, top, bandHeight);
            int yMax = RowOf(hi, top, bandHeight);
            // Joined to the column before, so the outline stays connected.
            if (x > 0) {
                // If this column lies wholly above the previous one, its bottom is stretched down
                // to the previous top row. If it lies wholly below, its top is stretched up to the
                // previous bottom row.
                yMin = std::max(yMin, lastMax[channel]);
                yMax = std::min(yMax, lastMin[channel]);
            }
            painter.drawLine(x, std::min(yMin, yMax), x, std::max(yMin, yMax));
            // The unstretched rows are kept, so one stretch does not carry into the next column.
            lastMin[channel] = RowOf(lo, top, bandHeight);
            lastMax[channel] = RowOf(hi, top, bandHeight);
        }
    }
    if (stereo) {
        painter.fillRect(
            0, bandHeight, m_editor.DrawableWidth() * scale, separator, ColorOf(m_editor.MidLineColor()));
    }
    painter.restore();
}

void TWaveEditorWidget::PaintLines(QPainter& painter) const
{
    const TVxViewMapping view = m_editor.View();
    const int h = Area().height();
    if (m_editor.DrawMidLine()) {
        painter.setPen(ColorOf(m_editor.MidLineColor()));
        if (m_editor.Stereo()) {
            // This uses the band split of PaintWave at scale 1, drawing a line through each band's
            // centre.
            const int band = (h - 3) / 2;
            painter.drawLine(0, band / 2, view.width, band / 2);
            painter.drawLine(0, band + 3 + band / 2, view.width, band + 3 + band / 2);
        } else {
            painter.drawLine(0, h / 2, view.width, h / 2);
        }
    }
    if (m_editor.ShowGrid() && m_editor.GridWidthX() > 0 && view.width > 0) {
        const double grid = m_editor.GridWidthX();
        // The grid spacing is in pixels. For example, a grid of 1000, width 400 and span 100000
        // give 4 pixels, which is still drawn; below 4 the grid is skipped.
        const double pixelsPerLine = grid * view.width / std::max(static_cast<double>(view.Span()), 1.0);
        if (pixelsPerLine >= 4) {
            painter.setPen(QPen(palette::kCutterGrid, 0, Qt::DotLine));
            // The loop starts at the first multiple of the grid at or after dispMinX.
            for (double value = std::ceil(view.dispMinX / grid) * grid; value <= view.dispMaxX;
                 value += grid) {
                const int x = view.ValueToPixel(static_cast<std::int32_t>(value));
                painter.drawLine(x, 0, x, h);
            }
        }
    }
    if (const TVxMarkerList* markers = m_editor.MarkerList()) {
        // MarkersToDraw narrows the list to an index range; hidden markers inside that range are
        // skipped.
        const TVxMarkerSpan span = MarkersToDraw(*markers, view);
        for (std::int32_t i = span.first; i <= span.last; ++i) {
            const TVxMarker& marker = markers->Items(i);
            if (!marker.Visible)
                continue;
            painter.setPen(QPen(ColorOf(static_cast<std::uint32_t>(marker.Color)), 0, Qt::DashLine));
            const int x = view.ValueToPixel(marker.Offset);
            painter.drawLine(x, 0, x, h);
        }
    }
    auto line = [&](std::int32_t value, const QColor& color) {
        // A negative position means the line is not set.
        if (value < 0)
            return;
        painter.setPen(color);
        const int x = view.ValueToPixel(value);
        painter.drawLine(x, 0, x, h);
    };
    if (m_editor.UseMarkers()) {
        line(m_editor.MarkerA(), palette::kCutterMarkerAB);
        line(m_editor.MarkerB(), palette::kCutterMarkerAB);
    }
    if (m_editor.UseHelpLocator())
        line(m_editor.HelpLocator(), palette::kCutterHelpLocator);
    // The locator is drawn last, so it lies above the help locator and the A/B markers where they
    // meet.
    if (m_editor.UseLocator())
        line(m_editor.Locator(), palette::kCutterLocator);
}

void TWaveEditorWidget::PaintZoomBand(QPainter& painter) const
{
    if (m_editor.Drag() != TVxWaveDrag::ZoomBand)
        return;
    // The band's ends may come in either order; the fill width includes both ends.
    const int x0 = std::min(m_editor.ZoomBandFrom(), m_editor.ZoomBandTo());
    const int x1 = std::max(m_editor.ZoomBandFrom(), m_editor.ZoomBandTo());
    // Inverted pixels, as a rubber band is drawn: the band shows over any colour.
    painter.save();
    // XOR with the zoom colour inverts the pixels under the band.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(QRect(x0, 0, x1 - x0 + 1, Area().height()), ColorOf(m_editor.ZoomColor()));
    painter.restore();
}

} // namespace vx
