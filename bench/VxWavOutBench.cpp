// Playback through the program's playback chain (mix engine -> ring buffer in read mode, 32 slots
// -> wave output in thread mode, 12 buffers of 4096 bytes) on the null device at real time, 20 s of
// a 16-track project (one 20 s sample per track, at unity gain and with panning, so every track is
// read and mixed), next to the same chain playing a project with no samples in the same run.
// Counters: the process's CPU time per second of audio, as a share of one core, split into the main
// thread (here the library's own main loop, which sleeps until a call arrives, as the program's
// Qt loop does) and the chain's threads (mix engine and ring buffer, the output's notifier, the
// device's clock); and the gaps the device played (both runs should have none). The difference of
// the two runs is what reading and mixing the tracks costs.

#include "app/LoadSave.h"
#include "arranger/VxArrang.h"
#include "bench/BenchSupport.h"
#include "core/VxMainThread.h"
#include "engine/VxMixEng.h"
#include "engine/VxNullDevice.h"
#include "engine/VxRingBf.h"
#include "engine/VxWavOut.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int kTracks = 16;
constexpr int kSeconds = 20;
constexpr std::int32_t kFrames = 44100 * kSeconds;

double CpuSeconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

/// A project of `tracks` tracks each holding one sample of `wave` from frame 0 (none for 0 tracks);
/// its time line ends after `kSeconds`.
std::string WriteProject(const vx::bench::TScratchFolder& folder, const std::string& wave, int tracks)
{
    std::string text
        = "[General]\nValidate=Tapedeck Data-File\nVersion=1.00\nNumTracks=" + std::to_string(kTracks)
        + "\nNumSamples=" + std::to_string(tracks) + "\n[Options]\nSampleRate=44100\n";
    for (int t = 0; t < tracks; ++t)
        text += "[Sample_" + std::to_string(t + 1) + "]\nFileName=" + wave + "\nTrackNr=" + std::to_string(t)
            + "\nStartTime=0\nPanning=" + std::to_string((t % 5 - 2) * 4000) + "\n";
    const std::string path = folder.File("song" + std::to_string(tracks) + ".mff");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write the benchmark project");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return path;
}

void BM_PlayTwentySeconds(benchmark::State& state)
{
    const int tracks = static_cast<int>(state.range(0));
    vx::bench::TScratchFolder folder;
    const vx::bench::TBenchWave wave("track.wav", kSeconds, [](int second, std::vector<std::uint8_t>& bytes) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto value = static_cast<std::int16_t>(8000.0
                * std::sin(static_cast<double>(i / 4 + static_cast<std::size_t>(second) * 44100) * 0.05));
            bytes[i] = static_cast<std::uint8_t>(value & 0xFF);
            bytes[i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        }
    });
    const std::string project = WriteProject(folder, wave.Path(), tracks);
    vx::SetCurrentAudioDriver(std::make_shared<vx::TVxNullDriver>());
    vx::TVxMainLoop loop;
    const vx::TVxMainExecutorBinding binding(loop);
    double cpu = 0.0;
    double mainCpu = 0.0;
    std::int64_t gaps = 0;
    for (auto _ : state) {
        vx::TVxArranger arranger;
        arranger.SetNumTracks(kTracks);
        vx::TVxProjectSettings settings;
        if (!vx::LoadProject(project, arranger, settings).Loaded) {
            state.SkipWithError("the project did not load");
            break;
        }
        arranger.SetLocator(0);
        vx::TVxMixEngine engine;
        engine.SetArranger(&arranger);
        engine.SetPlayEnd(kFrames);
        vx::TVxRingBuffer ring;
        ring.SetQueueMode(vx::TVxQueueMode::qmRead);
        ring.SetNumBuffers(32);
        vx::TVxWaveOut out;
        out.SetCallBackMode(vx::TVxCBMode::cmThread);
        out.SetBufferSize(4096);
        out.SetNumBuffers(12);
        ring.SetInput(&engine);
        out.SetInput(&ring);
        bool stopped = false;
        out.OnStop = [&stopped](vx::TVxWaveDevice&) { stopped = true; };

        const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double mainBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        out.Start();
        // The stop wakes the loop; nothing else needs looking at, so it sleeps between calls as
        // the program's event loop does.
        loop.RunUntil([&] { return stopped; }, std::chrono::minutes(2), std::chrono::milliseconds(100));
        gaps += out.Underruns();
        out.Close();
        mainCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainBefore;
        cpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
    }
    vx::SetCurrentAudioDriver(nullptr);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["tracks"] = tracks;
    state.counters["cpu_percent_of_a_core"] = cpu * 100.0 / (runs * kSeconds);
    state.counters["main_loop_percent"] = mainCpu * 100.0 / (runs * kSeconds);
    state.counters["chain_percent"] = (cpu - mainCpu) * 100.0 / (runs * kSeconds);
    state.counters["device_gaps"] = static_cast<double>(gaps);
}
BENCHMARK(BM_PlayTwentySeconds)->Arg(kTracks)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
