// Building the peak display data of a 60-minute 16-bit stereo 44.1 kHz wave (635 MB) from the page
// cache, next to `sox FILE -n stat` (one pass computing the same kind of statistics) over the same
// file in the same run, and next to the bare FindPCMMinMax pass over the same audio in memory that
// bounds the build. Rates are audio bytes per second of wall-clock time (bytes_per_second); the
// CPU column shows the build's own processor time. The target is at least 3 GB/s, 8 times sox.

#include "bench/BenchSupport.h"
#include "core/VxDispData.h"
#include "core/VxPCMSup.h"
#include "core/VxWaveIO.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSeconds = 3600;
constexpr std::int64_t kAudioBytes = std::int64_t { kSeconds } * 44100 * 4;

/// A tone with a slowly changing level, so extremes move from block to block.
void ToneSecond(int s, std::vector<std::uint8_t>& second)
{
    for (std::size_t i = 0; i < second.size() / 2; ++i) {
        const int value = static_cast<int>((i * 37 + static_cast<std::size_t>(s) * 101) % 60000) - 30000;
        const auto sample = static_cast<std::uint16_t>(value * ((s % 10) + 1) / 10);
        second[2 * i] = static_cast<std::uint8_t>(sample);
        second[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
}

/// The benchmark wave, written once per run and removed at exit.
const vx::bench::TBenchWave& File()
{
    static const vx::bench::TBenchWave file("one-hour.wav", kSeconds, ToneSecond);
    return file;
}

void BM_BuildPeaks(benchmark::State& state)
{
    vx::TVxWave wave;
    wave.SetFileName(File().Path());
    for (auto _ : state) {
        const vx::TVxGenerateOutcome outcome = vx::GenerateDisplayData(wave);
        if (outcome.result != vx::TVxGenerateResult::Built)
            state.SkipWithError("the build did not finish");
    }
    state.SetBytesProcessed(state.iterations() * kAudioBytes);
}

void BM_SoxStat(benchmark::State& state)
{
    const std::string command = "sox " + vx::bench::Quote(File().Path()) + " -n stat 2>/dev/null";
    for (auto _ : state)
        vx::bench::RunPeer(state, command, "sox failed");
    state.SetBytesProcessed(state.iterations() * kAudioBytes);
}

/// FindPCMMinMax alone over 64 MB of the audio in memory, in the build's block length (44 or 45
/// frames): the ceiling of the build.
void BM_MinMaxOnly(benchmark::State& state)
{
    constexpr std::int64_t kBytes = 64 << 20;
    std::vector<std::uint8_t> audio(kBytes);
    const int fd = ::open(File().Path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::pread(fd, audio.data(), audio.size(), 4096) != static_cast<ssize_t>(audio.size()))
        state.SkipWithError("cannot read the benchmark file");
    ::close(fd);
    const vx::TVxWaveFormat format = vx::BuildPCMFormat(16, 2, 44100);
    constexpr std::int64_t kBlock = 44 * 4;
    for (auto _ : state) {
        int v[4];
        for (std::int64_t at = 0; at + kBlock <= kBytes; at += kBlock) {
            vx::FindPCMMinMax(format.Header(), audio.data() + at, kBlock, v[0], v[1], v[2], v[3]);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

} // namespace

// Wall-clock rates: sox runs in a child process whose processor time the benchmark does not see.
BENCHMARK(BM_BuildPeaks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_SoxStat)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_MinMaxOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
