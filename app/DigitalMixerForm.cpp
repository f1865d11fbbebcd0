/*
 * Builds the mixer window's strips, one per track, each writing its fader, panning and switch
 * changes straight to the bound arranger and then calling StripChanged. StripChanged re-reads
 * every strip from the model and tells the owner through OnTrackChanged. Sync rebuilds the strip
 * row only when the track count differs, otherwise it refreshes values. Peak meters repaint only
 * when their level moves.
 */
#include "app/DigitalMixerForm.h"

#include "app/MeterLogic.h"
#include "app/QtSupport.h"
#include "core/VxUtils.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

namespace vx {

namespace {

constexpr int kMeterSensitivity = -60;

/// A vertical peak meter.
class TStripMeter final : public QWidget {
public:
    explicit TStripMeter(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(8);
        setMinimumHeight(120);
        // paintEvent fills the whole rectangle, so Qt need not erase the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_meter.SetSensitivity(kMeterSensitivity);
    }
    void Show(std::int32_t peak)
    {
        // Repaints only when the shown level changed, so repeated equal peaks cost no paint.
        const double before = m_meter.LevelDb();
        m_meter.Show(peak);
        if (m_meter.LevelDb() != before)
            update();
    }
    void Reset()
    {
        m_meter.Reset();
        update();
    }
    double LevelDb() const { return m_meter.LevelDb(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x10, 0x12, 0x14));
        // Lit height is the level fraction times the height: 0.5 on a 120 pixel meter lights 60
        // pixels from the bottom. It is red above −3 dB and green otherwise.
        const int lit = static_cast<int>(m_meter.LevelFraction() * height());
        painter.fillRect(0, height() - lit, width(), lit,
            m_meter.LevelDb() > -3 ? QColor(0xF0, 0x3A, 0x2E) : QColor(0x2E, 0xC4, 0x4A));
    }

private:
    TMeterChannel m_meter;
};

} // namespace

/// One channel strip.
class TMixerStrip final : public QWidget {
public:
    // Grid: title and panning span both columns; the volume fader and meter share the stretching
    // row; mute and solo sit at the bottom. Controls write to the model only while a model is
    // bound.
    TMixerStrip(TDigitalMixerForm& form, int track, QWidget* parent)
        : QWidget(parent)
        , m_form(form)
        , m_track(track)
    {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(2, 2, 2, 2);
        grid->setSpacing(2);
        m_title = new QLabel(this);
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setFixedWidth(64);
        m_panning = new QSlider(Qt::Horizontal, this);
        // Panning is symmetric around 0; page steps are an eighth of full pan and a sixteenth of
        // full volume.
        m_panning->setRange(-TVxSample::kMaxPanning, TVxSample::kMaxPanning);
        m_panning->setPageStep(TVxSample::kMaxPanning / 8);
        m_volume = new QSlider(Qt::Vertical, this);
        m_volume->setRange(0, TVxSample::kMaxVolume);
        m_volume->setPageStep(TVxSample::kMaxVolume / 16);
        // The sliders never take keyboard focus, so keys reach the window's keyPressEvent and
        // through it OnKey.
        for (QSlider* slider : { m_panning, m_volume })
            slider->setFocusPolicy(Qt::NoFocus);
        m_meter = new TStripMeter(this);
        m_mute = Switch("M", "Mute the track");
        m_solo = Switch("S", "Solo: hear this track alone");
        grid->addWidget(m_title, 0, 0, 1, 2);
        grid->addWidget(m_panning, 1, 0, 1, 2);
        grid->addWidget(m_volume, 2, 0, Qt::AlignHCenter);
        grid->addWidget(m_meter, 2, 1);
        grid->addWidget(m_mute, 3, 0);
        grid->addWidget(m_solo, 3, 1);
        grid->setRowStretch(2, 1);
        connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
            if (TVxArranger* model = m_form.m_arranger)
                model->SetTrackVolume(m_track, value);
            m_form.StripChanged(m_track);
        });
        connect(m_panning, &QSlider::valueChanged, this, [this](int value) {
            if (TVxArranger* model = m_form.m_arranger)
                model->SetTrackPanning(m_track, value);
            m_form.StripChanged(m_track);
        });
    }

    void Sync(const TVxArranger& model)
    {
        // Blocking keeps values read from the model from calling the setters and StripChanged,
        // which syncs every strip again.
        const QSignalBlocker blockMute(m_mute), blockSolo(m_solo), blockVolume(m_volume), blockPan(m_panning);
        const std::string title = model.TrackTitle(m_track);
        // An empty title shows as one-based "Track n".
        m_title->setText(title.empty() ? QString("Track %1").arg(m_track + 1) : ToDisplay(title));
        m_mute->setChecked(model.TrackMuted(m_track));
        m_solo->setChecked(model.TrackSolo(m_track));
        m_volume->setValue(model.TrackVolume(m_track));
        m_volume->setToolTip("Volume " + VolumeText(model.TrackVolume(m_track)));
        m_panning->setValue(model.TrackPanning(m_track));
        m_panning->setToolTip("Panorama " + PanningText(model.TrackPanning(m_track)));
    }

    QSlider& Volume() { return *m_volume; }
    QSlider& Panning() { return *m_panning; }
    QToolButton& Mute() { return *m_mute; }
    QToolButton& Solo() { return *m_solo; }
    TStripMeter& Meter() { return *m_meter; }

