// tapedeck-cli devices: the output and input devices of the chosen driver, one line each,
// "output N: NAME" / "input N: NAME", with -1 for the system's default device first. A direction
// without devices prints "output: none" (or "input: none") and names the null driver on standard
// error.

#include "cli/CliCommon.h"
#include "cli/CliVerbs.h"
#include "engine/VxAudioDevice.h"

#include <cstdio>
#include <string>

namespace vx::cli {

namespace {

void ListDevices(TVxAudioDriver& driver, TVxDeviceDirection direction)
{
    const bool output = direction == TVxDeviceDirection::Output;
    const char* label = output ? "output" : "input";
    const int count = driver.DeviceCount(direction);
    if (count <= 0) {
        std::printf("%s: none\n", label);
        PrintError(std::string(
                       output ? "No wave audio playing device found" : "No wave audio recording device found")
            + " (--driver null offers a device without sound hardware)");
        return;
    }
    for (TVxDeviceId id = kMapperId; id < count; ++id) {
        TVxDeviceCaps caps;
        const TVxDeviceResult result = driver.GetCaps(direction, id, caps);
        std::string text;
        if (result != kDevOk && !driver.GetErrorText(result, text))
            text = "unknown error";
        std::printf("%s %d: %s%s\n", label, id,
            result == kDevOk ? caps.name.c_str() : ("(" + text + ")").c_str(),
            id == kMapperId ? " (default)" : "");
    }
}

int RunDevices(const TCommonOptions& common)
{
    const std::unique_ptr<TVxAudioDriver> driver = CreateAudioDriver(CliDriverKind(common));
    std::printf("driver: %s\n", driver->Name().c_str());
    ListDevices(*driver, TVxDeviceDirection::Output);
    ListDevices(*driver, TVxDeviceDirection::Input);
    std::fflush(stdout);
    return kExitOk;
}

} // namespace

void RegisterDevicesVerb(TVerbTable& verbs)
{
    verbs.Add("devices", "List the output and input devices of the audio driver with their numbers",
        [](const TCommonOptions& common) { return RunDevices(common); });
}

} // namespace vx::cli
