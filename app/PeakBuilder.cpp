/*
 * Runs the peak display-data builds on one worker thread and hands progress and the end back to
 * the main thread. Start weighs each wave by its layout's frame count and launches the worker with
 * its own shared TShared block. The worker calls EnsureDisplayData for each wave and records built
 * file names and failures under the lock. Events posted through m_events reach Dispatch, which on
 * the end joins the worker, copies the result, frees the waves and calls OnFinished. Wait blocks
 * the main thread until the worker sets finished and then delivers the end itself.
 */
#include "app/PeakBuilder.h"

#include "core/VxDispBuild.h"
#include "core/VxDispData.h"
#include "core/VxMainThread.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace vx {

/// What the worker and the main thread share during one build.
struct TPeakBuilder::TShared {
    // Set by Cancel from any thread; the worker checks it between waves and hands it to
    // EnsureDisplayData through the progress callback's cancel flag.
    std::atomic<bool> cancel { false };
    std::atomic<int> percent { 0 };
    // Set by the worker after its last use of the lock; the predicate in Wait polls it.
    std::atomic<bool> finished { false };
    std::mutex lock; // guards result
    TPeakBuildResult result;
};

namespace {

bool WantsWaveForm(const TVxSample& sample)
{
    // A sample qualifies when its wave form is on or pending, and only if it holds audio.
    return (sample.WaveForm() || sample.DisplayDataPending()) && sample.HasData();
}

} // namespace

TPeakBuilder::TPeakBuilder()
    : m_events([this](int event) { Dispatch(event); })
{
}

TPeakBuilder::~TPeakBuilder()
{
    Cancel();
    Join();
}

std::vector<std::unique_ptr<TVxWave>> TPeakBuilder::WantedWaves(const TVxArranger& arranger)
{
    std::vector<std::unique_ptr<TVxWave>> waves;
    std::set<std::string> seen;
    for (int t = 0; t < arranger.NumTracks(); ++t) {
        const TVxWavePanel& track = arranger.Track(t);
        for (std::int32_t i = 0; i < track.SampleCount(); ++i) {
            const TVxSample& sample = track.Sample(i);
            // The tests short-circuit, so a file name enters the set only for a sample that wants
            // its wave form, and it enters before the validity check: later samples of the same
            // file are skipped whether or not their data was valid.
            if (!WantsWaveForm(sample) || !seen.insert(sample.FileName()).second
                || IsDisplayDataValid(sample))
                continue;
            std::unique_ptr<TVxWave> copy = sample.NewOfSameKind();
            try {
                copy->Assign(sample);
            } catch (const EVxError&) {
                continue; // the file went away; the sample keeps drawing without its wave form
            }
            waves.push_back(std::move(copy));
        }
    }
    return waves;
}

bool TPeakBuilder::Start(std::vector<std::unique_ptr<TVxWave>> waves)
{
    if (m_running || waves.empty())
        return false;
    // An ended worker may still be joinable; it must be joined before m_worker is assigned again,
    // since assigning to a joinable std::thread terminates the program.
    Join();
    // A fresh block per build; the worker keeps its own shared_ptr to it, so replacing m_shared
    // never frees what a worker still uses.
    m_shared = std::make_shared<TShared>();
    m_waves = std::move(waves);
    m_running = true;
    // Progress is weighed by the frames of each wave.
    struct TWork {
        const TVxWave* wave;
        std::int64_t frames;
    };
    std::vector<TWork> work;
    std::int64_t total = 0;
    for (const auto& wave : m_waves) {
        const std::optional<TVxDispLayout> layout = DisplayDataLayout(*wave);
        // A wave without a layout, or with zero frames, still weighs 1, so total is at least 1 and
        // the percent formula below never divides by zero.
        work.push_back({ wave.get(), std::max<std::int64_t>(layout ? layout->sampleCount : 0, 1) });
        total += work.back().frames;
    }
    m_worker = std::thread([this, shared = m_shared, work = std::move(work), total] {
        std::int64_t done = 0;
        for (const TWork& item : work) {
            if (shared->cancel.load())
                break;
            // Plain locals, not a structured binding: clang 14 lets no lambda capture one.
            const TVxWave* wave = item.wave;
            const std::int64_t frames = item.frames;
            const TVxGenerateEvent progress = [&](const TVxWave&, int percent, bool& cancel) {
                // E.g. waves of 1000 and 3000 frames (total 4000): 50% into the second gives (1000
                // + 3000 * 50 / 100) * 100 / 4000 = 62.
                shared->percent = static_cast<int>((done + frames * percent / 100) * 100 / total);
                m_events.Post(kProgress);
                cancel = shared->cancel.load();
            };
            try {
                const TVxGenerateOutcome outcome = EnsureDisplayData(*wave, progress);
                const std::lock_guard guard(shared->lock);
                if (outcome.result == TVxGenerateResult::Built)
                    shared->result.built.push_back(wave->FileName());
            } catch (const std::exception&) {
                const std::lock_guard guard(shared->lock);
                ++shared->result.failed;
            }
            done += frames;
        }
        {
            const std::lock_guard guard(shared->lock);
            // The build counts as cancelled whenever cancel was set before this point, even if
            // every wave had already been built.
            shared->result.cancelled = shared->cancel.load();
        }
        shared->finished = true;
        m_events.Post(kFinished);
        WakeMainThreadWaiters();
    });
    return true;
}

void TPeakBuilder::Cancel() noexcept
{
    if (m_shared)
        m_shared->cancel = true;
}

void TPeakBuilder::Dispatch(int event)
{
    if (!m_running || !m_shared)
        return;
    if (event == kProgress) {
        if (OnProgress)
            OnProgress(m_shared->percent.load());
        return;
    }
    // The end: the worker has posted its last event, so joining here is short, and it must finish
    // before the waves it reads are released.
    Join();
    m_running = false;
    TPeakBuildResult result;
    {
        const std::lock_guard guard(m_shared->lock);
        result = m_shared->result;
    }
    m_waves.clear();
    if (OnFinished)
        OnFinished(result);
}

void TPeakBuilder::Join()
{
    if (m_worker.joinable())
        m_worker.join();
}

void TPeakBuilder::Wait()
{
    if (!m_running)
        return;
    // Delivers the end directly; the kFinished the worker posted arrives later, finds m_running
    // false and is ignored.
    MainThreadWait([this] { return m_shared->finished.load(); });
    Dispatch(kFinished);
}

} // namespace vx
