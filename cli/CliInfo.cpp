#include "cli/CliCommon.h"

namespace vx::cli {

int RunInfo(const CliArgs& args)
{
    if (args.Positional().empty())
        throw CliUsageError{"info needs at least one file"};
    PrintError("info is not available yet");
    return kExitFailure;
}

} // namespace vx::cli
