// tapedeck-cli: the library's work without a window, for scripts and tests.

#include "cli/CliVerbs.h"

int main(int argc, char** argv)
{
    vx::cli::TVerbTable verbs;
    vx::cli::RegisterInfoVerb(verbs);
    vx::cli::RegisterExportVerb(verbs);
    vx::cli::RegisterPeaksVerb(verbs);
    return verbs.Run(argc, argv);
}
