// The wave output on the null device: what it plays is its source, for many buffer sizes and counts
// in both notification modes, each buffer pushed down once and in order; looping with its event at
// the start of each new pass; the ways a run is stopped (at the end, during the preload, from a
// handler, from other threads, while paused, by a close during a deferred stop), each completing
// once; pause and restart, also of an output fed by another device; the position's units and wraps.

#include "engine/VxWavOut.h"

#include "core/VxMainThread.h"
#include "engine/VxNullDevice.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {
namespace {

using namespace std::chrono_literals;

/// Bytes 0, 1, 2, ... (mod 251, so that no two neighbouring buffers look alike).
std::vector<std::uint8_t> Pattern(std::size_t bytes)
{
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<std::uint8_t>(i % 251);
    return data;
}

/// A producer of fixed audio that loops as the library's producers do: the pull that reaches the
/// end wraps round to the start (marking the buffer) while loops are left. Delivers at most
/// `piece` bytes a pull.
template <class Base> class TSourceOf : public Base {
public:
    template <class... Args>
    TSourceOf(std::vector<std::uint8_t> audio, const TVxWaveFormat& format, Args&&... args)
        : Base(std::forward<Args>(args)...)
        , m_audio(std::move(audio))
    {
        this->SetPWaveFormat(format);
    }
    ~TSourceOf() override { this->MarkDestroying(); }

    std::uint32_t piece = 1u << 30;

    /// Back to the start (a jump of the upstream position).
    void Reset() override { m_at = 0; }

    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override
    {
        if (this->OnBufferLoad)
            this->OnBufferLoad(*this, buffer, moreBuffers);
        const std::size_t want = std::min<std::size_t>({ buffer.dwBufferLength, buffer.Capacity, piece });
        const std::size_t take = std::min(want, m_audio.size() - m_at);
        if (take > 0)
            std::memcpy(buffer.lpData, m_audio.data() + m_at, take);
        m_at += take;
        buffer.dwBytesRecorded = static_cast<std::uint32_t>(take);
        if (m_at < m_audio.size()) {
            moreBuffers = true;
            return;
        }
        if (!buffer.LoopFlag)
            return;
        if (buffer.LoopCount > 0)
            --buffer.LoopsLeft;
        if (buffer.LoopCount != 0 && buffer.LoopsLeft < 0)
            return;
        m_at = 0;
        buffer.Wrapped = true;
        moreBuffers = true;
    }

private:
    std::vector<std::uint8_t> m_audio;
    std::size_t m_at = 0;
};

class TPlainSource final : public TSourceOf<TVxDSPComponent> {
public:
    TPlainSource(std::vector<std::uint8_t> audio, const TVxWaveFormat& format)
        : TSourceOf(std::move(audio), format, TVxPorts::Output, "Source")
    {
    }
};

/// A device-like producer: an output fed by it is fed by a device.
class TDeviceSource final : public TSourceOf<TVxCustomSoundComponent> {
public:
    TDeviceSource(std::vector<std::uint8_t> audio, const TVxWaveFormat& format)
        : TSourceOf(std::move(audio), format, TVxPorts::Output, "Feeder")
    {
    }
};

/// What a run showed: the buffers pushed down (their bytes, in order), events and their threads.
struct TRunLog {
    std::mutex mutex;
    std::vector<std::uint8_t> pushed;
    int buffers = 0;
    std::vector<std::size_t> pushedAtLooping;
    std::atomic<int> starts { 0 }, stops { 0 }, closes { 0 }, errors { 0 };
    std::thread::id stopThread;

    void Attach(TVxWaveOut& out)
    {
        out.OnBufferReady = [this](TVxDSPComponent&, TVxWaveBuffer& buffer) {
            std::lock_guard lock(mutex);
            pushed.insert(pushed.end(), buffer.lpData, buffer.lpData + buffer.dwBufferLength);
            ++buffers;
        };
        out.OnLooping = [this](TVxWaveDevice&) {
            std::lock_guard lock(mutex);
            pushedAtLooping.push_back(pushed.size());
        };
        out.OnStart = [this](TVxWaveDevice&) { ++starts; };
        out.OnStop = [this](TVxWaveDevice&) {
            ++stops;
            stopThread = std::this_thread::get_id();
        };
        out.OnClose = [this](TVxWaveDevice&) { ++closes; };
        out.OnError = [this](TVxWaveDevice&) { ++errors; };
    }
    int Buffers()
    {
        std::lock_guard lock(mutex);
        return buffers;
    }
};

class WaveOut : public testing::Test {
protected:
    WaveOut() { UseDriver(20.0); }
    ~WaveOut() override { SetCurrentAudioDriver(nullptr); }

