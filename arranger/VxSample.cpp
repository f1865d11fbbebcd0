#include "arranger/VxSample.h"

#include "arranger/VxWPanel.h"
#include "core/VxDispData.h"
#include "core/VxMulDiv.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace vx {

// A sample on a track belongs to the arrangement, and so to the main thread. A sample on no track is
// a private copy that one thread owns: the peak builder reads a wave through one on its worker.
#define VX_ASSERT_SAMPLE_THREAD() assert(!m_track || ::vx::IsMainThreadOrUnbound())

namespace {

constexpr std::int64_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();
/// Curve values beyond this are held here before scaling, so that no product leaves 64 bits and
/// no quotient leaves 32 bits; every level is limited to 32768 anyway.
constexpr std::int32_t kMaxCurveValue = 1 << 24;
constexpr std::int32_t kMaxLevel = 32768;

std::int32_t ClampToInt32(std::int64_t value) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, kMaxInt32));
}

/// Frames -> bytes of `format`, held to the 32-bit range (positions of a runtime fade list).
std::int32_t FramesToBytes(const TVxWaveFormat* format, std::int64_t frames) noexcept
{
    const std::int64_t align = format ? std::max<std::int64_t>((*format)->nBlockAlign, 1) : 1;
    return ClampToInt32(frames * align);
}

/// The value of a volume curve at `position`, never below 0. A curve of fewer than two points
/// describes no change of volume, so it reads as unity: a sample whose curve was cleared plays,
/// it does not fall silent.
std::int32_t CurveValue(const TVxFadeList& curve, std::int32_t position) noexcept
{
    if (curve.Count() < 2)
        return TVxSample::kUnityVolume;
    return std::max(curve.Value(position), 0);
}

/// One pan stage: a positive panning lowers the left gain, a negative one the right gain.
void PanStage(std::int32_t panning, std::int32_t& left, std::int32_t& right) noexcept
{
    if (panning > 0)
        left = static_cast<std::int32_t>(
            (std::int64_t { TVxSample::kMaxPanning } - panning) * left / TVxSample::kMaxPanning);
    else if (panning < 0)
        right = static_cast<std::int32_t>(
            (std::int64_t { TVxSample::kMaxPanning } + panning) * right / TVxSample::kMaxPanning);
}

/// Collects shaping points in ascending position. A point at the position of the last one
/// replaces it, except that a silent point never replaces a level point: where a fade of no
/// length would put silence and the level on the same frame, the level is what that frame plays
/// (a sample without fade-in starts at its level, not with a fade over its whole length).
class TPointList {
public:
    explicit TPointList(std::vector<TVxFadePoint>& points)
        : m_points(points)
    {
    }

    void Put(std::int64_t position, const TVxFadePoint& point, bool silent = false)
    {
        TVxFadePoint p = point;
        p.position = ClampToInt32(position);
        if (!m_points.empty() && m_points.back().position == p.position) {
            if (!silent || m_lastSilent) {
                m_points.back() = p;
                m_lastSilent = silent;
            }
            return;
        }
        if (!m_points.empty() && p.position < m_points.back().position)
            return; // out of order: the shape is built in ascending order only
        m_points.push_back(p);
        m_lastSilent = silent;
    }
    void PutSilent(std::int64_t position) { Put(position, TVxFadePoint {}, true); }
    std::int64_t LastPosition() const { return m_points.empty() ? 0 : m_points.back().position; }

private:
    std::vector<TVxFadePoint>& m_points;
    bool m_lastSilent = false;
};

/// Calls `visit(start, end)` for the wave frames [start, end) the cuts remove, in order and each
/// frame once (overlapping cuts give disjoint pieces), until `visit` returns false.
template <class Visit> void ForEachRemovedSpan(const TVxCutList& cuts, Visit visit)
{
    std::int64_t coveredTo = std::numeric_limits<std::int64_t>::min();
    for (const TVxCutSegment& cut : cuts.Items()) {
        const std::int64_t start = std::max<std::int64_t>(cut.start, coveredTo);
        const std::int64_t end = std::int64_t { cut.start } + std::max(cut.length, 0);
        if (end > start && !visit(start, end))
            return;
        coveredTo = std::max(coveredTo, end);
    }
}

