// Decoding a 60-second 128 kbit/s stereo 44.1 kHz MP3 through the enhanced wave (load, open and
// read it whole in 4096-byte buffers, as the mix engine pulls it), next to `ffmpeg -i x.mp3 -f null
// -` on the same file in the same run. The counter "realtime" is seconds of audio per second of
// wall time. The file is made with sox and lame; without them the benchmarks report an error.

#include "bench/BenchSupport.h"
#include "core/VxEnhWav.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSeconds = 60;
constexpr int kBuffer = 4096;

/// The benchmark file, made once per run in a scratch folder that is removed at exit.
class BenchFile {
public:
    BenchFile()
        : m_path(m_folder.File("minute.mp3"))
    {
        using vx::bench::Quote;
        const std::string wave = m_folder.File("source.wav");
        const std::string make = "sox -r 44100 -n -c 2 -b 16 " + Quote(wave) + " synth "
            + std::to_string(kSeconds)
            + " sine 220-3520 sine 330-990 vol 0.6 2>/dev/null && lame --quiet -b 128 " + Quote(wave) + " "
            + Quote(m_path);
        m_ok = std::system(make.c_str()) == 0;
    }

    bool Ok() const { return m_ok; }
    const std::string& Path() const { return m_path; }

private:
    vx::bench::TScratchFolder m_folder;
    std::string m_path;
    bool m_ok = false;
};

const BenchFile& File()
{
    static const BenchFile file;
    return file;
}

void SetRealtime(benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EnhancedWaveMp3(benchmark::State& state)
{
    if (!File().Ok()) {
        state.SkipWithError("sox and lame are needed to make the MP3");
        return;
    }
    std::vector<std::uint8_t> buffer(kBuffer);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        vx::TVxEnhancedWave wave;
        wave.SetFileName(File().Path());
        wave.OpenFile();
        while (const std::int32_t got = wave.ReadData(buffer.data(), kBuffer))
            bytes += got;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
    SetRealtime(state);
}
BENCHMARK(BM_EnhancedWaveMp3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnhancedWaveMp3OpenOnly(benchmark::State& state)
{
    if (!File().Ok()) {
        state.SkipWithError("sox and lame are needed to make the MP3");
        return;
    }
    for (auto _ : state) {
        vx::TVxEnhancedWave wave;
        wave.SetFileName(File().Path());
        wave.OpenFile();
        benchmark::DoNotOptimize(wave.PositionFrames());
    }
}
BENCHMARK(BM_EnhancedWaveMp3OpenOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FFmpegNullMp3(benchmark::State& state)
{
    if (!File().Ok()) {
        state.SkipWithError("sox and lame are needed to make the MP3");
        return;
    }
    const std::string command
        = "ffmpeg -v error -nostdin -i " + vx::bench::Quote(File().Path()) + " -f null -";
    for (auto _ : state)
        if (!vx::bench::RunPeer(state, command, "ffmpeg failed"))
            return;
    SetRealtime(state);
}
BENCHMARK(BM_FFmpegNullMp3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