    /// The null driver at `speed`, capturing into capture.wav, never running ahead of the output.
    void UseDriver(double speed)
    {
        TVxNullDeviceOptions options;
        options.speed = speed;
        options.captureFile = m_capturePath;
        options.waitForBuffers = true;
        SetCurrentAudioDriver(std::make_shared<TVxNullDriver>(options));
    }
    static void Configure(TVxWaveOut& out, TVxCBMode mode, std::int32_t bufferSize, int numBuffers)
    {
        out.SetCallBackMode(mode);
        out.SetBufferSize(bufferSize);
        out.SetNumBuffers(numBuffers);
        out.SetTimeFormat(TVxTimeFormats::tfSample);
    }
    std::vector<std::uint8_t> Captured() const { return test::ReadWaveAudio(m_capturePath); }

    test::Watchdog m_watchdog { 120s };
    test::TempDir m_dir;
    std::string m_capturePath = m_dir.File("capture.wav");
    TVxMainLoop m_loop;
    TVxMainExecutorBinding m_binding { m_loop };
    const TVxWaveFormat m_stereo16 = BuildPCMFormat(16, 2, 44100);
};

TEST_F(WaveOut, PlaysItsSourceExactlyForManyBufferSizesAndCountsPushingEachBufferOnceInOrder)
{
    struct Case {
        int bits, channels;
        std::int32_t bufferSize;
        int numBuffers;
        TVxCBMode mode;
        std::uint32_t piece; ///< most bytes the source delivers a pull
        std::size_t bytes; ///< of the source
    };
    const Case cases[] = {
        { 16, 2, 32, 2, TVxCBMode::cmWindow, 1u << 30, 40000 },
        { 16, 2, 10, 3, TVxCBMode::cmThread, 1u << 30, 20000 }, // raised to 32 bytes
        { 16, 2, 1000, 3, TVxCBMode::cmWindow, 1u << 30, 80000 },
        { 16, 2, 4096, 10, TVxCBMode::cmThread, 1u << 30, 200000 },
        { 16, 2, 4096, 10, TVxCBMode::cmWindow, 1500, 100000 }, // short pulls
        { 16, 2, 65536, 4, TVxCBMode::cmThread, 1u << 30, 400000 },
        { 16, 2, 2048, 500, TVxCBMode::cmWindow, 1u << 30, 80000 }, // all of it preloaded
        { 8, 1, 33, 7, TVxCBMode::cmThread, 1u << 30, 30001 },
        { 16, 1, 777, 5, TVxCBMode::cmWindow, 502, 50000 }, // pieces that do not divide the buffers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.bits << "-bit " << c.channels << " ch, " << c.bufferSize << " x " << c.numBuffers
            << (c.mode == TVxCBMode::cmThread ? " thread" : " window") << ", pieces " << c.piece);
        const TVxWaveFormat format = BuildPCMFormat(c.bits, c.channels, 44100);
        const std::size_t block = static_cast<std::size_t>(c.bits / 8 * c.channels);
        const std::vector<std::uint8_t> audio = Pattern(c.bytes / block * block);
        TPlainSource source(audio, format);
        source.piece = c.piece;
        TVxWaveOut out;
        TRunLog log;
        log.Attach(out);
        out.SetInput(&source);
        Configure(out, c.mode, c.bufferSize, c.numBuffers);
        out.Start();
        ASSERT_TRUE(m_loop.RunUntil([&] { return log.stops > 0; }, 60s)) << "playback ends by itself";
        out.Close();
        m_loop.RunFor(20ms);
        EXPECT_EQ(log.starts, 1);
        EXPECT_EQ(log.stops, 1);
        EXPECT_EQ(log.closes, 1);
        EXPECT_EQ(log.errors, 0);
        EXPECT_EQ(log.stopThread, std::this_thread::get_id());
        const std::vector<std::uint8_t> captured = Captured();
        EXPECT_EQ(captured.size(), audio.size());
        EXPECT_TRUE(captured == audio) << "the device played the source";
        std::lock_guard lock(log.mutex);
        EXPECT_TRUE(log.pushed == audio) << "every played buffer was pushed down once, in order";
        if (c.piece >= static_cast<std::uint32_t>(std::max(c.bufferSize, 32))) {
            const auto size = static_cast<std::size_t>(out.BufferSize());
            EXPECT_EQ(static_cast<std::size_t>(log.buffers), (audio.size() + size - 1) / size);
        }
    }
}