/// Frames of the wave before `frame` that the cuts leave in (the wave frame as a play frame of the
/// whole wave). Overlapping cuts count once.
std::int64_t AdjustedFrame(const TVxCutList& cuts, std::int64_t frame) noexcept
{
    std::int64_t removed = 0;
    ForEachRemovedSpan(cuts, [&](std::int64_t start, std::int64_t end) {
        if (start >= frame)
            return false;
        removed += std::min(end, frame) - start;
        return true;
    });
    return frame - removed;
}

/// The wave frame at which `adjusted` frames of uncut audio have passed (the inverse of
/// AdjustedFrame; a frame at a cut's start stays before the cut).
std::int64_t WaveFrame(const TVxCutList& cuts, std::int64_t adjusted) noexcept
{
    std::int64_t frame = adjusted;
    ForEachRemovedSpan(cuts, [&](std::int64_t start, std::int64_t end) {
        if (start >= frame)
            return false;
        frame += end - start;
        return true;
    });
    return frame;
}

} // namespace

/// The level of a curve value under the combined volume of track and sample, and the left and
/// right gains after the track's and the sample's pan stage.
struct TVxSample::TLevelStage {
    std::int32_t combined = 0; ///< track volume × sample volume, unity 16384 × 16384
    std::int32_t trackPanning = 0;
    std::int32_t samplePanning = 0;

    TVxFadePoint Point(std::int32_t curveValue) const noexcept
    {
        const std::int32_t e = std::clamp(curveValue, 0, kMaxCurveValue);
        const std::int32_t level
            = std::min(MulDivTrunc(e, combined, static_cast<std::int32_t>(kUnityCombined)), kMaxLevel);
        std::int32_t left = level;
        std::int32_t right = level;
        PanStage(trackPanning, left, right);
        PanStage(samplePanning, left, right);
        return TVxFadePoint { 0, level, left, right, 0 };
    }
};

// ---- construction ---------------------------------------------------------------------------------

TVxSample::TVxSample()
{
    SetTimeFormat(TVxTimeFormats::tfSample);
    SetCutList(&cuts);
    SetMarkerList(&markers);
    // Editing the cut list changes what is played; the sample keeps its play list in step.
    cuts.OnChange = [this] { CutListChanged(); };
    // An open sample gets its list through RebuildRuntimeFades, which the enhanced wave calls
    // after every change; a closed one on a track keeps its shaped list current here.
    m_observerId = AddObserver([this](TVxWave&) {
        HoldInvariants();
        if (m_track && !Opened() && !Writing())
            WriteShapedList();
    });
}

TVxSample::~TVxSample()
{
    RemoveObserver(m_observerId);
    cuts.OnChange = nullptr;
    UnlinkDisplayData();
}

// ---- copying and loading --------------------------------------------------------------------------

void TVxSample::Assign(const TVxWave& source)
{
    VX_ASSERT_SAMPLE_THREAD();
    assert(!InPlayback());
    if (&source == this)
        return;
    const auto* other = dynamic_cast<const TVxSample*>(&source);
    const auto* enhanced = dynamic_cast<const TVxEnhancedWave*>(&source);
    BeginUpdate();
    try {
        if (other)
            m_outputFormat = other->m_outputFormat;
        TVxEnhancedWave::Assign(source);
        // The wave took over the source's list references; the sample keeps copies of its own.
        const TVxCutList* sourceCuts = source.CutList();
        if (sourceCuts && sourceCuts != &cuts)
            cuts.Assign(*sourceCuts);
        else if (!sourceCuts)
            cuts.Clear();
        SetCutList(&cuts);
        const TVxMarkerList* sourceMarkers = enhanced ? enhanced->MarkerList() : nullptr;
        if (sourceMarkers != &markers)
            markers.Assign(sourceMarkers);
        SetMarkerList(&markers);
        if (other)
            CopySampleData(*other);
    } catch (...) {
        EndUpdate();
        throw;
    }
    m_shapingStale = true;
    EndUpdate();
}

