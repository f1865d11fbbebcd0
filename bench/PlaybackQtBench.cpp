// The program while it plays: the main window on Qt's offscreen platform plays a 16-track
// arrangement (one 60-second wave per track) through the null device at real time, with its
// position, meter and blink timers running and the arranger drawing at 1600 x 1000.
//
// - BM_PlayingCpu: each iteration is one second of playback; cpu_percent is the process's CPU time
//   (every thread: mixing, the ring buffer, the device, the timers and the drawing) per second of
//   playback, as a percentage of one core. The target is below 5.
// - BM_ScrollAndZoomWhilePlaying: the arranger is scrolled and zoomed as fast as Qt can redraw it
//   while the arrangement plays; underruns counts the device's gaps and the ring buffer running dry
//   during the run. The target is 0.

#include "app/ArrangerForm.h"
#include "app/ArrangerPanel.h"
#include "app/QtMainExecutor.h"
#include "bench/BenchSupport.h"
#include "engine/VxNullDevice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int kTracks = 16;
constexpr int kSeconds = 60;

/// A quiet tone per track, each at its own pitch.
void Tone(int s, std::vector<std::uint8_t>& second)
{
    for (std::size_t i = 0; i < second.size() / 4; ++i) {
        const auto value = static_cast<std::uint16_t>(
            static_cast<int>((i * static_cast<std::size_t>(40 + s % 7)) % 400) * 4 - 800);
        for (std::size_t b = 0; b < 4; b += 2) {
            second[4 * i + b] = static_cast<std::uint8_t>(value);
            second[4 * i + b + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
}

/// Runs the event loop as the program does (sleeping until an event comes) for `ms` milliseconds.
void RunEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Answers every question with No: nothing waits for a user.
class TQuietPrompt final : public vx::TPrompt {
public:
    vx::TPromptAnswer Ask(vx::TPromptKind, const std::string& text, vx::TPromptButtons buttons) override
    {
        if (text.find("not fast enough") != std::string::npos)
            ++underruns;
        return buttons == vx::TPromptButtons::Ok ? vx::TPromptAnswer::Ok : vx::TPromptAnswer::No;
    }
    std::optional<std::string> OpenFileName(const vx::TFileDialog&) override { return std::nullopt; }
    std::optional<std::string> SaveFileName(const vx::TFileDialog&) override { return std::nullopt; }
    int underruns = 0;
};

struct TScene {
    vx::bench::TScratchFolder folder;
    TQuietPrompt prompt;
    std::unique_ptr<vx::TArrangerForm> form;

    TScene()
    {
        vx::SetCurrentAudioDriver(std::make_shared<vx::TVxNullDriver>());
        form = std::make_unique<vx::TArrangerForm>(prompt, std::string {});
        vx::TVxArranger& arranger = form->Session().Arranger();
        arranger.SetNumTracks(kTracks);
        for (int t = 0; t < kTracks; ++t) {
            const std::string file = folder.File("track" + std::to_string(t) + ".wav");
            vx::bench::WriteStereo16Wave(
                file, kSeconds, [t](int s, std::vector<std::uint8_t>& second) { Tone(s + t, second); });
            vx::TVxSample& work = arranger.PrepareSample(file);
            work.SetStartTime(0);
            arranger.InsertSample(work, t);
        }
        arranger.SetMarkerB(arranger.MsToSamples(kSeconds * 1000));
        form->resize(1600, 1000);
        form->show();
        QApplication::processEvents();
        form->Panel().View().SetDisplayRangeY(0, kTracks - 1);
        form->Panel().View().SetDisplayRangeX(0, arranger.MsToSamples(20000));
        // The peak files of the new samples are built before anything is measured.
        form->Refresh();
        form->WaitForWork();
        RunEventLoop(100);
    }
    ~TScene()
    {
        form->Transport().Close();
        form.reset();
        vx::SetCurrentAudioDriver(nullptr);
    }

    void Play()
    {
        vx::TVxArranger& arranger = form->Session().Arranger();
        form->SetLocator(0);
        form->PlayRange(-1, arranger.RangeMaxX(), false);
    }
    void Stop()
    {
        form->Transport().Stop();
        while (form->Transport().WaveOut().IsOpen())
            RunEventLoop(10);
    }
};

double CpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_PlayingCpu(benchmark::State& state)
{
    TScene scene;
    scene.Play();
    RunEventLoop(300); // past the preload
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double before = CpuSeconds();
        RunEventLoop(1000);
        cpu += CpuSeconds() - before;
        wall += static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    }
    const bool playing = scene.form->Transport().Playing();
    scene.Stop();
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
    state.counters["underruns"] = scene.prompt.underruns;
    if (!playing)
        state.SkipWithError("playback ended early");
}
BENCHMARK(BM_PlayingCpu)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollAndZoomWhilePlaying(benchmark::State& state)
{
    TScene scene;
    vx::TVxArrangerView& view = scene.form->Panel().View();
    scene.Play();
    RunEventLoop(300);
    const std::int64_t deviceGaps = scene.form->Transport().WaveOut().Underruns();
    int step = 0;
    for (auto _ : state) {
        if (step % 48 < 24) {
            view.ScrollX((view.DispMaxX() - view.DispMinX()) / 40 * (step % 48 < 12 ? 1 : -1));
        } else {
            view.ZoomX(step % 48 < 36 ? 0.8 : 1.25, view.DrawableWidth() / 2);
        }
        ++step;
        QApplication::processEvents();
    }
    const bool playing = scene.form->Transport().Playing();
    state.counters["underruns"] = static_cast<double>(
        scene.form->Transport().WaveOut().Underruns() - deviceGaps + scene.prompt.underruns);
    state.SetItemsProcessed(state.iterations());
    scene.Stop();
    if (!playing)
        state.SkipWithError("playback ended early");
}
BENCHMARK(BM_ScrollAndZoomWhilePlaying)->MinTime(10.0)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    return 0;
}
