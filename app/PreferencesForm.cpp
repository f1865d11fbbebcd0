/*
 * Converts between the main window's objects and the TPreferences record, and builds the tabbed
 * dialog that edits that record. ReadPreferences turns samples, buffer counts and bias samples
 * into minutes, 32 KB steps and bias steps, and WritePreferences converts them back.
 * PreferenceChoices derives minimums from where the arrangement's samples end and builds device
 * captions from the driver. The dialog makes each numeric row with MakeRow, keeping slider, spin
 * box and value label in step, while Values and SetValues map between the rows and the record,
 * with list index equal to device number plus one.
 */
#include "app/PreferencesForm.h"

#include "arranger/VxArrang.h"
#include "engine/VxRingBf.h"
#include "engine/VxWaveDevice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vx {

namespace {

constexpr std::int32_t kMsPerMinute = 60000;
// One bias step is this many bytes; BiasUnit turns it into samples of the arranger's format.
constexpr std::int32_t kBiasBytes = 512;
// A step in bytes, held in 64 bits so that steps * kStepBytes in CountFor cannot overflow an int.
constexpr std::int64_t kStepBytes = std::int64_t { kPreferenceKbStep } * 1024;

/// Bytes of `size` × `count` in whole 32 KB steps, held to 1 .. `maximum`.
int Steps(std::int64_t size, std::int64_t count, int maximum)
{
    // E.g. 8 buffers of 16384 bytes: 131072 / 1024 / 32 = 4 steps. A total below 32 KB still shows
    // as 1, and one above the maximum shows as the maximum.
    return static_cast<int>(std::clamp<std::int64_t>(size * count / 1024 / kPreferenceKbStep, 1, maximum));
}

/// Buffers of `bufferSize` bytes that make `steps` × 32 KB.
std::int32_t CountFor(int steps, std::int32_t bufferSize)
{
    // Inverse of Steps, truncating: 4 steps with 16384-byte buffers give 131072 / 16384 = 8
    // buffers. A buffer size of 0 or less divides by 1.
    return static_cast<std::int32_t>(steps * kStepBytes / std::max<std::int32_t>(bufferSize, 1));
}

std::int32_t UnitOf(const TPreferenceTargets& targets)
{
    // Without an arranger a bias step is one sample.
    return targets.arranger ? BiasUnit(targets.arranger->WaveFormat()) : 1;
}

// lastTrack ends as the highest index of a track with at least one sample, -1 when none has any;
// the result is the largest EndTime, 0 when there are no samples.
std::int32_t LastSampleEnd(const TVxArranger& arranger, int& lastTrack)
{
    std::int32_t end = 0;
    lastTrack = -1;
    for (int t = 0; t < arranger.NumTracks(); ++t) {
        const TVxWavePanel& track = arranger.Track(t);
        for (std::int32_t i = 0; i < track.SampleCount(); ++i) {
            end = std::max(end, track.Sample(i).EndTime());
            lastTrack = t;
        }
    }
    return end;
}

std::vector<std::string> DeviceCaptions(TVxWaveDevice& device, TVxDeviceDirection direction)
{
    TVxAudioDriver& driver = device.Driver();
    std::vector<std::string> captions;
    TVxDeviceCaps caps;
    // The default entry names the device behind kMapperId when the driver reports its caps.
    const bool hasDefault = driver.GetCaps(direction, kMapperId, caps) == kDevOk;
    captions.push_back(hasDefault ? "Default device (" + caps.name + ")" : std::string("Default device"));
    const int count = driver.DeviceCount(direction);
    for (int id = 0; id < count; ++id) {
        // Reset so that a failed query leaves no name from the previous device.
        caps = {};
        if (driver.GetCaps(direction, id, caps) != kDevOk || caps.name.empty())
            caps.name = "Device " + std::to_string(id);
        captions.push_back(caps.name);
    }
    return captions;
}

TVxDeviceId ShownDevice(const TVxWaveDevice& device)
{
    // A stored number the driver no longer offers is shown as the default device.
    return AvailableDevice(device.DeviceID(), device.DeviceCount()).id;
}

} // namespace

// ---- the record and the objects -----------------------------------------------------------------

std::int32_t BiasUnit(const TVxWaveFormat& format)
{
    // A missing format or a block alignment of 0 counts as 1 byte per frame. E.g. 16-bit stereo,
    // nBlockAlign 4, gives 512 / 4 = 128 samples per step; an alignment above 512 gives 1.
    const std::int32_t align = std::max<std::int32_t>(format.IsMissing() ? 1 : format->nBlockAlign, 1);
    return std::max<std::int32_t>(kBiasBytes / align, 1);
}