void TVxSample::CopySampleData(const TVxSample& other)
{
    m_selected = false;
    m_muted = other.m_muted;
    m_volume = other.m_volume;
    m_panning = other.m_panning;
    m_missing = other.m_missing;
    m_looped = other.m_looped;
    m_loopedEndTime = other.m_loopedEndTime;
    SetTimes(other.m_startTime, other.m_fadeInTime, other.EndTime(), other.m_fadeOutTime);
    m_loopEnd = other.m_loopEnd; // SetTimes made it the end time; the copy keeps the original's
    m_title = other.m_title;
    m_userTitle = other.m_userTitle;
    m_freezed = other.m_freezed;
    m_waveForm = other.m_waveForm;
    m_displayDataPending = other.m_displayDataPending;
    m_groupIndex = other.m_groupIndex;
    m_dataFile = other.m_dataFile;
    m_loopFades.reset();
    m_loopFadesDefault = false;
    if (other.m_loopFades) {
        m_loopFades = std::make_unique<TVxFadeList>();
        m_loopFades->Assign(*other.m_loopFades);
        m_loopFadesDefault = other.m_loopFadesDefault;
    } else if (m_looped) {
        MakeDefaultLoopFades();
    }
}

void TVxSample::SetFileName(const std::string& name)
{
    VX_ASSERT_SAMPLE_THREAD();
    assert(!InPlayback());
    const TVxWaveIOInfo* before = IOInfo();
    const std::string beforeName = FileName();
    TVxEnhancedWave::SetFileName(name);
    if (IOInfo() != before || FileName() != beforeName)
        ResetTimesForNewFile();
}

void TVxSample::SetMissing(std::shared_ptr<const TVxStoredSample> stored)
{
    const std::int32_t end = EndTime();
    m_missing = std::move(stored);
    m_loopedEndTime = std::max(end, m_startTime);
    Reshaped();
}

void TVxSample::ResetTimesForNewFile()
{
    UnlinkDisplayData();
    m_missing.reset();
    m_looped = false;
    m_loopEnd = 0;
    m_loopFades.reset();
    m_loopFadesDefault = false;
    // No fades: the fade-in point at the start and the fade-out point at the end, wherever the
    // sample lies (for a sample at 0 these are 0 and the playable length).
    m_fadeInTime = m_startTime;
    m_fadeOutTime = EndTime();
    m_dataFile = FileName().empty() ? std::string {} : DisplayDataName(FileName());
    Reshaped();
}

// ---- time line ------------------------------------------------------------------------------------

std::int32_t TVxSample::EndTime() const noexcept
{
    if (KeepsEndTime())
        return m_loopedEndTime;
    return ClampToInt32(std::int64_t { m_startTime } + std::max(PlayFrames(), 0));
}

std::int32_t TVxSample::Length() const noexcept
{
    return std::max(EndTime() - m_startTime, 0);
}

bool TVxSample::Covers(std::int32_t position) const noexcept
{
    return position >= m_startTime && position < EndTime();
}

std::int32_t TVxSample::PlayableLength() const noexcept
{
    if (!IOInfo())
        return 0;
    return ClampToInt32(AdjustedFrame(cuts, IOInfo()->sampleCount));
}

std::int32_t TVxSample::LoopLength() const noexcept
{
    return std::max(PlayFrames(), 1);
}

std::int32_t TVxSample::MaxUnloopedEnd() const noexcept
{
    if (!IOInfo())
        return m_startTime;
    const std::int64_t rest = AdjustedFrame(cuts, IOInfo()->sampleCount) - AdjustedFrame(cuts, StartFrame());
    return ClampToInt32(std::int64_t { m_startTime } + std::max<std::int64_t>(rest, 0));
}

