/*
 * Keeps a track's samples, each owned by the track, in a vector sorted by start time, and hands
 * out their positions, neighbours and selection. New samples pass through CanAccept, which refuses
 * any that would overlap another or reach the track's RangeMaxX. Accepted samples go through
 * Insert, which links them to the track, places them by binary search and rebuilds their shaping.
 * A change of the track's volume, panning or edit mode rebuilds the shaping of every sample. Edits
 * run on the main thread and assert that no playback reader is counted; OnInvalidate and OnChange,
 * when set, report the touched time range and list changes.
 */
#include "arranger/VxWPanel.h"

#include "core/VxRecordList.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace vx {

namespace {

/// The arrangement's default: one minute at 44100 Hz.
constexpr std::int32_t kDefaultRangeMaxX = 60 * 44100;

} // namespace

TVxWavePanel::TVxWavePanel(std::string title)
    : m_title(std::move(title))
    , m_format(BuildPCMFormat(16, 2, 44100))
    , m_rangeMaxX(kDefaultRangeMaxX)
{
}

TVxWavePanel::~TVxWavePanel()
{
    // A track going away tells nobody; the samples go with it.
    OnChange = nullptr;
    OnInvalidate = nullptr;
    m_samples.clear();
}

// ---- header values ----------------------------------------------------------------------------------

void TVxWavePanel::SetVolume(std::int32_t volume)
{
    VX_ASSERT_MAIN_THREAD();
    // Volume is held to 0 .. 32768, and an unchanged value returns early so that no sample's
    // shaping is rebuilt for nothing.
    volume = std::clamp(volume, 0, TVxSample::kMaxVolume);
    if (volume == m_volume)
        return;
    m_volume = volume;
    RebuildShaping();
}

void TVxWavePanel::SetPanning(std::int32_t panning)
{
    VX_ASSERT_MAIN_THREAD();
    // Panning is held to −32768 .. 32768; the track's panning enters every sample's shaping list,
    // so each is rebuilt.
    panning = std::clamp(panning, -TVxSample::kMaxPanning, TVxSample::kMaxPanning);
    if (panning == m_panning)
        return;
    m_panning = panning;
    RebuildShaping();
}

void TVxWavePanel::SetEditMode(bool editMode)
{
    if (editMode == m_editMode)
        return;
    m_editMode = editMode;
    RebuildShaping();
}

void TVxWavePanel::SetWaveFormat(const TVxWaveFormat& format)
{
    m_format = format;
    // Samples already on the track take the new format at once; later ones get it in AddSample or
    // AdoptSample.
    for (const auto& sample : m_samples)
        sample->SetOutputFormat(m_format);
}

void TVxWavePanel::SetRangeMaxX(std::int32_t frames) noexcept
{
    // The range never drops below kMinRangeMaxX; samples already placed are not checked against
    // the new limit.
    m_rangeMaxX = std::max(frames, kMinRangeMaxX);
}

// ---- samples ----------------------------------------------------------------------------------------

TVxSample& TVxWavePanel::Sample(std::int32_t index)
{
    if (index < 0 || index >= SampleCount())
        RaiseListIndexError(index);
    return *m_samples[static_cast<std::size_t>(index)];
}

const TVxSample& TVxWavePanel::Sample(std::int32_t index) const
{
    if (index < 0 || index >= SampleCount())
        RaiseListIndexError(index);
    return *m_samples[static_cast<std::size_t>(index)];
}

std::int32_t TVxWavePanel::IndexOf(const TVxSample* sample) const noexcept
{
    // Matches by pointer identity, so a copy of a track sample is not found and gives −1.
    const auto found = std::find_if(
        m_samples.begin(), m_samples.end(), [sample](const auto& owned) { return owned.get() == sample; });
    return found == m_samples.end() ? -1 : static_cast<std::int32_t>(found - m_samples.begin());
}

std::int32_t TVxWavePanel::IndexForPosition(std::int32_t position) const noexcept
{
    if (m_samples.empty())
        return -1;
    // The binary search needs the list sorted by start time. It gives the first sample starting at
    // or after `position`, or SampleCount() when all start before it. With starts 0, 100 and 200,
    // position 150 gives 2 and position 100 gives 1.
    const auto found = std::partition_point(
        m_samples.begin(), m_samples.end(), [position](const auto& s) { return s->StartTime() < position; });
    return static_cast<std::int32_t>(found - m_samples.begin());
}

