#pragma once
// Building the peak display data that the samples of an arrangement want, on a worker thread, so
// that the window stays responsive and its Cancel button works while long files are read.
//
// Design notes
// - The main thread picks the waves (WantedWaves) and hands private copies of them to the
//   worker; the worker never touches the arrangement. Each distinct wave file is built once.
// - Progress and the end are handed to the main thread through the main-thread executor
//   (TVxPostedEvents, VxMainThread.h): at most one progress call waits at a time, the end comes
//   once, and nothing reaches a builder that is gone. A main-thread executor must be bound.
// - Cancel stops the build of the current file (no partial file is left, VxDispBuild.h) and
//   skips the rest. A file whose data cannot be built is counted and skipped.
//
// Threads: construct, Start, Wait and destroy on the main thread; Cancel from any thread.

#include "arranger/VxArrang.h"
#include "core/VxMainThread.h"
#include "core/VxWave.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vx {

struct TPeakBuildResult {
    std::vector<std::string> built; ///< wave files whose display data was written
    int failed = 0; ///< waves whose display data could not be built
    bool cancelled = false;
};

class TPeakBuilder {
public:
    TPeakBuilder();
    /// Cancels a running build and waits for the worker.
    ~TPeakBuilder();
    TPeakBuilder(const TPeakBuilder&) = delete;
    TPeakBuilder& operator=(const TPeakBuilder&) = delete;

    /// Copies of the distinct waves of `arranger`'s samples that want their wave form (on, or
    /// pending) but have no valid display data and hold audio. Main thread.
    static std::vector<std::unique_ptr<TVxWave>> WantedWaves(const TVxArranger& arranger);

    /// Progress of the whole build, 0..100, on the main thread.
    std::function<void(int percent)> OnProgress;
    /// The build ended (finished, cancelled or failed), on the main thread.
    std::function<void(const TPeakBuildResult& result)> OnFinished;

    /// Starts a build of `waves`; false (nothing started) while one runs or when the list is empty.
    bool Start(std::vector<std::unique_ptr<TVxWave>> waves);
    /// Asks the worker to stop. Any thread; returns at once.
    void Cancel() noexcept;
    /// True from Start until the main thread has received the end (OnFinished).
    bool Running() const noexcept { return m_running; }
    /// Waits for the worker to end and delivers what it posted; then Running() is false.
    void Wait();

private:
    struct TShared;
    enum TEvent : int { kProgress, kFinished };
    void Dispatch(int event);
    void Join();

    std::shared_ptr<TShared> m_shared;
    TVxPostedEvents m_events;
    std::thread m_worker;
    std::vector<std::unique_ptr<TVxWave>> m_waves;
    bool m_running = false;
};

} // namespace vx
