#pragma once
// The digital mixer window: one channel strip per track of the arrangement (title, volume fader,
// panning, mute and solo switches, a peak meter). Changes go to the arranger's per-track setters,
// so the mute and solo rules and the mix engine see them as the track header column's changes do
// (a change is heard within one buffer while playing). While the window is shown, playback's
// per-track peaks go to its meters instead of the track headers.
//
// Threads: the GUI thread.

#include "arranger/VxArrang.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QKeyEvent;

namespace vx {

class TMixerStrip;

class TDigitalMixerForm final : public QWidget {
    Q_OBJECT
public:
    explicit TDigitalMixerForm(QWidget* parent = nullptr);
    ~TDigitalMixerForm() override;

    /// The arrangement whose tracks the strips show (not owned); null shows none.
    void Bind(TVxArranger* arranger);
    /// Rebuilds the strips when the track count changed, then reads every track's values.
    void Sync();
    /// The strips shown.
    int StripCount() const noexcept { return static_cast<int>(m_strips.size()); }

    /// One refresh of the meters: peaks[i] (0 .. 32768) for track i.
    void ShowPeaks(std::span<const std::int32_t> peaks);
    /// Every meter falls to silence.
    void ResetPeaks();
    /// The level the meter of `track` shows, dB.
    double PeakDb(int track) const;

    // For tests and the keyboard: the strip controls of `track`.
    void SetVolume(int track, int volume);
    void SetPanning(int track, int panning);
    void SetMuted(int track, bool on);
    void SetSolo(int track, bool on);

    /// A strip changed track `track` (the window's owner redraws the header column).
    std::function<void(int track)> OnTrackChanged;
    /// Keys the window does not use go to the main window's key handler; answers whether used.
    std::function<bool(QKeyEvent* key)> OnKey;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TMixerStrip;
    void StripChanged(int track);

    TVxArranger* m_arranger = nullptr; // not owned
    std::vector<std::unique_ptr<TMixerStrip>> m_strips; // children, freed before the window
    QWidget* m_row = nullptr;
};

} // namespace vx
