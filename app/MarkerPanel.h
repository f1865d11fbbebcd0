#pragma once
// The arranger's panels along the time line: the time ruler above the tracks and the marker strips
// (the locator, markers A and B and the marker list, with their handles). Both are drawn from a
// TVxArrangerView and take the mouse the same way: the locator, A, B and unfixed list markers are
// dragged, a press on empty space moves the locator there, the view follows a dragged item at the
// edges. Over an item the panel shows its hint at once beside it ("Edit Markers", or a list
// marker's name). The panel draws on the owner's canvas (TimeCanvas.h), as the track strips do,
// so that its lines stay on theirs while the pixels of the strips are moved by a scroll.
//
// Threads: the GUI thread.

#include "app/TimeCanvas.h"
#include "arranger/VxArrangView.h"

#include <QPoint>
#include <QWidget>

namespace vx {

class TMarkerPanel final : public QWidget {
    Q_OBJECT
public:
    enum class TStyle {
        Ruler, ///< ticks and time labels
        Markers, ///< marker handles and names
    };
    /// The hint over the locator and markers A and B.
    inline static const char* const kEditMarkersHint = "Edit Markers";

    /// Draws on `canvas`, which must outlive the panel.
    TMarkerPanel(TStyle style, const TTimeCanvas& canvas, QWidget* parent = nullptr);
    /// The view whose time line the panel shows; null shows nothing. Not owned.
    void Bind(TVxArrangerView* view);
    /// The mapping of the view onto this panel's width (the mouse's).
    TVxViewMapping Mapping() const;
    QSize sizeHint() const override;

signals:
    /// The right button was pressed over list marker `marker` (−1 for none) at time-line `value`.
    void markerMenuRequested(QPoint globalPosition, int marker, int value);
    /// A list marker was double-clicked.
    void markerEditRequested(int marker);
    void hintChanged(const QString& hint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void PaintRuler(QPainter& painter);
    void PaintMarkers(QPainter& painter);
    void PaintLines(QPainter& painter);
    void ShowHint(QPoint position);

    TStyle m_style;
    const TTimeCanvas& m_canvas;
    TVxArrangerView* m_view = nullptr;
    bool m_dragging = false;
};

} // namespace vx
