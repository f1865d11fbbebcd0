#include "engine/VxMixEng.h"

#include "core/VxDSPThread.h"
#include "core/VxUtils.h"
#include "engine/VxMixRead.h"
#include "engine/VxMixSum.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace vx {

namespace {

/// The ring index of a peak group advances from 0 to kPeakRingSize − 1 and wraps; the index of a
/// position is taken modulo one less (the meters' reading and the mixing agree on it).
constexpr std::int32_t kPeakIndexModulus = TVxMixEngine::kPeakRingSize - 1;
constexpr std::int32_t kMasterRange = 32768;
constexpr std::int32_t kPeakGroupMs = 20;
constexpr std::int32_t kPeakGroupSlack = 255;
/// Values (two a frame) of the two shares' sums added and put through the master stage at once:
/// 16 KB of sums.
constexpr std::size_t kMixStretchValues = 4096;

bool IsEngineFormat(const TVxWaveFormat& format)
{
    return IsValidPCMFormat(format) && format->wBitsPerSample == 16 && format->nChannels == 2;
}

std::int32_t LargestPowerOfTwoUpTo(std::int32_t value) noexcept
{
    std::int32_t power = 1;
    while (power <= value / 2)
        power *= 2;
    return power;
}

} // namespace

/// The offline helper: fills every other track of each pull (see the design notes). The pulling
/// thread publishes a job by raising `m_jobs`; the helper answers by raising `m_done` to the same
/// count. Both wait on the atomics, so a pull costs two wake-ups.
class TVxMixEngine::TFillHelper final : public TVxDSPThread {
public:
    explicit TFillHelper(TVxMixEngine& engine)
        : TVxDSPThread(&engine)
        , m_engine(engine)
    {
        Start();
    }
    ~TFillHelper() override
    {
        Terminate();
        WaitFor();
    }

    /// Pulling thread: lets the helper fill its share of the job in m_engine.m_job.
    void Begin() noexcept
    {
        m_jobs.fetch_add(1, std::memory_order_release);
        m_jobs.notify_one();
    }
    /// Pulling thread: waits until the helper has filled its share.
    void Finish() noexcept
    {
        const std::uint32_t job = m_jobs.load(std::memory_order_relaxed);
        for (std::uint32_t done = m_done.load(std::memory_order_acquire); done != job;
             done = m_done.load(std::memory_order_acquire))
            m_done.wait(done, std::memory_order_acquire);
    }

protected:
    void Execute() override
    {
        std::uint32_t seen = 0;
        for (;;) {
            m_jobs.wait(seen, std::memory_order_acquire);
            if (Terminated())
                return;
            seen = m_jobs.load(std::memory_order_acquire);
            m_engine.FillShare(1, 2);
            m_done.store(seen, std::memory_order_release);
            m_done.notify_one();
        }
    }
    void WakeUp() override
    {
        m_jobs.fetch_add(1, std::memory_order_release);
        m_jobs.notify_one();
    }

private:
    TVxMixEngine& m_engine;
    std::atomic<std::uint32_t> m_jobs { 0 };
    std::atomic<std::uint32_t> m_done { 0 };
};

struct TVxMixEngine::TTrack {
    std::unique_ptr<TVxTrackReader> reader;
    int number = 0; ///< the track's index in the arranger (its tag)
    std::int32_t filled = 0; ///< frames of the current pull; 0 = not in the mix
    std::unique_ptr<std::atomic<std::int16_t>[]> peaks; ///< kPeakRingSize values
};

TVxMixEngine::TVxMixEngine(std::string name)
    : TVxDSPComponent(TVxPorts::Output, std::move(name))
{
}

TVxMixEngine::~TVxMixEngine()
{
    try {
        Close();
    } catch (...) {
    }
}

// ---- properties -------------------------------------------------------------------------------

void TVxMixEngine::SetArranger(TVxArranger* arranger)
{
    if (arranger == m_arranger)
        return;
    Stop();
    // The tracks taken at Open belong to the old arrangement: let go of them.
    if (m_prepared)
        Close();
    if (m_arranger) {
        m_arranger = nullptr;
        SetPWaveFormat(TVxWaveFormat {});
    }
    if (arranger) {
        m_arranger = arranger;
        SetPWaveFormat(arranger->WaveFormat());
    }
}