void TVxSample::SetTimes(std::int32_t start, std::int32_t fadeIn, std::int32_t end, std::int32_t fadeOut)
{
    VX_ASSERT_SAMPLE_THREAD();
    assert(!InPlayback());
    const std::int32_t oldLength = Length();
    const std::int32_t oldLoopLength = LoopLength();
    if (start >= 0)
        m_startTime = start;
    if (fadeIn >= 0)
        m_fadeInTime = std::max(fadeIn, m_startTime);
    if (end >= 0)
        ApplyEnd(end);
    if (fadeOut >= 0)
        m_fadeOutTime = std::min(fadeOut, EndTime());
    HoldInvariants();
    if (m_looped && m_loopFadesDefault && (Length() != oldLength || LoopLength() != oldLoopLength))
        MakeDefaultLoopFades();
    Reshaped();
}

void TVxSample::ApplyEnd(std::int32_t end)
{
    if (KeepsEndTime()) {
        m_loopedEndTime = std::max(end, m_startTime);
        if (m_looped)
            m_loopEnd = m_loopedEndTime;
        return;
    }
    const std::int32_t held = std::clamp(end, m_startTime, std::max(MaxUnloopedEnd(), m_startTime));
    const std::int64_t adjustedEnd = AdjustedFrame(cuts, StartFrame()) + (held - m_startTime);
    SetEndFrame(ClampToInt32(WaveFrame(cuts, adjustedEnd)));
}

void TVxSample::SetEndFrame(std::int32_t frame)
{
    if (!IOInfo() || frame == EndFrame())
        return;
    SetEndPos(SamplesToTimeFormat(frame));
}

void TVxSample::HoldInvariants() noexcept
{
    if (KeepsEndTime())
        m_loopedEndTime = std::max(m_loopedEndTime, m_startTime);
    m_fadeInTime = std::max(m_fadeInTime, m_startTime);
    m_fadeOutTime = std::min(m_fadeOutTime, EndTime());
}

void TVxSample::SetStartTime(std::int32_t value)
{
    if (value != m_startTime)
        SetTimes(value, -1, -1, -1);
}

void TVxSample::SetEndTime(std::int32_t value)
{
    if (value != EndTime())
        SetTimes(-1, -1, value, -1);
}

void TVxSample::SetFadeInTime(std::int32_t value)
{
    if (value != m_fadeInTime)
        SetTimes(-1, value, -1, -1);
}

void TVxSample::SetFadeOutTime(std::int32_t value)
{
    if (value != m_fadeOutTime)
        SetTimes(-1, -1, -1, value);
}

std::int64_t TVxSample::ShiftedStartFrame(std::int32_t delta) const noexcept
{
    if (delta < 0)
        return std::max<std::int64_t>(std::int64_t { StartFrame() } + delta, 0);
    std::int64_t remaining = delta;
    for (const TVxCutSegment& segment : PlayList().Items()) {
        if (remaining < segment.length)
            return std::int64_t { segment.start } + remaining;
        remaining -= segment.length;
    }
    return std::int64_t { StartFrame() } + delta;
}

std::int64_t TVxSample::EnvelopeToTimeLine(std::int32_t position) const noexcept
{
    const std::int64_t straight = std::int64_t { m_startTime } + position - StartFrame();
    if (m_looped || position < StartFrame())
        return straight;
    std::int64_t played = 0;
    for (const TVxCutSegment& segment : PlayList().Items()) {
        if (position < segment.start)
            return m_startTime + played; // inside a cut
        if (position < std::int64_t { segment.start } + segment.length)
            return m_startTime + played + (position - segment.start);
        played += segment.length;
    }
    return m_startTime + played + std::max<std::int64_t>(std::int64_t { position } - EndFrame(), 0);
}

std::int64_t TVxSample::TimeLineToEnvelope(std::int32_t value) const noexcept
{
    const std::int64_t offset = std::int64_t { value } - m_startTime;
    if (m_looped || offset < 0)
        return std::int64_t { StartFrame() } + offset;
    if (offset >= PlayFrames())
        return std::int64_t { EndFrame() } + (offset - PlayFrames());
    return ShiftedStartFrame(static_cast<std::int32_t>(offset));
}

