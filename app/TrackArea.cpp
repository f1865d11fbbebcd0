/*
 * Draws the arranger's track strips with their samples, grid, markers and locators, and passes
 * mouse, wheel, key and desktop drag events on to the bound TVxArrangerView. Painting goes through
 * the shared TTimeCanvas: paintEvent first caches the canvas mapping and shown range in
 * m_paintView and m_shown, which the Paint helpers read, then translates the painter by the canvas
 * shift so the time line is drawn in canvas columns. The selection band and a dragged sample are
 * drawn afterwards in widget columns with the view's own mapping. MoveDrawn moves drawn pixels by
 * whole columns and asks for titles that a widget edge clipped to be drawn again. The handlers
 * return early while no view is bound.
 */
#include "app/TrackArea.h"

#include "app/Palette.h"
#include "app/QtSupport.h"
#include "core/VxError.h"
#include "core/VxStoredFile.h"
#include "core/VxUtils.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace vx {

namespace {

constexpr int kTitleBand = 13; ///< height of a sample's title band, when the strip is 30 or higher
constexpr int kHandle = 5; ///< side of an envelope point's handle

// A one-pixel pen whose width does not follow the painter's transform.
QPen CosmeticPen(const QColor& color, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(color, 1.0, style);
    pen.setCosmetic(true);
    return pen;
}

/// A vertical line over `area` at column x, on the pixel's centre so that it stays sharp.
void VerticalLine(QPainter& painter, int x, const QRect& area)
{
    // QRect::bottom() is top() + height() - 1, so ending at bottom() + 1 covers every row of the
    // area.
    painter.drawLine(QPointF(x + 0.5, area.top()), QPointF(x + 0.5, area.bottom() + 1.0));
}

/// The body of a sample drawn from column xs to xe on `strip`: two pixels inside the strip's top
/// and bottom, at least one column wide; empty when the strip is too low.
QRect SampleBody(int xs, int xe, const QRect& strip)
{
    // Example: a strip with top 100 and height 40 has bottom 139, which gives a body from row 102
    // to row 137.
    const int top = strip.top() + 2;
    const int bottom = strip.bottom() - 2;
    // This holds for strips 5 pixels high or lower; callers then skip the sample.
    if (bottom <= top)
        return {};
    // The right corner is at least xs + 1, so a sample that maps to a single column still gets a
    // body.
    return QRect(QPoint(xs, top), QPoint(std::max(xe, xs + 1), bottom));
}

/// The band along the top of a sample's body that holds its title: only on strips 30 pixels high
/// or more.
QRect TitleBandOf(const QRect& body, int stripHeight)
{
    // An empty band tells callers there is no title to fill or check.
    if (body.isEmpty() || stripHeight < 30)
        return {};
    return QRect(body.left(), body.top(), body.width(), kTitleBand);
}

} // namespace

// The canvas is only read here; its owner moves and anchors it, and this widget draws what it
// describes.
TTrackArea::TTrackArea(TPeakCache& peaks, const TTimeCanvas& canvas, QWidget* parent)
    : QWidget(parent)
    , m_peaks(peaks)
    , m_canvas(canvas)
{
    // Mouse tracking delivers moves without a button, which Hover needs for hints, cursors and the
    // help locator.
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt does not clear the background before paintEvent, so what is painted there must cover the
    // dirty region.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(100, 60);
}

void TTrackArea::Bind(TVxArrangerView* view)
{
    // The view learns the widget's size so that its pixel mapping uses this widget's columns; a
    // null view unbinds, and the repaint then fills with the marker strip colour.
    m_view = view;
    if (m_view) {
        m_view->SetDrawableWidth(width());
        m_view->SetClientHeight(height());
    }
    update();
}

int TTrackArea::StripHeight() const
{
    // 0 when unbound; paintEvent treats a height of 0 or less as nothing to draw.
    return m_view ? m_view->TrackHeight() : 0;
}

QRect TTrackArea::StripRect(int track) const
{
    if (!m_view)
        return {};
    // In widget columns, full width, at the view's top for that track.
    return QRect(0, m_view->TrackTop(track), width(), StripHeight());
}

