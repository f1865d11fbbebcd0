#include "engine/VxMixRead.h"

#include "arranger/VxSample.h"
#include "arranger/VxWPanel.h"
#include "core/VxACMSup.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace vx {

namespace {

constexpr std::int32_t kFrameBytes = 4; // 16-bit stereo
/// Source bytes handed to a converter at once (and the size of its output buffer).
constexpr int kConverterBlockBytes = 4096;

} // namespace

/// One sample of the track as the reader plays it.
struct TVxTrackReader::TEntry {
    TVxSample* sample = nullptr; ///< owned by the track
    bool playable = false; ///< opened (and convertible)
    std::unique_ptr<TVxConversion> conversion; ///< null when it delivers the arrangement's format
    bool conversionFresh = true; ///< nothing went through the converter since it was made
    std::int64_t rate = 1; ///< its own frames per second
    std::int32_t frameBytes = kFrameBytes; ///< bytes per frame of what it delivers
    std::int64_t start = 0; ///< StartTime
    std::int64_t length = 0; ///< its own frames: EndTime - StartTime
    std::int64_t timeLength = 0; ///< frames it lasts on the time line
};

TVxTrackReader::TVxTrackReader(TVxWavePanel& track, const TVxWaveFormat& format, std::int32_t workFrames)
    : m_track(track)
    , m_format(format)
    , m_workFrames(std::max(workFrames, 1))
    , m_buffer(std::make_unique<std::int16_t[]>(2 * static_cast<std::size_t>(m_workFrames)))
{
    m_entries.resize(static_cast<std::size_t>(track.SampleCount()));
    try {
        for (std::int32_t i = 0; i < track.SampleCount(); ++i) {
            TEntry& entry = m_entries[static_cast<std::size_t>(i)];
            entry.sample = &track.Sample(i);
            Prepare(entry);
            if (!entry.playable)
                m_skipped.push_back(entry.sample);
        }
    } catch (...) {
        for (TEntry& entry : m_entries)
            if (entry.playable)
                entry.sample->CloseFile();
        throw;
    }
}

TVxTrackReader::~TVxTrackReader()
{
    for (TEntry& entry : m_entries) {
        if (!entry.playable)
            continue;
        try {
            entry.sample->CloseFile();
        } catch (...) {
            // A close that fails loses nothing: the file was only read.
        }
    }
}

void TVxTrackReader::Prepare(TEntry& entry)
{
    TVxSample& sample = *entry.sample;
    entry.start = sample.StartTime();
    entry.length = sample.Length();
    // A sample whose wave is missing stays in the arrangement but is never opened: it plays nothing.
    if (sample.IsMissing() || !sample.HasData() || !sample.PWaveFormat())
        return;
    try {
        sample.OpenFile();
    } catch (const EVxWaveError&) {
        return;
    }
    const TVxWaveFormat& own = *sample.PWaveFormat();
    entry.rate = std::max<std::int64_t>(own->nSamplesPerSec, 1);
    entry.frameBytes = std::max<std::int32_t>(own->nBlockAlign, 1);
    const std::int64_t engineRate = std::max<std::int64_t>(m_format->nSamplesPerSec, 1);
    entry.timeLength = entry.length;
    if (FormatsDiffer(own, m_format) || own->nBlockAlign != kFrameBytes) {
        entry.conversion = OpenConversion(own, m_format, TVxConversionMode::NonRealTime,
            std::min(kConverterBlockBytes, m_workFrames * kFrameBytes));
        if (!entry.conversion) {
            sample.CloseFile();
            return;
        }
        entry.timeLength = (entry.length * engineRate + entry.rate - 1) / entry.rate;
    }
    entry.playable = true;
}

bool TVxTrackReader::Sounds(const TEntry& entry, bool selectedOnly) const noexcept
{
    const TVxSample& sample = *entry.sample;
    return entry.playable && !sample.Muted() && sample.Volume() >= 1 && (!selectedOnly || sample.Selected());
}

void TVxTrackReader::Deactivate() noexcept
{
    m_active = -1;
    m_walkFrom = 0;
}

void TVxTrackReader::Activate(std::int32_t index) noexcept
{
    m_active = index;
    m_walkFrom = index;
}

// Positions the active sample at time-line offset `offset` (frames from its start).
void TVxTrackReader::Seek(TEntry& entry, std::int64_t offset)
{
    const std::int64_t own = entry.conversion
        ? offset * entry.rate / std::max<std::int64_t>(m_format->nSamplesPerSec, 1)
        : offset;
    const std::int64_t clamped = std::clamp<std::int64_t>(own, 0, entry.length);
    entry.sample->SeekTimeLine(static_cast<std::int32_t>(clamped));
    m_bytesLeft = (entry.length - clamped) * entry.frameBytes;
    m_timePos = entry.start + offset;
    m_sourceEnded = false;
    m_drained = false;
    if (entry.conversion && !entry.conversionFresh)
        entry.conversion->Reset(); // what it held belongs to the old position
}