void TVxSample::MoveBy(std::int32_t delta)
{
    // Held so that no value leaves 0 .. the largest frame: the sample keeps its shape.
    const std::int64_t d
        = std::clamp<std::int64_t>(delta, -std::int64_t { m_startTime }, kMaxInt32 - EndTime());
    if (d == 0)
        return;
    const auto shift = [d](std::int32_t value) { return ClampToInt32(value + d); };
    // An unlooped end follows the start by itself (it is the start plus the play list).
    const std::int32_t end = KeepsEndTime() ? shift(EndTime()) : -1;
    SetTimes(shift(m_startTime), shift(m_fadeInTime), end, shift(m_fadeOutTime));
}

// ---- looping --------------------------------------------------------------------------------------

void TVxSample::SetLooped(bool looped)
{
    VX_ASSERT_SAMPLE_THREAD();
    assert(!InPlayback());
    if (looped == m_looped)
        return;
    const std::int32_t oldEnd = EndTime();
    m_looped = looped;
    m_loopedEndTime = oldEnd;
    if (!looped || m_loopEnd == 0) {
        m_fadeOutTime = std::min(m_fadeOutTime, EndTime());
    } else {
        m_loopedEndTime = std::max(LoopTargetEnd(), oldEnd);
        if (oldEnd - kFadeOutFollowFrames <= m_fadeOutTime)
            m_fadeOutTime = m_loopedEndTime;
    }
    if (looped && (!m_loopFades || m_loopFades->Count() < 2 || m_loopFadesDefault))
        MakeDefaultLoopFades();
    HoldInvariants();
    Reshaped();
}

std::int32_t TVxSample::LoopTargetEnd() const noexcept
{
    std::int32_t target = m_loopEnd;
    if (m_track) {
        const std::int32_t next = m_track->NextSampleStart(*this);
        if (next >= 0)
            target = std::min(target, next - 1);
        // A sample on a track ends before the end of the time line (what the track accepts).
        target = std::min(target, m_track->RangeMaxX() - 1);
    }
    return target;
}

void TVxSample::SetLoopFades(const TVxFadeList* fades)
{
    if (!fades || fades->Count() < 2) {
        m_loopFades.reset();
        m_loopFadesDefault = false;
        if (m_looped)
            MakeDefaultLoopFades();
    } else {
        if (!m_loopFades)
            m_loopFades = std::make_unique<TVxFadeList>();
        m_loopFades->Assign(*fades);
        m_loopFades->Sort();
        m_loopFadesDefault = false;
    }
    Reshaped();
}

TVxFadeList& TVxSample::EditLoopFades()
{
    if (!m_loopFades)
        MakeDefaultLoopFades();
    m_loopFadesDefault = false;
    return *m_loopFades;
}

void TVxSample::MakeDefaultLoopFades()
{
    auto fades = std::make_unique<TVxFadeList>();
    LayDefaultLoopFades(*fades);
    m_loopFades = std::move(fades);
    m_loopFadesDefault = true;
}

const TVxFadeList& TVxSample::ActiveEnvelope() const
{
    if (m_looped && m_loopFades)
        return *m_loopFades;
    return EnvelopeList();
}

// The curve of one pass, as play frames of the pass and values: the curve's value at the first
// and the last frame of every play-list segment and its own points between (the way the enhanced
// wave follows its envelope across cuts).
namespace {

struct TPassPoint {
    std::int64_t frame;
    std::int32_t value;
};

std::vector<TPassPoint> PassCurve(const TVxWave& wave, const TVxFadeList& curve)
{
    std::vector<TPassPoint> out;
    std::int64_t offset = 0;
    const auto points = curve.Items();
    for (const TVxCutSegment& segment : wave.PlayList().Items()) {
        if (segment.length <= 0)
            continue;
        const std::int32_t first = wave.LogicalToFileFrame(segment.start);
        const std::int64_t end = std::int64_t { first } + segment.length;
        out.push_back({ offset, CurveValue(curve, first) });
        if (curve.Count() >= 2) {
            for (std::int32_t i = std::max(curve.FindIndex(first), 0);
                 i < curve.Count() && points[static_cast<std::size_t>(i)].position < end - 1; ++i) {
                const TVxFadePoint& point = points[static_cast<std::size_t>(i)];
                if (point.position > first)
                    out.push_back({ offset + (point.position - first), std::max(point.value, 0) });
            }
        }
        if (segment.length > 1)
            out.push_back(
                { offset + segment.length - 1, CurveValue(curve, static_cast<std::int32_t>(end - 1)) });
        offset += segment.length;
    }
    return out;
}

} // namespace

