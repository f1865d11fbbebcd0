#pragma once
// The render job of the Cutter's destructive edits, Copy and the exports: pieces of one or more
// waves written one after the other into a new PCM wave file, a stretch at a time, so that the
// window keeps running, shows progress and can cancel (Step from a timer); a command-line caller
// runs it to its end with RunToEnd.
//
// - Each piece is a range of frames of a source wave, read by a private copy of the wave (the
//   document's own wave is never opened or moved), either raw (no cuts, no envelope: what the
//   destructive edits and Copy move) or shaped (through the wave's cut list and envelope: what
//   the exports write). Pieces in another PCM format (bits, channels) are converted to the
//   target's; their rate must be the target's.
// - Data moves in stretches of at most 32768 bytes. Before each one the disk must have room for
//   it plus 100000 bytes, and each must be written whole: otherwise the job fails with
//   "Unable to write to file, disk full ?".
// - The output: either a file the caller made (a temporary file of its own), which a failed or
//   cancelled job removes, or a file replaced safely (VxSafeFile.h): written beside the target and
//   renamed over it at the end, so a failure keeps the target as it was.
//
// Threads: main thread, like the waves it reads.
#include "core/VxEnhWav.h"
#include "core/VxError.h"
#include "core/VxWave.h"
#include "core/VxWaveFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

/// Failures of the Cutter's commands, carrying the text the window shows.
VX_DECLARE_ERROR(EVxCutterError);

inline constexpr const char* kCutterDiskFullText = "Unable to write to file, disk full ?";

class TVxSafeFile;

/// Frames from .. to (exclusive) of `source`.
struct TCutterPiece {
    enum class TRead {
        Raw, ///< the file's frames, no cuts, no envelope
        Shaped, ///< through the source's cut list and envelope (from .. to is then its span)
        ShapedNoCuts, ///< the envelope applied, the cuts not
    };
    const TVxEnhancedWave* source = nullptr;
    std::int32_t from = 0;
    std::int32_t to = 0;
    TRead read = TRead::Raw;
};

class TCutterRenderJob {
public:
    enum class TOutcome { Running, Done, Cancelled, Failed };
    static constexpr std::int32_t kStretchBytes = 32768;
    static constexpr std::int64_t kDiskReserve = 100000;

    /// Writes into `fileName`, a file the caller created (it is truncated); removed when the job
    /// fails or is cancelled. `format` must be 8- or 16-bit PCM.
    TCutterRenderJob(std::vector<TCutterPiece> pieces, const TVxWaveFormat& format, std::string fileName,
        std::string caption);
    /// Replaces `target` safely (written beside it, renamed over it when done).
    static std::unique_ptr<TCutterRenderJob> Replacing(std::vector<TCutterPiece> pieces,
        const TVxWaveFormat& format, const std::string& target, std::string caption);
    /// A job still running is abandoned as if cancelled.
    ~TCutterRenderJob();
    TCutterRenderJob(const TCutterRenderJob&) = delete;
    TCutterRenderJob& operator=(const TCutterRenderJob&) = delete;

    /// Does up to `bytes` bytes of work; true once the job has finished (Outcome() says how).
    bool Step(std::int64_t bytes = 1 << 20);
    /// Runs the job to its end; its outcome.
    TOutcome RunToEnd();
    /// Asks the job to stop; the next Step finishes it as cancelled.
    void Cancel() noexcept { m_cancelRequested = true; }
    TOutcome Outcome() const noexcept { return m_outcome; }
    bool Finished() const noexcept { return m_outcome != TOutcome::Running; }
    /// 0 .. 100.
    int Progress() const noexcept;
    /// The text shown beside the gauge ("Deleting...", "Insert...", ...).
    const std::string& Caption() const noexcept { return m_caption; }
    /// Why it failed: kCutterDiskFullText, else empty.
    std::string Error() const { return m_outcome == TOutcome::Failed ? kCutterDiskFullText : std::string(); }
    /// Frames written so far (all of them once Done).
    std::int64_t FramesWritten() const noexcept;
    /// The written file (the target for a replacing job).
    const std::string& FileName() const noexcept { return m_fileName; }
    /// Replaces the free-space query (tests; -1 = unknown, which never blocks).
    void SetDiskFreeQuery(TVxWave::TDiskFreeQuery query) { m_diskFree = std::move(query); }

private:
    struct TReader;
    bool Begin();
    bool CopyStretch();
    bool WriteWhole(const void* data, std::size_t bytes);
    bool Finish();
    void Fail(TOutcome outcome);
    void CloseOutput() noexcept;

    std::vector<TCutterPiece> m_pieces;
    TVxWaveFormat m_format;
    std::string m_fileName;
    std::string m_caption;
    std::unique_ptr<TVxSafeFile> m_safe;
    std::unique_ptr<TReader> m_reader;
    std::size_t m_piece = 0;
    int m_fd = -1;
    bool m_started = false;
    bool m_cancelRequested = false;
    TOutcome m_outcome = TOutcome::Running;
    std::int64_t m_totalBytes = 0;
    std::int64_t m_writtenBytes = 0;
    std::vector<std::uint8_t> m_in;
    std::vector<std::uint8_t> m_out;
    TVxWave::TDiskFreeQuery m_diskFree;
};

/// Converts `frames` frames of 8- or 16-bit PCM from `from` into `to` (channels 1 or 2): mono is
/// doubled into both channels, stereo averaged into mono. Returns the bytes written.
std::size_t ConvertPcmFrames(const TWaveFormatEx& from, const std::uint8_t* in, const TWaveFormatEx& to,
    std::uint8_t* out, std::int32_t frames);

} // namespace vx
