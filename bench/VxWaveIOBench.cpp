// Reading a 10-minute 16-bit stereo 44.1 kHz wave from the page cache in 32 KB blocks: through
// ReadWave, and with a plain read() loop over the same file in the same run. ReadWave should keep
// at least 80 % of the plain loop's rate.

#include "bench/BenchSupport.h"
#include "core/VxWaveIO.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBlock = 32768;
constexpr int kSeconds = 600;

/// The benchmark file, written once per run and removed at exit: the same second over and over.
const vx::bench::TBenchWave& File()
{
    static const vx::bench::TBenchWave file(
        "ten-minutes.wav", kSeconds, [](int s, std::vector<std::uint8_t>& second) {
            if (s == 0)
                for (std::size_t i = 0; i < second.size(); ++i)
                    second[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
        });
    return file;
}

void BM_PlainRead(benchmark::State& state)
{
    std::vector<std::uint8_t> buffer(kBlock);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const int fd = ::open(File().Path().c_str(), O_RDONLY | O_CLOEXEC);
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
            bytes += n;
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
}

void BM_ReadWave(benchmark::State& state)
{
    vx::TVxWaveIOInfoPtr info;
    if (vx::ReadWaveFileInfo(info, File().Path()) != vx::kWaveIOOk) {
        state.SkipWithError("cannot parse the benchmark file");
        return;
    }
    std::vector<std::uint8_t> buffer(kBlock);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        vx::OpenWaveForReading(info.get());
        vx::SetWaveIOBuffer(info.get(), kBlock);
        for (std::int32_t n; (n = vx::ReadWave(info.get(), buffer.data(), kBlock)) > 0;)
            bytes += n;
        vx::CloseWave(info.get());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadWave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
