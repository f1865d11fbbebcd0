#include "engine/VxRender.h"

#include "core/VxDSPThread.h"
#include "core/VxSafeFile.h"
#include "core/VxWave.h"
#include "engine/VxMixEng.h"
#include "engine/VxTrigg.h"

#include <algorithm>
#include <limits>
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

TVxRenderResult RenderArrangement(
    TVxArranger& arranger, const std::string& target, const TVxRenderOptions& options, TVxMainLoop& loop)
{
    const TVxFrameRange range = options.range;
    if (range.IsEmpty() || range.from < 0)
        return Failed("nothing to render");
    const TVxEngineSleepScope offline(kOfflineSleepMs);
    TVxSafeFile file(target);
    if (!file.IsOpen())
        return Failed(target + ": " + file.ErrorText());

    TVxMixEngine engine;
    engine.SetArranger(&arranger);
    engine.SetPlayEnd(range.to);
    engine.SetSelectedOnly(options.selectedOnly);
    TVxTrigger pump;
    pump.SetBufferSize(options.bufferBytes);
    pump.SetTimeFormat(TVxTimeFormats::tfSample);
    // The wave file component creates its file itself: it gets the temporary name, free, and the
    // safe file takes over what it wrote before renaming it (AdoptTempFile).
    TVxWaveFile sink;
    sink.Wave().SetFileMustExist(false);
    ::unlink(file.TempName().c_str());
    sink.Wave().SetFileName(file.TempName());
    pump.SetInput(&engine);
    pump.SetOutput(&sink);

    bool closed = false;
    std::string workerError;
    pump.OnStop = [](TVxTrigger& sender) { sender.Close(); };
    pump.OnClose = [&closed](TVxTrigger&) { closed = true; };
    pump.OnError = [&workerError](TVxTrigger& sender) { workerError = sender.ErrorText(); };

    const TLocatorKeeper locator(arranger, range.from);
    try {
        pump.Start();
    } catch (const EVxError& error) {
        return Failed(error.what(), LeftOut(engine));
    }
    std::vector<std::string> leftOut = LeftOut(engine); // known while the chain is open
    TVxEarlyWriteBack writeBack(file.TempName());
    bool cancelled = false;
    loop.RunUntil([&] {
        const std::int64_t done = pump.Position();
        writeBack.Written(done * TVxMixEngine::kFrameBytes);
        if (!cancelled && options.progress && options.progress(done, range.Frames())) {
            cancelled = true;
            pump.Stop();
        }
        return closed;
    });
    if (!workerError.empty())
        return Failed(workerError, std::move(leftOut));
    TVxRenderResult result;
    result.leftOut = std::move(leftOut);
    if (cancelled) {
        result.outcome = TVxRenderResult::TOutcome::Cancelled;
        return result;
    }
    // The file must hold every frame of the range: a sink that ran out of room closed itself.
    result.frames = sink.Wave().HasData() ? sink.Wave().EndFrame() : 0;
    if (result.frames < range.Frames())
        return Failed(kMergeDiscFullText, std::move(result.leftOut));
    if (!file.AdoptTempFile() || !file.Commit(TVxFileSync::Durable))
        return Failed(target + ": " + file.ErrorText(), std::move(result.leftOut));
    result.outcome = TVxRenderResult::TOutcome::Done;
    return result;
}

} // namespace vx
