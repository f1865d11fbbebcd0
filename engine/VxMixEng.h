#pragma once
// The mix engine: the producer at the head of the playback chain (mix engine -> ring buffer ->
// wave output) and of the merge chain (mix engine -> render pump -> wave file).
//
// Design notes
// - What a pull does. Each pull (`BufferLoad`) works out which samples of the arrangement sound in
//   the next stretch of the time line, lets every listed track's reader (VxMixRead.h) fill its work
//   buffer, sums the tracks into 32-bit sums, applies the arranger's master volume and panning in 64
//   bits, saturates to 16 bits and writes the result into the pulled buffer. Cuts, fades, the volume
//   curve and the sample's and track's volume and panning are applied by the sample itself as it is
//   read (its shaping list, VxSample.h); the engine selects, positions, converts, sums and applies
//   the master stage.
// - How the engine and the main thread share the arrangement. The main thread owns the model and
//   may change some of it while the engine plays:
//   - Values a pull reads every buffer are shared values (core/VxShared.h: one relaxed atomic
//     each): the master volume and panning, LoopMarkers, MarkerA and MarkerB of the arranger; the
//     volume and mute of each track; the volume, mute and selection of each sample; and the
//     engine's own PlayEnd, LoopStart, IgnoreVolume, DetectPeaks and SelectedOnly. A change is
//     seen by the next pull, so it is heard within one buffer. (Solo reaches the engine as the
//     mute switches the arranger sets.)
//   - A volume or panning change of a track or a sample changes the gains built into the sample's
//     shaping list. The main thread builds the new list and publishes it whole (TVxHandOver); the
//     reader adopts it when it next fills the track (TVxSample::AdoptShaping, positioned at the
//     current time-line frame) and hands the old one back, which the main thread frees. The list
//     being read is never changed in place, and the reader never allocates, frees or waits.
//   - Everything else a pull uses is fixed from Open to Close: the track list (the tracks that
//     held a sample at Open), their sample lists, and each sample's times, looping, file, cuts
//     and volume curve. The engine marks its tracks as played (TVxWavePanel::BeginPlayback), and
//     the model asserts that none of this changes meanwhile; the program keeps the user from
//     editing while it plays, and an edit takes effect at the next Open.
//   - Nothing in a pull opens a file, allocates or waits. Open (main thread) opens every sample
//     of the track list with its file, decoder and format converter; activating a sample in a
//     pull is a seek. A sample that cannot be opened or converted plays as silence (there is
//     nothing the pull could wait for) and is listed in SkippedSamples().
//   - The engine's state that the main thread reads while it plays (Position, Overflow, the peak
//     rings) is made of relaxed atomics: a reader may see values of a neighbouring pull.
//   - Lifecycle steps (Open, Start, Stop, Close, links, formats) run on the main thread and never
//     while a pull is running: the component that drives the chain drains its thread first
//     (TVxDrainGate).
// - Units. Positions are frames of the arrangement's format (16-bit stereo PCM at 11025, 22050 or
//   44100 Hz: 4 bytes a frame). A sample whose own format differs (another rate, mono, 8 bits; a
//   compressed or MPEG file decoded to PCM of its own rate) is converted by the codec layer
//   (VxACMSup) on the way into its track buffer, so it plays at its own pitch and length: on the
//   time line it lasts its frames × the arrangement's rate ÷ its own rate.
// - Performance: the track buffers and the sums are blocks of the work size, Max(SharedBufferSize
//   (core/VxDSPThread.h), BufferSize) bytes, taken at Open; a pull never mixes more than that.
//   Summing is a pass of 32-bit additions per track, made as soon as the track is filled (its audio
//   is still in the cache), the master stage one pass with one multiply and shift per value,
//   skipped at unity gain. Off line (the library's sleep setting is 0 at Open, as for a render,
//   where no device waits for the audio) and with two tracks or more, a helper thread fills and
//   sums every other track while the pulling thread fills and sums the rest, and the pull waits
//   for it and adds the two sums: reading the files is most of the work. Integer sums do not
//   depend on their order, so the audio is the same either way.
//
// Failures: EVxMixEngineError "Invalid WaveFormat" for a format that is not the library's PCM.
// Samples that cannot be played are skipped, never raised. A pull never throws.

#include "arranger/VxArrang.h"
#include "core/VxDSPObj.h"
#include "core/VxError.h"
#include "core/VxShared.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx {

VX_DECLARE_ERROR(EVxMixEngineError);

class TVxTrackReader;

class TVxMixEngine : public TVxDSPComponent {
public:
    /// PlayEnd when no end is set: the largest 32-bit value.
    static constexpr std::int32_t kNoEnd = std::numeric_limits<std::int32_t>::max();
    /// Peak values per track kept for the meters.
    static constexpr int kPeakRingSize = 1024;
    /// Bytes per frame of the arrangement's format.
    static constexpr std::int32_t kFrameBytes = 4;

    /// No arranger, not open, PlayEnd kNoEnd, LoopStart 0.
    explicit TVxMixEngine(std::string name = {});
    /// Closes the engine.
    ~TVxMixEngine() override;

    // ---- properties (main thread) ----

    /// The arrangement to play (not owned; the owner clears it before destroying the arranger).
    /// Setting another one stops the engine, and the engine's format becomes the arranger's.
    TVxArranger* Arranger() const noexcept { return m_arranger; }
    void SetArranger(TVxArranger* arranger);
    /// The master stage uses unity gain on both channels.
    bool IgnoreVolume() const noexcept { return m_ignoreVolume; }
    void SetIgnoreVolume(bool on) noexcept { m_ignoreVolume = on; }
    /// Per-track peaks are recorded while mixing (GetTrackPeaks).
    bool DetectPeaks() const noexcept { return m_detectPeaks; }
    void SetDetectPeaks(bool on) noexcept { m_detectPeaks = on; }
    /// Only samples marked selected are played.
    bool SelectedOnly() const noexcept { return m_selectedOnly; }
    void SetSelectedOnly(bool on) noexcept { m_selectedOnly = on; }

