// Saving a wave through its play list, next to `cp` of the same file in the same run: a 10-minute
// 16-bit stereo 44.1 kHz wave with three cuts, read from the page cache and written beside it.
// The last line gives the save's throughput as a share of cp's (the aim is at least 0.5).

#include "bench/BenchSupport.h"
#include "core/VxWave.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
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

/// The console output plus the ratio of the two throughputs.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    TRatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (const auto rate = run.counters.find("bytes_per_second"); rate != run.counters.end())
                m_rates[run.benchmark_name()] = rate->second.value;
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double save = Rate("BM_SaveToFileWithThreeCuts");
        const double copy = Rate("BM_CopyWithCp");
        if (save > 0 && copy > 0)
            std::printf("SaveToFile %.1f MB/s, cp %.1f MB/s, ratio %.2f (aim: at least 0.50)\n", save / 1e6,
                copy / 1e6, save / copy);
    }

private:
    double Rate(const std::string& prefix) const
    {
        for (const auto& [name, rate] : m_rates)
            if (name.rfind(prefix, 0) == 0)
                return rate;
        return 0;
    }

    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
