/*
 * Builds the meter panel: one level bar and CLIP button per channel, the scale in the row below,
 * and a context menu. `Show` feeds each reading into the TMeterChannel objects that the bars
 * paint. A clip lights a label and sets `m_clipped` and `m_clipShown`, and only `ResetClip` clears
 * them. The sensitivity index picks the kMeterSensitivities entry that the scale, both meters and
 * the menu's check mark all follow.
 */
#include "app/MeterPanel.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace vx {

namespace {

const QColor kMeterBack { 0x10, 0x12, 0x14 };
const QColor kMeterLow { 0x2E, 0xC4, 0x4A };
const QColor kMeterHigh { 0xF2, 0xC1, 0x4E };
const QColor kMeterTop { 0xF0, 0x3A, 0x2E };
const QColor kClipLit { 0xFF, 0x00, 0x00 };
const QColor kClipDim { 0x80, 0x00, 0x00 };

} // namespace

/// One horizontal meter: the level lit from the left, the held peak as a line.
class TLevelBar final : public QWidget {
public:
    TLevelBar(const TMeterChannel& meter, QWidget* parent)
        : QWidget(parent)
        , m_meter(meter)
    {
        setMinimumSize(120, 7);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), kMeterBack);
        // Rounded to the nearest pixel.
        const int lit = static_cast<int>(m_meter.LevelFraction() * width() + 0.5);
        // Green up to -12 dB, yellow up to -3 dB, red above: the colours stay where they are on the
        // scale whatever the sensitivity.
        const int yellowAt = static_cast<int>(MeterFraction(-12, m_meter.Sensitivity()) * width());
        const int redAt = static_cast<int>(MeterFraction(-3, m_meter.Sensitivity()) * width());
        painter.fillRect(0, 0, std::min(lit, yellowAt), height(), kMeterLow);
        if (lit > yellowAt)
            painter.fillRect(yellowAt, 0, std::min(lit, redAt) - yellowAt, height(), kMeterHigh);
        if (lit > redAt)
            painter.fillRect(redAt, 0, lit - redAt, height(), kMeterTop);
        // width-2 leaves room for the 2-pixel line at 0 dB.
        const int held = static_cast<int>(m_meter.HeldFraction() * (width() - 2));
        // A held peak at the bottom of the scale is not drawn.
        if (held > 0)
            painter.fillRect(held, 0, 2, height(), Qt::white);
    }

private:
    const TMeterChannel& m_meter;
};

