#pragma once
// One track's reader in the mix engine: plays the track's samples, one at a time, into the
// track's work buffer, a pull at a time.
//
// For each pull the reader walks the track's samples from the one it read last: a sample that
// is muted, silent (volume 0) or, with SelectedOnly, not selected is passed over; the first sample
// that sounds in the pull is activated (positioned where the pull begins, after exactly the
// leading silence when it starts inside the pull) and delivers its frames; when it is used up the
// walk goes on to the next one. A looped sample starts a new pass whenever one is used up, so its
// fades follow the time line (TVxSample::NextLoopPass). A reader that fell behind the time line
// (its track was muted for a while) is moved on to where the pull begins. The stretch of the pull
// around the samples is silence; a pull in which no sample sounds leaves the track out of the mix.
//
// Every sample is opened when the reader is made (the engine's Open, main thread), with a
// converter from the sample's own PCM to the arrangement's format when they differ; a pull only
// seeks, reads, converts and adopts shaping lists the main thread published. A sample that cannot
// be opened or converted, or whose file ends before its length, plays as silence from there.
//
// Positions: time-line frames (int64) of the arrangement's rate; a converted sample lasts
// Length() × the arrangement's rate ÷ its own rate frames on the time line and is entered at the
// frame of its own that corresponds to the time-line offset (rounded down).

#include "core/VxWaveFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

class TVxSample;
class TVxWavePanel;

class TVxTrackReader {
public:
    /// Main thread: opens every sample of `track` for reading into 16-bit stereo PCM of `format`
    /// and takes a work buffer of `workFrames` frames. Samples that cannot be prepared are noted
    /// (SkippedSamples). std::bad_alloc when memory runs out.
    TVxTrackReader(TVxWavePanel& track, const TVxWaveFormat& format, std::int32_t workFrames);
    /// Main thread: closes the samples it opened.
    ~TVxTrackReader();
    TVxTrackReader(const TVxTrackReader&) = delete;
    TVxTrackReader& operator=(const TVxTrackReader&) = delete;

    TVxWavePanel& Track() const noexcept { return m_track; }
    /// The samples that play as silence because they could not be opened or converted.
    const std::vector<const TVxSample*>& SkippedSamples() const noexcept { return m_skipped; }

    /// Fills the work buffer with `frames` frames (at most the work size) of the time line from
    /// `position`. Returns `frames` when a sample sounded in them (the rest is silence), 0 when
    /// nothing did (or the track is muted or at volume 0).
    // audio thread: no allocation, no blocking
    std::int32_t Fill(std::int64_t position, std::int32_t frames, bool selectedOnly) noexcept;
    /// Interleaved left and right values of the last Fill.
    const std::int16_t* Data() const noexcept { return m_buffer.get(); }
    /// Stops reading the current sample (it stays open) and walks from the first sample at the
    /// next Fill: playback jumped back to a loop start.
    // audio thread: no allocation
    void Deactivate() noexcept;

private:
    struct TEntry;

    void Prepare(TEntry& entry);
    bool Sounds(const TEntry& entry, bool selectedOnly) const noexcept;
    void Activate(std::int32_t index) noexcept;
    void Seek(TEntry& entry, std::int64_t offset);
    std::int32_t Deliver(TEntry& entry, std::int16_t* out, std::int32_t frames);
    std::int32_t DeliverConverted(TEntry& entry, std::uint8_t* out, std::int32_t bytes);
    std::int32_t ReadPasses(TEntry& entry, std::uint8_t* dest, std::int32_t bytes);
    bool UsedUp(const TEntry& entry) const noexcept;

    TVxWavePanel& m_track;
    TVxWaveFormat m_format;
    std::int32_t m_workFrames;
    std::unique_ptr<std::int16_t[]> m_buffer;
    std::vector<TEntry> m_entries;
    std::vector<const TVxSample*> m_skipped;

    // The sample being read (-1 for none) and its state.
    std::int32_t m_active = -1;
    std::int32_t m_walkFrom = 0; ///< first sample the walk looks at
    std::int64_t m_timePos = 0; ///< time-line frame of the next frame it delivers
    std::int64_t m_bytesLeft = 0; ///< bytes of its own format still to read
    bool m_sourceEnded = false; ///< its converter was told that no more source follows
    bool m_drained = false; ///< ... and has given up all it held
};

} // namespace vx