void TVxMixEngine::ChangePWaveFormat(const TVxWaveFormat& format)
{
    // The sums work on frames of two 16-bit values: any other PCM would be written as garbage.
    if (!format.IsMissing() && !IsEngineFormat(format))
        throw EVxMixEngineError(kInvalidWaveFormatText);
    TVxDSPComponent::ChangePWaveFormat(format);
}

std::int32_t TVxMixEngine::PeakGroup() const noexcept
{
    const TVxWaveFormat& format = PWaveFormat();
    if (format.IsMissing())
        return kPeakRingSize;
    return LargestPowerOfTwoUpTo(TimeToSamples(format.Header(), kPeakGroupMs) + kPeakGroupSlack);
}

void TVxMixEngine::GetTrackPeaks(std::int64_t position, std::span<std::int32_t> peaks) const noexcept
{
    std::fill(peaks.begin(), peaks.end(), 0);
    if (!m_prepared || m_paused.load(std::memory_order_relaxed) || !m_detectPeaks)
        return;
    const auto index
        = static_cast<std::size_t>(std::max<std::int64_t>(position, 0) / m_peakGroup % kPeakIndexModulus);
    for (const TTrack& track : m_tracks)
        if (track.number >= 0 && static_cast<std::size_t>(track.number) < peaks.size())
            peaks[static_cast<std::size_t>(track.number)]
                = track.peaks[index].load(std::memory_order_relaxed);
}

// ---- lifecycle --------------------------------------------------------------------------------

void TVxMixEngine::Open()
{
    if (m_arranger && !(PWaveFormat() == m_arranger->WaveFormat()))
        SetPWaveFormat(m_arranger->WaveFormat());
    TVxDSPComponent::Open();
    if (m_prepared || !m_arranger)
        return;
    PrepareTracks();
}

void TVxMixEngine::PrepareTracks()
{
    const std::int32_t workBytes = std::max(SharedBufferSize(), BufferSize());
    m_workFrames = std::max(workBytes / kFrameBytes, 1);
    m_peakGroup = PeakGroup();
    try {
        for (int i = 0; i < m_arranger->NumTracks(); ++i) {
            TVxWavePanel& panel = m_arranger->Track(i);
            if (panel.SampleCount() < 1)
                continue;
            TTrack track;
            track.number = panel.Tag();
            track.peaks = std::make_unique<std::atomic<std::int16_t>[]>(kPeakRingSize);
            panel.BeginPlayback();
            try {
                track.reader = std::make_unique<TVxTrackReader>(panel, PWaveFormat(), m_workFrames);
                m_tracks.push_back(std::move(track));
            } catch (...) {
                panel.EndPlayback();
                throw;
            }
        }
        m_shares[0].sums = std::make_unique<std::int32_t[]>(2 * static_cast<std::size_t>(m_workFrames));
        for (const TTrack& track : m_tracks) {
            const auto& skipped = track.reader->SkippedSamples();
            m_skipped.insert(m_skipped.end(), skipped.begin(), skipped.end());
        }
        if (EngineSleepMs() == kOfflineSleepMs && m_tracks.size() > 1
            && std::thread::hardware_concurrency() > 1) {
            m_shares[1].sums = std::make_unique<std::int32_t[]>(2 * static_cast<std::size_t>(m_workFrames));
            m_helper = std::make_unique<TFillHelper>(*this);
        }
    } catch (...) {
        ReleaseTracks();
        throw;
    }
    m_position.store(std::max(m_arranger->Locator(), 0), std::memory_order_relaxed);
    m_paused = false;
    m_stopped = false;
    m_overflow = false;
    m_prepared = true;
}

void TVxMixEngine::ReleaseTracks() noexcept
{
    m_helper.reset(); // ends the helper before the tracks it fills go
    for (TTrack& track : m_tracks) {
        TVxWavePanel& panel = track.reader->Track();
        track.reader.reset(); // closes the samples
        panel.EndPlayback();
    }
    m_tracks.clear();
    m_skipped.clear();
    for (TShareSums& share : m_shares)
        share.sums.reset();
}

void TVxMixEngine::Close()
{
    if (m_prepared) {
        m_prepared = false;
        ReleaseTracks();
    }
    TVxDSPComponent::Close();
}

