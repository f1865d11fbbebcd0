#pragma once
// Rendering an arrangement into a new wave file off line: the chain of the program's Merge commands
// (mix engine -> render pump -> wave file component) run to its end on a main loop.
//
// - What is written is what playback would produce over the range, in the arranger's format
//   (16-bit stereo PCM at its rate).
// - The file is written beside the target under a temporary name and renamed over it only once it
//   is complete: a render that fails, is cancelled or comes out short (the disk filled up: "Unable
//   to write MergeFile, disc full ?") leaves the target as it was and no file behind.
// - Off line the library's sleep setting is 0 for the run (no device threads to yield to).
// - The arrangement is not changed; the locator is put back where it was.
//
// - TVxRenderJob is one render left running while the main loop goes on (the program's Merge
//   commands: the window stays alive, shows progress and offers Cancel); RenderArrangement runs one
//   to its end (the command-line tool).
//
// Threads: both run on the main thread with a main-thread executor bound; the pump's worker does
// the pulling meanwhile. The arrangement must not change while a render runs.

#include "arranger/VxArrang.h"
#include "core/VxMainThread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

/// The ranges of the three Merge commands.
enum class TVxMergeMode {
    All, ///< every sample that is not muted
    Selected, ///< the selected samples that are not muted (only they are played)
    Arrangement, ///< the whole time line
};

/// Time-line frames from .. to (exclusive).
struct TVxFrameRange {
    std::int32_t from = 0;
    std::int32_t to = 0;
    bool IsEmpty() const noexcept { return to <= from; }
    std::int64_t Frames() const noexcept { return std::int64_t { to } - from; }
};

/// The range a Merge command renders: Arrangement 0 .. RangeMaxX; otherwise the smallest start to
/// the largest end of the samples that are not muted (for Selected, that are also selected), empty
/// when there are none. Main thread.
TVxFrameRange MergeRange(const TVxArranger& arranger, TVxMergeMode mode);

struct TVxRenderOptions {
    TVxFrameRange range;
    /// Only selected samples play ("Merge Selected Samples").
    bool selectedOnly = false;
    /// Bytes the pump pulls at once; the audio does not depend on it. Each pull costs the two
    /// threads of an off-line mix a hand-over, which a quarter megabyte pays seldom enough, while
    /// a track's share of a pull still stays in the processor's cache.
    std::int32_t bufferBytes = 256 * 1024;
    /// Called on the main thread while rendering (RenderArrangement: on every turn of its loop;
    /// TVxRenderJob: on every Poll) with the frames done and the frames in all; returning true
    /// cancels the render.
    std::function<bool(std::int64_t done, std::int64_t total)> progress;
};

struct TVxRenderResult {
    enum class TOutcome { Done, Cancelled, Failed };
    TOutcome outcome = TOutcome::Failed;
    /// Why it failed (one line).
    std::string error;
    /// Frames written (Done).
    std::int64_t frames = 0;
    /// The samples that were left out because they could not be played (missing or unreadable
    /// files), as "TITLE (FILE)".
    std::vector<std::string> leftOut;
};

/// The text of a render that came out short.
inline constexpr const char* kMergeDiscFullText = "Unable to write MergeFile, disc full ?";

/// One render into a wave file, started on the main thread and driven by the main loop.
class TVxRenderJob {
public:
    TVxRenderJob(TVxArranger& arranger, std::string target, TVxRenderOptions options);
    /// A render still running is abandoned: the pump stops, the target stays as it was.
    ~TVxRenderJob();
    TVxRenderJob(const TVxRenderJob&) = delete;
    TVxRenderJob& operator=(const TVxRenderJob&) = delete;

    /// Opens the chain and starts pumping. False when the render could not start; it is then
    /// finished and Result() says why.
    bool Start();
    /// Main thread, from time to time (a timer, or each turn of a loop): reports progress, passes
    /// on a cancel the progress callback asks for, and once the pump has closed settles the
    /// outcome (checks the length, renames the file over the target). True once finished.
    bool Poll();
    /// Asks the render to stop; a later Poll finishes it as cancelled.
    void Cancel();

    /// The outcome, once finished.
    const TVxRenderResult& Result() const noexcept;

private:
    struct TRun;
    void Finish(TVxRenderResult result);
    void Settle();

    TVxArranger& m_arranger;
    std::string m_target;
    TVxRenderOptions m_options;
    std::unique_ptr<TRun> m_run; ///< the chain while it runs
    TVxRenderResult m_result;
    std::int64_t m_done = 0;
    bool m_finished = false;
    bool m_cancelled = false;
};

/// Renders `options.range` of `arranger` into the wave file `target` (see the notes above),
/// running `loop` until it is over. Never throws for a failure of the render itself: the outcome
/// says what happened.
TVxRenderResult RenderArrangement(
    TVxArranger& arranger, const std::string& target, const TVxRenderOptions& options, TVxMainLoop& loop);

} // namespace vx
