#pragma once
// TPreferencesForm: the modal "Preferences" dialog with the pages "General" (length of the time
// line, number of tracks), "Display" (position interpolation and bias) and "Audio" (devices, device
// buffers, preload). The dialog edits a plain record (TPreferences); reading that record from the
// main window's objects and writing it back are separate functions, so the round trip is checked
// without a window. Nothing is stored on disk here: the project file keeps the device settings.
//
// Design notes
// - Units as the user sees them: minutes, tracks, steps of 32 KB of device buffers or ring
//   buffers, bias steps of 512 bytes of the arranger's format. The objects keep samples, buffers
//   and bytes; ReadPreferences and WritePreferences convert.
// - The time line and the track count change only when the user changed them, so opening and
//   confirming the dialog never rounds a time line of 10.5 minutes down to 10.
// - A device number the driver no longer offers (a project from another machine, a device
//   unplugged) is shown and written as the default device; AvailableDevice says so, and the
//   window puts DeviceFallbackNote in its status bar.
//
// Threads: the GUI thread; the objects must be closed (not playing or recording) when written.

#include "core/VxUtils.h"
#include "engine/VxAudioDevice.h"

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace vx {

class TVxArranger;
class TVxRingBuffer;
class TVxWaveDevice;

/// What the dialog edits, in the units the user sees.
struct TPreferences {
    int arrangerMinutes = 10; ///< time line length, minutes (1 .. 180)
    int tracks = 4; ///< 2 .. 16
    TVxDeviceId playDevice = kMapperId; ///< kMapperId: the system's default device
    TVxDeviceId recordDevice = kMapperId;
    int bufferSteps = 4; ///< device buffers, steps of 32 KB (1 .. 16)
    int preloadSteps = 8; ///< ring buffers, steps of 32 KB (1 .. 64)
    bool playInterpolate = false;
    bool recordInterpolate = false;
    int playBias = 0; ///< steps of 512 bytes of the arranger's format (-64 .. 64)
    int recordBias = 0;

    bool operator==(const TPreferences&) const = default;
};

/// What limits the rows besides their fixed ranges, and the device lists.
struct TPreferenceChoices {
    int minMinutes = 1; ///< the end of the last sample, minutes rounded up, at least 1
    int minTracks = 2; ///< tracks up to the last one holding samples, at least 2
    /// Captions of the device lists: the default device first, then each device by number.
    std::vector<std::string> playDevices;
    std::vector<std::string> recordDevices;
};

/// The main window's objects the dialog reads and writes. A null member is neither read nor
/// written (its row keeps the default). Not owned.
struct TPreferenceTargets {
    TVxArranger* arranger = nullptr;
    TVxWaveDevice* waveOut = nullptr;
    TVxWaveDevice* waveIn = nullptr;
    TVxRingBuffer* playRing = nullptr;
    TVxRingBuffer* recordRing = nullptr;
    bool* playInterpolate = nullptr;
    bool* recordInterpolate = nullptr;
    std::int32_t* playBias = nullptr; ///< samples
    std::int32_t* recordBias = nullptr; ///< samples
};

inline constexpr int kPreferenceKbStep = 32;
inline constexpr int kMaxArrangerMinutes = 180;
inline constexpr int kMaxPreferenceTracks = 16;
inline constexpr int kMaxBufferSteps = 16;
inline constexpr int kMaxPreloadSteps = 64;
inline constexpr int kMaxBiasSteps = 64;

/// Samples in 512 bytes of `format` (its block alignment, at least 1 byte).
std::int32_t BiasUnit(const TVxWaveFormat& format);

/// The record as the objects stand.
TPreferences ReadPreferences(const TPreferenceTargets& targets);
/// Minimums from the arrangement and device captions from the devices' driver.
TPreferenceChoices PreferenceChoices(const TPreferenceTargets& targets);
/// Writes `after` into the objects. The time line and the track count are written only where they
/// differ from `before` (what was shown). EVxError from a setter (an open device) passes through.
void WritePreferences(const TPreferences& before, const TPreferences& after, TPreferenceTargets& targets);

/// The device to use for a stored number: itself when the driver offers it, else the default
/// device (`fellBack` true).
struct TDeviceChoice {
    TVxDeviceId id = kMapperId;
    bool fellBack = false;
};
TDeviceChoice AvailableDevice(TVxDeviceId stored, int deviceCount);
/// The status bar note for a stored device that was replaced by the default device.
std::string DeviceFallbackNote(TVxDeviceDirection direction, TVxDeviceId stored);

class TPreferencesForm final : public QDialog {
    Q_OBJECT
public:
    /// Shows `values` within `choices` (values below a minimum are raised to it).
    TPreferencesForm(
        const TPreferences& values, const TPreferenceChoices& choices, QWidget* parent = nullptr);

    /// What the rows show now.
    TPreferences Values() const;
    /// Sets the rows as the user would (each row's partner and label follow).
    void SetValues(const TPreferences& values);

    /// The row's widgets, for tests: slider and spin button of a row follow each other.
    QSlider* Slider(const char* row) const;
    QSpinBox* Spin(const char* row) const;
    QLabel* ValueLabel(const char* row) const;
    QComboBox* DeviceList(TVxDeviceDirection direction) const;

private:
    struct TRow {
        QSlider* slider = nullptr;
        QSpinBox* spin = nullptr;
        QLabel* value = nullptr;
    };
    QWidget* BuildGeneralPage(const TPreferenceChoices& choices);
    QWidget* BuildDisplayPage();
    QWidget* BuildAudioPage(const TPreferenceChoices& choices);
    TRow MakeRow(const char* name, int minimum, int maximum, int labelFactor, const char* unit);
    const TRow* FindRow(const char* row) const;

    TRow m_minutes;
    TRow m_tracks;
    TRow m_buffer;
    TRow m_preload;
    TRow m_playBias;
    TRow m_recordBias;
    QComboBox* m_playDevice = nullptr;
    QComboBox* m_recordDevice = nullptr;
    QCheckBox* m_playInterpolate = nullptr;
    QCheckBox* m_recordInterpolate = nullptr;
};

} // namespace vx
