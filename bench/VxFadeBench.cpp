// Fade application over 16-bit stereo PCM, in frames per second on one core: a ramp (one multiply
// and shift per value, the gain moved by an error-accumulating integer step), a constant gain,
// and the unity and silence spans that skip the multiply.
#include "core/VxFade.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

const vx::TWaveFormatEx kStereo16 { vx::kWaveFormatPCM, 2, 44100, 176400, 4, 16, 0 };
constexpr std::int32_t kFramesPerBuffer = 4096;
constexpr std::int32_t kSpanFrames = 1 << 28; // far longer than any run: one span all the way

/// Shapes one 4096-frame buffer after the other along a span from `from` to `to` (left and right
/// gains differ so both channels ramp at their own rates).
void ApplyFades(
    benchmark::State& state, std::int32_t from, std::int32_t to, std::int32_t fromRight, std::int32_t toRight)
{
    vx::TVxFadeList fades;
    fades.Add(vx::TVxFadePoint { 0, from, from, fromRight, 0 });
    fades.Add(vx::TVxFadePoint { 4 * kSpanFrames, to, to, toRight, 0 });
    fades.Seek(0);
    std::vector<std::int16_t> buffer(2 * kFramesPerBuffer);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<std::int16_t>((i * 7919) % 60000 - 30000);
    const std::int32_t bytes = 4 * kFramesPerBuffer;
    for (auto _ : state) {
        if (fades.CurrentPosition() > 4 * (kSpanFrames - kFramesPerBuffer))
            fades.Seek(0);
        benchmark::DoNotOptimize(fades.Apply(kStereo16, buffer.data(), bytes));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerBuffer);
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFramesPerBuffer, benchmark::Counter::kIsRate);
}

void BM_Ramp(benchmark::State& state)
{
    ApplyFades(state, 0, 32768, 16384, 1000);
}
void BM_ConstantGain(benchmark::State& state)
{
    ApplyFades(state, 9000, 9000, 9000, 9000);
}
void BM_Unity(benchmark::State& state)
{
    ApplyFades(state, 16384, 16384, 16384, 16384);
}
void BM_Silence(benchmark::State& state)
{
    ApplyFades(state, 0, 0, 0, 0);
}

BENCHMARK(BM_Ramp);
BENCHMARK(BM_ConstantGain);
BENCHMARK(BM_Unity);
BENCHMARK(BM_Silence);

} // namespace

BENCHMARK_MAIN();