private:
    QToolButton* Switch(const char* text, const char* tip)
    {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setToolTip(tip);
        button->setCheckable(true);
        // One handler serves both switches; the comparison with m_mute runs at toggle time, after
        // the constructor has assigned it.
        connect(button, &QToolButton::toggled, this, [this, button](bool on) {
            if (TVxArranger* model = m_form.m_arranger) {
                if (button == m_mute)
                    model->SetTrackMuted(m_track, on);
                else
                    model->SetTrackSolo(m_track, on);
            }
            m_form.StripChanged(m_track);
        });
        return button;
    }

    TDigitalMixerForm& m_form;
    int m_track;
    QLabel* m_title = nullptr;
    QSlider* m_volume = nullptr;
    QSlider* m_panning = nullptr;
    QToolButton* m_mute = nullptr;
    QToolButton* m_solo = nullptr;
    TStripMeter* m_meter = nullptr;
};

TDigitalMixerForm::TDigitalMixerForm(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setWindowTitle("Digital Mixer");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_row = new QWidget(this);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    layout->addWidget(m_row);
}

TDigitalMixerForm::~TDigitalMixerForm() = default;

void TDigitalMixerForm::Bind(TVxArranger* arranger)
{
    m_arranger = arranger;
    Sync();
}

void TDigitalMixerForm::Sync()
{
    // With no arranger the count is 0 and every strip is removed; the loop below then has no strip
    // to dereference the null model.
    const int count = m_arranger ? m_arranger->NumTracks() : 0;
    if (count != StripCount()) {
        m_strips.clear();
        for (int t = 0; t < count; ++t) {
            m_strips.push_back(std::make_unique<TMixerStrip>(*this, t, m_row));
            m_row->layout()->addWidget(m_strips.back().get());
        }
        adjustSize();
    }
    for (const auto& strip : m_strips)
        strip->Sync(*m_arranger);
}

void TDigitalMixerForm::ShowPeaks(std::span<const std::int32_t> peaks)
{
    // Strips beyond the given peaks show 0; extra peaks are ignored.
    for (std::size_t i = 0; i < m_strips.size(); ++i)
        m_strips[i]->Meter().Show(i < peaks.size() ? peaks[i] : 0);
}

void TDigitalMixerForm::ResetPeaks()
{
    for (const auto& strip : m_strips)
        strip->Meter().Reset();
}

double TDigitalMixerForm::PeakDb(int track) const
{
    // at() throws std::out_of_range for a track with no strip, as do the setters below.
    return m_strips.at(static_cast<std::size_t>(track))->Meter().LevelDb();
}

void TDigitalMixerForm::SetVolume(int track, int volume)
{
    // setValue emits valueChanged only when the value differs, and then the model is changed just
    // as by a drag.
    m_strips.at(static_cast<std::size_t>(track))->Volume().setValue(volume);
}

void TDigitalMixerForm::SetPanning(int track, int panning)
{
    m_strips.at(static_cast<std::size_t>(track))->Panning().setValue(panning);
}

void TDigitalMixerForm::SetMuted(int track, bool on)
{
    m_strips.at(static_cast<std::size_t>(track))->Mute().setChecked(on);
}

void TDigitalMixerForm::SetSolo(int track, bool on)
{
    m_strips.at(static_cast<std::size_t>(track))->Solo().setChecked(on);
}

void TDigitalMixerForm::StripChanged(int track)
{
    // Mute and solo change what the other strips show.
    if (m_arranger)
        for (const auto& strip : m_strips)
            strip->Sync(*m_arranger);
    // The owner is told even when no arranger is bound.
    if (OnTrackChanged)
        OnTrackChanged(track);
}

void TDigitalMixerForm::keyPressEvent(QKeyEvent* event)
{
    // Keys OnKey does not use fall to QWidget's default handling.
    if (OnKey && OnKey(event))
        return;
    QWidget::keyPressEvent(event);
}

} // namespace vx
