// tapedeck-cli export SOURCE OUT.wav [--from F --to F]: writes the source's span to a new wave file
// through the wave's save, which replaces OUT only once the whole file is written. SOURCE is any
// wave the codec layer reads, an MPEG audio file or a region file; what is written is what the
// source's read path delivers: its span with the cuts left out and the volume envelope applied,
// as 8-bit PCM for 8-bit PCM sources and 16-bit PCM otherwise, in the source's channels and rate.

#include "cli/CliCommon.h"
#include "cli/CliVerbs.h"
#include "core/VxEnhWav.h"
#include "core/VxIniFile.h"
#include "core/VxWave.h"
#include "cutter/RegionFile.h"
#include "cutter/RegionWave.h"

#include <memory>
#include <optional>
#include <string>

namespace vx::cli {

namespace {

/// A failure that ends the export with one line on standard error.
struct ExportError {
    std::string message;
};

/// The source an export reads, with the lists its wave refers to. Audio the codec layer cannot
/// decode is refused: its bytes are not PCM.
std::unique_ptr<TVxSourceWave> OpenExportSource(const std::string& path)
{
    if (!WaveFileExists(path))
        throw ExportError { path + ": no such file" };
    std::unique_ptr<TVxSourceWave> source;
    try {
        source = OpenSourceWave(path);
    } catch (const EVxWaveError& error) {
        throw ExportError { path + ": " + error.what() };
    } catch (const EVxRegionError& error) {
        throw ExportError { error.what() };
    } catch (const EVxIniError& error) {
        throw ExportError { error.what() };
    }
    const TVxEnhancedWave& wave = source->Wave;
    if (wave.Decoding() == TVxWaveDecoding::Unreadable)
        throw ExportError { wave.FileName() + ": the format \"" + FormatTagName(*wave.FileFormat())
            + "\" (tag " + std::to_string(wave.FormatTag()) + ") cannot be decoded" };
    return source;
}

/// The frames --from and --to name, when given.
struct ExportRange {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
};

/// Narrows the wave's span to the range (frames of the wave counted from the span's start; frames
/// inside cut regions count too, so a range means the same with or without cuts); the whole span
/// without one.
void ApplyRange(TVxWave& wave, const ExportRange& range)
{
    const std::int64_t frames = wave.EndFrame() - wave.StartFrame();
    const std::int64_t from = range.from.value_or(0);
    const std::int64_t to = range.to.value_or(frames);
    const bool explicitRange = range.from || range.to;
    if (from < 0 || to > frames || from > to || (explicitRange && from == to))
        throw ExportError { "bad range --from " + std::to_string(from) + " --to " + std::to_string(to)
            + ": the source holds frames 0 to " + std::to_string(frames) };
    const std::int32_t start = wave.StartFrame();
    wave.SetEndPos(static_cast<std::int32_t>(start + to));
    wave.SetStartPos(static_cast<std::int32_t>(start + from));
}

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
    ExportRange range;
};

int RunExport(const TExportArgs& args, bool quiet)
{
    InstallCancelHandler();
    try {
        const auto opened = OpenExportSource(args.source);
        ApplyRange(opened->Wave, args.range);
        Export(opened->Wave, args.target, quiet);
    } catch (const ExportError& error) {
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
