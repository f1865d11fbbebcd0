/*
 * Arranges the arranger window in a horizontal splitter and keeps its parts drawn and in step with
 * a TVxArrangerView. SetModel makes a new view for a model and installs callbacks on the model.
 * Through these callbacks a change becomes one of three redraws: a full one, one of a single track
 * strip, or one of a narrow band around a moved line. A pure horizontal scroll shifts the pixels
 * already drawn instead of drawing everything again. Scrollbars and headers are synced in one
 * queued call, however many redraws ask for it. The header column's width is held between fixed
 * limits; a width set before the panel is shown waits until showEvent.
 */
#include "app/ArrangerPanel.h"

#include "app/MarkerPanel.h"
#include "app/ScrollPanel.h"
#include "app/TrackArea.h"
#include "app/TrackHeader.h"
#include "core/VxMainThread.h"

#include <QGridLayout>
#include <QMetaObject>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vx {

namespace {

/// The header column's limits: at least this wide, and this much left for the arranger.
constexpr int kMinHeaderWidth = 119;
constexpr int kMinArrangerWidth = 219;
/// Columns on each side of a line that its drawing reaches (the locator's handle on the panels).
constexpr int kLineReach = 6;

/// An empty widget of a fixed height, to line the header column up with the track strips.
QWidget* Spacer(QWidget* parent, int height)
{
    auto* spacer = new QWidget(parent);
    spacer->setFixedHeight(height);
    return spacer;
}

} // namespace

TArrangerPanel::TArrangerPanel(QWidget* parent)
    : QWidget(parent)
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_splitter);

    // The arranger side is a grid with the ruler, the first locator strip, the tracks, the second
    // locator strip and the horizontal scrollbar from top to bottom. The vertical scrollbar sits
    // beside the tracks, and the horizontal one spans both columns.
    auto* client = new QWidget(m_splitter);
    m_ruler = new TMarkerPanel(TMarkerPanel::TStyle::Ruler, m_canvas, client);
    m_locatorPanel1 = new TMarkerPanel(TMarkerPanel::TStyle::Markers, m_canvas, client);
    m_tracks = new TTrackArea(m_peaks, m_canvas, client);
    m_locatorPanel2 = new TMarkerPanel(TMarkerPanel::TStyle::Markers, m_canvas, client);
    m_horizontal = new THorScrollPanel(client);
    m_vertical = new TVertScrollPanel(client);
    auto* grid = new QGridLayout(client);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(m_ruler, 0, 0);
    grid->addWidget(m_locatorPanel1, 1, 0);
    grid->addWidget(m_tracks, 2, 0);
    grid->addWidget(m_vertical, 2, 1);
    grid->addWidget(m_locatorPanel2, 3, 0);
    grid->addWidget(m_horizontal, 4, 0, 1, 2);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);

    auto* side = new QWidget(m_splitter);
    m_headers = new TTrackHeaderColumn(side);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The spacers take the summed size hints of the strips above and below the tracks, so each
    // header lines up with its track strip.
    column->addWidget(Spacer(side, m_ruler->sizeHint().height() + m_locatorPanel1->sizeHint().height()));
    column->addWidget(m_headers, 1);
    column->addWidget(Spacer(side, m_locatorPanel2->sizeHint().height() + m_horizontal->sizeHint().height()));
    // The side widget is created after the client but moved to index 0, so the headers are on the
    // left. Stretch factors 0 and 1 give any added width to the arranger.
    m_splitter->insertWidget(0, side);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({ 150, 1000 });
    // A drag of the handle is pulled back within the width limits after it happens.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { HoldSplitter(); });

    // The strips and the track area only forward their requests; the panel re-emits them as its
    // own signals.
    for (TMarkerPanel* panel : { m_ruler, m_locatorPanel1, m_locatorPanel2 }) {
        connect(panel, &TMarkerPanel::markerMenuRequested, this, &TArrangerPanel::markerMenuRequested);
        connect(panel, &TMarkerPanel::markerEditRequested, this, &TArrangerPanel::markerEditRequested);
        connect(panel, &TMarkerPanel::hintChanged, this, &TArrangerPanel::hintChanged);
    }
    connect(m_tracks, &TTrackArea::markerMenuRequested, this, &TArrangerPanel::markerMenuRequested);
    connect(m_tracks, &TTrackArea::trackMenuRequested, this, &TArrangerPanel::trackMenuRequested);
    connect(m_tracks, &TTrackArea::markerEditRequested, this, &TArrangerPanel::markerEditRequested);
    connect(m_tracks, &TTrackArea::hintChanged, this, &TArrangerPanel::hintChanged);
    connect(m_headers, &TTrackHeaderColumn::volumeInfo, this, &TArrangerPanel::volumeInfo);
    connect(m_headers, &TTrackHeaderColumn::trackChanged, this, &TArrangerPanel::trackChanged);
}

