#pragma once
// TTrackPropsForm: the "Track Properties" dialog. It shows a track's name, volume (with its dB
// text), panorama (with its text) and the switches wave display, fade curve, muted and solo;
// "&Reset" sets unity volume and centre panning. The window writes the values back on OK with
// ApplyTrackProps.
//
// Threads: the GUI thread.

#include "arranger/VxArrang.h"

#include <QDialog>
#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace vx {

/// What the dialog edits of a track.
struct TTrackProps {
    std::string title;
    std::int32_t volume = TVxSample::kUnityVolume;
    std::int32_t panning = 0;
    bool waveForm = false;
    bool volumeCurve = false;
    bool muted = false;
    bool solo = false;
};

/// The values of track `track` of `arranger`.
TTrackProps TrackProps(const TVxArranger& arranger, int track);
/// Track `track` takes `props` in this order: title, volume, panning, wave-form display, muted,
/// solo, volume-curve switch, so that the arranger's mute and solo rules apply mute first and solo
/// after it.
void ApplyTrackProps(TVxArranger& arranger, int track, const TTrackProps& props);

class TTrackPropsForm final : public QDialog {
    Q_OBJECT
public:
    TTrackPropsForm(const TTrackProps& props, QWidget* parent = nullptr);

    /// What the dialog holds now.
    TTrackProps Props() const;

    QLineEdit& NameField() { return *m_name; }
    QSlider& VolumeSlider() { return *m_volume; }
    QSlider& PanningSlider() { return *m_panning; }
    QLabel& VolumeText() { return *m_volumeText; }
    QLabel& PanningText() { return *m_panningText; }
    QCheckBox& WaveDisplayBox() { return *m_waveForm; }
    QCheckBox& FadeCurveBox() { return *m_volumeCurve; }
    QCheckBox& MutedBox() { return *m_muted; }
    QCheckBox& SoloBox() { return *m_solo; }
    /// The "&Reset" button's work.
    void Reset();

private:
    void ShowLevels();

    QLineEdit* m_name = nullptr;
    QSlider* m_volume = nullptr;
    QLabel* m_volumeText = nullptr;
    QSlider* m_panning = nullptr;
    QLabel* m_panningText = nullptr;
    QCheckBox* m_waveForm = nullptr;
    QCheckBox* m_volumeCurve = nullptr;
    QCheckBox* m_muted = nullptr;
    QCheckBox* m_solo = nullptr;
};

} // namespace vx
