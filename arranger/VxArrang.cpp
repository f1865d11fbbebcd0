// The arranger's tracks, format, time line, locator and markers, switches and sample management.

#include "arranger/VxArrang.h"

#include "core/VxDispBuild.h"
#include "core/VxEnhWav.h"
#include "core/VxMainThread.h"
#include "core/VxSafeFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace vx {

namespace {

// Only 16-bit stereo PCM at 11025, 22050 or 44100 Hz passes; a missing format is rejected before
// its header is read.
bool IsArrangerFormat(const TVxWaveFormat& format)
{
    if (format.IsMissing())
        return false;
    const TWaveFormatEx& h = format.Header();
    const std::uint32_t rate = h.nSamplesPerSec;
    return h.wFormatTag == kWaveFormatPCM && h.wBitsPerSample == 16 && h.nChannels == 2
        && (rate == 11025 || rate == 22050 || rate == 44100);
}

// Any rate other than the two lower ones maps to sr44100; here it is only called with a rate
// IsArrangerFormat accepted.
TVxSampleRate RateOf(std::uint32_t hz)
{
    if (hz == 11025)
        return TVxSampleRate::sr11025;
    if (hz == 22050)
        return TVxSampleRate::sr22050;
    return TVxSampleRate::sr44100;
}

/// The file name after the last folder separator ("/" or a Windows "\").
std::string BareName(const std::string& path)
{
    // Both separators are searched, so either path style gives the bare name; a path without
    // either comes back whole.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string UpperCase(std::string text)
{
    // Through unsigned char, so bytes above 127 do not reach toupper as negative values.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Events are optional; an empty one is skipped.
void Fire(const std::function<void()>& event)
{
    if (event)
        event();
}

} // namespace

// The body runs after m_format is set, so MinRangeMaxX converts through the default 44100 Hz
// format; marker B starts at the end of that minimal range. SetNumTracks runs last, so each new
// track takes the format and range already set.
TVxArranger::TVxArranger(int numTracks)
    : m_format(BuildPCMFormat(16, 2, SampleRateToHz(TVxSampleRate::sr44100)))
    , m_work(std::make_unique<TVxSample>())
{
    // Any change of the marker list reaches both the outside event and a redraw.
    m_markers.OnChange = [this](TVxMarkerList&) {
        Fire(OnMarkerlistChanged);
        Redraw();
    };
    m_rangeMaxX = MinRangeMaxX();
    m_markerB = m_rangeMaxX;
    m_work->SetOutputFormat(m_format);
    SetNumTracks(numTracks);
}

TVxArranger::~TVxArranger()
{
    // The tracks tell nobody when they go; drop them before the state their events reach.
    m_tracks.clear();
}

void TVxArranger::InvalidateTrack(int track, std::int32_t from, std::int32_t to)
{
    if (OnTrackInvalidate)
        OnTrackInvalidate(track, from, to);
}

// Null and duplicate listeners are ignored, so each is told once per change.
void TVxArranger::AddListener(TVxArrangerListener* listener)
{
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void TVxArranger::RemoveListener(TVxArrangerListener* listener) noexcept
{
    // Removes every copy; a pointer never added changes nothing.
    std::erase(m_listeners, listener);
}

template <class F> void TVxArranger::Notify(F call)
{
    // Checked before any listener is called.
    RequireMainThread("the arrangement's views");
    // A copy: a listener may remove itself while it is told.
    const std::vector<TVxArrangerListener*> listeners = m_listeners;
    for (TVxArrangerListener* listener : listeners)
        call(*listener);
}

// ---- tracks -------------------------------------------------------------------------------------

void TVxArranger::AddTrack()
{
    // The new track's position becomes its tag, which OnInvalidate reports as the track number.
    // This holds while tracks are only appended and removed from the end, as SetNumTracks does.
    const int index = NumTracks();
    auto track = std::make_unique<TVxWavePanel>("Track " + std::to_string(index + 1));
    track->SetTag(index);
    track->SetWaveFormat(m_format);
    track->SetRangeMaxX(m_rangeMaxX);
    track->SetEditMode(m_editMode);
    // Any sample change on a track recounts every track.
    track->OnChange = [this](TVxWavePanel&) { TrackChanged(); };
    track->OnInvalidate = [this](TVxWavePanel& sender, std::int32_t from, std::int32_t to) {
        if (OnTrackInvalidate)
            OnTrackInvalidate(sender.Tag(), from, to);
    };
    m_tracks.push_back(std::move(track));
}

void TVxArranger::SetNumTracks(int count)
{
    // Counts outside kMinTracks..kMaxTracks are held to those limits. Removing tracks drops their
    // samples, so the total is recounted, and TrackChanged fires only when it differs.
    count = std::clamp(count, kMinTracks, kMaxTracks);
    while (NumTracks() < count)
        AddTrack();
    while (NumTracks() > count)
        m_tracks.pop_back();
    std::int32_t total = 0;
    for (const auto& track : m_tracks)
        total += track->SampleCount();
    if (total != m_sampleCount)
        TrackChanged();
    // Listeners hear of the track count even when it did not change.
    Notify([](TVxArrangerListener& listener) { listener.TracksChanged(); });
    Redraw();
}

void TVxArranger::CheckTrackIndex(int index) const
{
    // Out-of-range indexes throw instead of reaching the vector.
    if (index < 0 || index >= NumTracks())
        throw EVxListError("List index out of bounds (" + std::to_string(index) + ")");
}

TVxWavePanel& TVxArranger::Track(int index)
{
    CheckTrackIndex(index);
    return *m_tracks[static_cast<std::size_t>(index)];
}

const TVxWavePanel& TVxArranger::Track(int index) const
{
    CheckTrackIndex(index);
    return *m_tracks[static_cast<std::size_t>(index)];
}

void TVxArranger::TrackChanged()
{
    RequireMainThread("a change of the arrangement's samples");
    // The count is rebuilt from every track rather than adjusted, so it cannot drift from the
    // tracks' own counts.
    std::int32_t total = 0;
    for (const auto& track : m_tracks)
        total += track->SampleCount();
    m_sampleCount = total;
    Notify([](TVxArrangerListener& listener) { listener.SamplesChanged(); });
    Fire(OnCountChanged);
}

void TVxArranger::Redraw()
{
    // Every setter of the model ends here: the model belongs to the main thread.
    RequireMainThread("a setter of the arrangement");
    Fire(OnRedraw);
}

void TVxArranger::LineMoved(std::int32_t from, std::int32_t to)
{
    // Without OnLineMoved the whole view redraws. With it only the moved line is reported, and
    // nothing is reported when the value did not change.
    if (!OnLineMoved) {
        Redraw();
        return;
    }
    RequireMainThread("a setter of the arrangement");
    if (from != to)
        OnLineMoved(from, to);
}

std::string TVxArranger::TrackTitle(int index) const
{
    return Track(index).Title();
}
void TVxArranger::SetTrackTitle(int index, std::string title)
{
    Track(index).SetTitle(std::move(title));
    Redraw();
}
std::int32_t TVxArranger::TrackVolume(int index) const
{
    return Track(index).Volume();
}
void TVxArranger::SetTrackVolume(int index, std::int32_t volume)
{
    Track(index).SetVolume(volume);
}
std::int32_t TVxArranger::TrackPanning(int index) const
{
    return Track(index).Panning();
}
void TVxArranger::SetTrackPanning(int index, std::int32_t panning)
{
    Track(index).SetPanning(panning);
}
bool TVxArranger::TrackWaveForm(int index) const
{
    return Track(index).WaveForm();
}
void TVxArranger::SetTrackWaveForm(int index, bool on)
{
    Track(index).SetWaveForm(on);
    Redraw();
}
bool TVxArranger::TrackVolumeCurve(int index) const
{
    return Track(index).VolumeCurve();
}
void TVxArranger::SetTrackVolumeCurve(int index, bool on)
{
    Track(index).SetVolumeCurve(on);
    Redraw();
}
bool TVxArranger::TrackMuted(int index) const
{
    return Track(index).Muted();
}
bool TVxArranger::TrackSolo(int index) const
{
    return Track(index).Solo();
}

void TVxArranger::SetTrackMuted(int index, bool muted)
{
    TVxWavePanel& track = Track(index);
    // Unmuting a track ends every solo, its own included.
    const bool unmuting = track.Muted() && !muted;
    track.SetMuted(muted);
    if (unmuting)
        for (const auto& other : m_tracks)
            other->SetSolo(false);
    Redraw();
}

void TVxArranger::SetTrackSolo(int index, bool solo)
{
    TVxWavePanel& track = Track(index);
    // Setting the same solo state again returns early, so the other tracks keep their mute state.
    if (track.Solo() == solo)
        return;
    track.SetSolo(solo);
    if (solo)
        track.SetMuted(false);
    // Turning solo on mutes every other track, and turning it off unmutes them all; after the call
    // at most one track is solo.
    for (const auto& other : m_tracks) {
        if (other.get() == &track)
            continue;
        other->SetSolo(false);
        other->SetMuted(solo);
    }
    Redraw();
}

// ---- format and time line -----------------------------------------------------------------------

void TVxArranger::SetWaveFormat(const TVxWaveFormat& format)
{
    // A rejected format throws before anything changes.
    if (!IsArrangerFormat(format))
        throw EVxArrangerError(kInvalidWaveFormatText);
    const std::uint32_t hz = format.Header().nSamplesPerSec;
    // The canonical record: a stray block size or byte rate must not reach the conversions.
    m_format = BuildPCMFormat(16, 2, static_cast<int>(hz));
    m_sampleRate = RateOf(hz);
    for (const auto& track : m_tracks)
        track->SetWaveFormat(m_format);
    m_work->SetOutputFormat(m_format);
    // Re-clamps the range, whose limits are milliseconds converted through the new format.
    SetRangeMaxX(m_rangeMaxX);
    Redraw();
}

void TVxArranger::SetSampleRate(TVxSampleRate rate)
{
    SetWaveFormat(BuildPCMFormat(16, 2, SampleRateToHz(rate)));
}

std::int32_t TVxArranger::SamplesToMs(std::int32_t samples) const
{
    // Conversions go through the current format, so results follow the sample rate.
    return SamplesToTime(m_format.Header(), samples);
}
std::int32_t TVxArranger::MsToSamples(std::int32_t ms) const
{
    return TimeToSamples(m_format.Header(), ms);
}
std::int32_t TVxArranger::MinRangeMaxX() const
{
    return MsToSamples(kMinRangeMs);
}
std::int32_t TVxArranger::MaxRangeMaxX() const
{
    return MsToSamples(kMaxRangeMs);
}

void TVxArranger::SetRangeMaxX(std::int32_t samples)
{
    // Tracks get the value even when it did not change, but listeners and markers react only to a
    // change.
    samples = std::clamp(samples, MinRangeMaxX(), MaxRangeMaxX());
    const bool changed = samples != m_rangeMaxX;
    m_rangeMaxX = samples;
    for (const auto& track : m_tracks)
        track->SetRangeMaxX(samples);
    if (changed) {
        Notify([](TVxArrangerListener& listener) { listener.TimeLineChanged(); });
        // With markers in use, a new time line resets them to the whole range.
        if (m_useMarkers) {
            SetMarkerA(0);
            SetMarkerB(m_rangeMaxX);
        }
    }
    Redraw();
}

// ---- locator and markers ------------------------------------------------------------------------

void TVxArranger::SetLocator(std::int32_t value)
{
    VX_ASSERT_MAIN_THREAD();
    const std::int32_t old = m_locator;
    m_locator = value;
    // LineMoved hands both the old and the new value to OnLineMoved.
    LineMoved(old, value);
}

void TVxArranger::SetMarkerA(std::int32_t value)
{
    VX_ASSERT_MAIN_THREAD();
    m_markerA = value;
    Redraw();
}

void TVxArranger::SetMarkerB(std::int32_t value)
{
    VX_ASSERT_MAIN_THREAD();
    m_markerB = value;
    Redraw();
}

void TVxArranger::FireTimeInfo(std::int32_t value)
{
    // Negative values are not reported.
    if (value >= 0 && OnTimeInfo)
        OnTimeInfo(SamplesToMs(value));
}

void TVxArranger::LocatorMoved(std::int32_t value)
{
    // The setter runs first, so handlers see the new value.
    SetLocator(value);
    FireTimeInfo(value);
    if (OnLocatorChanged)
        OnLocatorChanged(value);
}

void TVxArranger::MarkerAMoved(std::int32_t value)
{
    SetMarkerA(value);
    FireTimeInfo(value);
    if (OnMarkerAChanged)
        OnMarkerAChanged(value);
    if (OnMarkersChanged)
        OnMarkersChanged(TVxMarkerChange::MarkerA, m_markerA, m_markerB);
}

void TVxArranger::MarkerBMoved(std::int32_t value)
{
    SetMarkerB(value);
    FireTimeInfo(value);
    if (OnMarkerBChanged)
        OnMarkerBChanged(value);
    if (OnMarkersChanged)
        OnMarkersChanged(TVxMarkerChange::MarkerB, m_markerA, m_markerB);
}

void TVxArranger::MarkersMoved(std::int32_t a, std::int32_t b)
{
    // B moves before A. Each fires OnMarkersChanged with both current values, so the first event
    // carries the new B with the old A.
    MarkerBMoved(b);
    MarkerAMoved(a);
}

void TVxArranger::SetHelpLocator(std::int32_t value)
{
    // Reports its time and moves like the locator, but fires no change event of its own.
    const std::int32_t old = m_helpLocator;
    m_helpLocator = value;
    FireTimeInfo(value);
    LineMoved(old, value);
}

// ---- switches -----------------------------------------------------------------------------------

void TVxArranger::SetEditMode(bool on)
{
    // Only a real change reaches tracks and listeners.
    if (on == m_editMode)
        return;
    m_editMode = on;
    for (const auto& track : m_tracks)
        track->SetEditMode(on);
    Notify([](TVxArrangerListener& listener) { listener.EditModeChanged(); });
    Redraw();
}

void TVxArranger::SetUseMarkers(bool on)
{
    // Markers reset to the whole range only when switching on, not on every call.
    const bool switchedOn = on && !m_useMarkers;
    m_useMarkers = on;
    if (switchedOn) {
        SetMarkerA(0);
        SetMarkerB(m_rangeMaxX);
    }
    Redraw();
}

void TVxArranger::SetGridWidthX(float samples)
{
    // Zero, negative, infinite and NaN widths all fail the test (NaN compares false) and fall back
    // to 1 sample, so the stored width is always positive and finite.
    m_gridWidthX = samples > 0.0f && std::isfinite(samples) ? samples : 1.0f;
    Redraw();
}

void TVxArranger::SetSnapRange(int pixels)
{
    // Held to 0..kMaxSnapRange; unlike the drawing switches it does not redraw.
    m_snapRange = std::clamp(pixels, 0, kMaxSnapRange);
}

void TVxArranger::SetSpikes(bool on)
{
    m_spikes = on;
    Redraw();
}
void TVxArranger::SetAlpin(bool on)
{
    m_alpin = on;
    Redraw();
}
void TVxArranger::SetDrawGridX(bool on)
{
    m_drawGridX = on;
    Redraw();
}
void TVxArranger::SetHelpLocatorColor(std::uint32_t color)
{
    m_helpLocatorColor = color;
    Redraw();
}
void TVxArranger::SetLocatorColor(std::uint32_t color)
{
    m_locatorColor = color;
    Redraw();
}
void TVxArranger::SetMarkerAColor(std::uint32_t color)
{
    m_markerAColor = color;
    Redraw();
}
void TVxArranger::SetMarkerBColor(std::uint32_t color)
{
    m_markerBColor = color;
    Redraw();
}
void TVxArranger::SetGridColor(std::uint32_t color)
{
    m_gridColor = color;
    Redraw();
}

void TVxArranger::SetLoopMarkers(bool on) noexcept
{
    VX_ASSERT_MAIN_THREAD();
    // Stored without a redraw.
    m_loopMarkers = on;
}

void TVxArranger::SetMasterVolume(std::int32_t volume) noexcept
{
    VX_ASSERT_MAIN_THREAD();
    m_masterVolume = std::clamp(volume, 0, TVxSample::kMaxVolume);
}

void TVxArranger::SetMasterPanning(std::int32_t panning) noexcept
{
    VX_ASSERT_MAIN_THREAD();
    m_masterPanning = std::clamp(panning, -TVxSample::kMaxPanning, TVxSample::kMaxPanning);
}

// ---- samples ------------------------------------------------------------------------------------

void TVxArranger::ClearSamples()
{
    for (const auto& track : m_tracks)
        track->ClearSamples();
    Redraw();
}

void TVxArranger::SelectAll(bool selected)
{
    for (const auto& track : m_tracks)
        track->SelectAll(selected);
    Redraw();
}

void TVxArranger::RemoveSelected()
{
    // Each track is walked from its end, so removing index i leaves the unvisited indexes below it
    // in place.
    for (const auto& track : m_tracks)
        for (std::int32_t i = track->SampleCount() - 1; i >= 0; --i)
            if (track->Sample(i).Selected())
                track->RemoveSample(i);
    Redraw();
}

// Tracks in order, and each track's samples by index.
void TVxArranger::ForEachSample(const std::function<void(const TVxSample&)>& visit) const
{
    for (const auto& track : m_tracks)
        for (std::int32_t i = 0; i < track->SampleCount(); ++i)
            visit(track->Sample(i));
}

int TVxArranger::FileUseCount(const std::string& fileName, bool fullPath) const
{
    // With fullPath false both sides are cut to bare names, so the same name in different folders
    // counts; SameText decides equality.
    const std::string wanted = fullPath ? fileName : BareName(fileName);
    int count = 0;
    ForEachSample([&](const TVxSample& sample) {
        const std::string name = fullPath ? sample.FileName() : BareName(sample.FileName());
        if (SameText(name, wanted))
            ++count;
    });
    return count;
}

bool TVxArranger::FileIsUsed(const std::string& fileName) const
{
    return FileUseCount(fileName, true) >= 1;
}

bool TVxArranger::TitleIsUsed(const std::string& title) const
{
    bool used = false;
    // Titles are compared with ==, unlike the SameText test of file names.
    ForEachSample([&](const TVxSample& sample) { used = used || sample.Title() == title; });
    return used;
}

bool TVxArranger::UsesFile(const std::string& path) const
{
    bool used = false;
    ForEachSample([&](const TVxSample& sample) {
        // IsSameFile is asked only when the strings differ.
        used = used || sample.FileName() == path || IsSameFile(sample.FileName(), path);
    });
    return used;
}

std::string TVxArranger::MakeUniqueTitle(const TVxSample& sample) const
{
    // Example: for "drums/kick.wav" the base is "KICK.WAV"; with two samples of that name in use,
    // the first title tried is "KICK.WAV-2".
    const std::string base = UpperCase(BareName(sample.FileName()));
    const int sameFile = FileUseCount(sample.FileName(), false);
    // The bare title is kept only when no sample uses a file of that name and no sample carries
    // that title.
    if (sameFile == 0 && !TitleIsUsed(base))
        return base;
    // Each pass finds one title in use; there are only SampleCount() of them.
    for (int k = sameFile == 0 ? 1 : sameFile;; ++k) {
        std::string title = base + "-" + std::to_string(k);
        if (!TitleIsUsed(title))
            return title;
    }
}

bool TVxArranger::CanUseFile(const std::string& fileName)
{
    // Sets the name on m_work to read its rate; m_work keeps that name until PrepareSample
    // replaces the object.
    m_work->SetFileName(fileName);
    const int rate = m_work->SampleRate();
    return rate == 11025 || rate == 22050 || rate == 44100;
}

TVxSample& TVxArranger::PrepareSample(const std::string& fileName)
{
    // A fresh object: nothing of an earlier work sample (cuts, curve, volume, title) carries over.
    m_work = std::make_unique<TVxSample>();
    m_work->SetOutputFormat(m_format);
    m_work->SetFileName(fileName);
    // The title is made after the file name is set, since MakeUniqueTitle reads the name from the
    // sample.
    m_work->SetTitle(MakeUniqueTitle(*m_work));
    // The whole file is used: from position 0 to its data size, with the fade-out time placed on
    // the end time.
    m_work->SetStartPos(0);
    m_work->SetEndPos(m_work->DataSize());
    m_work->SetTimes(0, 0, -1, -1);
    m_work->SetFadeOutTime(m_work->EndTime());
    return *m_work;
}

TVxSample* TVxArranger::InsertSample(TVxSample& sample, int track)
{
    // An invalid track gives null instead of the throw of Track().
    if (track < 0 || track >= NumTracks())
        return nullptr;
    // A title the user gave is kept; any other is replaced by a unique one.
    if (!sample.UserTitle())
        sample.SetTitle(MakeUniqueTitle(sample));
    sample.SetWaveForm(false);
    sample.SetOutputFormat(m_format);
    TVxWavePanel& target = Track(track);
    TVxSample* added = target.AddSample(sample);
    // Display data is built only for a track that shows wave forms and a sample that has data; the
    // invalidated range is the new sample's time span.
    if (added && target.WaveForm() && added->HasData()) {
        BuildDisplayData(*added, track);
        if (OnTrackInvalidate)
            OnTrackInvalidate(track, added->StartTime(), added->EndTime());
    }
    return added;
}

void TVxArranger::BuildDisplayData(TVxSample& sample, int track)
{
    // With OnDisplayDataWanted set, building is left to its handler: the sample is marked pending
    // and, when its display data already checks out, linked at once.
    if (OnDisplayDataWanted) {
        sample.SetDisplayDataPending(true);
        if (!sample.CheckDisplayData()) {
            OnDisplayDataWanted(track);
            return;
        }
        sample.LinkDisplayData();
        return;
    }
    // Otherwise the data is built here, with progress and cancel passed through OnDataGenerate.
    const TVxGenerateEvent progress = [this](const TVxWave&, int percent, bool& cancel) {
        if (OnDataGenerate)
            OnDataGenerate(percent, cancel);
    };
    try {
        // A cancelled build returns before the wave form is switched on.
        if (EnsureDisplayData(sample, progress).result == TVxGenerateResult::Cancelled)
            return;
    } catch (const EVxError&) {
        // No display data: the sample stays on the track and is drawn without its wave form.
        return;
    }
    // The wave form is switched on only when the display data checks out after the build.
    if (sample.CheckDisplayData()) {
        sample.SetWaveForm(true);
        sample.LinkDisplayData();
    }
}

} // namespace vx