TArrangerPanel::~TArrangerPanel()
{
    // The model's callbacks capture `this`. Clearing them keeps a model that outlives the panel
    // from calling into it.
    if (m_view) {
        m_view->Model().OnRedraw = nullptr;
        m_view->Model().OnTrackInvalidate = nullptr;
        m_view->Model().OnLineMoved = nullptr;
    }
}

void TArrangerPanel::SetModel(TVxArranger& model)
{
    // The old model's callbacks are dropped before the view is replaced, so only the current model
    // drives this panel.
    if (m_view) {
        m_view->Model().OnRedraw = nullptr;
        m_view->Model().OnTrackInvalidate = nullptr;
        m_view->Model().OnLineMoved = nullptr;
    }
    m_view = std::make_unique<TVxArrangerView>(model);
    m_peaks.Clear();
    model.OnRedraw = [this] { Redraw(); };
    model.OnTrackInvalidate
        = [this](int track, std::int32_t from, std::int32_t to) { RedrawTrack(track, from, to); };
    model.OnLineMoved = [this](std::int32_t from, std::int32_t to) { RedrawLine(from, to); };
    m_view->OnRedraw = [this] { ViewChanged(); };
    // The parts that take pixels first, so that the view knows its width before anything is shown.
    m_tracks->Bind(m_view.get());
    for (TMarkerPanel* panel : { m_ruler, m_locatorPanel1, m_locatorPanel2 })
        panel->Bind(m_view.get());
    m_headers->Bind(m_view.get());
    m_horizontal->Bind(m_view.get());
    m_vertical->Bind(m_view.get());
    Redraw();
}

void TArrangerPanel::SetClientEnabled(bool enabled)
{
    for (QWidget* part :
        std::initializer_list<QWidget*> { m_ruler, m_locatorPanel1, m_locatorPanel2, m_tracks })
        part->setEnabled(enabled);
}

void TArrangerPanel::Redraw()
{
    RequireMainThread("a redraw of the arranger");
    // Everything is drawn again: on the view's own columns.
    if (m_view) {
        m_canvas.Anchor(m_view->View());
        m_shownTracks = ShownTracks();
    }
    for (QWidget* part :
        std::initializer_list<QWidget*> { m_tracks, m_ruler, m_locatorPanel1, m_locatorPanel2 })
        part->update();
    SyncLater();
}

void TArrangerPanel::ViewChanged()
{
    RequireMainThread("a redraw of the arranger");
    // Follow gives the pixel shift when only the time line moved. Otherwise it gives nothing, and
    // everything is drawn again.
    const std::optional<int> dx = m_canvas.Follow(m_view->View(), OnlyTimeLineMoved());
    if (!dx) {
        Redraw();
        return;
    }
    m_shownTracks = ShownTracks();
    // The tracks move their drawn pixels by dx and paint only the uncovered columns.
    m_tracks->MoveDrawn(*dx);
    // Low strips of few items: drawn whole, on the same canvas.
    for (QWidget* part : std::initializer_list<QWidget*> { m_ruler, m_locatorPanel1, m_locatorPanel2 })
        part->update();
    SyncLater();
}

TArrangerPanel::TShownTracks TArrangerPanel::ShownTracks() const
{
    return { m_view->DispMinX(), m_view->DispMinY(), m_view->DispMaxY(), m_view->ClientHeight() };
}

