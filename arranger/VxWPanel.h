#pragma once
// A track of the arrangement as a model: its header values (title, volume, panning, mute, solo,
// drawing switches), the format its samples play at, the length of the time line, and the samples
// that lie on it, owned and ordered by StartTime, never overlapping. The Qt strip that draws a
// track reads this model and forwards the mouse to the arranger.
//
// Threads: the main thread owns and edits a track. While a mix engine plays the track (between
// BeginPlayback and EndPlayback) it reads the samples (SampleCount, Sample and the samples' own
// reading interface) on its thread; the main thread then leaves the sample list as it is
// (asserted) and changes only volume, panning, mute and solo, which are shared values
// (VxShared.h) that playback follows within one buffer. A volume or panning change reshapes the
// samples (TVxSample::RebuildShaping publishes their new lists).
//
// Failures: Sample() with an index outside the list raises EVxListError; everything else answers
// with values (AddSample refuses a sample that does not fit by returning null).

#include "arranger/VxSample.h"
#include "core/VxMainThread.h"
#include "core/VxShared.h"
#include "core/VxWaveFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TVxWavePanel {
public:
    using TNotifyEvent = std::function<void(TVxWavePanel& sender)>;
    /// A stretch of the time line (frames, from ≤ to) whose drawing is out of date.
    using TRangeEvent = std::function<void(TVxWavePanel& sender, std::int32_t from, std::int32_t to)>;

    /// Shortest time line a track accepts (frames).
    static constexpr std::int32_t kMinRangeMaxX = 1;

    /// An empty track: volume 16384, panning 0, no switches, RangeMaxX 60 s at 44100 Hz, the
    /// arrangement's default format (PCM 16 bits stereo 44100 Hz).
    explicit TVxWavePanel(std::string title = {});
    /// Frees the samples (no invalidation, no events).
    ~TVxWavePanel();
    TVxWavePanel(const TVxWavePanel&) = delete;
    TVxWavePanel& operator=(const TVxWavePanel&) = delete;

    /// After samples were added, removed or cleared (the arranger recomputes its counts).
    TNotifyEvent OnChange;
    /// A stretch of the track must be drawn again.
    TRangeEvent OnInvalidate;

    // ---- header values ----

    const std::string& Title() const noexcept { return m_title; }
    void SetTitle(std::string title) { m_title = std::move(title); }
    /// 0 .. 32768, 16384 = unity; held to the range. A change reshapes the samples.
    std::int32_t Volume() const noexcept { return m_volume; }
    void SetVolume(std::int32_t volume);
    /// −32768 .. 32768, 0 = centre; held to the range. A change reshapes the samples.
    std::int32_t Panning() const noexcept { return m_panning; }
    void SetPanning(std::int32_t panning);
    /// The track draws the wave forms of its samples.
    bool WaveForm() const noexcept { return m_waveForm; }
    void SetWaveForm(bool on) noexcept { m_waveForm = on; }
    /// The track draws the volume curves of its samples.
    bool VolumeCurve() const noexcept { return m_volumeCurve; }
    void SetVolumeCurve(bool on) noexcept { m_volumeCurve = on; }
    /// Plain switches; the arranger keeps the mute and solo rules between tracks. Any thread may
    /// read them; they are set on the main thread.
    bool Muted() const noexcept { return m_muted; }
    void SetMuted(bool muted) noexcept
    {
        VX_ASSERT_MAIN_THREAD();
        m_muted = muted;
    }
    bool Solo() const noexcept { return m_solo; }
    void SetSolo(bool solo) noexcept
    {
        VX_ASSERT_MAIN_THREAD();
        m_solo = solo;
    }
    /// The samples show and edit their volume curve; a change reshapes the samples.
    bool EditMode() const noexcept { return m_editMode; }
    void SetEditMode(bool editMode);
    /// Free number of the owner (the arranger stores the track's index here).
    int Tag() const noexcept { return m_tag; }
    void SetTag(int tag) noexcept { m_tag = tag; }

    /// The format the track's samples play at (their output format); setting it passes it on to
    /// every sample.
    const TVxWaveFormat& WaveFormat() const noexcept { return m_format; }
    void SetWaveFormat(const TVxWaveFormat& format);
    /// Length of the time line in frames (≥ kMinRangeMaxX); every sample must end before it.
    std::int32_t RangeMaxX() const noexcept { return m_rangeMaxX; }
    void SetRangeMaxX(std::int32_t frames) noexcept;

    // ---- samples ----

    std::int32_t SampleCount() const noexcept { return static_cast<std::int32_t>(m_samples.size()); }
    /// The sample at `index` (0 .. SampleCount() − 1, else EVxListError), owned by the track.
    TVxSample& Sample(std::int32_t index);
    const TVxSample& Sample(std::int32_t index) const;
    /// Index of `sample` on this track, −1 when it is not one of the track's samples.
    std::int32_t IndexOf(const TVxSample* sample) const noexcept;

    /// Index of the first sample whose StartTime ≥ position; SampleCount() when none; −1 for an
    /// empty track. A binary search.
    std::int32_t IndexForPosition(std::int32_t position) const noexcept;
    /// Index of the sample that covers `position` (StartTime ≤ position < end time), −1 for none.
    std::int32_t SampleAt(std::int32_t position) const noexcept;
    /// StartTime of the first sample that starts after `sample` begins (other than `sample`), −1
    /// for none.
    std::int32_t NextSampleStart(const TVxSample& sample) const noexcept;

    /// True when `sample` fits: no other sample starts inside it or covers its start, and it ends
    /// before RangeMaxX(). The sample at `ignoreIndex` (a sample being moved on this track) is left
    /// out of the test.
    bool CanAccept(const TVxSample& sample, std::int32_t ignoreIndex = -1) const noexcept;
    /// Adds a copy of `sample` in order when it fits (null otherwise, nothing changes). `sample`
    /// takes the track's format as its output format first; the copy belongs to the track, is
    /// never selected unless `sample` was (a selected sample stays selected on the track), gets
    /// its playback shaping built, its range invalidated and OnChange fired. Returns the copy.
    /// EVxWaveError when the copy cannot load the file.
    TVxSample* AddSample(TVxSample& sample);
    /// Places `sample` itself on the track as AddSample places its copy (null, and `sample` freed,
    /// when it does not fit). For a loader that made the sample for the track: no copy, so its file
    /// is not read again.
    TVxSample* AdoptSample(std::unique_ptr<TVxSample> sample);
    /// Removes and frees the sample at `index` (EVxListError outside the list), invalidates the
    /// range it covered and fires OnChange.
    void RemoveSample(std::int32_t index);
    /// Removes every sample; one invalidation of the whole track and one OnChange.
    void ClearSamples();
    /// After the times of the sample at `index` were changed in place (trim, split, the Cutter's
    /// return): moves it to its place in the order, rebuilds its shaping and invalidates
    /// `oldFrom` .. `oldTo` and its new range. Returns its new index. Whether it overlaps a
    /// neighbour is the caller's to check first (CanAccept with the index ignored).
    std::int32_t RepositionSample(std::int32_t index, std::int32_t oldFrom, std::int32_t oldTo);

    // ---- selection ----

    /// Selects every sample that overlaps from .. to (frames, either order) and unselects the
    /// others.
    void SelectRange(std::int32_t from, std::int32_t to);
    /// Selects or unselects every sample.
    void SelectAll(bool selected);
    std::int32_t SelectedCount() const noexcept;

    // ---- playback ----

    /// Rebuilds the playback shaping of every sample (see TVxSample::RebuildShaping).
    void RebuildShaping();
    /// A mix engine starts / stops reading the track's samples (counted; main thread). While it
    /// reads, the sample list and the samples' times, looping and files must not change.
    void BeginPlayback() noexcept;
    void EndPlayback() noexcept;
    bool InPlayback() const noexcept { return m_playbackReaders > 0; }

private:
    /// Puts a sample that fits at its place in the order; returns it.
    TVxSample* Insert(std::unique_ptr<TVxSample> sample);
    void Invalidate(std::int32_t from, std::int32_t to);
    void Changed();

    std::string m_title;
    TVxSharedValue<std::int32_t> m_volume = TVxSample::kUnityVolume;
    TVxSharedValue<std::int32_t> m_panning = 0;
    bool m_waveForm = false;
    bool m_volumeCurve = false;
    TVxSharedValue<bool> m_muted = false;
    TVxSharedValue<bool> m_solo = false;
    int m_playbackReaders = 0;
    bool m_editMode = false;
    int m_tag = 0;
    TVxWaveFormat m_format;
    std::int32_t m_rangeMaxX;
    std::vector<std::unique_ptr<TVxSample>> m_samples;
};

} // namespace vx