TEST_F(WaveOut, LoopingPlaysLoopCountMorePassesAndSignalsEachNewPassWhenItStartsPlaying)
{
    for (const TVxCBMode mode : { TVxCBMode::cmWindow, TVxCBMode::cmThread }) {
        const std::vector<std::uint8_t> audio = Pattern(4 * 20000);
        TPlainSource source(audio, m_stereo16);
        source.piece = 3000; // passes do not end on buffer boundaries
        TVxWaveOut out;
        TRunLog log;
        log.Attach(out);
        out.SetInput(&source);
        Configure(out, mode, 1024, 4);
        out.SetLooping(true);
        out.SetLoopCount(2);
        std::vector<std::int64_t> positions;
        if (mode == TVxCBMode::cmWindow) {
            out.OnLooping = [&](TVxWaveDevice&) {
                std::lock_guard lock(log.mutex);
                log.pushedAtLooping.push_back(log.pushed.size());
                positions.push_back(out.Position());
            };
        }
        out.Start();
        ASSERT_TRUE(m_loop.RunUntil([&] { return log.stops > 0; }, 60s));
        out.Close();
        std::vector<std::uint8_t> threeTimes;
        for (int pass = 0; pass < 3; ++pass)
            threeTimes.insert(threeTimes.end(), audio.begin(), audio.end());
        EXPECT_TRUE(Captured() == threeTimes) << "LoopCount 2: three passes";
        std::lock_guard lock(log.mutex);
        // The event comes right after the buffer ending a pass came back, before the next one.
        EXPECT_EQ(log.pushedAtLooping, (std::vector<std::size_t> { audio.size(), 2 * audio.size() }));
        // The position restarted at the pass's first frame: it holds at most what was queued after it.
        for (const std::int64_t position : positions)
            EXPECT_LT(position, 4 * 1024 / 4);
    }
}

TEST_F(WaveOut, AStopDuringThePreloadTakesEffectWhenThePreloadEnds)
{
    const std::vector<std::uint8_t> audio = Pattern(4 * 40000);
    TPlainSource source(audio, m_stereo16);
    TVxWaveOut out;
    TRunLog log;
    log.Attach(out);
    out.SetInput(&source);
    Configure(out, TVxCBMode::cmWindow, 1024, 10);
    int loads = 0;
    source.OnBufferLoad = [&](TVxDSPComponent&, TVxWaveBuffer&, bool&) {
        if (++loads == 3)
            out.Stop();
    };
    out.Start();
    EXPECT_FALSE(out.IsStarted()) << "stopped as Start returned";
    EXPECT_EQ(loads, 3) << "the preload ended at the stop";
    EXPECT_EQ(log.stops, 1);
    m_loop.RunFor(30ms);
    EXPECT_EQ(log.Buffers(), 0) << "nothing played";
    EXPECT_EQ(log.stops, 1);
    out.Close();
    EXPECT_EQ(log.closes, 1);
    EXPECT_TRUE(Captured().empty());
}

