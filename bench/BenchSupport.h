#pragma once
// Pieces the benchmark programs share: a scratch folder removed at exit, the long 16-bit stereo
// 44.1 kHz waves they read, warming the page cache, and running a peer program (sox, ffmpeg, cp)
// for comparison. Header-only, since every *Bench.cpp is built as a program of its own.

#include "core/VxWaveIO.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace vx::bench {

/// A folder of its own under the system's temporary folder, removed with everything in it when
/// the object goes. Throws std::runtime_error when the folder cannot be made.
class TScratchFolder {
public:
    TScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tapedeck-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        m_folder = pattern;
    }
    ~TScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    /// The path of `name` inside the folder.
    std::string File(const std::string& name) const { return (m_folder / name).string(); }

private:
    std::filesystem::path m_folder;
};

/// Bytes in one second of 16-bit stereo 44.1 kHz audio.
constexpr std::int32_t kStereo16SecondBytes = 44100 * 4;

/// Writes a 16-bit stereo 44.1 kHz wave of `seconds` seconds to `path`; `fill(second, bytes)` gives
/// the audio of each second in turn (`bytes` holds kStereo16SecondBytes bytes and keeps what the
/// previous call left in it). Throws std::runtime_error when the file cannot be written.
inline void WriteStereo16Wave(const std::string& path, int seconds,
    const std::function<void(int second, std::vector<std::uint8_t>& bytes)>& fill)
{
    vx::TVxWaveIOInfoPtr info;
    if (vx::CreateWaveIOInfo(info, vx::BuildPCMFormat(16, 2, 44100)) != vx::kWaveIOOk
        || vx::CreateWaveFile(info.get(), path) != vx::kWaveIOOk)
        throw std::runtime_error("cannot create the benchmark file");
    std::vector<std::uint8_t> second(kStereo16SecondBytes);
    for (int s = 0; s < seconds; ++s) {
        fill(s, second);
        vx::WriteWave(info.get(), second.data(), static_cast<std::int32_t>(second.size()));
    }
    if (vx::CloseWave(info.get()) != vx::kWaveIOOk)
        throw std::runtime_error("cannot write the benchmark file");
}

/// Reads the file once so that it sits in the page cache.
inline void WarmPageCache(const std::string& path)
{
    std::vector<std::uint8_t> buffer(1 << 20);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    while (::read(fd, buffer.data(), buffer.size()) > 0) { }
    ::close(fd);
}

/// A 16-bit stereo 44.1 kHz wave written once (see WriteStereo16Wave) into a scratch folder of its
/// own, removed with it, and read once so that it sits in the page cache.
class TBenchWave {
public:
    TBenchWave(const std::string& name, int seconds,
        const std::function<void(int second, std::vector<std::uint8_t>& bytes)>& fill)
        : m_path(m_folder.File(name))
    {
        WriteStereo16Wave(m_path, seconds, fill);
        WarmPageCache(m_path);
    }

    const std::string& Path() const { return m_path; }

private:
    TScratchFolder m_folder;
    std::string m_path;
};

/// `text` in single quotes for the shell.
inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/// Runs a peer program's command line; when it fails, marks the benchmark with `failure` and
/// returns false.
inline bool RunPeer(benchmark::State& state, const std::string& command, const char* failure)
{
    if (std::system(command.c_str()) == 0)
        return true;
    state.SkipWithError(failure);
    return false;
}

/// The console output, then one line that sets a benchmark's throughput against cp's
/// (BM_CopyWithCp): "<caption> X MB/s, cp Y MB/s, ratio R" and `aim` after it.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    TRatioReporter(std::string benchmark, std::string caption, std::string aim = {})
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
        , m_benchmark(std::move(benchmark))
        , m_caption(std::move(caption))
        , m_aim(std::move(aim))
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
        const double ours = Rate(m_benchmark);
        const double copy = Rate("BM_CopyWithCp");
        if (ours > 0 && copy > 0)
            std::printf("%s %.1f MB/s, cp %.1f MB/s, ratio %.2f%s\n", m_caption.c_str(), ours / 1e6,
                copy / 1e6, ours / copy, m_aim.c_str());
    }

private:
    double Rate(const std::string& prefix) const
    {
        for (const auto& [name, rate] : m_rates)
            if (name.rfind(prefix, 0) == 0)
                return rate;
        return 0;
    }

    std::string m_benchmark;
    std::string m_caption;
    std::string m_aim;
    std::map<std::string, double> m_rates;
};

/// The main of a benchmark program that compares with cp: runs what the command line asks and
/// reports through `reporter`.
inline int RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace vx::bench