void TTrackArea::MoveDrawn(int dx)
{
    // A dx of 0 comes from a scroll smaller than a column: nothing moves.
    if (!m_view || dx == 0)
        return;
    // QWidget::scroll moves the pixels and schedules a repaint of the columns it uncovers.
    scroll(dx, 0);
    // A title is held inside the widget's edges: where an edge cuts its band before or after the
    // move, the moved pixels do not show it as it is drawn now.
    const TVxViewMapping canvas = m_canvas.Mapping();
    const TVxViewMapping shown = m_canvas.Shown();
    const int shift = m_canvas.Shift();
    // Whether `text` moved left by `offset` crosses a widget edge: with 0 it tests where the title
    // lies now, with dx where it lay when it was drawn. Example: a title starting at widget column
    // 5 after a move of dx 20 started at -15 before it, so it was drawn clipped and is repainted.
    const auto cut = [this](const QRect& text, int offset) {
        return text.left() - offset < 0 || text.right() - offset >= width();
    };
    const TVxArranger& model = m_view->Model();
    // Tracks from the first one shown down to the first strip that starts below the widget.
    for (int track = m_view->DispMinY(); track < model.NumTracks(); ++track) {
        const QRect strip = StripRect(track);
        if (strip.top() >= height())
            break;
        const TVxWavePanel& panel = model.Track(track);
        for (std::int32_t i = 0; i < panel.SampleCount(); ++i) {
            const TVxSample& sample = panel.Sample(i);
            // Samples wholly outside the shown values have no title on screen.
            if (sample.EndTime() < shown.dispMinX || sample.StartTime() > shown.dispMaxX)
                continue;
            const TVxSamplePixels pixels = TVxArrangerView::SamplePixels(sample, canvas);
            // The sample's columns are canvas columns; subtracting the shift gives widget columns,
            // as cut expects.
            const QRect band
                = TitleBandOf(SampleBody(pixels.xs - shift, pixels.xe - shift, strip), strip.height());
            const QRect text = band.adjusted(4, 0, -2, 0);
            if (!band.isEmpty() && (cut(text, 0) || cut(text, dx)))
                update(band.intersected(rect()));
        }
    }
}

void TTrackArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_view)
        return;
    // Keeps the view's pixel width and height in step with the widget before the range is set
    // again.
    m_view->SetDrawableWidth(width());
    m_view->SetClientHeight(height());
    // A wider view may show less than one sample per pixel: normalise the range again.
    m_view->SetDisplayRangeX(m_view->DispMinX(), m_view->DispMaxX());
}

// ---- painting -----------------------------------------------------------------------------------

void TTrackArea::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!m_view || StripHeight() <= 0) {
        painter.fillRect(event->rect(), palette::kMarkerStrip);
        return;
    }
    // The time line is drawn in canvas columns; the band and a dragged sample follow the pointer
    // in the widget's columns.
    const int shift = m_canvas.Shift();
    // Cached for the Paint helpers, which take their mapping and shown range from these members
    // rather than from the canvas.
    m_paintView = m_canvas.Mapping();
    m_shown = m_canvas.Shown();
    // The widget's rectangle in canvas columns. Example: with shift 30 and width 400 it spans
    // canvas columns 30 to 429, and the translation by -30 puts canvas column 30 at widget column
    // 0.
    m_shownRect = rect().translated(shift, 0);
    painter.translate(-shift, 0);
    // Rectangle by rectangle: after a scroll the region is a strip at one edge and a few titles,
    // whose bounding rectangle would be the whole widget.
    for (const QRect& rect : event->region())
        PaintRect(painter, rect.translated(shift, 0));
    // Back to widget columns for the band and the dragged sample, which use the view's own
    // mapping.
    painter.resetTransform();
    if (const std::optional<TVxSelectionBand> band = m_view->SelectionBand()) {
        const int top = m_view->TrackTop(band->track);
        // The band's y values are relative to its track's top; normalized() accepts a band dragged
        // up or to the left.
        const QRect rect
            = QRect(QPoint(band->x0, band->y0 + top), QPoint(band->x1, band->y1 + top)).normalized();
        painter.setPen(CosmeticPen(palette::kBand, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect);
    }
    PaintDraggedSample(painter);
}

