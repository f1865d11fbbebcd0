#pragma once
// The track strips of the arranger: one widget that draws every visible strip of a TVxArrangerView
// (samples with their titles, fades, cuts, wave forms from the peak files and volume curves, the
// grid, the locator, the help locator, markers A and B and the marker list), the rubber band and a
// sample being dragged, and below the last strip the bottom marker strip. It forwards the mouse to
// the view and takes files dragged from the desktop's file manager.
//
// The strips are laid out as the view says: each TrackHeight() pixels high from TrackTop(); the
// rows below the last strip are the bottom marker strip, which the mouse uses like a marker panel.
// Along the time line the widget draws on the owner's canvas (TimeCanvas.h), so that a scroll moves
// the pixels already drawn (MoveDrawn) and draws only the uncovered columns.
//
// Threads: the GUI thread.

#include "app/TimeCanvas.h"
#include "app/WavePeaks.h"
#include "arranger/VxArrangView.h"

#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class QPainter;

namespace vx {

class TTrackArea final : public QWidget {
    Q_OBJECT
public:
    /// Draws wave forms through `peaks` on `canvas` (both must outlive the widget).
    TTrackArea(TPeakCache& peaks, const TTimeCanvas& canvas, QWidget* parent = nullptr);

    /// The view to draw and edit; null draws an empty area. Not owned.
    void Bind(TVxArrangerView* view);
    /// The rectangle of the strip of `track` in the widget.
    QRect StripRect(int track) const;
    /// What lies under `position` (widget coordinates) on a track strip; nothing off the strips.
    TVxTrackHit HitAt(QPoint position) const;
    /// The canvas moved by `dx` columns (positive: to the right): moves the drawn pixels and draws
    /// what they do not cover, and the sample titles that an edge of the widget cuts.
    void MoveDrawn(int dx);

signals:
    /// The hint for what lies under the pointer ("Select Samples", a sample's zone, a marker's name).
    void hintChanged(const QString& hint);
    /// The right button was pressed on the bottom marker strip over marker `marker` (−1 for none)
    /// at time-line value `value`.
    void markerMenuRequested(QPoint globalPosition, int marker, int value);
    /// A marker of the list was double-clicked on the bottom marker strip.
    void markerEditRequested(int marker);
    /// The right button was pressed on the strip of `track`, over sample `sample` (−1 for none).
    void trackMenuRequested(QPoint globalPosition, int track, int sample);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Press(QMouseEvent* event, bool doubleClick);
    void Hover(QPoint position);
    int StripHeight() const;
    /// The title band of `sample` on the strip `strip` (canvas columns); empty on low strips.
    QRect TitleBand(const TVxSample& sample, const QRect& strip) const;
    /// The pointer in the coordinates of the strip that was pressed (held to the client area).
    QPoint InPressedStrip(QPoint position) const;
    bool DropTarget(QPoint position, Qt::KeyboardModifiers modifiers);

    /// Draws what lies in `dirty` (canvas columns): strips and the bottom marker strip.
    void PaintRect(QPainter& painter, const QRect& dirty);
    void PaintStrip(QPainter& painter, int track, const QRect& strip, const QRect& dirty);
    void PaintGrid(QPainter& painter, const QRect& area);
    void PaintSample(QPainter& painter, const TVxSample& sample, const QRect& strip, bool trackWaveForm,
        bool trackCurve, bool trackMuted);
    void PaintWaveForm(QPainter& painter, const TVxSample& sample, const QRect& body, bool muted);
    void PaintCuts(QPainter& painter, const TVxSample& sample, const QRect& body);
    void PaintEnvelope(QPainter& painter, const TVxSample& sample, const QRect& strip);
    void PaintLines(QPainter& painter, const QRect& area);
    void PaintDraggedSample(QPainter& painter);

    TPeakCache& m_peaks;
    const TTimeCanvas& m_canvas;
    TVxArrangerView* m_view = nullptr;
    // While painting: the canvas mapping, the values shown and the widget's area in canvas columns.
    TVxViewMapping m_paintView;
    TVxViewMapping m_shown;
    QRect m_shownRect;
    bool m_panelPress = false; ///< the press was on the bottom marker strip
    int m_pressedTop = 0; ///< top of the pressed strip
    std::vector<TColumnPeak> m_columns; ///< scratch for PaintWaveForm
};

} // namespace vx