std::int32_t TVxWavePanel::SampleAt(std::int32_t position) const noexcept
{
    const std::int32_t index = IndexForPosition(position);
    if (index < 0)
        return -1;
    // The index is that of the first sample starting at or after the position: a sample that
    // starts exactly there covers the position itself (its first frame belongs to it).
    for (std::int32_t i = index;
         i < SampleCount() && m_samples[static_cast<std::size_t>(i)]->StartTime() == position; ++i)
        if (m_samples[static_cast<std::size_t>(i)]->Covers(position))
            return i;
    // Samples never overlap, so only the sample just before the index can reach over the position:
    // starts 0 (end 120) and 200 with position 100 give index 1, then sample 0.
    if (index >= 1 && m_samples[static_cast<std::size_t>(index - 1)]->Covers(position))
        return index - 1;
    return -1;
}

std::int32_t TVxWavePanel::NextSampleStart(const TVxSample& sample) const noexcept
{
    // A sample on the track takes the next one in the list; any other takes the first sample
    // starting strictly after its own start. −1 means none follows.
    const std::int32_t own = IndexOf(&sample);
    if (own >= 0)
        return own + 1 < SampleCount() ? m_samples[static_cast<std::size_t>(own + 1)]->StartTime() : -1;
    const std::int32_t start = sample.StartTime();
    const auto found = std::partition_point(
        m_samples.begin(), m_samples.end(), [start](const auto& s) { return s->StartTime() <= start; });
    return found == m_samples.end() ? -1 : (*found)->StartTime();
}

bool TVxWavePanel::CanAccept(const TVxSample& sample, std::int32_t ignoreIndex) const noexcept
{
    const std::int32_t start = sample.StartTime();
    const std::int32_t end = sample.EndTime();
    // The end must stay below RangeMaxX.
    if (end >= m_rangeMaxX)
        return false;
    // `first` and `last` are the first samples starting at or after the start and the end, so
    // indices in between start inside [start, end). With starts 0, 100 and 300, a sample from 50
    // to 250 gives 1 and 2, and sample 1 refuses it unless it is `ignoreIndex`. The max with 0
    // covers an empty list.
    const std::int32_t first = std::max(IndexForPosition(start), 0);
    const std::int32_t last = std::max(IndexForPosition(end), 0);
    // No other sample may start inside [start, end) ...
    for (std::int32_t i = first; i < last; ++i)
        if (i != ignoreIndex)
            return false;
    // ... nor cover its start: samples do not overlap, so only the nearest one before can.
    for (std::int32_t i = std::min(first, SampleCount()); i < SampleCount(); ++i) {
        // Only samples starting exactly at `start` can cover it from `first` on; one of zero
        // length covers nothing and does not block.
        if (m_samples[static_cast<std::size_t>(i)]->StartTime() != start)
            break;
        if (i != ignoreIndex && m_samples[static_cast<std::size_t>(i)]->Covers(start))
            return false;
    }
    // The nearest earlier sample other than `ignoreIndex` decides, since no older one can reach
    // past it.
    for (std::int32_t i = first - 1; i >= 0; --i) {
        if (i == ignoreIndex)
            continue;
        return !m_samples[static_cast<std::size_t>(i)]->Covers(start);
    }
    return true;
}

TVxSample* TVxWavePanel::AddSample(TVxSample& sample)
{
    VX_ASSERT_MAIN_THREAD();
    assert(!InPlayback());
    if (!CanAccept(sample))
        return nullptr;
    sample.SetOutputFormat(m_format);
    // The track stores its own copy; the caller keeps its sample. Assign never copies the
    // selection, hence the next step.
    auto copy = std::make_unique<TVxSample>();
    copy->Assign(sample);
    // The copy of a selected sample stays selected on the track (a loaded project keeps its
    // selection).
    copy->SetSelected(sample.Selected());
    return Insert(std::move(copy));
}

TVxSample* TVxWavePanel::AdoptSample(std::unique_ptr<TVxSample> sample)
{
    // A refused sample is destroyed here when `sample` goes out of scope.
    if (!sample || !CanAccept(*sample))
        return nullptr;
    sample->SetOutputFormat(m_format);
    return Insert(std::move(sample));
}

