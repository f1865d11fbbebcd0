#pragma once
// The Cutter's marker panel (`LocatorPanel`): draws a TVxMarkerPanel (VxMarkPanel.h) — the
// locator, the help locator, markers A and B and the markers of the Cutter's marker list with
// their names — and forwards the mouse to it: the locator, A, B and unfixed markers are dragged,
// a press on empty space moves the locator there. The right button asks the owner for the marker
// popup (or, while playing, a quick add); a double click on a marker asks to edit it.
//
// Threads: the GUI thread.

#include "cutter/VxMarkPanel.h"

#include <QWidget>

namespace vx {

class TCutterMarkerStrip final : public QWidget {
    Q_OBJECT
public:
    explicit TCutterMarkerStrip(QWidget* parent = nullptr);

    /// The panel this strip shows; its OnRedraw belongs to the strip, the owner sets the others.
    TVxMarkerPanel& Panel() noexcept { return m_panel; }
    const TVxMarkerPanel& Panel() const noexcept { return m_panel; }

    QSize sizeHint() const override { return { 194, 22 }; }

signals:
    /// The right button was pressed over list marker `marker` (−1 for none) at frame `value`.
    void markerMenuRequested(QPoint globalPosition, int marker, int value);
    /// A list marker was double-clicked.
    void markerEditRequested(int marker);
    void hintChanged(const QString& hint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TVxMarkerPanel m_panel;
};

} // namespace vx
