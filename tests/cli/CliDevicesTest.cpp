// tapedeck-cli devices: the null driver's devices with their numbers; PortAudio on a machine without
// a sound card names the missing devices and the null driver.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace vx {
namespace {

test::CommandResult Devices(const std::string& environment, const std::string& options)
{
    return test::RunCommand(
        environment + " " + test::ShellQuote(TAPEDECK_CLI) + " devices " + options + " 2>&1");
}

TEST(CliDevices, ListsTheNullDriversDevicesWithTheDefaultFirst)
{
    const std::string expected = "driver: null\n"
                                 "output -1: Null output (default)\n"
                                 "output 0: Null output\n"
                                 "input -1: Null input (default)\n"
                                 "input 0: Null input\n";
    for (const auto& [environment, options] : { std::pair<std::string, std::string> { "", "--driver null" },
             { "TAPEDECK_AUDIO_DRIVER=null", "" }, { "TAPEDECK_AUDIO_DRIVER=portaudio", "--driver null" } }) {
        const test::CommandResult result = Devices(environment, options);
        EXPECT_EQ(result.exitCode, 0) << environment << " " << options;
        EXPECT_EQ(result.output, expected) << environment << " " << options;
    }
}

TEST(CliDevices, WithoutDevicesNamesWhatIsMissingAndTheNullDriver)
{
    // A JACK server name that nobody runs, so that PortAudio finds no JACK device either.
    const test::CommandResult result
        = Devices("JACK_DEFAULT_SERVER=tapedeck-no-such-server TAPEDECK_AUDIO_DRIVER=portaudio", "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("driver: portaudio\n"), std::string::npos);
    if (result.output.find("output: none") == std::string::npos)
        GTEST_SKIP() << "this machine has a sound device:\n" << result.output;
    EXPECT_NE(result.output.find("No wave audio playing device found"), std::string::npos);
    EXPECT_NE(result.output.find("No wave audio recording device found"), std::string::npos);
    EXPECT_NE(result.output.find("--driver null"), std::string::npos);
    EXPECT_EQ(result.output.find("ALSA"), std::string::npos) << "probe noise: " << result.output;
    EXPECT_EQ(result.output.find("jack"), std::string::npos) << "probe noise: " << result.output;
}

} // namespace
} // namespace vx
