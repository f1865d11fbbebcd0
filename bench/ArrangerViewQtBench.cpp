// Redrawing the arranger while the user scrolls and zooms: a 16-track arrangement of 200 samples
// (from 20 wave files with valid peak files) shown in the arranger area at 1600 x 1000 on Qt's
// offscreen platform. Each iteration scrolls (or zooms) one step and lets Qt repaint what that
// made out of date (the track strips, the ruler and the marker strips); items_per_second is frames
// per second. The target is the display rate (60).
// QT_SCALE_FACTOR=2 measures a device pixel ratio of 2.

#include "app/ArrangerPanel.h"
#include "app/QtMainExecutor.h"
#include "app/TrackArea.h"
#include "bench/BenchSupport.h"
#include "core/VxDispBuild.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTracks = 16;
constexpr int kSamples = 200;
constexpr int kFiles = 20;

/// A tone whose level swells and fades, so that wave forms have shape.
void SwellSecond(int s, std::vector<std::uint8_t>& second)
{
    for (std::size_t i = 0; i < second.size() / 4; ++i) {
        const int level = 2000 + ((s * 7 + static_cast<int>(i / 2205)) % 20) * 1400;
        const int value = static_cast<int>((i * 53) % 200) - 100;
        const auto sample = static_cast<std::uint16_t>(value * level / 100);
        for (int channel = 0; channel < 2; ++channel) {
            second[4 * i + 2 * static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(sample);
            second[4 * i + 2 * static_cast<std::size_t>(channel) + 1]
                = static_cast<std::uint8_t>(sample >> 8);
        }
    }
}

/// The arrangement and the widget that shows it, made once per run.
struct TScene {
    vx::bench::TScratchFolder folder;
    vx::TVxArranger arranger { kTracks };
    std::unique_ptr<vx::TArrangerPanel> panel;

    TScene()
    {
        arranger.SetRangeMaxX(arranger.MsToSamples(600000));
        std::vector<std::string> files;
        for (int f = 0; f < kFiles; ++f) {
            files.push_back(folder.File("take" + std::to_string(f) + ".wav"));
            vx::bench::WriteStereo16Wave(files.back(), 8 + f % 5 * 4, SwellSecond);
        }
        for (int t = 0; t < kTracks; ++t)
            arranger.SetTrackWaveForm(t, true);
        // Samples one after another along each track, a second apart.
        std::vector<std::int32_t> ends(kTracks, 0);
        for (int n = 0; n < kSamples; ++n) {
            const int track = n % kTracks;
            vx::TVxSample& work = arranger.PrepareSample(files[static_cast<std::size_t>(n % kFiles)]);
            work.SetStartTime(ends[static_cast<std::size_t>(track)] + 44100);
            if (vx::TVxSample* placed = arranger.InsertSample(work, track))
                ends[static_cast<std::size_t>(track)] = placed->EndTime();
        }
        panel = std::make_unique<vx::TArrangerPanel>();
        panel->SetModel(arranger);
        panel->resize(1600, 1000);
        panel->show();
        QApplication::processEvents();
        panel->View().SetDisplayRangeY(0, kTracks - 1);
    }
};

/// The scene of the run; its widgets must go before the application does.
std::unique_ptr<TScene>& SceneSlot()
{
    static std::unique_ptr<TScene> scene;
    return scene;
}

TScene& Scene()
{
    std::unique_ptr<TScene>& scene = SceneSlot();
    if (!scene)
        scene = std::make_unique<TScene>();
    return *scene;
}

/// Lets Qt paint what the step made out of date, as the event loop does between two inputs.
void Frame(TScene&)
{
    QApplication::processEvents();
}

void BM_ScrollFrames(benchmark::State& state)
{
    TScene& scene = Scene();
    vx::TVxArrangerView& view = scene.panel->View();
    view.SetDisplayRangeX(0, scene.arranger.MsToSamples(120000)); // two minutes in view
    const std::int64_t step = (view.DispMaxX() - view.DispMinX()) / 40;
    Frame(scene);
    for (auto _ : state) {
        if (view.DispMaxX() >= scene.arranger.RangeMaxX())
            view.SetDisplayRangeX(0, view.DispMaxX() - view.DispMinX());
        else
            view.ScrollX(step);
        Frame(scene);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrollFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZoomFrames(benchmark::State& state)
{
    TScene& scene = Scene();
    vx::TVxArrangerView& view = scene.panel->View();
    view.SetDisplayRangeX(0, scene.arranger.RangeMaxX());
    int zoomStep = 0;
    Frame(scene);
    for (auto _ : state) {
        // Twelve steps in, twelve out, around the middle of the area.
        view.ZoomX(zoomStep++ % 24 < 12 ? 0.8 : 1.25, view.DrawableWidth() / 2);
        Frame(scene);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZoomFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LocatorFrames(benchmark::State& state)
{
    // The locator moving as playback moves it (every 30 ms), two minutes in view.
    TScene& scene = Scene();
    vx::TVxArrangerView& view = scene.panel->View();
    view.SetDisplayRangeX(0, scene.arranger.MsToSamples(120000));
    const std::int32_t step = scene.arranger.MsToSamples(30);
    Frame(scene);
    for (auto _ : state) {
        const std::int32_t next = scene.arranger.Locator() + step;
        scene.arranger.SetLocator(next < view.DispMaxX() ? next : view.DispMinX());
        Frame(scene);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocatorFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    vx::TQtMainExecutor executor;
    vx::TVxMainExecutorBinding binding(executor);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SceneSlot().reset();
    return 0;
}
