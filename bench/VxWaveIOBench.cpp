// Reading a 10-minute 16-bit stereo 44.1 kHz wave from the page cache in 32 KB blocks: through
// ReadWave, and with a plain read() loop over the same file in the same run. ReadWave should keep
// at least 80 % of the plain loop's rate.

#include "core/VxWaveIO.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBlock = 32768;
constexpr int kSeconds = 600;

/// The benchmark file, written once per run in a scratch folder that is removed at exit.
class BenchFile {
public:
    BenchFile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tapedeck-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        m_folder = pattern;
        m_path = (m_folder / "ten-minutes.wav").string();
        Write();
    }
    ~BenchFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    const std::string& Path() const { return m_path; }

private:
    void Write()
    {
        vx::TVxWaveIOInfoPtr info;
        std::vector<std::uint8_t> second(44100 * 4);
        for (std::size_t i = 0; i < second.size(); ++i)
            second[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
        if (vx::CreateWaveIOInfo(info, vx::BuildPCMFormat(16, 2, 44100)) != vx::kWaveIOOk ||
            vx::CreateWaveFile(info.get(), m_path) != vx::kWaveIOOk)
            throw std::runtime_error("cannot create the benchmark file");
        for (int s = 0; s < kSeconds; ++s)
            vx::WriteWave(info.get(), second.data(), static_cast<std::int32_t>(second.size()));
        if (vx::CloseWave(info.get()) != vx::kWaveIOOk)
            throw std::runtime_error("cannot write the benchmark file");
    }

    std::filesystem::path m_folder;
    std::string m_path;
};

const BenchFile& File()
{
    static const BenchFile file;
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
