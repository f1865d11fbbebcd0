#include "app/PeakBuilder.h"

#include "core/VxDispBuild.h"
#include "core/VxDispData.h"
#include "core/VxMainThread.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace vx {

/// What the worker and the main thread share; it lives as long as a posted call may reach it.
struct TPeakBuilder::TShared {
    std::atomic<bool> cancel { false };
    std::atomic<int> percent { 0 };
    std::atomic<bool> progressPosted { false };
    std::atomic<bool> finished { false };
    std::mutex lock; // guards result
    TPeakBuildResult result;
    TPeakBuilder* owner = nullptr; // main thread only; null once the builder is gone
};

namespace {

bool WantsWaveForm(const TVxSample& sample)
{
    return (sample.WaveForm() || sample.DisplayDataPending()) && sample.HasData();
}

} // namespace

TPeakBuilder::TPeakBuilder() = default;

TPeakBuilder::~TPeakBuilder()
{
    Cancel();
    Join();
    if (m_shared)
        m_shared->owner = nullptr;
}

std::vector<std::unique_ptr<TVxWave>> TPeakBuilder::WantedWaves(const TVxArranger& arranger)
{
    std::vector<std::unique_ptr<TVxWave>> waves;
    std::set<std::string> seen;
    for (int t = 0; t < arranger.NumTracks(); ++t) {
        const TVxWavePanel& track = arranger.Track(t);
        for (std::int32_t i = 0; i < track.SampleCount(); ++i) {
            const TVxSample& sample = track.Sample(i);
            if (!WantsWaveForm(sample) || !seen.insert(sample.FileName()).second || IsDisplayDataValid(sample))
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
    Join();
    if (m_shared)
        m_shared->owner = nullptr;
    m_shared = std::make_shared<TShared>();
    m_shared->owner = this;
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
        work.push_back({ wave.get(), std::max<std::int64_t>(layout ? layout->sampleCount : 0, 1) });
        total += work.back().frames;
    }
    m_worker = std::thread([shared = m_shared, work = std::move(work), total] {
        const auto post = [&shared] {
            PostToMainThread([shared] {
                if (shared->owner)
                    shared->owner->Deliver();
            });
        };
        std::int64_t done = 0;
        for (const auto& [wave, frames] : work) {
            if (shared->cancel.load())
                break;
            const TVxGenerateEvent progress = [&](const TVxWave&, int percent, bool& cancel) {
                shared->percent = static_cast<int>((done + frames * percent / 100) * 100 / total);
                if (!shared->progressPosted.exchange(true))
                    post();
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
            shared->result.cancelled = shared->cancel.load();
        }
        shared->finished = true;
        post();
        WakeMainThreadWaiters();
    });
    return true;
}

void TPeakBuilder::Cancel() noexcept
{
    if (m_shared)
        m_shared->cancel = true;
}

void TPeakBuilder::Deliver()
{
    if (!m_running || !m_shared)
        return;
    if (m_shared->progressPosted.exchange(false) && OnProgress)
        OnProgress(m_shared->percent.load());
    if (!m_shared->finished.load())
        return;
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
    MainThreadWait([this] { return m_shared->finished.load(); });
    Deliver();
}

} // namespace vx