void TVxSample::LayDefaultLoopFades(TVxFadeList& fades) const
{
    const std::int64_t loop = LoopLength();
    const std::int64_t total = std::max<std::int64_t>(Length(), loop);
    const std::int64_t base = StartFrame();
    const std::vector<TPassPoint> pass = PassCurve(*this, EnvelopeList());
    const bool flat = std::all_of(
        pass.begin(), pass.end(), [&](const TPassPoint& p) { return p.value == pass.front().value; });
    const std::int64_t passes = (total + loop - 1) / loop;
    fades.BeginUpdate();
    fades.Clear();
    if (pass.empty() || flat || passes * static_cast<std::int64_t>(pass.size()) > kMaxLoopFadePoints) {
        // A flat curve repeats as itself; a layout too large to keep falls back to unity.
        const std::int32_t value = pass.empty() || !flat ? kUnityVolume : pass.front().value;
        fades.Add(ClampToInt32(base), value);
        fades.Add(ClampToInt32(base + total), value);
    } else {
        for (std::int64_t k = 0; k < passes; ++k)
            for (const TPassPoint& p : pass)
                if (k * loop + p.frame < total)
                    fades.Add(ClampToInt32(base + k * loop + p.frame), p.value);
        if (fades.Count() < 2)
            fades.Add(ClampToInt32(base + total), pass.back().value);
    }
    fades.EndUpdate();
}

// ---- volume and panning ---------------------------------------------------------------------------

void TVxSample::SetVolume(std::int32_t volume)
{
    VX_ASSERT_SAMPLE_THREAD();
    volume = std::clamp(volume, 0, kMaxVolume);
    if (volume == m_volume)
        return;
    m_volume = volume;
    Reshaped();
}

void TVxSample::SetPanning(std::int32_t panning)
{
    VX_ASSERT_SAMPLE_THREAD();
    panning = std::clamp(panning, -kMaxPanning, kMaxPanning);
    if (panning == m_panning)
        return;
    m_panning = panning;
    Reshaped();
}

// ---- display data ---------------------------------------------------------------------------------

bool TVxSample::CheckDisplayData()
{
    const std::string found = HasData() ? FindDisplayData(*this) : std::string {};
    if (found.empty()) {
        if (m_waveForm) {
            m_waveForm = false;
            m_displayDataPending = true;
        }
        return false;
    }
    m_dataFile = found;
    if (m_displayDataPending) {
        m_waveForm = true;
        m_displayDataPending = false;
    }
    return true;
}

void TVxSample::LinkDisplayData()
{
    if (DisplayDataLinked() || FileName().empty())
        return;
    RegisterDisplayData(FileName());
    m_linkedDataName = FileName();
}

void TVxSample::UnlinkDisplayData() noexcept
{
    if (!DisplayDataLinked())
        return;
    try {
        ReleaseDisplayData(m_linkedDataName);
    } catch (...) {
        // The registry only forgets a name here; nothing to report from a release.
    }
    m_linkedDataName.clear();
}

// ---- playback shaping -----------------------------------------------------------------------------
//
// A sample on a track delivers its audio shaped by one list of points, positions relative to
// StartTime (frames here, bytes in the runtime list). Levels and gains:
//   level = min(curve value × track volume × sample volume ÷ 16384², 32768), then the left and
//   right gains pass the track's and the sample's pan stage.
// Unlooped: silence at 0; the level at the fade-in point; the curve's points and the
// edges of every play-list segment (the cut edges: the curve's value on both sides of a cut)
// after the fade-in and not after the fade-out point; then either the fade-out point and silence
// at the end, or, when the fade-out point is within a frame of the end, the level of the last
// frame held from that frame to 5 frames past the end (a level that stops at the last point would
// ramp the last frames away); finally silence 10 frames after the last point, so that nothing
// past the end is ever played at a level.
// Looped: the same, with the loop fades in place of the curve, positions along the
// time line (the loop fades' position less StartFrame), without cut mapping.
// Where silence and a level fall on one frame the level wins (TPointList): a sample whose fade-in
// point is its start plays its first frame at its level, and a fade-in ramps from silence at the
// start to the level at the fade-in point.