void TTrackArea::PaintRect(QPainter& painter, const QRect& dirty)
{
    const TVxArranger& model = m_view->Model();
    const int shift = m_canvas.Shift();
    int bottom = 0;
    for (int track = m_view->DispMinY(); track < model.NumTracks(); ++track) {
        // Moved by the shift so that the strip covers the canvas columns the widget shows.
        const QRect strip = StripRect(track).translated(shift, 0);
        if (strip.top() >= height())
            break;
        // The row after the last strip on screen; anything below it belongs to the marker strip.
        bottom = strip.bottom() + 1;
        if (strip.intersects(dirty))
            PaintStrip(painter, track, strip, dirty);
    }
    if (bottom < height()) {
        // Starts at canvas column `shift`, so it covers the widget's width in canvas columns.
        const QRect markerStrip(shift, bottom, width(), height() - bottom);
        painter.save();
        // The clip keeps the fill and the lines inside the dirty rectangle.
        painter.setClipRect(markerStrip.intersected(dirty));
        painter.fillRect(markerStrip, palette::kMarkerStrip);
        PaintLines(painter, markerStrip);
        painter.restore();
    }
}

void TTrackArea::PaintStrip(QPainter& painter, int track, const QRect& strip, const QRect& dirty)
{
    TVxArranger& model = m_view->Model();
    TVxWavePanel& panel = model.Track(track);
    // A muted track gets the muted colour; otherwise even and odd track indices alternate.
    const QColor background = panel.Muted() ? palette::kStripMuted
                                            : (track % 2 == 0 ? palette::kStrip : palette::kStripAlternate);
    painter.save();
    // Clipping to the strip and the dirty rectangle keeps samples, handles and lines from spilling
    // into neighbouring strips or into pixels that are already right.
    painter.setClipRect(strip.intersected(dirty));
    painter.fillRect(strip, background);
    painter.setPen(CosmeticPen(palette::kStripBorder));
    painter.drawLine(strip.bottomLeft(), strip.bottomRight());
    if (model.DrawGridX())
        PaintGrid(painter, strip);
    // The samples that reach the dirty columns (an envelope handle reaches half its side beyond).
    const std::int32_t from = m_paintView.PixelToValue(dirty.left() - kHandle);
    // Starting at dirty.right() + 1 makes the range reach the first column after the dirty
    // rectangle.
    const std::int32_t to = m_paintView.PixelToValue(dirty.right() + 1 + kHandle);
    for (std::int32_t i = 0; i < panel.SampleCount(); ++i) {
        TVxSample& sample = panel.Sample(i);
        if (sample.EndTime() < from || sample.StartTime() > to)
            continue;
        // Peaks are read through the display data registry, which knows the waves shown.
        if (sample.WaveForm() && !sample.DisplayDataLinked())
            sample.LinkDisplayData();
        // The panel's WaveForm() and VolumeCurve() are per-track switches, passed on as
        // trackWaveForm and trackCurve.
        PaintSample(painter, sample, strip, panel.WaveForm(), panel.VolumeCurve(), panel.Muted());
    }
    PaintLines(painter, strip);
    painter.restore();
}

void TTrackArea::PaintGrid(QPainter& painter, const QRect& area)
{
    const TVxArranger& model = m_view->Model();
    const TVxViewMapping& view = m_paintView;
    const double step = model.GridWidthX();
    // Lines closer than four pixels would only grey the strip.
    if (view.Span() <= 0 || step * view.width / static_cast<double>(view.Span()) < 4.0)
        return;
    painter.setPen(CosmeticPen(ColorOf(model.GridColor()), Qt::DotLine));
    // From the first multiple of step at or after the first shown value up to the last shown one.
    // Example: shown values from 2500 with step 1000 give k = 3, so the first line is at 3000.
    for (double k = std::ceil(m_shown.dispMinX / step); k * step <= m_shown.dispMaxX; ++k)
        VerticalLine(painter, view.ValueToPixel(static_cast<std::int32_t>(k * step)), area);
}

