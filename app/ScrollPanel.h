#pragma once
// The arranger's scroll panels: the horizontal one scrolls and zooms the time line and shows the
// visible length as time text; the vertical one scrolls the tracks and shows more or fewer of them.
//
// Threads: the GUI thread.

#include "arranger/VxArrangView.h"

#include <QWidget>

class QLabel;
class QScrollBar;
class QToolButton;

namespace vx {

class THorScrollPanel final : public QWidget {
    Q_OBJECT
public:
    explicit THorScrollPanel(QWidget* parent = nullptr);
    /// The view to scroll; null disables the panel. Not owned.
    void Bind(TVxArrangerView* view);
    /// Follows the view's visible range.
    void Sync();

    /// Halves (factor 0.5) or doubles (2) the visible length around its middle.
    void Zoom(double factor);

private:
    TVxArrangerView* m_view = nullptr;
    QScrollBar* m_bar = nullptr;
    QLabel* m_length = nullptr;
};

class TVertScrollPanel final : public QWidget {
    Q_OBJECT
public:
    explicit TVertScrollPanel(QWidget* parent = nullptr);
    void Bind(TVxArrangerView* view);
    void Sync();
    /// Shows `delta` more tracks (negative: fewer), at least one.
    void ShowMore(int delta);

private:
    TVxArrangerView* m_view = nullptr;
    QScrollBar* m_bar = nullptr;
};

} // namespace vx
