#include "engine/VxRender.h"

#include "core/VxDSPThread.h"
#include "core/VxSafeFile.h"
#include "core/VxWave.h"
#include "engine/VxMixEng.h"
#include "engine/VxTrigg.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unistd.h>

namespace vx {

namespace {

TVxRenderResult Failed(std::string error, std::vector<std::string> leftOut = {})
{
    TVxRenderResult result;
    result.outcome = TVxRenderResult::TOutcome::Failed;
    result.error = std::move(error);
    result.leftOut = std::move(leftOut);
    return result;
}

std::vector<std::string> LeftOut(const TVxMixEngine& engine)
{
    std::vector<std::string> names;
    for (const TVxSample* sample : engine.SkippedSamples())
        names.push_back(sample->Title() + " (" + sample->FileName() + ")");
    return names;
}

/// Puts the locator back when the render is over, however it ends.
class TLocatorKeeper {
public:
    TLocatorKeeper(TVxArranger& arranger, std::int32_t renderFrom)
        : m_arranger(arranger)
        , m_saved(arranger.Locator())
    {
        arranger.SetLocator(renderFrom); // the mix engine starts at the locator
    }
    ~TLocatorKeeper() { m_arranger.SetLocator(m_saved); }
    TLocatorKeeper(const TLocatorKeeper&) = delete;
    TLocatorKeeper& operator=(const TLocatorKeeper&) = delete;

private:
    TVxArranger& m_arranger;
    std::int32_t m_saved;
};

} // namespace

TVxFrameRange MergeRange(const TVxArranger& arranger, TVxMergeMode mode)
{
    if (mode == TVxMergeMode::Arrangement)
        return { 0, arranger.RangeMaxX() };
    TVxFrameRange range { std::numeric_limits<std::int32_t>::max(), 0 };
    for (int t = 0; t < arranger.NumTracks(); ++t) {
        const TVxWavePanel& track = arranger.Track(t);
        for (std::int32_t i = 0; i < track.SampleCount(); ++i) {
            const TVxSample& sample = track.Sample(i);
            if (sample.Muted() || (mode == TVxMergeMode::Selected && !sample.Selected()))
                continue;
            range.from = std::min(range.from, sample.StartTime());
            range.to = std::max(range.to, sample.EndTime());
        }
    }
    return range.IsEmpty() ? TVxFrameRange {} : range;
}

/// The chain of one render and what its events leave behind. Members are destroyed in reverse:
/// the pump goes first (it ends its worker and closes the chain), the locator is put back once
/// nothing plays any more, and the temporary file goes last unless it was committed.
struct TVxRenderJob::TRun {
    explicit TRun(const std::string& target)
        : file(target)
    {
    }

    const TVxEngineSleepScope offline { kOfflineSleepMs };
    TVxSafeFile file;
    std::optional<TLocatorKeeper> locator;
    TVxMixEngine engine;
    TVxWaveFile sink;
    TVxTrigger pump;
    std::optional<TVxEarlyWriteBack> writeBack;
    bool closed = false;
    std::string workerError;
    std::vector<std::string> leftOut;
};

TVxRenderJob::TVxRenderJob(TVxArranger& arranger, std::string target, TVxRenderOptions options)
    : m_arranger(arranger)
    , m_target(std::move(target))
    , m_options(std::move(options))
{
}

TVxRenderJob::~TVxRenderJob() = default;

bool TVxRenderJob::Start()
{
    const TVxFrameRange range = m_options.range;
    if (range.IsEmpty() || range.from < 0) {
        Finish(Failed("nothing to render"));
        return false;
    }
    m_run = std::make_unique<TRun>(m_target);
    TRun& run = *m_run;
    if (!run.file.IsOpen()) {
        Finish(Failed(m_target + ": " + run.file.ErrorText()));
        return false;
    }
    run.engine.SetArranger(&m_arranger);
    run.engine.SetPlayEnd(range.to);
    run.engine.SetSelectedOnly(m_options.selectedOnly);
    run.pump.SetBufferSize(m_options.bufferBytes);
    run.pump.SetTimeFormat(TVxTimeFormats::tfSample);
    // The wave file component creates its file itself: it gets the temporary name, free, and the
    // safe file takes over what it wrote before renaming it (AdoptTempFile).
    run.sink.Wave().SetFileMustExist(false);
    ::unlink(run.file.TempName().c_str());
    run.sink.Wave().SetFileName(run.file.TempName());
    run.pump.SetInput(&run.engine);
    run.pump.SetOutput(&run.sink);
    run.pump.OnStop = [](TVxTrigger& sender) { sender.Close(); };
    run.pump.OnClose = [&run](TVxTrigger&) { run.closed = true; };
    run.pump.OnError = [&run](TVxTrigger& sender) { run.workerError = sender.ErrorText(); };

    run.locator.emplace(m_arranger, range.from);
    try {
        run.pump.Start();
    } catch (const EVxError& error) {
        Finish(Failed(error.what(), LeftOut(run.engine)));
        return false;
    }
    run.leftOut = LeftOut(run.engine); // known while the chain is open
    run.writeBack.emplace(run.file.TempName());
    return true;
}

bool TVxRenderJob::Poll()
{
    if (m_finished)
        return true;
    TRun& run = *m_run;
    m_done = std::max(m_done, run.pump.Position());
    run.writeBack->Written(m_done * TVxMixEngine::kFrameBytes);
    if (!m_cancelled && m_options.progress && m_options.progress(m_done, m_options.range.Frames()))
        Cancel();
    if (run.closed)
        Settle();
    return m_finished;
}

void TVxRenderJob::Cancel()
{
    if (m_finished || m_cancelled)
        return;
    m_cancelled = true;
    m_run->pump.Stop();
}

const TVxRenderResult& TVxRenderJob::Result() const noexcept
{
    return m_result;
}

void TVxRenderJob::Settle()
{
    TRun& run = *m_run;
    if (!run.workerError.empty())
        return Finish(Failed(run.workerError, std::move(run.leftOut)));
    TVxRenderResult result;
    result.leftOut = std::move(run.leftOut);
    if (m_cancelled) {
        result.outcome = TVxRenderResult::TOutcome::Cancelled;
        return Finish(std::move(result));
    }
    // The file must hold every frame of the range: a sink that ran out of room closed itself.
    result.frames = run.sink.Wave().HasData() ? run.sink.Wave().EndFrame() : 0;
    if (result.frames < m_options.range.Frames())
        return Finish(Failed(kMergeDiscFullText, std::move(result.leftOut)));
    if (!run.file.AdoptTempFile() || !run.file.Commit(TVxFileSync::Durable))
        return Finish(Failed(m_target + ": " + run.file.ErrorText(), std::move(result.leftOut)));
    result.outcome = TVxRenderResult::TOutcome::Done;
    Finish(std::move(result));
}

void TVxRenderJob::Finish(TVxRenderResult result)
{
    m_result = std::move(result);
    m_finished = true;
    m_run.reset();
}

TVxRenderResult RenderArrangement(
    TVxArranger& arranger, const std::string& target, const TVxRenderOptions& options, TVxMainLoop& loop)
{
    TVxRenderJob job(arranger, target, options);
    if (job.Start())
        loop.RunUntil([&job] { return job.Poll(); });
    return job.Result();
}

} // namespace vx