void TTrackArea::PaintSample(QPainter& painter, const TVxSample& sample, const QRect& strip,
    bool trackWaveForm, bool trackCurve, bool trackMuted)
{
    TVxSamplePixels pixels = TVxArrangerView::SamplePixels(sample, m_paintView);
    // A file may hold fade points outside the sample; they are drawn at its edges.
    pixels.xi = std::clamp(pixels.xi, pixels.xs, pixels.xe);
    pixels.xo = std::clamp(pixels.xo, pixels.xs, pixels.xe);
    const QRect body = SampleBody(pixels.xs, pixels.xe, strip);
    // On strips too low for a body, nothing of the sample is drawn, not even its border.
    if (body.isEmpty())
        return;
    const int top = body.top();
    const int bottom = body.bottom();
    // A sample is drawn muted when either the sample or its track is muted.
    const bool muted = sample.Muted() || trackMuted;
    QColor fill
        = muted ? palette::kSampleMuted : (sample.Selected() ? palette::kSampleSelected : palette::kSample);
    painter.fillRect(body, fill);
    if (muted)
        painter.fillRect(body, QBrush(palette::kStripBorder, Qt::BDiagPattern));
    if (trackWaveForm && sample.WaveForm())
        PaintWaveForm(painter, sample, body, muted);
    PaintCuts(painter, sample, body);

    // Fade-in and fade-out: the faded corners darkened, the fade lines drawn.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::kFade);
    // The bottom corners use bottom + 1, so the triangles reach the body's lower edge.
    const QPointF bl(pixels.xs, bottom + 1), tl(pixels.xs, top), ti(pixels.xi, top);
    const QPointF br(pixels.xe, bottom + 1), tr(pixels.xe, top), to(pixels.xo, top);
    // A triangle is drawn only where the fade has width.
    if (pixels.xi > pixels.xs)
        painter.drawPolygon(QPolygonF({ bl, tl, ti }));
    if (pixels.xe > pixels.xo)
        painter.drawPolygon(QPolygonF({ br, tr, to }));
    painter.setPen(CosmeticPen(palette::kFadeLine));
    painter.drawLine(bl, ti);
    painter.drawLine(to, br);
    painter.setRenderHint(QPainter::Antialiasing, false);

    if (const QRect band = TitleBandOf(body, strip.height()); !band.isEmpty()) {
        painter.fillRect(band, palette::kTitleBand);
        painter.setPen(palette::kSampleTitle);
        // Held inside the widget, so that the title of a sample that starts before the view shows.
        const QRect text = band.adjusted(4, 0, -2, 0).intersected(m_shownRect);
        const QString title
            = ToDisplay(sample.Title().empty() ? BareFileName(sample.FileName()) : sample.Title());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            painter.fontMetrics().elidedText(title, Qt::ElideRight, std::max(text.width(), 0)));
    }
    // The envelope is shown when the track's curve switch is on, or always in edit mode.
    if (trackCurve || m_view->Model().EditMode())
        PaintEnvelope(painter, sample, strip);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(CosmeticPen(sample.Selected() ? palette::kSelectionBorder : palette::kSampleBorder,
        sample.Freezed() ? Qt::DashLine : Qt::SolidLine));
    // Inset by half a pixel so that the one-pixel border lies on pixel centres inside the body.
    painter.drawRect(QRectF(body).adjusted(0.5, 0.5, -0.5, -0.5));
}