/// The level scale under the meters: ticks from the sensitivity to 0 dB, labels at both ends.
class TLevelScale final : public QWidget {
public:
    explicit TLevelScale(QWidget* parent)
        : QWidget(parent)
    {
        setMinimumHeight(fontMetrics().height() + 4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void SetScale(int sensitivity, int ticks)
    {
        m_sensitivity = sensitivity;
        m_ticks = ticks;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        for (const double value : ScaleTicks(m_sensitivity, m_ticks)) {
            // width-1 puts the 0 dB tick on the last column.
            const int x = static_cast<int>(MeterFraction(value, m_sensitivity) * (width() - 1));
            painter.drawLine(x, 0, x, 3);
        }
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        painter.setFont(small);
        painter.drawText(
            rect().adjusted(0, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(m_sensitivity));
        painter.drawText(rect().adjusted(0, 3, 0, 0), Qt::AlignRight | Qt::AlignTop, "0 dB");
    }

private:
    int m_sensitivity = -42;
    int m_ticks = 15;
};

TMeterPanel::TMeterPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 1, 4, 1);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    for (int c = 0; c < kChannels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // The bar paints the meter held in `m_meters`, which lives as long as the panel.
        m_bars[i] = new TLevelBar(m_meters[i], this);
        m_bars[i]->setToolTip(c == 0 ? "Left" : "Right");
        m_clipLabels[i] = new QToolButton(this);
        m_clipLabels[i]->setText("CLIP");
        m_clipLabels[i]->setAutoRaise(true);
        m_clipLabels[i]->setToolTip("The channel reached full scale; click to reset");
        // A click on either label resets both channels.
        connect(m_clipLabels[i], &QToolButton::clicked, this, [this] { ResetClip(); });
        grid->addWidget(m_bars[i], c, 0);
        grid->addWidget(m_clipLabels[i], c, 1);
        // Each label starts dark red.
        PaintClip(c);
    }
    m_scale = new TLevelScale(this);
    grid->addWidget(m_scale, 2, 0);

    m_menu = new QMenu(this);
    m_sensitivityGroup = new QActionGroup(this);
    for (std::size_t i = 0; i < kMeterSensitivities.size(); ++i) {
        QAction* item = m_menu->addAction(kMeterSensitivities[i].caption);
        item->setCheckable(true);
        m_sensitivityGroup->addAction(item);
        // Menu order matches kMeterSensitivities order, so the item index is the sensitivity
        // index.
        connect(item, &QAction::triggered, this, [this, i] { SetSensitivityIndex(static_cast<int>(i)); });
    }
    m_menu->addSeparator();
    m_hold = m_menu->addAction("&Hold Peaks");
    m_hold->setCheckable(true);
    connect(m_hold, &QAction::toggled, this, [this](bool on) { SetHoldPeaks(on); });
    m_menu->addAction("&Reset Clip", this, [this] { ResetClip(); });
    // Applies the default entry (index 1) to the scale, both meters and the check mark.
    SetSensitivityIndex(m_sensitivity);
    // `m_hold` is still unchecked, so this goes straight to setting both meters' hold off.
    SetHoldPeaks(false);
}

TMeterPanel::~TMeterPanel() = default;

void TMeterPanel::Show(const TVxLevelReading& reading)
{
    if (reading.channels <= 0)
        return;
    for (int c = 0; c < kChannels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // A mono reading has one channel, so both meters take channel 0.
        const TVxChannelLevel& level
            = reading.channel[static_cast<std::size_t>(std::min(c, reading.channels - 1))];
        m_meters[i].Show(level.peak);
        // Lights a label only on a new clip; it stays lit until ResetClip, whatever later readings
        // say.
        if (level.clipped && !m_clipped[i]) {
            m_clipped[i] = true;
            m_clipShown = true;
            PaintClip(c);
        }
        m_bars[i]->update();
    }
}

void TMeterPanel::ResetPeaks()
{
    for (int c = 0; c < kChannels; ++c) {
        m_meters[static_cast<std::size_t>(c)].Reset();
        m_bars[static_cast<std::size_t>(c)]->update();
    }
}

void TMeterPanel::ResetClip()
{
    // Labels are repainted only when one is lit, but `clipReset` is always sent so the connectors'
    // flags are cleared.
    if (m_clipShown) {
        m_clipShown = false;
        m_clipped = {};
        for (int c = 0; c < kChannels; ++c)
            PaintClip(c);
    }
    emit clipReset();
}

void TMeterPanel::PaintClip(int channel)
{
    const auto i = static_cast<std::size_t>(channel);
    const QColor colour = m_clipped[i] ? kClipLit : kClipDim;
    m_clipLabels[i]->setStyleSheet(QString("color: %1; font-weight: bold;").arg(colour.name()));
}

void TMeterPanel::SetSensitivityIndex(int index)
{
    const int last = static_cast<int>(kMeterSensitivities.size()) - 1;
    // An out-of-range index is clamped to the first or last entry.
    m_sensitivity = std::clamp(index, 0, last);
    const TMeterSensitivity& entry = kMeterSensitivities[static_cast<std::size_t>(m_sensitivity)];
    // Checking the item here keeps the menu right when the index is set in code, since
    // `setChecked` does not fire `triggered`.
    m_sensitivityGroup->actions().at(m_sensitivity)->setChecked(true);
    m_scale->SetScale(entry.decibels, entry.ticks);
    for (int c = 0; c < kChannels; ++c) {
        m_meters[static_cast<std::size_t>(c)].SetSensitivity(entry.decibels);
        m_bars[static_cast<std::size_t>(c)]->update();
    }
}

int TMeterPanel::ScaleSensitivity() const noexcept
{
    return kMeterSensitivities[static_cast<std::size_t>(m_sensitivity)].decibels;
}

int TMeterPanel::ScaleTicks() const noexcept
{
    return kMeterSensitivities[static_cast<std::size_t>(m_sensitivity)].ticks;
}

bool TMeterPanel::HoldPeaks() const noexcept
{
    return m_hold->isChecked();
}

void TMeterPanel::SetHoldPeaks(bool on)
{
    if (m_hold->isChecked() != on) {
        // `setChecked` fires `toggled`, whose handler calls this again with the box now matching,
        // so the hold is set once.
        m_hold->setChecked(on); // comes back here through the menu item
        return;
    }
    for (TMeterChannel& meter : m_meters)
        meter.SetHold(on ? kHoldPeaksOn : kHoldPeaksOff);
}

void TMeterPanel::contextMenuEvent(QContextMenuEvent* event)
{
    // Shows the menu at the pointer and blocks until it closes.
    m_menu->exec(event->globalPos());
}

} // namespace vx
