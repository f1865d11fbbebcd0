// tapedeck-cli export SOURCE OUT.wav [--from F --to F]: writes the source's span to a new wave file
// through the wave's save, which replaces OUT only once the whole file is written.

#include "cli/CliCommon.h"

#include "core/VxWave.h"

#include <memory>
#include <optional>
#include <string>

namespace vx::cli {

namespace {

/// A failure that ends the export with one line on standard error.
struct ExportError {
    std::string message;
};

/// The wave an export reads. A wave file is read as it is; other kinds of source (MPEG audio,
/// region files) are opened here too as they come, each as a wave object with its span and cuts.
std::unique_ptr<TVxWave> OpenExportSource(const std::string& path)
{
    if (!WaveFileExists(path))
        throw ExportError{path + ": no such file"};
    auto wave = std::make_unique<TVxWave>();
    try {
        wave->SetFileName(path);
    } catch (const EVxWaveError& error) {
        throw ExportError{path + ": " + error.what()};
    }
    return wave;
}

/// The frames --from and --to name, when given.
struct ExportRange {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
};

/// Narrows the wave's span to the range (frames from its start); the whole span without one.
void ApplyRange(TVxWave& wave, const ExportRange& range)
{
    const std::int64_t frames = wave.EndFrame() - wave.StartFrame();
    const std::int64_t from = range.from.value_or(0);
    const std::int64_t to = range.to.value_or(frames);
    const bool explicitRange = range.from || range.to;
    if (from < 0 || to > frames || from > to || (explicitRange && from == to))
        throw ExportError{"bad range --from " + std::to_string(from) + " --to " + std::to_string(to) +
                          ": the source holds frames 0 to " + std::to_string(frames)};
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

} // namespace

int RunExport(const CliArgs& args)
{
    if (args.Positional().size() != 2)
        throw CliUsageError{"export needs a source and an output file"};
    if (const auto unknown = args.Unknown({"--from", "--to"}); !unknown.empty())
        throw CliUsageError{"export does not know the option " + unknown.front()};
    const ExportRange range{args.Number("--from"), args.Number("--to")};
    const std::string& source = args.Positional()[0];
    const std::string& target = args.Positional()[1];
    InstallCancelHandler();
    try {
        const auto wave = OpenExportSource(source);
        ApplyRange(*wave, range);
        Export(*wave, target, args.Quiet());
    } catch (const ExportError& error) {
        PrintError(error.message);
        return kExitFailure;
    } catch (const EVxWaveError& error) {
        const bool cancelled = error.TextNumber() == kLibraryTextBase + kWaveErrSaveAborted;
        PrintError(cancelled ? "export cancelled; " + target + " was not written"
                             : "cannot export to " + target + ": " + error.what());
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace vx::cli