void TTrackArea::PaintWaveForm(QPainter& painter, const TVxSample& sample, const QRect& body, bool muted)
{
    // The waves start below the title band when the body is at least 30 pixels high.
    const int bandTop = body.top() + (body.height() >= 30 ? kTitleBand : 0);
    const QRect area(body.left(), bandTop, body.width(), body.bottom() - bandTop + 1);
    // Peaks are requested only for the columns that are both being painted and inside the widget.
    const QRect visible
        = area.intersected(painter.clipBoundingRect().toAlignedRect()).intersected(m_shownRect);
    // Areas lower than 4 pixels get no waves.
    if (visible.isEmpty() || area.height() < 4)
        return;
    // Columns of device pixels: sharp at any pixel ratio.
    const double ratio = devicePixelRatioF();
    const TVxViewMapping& view = m_paintView;
    // The same value range spread over device columns. Example: width 800 at ratio 1.5 gives 1200
    // columns; a visible range from 10 to 19 gives x0 15 and x1 30.
    const TVxViewMapping device { static_cast<int>(std::lround(view.width * ratio)), view.dispMinX,
        view.dispMaxX };
    const int x0 = static_cast<int>(std::floor(visible.left() * ratio));
    const int x1 = static_cast<int>(std::ceil((visible.right() + 1) * ratio));
    // m_columns is refilled for device columns from x0 to x1; when SamplePeaks returns false, no
    // waves are drawn.
    if (!m_peaks.SamplePeaks(sample, device, x0, x1, m_columns))
        return;
    const TVxWaveFormat* format = sample.PWaveFormat();
    // Stereo needs a format that is present, not missing and has two or more channels; otherwise
    // only the left channel's peaks are drawn.
    const bool stereo = format && !format->IsMissing() && format->Header().nChannels >= 2;
    // Example: in an area 40 high, mono has its centre at top + 20 with half 20, while stereo has
    // centres at top + 10 and top + 30 with half 10.
    const double half = stereo ? area.height() / 4.0 : area.height() / 2.0;
    const double leftMid = area.top() + half;
    const double rightMid = stereo ? area.top() + 3 * half : leftMid;
    std::vector<QLineF> lines;
    lines.reserve(m_columns.size() * 2);
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const TColumnPeak& peak = m_columns[i];
        // Columns whose `covered` flag is false get no line.
        if (!peak.covered)
            continue;
        // The centre of device column x0 + i, converted back to logical pixels.
        const double x = (x0 + static_cast<double>(i) + 0.5) / ratio;
        const auto line = [&](double mid, std::int16_t low, std::int16_t high) {
            // A 16-bit peak of full scale reaches half a band from the centre; y grows downwards,
            // so `high` sets the upper end. The extra 1 / ratio keeps a flat column one device
            // pixel tall.
            lines.emplace_back(x, mid - high * half / 32768.0, x, mid - low * half / 32768.0 + 1.0 / ratio);
        };
        line(leftMid, peak.minLeft, peak.maxLeft);
        if (stereo)
            line(rightMid, peak.minRight, peak.maxRight);
    }
    painter.setPen(CosmeticPen(muted ? palette::kWaveFormMuted : palette::kWaveForm));
    // All columns in a single call.
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void TTrackArea::PaintCuts(QPainter& painter, const TVxSample& sample, const QRect& body)
{
    const auto segments = sample.PlayList().Items();
    // Cut lines need a play list of two or more segments and at least one cut.
    if (segments.size() < 2 || sample.Cuts().Count() == 0)
        return;
    const TVxViewMapping& view = m_paintView;
    painter.setPen(CosmeticPen(palette::kCut, Qt::DashLine));
    // The running total is 64-bit; a line goes at the end of each segment but the last, and the
    // loop stops once the total reaches the sample's end.
    std::int64_t time = sample.StartTime();
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        time += segments[i].length;
        if (time >= sample.EndTime())
            break;
        VerticalLine(painter, view.ValueToPixel(static_cast<std::int32_t>(time)), body);
    }
}

void TTrackArea::PaintEnvelope(QPainter& painter, const TVxSample& sample, const QRect& strip)
{
    const TVxFadeList& envelope = sample.ActiveEnvelope();
    if (envelope.Count() == 0)
        return;
    const TVxViewMapping& view = m_paintView;
    const int h = strip.height();
    QPolygonF curve;
    curve.reserve(envelope.Count());
    for (const TVxFadePoint& point : envelope.Items()) {
        const auto value = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(sample.EnvelopeToTimeLine(point.position), INT32_MIN, INT32_MAX));
        curve << QPointF(
            view.ValueToPixel(value) + 0.5, strip.top() + EnvelopeLevelToY(point.value, h) + 0.5);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(CosmeticPen(palette::kEnvelope));
    painter.drawPolyline(curve);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Handles are drawn only in edit mode.
    if (!m_view->Model().EditMode())
        return;
    // Points can show as selected only on the sample whose envelope the view is editing.
    const bool mine = m_view->EnvelopeSample() == &sample;
    for (int i = 0; i < curve.size(); ++i) {
        const bool selected = mine && m_view->EnvelopePointSelected(i);
        // A kHandle square centred on the point; PaintStrip widens its sample range by kHandle
        // columns for these.
        const QRectF handle(curve[i].x() - kHandle / 2.0, curve[i].y() - kHandle / 2.0, kHandle, kHandle);
        painter.fillRect(handle, selected ? palette::kEnvelopeSelected : palette::kEnvelope);
    }
}