TEST_F(WaveOut, PauseHoldsThePlaceAndRestartPlaysOnWithoutLosingAudio)
{
    const std::vector<std::uint8_t> audio = Pattern(4 * 40000);
    TPlainSource source(audio, m_stereo16);
    TVxWaveOut out;
    TRunLog log;
    log.Attach(out);
    out.SetInput(&source);
    Configure(out, TVxCBMode::cmThread, 2048, 4);
    out.Start();
    ASSERT_TRUE(m_loop.RunUntil([&] { return log.Buffers() >= 5; }, 30s));
    out.Pause();
    EXPECT_TRUE(out.IsPaused());
    m_loop.RunFor(30ms); // a buffer that ended just before the pause is still handled
    const int pushed = log.Buffers();
    const std::int64_t frames = out.Position();
    m_loop.RunFor(50ms);
    EXPECT_EQ(log.Buffers(), pushed) << "nothing plays while paused";
    EXPECT_EQ(out.Position(), frames);
    // Played: at least the buffers pushed down, at most those and the ones still queued.
    EXPECT_GE(frames, pushed * 2048 / 4);
    EXPECT_LE(frames, (pushed + 4) * 2048 / 4);
    out.SetTimeFormat(TVxTimeFormats::tfByte);
    EXPECT_EQ(out.Position(), frames * 4);
    out.SetTimeFormat(TVxTimeFormats::tfMillisecond);
    EXPECT_EQ(out.Position(), (frames * 1000 + 22050) / 44100);
    out.Restart();
    EXPECT_FALSE(out.IsPaused());
    ASSERT_TRUE(m_loop.RunUntil([&] { return log.stops > 0; }, 60s));
    out.Close();
    EXPECT_TRUE(Captured() == audio);
}

TEST_F(WaveOut, AnOutputFedByADevicePlaysOnAfterRestartWithFreshBuffers)
{
    const std::vector<std::uint8_t> audio = Pattern(4 * 40000);
    TDeviceSource feeder(audio, m_stereo16);
    TVxWaveOut out;
    TRunLog log;
    log.Attach(out);
    out.SetInput(&feeder);
    Configure(out, TVxCBMode::cmWindow, 2048, 4);
    out.Start();
    ASSERT_TRUE(out.FedByDevice());
    ASSERT_TRUE(m_loop.RunUntil([&] { return log.Buffers() >= 3; }, 30s));
    out.Pause();
    const std::int64_t frames = out.Position();
    out.Restart();
    EXPECT_GE(out.Position(), frames) << "the position goes on from where the pause left it";
    ASSERT_TRUE(m_loop.RunUntil([&] { return log.stops > 0; }, 60s)) << "it plays on to the end";
    out.Close();
    // What played is the source with one gap: the buffers that were queued at the pause.
    const std::vector<std::uint8_t> captured = Captured();
    ASSERT_GT(captured.size(), 3u * 2048);
    ASSERT_LE(captured.size(), audio.size());
    const auto mismatch = std::mismatch(captured.begin(), captured.end(), audio.begin());
    const std::size_t head = static_cast<std::size_t>(mismatch.first - captured.begin());
    const std::size_t tail = captured.size() - head;
    EXPECT_GE(head, 3u * 2048);
    EXPECT_TRUE(std::equal(captured.begin() + static_cast<std::ptrdiff_t>(head), captured.end(),
        audio.end() - static_cast<std::ptrdiff_t>(tail)))
        << "after the restart it plays on with what the feeder delivers";
    EXPECT_EQ(log.stops, 1);
}

TEST_F(WaveOut, ReloadDropsWhatWasQueuedAndPlaysOnFromTheChainsNewPosition)
{
    const std::vector<std::uint8_t> audio = Pattern(4 * 40000);
    TPlainSource source(audio, m_stereo16);
    TVxWaveOut out;
    TRunLog log;
    log.Attach(out);
    out.SetInput(&source);
    Configure(out, TVxCBMode::cmWindow, 1024, 4);
    out.Start();
    ASSERT_TRUE(m_loop.RunUntil([&] { return log.Buffers() >= 5; }, 30s));
    out.Reload(); // the source jumps back to its start
    EXPECT_LE(out.Position(), 4 * 1024 / 4) << "the position restarts with the reloaded audio";
    ASSERT_TRUE(m_loop.RunUntil([&] { return log.stops > 0; }, 60s));
    out.Close();
    // What played: the start of the source up to the reload, then all of it.
    const std::vector<std::uint8_t> captured = Captured();
    ASSERT_GE(captured.size(), audio.size() + 5 * 1024);
    const std::size_t head = captured.size() - audio.size();
    EXPECT_TRUE(
        std::equal(captured.begin(), captured.begin() + static_cast<std::ptrdiff_t>(head), audio.begin()));
    EXPECT_TRUE(
        std::equal(captured.begin() + static_cast<std::ptrdiff_t>(head), captured.end(), audio.begin()));
    EXPECT_EQ(log.stops, 1);
    EXPECT_EQ(log.errors, 0);
}

