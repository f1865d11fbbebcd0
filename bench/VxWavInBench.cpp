// Recording through the program's recording chain (wave input in thread mode, 32 buffers of 4096
// bytes -> meter connector -> ring buffer in write mode, 64 slots -> wave file) from the null device
// hearing a sine, 16-bit stereo 44.1 kHz, with its clock 20 times faster than real time: 60 s of
// audio in about 3 s. The device drops audio when no buffer waits and the ring buffer drops a push
// when it is full, as with real hardware. Counters: the periods the device dropped, the bytes the
// ring buffer dropped (both should be 0), the bytes the take holds, and the process's CPU time per
// second of audio.

#include "bench/BenchSupport.h"
#include "core/VxMainThread.h"
#include "core/VxWave.h"
#include "engine/VxConnector.h"
#include "engine/VxNullDevice.h"
#include "engine/VxRingBf.h"
#include "engine/VxWavIn.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr double kSpeed = 20.0;

double ProcessCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_RecordSixtySecondsAtSpeedTwenty(benchmark::State& state)
{
    vx::bench::TScratchFolder folder;
    vx::TVxNullDeviceOptions options;
    options.speed = kSpeed;
    options.source = vx::TVxNullDeviceOptions::TSource::Sine;
    const auto driver = std::make_shared<vx::TVxNullDriver>(options);
    vx::SetCurrentAudioDriver(driver);
    vx::TVxMainLoop loop;
    const vx::TVxMainExecutorBinding binding(loop);
    std::int64_t overruns = 0;
    std::int64_t dropped = 0;
    std::int64_t written = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        vx::TVxWaveFile sink;
        vx::TVxRingBuffer ring;
        vx::TVxConnector connector;
        vx::TVxWaveIn input;
        sink.Wave().SetFileMustExist(false);
        sink.Wave().SetFileName(folder.File("take.wav"));
        ring.SetQueueMode(vx::TVxQueueMode::qmWrite);
        ring.SetNumBuffers(64);
        input.SetCallBackMode(vx::TVxCBMode::cmThread);
        input.SetSampleRate(kRate);
        input.SetBitLength(vx::TVxBits::b16Bit);
        input.SetMode(vx::TVxMode::mStereo);
        input.SetBufferSize(4096);
        input.SetNumBuffers(32);
        input.SetTimeFormat(vx::TVxTimeFormats::tfSample);
        input.SetMaxRecordTime(std::int64_t { kRate } * kSeconds);
        input.SetOutput(&connector);
        connector.SetOutput(&ring);
        ring.SetOutput(&sink);
        bool stopped = false;
        input.OnStop = [&stopped](vx::TVxWaveDevice&) { stopped = true; };

        const double cpuBefore = ProcessCpuSeconds();
        input.Start();
        loop.RunUntil([&] { return stopped; }, std::chrono::minutes(5));
        overruns += input.Overruns();
        input.Close();
        cpu += ProcessCpuSeconds() - cpuBefore;
        dropped += ring.DroppedBytes();
        written += sink.Wave().HasData() ? std::int64_t { sink.Wave().EndFrame() } * 4 : 0;
    }
    vx::SetCurrentAudioDriver(nullptr);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["device_overruns"] = static_cast<double>(overruns);
    state.counters["ring_dropped_bytes"] = static_cast<double>(dropped);
    state.counters["take_bytes"] = static_cast<double>(written) / runs;
    state.counters["cpu_ms_per_audio_s"] = cpu * 1000.0 / (runs * kSeconds);
}
BENCHMARK(BM_RecordSixtySecondsAtSpeedTwenty)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