void TTrackArea::PaintLines(QPainter& painter, const QRect& area)
{
    const TVxArranger& model = m_view->Model();
    const TVxViewMapping& view = m_paintView;
    const TVxMarkerList& markers = model.Markers();
    // Only the markers that fall in the shown values are visited; invisible ones are skipped.
    const TVxMarkerSpan span = MarkersToDraw(markers, m_shown);
    for (std::int32_t i = span.first; i <= span.last; ++i) {
        const TVxMarker& marker = markers.Items(i);
        if (!marker.Visible)
            continue;
        painter.setPen(CosmeticPen(ColorOf(marker.Color), Qt::DashLine));
        VerticalLine(painter, view.ValueToPixel(marker.Offset), area);
    }
    // A and B are drawn only when markers are in use; the locators only when not negative, which
    // hides them. The locator comes last, so it lies on top.
    if (model.UseMarkers()) {
        painter.setPen(CosmeticPen(ColorOf(model.MarkerAColor())));
        VerticalLine(painter, view.ValueToPixel(model.MarkerA()), area);
        painter.setPen(CosmeticPen(ColorOf(model.MarkerBColor())));
        VerticalLine(painter, view.ValueToPixel(model.MarkerB()), area);
    }
    if (model.HelpLocator() >= 0) {
        painter.setPen(CosmeticPen(ColorOf(model.HelpLocatorColor()), Qt::DotLine));
        VerticalLine(painter, view.ValueToPixel(model.HelpLocator()), area);
    }
    if (model.Locator() >= 0) {
        painter.setPen(CosmeticPen(ColorOf(model.LocatorColor())));
        VerticalLine(painter, view.ValueToPixel(model.Locator()), area);
    }
}

void TTrackArea::PaintDraggedSample(QPainter& painter)
{
    // Drawn in widget columns after resetTransform, using the view's own mapping, so it follows
    // the pointer.
    const TVxSample* sample = m_view->DraggedSample();
    const int track = m_view->DragTrack();
    if (!sample || track < 0)
        return;
    const TVxViewMapping view = m_view->View();
    const QRect strip = StripRect(track);
    const QRect outline(QPoint(view.ValueToPixel(sample->StartTime()), strip.top() + 2),
        QPoint(view.ValueToPixel(sample->EndTime()), strip.bottom() - 2));
    const QColor color = m_view->DragFits() ? palette::kDropFits : palette::kDropRefused;
    QColor fill = color;
    // A translucent fill, so that the samples underneath stay visible.
    fill.setAlpha(0x40);
    painter.fillRect(outline, fill);
    painter.setPen(CosmeticPen(color));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(outline).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.drawText(outline.adjusted(4, 2, -2, 0), Qt::AlignLeft | Qt::AlignTop, ToDisplay(sample->Title()));
}

// ---- mouse --------------------------------------------------------------------------------------

QPoint TTrackArea::InPressedStrip(QPoint position) const
{
    const TVxTrackAction action = m_view->MouseAction();
    // The band and the cross-fade keep the pointer inside the client area.
    if (action == TVxTrackAction::RubberBand || action == TVxTrackAction::CrossFade)
        position
            = QPoint(std::clamp(position.x(), 0, width() - 1), std::clamp(position.y(), 0, height() - 1));
    // Relative to the top of the strip that was pressed, also when the pointer has left that
    // strip.
    return QPoint(position.x(), position.y() - m_pressedTop);
}