TEST_F(WaveOut, AStopFromInsideAHandlerCompletesOnceOnTheMainThreadAfterTheHandler)
{
    for (const TVxCBMode mode : { TVxCBMode::cmWindow, TVxCBMode::cmThread }) {
        TPlainSource source(Pattern(4 * 100000), m_stereo16);
        TVxWaveOut out;
        TRunLog log;
        log.Attach(out);
        out.SetInput(&source);
        Configure(out, mode, 1024, 6);
        out.OnBufferReady = [&](TVxDSPComponent&, TVxWaveBuffer&) {
            std::lock_guard lock(log.mutex);
            if (++log.buffers == 3)
                out.Stop();
            EXPECT_TRUE(out.IsStarted()) << "the stop waits for the handler";
        };
        out.Start();
        ASSERT_TRUE(m_loop.RunUntil([&] { return log.stops > 0; }, 30s));
        m_loop.RunFor(30ms);
        EXPECT_EQ(log.stops, 1);
        EXPECT_EQ(log.stopThread, std::this_thread::get_id());
        EXPECT_EQ(log.Buffers(), 3) << "no buffer is handled once the stop was asked for";
        EXPECT_FALSE(out.IsStarted());
        out.Close();
        EXPECT_EQ(log.closes, 1);
    }
}

TEST_F(WaveOut, ACloseDuringADeferredStopClosesOnceTheStopCompletes)
{
    for (const TVxCBMode mode : { TVxCBMode::cmWindow, TVxCBMode::cmThread }) {
        TPlainSource source(Pattern(4 * 100000), m_stereo16);
        TVxWaveOut out;
        TRunLog log;
        log.Attach(out);
        out.SetInput(&source);
        Configure(out, mode, 1024, 6);
        std::vector<std::string> order;
        out.OnStop = [&](TVxWaveDevice&) {
            ++log.stops;
            order.push_back("stop");
        };
        out.OnClose = [&](TVxWaveDevice&) {
            ++log.closes;
            order.push_back("close");
        };
        out.OnBufferReady = [&](TVxDSPComponent&, TVxWaveBuffer&) {
            std::lock_guard lock(log.mutex);
            if (++log.buffers == 2)
                out.Close();
        };
        out.Start();
        ASSERT_TRUE(m_loop.RunUntil([&] { return log.closes > 0; }, 30s));
        m_loop.RunFor(30ms);
        EXPECT_EQ(order, (std::vector<std::string> { "stop", "close" }));
        EXPECT_EQ(out.State(), TVxWaveDevice::kStateClosed);
        EXPECT_EQ(log.Buffers(), 2);
    }
}

TEST_F(WaveOut, AStopWhilePausedAndStopsFromOtherThreadsEachCompleteOnce)
{
    TPlainSource source(Pattern(4 * 10000), m_stereo16);
    TVxWaveOut out;
    TRunLog log;
    log.Attach(out);
    out.SetInput(&source);
    Configure(out, TVxCBMode::cmThread, 1024, 8);
    out.SetLooping(true); // endless: only a stop ends it

    out.Start();
    out.Pause();
    out.Stop();
    EXPECT_EQ(log.stops, 1);
    EXPECT_FALSE(out.IsPaused());
    EXPECT_FALSE(out.IsStarted());

    out.Start();
    ASSERT_TRUE(m_loop.RunUntil([&] { return log.Buffers() >= 20; }, 30s));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { out.Stop(); });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(m_loop.RunUntil([&] { return log.stops == 2; }, 30s));
    m_loop.RunFor(30ms);
    EXPECT_EQ(log.stops, 2);
    EXPECT_FALSE(out.IsStarted());

    std::thread closer([&] { out.Close(); });
    closer.join();
    ASSERT_TRUE(m_loop.RunUntil([&] { return log.closes > 0; }, 30s));
    m_loop.RunFor(30ms);
    EXPECT_EQ(log.closes, 1);
    EXPECT_EQ(log.errors, 0);
}