std::vector<TVxFadePoint> TVxSample::ShapingPoints() const
{
    std::vector<TVxFadePoint> points;
    if (!m_track || !PWaveFormat())
        return points;
    TLevelStage stage;
    stage.combined = static_cast<std::int32_t>(std::int64_t { m_track->Volume() } * m_volume);
    stage.trackPanning = m_track->Panning();
    stage.samplePanning = m_panning;
    if (m_looped)
        ShapeLooped(points, stage);
    else
        ShapeUnlooped(points, stage);
    return points;
}

std::int32_t TVxSample::CurveAtPlayFrame(std::int64_t playFrame) const noexcept
{
    std::int64_t offset = 0;
    std::int64_t frame = StartFrame() + playFrame;
    for (const TVxCutSegment& segment : PlayList().Items()) {
        if (segment.length <= 0)
            continue;
        if (playFrame < offset + segment.length) {
            frame = std::int64_t { segment.start } + (playFrame - offset);
            break;
        }
        frame = std::int64_t { segment.start } + (playFrame - offset); // past the end: continue the last
        offset += segment.length;
    }
    return CurveValue(EnvelopeList(), LogicalToFileFrame(ClampToInt32(frame)));
}

namespace {

/// The end of a shape: a fade-out and silence at the end, or the level held past the end; then
/// the closing silence.
template <class LevelAt>
void CloseShape(TPointList& list, std::int64_t fadeOut, std::int64_t end, LevelAt levelAt)
{
    if (fadeOut < end - 1) {
        list.Put(fadeOut, levelAt(fadeOut));
        list.PutSilent(end);
    } else if (end > 0) {
        const TVxFadePoint last = levelAt(end - 1);
        list.Put(end - 1, last);
        list.Put(end + TVxSample::kHoldFrames, last);
    }
    list.PutSilent(list.LastPosition() + TVxSample::kClosingFrames);
}

} // namespace

void TVxSample::ShapeUnlooped(std::vector<TVxFadePoint>& points, const TLevelStage& stage) const
{
    const std::int64_t end = Length();
    const std::int64_t fadeIn = std::clamp<std::int64_t>(std::int64_t { m_fadeInTime } - m_startTime, 0, end);
    const std::int64_t fadeOut
        = std::clamp<std::int64_t>(std::int64_t { m_fadeOutTime } - m_startTime, fadeIn, end);
    const auto levelAt = [&](std::int64_t t) { return stage.Point(CurveAtPlayFrame(t)); };
    TPointList list(points);
    list.PutSilent(0);
    list.Put(fadeIn, levelAt(fadeIn));
    for (const TPassPoint& p : PassCurve(*this, EnvelopeList()))
        if (p.frame > fadeIn && p.frame <= fadeOut)
            list.Put(p.frame, stage.Point(p.value));
    CloseShape(list, fadeOut, end, levelAt);
}

void TVxSample::ShapeLooped(std::vector<TVxFadePoint>& points, const TLevelStage& stage) const
{
    const std::int64_t end = Length();
    const std::int64_t fadeIn = std::clamp<std::int64_t>(std::int64_t { m_fadeInTime } - m_startTime, 0, end);
    const std::int64_t fadeOut
        = std::clamp<std::int64_t>(std::int64_t { m_fadeOutTime } - m_startTime, fadeIn, end);
    TVxFadeList defaultFades;
    const TVxFadeList* curve = m_loopFades.get();
    if (!curve || m_loopFadesDefault) {
        // Default fades follow the current curve and length, whatever was stored before.
        LayDefaultLoopFades(defaultFades);
        curve = &defaultFades;
    }
    const std::int64_t base = StartFrame();
    const auto levelAt
        = [&](std::int64_t t) { return stage.Point(CurveValue(*curve, ClampToInt32(base + t))); };
    TPointList list(points);
    list.PutSilent(0);
    list.Put(fadeIn, levelAt(fadeIn));
    for (const TVxFadePoint& p : curve->Items()) {
        const std::int64_t t = std::int64_t { p.position } - base;
        if (t > fadeIn && t < fadeOut)
            list.Put(t, stage.Point(curve->Count() < 2 ? kUnityVolume : std::max(p.value, 0)));
    }
    CloseShape(list, fadeOut, end, levelAt);
}

