// tapedeck-cli: the library's work without a window, for scripts and tests.

#include "cli/CliVerbs.h"
#include "core/VxUserFiles.h"

int main(int argc, char** argv)
{
    // Temporary files of runs that crashed or were killed would otherwise stay forever.
    vx::RemoveStaleTempFiles();
    vx::cli::TVerbTable verbs;
    vx::cli::RegisterInfoVerb(verbs);
    vx::cli::RegisterExportVerb(verbs);
    vx::cli::RegisterPeaksVerb(verbs);
    vx::cli::RegisterRenderVerb(verbs);
    vx::cli::RegisterDevicesVerb(verbs);
    vx::cli::RegisterPlayVerb(verbs);
    vx::cli::RegisterRecordVerb(verbs);
    return verbs.Run(argc, argv);
}
