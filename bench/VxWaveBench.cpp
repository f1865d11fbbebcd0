// Saving a wave through its play list, next to `cp` of the same file in the same run: a 10-minute
// 16-bit stereo 44.1 kHz wave with three cuts, read from the page cache and written beside it.
// The last line gives the save's throughput as a share of cp's (the aim is at least 0.5).

#include "bench/BenchSupport.h"
#include "core/VxWave.h"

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

/// The source wave, made once per run in a scratch folder that is removed at exit.
class TBenchFiles {
public:
    static TBenchFiles& Get()
    {
        static TBenchFiles files;
        return files;
    }

    const std::string& Source() const { return m_source; }
    std::string Target(const std::string& name) const { return m_folder.File(name); }

private:
    TBenchFiles()
        : m_source(m_folder.File("source.wav"))
    {
        std::mt19937 random(42);
        vx::bench::WriteStereo16Wave(m_source, kSeconds, [&random](int, std::vector<std::uint8_t>& second) {
            for (std::size_t i = 0; i < second.size(); i += kFrameBytes) {
                const std::uint32_t frame = random();
                std::memcpy(second.data() + i, &frame, kFrameBytes);
            }
        });
    }

    vx::bench::TScratchFolder m_folder;
    std::string m_source;
};

void RemoveTarget(benchmark::State& state, const std::string& target)
{
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
}

void BM_SaveToFileWithThreeCuts(benchmark::State& state)
{
    const TBenchFiles& files = TBenchFiles::Get();
    vx::TVxWave wave;
    wave.SetFileName(files.Source());
    vx::TVxCutList cuts;
    cuts.Add(60 * kRate, kRate); // 1 s at 1:00
    cuts.Add(300 * kRate, 5 * kRate); // 5 s at 5:00
    cuts.Add(500 * kRate + 17, kRate / 2); // 0.5 s at 8:20, not on a buffer border
    wave.SetCutList(&cuts);
    const std::string target = files.Target("saved.wav");
    for (auto _ : state) {
        RemoveTarget(state, target);
        wave.SaveToFile(target);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * wave.PlayBytes());
}

void BM_CopyWithCp(benchmark::State& state)
{
    const TBenchFiles& files = TBenchFiles::Get();
    const std::string target = files.Target("copied.wav");
    const std::string command = "cp " + vx::bench::Quote(files.Source()) + " " + vx::bench::Quote(target);
    for (auto _ : state) {
        RemoveTarget(state, target);
        vx::bench::RunPeer(state, command, "cp failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations())
        * static_cast<std::int64_t>(std::filesystem::file_size(files.Source())));
}

BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SaveToFileWithThreeCuts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    vx::bench::TRatioReporter reporter("BM_SaveToFileWithThreeCuts", "SaveToFile", " (aim: at least 0.50)");
    return vx::bench::RunBenchmarks(argc, argv, reporter);
}