void TVxMixEngine::Start()
{
    TVxDSPComponent::Start();
    m_stopped = false;
    m_overflow = false;
    for (const TTrack& track : m_tracks)
        ZeroPeaks(track, 0, kPeakRingSize);
}

void TVxMixEngine::Stop()
{
    m_stopped = true;
    m_position.store(0, std::memory_order_relaxed);
    TVxDSPComponent::Stop();
}

void TVxMixEngine::Pause()
{
    m_paused = true;
    TVxDSPComponent::Pause();
}

void TVxMixEngine::Restart()
{
    m_paused = false;
    TVxDSPComponent::Restart();
}

// ---- the pull ---------------------------------------------------------------------------------
//
// End := PlayEnd, or MarkerB when the arranger loops between its markers and B lies ahead.
// Frames := Max(Min(bytes asked ÷ 4, End − Position, work frames), 1), never more than the buffer
// holds. The tracks are filled and mixed (silence without tracks or at master volume 0), Position
// advances, and MoreBuffers is set while Position < End. At the end a looping buffer wraps: its
// loops left count down when a loop count is given, and while the count is endless or loops are
// left, the readers let go of their samples, Position jumps to MarkerA (looping between markers)
// or LoopStart, and the buffer is marked wrapped. With a loop count of N the range plays N + 1
// times. Otherwise MoreBuffers stays as the caller set it, which ends playback.

void TVxMixEngine::BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers)
{
    buffer.dwBytesRecorded = 0;
    if (!m_prepared)
        return;
    std::int64_t position = m_position.load(std::memory_order_relaxed);
    const std::int64_t end = PlayEndFor(position);
    const std::int32_t frames = PullFrames(buffer, position, end);
    if (frames == 0)
        return;
    if (!m_tracks.empty() && m_arranger->MasterVolume() > 0) {
        FillTracks(position, frames);
        MixTracks(position, frames, buffer.lpData);
    } else {
        std::memset(buffer.lpData, 0, static_cast<std::size_t>(frames) * kFrameBytes);
    }
    buffer.dwBytesRecorded = static_cast<std::uint32_t>(frames * kFrameBytes);
    position += frames;
    if (position < end || Wrap(buffer, position))
        moreBuffers = true;
    m_position.store(position, std::memory_order_relaxed);
}

std::int64_t TVxMixEngine::PlayEndFor(std::int64_t position) const noexcept
{
    std::int64_t end = m_playEnd;
    if (m_arranger->LoopMarkers()) {
        const std::int64_t markerB = m_arranger->MarkerB();
        if (markerB > position)
            end = std::min(markerB, end);
    }
    return end;
}

std::int32_t TVxMixEngine::PullFrames(
    const TVxWaveBuffer& buffer, std::int64_t position, std::int64_t end) const noexcept
{
    const std::int64_t room = std::min(buffer.dwBufferLength, buffer.Capacity) / kFrameBytes;
    if (room == 0)
        return 0;
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(std::min({ room, end - position, std::int64_t { m_workFrames } }), 1));
}

bool TVxMixEngine::Wrap(TVxWaveBuffer& buffer, std::int64_t& position) noexcept
{
    if (!buffer.LoopFlag)
        return false;
    if (buffer.LoopCount > 0)
        --buffer.LoopsLeft;
    if (buffer.LoopCount != 0 && buffer.LoopsLeft < 0)
        return false;
    for (TTrack& track : m_tracks)
        track.reader->Deactivate();
    position
        = m_arranger->LoopMarkers() ? std::int64_t { m_arranger->MarkerA() } : std::int64_t { m_loopStart };
    buffer.Wrapped = true;
    return true;
}

void TVxMixEngine::FillTracks(std::int64_t position, std::int32_t frames) noexcept
{
    m_job = TFillJob { position, frames, m_selectedOnly };
    if (!m_helper) {
        FillShare(0, 1);
        return;
    }
    m_helper->Begin();
    FillShare(0, 2);
    m_helper->Finish();
}

