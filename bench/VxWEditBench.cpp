// The Cutter's wave editor on a 60-minute 16-bit stereo 44.1 kHz wave (635 MB) whose peak file
// exists: loading it into a 1920-column view (open the ".SDD" and read the first peaks), scrolling
// a zoomed view by a tenth of its width, and zooming in and out by halves. Each step reads the
// peaks of the whole view from the peak file, as a repaint after the step would draw them. The
// target: a step well inside one display frame (16 ms).

#include "bench/BenchSupport.h"
#include "core/VxDispBuild.h"
#include "cutter/VxWEdit.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kSeconds = 3600;
constexpr int kColumns = 1920;

void NoiseSecond(int s, std::vector<std::uint8_t>& second)
{
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<std::uint8_t>((i * 131 + static_cast<std::size_t>(s) * 7) >> 3);
}

/// The benchmark wave with its peak file, made once per run and removed at exit.
const std::string& WaveWithPeaks()
{
    static const vx::bench::TBenchWave file("one-hour.wav", kSeconds, NoiseSecond);
    static const bool built = [] {
        vx::TVxWave wave;
        wave.SetFileName(file.Path());
        return vx::EnsureDisplayData(wave).result != vx::TVxGenerateResult::Cancelled;
    }();
    static_cast<void>(built);
    return file.Path();
}

/// Loads the wave into `editor`; false when no peaks came out of it.
bool Load(vx::TVxWaveEditor& editor)
{
    vx::TVxEnhancedWave wave;
    wave.SetFileName(WaveWithPeaks());
    editor.SetDrawableWidth(kColumns);
    editor.SetScreenWidth(kColumns);
    editor.SetWave(wave);
    return editor.PeakColumns() == kColumns && editor.Peak(kColumns / 2).maxLeft > 0;
}

void BM_LoadIntoView(benchmark::State& state)
{
    WaveWithPeaks();
    for (auto _ : state) {
        vx::TVxWaveEditor editor;
        if (!Load(editor))
            state.SkipWithError("no peaks");
    }
}

/// Ten seconds on the screen, moved a tenth of the view per step.
void BM_ScrollStep(benchmark::State& state)
{
    vx::TVxWaveEditor editor;
    if (!Load(editor))
        state.SkipWithError("no peaks");
    const std::int32_t view = 10 * 44100;
    std::int32_t start = 0;
    for (auto _ : state) {
        start = (start + view / 10) % (editor.RangeMaxX() - view);
        editor.SetDisplayRange(start, start + view);
        benchmark::DoNotOptimize(editor.Peak(kColumns / 2));
    }
}

/// From the whole hour down to 1920 frames and back, halving or doubling the view per step.
void BM_ZoomStep(benchmark::State& state)
{
    vx::TVxWaveEditor editor;
    if (!Load(editor))
        state.SkipWithError("no peaks");
    const std::int32_t middle = editor.RangeMaxX() / 2;
    std::int32_t half = editor.RangeMaxX() / 2;
    bool zoomingIn = true;
    for (auto _ : state) {
        if (zoomingIn && half / 2 < kColumns)
            zoomingIn = false;
        else if (!zoomingIn && half * 2 > editor.RangeMaxX() / 2)
            zoomingIn = true;
        half = zoomingIn ? half / 2 : half * 2;
        editor.SetDisplayRange(middle - half, middle + half);
        benchmark::DoNotOptimize(editor.Peak(kColumns / 2));
    }
}

} // namespace

BENCHMARK(BM_LoadIntoView)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
