#pragma once
// The level meters of the main window: a level scale, one meter per channel (left, right) and a
// CLIP label under each, with a pop-up menu of the scale's sensitivity ("-24 to 0 dB" ..
// "-90 to 0 dB"), "&Hold Peaks" and "&Reset Clip".
//
// The window's peak timer hands it what the meter connector measured (`Show`); a channel that
// reached full scale lights its CLIP label bright red until the user resets it (the menu or a click
// on a label), which dims both labels to dark red and asks the window to clear the connectors'
// clip flags (`clipReset`).
//
// Threads: the GUI thread.

#include "app/MeterLogic.h"
#include "engine/VxLevels.h"

#include <QWidget>
#include <array>

class QAction;
class QActionGroup;
class QMenu;
class QToolButton;

namespace vx {

class TLevelBar;
class TLevelScale;

class TMeterPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChannels = 2;

    explicit TMeterPanel(QWidget* parent = nullptr);
    ~TMeterPanel() override;

    /// One refresh: each meter takes its channel's peak (a mono reading feeds both); a channel
    /// that clipped lights its CLIP label.
    void Show(const TVxLevelReading& reading);
    /// Both meters fall to the bottom of the scale.
    void ResetPeaks();
    /// Dims both CLIP labels when one is lit, and fires `clipReset`.
    void ResetClip();
    /// A CLIP label is lit.
    bool ClipShown() const noexcept { return m_clipShown; }
    bool ChannelClipped(int channel) const noexcept
    {
        return m_clipped.at(static_cast<std::size_t>(channel));
    }

    /// The checked entry of kMeterSensitivities; checking one sets the scale and both meters.
    int SensitivityIndex() const noexcept { return m_sensitivity; }
    void SetSensitivityIndex(int index);
    int ScaleSensitivity() const noexcept;
    int ScaleTicks() const noexcept;
    /// "&Hold Peaks": both meters hold their peaks (kHoldPeaksOn) or not (kHoldPeaksOff).
    bool HoldPeaks() const noexcept;
    void SetHoldPeaks(bool on);
    const TMeterChannel& Channel(int channel) const { return m_meters.at(static_cast<std::size_t>(channel)); }

    /// The pop-up menu (sensitivity, hold, reset clip).
    QMenu& Menu() noexcept { return *m_menu; }

signals:
    /// The user reset the CLIP labels: the meter connectors' clip flags are to be cleared.
    void clipReset();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void PaintClip(int channel);

    std::array<TMeterChannel, kChannels> m_meters;
    std::array<bool, kChannels> m_clipped {};
    std::array<TLevelBar*, kChannels> m_bars {};
    std::array<QToolButton*, kChannels> m_clipLabels {};
    TLevelScale* m_scale = nullptr;
    QMenu* m_menu = nullptr;
    QActionGroup* m_sensitivityGroup = nullptr;
    QAction* m_hold = nullptr;
    int m_sensitivity = 1;
    bool m_clipShown = false;
};

} // namespace vx