TPreferences ReadPreferences(const TPreferenceTargets& targets)
{
    TPreferences values;
    if (targets.arranger) {
        const TVxArranger& arranger = *targets.arranger;
        // Whole minutes, truncated: a time line of 10.5 minutes reads as 10, which
        // WritePreferences leaves unwritten unless the user moved the row.
        values.arrangerMinutes
            = std::clamp(arranger.SamplesToMs(arranger.RangeMaxX()) / kMsPerMinute, 1, kMaxArrangerMinutes);
        // An arranger with fewer than 2 tracks shows as 2.
        values.tracks = std::clamp(arranger.NumTracks(), 2, kMaxPreferenceTracks);
    }
    if (targets.waveOut) {
        values.playDevice = ShownDevice(*targets.waveOut);
        values.bufferSteps
            = Steps(targets.waveOut->BufferSize(), targets.waveOut->NumBuffers(), kMaxBufferSteps);
    }
    if (targets.waveIn)
        values.recordDevice = ShownDevice(*targets.waveIn);
    if (targets.playRing)
        values.preloadSteps
            = Steps(targets.playRing->BufferSize(), targets.playRing->NumBuffers(), kMaxPreloadSteps);
    const std::int32_t unit = UnitOf(targets);
    if (targets.playInterpolate)
        values.playInterpolate = *targets.playInterpolate;
    if (targets.recordInterpolate)
        values.recordInterpolate = *targets.recordInterpolate;
    if (targets.playBias)
        values.playBias = std::clamp(*targets.playBias / unit, -kMaxBiasSteps, kMaxBiasSteps);
    if (targets.recordBias)
        values.recordBias = std::clamp(*targets.recordBias / unit, -kMaxBiasSteps, kMaxBiasSteps);
    return values;
}

TPreferenceChoices PreferenceChoices(const TPreferenceTargets& targets)
{
    TPreferenceChoices choices;
    if (targets.arranger) {
        const TVxArranger& arranger = *targets.arranger;
        int lastTrack = -1;
        const std::int32_t end = LastSampleEnd(arranger, lastTrack);
        const double minutes = static_cast<double>(arranger.SamplesToMs(end)) / kMsPerMinute;
        choices.minMinutes
            = std::clamp(static_cast<int>(std::lround(minutes + 0.4999)), 1, kMaxArrangerMinutes);
        // The track count must keep every track that holds samples: a last index of 5 gives a
        // minimum of 6; no samples gives 2.
        choices.minTracks = std::clamp(lastTrack + 1, 2, kMaxPreferenceTracks);
    }
    if (targets.waveOut)
        choices.playDevices = DeviceCaptions(*targets.waveOut, TVxDeviceDirection::Output);
    if (targets.waveIn)
        choices.recordDevices = DeviceCaptions(*targets.waveIn, TVxDeviceDirection::Input);
    return choices;
}

void WritePreferences(const TPreferences& before, const TPreferences& after, TPreferenceTargets& targets)
{
    if (targets.arranger) {
        TVxArranger& arranger = *targets.arranger;
        // Compared with what was shown, not with the objects, so an untouched row never rewrites a
        // value that ReadPreferences truncated.
        if (after.arrangerMinutes != before.arrangerMinutes)
            arranger.SetRangeMaxX(arranger.MsToSamples(after.arrangerMinutes * kMsPerMinute));
        if (after.tracks != before.tracks)
            arranger.SetNumTracks(after.tracks);
    }
    if (targets.waveOut) {
        // Unlike the time line and tracks, device numbers and buffer counts are written every
        // time.
        targets.waveOut->SetDeviceID(after.playDevice);
        targets.waveOut->SetNumBuffers(CountFor(after.bufferSteps, targets.waveOut->BufferSize()));
    }
    if (targets.waveIn) {
        targets.waveIn->SetDeviceID(after.recordDevice);
        // Both devices take their buffer count from the one bufferSteps value, each divided by its
        // own buffer size.
        targets.waveIn->SetNumBuffers(CountFor(after.bufferSteps, targets.waveIn->BufferSize()));
    }
    // Both rings take preloadSteps, although ReadPreferences reads it from the play ring alone.
    for (TVxRingBuffer* ring : { targets.playRing, targets.recordRing })
        if (ring)
            ring->SetNumBuffers(CountFor(after.preloadSteps, ring->BufferSize()));
    const std::int32_t unit = UnitOf(targets);
    if (targets.playInterpolate)
        *targets.playInterpolate = after.playInterpolate;
    if (targets.recordInterpolate)
        *targets.recordInterpolate = after.recordInterpolate;
    if (targets.playBias)
        *targets.playBias = after.playBias * unit;
    if (targets.recordBias)
        *targets.recordBias = after.recordBias * unit;
}

TDeviceChoice AvailableDevice(TVxDeviceId stored, int deviceCount)
{
    // Negative numbers other than kMapperId, and numbers at or past deviceCount, fall back to the
    // default device.
    if (stored == kMapperId || (stored >= 0 && stored < deviceCount))
        return { stored, false };
    return { kMapperId, true };
}