TEST_F(WaveOut, AChainWithoutAudioCannotStartAndTheDeviceStaysOpen)
{
    TPlainSource source({}, m_stereo16);
    TVxWaveOut out;
    TRunLog log;
    log.Attach(out);
    out.SetInput(&source);
    EXPECT_EQ(test::TextNumberOf<EVxWaveOutError>([&] { out.Start(); }), kWaveTextCannotStart);
    EXPECT_EQ(out.ErrorText(), "WaveOutStart:\n\rUnable to start device");
    EXPECT_EQ(log.errors, 1);
    EXPECT_TRUE(out.IsOpen());
    EXPECT_FALSE(out.IsStarted());
    out.Close();
    EXPECT_EQ(log.closes, 1);
}

/// A device whose stream never answers: it takes buffers but never plays them, and a reset times
/// out. Only its close gives the buffers back.
class TStuckDevice final : public TVxAudioDevice {
public:
    explicit TStuckDevice(const TVxWaveFormat& format)
        : TVxAudioDevice(TVxDeviceDirection::Output, 0, format)
    {
    }

private:
    TVxDeviceResult CloseStream() noexcept override { return kDevOk; }
};

class TStuckDriver final : public TVxAudioDriver {
public:
    std::string Name() const override { return "stuck"; }
    int DeviceCount(TVxDeviceDirection) override { return 1; }
    TVxDeviceResult GetCaps(TVxDeviceDirection, TVxDeviceId, TVxDeviceCaps& caps) override
    {
        caps.name = "Stuck";
        caps.formats = kFormatAll;
        return kDevOk;
    }
    TVxDeviceResult QueryFormat(TVxDeviceDirection, TVxDeviceId, const TVxWaveFormat&) override
    {
        return kDevOk;
    }
    TVxDeviceResult Open(TVxDeviceDirection, TVxDeviceId, const TVxWaveFormat& format,
        std::unique_ptr<TVxAudioDevice>& device) override
    {
        device = std::make_unique<TStuckDevice>(format);
        return kDevOk;
    }
};

/// The output with its buffers in view.
class TOpenWaveOut final : public TVxWaveOut {
public:
    using TVxWaveDevice::Buffers;
};

TEST_F(WaveOut, AStopTheDeviceDoesNotAnswerIsReportedAndKeepsTheBuffersUntilTheClose)
{
    TPlainSource source(Pattern(4 * 40000), m_stereo16);
    TOpenWaveOut out;
    out.SetDriver(std::make_shared<TStuckDriver>());
    TRunLog log;
    log.Attach(out);
    out.SetInput(&source);
    Configure(out, TVxCBMode::cmThread, 1024, 4);
    out.Start();
    out.Stop(); // the device's reset times out
    EXPECT_EQ(log.stops, 1);
    EXPECT_FALSE(out.IsStarted());
    EXPECT_EQ(log.errors, 1);
    EXPECT_EQ(out.ErrorText(), "WaveOutReset:\n\rThe device did not answer in time");
    ASSERT_EQ(out.Buffers().size(), 4u) << "the buffers the device holds are kept";
    for (const TVxWaveBufferBlock& buffer : out.Buffers())
        EXPECT_TRUE(TVxDeviceQueue::IsQueued(*buffer));
    // A new run cannot queue buffers the device still holds.
    EXPECT_EQ(test::TextNumberOf<EVxWaveOutError>([&] { out.Start(); }), kWaveTextCannotStart);
    out.Close(); // closing the stream gives them back
    EXPECT_EQ(log.closes, 1);
    EXPECT_TRUE(out.Buffers().empty());
}

TEST(WaveOutPositionWraps, ADropOfTheRawCounterCountsOneWrapOfItsRange)
{
    struct Case {
        std::vector<std::int64_t> raws;
        std::int64_t count, wrapped;
    };
    const Case cases[] = {
        { { 1048570, 5 }, 1, 1048576 }, // a 20-bit counter ran over
        { { 100000, 40000 }, 0, 0 }, // a drop of less than 65535: no wrap
        { { 1048570, 5, 1048000, 10 }, 2, 2 * 1048576 },
        { { 0x3FFFFF0, 100 }, 1, 0x4000000 }, // a 26-bit counter
    };
    for (const Case& c : cases) {
        TVxPositionWraps wraps;
        for (const std::int64_t raw : c.raws)
            wraps.Observe(raw);
        EXPECT_EQ(wraps.Count(), c.count);
        EXPECT_EQ(wraps.WrappedFrames(), c.wrapped);
    }
}

} // namespace
} // namespace vx