// Fills the tracks first, first + step, ... for the current job and sums them into share `first`.
void TVxMixEngine::FillShare(std::size_t first, std::size_t step) noexcept
{
    const TFillJob job = m_job;
    TShareSums& share = m_shares[first];
    share.tracks = 0;
    const auto values = 2 * static_cast<std::size_t>(job.frames);
    for (std::size_t i = first; i < m_tracks.size(); i += step) {
        TTrack& track = m_tracks[i];
        track.filled = m_stopped.load(std::memory_order_relaxed)
            ? 0
            : track.reader->Fill(job.position, job.frames, job.selectedOnly);
        if (track.filled > 0) {
            if (share.tracks++ == 0)
                MixFirstTrack(share.sums.get(), track.reader->Data(), values);
            else
                MixAddTrack(share.sums.get(), track.reader->Data(), values);
        }
        if (i + step < m_tracks.size())
            EngineSleep(); // yields to the device threads while playing; nothing off line
    }
}

void TVxMixEngine::MixTracks(std::int64_t position, std::int32_t frames, std::uint8_t* out) noexcept
{
    const bool detectPeaks = m_detectPeaks;
    const auto ringIndex = static_cast<std::int32_t>(position / m_peakGroup % kPeakIndexModulus);
    const std::int16_t* lastFilled = nullptr;
    for (const TTrack& track : m_tracks) {
        if (track.filled > 0) {
            lastFilled = track.reader->Data();
            if (detectPeaks)
                RecordPeaks(track, ringIndex, frames);
        } else if (detectPeaks) {
            ZeroPeaks(track, ringIndex, frames / m_peakGroup + 1);
        }
    }

    std::int32_t left = kMixUnityGain;
    std::int32_t right = kMixUnityGain;
    if (!m_ignoreVolume)
        PanToGains(kMasterRange, m_arranger->MasterVolume(), m_arranger->MasterPanning(), left, right);

    const auto values = 2 * static_cast<std::size_t>(frames);
    const std::int32_t summed = m_shares[0].tracks + (m_helper ? m_shares[1].tracks : 0);
    if (summed == 0) {
        std::memset(out, 0, values * sizeof(std::int16_t));
        return;
    }
    if (summed == 1 && left == kMixUnityGain && right == kMixUnityGain) {
        std::memcpy(out, lastFilled, values * sizeof(std::int16_t)); // nothing to sum or scale
        return;
    }
    // Both shares' sums are added a stretch at a time, so that the total is still in the nearest
    // cache when the master stage reads it.
    const bool bothShares = m_helper && m_shares[0].tracks > 0 && m_shares[1].tracks > 0;
    std::int32_t* sums = (m_shares[0].tracks > 0 ? m_shares[0] : m_shares[1]).sums.get();
    bool clipped = false;
    for (std::size_t first = 0; first < values; first += kMixStretchValues) {
        const std::size_t n = std::min(kMixStretchValues, values - first);
        if (bothShares)
            MixAddSums(sums + first, m_shares[1].sums.get() + first, n);
        clipped
            = MixMasterStage(sums + first, out + first * sizeof(std::int16_t), n / 2, left, right) || clipped;
    }
    if (clipped)
        m_overflow.store(true, std::memory_order_relaxed);
}

// Peak groups are counted from the start of the pull; a partial group at its end is not stored.
void TVxMixEngine::RecordPeaks(const TTrack& track, std::int32_t ringIndex, std::int32_t frames) noexcept
{
    const std::int16_t* data = track.reader->Data();
    std::int32_t index = ringIndex;
    const auto groupValues = 2 * static_cast<std::size_t>(m_peakGroup);
    for (std::int32_t first = 0; first + m_peakGroup <= frames; first += m_peakGroup) {
        track.peaks[static_cast<std::size_t>(index)].store(
            MixPeak(data + 2 * static_cast<std::size_t>(first), groupValues), std::memory_order_relaxed);
        index = index + 1 == kPeakRingSize ? 0 : index + 1;
    }
}

void TVxMixEngine::ZeroPeaks(const TTrack& track, std::int32_t ringIndex, std::int32_t groups) noexcept
{
    const std::int32_t wrap = std::max(ringIndex + groups - kPeakRingSize, 0);
    for (std::int32_t i = ringIndex; i < ringIndex + groups - wrap; ++i)
        track.peaks[static_cast<std::size_t>(i)].store(0, std::memory_order_relaxed);
    for (std::int32_t i = 0; i < wrap; ++i)
        track.peaks[static_cast<std::size_t>(i)].store(0, std::memory_order_relaxed);
}

} // namespace vx
