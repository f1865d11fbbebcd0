// tapedeck-cli record OUT.wav --seconds S [--rate R] [--bits 8|16] [--channels 1|2] [--device N]
// [--input FILE.wav] [--speed X]: records from an input device through the program's recording
// chain (wave input -> meter connector -> ring buffer in write mode -> wave file) until S seconds
// are recorded (the input's recording limit) or Ctrl+C stops it; either way the take is kept. On a
// terminal it shows the time recorded and the input level. The take is written beside OUT and
// renamed over it only once frames were recorded, so a failed take never costs an existing OUT.
// Audio lost on the way (a ring buffer overrun, audio the device dropped, a full disk) is reported
// and the exit status is 1, the take keeping what was written. With the null driver, --input
// records a wave file (its format is the default) and --speed runs the device's clock faster.

#include "cli/CliCommon.h"
#include "cli/CliVerbs.h"
#include "core/VxMainThread.h"
#include "core/VxSafeFile.h"
#include "core/VxWave.h"
#include "core/VxWaveIO.h"
#include "engine/VxConnector.h"
#include "engine/VxNullDevice.h"
#include "engine/VxRingBf.h"
#include "engine/VxWavIn.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace vx::cli {

namespace {

struct TRecordRequest {
    std::string target;
    double seconds = 0.0;
    std::optional<int> rate;
    std::optional<int> bits;
    std::optional<int> channels;
    TVxDeviceId device = kMapperId;
    std::string input;
    std::optional<double> speed;
};

// The recording chain of the program's main window.
constexpr std::int32_t kInputBufferBytes = 4096;
constexpr int kInputBuffers = 32;
constexpr std::int32_t kRingBuffers = 64;
constexpr auto kDisplayInterval = std::chrono::milliseconds(100);

std::string TimeText(std::int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
        static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

/// The time and the input level on a status line.
class TRecordingLine {
public:
    explicit TRecordingLine(bool quiet)
        : m_line(quiet)
    {
    }

    /// Takes the line away so that a message can be printed on its own line.
    void Clear() { m_line.Clear(); }

    void Show(std::int64_t ms, const TVxLevelReading& levels)
    {
        if (!m_line.Enabled())
            return;
        std::string line = "recording " + TimeText(ms) + "  level";
        for (int channel = 0; channel < levels.channels; ++channel) {
            const double db = LevelToDb(levels.channel[static_cast<std::size_t>(channel)].peak);
            char text[32];
            if (std::isinf(db))
                std::snprintf(text, sizeof text, " %s   -inf dB", channel == 0 ? "L" : "R");
            else
                std::snprintf(text, sizeof text, " %s %6.1f dB", channel == 0 ? "L" : "R", db);
            line += levels.channels == 1 ? text + 2 : text;
            if (levels.channel[static_cast<std::size_t>(channel)].clipped)
                line += " CLIP";
        }
        m_line.Show(line);
    }

private:
    StatusLine m_line;
};

/// Settings the request leaves open come from the input file (null driver) or the defaults of the
/// recording window (44100 Hz, 16 bits, stereo).
bool ChooseFormat(const TRecordRequest& request, int& rate, int& bits, int& channels)
{
    rate = 44100;
    bits = 16;
    channels = 2;
    if (!request.input.empty()) {
        TVxWaveIOInfoPtr info;
        if (ReadWaveFileInfo(info, request.input) != kWaveIOOk || !IsValidPCMFormat(info->format)) {
            PrintError(
                request.input + ": not a PCM wave file of 8 or 16 bits, mono or stereo, that can be read");
            return false;
        }
        rate = static_cast<int>(info->format->nSamplesPerSec);
        bits = info->format->wBitsPerSample;
        channels = info->format->nChannels;
        const bool matches = request.rate.value_or(rate) == rate && request.bits.value_or(bits) == bits
            && request.channels.value_or(channels) == channels;
        if (!matches) {
            PrintError(request.input + " is " + std::to_string(bits) + "-bit, " + std::to_string(channels)
                + " channel(s), " + std::to_string(rate)
                + " Hz: the null device plays it only into a recording of the same format");
            return false;
        }
    }
    rate = request.rate.value_or(rate);
    bits = request.bits.value_or(bits);
    channels = request.channels.value_or(channels);
    return true;
}

std::shared_ptr<TVxAudioDriver> MakeDriver(const TRecordRequest& request, TVxDriverKind kind)
{
    TVxNullDeviceOptions options;
    options.speed = request.speed.value_or(1.0);
    if (!request.input.empty()) {
        options.source = TVxNullDeviceOptions::TSource::File;
        options.inputFile = request.input;
    } else {
        options.source = TVxNullDeviceOptions::TSource::Sine;
    }
    // A device without hardware need not drop audio when the machine is busy: its clock waits.
    options.waitForBuffers = true;
    return std::shared_ptr<TVxAudioDriver>(CreateAudioDriver(kind, options));
}

int RunRecord(const TRecordRequest& request, const TCommonOptions& common)
{
    const TVxDriverKind kind = CliDriverKind(common);
    if (kind != TVxDriverKind::Null && (!request.input.empty() || request.speed)) {
        PrintError("--input and --speed need the null driver (--driver null)");
        return kExitUsage;
    }
    int rate = 0;
    int bits = 0;
    int channels = 0;
    if (!ChooseFormat(request, rate, bits, channels))
        return kExitFailure;

    // The components take the current driver when they are made: never a driver the command did
    // not choose.
    const std::shared_ptr<TVxAudioDriver> driver = MakeDriver(request, kind);
    SetCurrentAudioDriver(driver);
    InstallCancelHandler();
    TVxMainLoop loop;
    const TVxMainExecutorBinding binding(loop);

    TVxSafeFile file(request.target);
    if (!file.IsOpen()) {
        PrintError(request.target + ": " + file.ErrorText());
        return kExitFailure;
    }
    // The wave file component creates the take itself under the temporary name; the safe file takes
    // it over before renaming it (AdoptTempFile).
    ::unlink(file.TempName().c_str());

    // Declared downstream first: the input, destroyed first, stops and closes its chain.
    TVxWaveFile sink;
    TVxRingBuffer ring;
    TVxConnector connector;
    TVxWaveIn input;
    sink.Wave().SetFileMustExist(false);
    sink.Wave().SetFileName(file.TempName());
    ring.SetQueueMode(TVxQueueMode::qmWrite);
    ring.SetNumBuffers(kRingBuffers);
    // Without hardware nothing is lost by waiting for the disk; a real device must never wait.
    ring.SetWaitIfFull(kind == TVxDriverKind::Null);

    input.SetDriver(driver);
    input.SetCallBackMode(TVxCBMode::cmThread);
    input.SetSampleRate(rate);
    input.SetBitLength(bits == 8 ? TVxBits::b8Bit : TVxBits::b16Bit);
    input.SetMode(channels == 1 ? TVxMode::mMono : TVxMode::mStereo);
    input.SetBufferSize(kInputBufferBytes);
    input.SetNumBuffers(kInputBuffers);
    input.SetDeviceID(request.device);
    input.SetTimeFormat(TVxTimeFormats::tfSample);
    input.SetMaxRecordTime(std::llround(request.seconds * rate));
    input.SetOutput(&connector);
    connector.SetOutput(&ring);
    ring.SetOutput(&sink);

    bool stopped = false;
    std::string inputError;
    std::string ringError;
    input.OnStop = [&stopped](TVxWaveDevice&) { stopped = true; };
    input.OnError = [&inputError](TVxWaveDevice& sender) {
        if (inputError.empty())
            inputError = sender.ErrorText();
    };
    ring.OnError = [&ringError](TVxRingBuffer&, const std::string& message) {
        if (ringError.empty())
            ringError = message;
    };

    // A wave file that cannot write (a full disk) closes itself, keeping a valid take: the
    // recording ends there instead of running on into nothing.
    bool writeFailed = false;
    sink.OnClose = [&writeFailed, &input](TVxWaveFile&) {
        if (input.IsStarted()) {
            writeFailed = true;
            input.Stop();
        }
    };

    try {
        input.Start();
    } catch (const EVxError& error) {
        std::string message = DeviceMessageLine(error.what());
        if (error.TextNumber() == kWaveTextNoRecordingDevice)
            message += " (--driver null records without sound hardware)";
        PrintError(message);
        return kExitFailure;
    }

    bool interrupted = false;
    {
        TRecordingLine status(common.quiet);
        std::int64_t droppedTold = 0;
        std::int64_t overrunsTold = 0;
        auto nextShow = std::chrono::steady_clock::now();
        loop.RunUntil(
            [&] {
                if (!interrupted && CancelRequested().load()) {
                    interrupted = true;
                    input.Stop();
                }
                if (std::chrono::steady_clock::now() >= nextShow) {
                    nextShow += kDisplayInterval;
                    // Audio lost on the way is told while recording, not only at the end.
                    if (ring.DroppedBytes() > droppedTold) {
                        droppedTold = ring.DroppedBytes();
                        status.Clear();
                        PrintError("ring buffer overrun while recording: " + std::to_string(droppedTold)
                            + " bytes lost so far");
                    }
                    if (input.Overruns() > overrunsTold) {
                        overrunsTold = input.Overruns();
                        status.Clear();
                        PrintError("the device dropped audio while recording (" + std::to_string(overrunsTold)
                            + " time(s) so far)");
                    }
                    status.Show(input.Position() * 1000 / rate, connector.Levels().Take());
                }
                return stopped;
            },
            kVxWaitForever, kDisplayInterval);
    }
    const std::int64_t recordedBytes = input.RecordedBytes();
    const std::int64_t deviceOverruns = input.Overruns();
    try {
        input.Close(); // the ring buffer writes what it holds; the wave file finishes the take
    } catch (const EVxError& error) {
        if (inputError.empty())
            inputError = error.what();
    }
    const std::int64_t dropped = ring.DroppedBytes();
    const std::int64_t blockAlign = std::int64_t { channels } * bits / 8;
    // What the take on the disk holds, as any reader will find it.
    std::int64_t written = 0;
    if (TVxWaveIOInfoPtr info; ReadWaveFileInfo(info, file.TempName()) == kWaveIOOk)
        written = std::int64_t { info->dataSize };

    int status = kExitOk;
    if (!inputError.empty()) {
        PrintError(DeviceMessageLine(inputError));
        status = kExitFailure;
    }
    if (!ringError.empty()) {
        PrintError(DeviceMessageLine(ringError));
        status = kExitFailure;
    }
    if (dropped > 0) {
        PrintError("the disk did not keep up: " + std::to_string(dropped)
            + " bytes of audio were lost (ring buffer overrun)");
        status = kExitFailure;
    }
    if (deviceOverruns > 0) {
        PrintError("the device dropped audio " + std::to_string(deviceOverruns)
            + " time(s): it was not served in time");
        status = kExitFailure;
    }
    if (recordedBytes == 0) {
        PrintError(request.target + ": nothing was recorded; the file is left as it was");
        return kExitFailure;
    }
    if (writeFailed || written < recordedBytes - dropped) {
        PrintError(request.target
            + ": the take could not be written completely (is the disk full?); it keeps "
            + TimeText(written / blockAlign * 1000 / rate));
        status = kExitFailure;
    }
    if (!file.AdoptTempFile() || !file.Commit(TVxFileSync::Durable)) {
        PrintError(request.target + ": " + file.ErrorText());
        return kExitFailure;
    }
    if (interrupted)
        std::fprintf(stderr, "tapedeck-cli: interrupted; %s kept %s of audio\n", request.target.c_str(),
            TimeText(written / blockAlign * 1000 / rate).c_str());
    return status;
}

} // namespace

void RegisterRecordVerb(TVerbTable& verbs)
{
    auto request = std::make_shared<TRecordRequest>();
    CLI::App& verb = verbs.Add("record",
        "Record from an input device into a wave file until the time is reached or Ctrl+C stops it",
        [request](const TCommonOptions& common) { return RunRecord(*request, common); });
    verb.add_option("OUT", request->target, "wave file to write")->required();
    verb.add_option("--seconds", request->seconds, "length of the take in seconds")
        ->required()
        ->check(CLI::Range(0.001, 86400.0));
    verb.add_option("--rate", request->rate, "frames per second (default 44100, or the --input file's)")
        ->check(CLI::Range(8000, 100000));
    verb.add_option("--bits", request->bits, "8 or 16 bits (default 16, or the --input file's)")
        ->check(CLI::IsMember({ 8, 16 }));
    verb.add_option("--channels", request->channels, "1 or 2 channels (default 2, or the --input file's)")
        ->check(CLI::IsMember({ 1, 2 }));
    verb.add_option(
            "--device", request->device, "input device number from 'devices' (default -1: the system's)")
        ->check(CLI::Range(-1, 1000));
    verb.add_option("--input", request->input, "null driver: the wave file the device hears")
        ->check(CLI::ExistingFile);
    verb.add_option(
            "--speed", request->speed, "null driver: how many times faster than real time its clock runs")
        ->check(CLI::Range(0.01, 1000.0));
}

} // namespace vx::cli