void TTrackArea::Press(QMouseEvent* event, bool doubleClick)
{
    if (!m_view)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPoint position = event->position().toPoint();
    const TVxViewMapping view = m_view->View();
    // A sample from Add Sample waits for a click on its track.
    if (m_view->Dragging() && m_view->MouseAction() == TVxTrackAction::None) {
        if (event->button() == Qt::LeftButton)
            m_view->DragDrop(
                m_view->TrackAtY(position.y()), view, position.x(), ShiftStateOf(event->modifiers(), {}));
        else
            m_view->CancelDrag();
        return;
    }
    const int track = m_view->TrackAtY(position.y());
    if (track < 0) {
        // The bottom marker strip works like a marker panel.
        const TVxPanelHit hit = m_view->PanelHitTest(view, position.x());
        if (event->button() == Qt::RightButton)
            emit markerMenuRequested(event->globalPosition().toPoint(), hit.marker, hit.value);
        else if (doubleClick && hit.item == TVxPanelItem::Marker)
            emit markerEditRequested(hit.marker);
        else if (event->button() == Qt::LeftButton)
            m_panelPress = m_view->PanelMouseDown(view, position.x()) != TVxPanelItem::None;
        return;
    }
    // Kept for later moves and the release, which InPressedStrip measures from this top.
    m_pressedTop = m_view->TrackTop(track);
    m_view->TrackMouseDown(track, view, StripHeight(), position.x(), position.y() - m_pressedTop,
        ShiftStateOf(event->modifiers(), event->buttons() | event->button(), doubleClick));
    if (event->button() == Qt::RightButton)
        emit trackMenuRequested(
            event->globalPosition().toPoint(), track, m_view->SampleUnder(track, view, position.x()));
}

void TTrackArea::mousePressEvent(QMouseEvent* event)
{
    Press(event, false);
}

void TTrackArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    Press(event, true);
}

void TTrackArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_view)
        return;
    const QPoint position = event->position().toPoint();
    const TVxViewMapping view = m_view->View();
    // A panel press comes first, then a track action, then a drag; only otherwise does the pointer
    // hover.
    if (m_panelPress) {
        m_view->PanelMouseMove(view, width(), position.x());
        return;
    }
    if (m_view->MouseAction() != TVxTrackAction::None) {
        const QPoint local = InPressedStrip(position);
        m_view->TrackMouseMove(
            view, StripHeight(), local.x(), local.y(), ShiftStateOf(event->modifiers(), event->buttons()));
        return;
    }
    if (m_view->Dragging()) {
        m_view->DragOver(
            m_view->TrackAtY(position.y()), view, position.x(), ShiftStateOf(event->modifiers(), {}));
        return;
    }
    Hover(position);
}

TVxTrackHit TTrackArea::HitAt(QPoint position) const
{
    const int track = m_view ? m_view->TrackAtY(position.y()) : -1;
    if (track < 0)
        return {};
    return m_view->HitTest(
        track, m_view->View(), StripHeight(), position.x(), position.y() - m_view->TrackTop(track));
}

void TTrackArea::Hover(QPoint position)
{
    TVxArranger& model = m_view->Model();
    const TVxViewMapping view = m_view->View();
    // While hovering, the help locator follows the value under the pointer.
    model.SetHelpLocator(view.PixelToValue(position.x()));
    const int track = m_view->TrackAtY(position.y());
    if (track < 0) {
        const TVxPanelHit hit = m_view->PanelHitTest(view, position.x());
        setCursor(hit.draggable ? Qt::SizeHorCursor : Qt::ArrowCursor);
        emit hintChanged(ToDisplay(hit.hint));
        return;
    }
    const TVxTrackHit hit
        = m_view->HitTest(track, view, StripHeight(), position.x(), position.y() - m_view->TrackTop(track));
    setCursor(CursorOf(hit.cursor));
    emit hintChanged(ToDisplay(hit.hint));
}

void TTrackArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_view)
        return;
    const QPoint position = event->position().toPoint();
    const TVxViewMapping view = m_view->View();
    if (m_panelPress) {
        m_panelPress = false;
        m_view->PanelMouseUp(view, position.x());
        return;
    }
    // A release with no track action running is ignored.
    if (m_view->MouseAction() == TVxTrackAction::None)
        return;
    const QPoint local = InPressedStrip(position);
    m_view->TrackMouseUp(
        view, StripHeight(), local.x(), local.y(), ShiftStateOf(event->modifiers(), event->buttons()));
}

