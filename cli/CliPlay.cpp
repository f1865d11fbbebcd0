// tapedeck-cli play SOURCE [--from F --to F] [--loop N] [--device N] [--capture FILE.wav] [--speed X]:
// plays a project (.mff) through the chain the program plays it with (mix engine -> ring buffer
// in read mode -> wave output), over the range a render of it would write (--from/--to, or every
// sample that is not muted), or a wave, MPEG or region file through a wave file component. --loop N
// plays N more passes. The running time is shown on a terminal; Ctrl+C stops cleanly. With the null
// driver, --capture writes what the device played to a wave file and --speed runs its clock faster.

#include "app/LoadSave.h"
#include "arranger/VxArrang.h"
#include "cli/CliCommon.h"
#include "cli/CliSources.h"
#include "cli/CliVerbs.h"
#include "core/VxEnhWav.h"
#include "core/VxMainThread.h"
#include "cutter/RegionWave.h"
#include "engine/VxMixEng.h"
#include "engine/VxRingBf.h"
#include "engine/VxWavOut.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::cli {

namespace {

struct TPlayRequest {
    std::string source;
    TCliRange range;
    int loops = 0;
    TVxDeviceId device = 0;
    std::string capture;
    std::optional<double> speed;
};

/// Bytes of each device buffer and how many are queued: about a quarter of a second of 44.1 kHz
/// stereo ahead of the device.
constexpr std::int32_t kDeviceBufferBytes = 4096;
constexpr int kDeviceBuffers = 12;
/// Slots of the project chain's ring buffer (filled ahead by its own thread).
constexpr std::int32_t kRingSlots = 32;
/// How often the running time is redrawn and Ctrl+C looked for; the stop itself wakes the loop.
constexpr auto kDisplayInterval = std::chrono::milliseconds(100);

bool IsProjectFile(const std::string& path)
{
    std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".mff";
}

/// The running time of the pass on a status line, redrawn when its tenth of a second changes.
class TimeDisplay {
public:
    explicit TimeDisplay(bool quiet)
        : m_line(quiet)
    {
    }