std::string DeviceFallbackNote(TVxDeviceDirection direction, TVxDeviceId stored)
{
    const char* kind = direction == TVxDeviceDirection::Output ? "Playback" : "Recording";
    return std::string(kind) + " device " + std::to_string(stored)
        + " is not available: the default device is used";
}

// ---- the dialog -----------------------------------------------------------------------------------

TPreferencesForm::TPreferencesForm(
    const TPreferences& values, const TPreferenceChoices& choices, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("Preferences");
    setModal(true);
    auto* pages = new QTabWidget(this);
    pages->addTab(BuildGeneralPage(choices), "General");
    pages->addTab(BuildDisplayPage(), "Display");
    pages->addTab(BuildAudioPage(choices), "Audio");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(buttons);
    // Runs after all three pages are built, since it touches every row and list.
    SetValues(values);
}

TPreferencesForm::TRow TPreferencesForm::MakeRow(
    const char* name, int minimum, int maximum, int labelFactor, const char* unit)
{
    TRow row;
    row.slider = new QSlider(Qt::Horizontal, this);
    row.spin = new QSpinBox(this);
    row.value = new QLabel(this);
    row.slider->setObjectName(name);
    row.slider->setRange(minimum, maximum);
    row.spin->setRange(minimum, maximum);
    // An eighth of the range, at least 1: 1..16 gives 15 / 8 = 1, -64..64 gives 16.
    row.slider->setPageStep(std::max(1, (maximum - minimum) / 8));
    QLabel* label = row.value;
    const QString suffix = unit;
    // The label shows value times labelFactor plus the unit, so a buffer row at 4 steps reads "128
    // Kb".
    const auto show = [label, labelFactor, suffix](
                          int value) { label->setText(QString::number(value * labelFactor) + suffix); };
    connect(row.slider, &QSlider::valueChanged, row.spin, &QSpinBox::setValue);
    // Slider and spin box forward to each other; Qt emits valueChanged only when the value
    // actually changes, so the pair settles after one round trip.
    connect(row.spin, qOverload<int>(&QSpinBox::valueChanged), row.slider, &QSlider::setValue);
    // Only the slider drives the label; spin box edits reach it through the slider.
    connect(row.slider, &QSlider::valueChanged, this, show);
    show(row.slider->value());
    // Reserves room for "0000 Kb" so the layout keeps its width as values change.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("0000 Kb"));
    return row;
}

namespace {

/// Caption above, then slider, spin button and value label (with end captions for a bias).
void AddRow(QGridLayout* grid, int& line, const QString& caption, QSlider* slider, QSpinBox* spin,
    QLabel* value, const char* low = nullptr, const char* high = nullptr)
{
    auto* title = new QLabel(caption, grid->parentWidget());
    // The caption's & shortcut focuses the slider.
    title->setBuddy(slider);
    // The caption spans all five columns on its own line; the row's widgets take the next line.
    grid->addWidget(title, line++, 0, 1, 5);
    if (low)
        grid->addWidget(new QLabel(low, grid->parentWidget()), line, 0);
    grid->addWidget(slider, line, 1);
    if (high)
        grid->addWidget(new QLabel(high, grid->parentWidget()), line, 2);
    grid->addWidget(spin, line, 3);
    grid->addWidget(value, line, 4);
    ++line;
}

} // namespace

QWidget* TPreferencesForm::BuildGeneralPage(const TPreferenceChoices& choices)
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    int line = 0;
    m_minutes
        = MakeRow("minutes", std::min(choices.minMinutes, kMaxArrangerMinutes), kMaxArrangerMinutes, 1, "");
    AddRow(grid, line, "Max. &Arranger Time (minutes):", m_minutes.slider, m_minutes.spin, m_minutes.value);
    m_tracks
        = MakeRow("tracks", std::min(choices.minTracks, kMaxPreferenceTracks), kMaxPreferenceTracks, 1, "");
    AddRow(grid, line, "Arranger Virtual &Tracks:", m_tracks.slider, m_tracks.spin, m_tracks.value);
    grid->setRowStretch(line, 1);
    return page;
}

QWidget* TPreferencesForm::BuildDisplayPage()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    int line = 0;
    m_playInterpolate = new QCheckBox("&Interpolate play position for inaccurate devices", page);
    grid->addWidget(m_playInterpolate, line++, 0, 1, 5);
    m_recordInterpolate = new QCheckBox("I&nterpolate record position for inaccurate devices", page);
    grid->addWidget(m_recordInterpolate, line++, 0, 1, 5);
    m_playBias = MakeRow("playBias", -kMaxBiasSteps, kMaxBiasSteps, 1, "");
    AddRow(grid, line, "Play position &bias (-64 to 64):", m_playBias.slider, m_playBias.spin,
        m_playBias.value, "Behind", "Ahead");
    m_recordBias = MakeRow("recordBias", -kMaxBiasSteps, kMaxBiasSteps, 1, "");
    AddRow(grid, line, "Re&cord position bias (-64 to 64):", m_recordBias.slider, m_recordBias.spin,
        m_recordBias.value, "Behind", "Ahead");
    grid->setRowStretch(line, 1);
    return page;
}

