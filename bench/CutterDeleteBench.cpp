// The Cutter's Delete next to `cp` of the same file in the same run: a 10-minute 16-bit stereo
// 44.1 kHz wave from the page cache, 5 seconds deleted at 5:00, the result written into the cache
// folder of the document (a scratch folder here). The last line gives both throughputs.

#include "bench/BenchSupport.h"
#include "cutter/CutterDocument.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;
constexpr int kFrameBytes = 4;

const vx::bench::TBenchWave& Source()
{
    static const vx::bench::TBenchWave wave(
        "source.wav", kSeconds, [](int, std::vector<std::uint8_t>& second) {
            static std::mt19937 random(42);
            for (std::size_t i = 0; i < second.size(); i += kFrameBytes) {
                const std::uint32_t frame = random();
                std::memcpy(second.data() + i, &frame, kFrameBytes);
            }
        });
    return wave;
}

void BM_CutterDelete(benchmark::State& state)
{
    vx::bench::TScratchFolder cache;
    vx::TCutterDocument document(cache.File(""));
    document.OpenFile(Source().Path());
    std::int64_t bytes = 0;
    for (auto _ : state) {
        document.StartDelete(300 * kRate, 305 * kRate, 2000);
        document.RunToEnd();
        if (document.LastOutcome() != vx::TCutterRenderJob::TOutcome::Done) {
            state.SkipWithError(document.LastError().c_str());
            break;
        }
        bytes += std::int64_t { document.DataSize() } * kFrameBytes;
        state.PauseTiming();
        document.OpenFile(Source().Path()); // the result goes: nothing refers to it any more
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
}

void BM_CopyWithCp(benchmark::State& state)
{
    vx::bench::TScratchFolder folder;
    const std::string target = folder.File("copied.wav");
    const std::string command = "cp " + vx::bench::Quote(Source().Path()) + " " + vx::bench::Quote(target);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
        vx::bench::RunPeer(state, command, "cp failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations())
        * static_cast<std::int64_t>(std::filesystem::file_size(Source().Path())));
}

BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CutterDelete)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    vx::bench::TRatioReporter reporter("BM_CutterDelete", "Cutter Delete");
    return vx::bench::RunBenchmarks(argc, argv, reporter);
}