TVxSample* TVxWavePanel::Insert(std::unique_ptr<TVxSample> sample)
{
    sample->SetTrack(this);
    TVxSample* added = sample.get();
    const std::int32_t index = IndexForPosition(added->StartTime());
    // IndexForPosition gives −1 only for an empty list, so the sample is then appended.
    const auto at = index < 0 || index > SampleCount() ? m_samples.end() : m_samples.begin() + index;
    m_samples.insert(at, std::move(sample));
    // The rebuild follows SetTrack, so the shaping takes in the track's volume and panning rather
    // than those of a free sample.
    added->RebuildShaping();
    Invalidate(added->StartTime(), added->EndTime());
    Changed();
    return added;
}

void TVxWavePanel::RemoveSample(std::int32_t index)
{
    VX_ASSERT_MAIN_THREAD();
    assert(!InPlayback());
    TVxSample& sample = Sample(index);
    const std::int32_t from = sample.StartTime();
    const std::int32_t to = sample.EndTime();
    sample.SetSelected(false);
    sample.UnlinkDisplayData();
    // Erasing destroys the sample, so its start and end were read before.
    m_samples.erase(m_samples.begin() + index);
    Invalidate(from, to);
    Changed();
}

void TVxWavePanel::ClearSamples()
{
    VX_ASSERT_MAIN_THREAD();
    assert(!InPlayback());
    if (m_samples.empty())
        return;
    m_samples.clear();
    // The whole range up to RangeMaxX is repainted, as the samples' extents are gone.
    Invalidate(0, m_rangeMaxX);
    Changed();
}

// Called after a sample's times changed: it is taken out and put back at its sorted place, and
// both its old extent (`oldFrom`, `oldTo`) and its new one are repainted. Returns the new index;
// OnChange is not called.
std::int32_t TVxWavePanel::RepositionSample(std::int32_t index, std::int32_t oldFrom, std::int32_t oldTo)
{
    VX_ASSERT_MAIN_THREAD();
    assert(!InPlayback());
    Sample(index); // range check
    std::unique_ptr<TVxSample> owned = std::move(m_samples[static_cast<std::size_t>(index)]);
    m_samples.erase(m_samples.begin() + index);
    TVxSample* sample = owned.get();
    const std::int32_t start = sample->StartTime();
    // A sample whose start equals others' is placed before them.
    const auto at = std::partition_point(
        m_samples.begin(), m_samples.end(), [start](const auto& s) { return s->StartTime() < start; });
    const auto placed = m_samples.insert(at, std::move(owned));
    sample->RebuildShaping();
    Invalidate(oldFrom, oldTo);
    Invalidate(sample->StartTime(), sample->EndTime());
    return static_cast<std::int32_t>(placed - m_samples.begin());
}

// ---- selection --------------------------------------------------------------------------------------

void TVxWavePanel::SelectRange(std::int32_t from, std::int32_t to)
{
    // Selects the samples overlapping [from, to]: with from 100 and to 200, a sample from 150 to
    // 300 is selected, one from 50 to 100 is not, since its end is exclusive.
    if (from > to)
        std::swap(from, to);
    for (const auto& sample : m_samples)
        sample->SetSelected(sample->StartTime() <= to && sample->EndTime() > from);
}

void TVxWavePanel::SelectAll(bool selected)
{
    for (const auto& sample : m_samples)
        sample->SetSelected(selected);
}

std::int32_t TVxWavePanel::SelectedCount() const noexcept
{
    return static_cast<std::int32_t>(
        std::count_if(m_samples.begin(), m_samples.end(), [](const auto& s) { return s->Selected(); }));
}

// ---- playback ---------------------------------------------------------------------------------------

void TVxWavePanel::BeginPlayback() noexcept
{
    VX_ASSERT_MAIN_THREAD();
    // A count, so several readers may play the track at once.
    ++m_playbackReaders;
}

void TVxWavePanel::EndPlayback() noexcept
{
    VX_ASSERT_MAIN_THREAD();
    assert(m_playbackReaders > 0);
    // Held at 0 when the assertion is compiled out.
    m_playbackReaders = std::max(m_playbackReaders - 1, 0);
}

void TVxWavePanel::RebuildShaping()
{
    for (const auto& sample : m_samples)
        sample->RebuildShaping();
}

void TVxWavePanel::Invalidate(std::int32_t from, std::int32_t to)
{
    // The bounds are sorted, so callers may pass them in either order.
    if (OnInvalidate)
        OnInvalidate(*this, std::min(from, to), std::max(from, to));
}

void TVxWavePanel::Changed()
{
    if (OnChange)
        OnChange(*this);
}

} // namespace vx