bool TArrangerPanel::OnlyTimeLineMoved() const
{
    const TShownTracks now = ShownTracks();
    // Moved pixels land on whole device pixels only at a whole pixel ratio.
    const double ratio = m_tracks->devicePixelRatioF();
    // A shift is only possible when just dispMinX changed and no mouse action, drag or panel item
    // is in progress. At a ratio of 1.5, floor gives 1, the test fails and a full redraw follows.
    return now.dispMinX != m_shownTracks.dispMinX && now.dispMinY == m_shownTracks.dispMinY
        && now.dispMaxY == m_shownTracks.dispMaxY && now.clientHeight == m_shownTracks.clientHeight
        && m_view->MouseAction() == TVxTrackAction::None && !m_view->Dragging()
        && m_view->PanelDragItem() == TVxPanelItem::None && ratio == std::floor(ratio);
}

void TArrangerPanel::SyncLater()
{
    // Many redraws within one event pass queue a single sync, which runs after the current event
    // has been handled.
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared first, so a redraw during the sync queues another one.
            m_redrawPending = false;
            if (!m_view)
                return;
            m_horizontal->Sync();
            m_vertical->Sync();
            m_headers->Sync();
        },
        Qt::QueuedConnection);
}

void TArrangerPanel::RedrawTrack(int track, std::int32_t, std::int32_t)
{
    RequireMainThread("a redraw of a track");
    // The from and to range is ignored: the whole strip of the track is repainted.
    m_tracks->update(m_tracks->StripRect(track));
}

void TArrangerPanel::RedrawLine(std::int32_t from, std::int32_t to)
{
    RequireMainThread("a redraw of a line");
    for (const std::int32_t value : { from, to }) {
        // A negative value means that side has no line to erase or draw.
        if (value < 0)
            continue;
        // The column where the widgets draw it now: on the canvas.
        const int x = m_canvas.Mapping().ValueToPixel(value) - m_canvas.Shift();
        for (QWidget* part :
            std::initializer_list<QWidget*> { m_tracks, m_ruler, m_locatorPanel1, m_locatorPanel2 })
            if (x + kLineReach >= 0 && x - kLineReach < part->width())
                part->update(QRect(x - kLineReach, 0, 2 * kLineReach + 1, part->height()));
    }
}

int TArrangerPanel::HeaderWidth() const
{
    // While a width waits for the panel to be shown, that width is reported rather than the
    // splitter's current one.
    return m_wantedHeaderWidth > 0 ? m_wantedHeaderWidth : m_splitter->sizes().value(0);
}

void TArrangerPanel::SetHeaderWidth(int pixels)
{
    // Before the panel is laid out its width is not the window's yet: held to it now, a width
    // loaded from a project would shrink to the minimum.
    if (!isVisible()) {
        m_wantedHeaderWidth = std::max(pixels, kMinHeaderWidth);
        return;
    }
    m_wantedHeaderWidth = 0;
    // The total is at least 338. With a splitter 800 wide, asking for 700 gives 581 for the
    // headers and 219 for the arranger.
    const int total = std::max(m_splitter->width(), kMinHeaderWidth + kMinArrangerWidth);
    const int header
        = std::clamp(pixels, kMinHeaderWidth, std::max(total - kMinArrangerWidth, kMinHeaderWidth));
    m_splitter->setSizes({ header, total - header });
}

void TArrangerPanel::HoldSplitter()
{
    const int header = HeaderWidth();
    const int total = m_splitter->width();
    // The upper limit is only enforced when the splitter is wider than both minimums together;
    // otherwise only the lower one is.
    if (header < kMinHeaderWidth
        || (total > kMinHeaderWidth + kMinArrangerWidth && header > total - kMinArrangerWidth))
        SetHeaderWidth(header);
}

void TArrangerPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The width loaded while hidden is applied now that the splitter has the window's width.
    if (m_wantedHeaderWidth > 0)
        SetHeaderWidth(m_wantedHeaderWidth);
}

void TArrangerPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize can come before the show has used the waiting width. HoldSplitter then keeps the
    // arranger at least 219 wide in the new size.
    if (m_wantedHeaderWidth > 0 && isVisible())
        SetHeaderWidth(m_wantedHeaderWidth);
    HoldSplitter();
}

} // namespace vx