QWidget* TPreferencesForm::BuildAudioPage(const TPreferenceChoices& choices)
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    int line = 0;
    const auto deviceRow = [&](const char* caption, const std::vector<std::string>& devices) {
        auto* list = new QComboBox(page);
        for (const std::string& device : devices)
            list->addItem(QString::fromStdString(device));
        // An empty caption list still yields one entry, so index 0 exists in both lists.
        if (devices.empty())
            list->addItem("Default device");
        auto* title = new QLabel(caption, page);
        title->setBuddy(list);
        grid->addWidget(title, line, 0);
        grid->addWidget(list, line++, 1, 1, 4);
        return list;
    };
    m_playDevice = deviceRow("&Playback:", choices.playDevices);
    m_recordDevice = deviceRow("&Recording", choices.recordDevices);
    m_buffer = MakeRow("buffer", 1, kMaxBufferSteps, kPreferenceKbStep, " Kb");
    AddRow(grid, line, "&Buffer size (kilobytes)", m_buffer.slider, m_buffer.spin, m_buffer.value);
    m_preload = MakeRow("preload", 1, kMaxPreloadSteps, kPreferenceKbStep, " Kb");
    AddRow(grid, line, "Pre&load size (kilobytes)", m_preload.slider, m_preload.spin, m_preload.value);
    grid->setRowStretch(line, 1);
    return page;
}

TPreferences TPreferencesForm::Values() const
{
    TPreferences values;
    values.arrangerMinutes = m_minutes.slider->value();
    values.tracks = m_tracks.slider->value();
    // Index 0, the default entry, gives -1; index k gives device k - 1.
    values.playDevice = m_playDevice->currentIndex() - 1;
    values.recordDevice = m_recordDevice->currentIndex() - 1;
    values.bufferSteps = m_buffer.slider->value();
    values.preloadSteps = m_preload.slider->value();
    values.playInterpolate = m_playInterpolate->isChecked();
    values.recordInterpolate = m_recordInterpolate->isChecked();
    values.playBias = m_playBias.slider->value();
    values.recordBias = m_recordBias.slider->value();
    return values;
}

void TPreferencesForm::SetValues(const TPreferences& values)
{
    // Values go in through the spin boxes; their valueChanged carries each to its slider and
    // label, and a value outside the row's range is clamped by the spin box.
    m_minutes.spin->setValue(values.arrangerMinutes);
    m_tracks.spin->setValue(values.tracks);
    const auto select = [](QComboBox* list, TVxDeviceId device) {
        const int index = device + 1;
        // Inverse of Values: device number plus one; an index outside the list selects entry 0,
        // the default device.
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : 0);
    };
    select(m_playDevice, values.playDevice);
    select(m_recordDevice, values.recordDevice);
    m_buffer.spin->setValue(values.bufferSteps);
    m_preload.spin->setValue(values.preloadSteps);
    m_playInterpolate->setChecked(values.playInterpolate);
    m_recordInterpolate->setChecked(values.recordInterpolate);
    m_playBias.spin->setValue(values.playBias);
    m_recordBias.spin->setValue(values.recordBias);
}

const TPreferencesForm::TRow* TPreferencesForm::FindRow(const char* row) const
{
    // Rows are matched by the object name MakeRow gave their slider, such as "buffer"; an unknown
    // name gives null.
    for (const TRow* candidate : { &m_minutes, &m_tracks, &m_buffer, &m_preload, &m_playBias, &m_recordBias })
        if (candidate->slider->objectName() == row)
            return candidate;
    return nullptr;
}

QSlider* TPreferencesForm::Slider(const char* row) const
{
    const TRow* found = FindRow(row);
    return found ? found->slider : nullptr;
}

QSpinBox* TPreferencesForm::Spin(const char* row) const
{
    const TRow* found = FindRow(row);
    return found ? found->spin : nullptr;
}

QLabel* TPreferencesForm::ValueLabel(const char* row) const
{
    const TRow* found = FindRow(row);
    return found ? found->value : nullptr;
}

QComboBox* TPreferencesForm::DeviceList(TVxDeviceDirection direction) const
{
    // Any direction other than Output gives the recording list.
    return direction == TVxDeviceDirection::Output ? m_playDevice : m_recordDevice;
}

} // namespace vx
