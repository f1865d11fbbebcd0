// tapedeck-cli render PROJECT.mff OUT.wav [--mode all|selected|arrangement] [--from F --to F]:
// renders the project as the program's Merge commands do (mix engine -> render pump -> wave file,
// VxRender.h) into OUT, in the arranger's format. --mode picks the range of a Merge command
// (default all: every sample that is not muted); --from and --to give the range in frames of the
// time line instead. Samples that cannot be played are left out and named; Ctrl+C cancels; either
// way nothing is left under OUT's name unless the whole range was written.

#include "app/LoadSave.h"
#include "cli/CliCommon.h"
#include "cli/CliSources.h"
#include "cli/CliVerbs.h"
#include "core/VxMainThread.h"
#include "core/VxUtils.h"
#include "engine/VxRender.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vx::cli {

namespace {

struct TRenderRequest {
    std::string project;
    std::string target;
    TVxMergeMode mode = TVxMergeMode::All;
    TCliRange range;
    /// Bytes the render pump pulls at once (the audio does not depend on it).
    std::int32_t bufferBytes = TVxRenderOptions {}.bufferBytes;
};

int RunRender(const TRenderRequest& request, const TCommonOptions& common)
{
    InstallCancelHandler();
    TVxMainLoop loop;
    const TVxMainExecutorBinding binding(loop);
    TVxArranger arranger;
    const std::optional<TVxFrameRange> range
        = LoadProjectRange(request.project, arranger, request.mode, request.range, "render");
    if (!range)
        return kExitFailure;

    TVxRenderOptions options;
    options.range = *range;
    options.selectedOnly = request.mode == TVxMergeMode::Selected;
    options.bufferBytes = request.bufferBytes;
    TVxRenderResult result;
    {
        ProgressBar bar("render", common.quiet);
        options.progress = [&bar](std::int64_t done, std::int64_t total) {
            bar.Update(total > 0 ? static_cast<int>(done * 100 / total) : 100);
            return CancelRequested().load();
        };
        result = RenderArrangement(arranger, request.target, options, loop);
    }
    for (const std::string& sample : result.leftOut)
        PrintError("left out: " + sample);
    switch (result.outcome) {
    case TVxRenderResult::TOutcome::Done:
        return kExitOk;
    case TVxRenderResult::TOutcome::Cancelled:
        PrintError(request.target + ": cancelled");
        return kExitFailure;
    case TVxRenderResult::TOutcome::Failed:
        break;
    }
    PrintError(request.target + ": " + result.error);
    return kExitFailure;
}

} // namespace

void RegisterRenderVerb(TVerbTable& verbs)
{
    auto request = std::make_shared<TRenderRequest>();
    CLI::App& verb
        = verbs.Add("render", "Render a project into a new wave file, as the program's Merge commands do",
            [request](const TCommonOptions& common) { return RunRender(*request, common); });
    verb.add_option("PROJECT", request->project, "project file (.mff)")->required();
    verb.add_option("OUT", request->target, "wave file to write")->required();
    const std::map<std::string, TVxMergeMode> modes { { "all", TVxMergeMode::All },
        { "selected", TVxMergeMode::Selected }, { "arrangement", TVxMergeMode::Arrangement } };
    verb.add_option("--mode", request->mode,
            "all: every sample that is not muted (default); selected: the selected ones; arrangement: the "
            "whole time line")
        ->transform(CLI::CheckedTransformer(modes));
    verb.add_option("--from", request->range.from, "first frame of the time line to render");
    verb.add_option("--to", request->range.to, "frame of the time line where rendering ends (not included)");
    verb.add_option("--buffer", request->bufferBytes,
            "bytes the render pump pulls at once (default " + std::to_string(TVxRenderOptions {}.bufferBytes)
                + ")")
        ->check(CLI::Range(32, 1 << 24));
}

} // namespace vx::cli