bool TVxTrackReader::UsedUp(const TEntry& entry) const noexcept
{
    return m_bytesLeft <= 0 && (!entry.conversion || m_drained);
}

std::int32_t TVxTrackReader::Fill(std::int64_t position, std::int32_t frames, bool selectedOnly) noexcept
{
    frames = std::clamp(frames, 0, m_workFrames);
    std::int32_t filled = 0;
    if (frames > 0 && !m_track.Muted() && m_track.Volume() > 0) {
        const auto count = static_cast<std::int32_t>(m_entries.size());
        for (std::int32_t i = m_walkFrom; i < count && filled < frames; ++i) {
            TEntry& entry = m_entries[static_cast<std::size_t>(i)];
            if (!Sounds(entry, selectedOnly))
                continue;
            try {
                if (i != m_active) {
                    if (position + frames < entry.start)
                        break; // the samples lie in order of their start
                    if (position >= entry.start + entry.timeLength)
                        continue;
                    Activate(i);
                    std::int64_t offset = 0;
                    if (entry.start >= position) {
                        const auto silence = static_cast<std::int32_t>(entry.start - position) - filled;
                        if (silence > 0) {
                            std::memset(m_buffer.get() + 2 * filled, 0,
                                static_cast<std::size_t>(silence) * kFrameBytes);
                            filled += silence;
                        }
                    } else {
                        offset = position - entry.start;
                    }
                    Seek(entry, offset);
                } else if (m_timePos < position) {
                    // Fell behind the time line (its track was left out for a while): move on.
                    if (position - entry.start >= entry.timeLength) {
                        m_active = -1;
                        continue;
                    }
                    Seek(entry, position - entry.start);
                }
                filled += Deliver(entry, m_buffer.get() + 2 * filled, frames - filled);
                if (UsedUp(entry))
                    m_active = -1;
            } catch (...) {
                // A sample that cannot be positioned or read any more (its file went away) plays
                // as silence from here; the pull goes on.
                entry.playable = false;
                m_active = -1;
            }
        }
    }
    if (filled == 0)
        return 0;
    if (filled < frames)
        std::memset(m_buffer.get() + 2 * filled, 0, static_cast<std::size_t>(frames - filled) * kFrameBytes);
    return frames;
}

std::int32_t TVxTrackReader::Deliver(TEntry& entry, std::int16_t* out, std::int32_t frames)
{
    entry.sample->AdoptShaping();
    auto* bytes = reinterpret_cast<std::uint8_t*>(out);
    const std::int32_t want = frames * kFrameBytes;
    const std::int32_t done
        = entry.conversion ? DeliverConverted(entry, bytes, want) : ReadPasses(entry, bytes, want);
    const std::int32_t delivered = done / kFrameBytes;
    m_timePos += delivered;
    return delivered;
}

std::int32_t TVxTrackReader::DeliverConverted(TEntry& entry, std::uint8_t* out, std::int32_t bytes)
{
    TVxConversion& conversion = *entry.conversion;
    std::int32_t done = 0;
    while (done < bytes && !m_drained) {
        const std::size_t got
            = conversion.Read(std::span<std::uint8_t>(out + done, static_cast<std::size_t>(bytes - done)));
        if (got > 0) {
            done += static_cast<std::int32_t>(got);
            continue;
        }
        if (m_sourceEnded || conversion.Finished() || conversion.Failed()) {
            m_drained = true;
            break;
        }
        entry.conversionFresh = false;
        const std::span<std::uint8_t> space = conversion.SourceSpace();
        const std::int64_t room = std::min<std::int64_t>(
            { static_cast<std::int64_t>(space.size()), conversion.BlockBytes(), m_bytesLeft });
        const auto want = static_cast<std::int32_t>(room - room % entry.frameBytes);
        const std::int32_t raw = want > 0 ? ReadPasses(entry, space.data(), want) : 0;
        if (raw > 0)
            conversion.CommitSource(static_cast<std::size_t>(raw));
        if (m_bytesLeft <= 0 || raw == 0) {
            m_bytesLeft = 0;
            conversion.EndOfSource(); // the converter gives up what it still holds
            m_sourceEnded = true;
        }
    }
    return done;
}

// Reads up to `bytes` bytes of the active sample's own format, starting a new pass of a looped
// sample whenever one is used up. A sample that yields less than its length has ended.
std::int32_t TVxTrackReader::ReadPasses(TEntry& entry, std::uint8_t* dest, std::int32_t bytes)
{
    TVxSample& sample = *entry.sample;
    std::int32_t done = 0;
    bool freshPass = false;
    while (done < bytes && m_bytesLeft > 0) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(bytes - done, m_bytesLeft));
        const std::int32_t got = sample.ReadData(dest + done, want);
        done += got;
        m_bytesLeft -= got;
        if (got > 0)
            freshPass = false;
        if (got == want)
            continue;
        if (!sample.Looped() || freshPass) {
            m_bytesLeft = 0; // the file ended early, or a pass yields nothing
            break;
        }
        sample.NextLoopPass();
        freshPass = true;
    }
    return done;
}

} // namespace vx
