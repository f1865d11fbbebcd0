#pragma once
// TSamplePropsForm: the sample properties dialog. It edits a copy of the sample, so that Cancel
// leaves the sample as it was; the window hands the copy back with ApplySampleProperties
// (SampleCommands.h) on OK.
//
// - Title, start time, volume, panning and the switches wave form, frozen, muted and looped can be
//   changed; end time, length, track, file, size, format and group are shown.
// - The start time takes effect when the field is left: the copy moves there, held to the free
//   space between the sample's neighbours on its track (FreeStartTime).
// - "&Reset" sets unity volume and centre panning.
// - The looped switch is kept beside the copy and applied on the track, where a loop knows where
//   the next sample starts.
//
// Threads: the GUI thread.

#include "arranger/VxArrang.h"

#include <QDialog>
#include <cstdint>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace vx {

class TTimeEdit;

class TSamplePropsForm final : public QDialog {
    Q_OBJECT
public:
    /// For `sample`, a sample on a track of `arranger` (the times are shown at its rate).
    /// EVxWaveError when the copy cannot read the sample's file.
    TSamplePropsForm(const TVxSample& sample, const TVxArranger& arranger, QWidget* parent = nullptr);
    ~TSamplePropsForm() override;

    /// The copy as the dialog holds it now (the title field taken in).
    const TVxSample& Edited();
    /// Whether the looped switch is on.
    bool Looped() const;

    QLineEdit& TitleField() { return *m_title; }
    TTimeEdit& StartField() { return *m_start; }
    QLabel& EndText() { return *m_end; }
    QLabel& LengthText() { return *m_length; }
    QSlider& VolumeSlider() { return *m_volume; }
    QSlider& PanningSlider() { return *m_panning; }
    QCheckBox& WaveFormBox() { return *m_waveForm; }
    QCheckBox& FrozenBox() { return *m_frozen; }
    QCheckBox& MutedBox() { return *m_muted; }
    QCheckBox& LoopedBox() { return *m_looped; }
    /// The "&Reset" button's work.
    void Reset();

private:
    void MoveTo(std::int32_t ms);
    void ShowTimes();
    void ShowLevels();

    const TVxSample& m_sample;
    const TVxArranger& m_arranger;
    std::unique_ptr<TVxSample> m_copy;
    QLineEdit* m_title = nullptr;
    TTimeEdit* m_start = nullptr;
    QLabel* m_end = nullptr;
    QLabel* m_length = nullptr;
    QSlider* m_volume = nullptr;
    QLabel* m_volumeText = nullptr;
    QSlider* m_panning = nullptr;
    QLabel* m_panningText = nullptr;
    QCheckBox* m_waveForm = nullptr;
    QCheckBox* m_frozen = nullptr;
    QCheckBox* m_muted = nullptr;
    QCheckBox* m_looped = nullptr;
};

} // namespace vx
