/*
 * Runs the tapedeck-cli program as a child process for each command line and checks its exit code
 * and that its output matches a regular expression. The parameterized cases cover help and version
 * (exit 0), usage errors (exit 2) and a run that passes parsing but fails on a missing file (exit
 * 1). A further test checks how the driver environment variable and the --driver option combine.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace vx {
namespace {

/// A command line of tapedeck-cli, what it must exit with and a pattern its output must contain.
struct CommandLineCase {
    const char* arguments;
    int exitCode;
    // A regular expression searched for anywhere in the output, not matched against all of it.
    const char* output;
};

class CliCommandLine : public testing::TestWithParam<CommandLineCase> { };

TEST_P(CliCommandLine, AnswersWithItsUsageOrAClearError)
{
    const CommandLineCase& c = GetParam();
    // The driver variable is removed from the environment so that a value set where the tests run
    // cannot change any case.
    const auto result
        = test::RunCommand(std::string("env -u TAPEDECK_AUDIO_DRIVER ") + TAPEDECK_CLI + " " + c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_TRUE(std::regex_search(result.output, std::regex(c.output))) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Verbs, CliCommandLine,
    testing::Values(
        // Help and version go to standard output and succeed.
        CommandLineCase { "--help", 0, "info[^\n]*\n[^\n]*export[^\n]*\n[^\n]*peaks" },
        CommandLineCase { "--version", 0, "^tapedeck-cli [0-9]+\\.[0-9]+" },
        CommandLineCase { "info --help", 0, "Usage: tapedeck-cli info .*FILE" },
        CommandLineCase {
            "export --help", 0, "Usage: tapedeck-cli export .*SOURCE OUT(.|\n)*--from(.|\n)*--to" },
        CommandLineCase { "peaks -h", 0, "Usage: tapedeck-cli peaks(.|\n)*--quiet(.|\n)*--driver" },
        // Usage errors name what is wrong and exit with 2.
        CommandLineCase { "bogus a.wav", 2, "unknown verb \"bogus\"" },
        CommandLineCase { "info", 2, "FILE is required" },
        CommandLineCase { "export a.wav", 2, "OUT is required" },
        CommandLineCase { "export a.wav b.wav --from 1.5", 2, "--from" },
        CommandLineCase { "export a.wav b.wav --to", 2, "--to" },
        CommandLineCase { "peaks a.wav --driver alsa", 2, "--driver: alsa not in \\{portaudio,null\\}" },
        CommandLineCase { "info a.wav --bogus", 2, "--bogus" },
        // The common options are taken by every verb.
        CommandLineCase { "info /no/such.wav --quiet --driver null", 1, "/no/such.wav" }));

TEST(CliDriverVariable, SetsTheDefaultDriverAndIsChecked)
{
    const std::string cli = TAPEDECK_CLI;
    // With a valid driver the run gets past parsing and fails only on the missing file, exit 1; an
    // unknown driver from the variable is a usage error that names it.
    EXPECT_EQ(test::RunCommand("TAPEDECK_AUDIO_DRIVER=null " + cli + " info /no/such.wav").exitCode, 1);
    const auto wrong = test::RunCommand("TAPEDECK_AUDIO_DRIVER=alsa " + cli + " info /no/such.wav");
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.output.find("alsa"), std::string::npos) << wrong.output;
    EXPECT_EQ(
        test::RunCommand("TAPEDECK_AUDIO_DRIVER=alsa " + cli + " info /no/such.wav --driver null").exitCode,
        1)
        << "an option on the command line wins over the variable";
}

} // namespace
} // namespace vx