void TTrackArea::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // The help locator is hidden on leaving, but not while an action is running.
    if (m_view && m_view->MouseAction() == TVxTrackAction::None)
        m_view->Model().SetHelpLocator(-1);
}

void TTrackArea::keyPressEvent(QKeyEvent* event)
{
    if (m_view && event->key() == Qt::Key_Escape
        && (m_view->Dragging() || m_view->MouseAction() != TVxTrackAction::None)) {
        // Escape ends both a mouse action and a drag.
        m_view->CancelMouse();
        m_view->CancelDrag();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TTrackArea::wheelEvent(QWheelEvent* event)
{
    if (!m_view)
        return;
    const QPoint delta = event->angleDelta();
    // The span is taken in 64 bits so that the difference cannot overflow.
    const std::int64_t span = std::int64_t { m_view->DispMaxX() } - m_view->DispMinX();
    if (event->modifiers().testFlag(Qt::ControlModifier) && delta.y() != 0) {
        // Zooms around the pointer's column; turning the wheel forward zooms in with 0.8.
        m_view->ZoomX(delta.y() > 0 ? 0.8 : 1.25, static_cast<int>(event->position().x()));
    } else if (event->modifiers().testFlag(Qt::ShiftModifier) || delta.x() != 0) {
        const int steps = delta.x() != 0 ? -delta.x() : -delta.y();
        // A notch of 120 scrolls a tenth of the span. Example: with a span of 48000, one notch
        // back (delta.y -120) gives steps 120 and a scroll of 4800.
        m_view->ScrollX(span * steps / 1200);
    } else if (delta.y() != 0) {
        const int shift = delta.y() > 0 ? -1 : 1;
        const int count = m_view->DispMaxY() - m_view->DispMinY();
        // One track per wheel event, kept so that the window of count + 1 tracks stays within the
        // tracks. Example: 10 tracks and count 3 allow first tracks from 0 to 6.
        const int min = std::clamp(m_view->DispMinY() + shift, 0, m_view->Model().NumTracks() - 1 - count);
        m_view->SetDisplayRangeY(min, min + count);
    }
    event->accept();
}

// ---- files from the desktop -----------------------------------------------------------------------

bool TTrackArea::DropTarget(QPoint position, Qt::KeyboardModifiers modifiers)
{
    // Whether the view accepts a drop at this position.
    return m_view->DragOver(
        m_view->TrackAtY(position.y()), m_view->View(), position.x(), ShiftStateOf(modifiers, {}));
}

void TTrackArea::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the first URL is considered, and only if it is a local file.
    if (!m_view || !event->mimeData()->hasUrls() || event->mimeData()->urls().isEmpty())
        return;
    const QUrl url = event->mimeData()->urls().first();
    if (!url.isLocalFile())
        return;
    const std::string file = FileNameFromQt(url.toLocalFile());
    try {
        if (!m_view->Model().CanUseFile(file))
            return;
        // Puts the view into a drag of the new sample; dragMoveEvent and dropEvent carry it on.
        m_view->AddSampleFile(file);
    } catch (const EVxError&) {
        return; // not a sound file the arranger can read
    }
    // Accepted only once the view has taken the file.
    event->acceptProposedAction();
}

void TTrackArea::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_view || !m_view->Dragging())
        return;
    // Ignoring a refused position makes the desktop show that no drop is possible there.
    if (DropTarget(event->position().toPoint(), event->modifiers()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TTrackArea::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    // Ends the drag that dragEnterEvent started.
    if (m_view)
        m_view->CancelDrag();
}

void TTrackArea::dropEvent(QDropEvent* event)
{
    if (!m_view || !m_view->Dragging())
        return;
    const QPoint position = event->position().toPoint();
    // The drop is accepted only when DragDrop reports that the sample was placed.
    if (m_view->DragDrop(m_view->TrackAtY(position.y()), m_view->View(), position.x(),
            ShiftStateOf(event->modifiers(), {})))
        event->acceptProposedAction();
}

} // namespace vx
