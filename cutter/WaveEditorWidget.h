#pragma once
// The wave editor control of the Cutter: draws a TVxWaveEditor (VxWEdit.h) and forwards the mouse
// to it. Every rule lives in the editor; this widget only turns its state into pixels, in the
// editor's colours and painting order, and the pointer into drawable columns.
//
// Painting order: background (or OnDrawBevel), cut regions, selection fill, the wave form (each
// column in the editor's ColumnColor), the zero line, grid, markers and locators, then the cut
// region frames, the selection frame and the zoom band (inverted pixels).
//
// Threads: the GUI thread. The peaks are read from the ".SDD" file on it.

#include "cutter/VxWEdit.h"

#include <QColor>
#include <QWidget>
#include <functional>

class QMenu;
class QPainter;

namespace vx {

class TWaveEditorWidget final : public QWidget {
    Q_OBJECT
public:
    /// Pixels of the frame on each side of the drawable area.
    static constexpr int kBevel = 1;

    explicit TWaveEditorWidget(QWidget* parent = nullptr);

    /// The editor this widget shows. Its OnRedraw belongs to the widget; the owner sets the other
    /// events.
    TVxWaveEditor& Editor() noexcept { return m_editor; }
    const TVxWaveEditor& Editor() const noexcept { return m_editor; }

    /// Shown when the user clicks inside the selection without dragging it; not owned.
    void SetSelectPopup(QMenu* menu) noexcept { m_selectPopup = menu; }
    /// Draws the background and frame instead of the plain `Color` fill.
    std::function<void(QPainter& painter, const QRect& rect)> OnDrawBevel;

    QSize sizeHint() const override { return { 194, 90 }; }

signals:
    void hintChanged(const QString& hint);
    /// A click inside the selection asks for the selection popup (shown too when one is set).
    void selectPopupRequested(QPoint globalPosition);
    /// The right button was pressed at frame `value`.
    void rightPressed(QPoint globalPosition, int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int Column(const QMouseEvent* event) const;
    void UpdatePointer(int column);
    void PaintRegions(QPainter& painter, bool frames) const;
    void PaintSelection(QPainter& painter, bool frame) const;
    void PaintWave(QPainter& painter) const;
    void PaintLines(QPainter& painter) const;
    void PaintZoomBand(QPainter& painter) const;
    QRect Area() const;

    TVxWaveEditor m_editor;
    QMenu* m_selectPopup = nullptr; // not owned
};

} // namespace vx
