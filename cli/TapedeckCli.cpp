// tapedeck-cli: the library's work without a window, for scripts and tests.

#include "cli/CliCommon.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage
    = "usage: tapedeck-cli VERB [ARGS] [--quiet] [--driver portaudio|null]\n"
      "\n"
      "  info FILE...                 describe audio files, projects (.mff) and region files (.cut)\n"
      "  export SOURCE OUT.wav [--from F --to F]\n"
      "                               write the source's span (frames F) to a new wave file\n"
      "  peaks FILE...                build or check display data; prints the .SDD path\n";

struct Verb {
    std::function<int(const vx::cli::CliArgs&)> run;
    std::vector<std::string> flags; ///< options of the verb that take no value
};

const std::map<std::string, Verb>& Verbs()
{
    static const std::map<std::string, Verb> verbs = {
        { "info", { vx::cli::RunInfo, {} } },
        { "export", { vx::cli::RunExport, {} } },
        { "peaks", { vx::cli::RunPeaks, {} } },
    };
    return verbs;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stdout);
        return vx::cli::kExitOk;
    }
    const std::string verbName = argv[1];
    if (verbName == "--help" || verbName == "-h" || verbName == "help") {
        std::fputs(kUsage, stdout);
        return vx::cli::kExitOk;
    }
    const auto verb = Verbs().find(verbName);
    if (verb == Verbs().end()) {
        vx::cli::PrintError("unknown verb \"" + verbName + "\"");
        std::fputs(kUsage, stderr);
        return vx::cli::kExitUsage;
    }
    try {
        const vx::cli::CliArgs args(std::vector<std::string>(argv + 2, argv + argc), verb->second.flags);
        return verb->second.run(args);
    } catch (const vx::cli::CliUsageError& error) {
        vx::cli::PrintError(error.message);
        std::fputs(kUsage, stderr);
        return vx::cli::kExitUsage;
    } catch (const std::exception& error) {
        vx::cli::PrintError(error.what());
        return vx::cli::kExitFailure;
    }
}
