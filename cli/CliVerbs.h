#pragma once
// The verbs of tapedeck-cli. Each verb lives in its own file with one registration function that adds
// its subcommand (arguments, options, help text) to the table and hands over what runs it; main() calls
// the registration functions in turn. The options every verb takes are added by the table.

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::cli {

/// The options common to all verbs.
struct TCommonOptions {
    /// The audio driver, "portaudio" or "null"; TAPEDECK_AUDIO_DRIVER gives the default.
    std::string driver = "portaudio";
    /// Draw no progress bar.
    bool quiet = false;
};

/// Runs a verb once the whole command line parsed cleanly; returns the process exit status. A
/// std::exception that escapes it is reported as a failure (exit status 1).
using TVerbAction = std::function<int(const TCommonOptions&)>;

/// The command line of tapedeck-cli: one subcommand per verb, the common options on each, --help on
/// the program and on every verb, --version on the program.
class TVerbTable {
public:
    TVerbTable();

    /// Adds the verb `name` with the one-line `description` and returns its subcommand, on which the
    /// verb declares its own arguments and options (bound to storage that `action` can reach).
    CLI::App& Add(const std::string& name, const std::string& description, TVerbAction action);

    /// Parses the command line and runs the chosen verb. Returns the verb's exit status; 0 after
    /// printing help or the version; 2 after a usage error, reported as one line on standard error.
    int Run(int argc, const char* const* argv);

private:
    /// Reports `error` (naming an unknown verb as such) and returns the usage exit status.
    int UsageError(const CLI::ParseError& error, const std::string& firstArgument);

    /// A verb's subcommand, the common options it parsed, and its action.
    struct TVerb {
        CLI::App* command = nullptr;
        TCommonOptions common;
        TVerbAction action;
    };

    CLI::App m_cli;
    std::vector<std::unique_ptr<TVerb>> m_verbs;
};

// The verbs, each in its own file (cli/Cli<Verb>.cpp).
void RegisterInfoVerb(TVerbTable& verbs);
void RegisterExportVerb(TVerbTable& verbs);
void RegisterPeaksVerb(TVerbTable& verbs);
void RegisterRenderVerb(TVerbTable& verbs);
void RegisterDevicesVerb(TVerbTable& verbs);
void RegisterPlayVerb(TVerbTable& verbs);
void RegisterRecordVerb(TVerbTable& verbs);

} // namespace vx::cli