    // ---- playback state (any thread reads; the main thread sets) ----

    /// Next frame to be mixed: the arranger's locator at Open, advanced by every pull, 0 after Stop.
    std::int64_t Position() const noexcept { return m_position.load(std::memory_order_relaxed); }
    /// Where playback goes on after the end when the arranger does not loop between its markers.
    std::int32_t LoopStart() const noexcept { return m_loopStart; }
    void SetLoopStart(std::int32_t frame) noexcept { m_loopStart = frame; }
    /// End of playback, frames (exclusive).
    std::int32_t PlayEnd() const noexcept { return m_playEnd; }
    void SetPlayEnd(std::int32_t frame) noexcept { m_playEnd = frame; }
    /// Set when an output value had to be clipped; cleared by Open and Start, and by the program
    /// after it showed it (SetOverflow(false)).
    bool Overflow() const noexcept { return m_overflow.load(std::memory_order_relaxed); }
    void SetOverflow(bool on) noexcept { m_overflow.store(on, std::memory_order_relaxed); }

    /// Frames per peak value: the largest power of two not above TimeToSamples(20 ms) + 255 at the
    /// engine's rate (1024 at 44100 Hz); 1024 without a format.
    std::int32_t PeakGroup() const noexcept;
    /// Fills peaks[i] for the tracks i = 0 .. min(peaks.size(), the arranger's NumTracks) − 1 with
    /// the peak recorded for time-line frame `position` (0 for a track that is not played, and
    /// everywhere while paused or without DetectPeaks). Any thread.
    void GetTrackPeaks(std::int64_t position, std::span<std::int32_t> peaks) const noexcept;

    /// The samples of the track list that Open could not prepare (missing or unreadable files,
    /// formats that cannot be converted): they play as silence. Main thread, while open.
    const std::vector<const TVxSample*>& SkippedSamples() const noexcept { return m_skipped; }

    // ---- lifecycle (main thread, carried by the chain's sound component) ----

    /// Takes the track list, the position (the locator) and all memory; opens every sample of the
    /// track list. Nothing without an arranger.
    void Open() override;
    /// Closes the samples and frees everything Open took.
    void Close() override;
    void Start() override;
    void Pause() override;
    void Restart() override;
    void Stop() override;

    /// The pull. Delivers Max(Min(bytes asked ÷ 4, End − Position, work frames), 1) frames (never
    /// more than the buffer holds) and advances Position; at the end it wraps when the buffer
    /// loops (see VxMixEng.cpp). A closed engine delivers nothing.
    // audio thread: no allocation, no blocking
    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override;

protected:
    /// Refuses formats that are not the library's PCM ("Invalid WaveFormat").
    void ChangePWaveFormat(const TVxWaveFormat& format) override;

private:
    struct TTrack;
    class TFillHelper;

    void PrepareTracks();
    void ReleaseTracks() noexcept;
    std::int64_t PlayEndFor(std::int64_t position) const noexcept;
    std::int32_t PullFrames(
        const TVxWaveBuffer& buffer, std::int64_t position, std::int64_t end) const noexcept;
    void FillTracks(std::int64_t position, std::int32_t frames) noexcept;
    void FillShare(std::size_t first, std::size_t step) noexcept;
    void MixTracks(std::int64_t position, std::int32_t frames, std::uint8_t* out) noexcept;
    void RecordPeaks(const TTrack& track, std::int32_t ringIndex, std::int32_t frames) noexcept;
    void ZeroPeaks(const TTrack& track, std::int32_t ringIndex, std::int32_t groups) noexcept;
    bool Wrap(TVxWaveBuffer& buffer, std::int64_t& position) noexcept;

    TVxArranger* m_arranger = nullptr; // not owned
    TVxSharedValue<bool> m_ignoreVolume = false;
    TVxSharedValue<bool> m_detectPeaks = false;
    TVxSharedValue<bool> m_selectedOnly = false;
    TVxSharedValue<std::int32_t> m_loopStart = 0;
    TVxSharedValue<std::int32_t> m_playEnd = kNoEnd;
    std::atomic<std::int64_t> m_position { 0 };
    std::atomic<bool> m_overflow { false };
    std::atomic<bool> m_paused { false };
    std::atomic<bool> m_stopped { true };
    bool m_prepared = false;

    std::vector<TTrack> m_tracks;
    std::vector<const TVxSample*> m_skipped;
    std::int32_t m_workFrames = 0;
    /// The sums of the tracks one thread fills in a pull, added as each track is filled, while its
    /// audio is still in the cache: share 0 is the pulling thread's, share 1 the helper's (taken only with a
    /// helper).
    struct TShareSums {
        std::unique_ptr<std::int32_t[]> sums; ///< two per frame
        std::int32_t tracks = 0; ///< tracks summed in the current pull
    };
    TShareSums m_shares[2];
    std::int32_t m_peakGroup = 1024;

    // The fill of the current pull, for the helper thread (off line).
    struct TFillJob {
        std::int64_t position = 0;
        std::int32_t frames = 0;
        bool selectedOnly = false;
    };
    TFillJob m_job;
    std::unique_ptr<TFillHelper> m_helper;
};

} // namespace vx
