/*
 * Keeps two scroll bars in step with an arranger view: the horizontal bar's position is the first
 * visible frame, and the vertical bar's is the first visible track. Moving a bar sets the view's
 * display range and keeps the visible length or track count. Sync goes the other way under a
 * QSignalBlocker, so that updating the bar does not feed back into the view. While no view is
 * bound, every handler returns without acting.
 */
#include "app/ScrollPanel.h"

#include "app/QtSupport.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>

namespace vx {

namespace {

QToolButton* Button(QWidget* parent, const char* text, const char* tip)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // Without focus, clicking a button leaves keyboard focus with the arranger.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

THorScrollPanel::THorScrollPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_bar = new QScrollBar(Qt::Horizontal, this);
    m_bar->setFocusPolicy(Qt::NoFocus);
    m_length = new QLabel(this);
    // The label is sized for the widest time text plus 8, so it does not jump as the text changes.
    m_length->setMinimumWidth(m_length->fontMetrics().horizontalAdvance("00:00:00.000") + 8);
    m_length->setAlignment(Qt::AlignCenter);
    m_length->setToolTip("Visible length");
    QToolButton* zoomIn = Button(this, "+", "Zoom in");
    QToolButton* zoomOut = Button(this, "-", "Zoom out");
    row->addWidget(m_bar, 1);
    row->addWidget(m_length);
    row->addWidget(zoomOut);
    row->addWidget(zoomIn);
    connect(zoomIn, &QToolButton::clicked, this, [this] { Zoom(0.5); });
    connect(zoomOut, &QToolButton::clicked, this, [this] { Zoom(2.0); });
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_view)
            return;
        // The visible length is kept: value 1000 with length 5000 shows 1000..6000.
        const std::int32_t length = m_view->DispMaxX() - m_view->DispMinX();
        m_view->SetDisplayRangeX(value, value + length);
    });
}

void THorScrollPanel::Bind(TVxArrangerView* view)
{
    m_view = view;
    setEnabled(view != nullptr);
    Sync();
}

void THorScrollPanel::Sync()
{
    if (!m_view)
        return;
    const QSignalBlocker block(m_bar);
    const std::int32_t length = m_view->DispMaxX() - m_view->DispMinX();
    // The last position puts the visible end at RangeMaxX: 100000 frames with 20000 visible give
    // 0..80000, and 0 when everything is visible.
    m_bar->setRange(0, std::max(m_view->Model().RangeMaxX() - length, 0));
    m_bar->setPageStep(std::max(length, 1));
    // One step is a twentieth of the visible length, at least 1 frame.
    m_bar->setSingleStep(std::max(length / 20, 1));
    m_bar->setValue(m_view->DispMinX());
    m_length->setText(QString::fromStdString(m_view->VisibleLengthText()));
}

void THorScrollPanel::Zoom(double factor)
{
    // Zooms around the middle of the drawable width.
    if (m_view)
        m_view->ZoomX(factor, m_view->DrawableWidth() / 2);
}

TVertScrollPanel::TVertScrollPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setFocusPolicy(Qt::NoFocus);
    QToolButton* fewer = Button(this, "+", "Show fewer tracks");
    QToolButton* more = Button(this, "-", "Show more tracks");
    column->addWidget(m_bar, 1);
    column->addWidget(fewer);
    column->addWidget(more);
    // The "+" button shows fewer tracks, each taller, by calling ShowMore(-1).
    connect(fewer, &QToolButton::clicked, this, [this] { ShowMore(-1); });
    connect(more, &QToolButton::clicked, this, [this] { ShowMore(1); });
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (m_view)
            m_view->SetDisplayRangeY(value, value + m_view->DispMaxY() - m_view->DispMinY());
    });
}

void TVertScrollPanel::Bind(TVxArrangerView* view)
{
    m_view = view;
    setEnabled(view != nullptr);
    Sync();
}

void TVertScrollPanel::Sync()
{
    if (!m_view)
        return;
    const QSignalBlocker block(m_bar);
    // DispMaxY is inclusive: tracks 2..5 count as 4 shown.
    const int shown = m_view->DispMaxY() - m_view->DispMinY() + 1;
    m_bar->setRange(0, m_view->Model().NumTracks() - shown);
    m_bar->setPageStep(shown);
    m_bar->setValue(m_view->DispMinY());
}

void TVertScrollPanel::ShowMore(int delta)
{
    if (!m_view)
        return;
    const int count = m_view->Model().NumTracks();
    // Between 1 and all tracks are shown, and the first track is pulled back so the last one
    // exists. With 8 tracks showing 6..7 and delta +1, 3 are shown, first becomes 5, and the range
    // is 5..7.
    const int shown = std::clamp(m_view->DispMaxY() - m_view->DispMinY() + 1 + delta, 1, count);
    const int first = std::clamp(m_view->DispMinY(), 0, count - shown);
    m_view->SetDisplayRangeY(first, first + shown - 1);
}

} // namespace vx
