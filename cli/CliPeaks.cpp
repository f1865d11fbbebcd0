// tapedeck-cli peaks: makes sure every file has valid peak display data, building it where it is
// missing or stale, and prints where it lies, one line per file. Files are read as enhanced waves,
// so compressed waves and MPEG files get the peaks of their decoded audio.

#include "cli/CliCommon.h"
#include "cli/CliVerbs.h"
#include "core/VxDispData.h"
#include "core/VxEnhWav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace vx::cli {

namespace {

enum class TPeaksResult { Done, Failed, Cancelled };

/// Why `path` cannot be a wave at all (missing, a folder); empty when it is a file.
std::string NotAFile(const std::string& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return std::strerror(EISDIR);
    return {};
}

TPeaksResult PeaksOfFile(const std::string& path, bool quiet)
{
    const auto fail = [&](const std::string& reason) {
        std::fflush(stdout);
        PrintError(path + ": " + reason);
        return TPeaksResult::Failed;
    };
    if (const std::string reason = NotAFile(path); !reason.empty())
        return fail(reason);
    try {
        TVxEnhancedWave wave;
        wave.SetFileName(path);
        TVxGenerateOutcome outcome;
        {
            ProgressBar bar("Building Peaks...", quiet);
            outcome = EnsureDisplayData(wave, [&](const TVxWave&, int percent, bool& cancel) {
                bar.Update(percent);
                cancel = CancelRequested().load();
            });
        }
        if (outcome.result == TVxGenerateResult::Cancelled) {
            std::fflush(stdout);
            PrintError(path + ": cancelled");
            return TPeaksResult::Cancelled;
        }
        std::printf("%s\n", outcome.fileName.c_str());
        return TPeaksResult::Done;
    } catch (const EVxError& error) {
        return fail(error.what());
    }
}

int RunPeaks(const std::vector<std::string>& files, bool quiet)
{
    InstallCancelHandler();
    int status = kExitOk;
    for (const std::string& path : files) {
        const TPeaksResult result = PeaksOfFile(path, quiet);
        if (result == TPeaksResult::Cancelled)
            return kExitFailure;
        if (result == TPeaksResult::Failed)
            status = kExitFailure;
    }
    std::fflush(stdout);
    return status;
}

} // namespace

void RegisterPeaksVerb(TVerbTable& verbs)
{
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App& verb
        = verbs.Add("peaks", "Build or check the peak display data (.SDD) of each file; print its path",
            [files](const TCommonOptions& common) { return RunPeaks(*files, common.quiet); });
    verb.add_option("FILE", *files, "audio file")->required();
}

} // namespace vx::cli