    void Show(std::int64_t milliseconds, int pass)
    {
        const std::int64_t tenths = milliseconds / 100;
        if (!m_line.Enabled() || (tenths == m_shown && pass == m_pass))
            return;
        m_shown = tenths;
        m_pass = pass;
        char text[64];
        std::snprintf(text, sizeof text, "play %02lld:%02lld.%lld", static_cast<long long>(tenths / 600),
            static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
        m_line.Show(pass > 1 ? std::string(text) + "  pass " + std::to_string(pass) : std::string(text));
    }

private:
    StatusLine m_line;
    std::int64_t m_shown = -1;
    int m_pass = 0;
};

/// Plays the chain ending in `out` until it ends by itself or Ctrl+C; closes it.
int Play(TVxWaveOut& out, const TPlayRequest& request, const TCommonOptions& common, TVxMainLoop& loop)
{
    out.SetDeviceID(request.device);
    out.SetBufferSize(kDeviceBufferBytes);
    out.SetNumBuffers(kDeviceBuffers);
    out.SetCallBackMode(TVxCBMode::cmThread);
    out.SetTimeFormat(TVxTimeFormats::tfMillisecond);
    out.SetLooping(request.loops > 0);
    out.SetLoopCount(static_cast<std::uint16_t>(request.loops));
    bool stopped = false;
    bool closed = false;
    std::vector<std::string> errors;
    out.OnStop = [&stopped](TVxWaveDevice&) { stopped = true; };
    out.OnClose = [&closed](TVxWaveDevice&) { closed = true; };
    std::atomic<int> pass { 1 };
    out.OnLooping = [&pass](TVxWaveDevice&) { pass.fetch_add(1); };
    try {
        out.Start();
    } catch (const EVxError& error) {
        std::string text = DeviceMessageLine(error.what());
        if (error.TextNumber() == kWaveTextNoPlayingDevice)
            text += " (--driver null plays without sound hardware)";
        PrintError(text);
        return kExitFailure;
    }
    out.OnError
        = [&errors](TVxWaveDevice& sender) { errors.push_back(DeviceMessageLine(sender.ErrorText())); };
    {
        TimeDisplay display(common.quiet);
        bool cancelled = false;
        loop.RunUntil(
            [&] {
                if (!cancelled && CancelRequested().load()) {
                    cancelled = true;
                    out.Stop();
                }
                display.Show(out.Position(), pass.load());
                return stopped;
            },
            kVxWaitForever, kDisplayInterval);
    }
    out.Close();
    loop.RunUntil([&] { return closed; }, std::chrono::seconds(10));
    loop.RunFor(std::chrono::milliseconds(0));
    for (const std::string& error : errors)
        PrintError(error);
    return errors.empty() ? kExitOk : kExitFailure;
}

int PlayProject(const TPlayRequest& request, const TCommonOptions& common, TVxMainLoop& loop)
{
    TVxArranger arranger;
    const std::optional<TVxFrameRange> range
        = LoadProjectRange(request.source, arranger, TVxMergeMode::All, request.range, "play");
    if (!range)
        return kExitFailure;
    const std::int32_t savedLocator = arranger.Locator();
    arranger.SetLocator(range->from); // the mix engine starts at the locator
    TVxMixEngine engine;
    engine.SetArranger(&arranger);
    engine.SetPlayEnd(range->to);
    engine.SetLoopStart(range->from);
    TVxRingBuffer ring("PlayBuffer");
    ring.SetQueueMode(TVxQueueMode::qmRead);
    ring.SetNumBuffers(kRingSlots);
    TVxWaveOut out;
    ring.SetInput(&engine);
    out.SetInput(&ring);
    const int status = Play(out, request, common, loop);
    for (const TVxSample* sample : engine.SkippedSamples())
        PrintError("left out: " + sample->Title() + " (" + sample->FileName() + ")");
    arranger.SetLocator(savedLocator);
    return status;
}

int PlayFile(const TPlayRequest& request, const TCommonOptions& common, TVxMainLoop& loop)
{
    std::unique_ptr<TVxSourceWave> opened;
    try {
        opened = OpenCliSource(request.source);
        ApplyWaveRange(opened->Wave, request.range);
    } catch (const TCliError& error) {
        PrintError(error.message);
        return kExitFailure;
    }
    TVxEnhancedWaveFile player("Player");
    player.SetWave(opened->Wave); // reads the same file; the cut list stays with `opened`
    TVxWaveOut out;
    out.SetInput(&player);
    return Play(out, request, common, loop);
}

int RunPlay(const TPlayRequest& request, const TCommonOptions& common)
{
    const TVxDriverKind kind = CliDriverKind(common);
    if (kind != TVxDriverKind::Null && (!request.capture.empty() || request.speed)) {
        PrintError("--capture and --speed need the null driver (--driver null)");
        return kExitUsage;
    }
    InstallCancelHandler();
    TVxMainLoop loop;
    const TVxMainExecutorBinding binding(loop);
    TVxNullDeviceOptions options;
    options.captureFile = request.capture;
    options.speed = request.speed.value_or(1.0);
    // A capture is the audio exactly: the device's clock waits for the output instead of playing
    // zeros when the machine is slow.
    options.waitForBuffers = !request.capture.empty();
    SetCurrentAudioDriver(CreateAudioDriver(kind, options));
    const int status = IsProjectFile(request.source) ? PlayProject(request, common, loop)
                                                     : PlayFile(request, common, loop);
    SetCurrentAudioDriver(nullptr);
    return status;
}

} // namespace

void RegisterPlayVerb(TVerbTable& verbs)
{
    auto request = std::make_shared<TPlayRequest>();
    CLI::App& verb = verbs.Add("play", "Play a project, or a wave, MPEG or region file, on an audio device",
        [request](const TCommonOptions& common) { return RunPlay(*request, common); });
    verb.add_option("SOURCE", request->source, "project file (.mff), wave, MPEG audio or region file (.cut)")
        ->required();
    verb.add_option("--from", request->range.from,
        "first frame: of the time line for a project, of the file's span for a file");
    verb.add_option("--to", request->range.to, "frame where playing ends (not played)");
    verb.add_option("--loop", request->loops, "passes after the first (default 0)")
        ->check(CLI::Range(0, 65535));
    verb.add_option("--device", request->device, "output device number (-1: the default device; see devices)")
        ->check(CLI::Range(-1, 1 << 20));
    verb.add_option(
        "--capture", request->capture, "null driver: write what the device plays to this wave file");
    verb.add_option(
            "--speed", request->speed, "null driver: how many times faster than real time its clock runs")
        ->check(CLI::PositiveNumber);
}

} // namespace vx::cli
