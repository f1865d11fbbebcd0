/*
 * Builds the track header column: one TTrackHeader child per track of the bound view, each holding
 * an elided title, mute and solo switches, and volume and panning sliders, with a thin level meter
 * painted along its bottom edge. Sync grows or shrinks the header list to the model's track count,
 * then Layout places each header at its strip's TrackTop and TrackHeight, and then every header
 * reads its values back with signals blocked. When a switch or slider is used, it writes to the
 * model through the column's bound view. Changed then emits trackChanged and syncs the whole
 * column again. ShowPeaks feeds each header's meter, and a header repaints only its meter band,
 * and only when the shown level moves.
 */
#include "app/TrackHeader.h"

#include "app/MeterLogic.h"
#include "app/Palette.h"
#include "app/QtSupport.h"
#include "core/VxUtils.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

namespace vx {

namespace {

/// A label that shortens its text with "..." to the width it is given.
class TElidedLabel final : public QWidget {
public:
    explicit TElidedLabel(QWidget* parent)
        : QWidget(parent)
    {
        // Ignored horizontally, so a long title never widens the grid; the label takes the width
        // column 0 gets and elides its text to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // One text line high, so the first grid row keeps room for the title when the layout is
        // squeezed.
        setMinimumHeight(fontMetrics().height());
    }
    void SetText(const QString& text)
    {
        // Returns on an unchanged text, so the Sync that follows every header change does not
        // repaint each title.
        if (text == m_text)
            return;
        m_text = text;
        // The tooltip keeps the whole title, since the painted text may end in an ellipsis.
        setToolTip(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Elides to the full widget width: a title wider than the label shows its start followed
        // by "...".
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
            fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

} // namespace

/// The header of one track.
class TTrackHeader final : public QWidget {
public:
    TTrackHeader(TTrackHeaderColumn& column, int track)
        : QWidget(&column)
        , m_column(column)
        , m_track(track)
    {
        setAutoFillBackground(true);
        QPalette colours = palette();
        // Alternate tracks use a panel darkened with darker(110), so neighbouring headers stand
        // apart; even tracks, starting with track 0, use the plain panel colour.
        colours.setColor(QPalette::Window, track % 2 == 0 ? palette::kPanel : palette::kPanel.darker(110));
        colours.setColor(QPalette::WindowText, palette::kPanelText);
        setPalette(colours);
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(4, 2, 4, 2);
        grid->setSpacing(2);
        m_title = new TElidedLabel(this);
        m_mute = Switch("M", "Mute the track");
        m_solo = Switch("S", "Solo: hear this track alone");
        m_volume = Slider(0, TVxSample::kMaxVolume, "Volume");
        m_panning = Slider(-TVxSample::kMaxPanning, TVxSample::kMaxPanning, "Panorama");
        grid->addWidget(m_title, 0, 0);
        grid->addWidget(m_mute, 0, 1);
        grid->addWidget(m_solo, 0, 2);
        grid->addWidget(m_volume, 1, 0, 1, 3);
        grid->addWidget(m_panning, 2, 0, 1, 3);
        grid->setColumnStretch(0, 1);
        // Row 3 is empty and takes the spare height, so the three control rows stay at the top of
        // a tall header.
        grid->setRowStretch(3, 1);
        m_meter.SetSensitivity(kTrackMeterSensitivity);
    }

    /// One refresh of the track's meter.
    void ShowPeak(std::int32_t peak)
    {
        // Repaints only the meter band, and only when the shown level changed, because ShowPeaks
        // runs for every header on each refresh.
        const double before = m_meter.LevelDb();
        m_meter.Show(peak);
        if (m_meter.LevelDb() != before)
            update(0, height() - kMeterHeight, width(), kMeterHeight);
    }
    void ResetPeak()
    {
        m_meter.Reset();
        update(0, height() - kMeterHeight, width(), kMeterHeight);
    }
    double PeakDb() const { return m_meter.LevelDb(); }

    /// Reads the track's values (without echoing them back as changes).
    void Sync(const TVxArranger& model)
    {
        // Blocking the controls' signals keeps their handlers from writing the same values back
        // and calling Changed, whose column Sync would lead straight back here.
        const QSignalBlocker blockMute(m_mute), blockSolo(m_solo), blockVolume(m_volume), blockPan(m_panning);
        m_title->SetText(ToDisplay(model.TrackTitle(m_track)));
        m_mute->setChecked(model.TrackMuted(m_track));
        m_solo->setChecked(model.TrackSolo(m_track));
        m_volume->setValue(model.TrackVolume(m_track));
        m_volume->setToolTip("Volume " + VolumeText(model.TrackVolume(m_track)));
        m_panning->setValue(model.TrackPanning(m_track));
        m_panning->setToolTip("Panorama " + PanningText(model.TrackPanning(m_track)));
        // Small strips show the first row only.
        const int rows = height() >= 62 ? 3 : height() >= 40 ? 2 : 1;
        m_volume->setVisible(rows >= 2);
        m_panning->setVisible(rows >= 3);
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        emit m_column.menuRequested(event->globalPos(), m_track);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        // The lit width is LevelFraction times the width: a fraction of 0.5 on a 120-pixel header
        // lights 60 pixels. When nothing is lit, only the background is drawn.
        const int lit = static_cast<int>(m_meter.LevelFraction() * width());
        if (lit <= 0)
            return;
        QPainter painter(this);
        // Red above −3 dB, green at −3 dB or below.
        painter.fillRect(0, height() - kMeterHeight, lit, kMeterHeight,
            m_meter.LevelDb() > -3 ? QColor(0xF0, 0x3A, 0x2E) : QColor(0x2E, 0xC4, 0x4A));
    }

private:
    static constexpr int kTrackMeterSensitivity = -42;
    static constexpr int kMeterHeight = 3;

    QToolButton* Switch(const char* text, const char* tip)
    {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setToolTip(tip);
        button->setCheckable(true);
        button->setAutoRaise(true);
        // One handler serves both switches and tells them apart by the sender: anything that is
        // not m_mute counts as solo. With no bound view, the toggle stays on the button and the
        // model is not changed.
        connect(button, &QToolButton::toggled, this, [this, button](bool on) {
            TVxArranger* model = Model();
            if (!model)
                return;
            if (button == m_mute)
                model->SetTrackMuted(m_track, on);
            else
                model->SetTrackSolo(m_track, on);
            Changed();
        });
        return button;
    }

    QSlider* Slider(int min, int max, const char* tip)
    {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(min, max);
        // The page step is a sixteenth of the range, using integer division: a range of −160 ..
        // 160 gives 20.
        slider->setPageStep((max - min) / 16);
        slider->setToolTip(tip);
        // The slider never takes keyboard focus, whether by tab or by click.
        slider->setFocusPolicy(Qt::NoFocus);
        connect(slider, &QSlider::valueChanged, this, [this, slider](int value) {
            TVxArranger* model = Model();
            if (!model)
                return;
            // Only the volume slider emits volumeInfo for the status bar; panning goes to the
            // model alone.
            if (slider == m_volume) {
                model->SetTrackVolume(m_track, value);
                emit m_column.volumeInfo(value);
            } else {
                model->SetTrackPanning(m_track, value);
            }
            Changed();
        });
        return slider;
    }

    TVxArranger* Model();
    void Changed();

    TTrackHeaderColumn& m_column;
    int m_track;
    TElidedLabel* m_title = nullptr;
    QToolButton* m_mute = nullptr;
    QToolButton* m_solo = nullptr;
    QSlider* m_volume = nullptr;
    QSlider* m_panning = nullptr;
    TMeterChannel m_meter;
};

TTrackHeaderColumn::TTrackHeaderColumn(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TTrackHeaderColumn::~TTrackHeaderColumn() = default;

QSize TTrackHeaderColumn::minimumSizeHint() const
{
    return { 119, 60 };
}

void TTrackHeaderColumn::Bind(TVxArrangerView* view)
{
    m_view = view;
    Sync();
}

void TTrackHeaderColumn::Sync()
{
    const int count = m_view ? m_view->Model().NumTracks() : 0;
    // With no view the count is 0 and every header is freed. Shrinking keeps headers 0 .. count−1,
    // so each survivor keeps its track index; growing appends headers numbered by their position.
    m_headers.resize(std::min(m_headers.size(), static_cast<std::size_t>(count)));
    while (static_cast<int>(m_headers.size()) < count) {
        m_headers.push_back(std::make_unique<TTrackHeader>(*this, static_cast<int>(m_headers.size())));
        // A child created after its parent is shown stays hidden until shown; Layout may hide it
        // again when it lies off the column.
        m_headers.back()->show();
    }
    // Layout runs before the headers sync because each header chooses its visible rows from its
    // height.
    Layout();
    // With no view the list is empty, so this loop never dereferences m_view.
    for (const auto& header : m_headers)
        header->Sync(m_view->Model());
    update();
}

void TTrackHeaderColumn::ShowPeaks(std::span<const std::int32_t> peaks)
{
    for (std::size_t i = 0; i < m_headers.size(); ++i)
        m_headers[i]->ShowPeak(i < peaks.size() ? peaks[i] : 0);
}

void TTrackHeaderColumn::ResetPeaks()
{
    for (const auto& header : m_headers)
        header->ResetPeak();
}

double TTrackHeaderColumn::PeakDb(int track) const
{
    // at() throws std::out_of_range for a track that has no header.
    return m_headers.at(static_cast<std::size_t>(track))->PeakDb();
}

void TTrackHeaderColumn::Layout()
{
    if (!m_view)
        return;
    const int height = m_view->TrackHeight();
    for (std::size_t i = 0; i < m_headers.size(); ++i) {
        const int top = m_view->TrackTop(static_cast<int>(i));
        // A header shows only when its strip has a height and overlaps the column vertically: top
        // −30 with height 40 still shows its last 10 pixels.
        const bool shown = height > 0 && top < this->height() && top + height > 0;
        m_headers[i]->setVisible(shown);
        if (shown)
            m_headers[i]->setGeometry(0, top, width(), height - 1);
    }
}

void TTrackHeaderColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize changes the width and which strips are visible, so the headers are laid out and
    // read again.
    Sync();
}

void TTrackHeaderColumn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette::kMarkerStrip);
}

TVxArranger* TTrackHeader::Model()
{
    // Null while the column is unbound, which the switch and slider handlers check.
    return m_column.BoundView() ? &m_column.BoundView()->Model() : nullptr;
}

void TTrackHeader::Changed()
{
    emit m_column.trackChanged(m_track);
    m_column.Sync(); // mute and solo change other tracks too
}

} // namespace vx
