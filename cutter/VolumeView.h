#pragma once
// The Cutter's volume envelope panel (`VolumeView`): draws a TVxEnvelope's curve over the span the
// wave view shows and forwards the mouse to a TVxEnvelopeView (VxEnvView.h), which holds every
// editing rule. A left press selects and drags a point (Ctrl toggles its selection), a double
// click or a Shift press adds one, the right button asks the owner for the envelope popup, whose
// items call the view's NewPoint, DeleteAt, Reset, Clear, ScaleUp and ScaleDown; the Delete key
// deletes the selected points.
//
// Threads: the GUI thread.

#include "cutter/VxEnvView.h"

#include <QWidget>

namespace vx {

class TVolumeView final : public QWidget {
    Q_OBJECT
public:
    explicit TVolumeView(QWidget* parent = nullptr);

    /// The editing logic. Its OnRedraw belongs to the widget; the owner sets OnEditing (undo)
    /// and OnVolumeInfo.
    TVxEnvelopeView& View() noexcept { return m_view; }
    const TVxEnvelopeView& View() const noexcept { return m_view; }

    QSize sizeHint() const override { return { 194, 60 }; }

signals:
    /// The right button was pressed at (x, y) of the panel: the owner shows its envelope popup
    /// and passes x and y back to the item it runs.
    void popupRequested(QPoint globalPosition, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TVxEnvelopeView m_view;
    QPoint m_last;
};

} // namespace vx
