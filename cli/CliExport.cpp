// tapedeck-cli export SOURCE OUT.wav [--from F --to F]: writes the source's span to a new wave file
// through the wave's save, which replaces OUT only once the whole file is written. SOURCE is any
// wave the codec layer reads, an MPEG audio file or a region file; what is written is what the
// source's read path delivers: its span with the cuts left out and the volume envelope applied,
// as 8-bit PCM for 8-bit PCM sources and 16-bit PCM otherwise, in the source's channels and rate.

#include "cli/CliCommon.h"
#include "cli/CliSources.h"
#include "cli/CliVerbs.h"
#include "core/VxEnhWav.h"
#include "core/VxWave.h"
#include "cutter/RegionWave.h"

#include <memory>
#include <string>

namespace vx::cli {

namespace {

void Export(TVxWave& wave, const std::string& target, bool quiet)
{
    ProgressBar bar("export", quiet);
    wave.OnProgress = [&bar](TVxWave&, std::int64_t done, std::int64_t total, bool& abort) {
        bar.Update(total > 0 ? static_cast<int>(done * 100 / total) : 100);
        abort = CancelRequested().load();
    };
    wave.SaveToFile(target);
}

/// The command line of the verb.
struct TExportArgs {
    std::string source;
    std::string target;
    TCliRange range;
};

int RunExport(const TExportArgs& args, bool quiet)
{
    InstallCancelHandler();
    try {
        const auto opened = OpenCliSource(args.source);
        ApplyWaveRange(opened->Wave, args.range);
        Export(opened->Wave, args.target, quiet);
    } catch (const TCliError& error) {
        PrintError(error.message);
        return kExitFailure;
    } catch (const EVxWaveError& error) {
        const bool cancelled = error.TextNumber() == kLibraryTextBase + kWaveErrSaveAborted;
        PrintError(cancelled ? "export cancelled; " + args.target + " was not written"
                             : "cannot export to " + args.target + ": " + error.what());
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace

void RegisterExportVerb(TVerbTable& verbs)
{
    auto args = std::make_shared<TExportArgs>();
    CLI::App& verb = verbs.Add("export",
        "Write the span of a wave, MPEG or region file (cuts and envelope applied) to a new wave file",
        [args](const TCommonOptions& common) { return RunExport(*args, common.quiet); });
    verb.add_option("SOURCE", args->source, "wave file, MPEG audio file or region file (.cut)")->required();
    verb.add_option("OUT", args->target, "the wave file to write")->required();
    verb.add_option("--from", args->range.from, "first frame, counted from the start of the source's span");
    verb.add_option("--to", args->range.to, "frame where the export ends (not written)");
}

} // namespace vx::cli