void TVxSample::RebuildShaping()
{
    if (!m_track) {
        m_shapingStale = true;
        if (!Opened())
            RebuildRuntimeFades();
        return;
    }
    if (m_looped && m_loopFadesDefault)
        MakeDefaultLoopFades();
    if (Opened())
        PublishShapedList(); // a chain may be reading: it adopts the new list whole
    else
        WriteShapedList();
}

void TVxSample::RebuildRuntimeFades()
{
    if (!m_track) {
        TVxEnhancedWave::RebuildRuntimeFades();
        return;
    }
    HoldInvariants(); // the times may not have been held yet for the change that led here
    if (Opened())
        PublishShapedList();
    else
        WriteShapedList();
}

bool TVxSample::InPlayback() const noexcept
{
    return m_track && m_track->InPlayback();
}

void TVxSample::Reshaped()
{
    if (m_track)
        RebuildShaping();
}

void TVxSample::FillShapedList(TVxFadeList& fades) const
{
    for (TVxFadePoint point : ShapingPoints()) {
        point.position = FramesToBytes(PWaveFormat(), point.position);
        fades.Add(point);
    }
}

void TVxSample::PublishShapedList()
{
    auto fades = std::make_unique<TVxFadeList>();
    FillShapedList(*fades);
    m_publishedShaping.Publish(std::move(fades));
}

bool TVxSample::AdoptShaping() noexcept
{
    const bool adopted = m_publishedShaping.Adopt(
        [this](std::unique_ptr<TVxFadeList>& newer) noexcept { SwapFadeList(newer); });
    if (adopted)
        SeekFadesToTimeLine();
    return adopted;
}

void TVxSample::WriteShapedList()
{
    ReplaceRuntimeFades([this](TVxFadeList& fades) { FillShapedList(fades); });
    m_shapingStale = false;
    SeekFadesToTimeLine();
}

std::int32_t TVxSample::TimeLineOffset() const noexcept
{
    if (!m_looped)
        return PositionFrames();
    return ClampToInt32(std::int64_t { m_loopPass } * LoopLength() + PositionFrames());
}

void TVxSample::SeekFadesToTimeLine() noexcept
{
    if (FadeList())
        FadeList()->Seek(FramesToBytes(PWaveFormat(), TimeLineOffset()));
}

void TVxSample::SeekTimeLine(std::int32_t offset)
{
    offset = std::max(offset, 0);
    if (m_looped) {
        const std::int32_t loop = LoopLength();
        m_loopPass = offset / loop;
        SetPositionFrames(offset % loop);
    } else {
        m_loopPass = 0;
        SetPositionFrames(offset);
    }
}

void TVxSample::NextLoopPass()
{
    ++m_loopPass;
    SetPositionFrames(0);
}

void TVxSample::OpenFile()
{
    m_loopPass = 0;
    TVxEnhancedWave::OpenFile();
}

bool TVxSample::CloseFile()
{
    const bool closed = TVxEnhancedWave::CloseFile();
    AdoptShaping(); // nobody reads now: the newest list is the one to keep
    m_publishedShaping.Collect();
    return closed;
}

void TVxSample::PositionHook(bool afterPositioning)
{
    if (!m_track) {
        TVxEnhancedWave::PositionHook(afterPositioning);
        return;
    }
    if (!afterPositioning && m_shapingStale)
        WriteShapedList();
    else
        SeekFadesToTimeLine();
}

} // namespace vx
