// The arranger's tracks, format, visible window, locator and markers, switches and sample
// management. The mouse rules live in VxArrangEdit.cpp.

#include "arranger/VxArrang.h"

#include "core/VxDispBuild.h"
#include "core/VxEnhWav.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace vx {

namespace {

/// Sets a flag for the lifetime of the scope: the re-entry guard of the range setters.
class TReentryGuard {
public:
    explicit TReentryGuard(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~TReentryGuard() { m_flag = false; }
    TReentryGuard(const TReentryGuard&) = delete;
    TReentryGuard& operator=(const TReentryGuard&) = delete;

private:
    bool& m_flag;
};

bool IsArrangerFormat(const TVxWaveFormat& format)
{
    if (format.IsMissing())
        return false;
    const TWaveFormatEx& h = format.Header();
    const std::uint32_t rate = h.nSamplesPerSec;
    return h.wFormatTag == kWaveFormatPCM && h.wBitsPerSample == 16 && h.nChannels == 2
        && (rate == 11025 || rate == 22050 || rate == 44100);
}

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
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string UpperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void Fire(const std::function<void()>& event)
{
    if (event)
        event();
}

} // namespace

TVxArranger::TVxArranger(int numTracks)
    : m_format(BuildPCMFormat(16, 2, SampleRateToHz(TVxSampleRate::sr44100)))
    , m_work(std::make_unique<TVxSample>())
{
    m_markers.OnChange = [this](TVxMarkerList&) {
        Fire(OnMarkerlistChanged);
        Redraw();
    };
    m_rangeMaxX = MinRangeMaxX();
    m_dispMaxX = m_rangeMaxX;
    m_markerB = m_rangeMaxX;
    m_work->SetOutputFormat(m_format);
    SetNumTracks(numTracks);
}

TVxArranger::~TVxArranger()
{
    // The tracks tell nobody when they go; drop them before the state their events reach.
    m_tracks.clear();
}

// ---- tracks -------------------------------------------------------------------------------------

void TVxArranger::AddTrack()
{
    const int index = NumTracks();
    auto track = std::make_unique<TVxWavePanel>("Track " + std::to_string(index + 1));
    track->SetTag(index);
    track->SetWaveFormat(m_format);
    track->SetRangeMaxX(m_rangeMaxX);
    track->SetEditMode(m_editMode);
    track->OnChange = [this](TVxWavePanel&) { TrackChanged(); };
    track->OnInvalidate = [this](TVxWavePanel& sender, std::int32_t from, std::int32_t to) {
        if (OnTrackInvalidate)
            OnTrackInvalidate(sender.Tag(), from, to);
    };
    m_tracks.push_back(std::move(track));
}

void TVxArranger::SetNumTracks(int count)
{
    count = std::clamp(count, kMinTracks, kMaxTracks);
    if (count < NumTracks()) {
        CancelMouse();
        CancelDrag();
        m_env = {};
    }
    while (NumTracks() < count)
        AddTrack();
    while (NumTracks() > count)
        m_tracks.pop_back();
    std::int32_t total = 0;
    for (const auto& track : m_tracks)
        total += track->SampleCount();
    if (total != m_sampleCount)
        TrackChanged();
    SetDisplayRangeY(0, count - 1);
    Redraw();
}

void TVxArranger::CheckTrackIndex(int index) const
{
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
    std::int32_t total = 0;
    for (const auto& track : m_tracks)
        total += track->SampleCount();
    m_sampleCount = total;
    Fire(OnCountChanged);
}

void TVxArranger::Redraw()
{
    Fire(OnRedraw);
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
    if (track.Solo() == solo)
        return;
    track.SetSolo(solo);
    if (solo)
        track.SetMuted(false);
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
    if (!IsArrangerFormat(format))
        throw EVxArrangerError(kInvalidWaveFormatText);
    const std::uint32_t hz = format.Header().nSamplesPerSec;
    // The canonical record: a stray block size or byte rate must not reach the conversions.
    m_format = BuildPCMFormat(16, 2, static_cast<int>(hz));
    m_sampleRate = RateOf(hz);
    for (const auto& track : m_tracks)
        track->SetWaveFormat(m_format);
    m_work->SetOutputFormat(m_format);
    SetRangeMaxX(m_rangeMaxX);
    Redraw();
}

void TVxArranger::SetSampleRate(TVxSampleRate rate)
{
    SetWaveFormat(BuildPCMFormat(16, 2, SampleRateToHz(rate)));
}

std::int32_t TVxArranger::SamplesToMs(std::int32_t samples) const
{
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
    samples = std::clamp(samples, MinRangeMaxX(), MaxRangeMaxX());
    const bool changed = samples != m_rangeMaxX;
    m_rangeMaxX = samples;
    for (const auto& track : m_tracks)
        track->SetRangeMaxX(samples);
    if (changed) {
        SetDisplayRangeX(0, m_rangeMaxX);
        if (m_useMarkers) {
            SetMarkerA(0);
            SetMarkerB(m_rangeMaxX);
        }
    }
    Redraw();
}

// ---- visible window -----------------------------------------------------------------------------

void TVxArranger::SetDrawableWidth(int pixels) noexcept
{
    m_drawableWidth = std::max(pixels, 0);
}
void TVxArranger::SetClientHeight(int pixels) noexcept
{
    m_clientHeight = std::max(pixels, 0);
}

void TVxArranger::CheckDisplayRangeX(std::int32_t& min, std::int32_t& max) const
{
    // 64 bits: a range near the ends of the 32-bit values must not wrap while it is shifted.
    std::int64_t lo = min;
    std::int64_t hi = max;
    const std::int64_t pixels = std::max(m_drawableWidth, 1);
    const std::int64_t end = m_rangeMaxX;
    if (hi >= lo) {
        hi = std::max(hi, lo + pixels);
        if (hi > end) {
            lo -= hi - end;
            hi = end;
        }
    } else {
        hi = std::min(hi, lo - pixels);
        if (hi < 0) {
            lo -= hi;
            hi = 0;
        }
        std::swap(lo, hi);
    }
    // Never outside the time line: a range longer than it shows all of it.
    if (hi - lo >= end) {
        lo = 0;
        hi = end;
    } else if (lo < 0) {
        hi -= lo;
        lo = 0;
    } else if (hi > end) {
        lo -= hi - end;
        hi = end;
    }
    min = static_cast<std::int32_t>(lo);
    max = static_cast<std::int32_t>(hi);
}

void TVxArranger::SetDisplayRangeX(std::int32_t min, std::int32_t max)
{
    if (m_settingRangeX)
        return;
    TReentryGuard guard(m_settingRangeX);
    CheckDisplayRangeX(min, max);
    m_dispMinX = min;
    m_dispMaxX = max;
    Redraw();
}

std::string TVxArranger::VisibleLengthText() const
{
    return TimeToString(SamplesToMs(m_dispMaxX - m_dispMinX), true);
}

void TVxArranger::ScrollFromStrip(std::int32_t min, std::int32_t max)
{
    SetDisplayRangeX(min, max);
    if (OnRangeChanged)
        OnRangeChanged(m_dispMinX, m_dispMaxX);
}

void TVxArranger::SetDisplayRangeY(int min, int max)
{
    if (m_settingRangeY)
        return;
    TReentryGuard guard(m_settingRangeY);
    if (min > max)
        std::swap(min, max);
    const int last = NumTracks() - 1;
    m_dispMinY = std::clamp(min, 0, last);
    m_dispMaxY = std::clamp(max, 0, last);
    Redraw();
}

int TVxArranger::TrackHeight() const noexcept
{
    return m_clientHeight / (m_dispMaxY - m_dispMinY + 1);
}

int TVxArranger::TrackTop(int index) const noexcept
{
    return (index - m_dispMinY) * TrackHeight();
}

int TVxArranger::TrackAtY(int y) const noexcept
{
    const int height = TrackHeight();
    if (height <= 0)
        return -1;
    const int row = y >= 0 ? y / height : -((-y + height - 1) / height);
    const int track = m_dispMinY + row;
    return track >= 0 && track < NumTracks() ? track : -1;
}

bool TVxArranger::TrackPosition(int panelWidth, int x, std::int32_t value, TVxTracking tracking)
{
    const std::int64_t length = std::int64_t { m_dispMaxX } - m_dispMinX;
    const std::int64_t end = m_rangeMaxX;
    std::int64_t left = 0;
    std::int64_t right = 0;
    if (tracking == TVxTracking::Playback) {
        const bool pastFourFifths = std::int64_t { x } * 5 > std::int64_t { panelWidth } * 4;
        if (SamplesToMs(static_cast<std::int32_t>(length)) <= 1000 || !pastFourFifths || m_dispMaxX >= end)
            return false;
        right = std::clamp<std::int64_t>(value + length * 4 / 5, 0, end);
        left = right - length;
    } else if (x > panelWidth - kTrackEdge && m_dispMaxX < end) {
        right = std::clamp<std::int64_t>(value + length / 2, 0, end);
        left = right - length;
    } else if (x < kTrackEdge && m_dispMinX >= 1) {
        left = std::clamp<std::int64_t>(value - length / 2, 0, end);
        right = left + length;
    } else {
        return false;
    }
    const std::int32_t oldMin = m_dispMinX;
    const std::int32_t oldMax = m_dispMaxX;
    SetDisplayRangeX(static_cast<std::int32_t>(std::max<std::int64_t>(left, 0)),
        static_cast<std::int32_t>(std::min<std::int64_t>(right, end)));
    return m_dispMinX != oldMin || m_dispMaxX != oldMax;
}

// ---- locator and markers ------------------------------------------------------------------------

void TVxArranger::SetLocator(std::int32_t value)
{
    m_locator = value;
    Redraw();
}

void TVxArranger::SetMarkerA(std::int32_t value)
{
    m_markerA = value;
    Redraw();
}

void TVxArranger::SetMarkerB(std::int32_t value)
{
    m_markerB = value;
    Redraw();
}

void TVxArranger::FireTimeInfo(std::int32_t value)
{
    if (value >= 0 && OnTimeInfo)
        OnTimeInfo(SamplesToMs(value));
}

void TVxArranger::LocatorMoved(std::int32_t value)
{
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
    MarkerBMoved(b);
    MarkerAMoved(a);
}

void TVxArranger::SetHelpLocator(std::int32_t value)
{
    m_helpLocator = value;
    FireTimeInfo(value);
    Redraw();
}

// ---- switches -----------------------------------------------------------------------------------

void TVxArranger::SetEditMode(bool on)
{
    if (on == m_editMode)
        return;
    CancelMouse();
    m_editMode = on;
    for (const auto& track : m_tracks)
        track->SetEditMode(on);
    Redraw();
}

void TVxArranger::SetUseMarkers(bool on)
{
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
    m_gridWidthX = samples > 0.0f && std::isfinite(samples) ? samples : 1.0f;
    Redraw();
}

void TVxArranger::SetSnapRange(int pixels)
{
    m_snapRange = std::max(pixels, 0);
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

void TVxArranger::SetMasterVolume(std::int32_t volume) noexcept
{
    m_masterVolume = std::clamp(volume, 0, TVxSample::kMaxVolume);
}

void TVxArranger::SetMasterPanning(std::int32_t panning) noexcept
{
    m_masterPanning = std::clamp(panning, -TVxSample::kMaxPanning, TVxSample::kMaxPanning);
}

// ---- samples ------------------------------------------------------------------------------------

void TVxArranger::ClearSamples()
{
    CancelMouse();
    CancelDrag();
    m_env = {};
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
    CancelMouse();
    CancelDrag();
    m_env = {};
    for (const auto& track : m_tracks)
        for (std::int32_t i = track->SampleCount() - 1; i >= 0; --i)
            if (track->Sample(i).Selected())
                track->RemoveSample(i);
    Redraw();
}

void TVxArranger::ForEachSample(const std::function<void(const TVxSample&)>& visit) const
{
    for (const auto& track : m_tracks)
        for (std::int32_t i = 0; i < track->SampleCount(); ++i)
            visit(track->Sample(i));
}

int TVxArranger::FileUseCount(const std::string& fileName, bool fullPath) const
{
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
    ForEachSample([&](const TVxSample& sample) { used = used || sample.Title() == title; });
    return used;
}

std::string TVxArranger::MakeUniqueTitle(const TVxSample& sample) const
{
    const std::string base = UpperCase(BareName(sample.FileName()));
    const int sameFile = FileUseCount(sample.FileName(), false);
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
    CancelDrag();
    m_work->SetFileName(fileName);
    const int rate = m_work->SampleRate();
    return rate == 11025 || rate == 22050 || rate == 44100;
}

TVxSample& TVxArranger::PrepareSample(const std::string& fileName)
{
    CancelDrag();
    // A fresh object: nothing of an earlier work sample (cuts, curve, volume, title) carries over.
    m_work = std::make_unique<TVxSample>();
    m_work->SetOutputFormat(m_format);
    m_work->SetFileName(fileName);
    m_work->SetTitle(MakeUniqueTitle(*m_work));
    m_work->SetStartPos(0);
    m_work->SetEndPos(m_work->DataSize());
    m_work->SetTimes(0, 0, -1, -1);
    m_work->SetFadeOutTime(m_work->EndTime());
    return *m_work;
}

void TVxArranger::AddSampleFile(const std::string& fileName)
{
    PrepareSample(fileName);
    m_drag = {};
    m_drag.active = true;
}

void TVxArranger::AddSampleObject(const TVxSample& sample)
{
    CancelDrag();
    auto work = std::make_unique<TVxSample>();
    work->Assign(sample);
    if (!work->UserTitle())
        work->SetTitle(MakeUniqueTitle(*work));
    m_work = std::move(work);
    m_drag = {};
    m_drag.active = true;
}

TVxSample* TVxArranger::InsertSample(TVxSample& sample, int track)
{
    if (track < 0 || track >= NumTracks())
        return nullptr;
    if (!sample.UserTitle())
        sample.SetTitle(MakeUniqueTitle(sample));
    sample.SetWaveForm(false);
    sample.SetOutputFormat(m_format);
    TVxWavePanel& target = Track(track);
    TVxSample* added = target.AddSample(sample);
    if (added && target.WaveForm() && added->HasData()) {
        BuildDisplayData(*added);
        if (OnTrackInvalidate)
            OnTrackInvalidate(track, added->StartTime(), added->EndTime());
    }
    return added;
}

void TVxArranger::BuildDisplayData(TVxSample& sample)
{
    const TVxGenerateEvent progress = [this](const TVxWave&, int percent, bool& cancel) {
        if (OnDataGenerate)
            OnDataGenerate(percent, cancel);
    };
    try {
        if (EnsureDisplayData(sample, progress).result == TVxGenerateResult::Cancelled)
            return;
    } catch (const EVxError&) {
        // No display data: the sample stays on the track and is drawn without its wave form.
        return;
    }
    if (sample.CheckDisplayData()) {
        sample.SetWaveForm(true);
        sample.LinkDisplayData();
    }
}

} // namespace vx
