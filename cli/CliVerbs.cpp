/*
 * Builds the tapedeck-cli command line on CLI11: the constructor sets up the program with
 * --version and requires one subcommand, Add registers each verb with its --quiet and --driver
 * options, and Run parses once and hands control to the one subcommand that parsed. Each verb's
 * options are bound into a TVerb held by unique_ptr, so the addresses CLI11 writes into stay put
 * as the vector grows. The driver default comes from the environment when Add runs, so Run checks
 * it itself after parsing. Parse errors, bad drivers and escaping exceptions each end as one line
 * on standard error and an exit status.
 */
#include "cli/CliVerbs.h"

#include "cli/CliCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace vx::cli {

namespace {

constexpr const char* kDriverVariable = "TAPEDECK_AUDIO_DRIVER";
// The first entry is the default when the variable is unset or empty, and the whole list is what
// --driver accepts.
const std::vector<std::string> kDrivers = { "portaudio", "null" };

/// The driver a verb uses without --driver. CLI11's own environment option is not used: it reads and
/// checks the variable for every verb, so a bad value would fail even a command that gives --driver.
std::string DefaultDriver()
{
    const char* variable = std::getenv(kDriverVariable);
    return variable && *variable ? variable : kDrivers.front();
}

bool IsDriver(const std::string& name)
{
    return std::find(kDrivers.begin(), kDrivers.end(), name) != kDrivers.end();
}

} // namespace

TVerbTable::TVerbTable()
    : m_cli("Tapedeck's audio work without a window, for scripts and tests.", "tapedeck-cli")
{
    m_cli.set_version_flag("--version", std::string("tapedeck-cli ") + TAPEDECK_VERSION);
    m_cli.require_subcommand(1);
    m_cli.footer("Run 'tapedeck-cli VERB --help' for the arguments and options of a verb.");
}

CLI::App& TVerbTable::Add(const std::string& name, const std::string& description, TVerbAction action)
{
    auto verb = std::make_unique<TVerb>();
    verb->action = std::move(action);
    CLI::App& command = *m_cli.add_subcommand(name, description);
    verb->command = &command;
    command.footer("");
    command.add_flag("--quiet", verb->common.quiet, "draw no progress bar");
    // Set before the option is added so it stands when --driver is absent; CLI11 writes the bound
    // string only when the option is given.
    verb->common.driver = DefaultDriver();
    command
        .add_option("--driver", verb->common.driver,
            "audio driver (default: $" + std::string(kDriverVariable) + ", else " + kDrivers.front() + ")")
        ->check(CLI::IsMember(kDrivers));
    m_verbs.push_back(std::move(verb));
    return command;
}

int TVerbTable::Run(int argc, const char* const* argv)
{
    // With no verb at all the help goes to standard output and the run succeeds, rather than
    // failing require_subcommand.
    if (argc < 2) {
        std::fputs(m_cli.help().c_str(), stdout);
        return kExitOk;
    }
    try {
        m_cli.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
            return m_cli.exit(error); // --help or --version
        return UsageError(error, argv[1]);
    }
    for (const auto& verb : m_verbs) {
        if (!verb->command->parsed())
            continue;
        if (!IsDriver(verb->common.driver)) { // only the variable can name one: --driver is checked
            PrintError(std::string(kDriverVariable) + ": \"" + verb->common.driver
                + "\" is not an audio driver (portaudio or null)");
            return kExitUsage;
        }
        try {
            // The first parsed verb runs; with require_subcommand(1) only one can have parsed.
            return verb->action(verb->common);
        } catch (const std::exception& error) {
            PrintError(error.what());
            return kExitFailure;
        }
    }
    return kExitUsage; // require_subcommand(1) leaves no way here
}

int TVerbTable::UsageError(const CLI::ParseError& error, const std::string& firstArgument)
{
    const std::vector<CLI::App*> chosen = m_cli.get_subcommands();
    // No parsed subcommand and a first word not starting with '-' means that word was meant as a
    // verb; an unknown option such as --bogus keeps CLI11's own message. rfind('-', 0) tests
    // position 0 only.
    const bool unknownVerb = chosen.empty() && firstArgument.rfind('-', 0) != 0;
    PrintError(unknownVerb ? "unknown verb \"" + firstArgument + "\"" : std::string(error.what()));
    if (chosen.empty())
        std::fputs("Run 'tapedeck-cli --help' for the verbs.\n", stderr);
    else
        std::fprintf(
            stderr, "Run 'tapedeck-cli %s --help' for its usage.\n", chosen.front()->get_name().c_str());
    return kExitUsage;
}

} // namespace vx::cli
