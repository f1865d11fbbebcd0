// The wave input on the null device hearing a generated wave file: what reaches the chain is the
// file frame for frame (no frame dropped, repeated or reordered) across formats, buffer sizes and
// counts and both notification modes; the recording limit cuts exactly; stopping (from the main
// thread, another thread or a handler) keeps every recorded buffer and completes once; a device
// that does not answer is reported and its buffers are kept; a take that reaches the largest size
// of a wave file stops with an error and stays a valid wave.

#include "engine/VxWavIn.h"

#include "core/VxMainThread.h"
#include "core/VxWave.h"
#include "core/VxWaveIO.h"
#include "engine/VxNullDevice.h"
#include "tests/support/NoDevicesDriver.h"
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

/// The input with its buffers in view.
class TTestWaveIn final : public TVxWaveIn {
public:
    using TVxWaveDevice::Buffers;
};

/// The end of the chain: keeps what is pushed and notes pushes that came while it was not started.
class TSink final : public TVxDSPComponent {
public:
    // Has an input port only; buffers are recorded and then passed on through the base
    // BufferReady.
    TSink()
        : TVxDSPComponent(TVxPorts::Input, "Sink")
    {
    }
    // Can run on a thread other than the test's, so recording happens under the same mutex that
    // Data, Size and PushedWhileStopped take.
    void BufferReady(TVxWaveBuffer& buffer) override
    {
        {
            std::lock_guard lock(m_mutex);
            // A push that arrives before the chain has started is counted; the tests expect zero.
            if (!Started())
                ++m_pushedWhileStopped;
            const auto recorded = buffer.Recorded();
            m_data.insert(m_data.end(), recorded.begin(), recorded.end());
        }
        // Called after the lock is released, so the base handling does not run under the sink's
        // mutex.
        TVxDSPComponent::BufferReady(buffer);
    }
    std::vector<std::uint8_t> Data() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy, so the caller can compare it while buffers keep arriving.
        return m_data;
    }
    std::size_t Size() const
    {
        std::lock_guard lock(m_mutex);
        return m_data.size();
    }
    int PushedWhileStopped() const
    {
        std::lock_guard lock(m_mutex);
        return m_pushedWhileStopped;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_data;
    int m_pushedWhileStopped = 0;
};

/// Pseudo-random audio: any frame out of place shows.
std::vector<std::uint8_t> NoiseBytes(std::size_t bytes, std::uint32_t seed)
{
    std::vector<std::uint8_t> data(bytes);
    std::uint32_t state = seed;
    for (std::uint8_t& byte : data) {
        // A linear congruential step that keeps only the top 8 bits, because the low bits of such
        // a generator repeat with short periods; the same seed always gives the same bytes.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return data;
}

void WriteWaveFile(
    const std::string& path, const TVxWaveFormat& format, const std::vector<std::uint8_t>& data)
{
    TVxWaveIOInfoPtr info;
    // The ASSERT_* macros here return from this helper only.
    ASSERT_EQ(CreateWaveIOInfo(info, format), kWaveIOOk);
    ASSERT_EQ(CreateWaveFile(info.get(), path), kWaveIOOk);
    ASSERT_EQ(WriteWave(info.get(), data.data(), static_cast<std::int32_t>(data.size())),
        static_cast<std::int32_t>(data.size()));
    ASSERT_EQ(CloseWave(info.get()), kWaveIOOk);
}

std::shared_ptr<TVxNullDriver> FileDriver(const std::string& path, double speed = 20.0)
{
    TVxNullDeviceOptions options;
    options.speed = speed;
    // The null device plays the wave file at path as its recorded input.
    options.source = TVxNullDeviceOptions::TSource::File;
    options.inputFile = path;
    options.waitForBuffers = true; // nothing is dropped however late the test's threads run
    return std::make_shared<TVxNullDriver>(options);
}

struct TEvents {
    // Counts of each handler call, compared against exact expected values.
    int opens = 0, starts = 0, stops = 0, closes = 0, errors = 0;
    std::vector<std::string> errorTexts;

    void Attach(TVxWaveIn& input)
    {
        input.OnOpen = [this](TVxWaveDevice&) { ++opens; };
        input.OnStart = [this](TVxWaveDevice&) { ++starts; };
        input.OnStop = [this](TVxWaveDevice&) { ++stops; };
        input.OnClose = [this](TVxWaveDevice&) { ++closes; };
        input.OnError = [this](TVxWaveDevice& sender) {
            ++errors;
            // The handler receives the device base type; the cast reaches the input's ErrorText,
            // and it holds because Attach only hooks TVxWaveIn objects.
            errorTexts.push_back(static_cast<TVxWaveIn&>(sender).ErrorText());
        };
    }
};

class WaveIn : public testing::Test {
protected:
    // Each test starts with a plain null driver as current; inputs that need the file source get
    // their own driver through SetDriver. The current driver is cleared afterwards.
    WaveIn() { SetCurrentAudioDriver(std::make_shared<TVxNullDriver>()); }
    ~WaveIn() override { SetCurrentAudioDriver(nullptr); }

    /// A source wave of `seconds` of noise in the input's format.
    std::vector<std::uint8_t> MakeSource(const TVxWaveIn& input, double seconds, std::uint32_t seed = 7)
    {
        const TWaveFormatEx& format = *input.PWaveFormat();
        // For example, 1.5 s at 11025 Hz gives 16537 frames after truncation, times nBlockAlign
        // bytes. The data is both written to m_source and returned for comparison.
        const auto frames = static_cast<std::size_t>(seconds * format.nSamplesPerSec);
        std::vector<std::uint8_t> data = NoiseBytes(frames * format.nBlockAlign, seed);
        WriteWaveFile(m_source, input.PWaveFormat(), data);
        return data;
    }

    static void Configure(TVxWaveIn& input, TVxCBMode mode, TVxBits bits, TVxMode channels, int rate)
    {
        // The setters are applied one after another to the input's format before any source is
        // made from it.
        input.SetCallBackMode(mode);
        input.SetBitLength(bits);
        input.SetMode(channels);
        input.SetSampleRate(rate);
    }

    test::Watchdog m_watchdog { 120s };
    test::TempDir m_dir;
    // m_dir is declared before m_source, so the directory exists when the path is built.
    std::string m_source = m_dir.File("source.wav");
    TVxMainLoop m_loop;
    // Declared after m_loop, so it is built after, and destroyed before, the loop it is given.
    TVxMainExecutorBinding m_binding { m_loop };
};

TEST_F(WaveIn, PropertiesBuildTheFormatAndTheLimit)
{
    TSink sink;
    TVxWaveIn input;
    input.SetOutput(&sink);
    EXPECT_EQ(input.ProductName(), "Null input");
    EXPECT_EQ(input.NumBuffers(), 10);
    EXPECT_EQ(input.BufferSize(), 2048);
    // The sink has the input's format as soon as it is connected, before any Open.
    ASSERT_FALSE(sink.PWaveFormat().IsMissing());
    EXPECT_EQ(sink.PWaveFormat()->nSamplesPerSec, 11025u);
    EXPECT_EQ(sink.PWaveFormat()->wBitsPerSample, 8);
    EXPECT_EQ(sink.PWaveFormat()->nChannels, 1);

    input.SetSampleRate(200000);
    // Rates read back clamped between 8000 and 100000 Hz.
    EXPECT_EQ(input.SampleRate(), 100000);
    input.SetSampleRate(4000);
    EXPECT_EQ(input.SampleRate(), 8000);
    input.SetMode(TVxMode::mStereo);
    EXPECT_EQ(sink.PWaveFormat()->nChannels, 2) << "the new format reaches the chain";
    input.SetPWaveFormat(BuildPCMFormat(16, 1, 22050));
    EXPECT_EQ(input.SampleRate(), 22050);
    EXPECT_EQ(input.BitLength(), TVxBits::b16Bit);
    EXPECT_EQ(input.Mode(), TVxMode::mMono);

    // 1000 ms at 11025 Hz, mono, 8 bits: 11025 bytes.
    input.SetPWaveFormat(BuildPCMFormat(8, 1, 11025));
    input.SetTimeFormat(TVxTimeFormats::tfMillisecond);
    input.SetMaxRecordTime(1000);
    // 1000 ms × 11025 frames per second × 1 byte per frame.
    EXPECT_EQ(input.ByteLimit(), 11025);
    // 16-bit stereo 44100 Hz: 1000 ms are 176400 bytes, 44100 frames; the limit stays, its unit changes.
    input.SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
    EXPECT_EQ(input.ByteLimit(), 176400);
    input.SetTimeFormat(TVxTimeFormats::tfSample);
    // The same limit in frames: 176400 bytes divided by 4 bytes per frame.
    EXPECT_EQ(input.MaxRecordTime(), 44100);
    input.SetTimeFormat(TVxTimeFormats::tfByte);
    EXPECT_EQ(input.MaxRecordTime(), 176400);
    input.SetMaxRecordTime(1001); // not a whole frame: down to one
    // 1001 bytes with 4-byte frames rounds down to 250 frames, or 1000 bytes.
    EXPECT_EQ(input.ByteLimit(), 1000);
    input.SetMaxRecordTime(-1);
    // A negative record time means no limit.
    EXPECT_EQ(input.ByteLimit(), TVxWaveIn::kNoLimit);

    input.Open();
    EXPECT_EQ(
        test::TextNumberOf<EVxWaveInError>([&] { input.SetSampleRate(8000); }), kWaveTextPropertyWhileOpen);
    EXPECT_EQ(test::TextNumberOf<EVxWaveInError>([&] { input.SetMode(TVxMode::mMono); }),
        kWaveTextPropertyWhileOpen);
    input.Close();
}

TEST_F(WaveIn, WithoutADeviceOpenSaysSo)
{
    TVxWaveIn input;
    input.SetDriver(std::make_shared<test::NoDevicesDriver>());
    // ProductName already reports the missing device before Open.
    EXPECT_EQ(input.ProductName(), "No wave audio recording device found");
    EXPECT_EQ(test::TextNumberOf<EVxWaveInError>([&] { input.Open(); }), kWaveTextNoRecordingDevice);
    EXPECT_EQ(input.ErrorText(), "No wave audio recording device found");
    EXPECT_FALSE(input.IsOpen());
}

struct TExactCase {
    TVxCBMode mode;
    TVxBits bits;
    TVxMode channels;
    int rate;
    std::int32_t bufferSize;
    int numBuffers;
    TVxTimeFormats unit;
    std::int64_t maxRecordTime;
    std::int64_t expectedBytes; ///< worked out from the unit and the format
};

TEST_F(WaveIn, RecordsTheSourceFrameForFrameAndCutsExactlyAtTheLimit)
{
    const TExactCase cases[] = {
        // 1000 ms at 11025 Hz mono 8-bit: 11025 bytes, through the smallest buffers.
        { TVxCBMode::cmWindow, TVxBits::b8Bit, TVxMode::mMono, 11025, 32, 2, TVxTimeFormats::tfMillisecond,
            1000, 11025 },
        // 1000 ms at 44100 Hz stereo 16-bit: 176400 bytes.
        { TVxCBMode::cmThread, TVxBits::b16Bit, TVxMode::mStereo, 44100, 4096, 8,
            TVxTimeFormats::tfMillisecond, 1000, 176400 },
        // 10000 frames of 2 bytes; buffers of 1000 bytes.
        { TVxCBMode::cmThread, TVxBits::b8Bit, TVxMode::mStereo, 22050, 1000, 3, TVxTimeFormats::tfSample,
            10000, 20000 },
        // 12345 bytes are 6172 whole frames of 2 bytes; a buffer of 4093 bytes works with 4092.
        { TVxCBMode::cmWindow, TVxBits::b16Bit, TVxMode::mMono, 8000, 4093, 50, TVxTimeFormats::tfByte, 12345,
            12344 },
        // A limit below one buffer.
        { TVxCBMode::cmThread, TVxBits::b16Bit, TVxMode::mStereo, 48000, 65536, 2, TVxTimeFormats::tfByte,
            4000, 4000 },
    };
    for (const TExactCase& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "rate " << c.rate << " buffer " << c.bufferSize << " x " << c.numBuffers);
        TSink sink; // outlives the input, which stops its chain when destroyed
        TVxWaveIn input;
        input.SetOutput(&sink);
        Configure(input, c.mode, c.bits, c.channels, c.rate);
        // 1.5 s of noise is longer than every limit in the table, so each case ends at its limit
        // rather than at the end of the file.
        const std::vector<std::uint8_t> source = MakeSource(input, 1.5);
        // The driver is set after MakeSource, which needs the format that Configure fixed.
        input.SetDriver(FileDriver(m_source));
        input.SetBufferSize(c.bufferSize);
        input.SetNumBuffers(c.numBuffers);
        input.SetTimeFormat(c.unit);
        input.SetMaxRecordTime(c.maxRecordTime);
        TEvents events;
        events.Attach(input);
        std::int64_t largestPosition = 0;
        input.OnBufferReady = [&](TVxDSPComponent&, TVxWaveBuffer&) {
            if (IsMainThread()) // the position is read on the main thread (window mode)
                largestPosition = std::max(largestPosition, input.Position());
        };

        input.Start();
        // Reaching the limit stops the input by itself; the test only waits for OnStop.
        ASSERT_TRUE(m_loop.RunUntil([&] { return events.stops > 0; }, 30s));
        // Extra time lets a second stop show up before the counts are checked.
        m_loop.RunFor(30ms);
        EXPECT_EQ(events.stops, 1);
        EXPECT_TRUE(input.LimitReached());
        EXPECT_FALSE(input.IsStarted());
        // The bytes cut at the limit match the table, and the sink holds exactly those bytes, the
        // source's first ones.
        EXPECT_EQ(input.RecordedBytes(), c.expectedBytes);
        const std::vector<std::uint8_t> recorded = sink.Data();
        ASSERT_EQ(static_cast<std::int64_t>(recorded.size()), c.expectedBytes);
        EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), source.begin()))
            << "the source's first bytes";
        EXPECT_EQ(sink.PushedWhileStopped(), 0) << "the chain runs before the first buffer arrives";
        // No position seen on the main thread passes the limit, counted in the case's unit.
        EXPECT_LE(largestPosition, c.maxRecordTime);
        input.Close();
        EXPECT_EQ(events.closes, 1);
        EXPECT_EQ(events.errors, 0);
    }
}

TEST_F(WaveIn, StopsFromEveryThreadKeepEveryRecordedBufferAndCompleteOnce)
{
    enum class TStopper { MainThread, OtherThread, Handler, PauseThenMainThread };
    for (const TVxCBMode mode : { TVxCBMode::cmWindow, TVxCBMode::cmThread }) {
        SCOPED_TRACE(mode == TVxCBMode::cmWindow ? "window mode" : "thread mode");
        TSink sink; // outlives the input, which stops its chain when destroyed
        TVxWaveIn input;
        input.SetOutput(&sink);
        Configure(input, mode, TVxBits::b16Bit, TVxMode::mStereo, 22050);
        // 6 s of 16-bit stereo at 22050 Hz is 529200 bytes, room for five takes of 20000 to 40000
        // bytes or a little more.
        const std::vector<std::uint8_t> source = MakeSource(input, 6.0, 11);
        input.SetDriver(FileDriver(m_source));
        input.SetBufferSize(3000);
        input.SetNumBuffers(6);
        TEvents events;
        events.Attach(input);
        std::atomic<bool> stopInHandler { false };
        input.OnBufferReady = [&](TVxDSPComponent&, TVxWaveBuffer&) {
            // exchange clears the flag, so only one buffer's handler stops the input.
            if (stopInHandler.exchange(false))
                input.Stop();
        };

        std::int64_t total = 0;
        int expectedStops = 0;
        // Handler appears twice, so a take started after a stop from a handler is checked as well.
        for (const TStopper stopper : { TStopper::MainThread, TStopper::OtherThread, TStopper::Handler,
                 TStopper::PauseThenMainThread, TStopper::Handler }) {
            const std::size_t before = sink.Size();
            input.Start();
            // Some buffers pass, others wait on the device: the stop comes in the middle of the take.
            ASSERT_TRUE(m_loop.RunUntil([&] { return sink.Size() >= before + 20000; }, 30s));
            switch (stopper) {
            case TStopper::MainThread:
                input.Stop();
                EXPECT_FALSE(input.IsStarted()) << "no handler in flight on this thread: the stop is done";
                break;
            case TStopper::OtherThread:
                // The stop is requested from a new thread that is joined at once; the wait below
                // then lets OnStop arrive.
                std::thread([&] { input.Stop(); }).join();
                break;
            case TStopper::Handler:
                // The next buffer's handler issues the stop.
                stopInHandler = true;
                break;
            case TStopper::PauseThenMainThread:
                input.Pause();
                // The loop runs while the input is paused; after Restart the take must reach 40000
                // bytes past its start.
                m_loop.RunFor(20ms);
                input.Restart();
                ASSERT_TRUE(m_loop.RunUntil([&] { return sink.Size() >= before + 40000; }, 30s));
                input.Stop();
                break;
            }
            ++expectedStops;
            ASSERT_TRUE(m_loop.RunUntil([&] { return events.stops == expectedStops; }, 30s));
            m_loop.RunFor(30ms);
            EXPECT_EQ(events.stops, expectedStops) << "OnStop fires once per stop";
            EXPECT_FALSE(input.IsStarted());
            // RecordedBytes covers only the current take, as the running total shows: the sink's
            // size equals the sum of the takes' counts.
            total += input.RecordedBytes();
            ASSERT_EQ(static_cast<std::int64_t>(sink.Size()), total);
        }
        input.Close();
        m_loop.RunFor(20ms);
        EXPECT_EQ(events.closes, 1);
        EXPECT_EQ(events.errors, 0);
        // The device's source went on where each take ended: with every recorded buffer kept, the
        // takes together are the source's first bytes without a gap.
        const std::vector<std::uint8_t> recorded = sink.Data();
        // The takes together never hold more than the file.
        ASSERT_LE(recorded.size(), source.size());
        EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), source.begin()));
    }
}

TEST_F(WaveIn, CloseFromAHandlerWaitsForTheStopItCausedAndBothHappenOnce)
{
    TSink sink;
    TVxWaveIn input;
    input.SetOutput(&sink);
    Configure(input, TVxCBMode::cmWindow, TVxBits::b16Bit, TVxMode::mMono, 11025);
    const std::vector<std::uint8_t> source = MakeSource(input, 3.0);
    input.SetDriver(FileDriver(m_source));
    TEvents events;
    events.Attach(input);
    int buffers = 0;
    input.OnBufferReady = [&](TVxDSPComponent&, TVxWaveBuffer&) {
        // The third buffer, handled on the main thread in window mode.
        if (++buffers == 3) {
            input.Stop();
            input.Close();
            EXPECT_TRUE(input.IsOpen()) << "a handler is in flight: both wait for it";
        }
    };
    input.Start();
    // Waits for the close that the handler asked for.
    ASSERT_TRUE(m_loop.RunUntil([&] { return events.closes > 0; }, 30s));
    m_loop.RunFor(30ms);
    EXPECT_EQ(events.stops, 1);
    EXPECT_EQ(events.closes, 1);
    EXPECT_FALSE(input.IsOpen());
    const std::vector<std::uint8_t> recorded = sink.Data();
    // Everything counted as recorded reached the sink.
    EXPECT_EQ(static_cast<std::int64_t>(recorded.size()), input.RecordedBytes());
    // At least three buffers of the default 2048 bytes arrived before the stop.
    EXPECT_GE(recorded.size(), 3u * 2048u);
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), source.begin()));
}

TEST_F(WaveIn, ATakeAtTheLargestWaveSizeStopsWithAnErrorAndStaysAValidWave)
{
    TVxWaveFile file;
    TVxWaveIn input;
    input.SetOutput(&file);
    Configure(input, TVxCBMode::cmThread, TVxBits::b16Bit, TVxMode::mStereo, 44100);
    const std::vector<std::uint8_t> source = MakeSource(input, 1.0);
    input.SetDriver(FileDriver(m_source));
    input.SetTakeLimit(40002); // stands in for the 2 GB of a real wave file: cut to whole frames
    const std::string take = m_dir.File("take.wav");
    file.Wave().SetFileMustExist(false);
    file.Wave().SetFileName(take);
    TEvents events;
    events.Attach(input);
    input.Start();
    ASSERT_TRUE(m_loop.RunUntil([&] { return events.stops > 0; }, 30s));
    // The stop comes from the take limit, not from the record-time limit.
    EXPECT_TRUE(input.TakeFull());
    EXPECT_FALSE(input.LimitReached());
    ASSERT_EQ(events.errors, 1);
    EXPECT_EQ(events.errorTexts[0], "WaveIn:\n\rThe take reached the largest size a wave file can hold");
    input.Close();
    const std::vector<std::uint8_t> audio = test::ReadWaveAudio(take);
    // 40000 bytes are 10000 frames of 4 bytes: the source's first bytes.
    ASSERT_EQ(audio.size(), 40000u);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), source.begin()));
}

/// A device whose hardware never answers: stop and reset requests time out.
class TDeafDevice final : public TVxAudioDevice {
public:
    TDeafDevice(TVxDeviceId id, const TVxWaveFormat& format)
        : TVxAudioDevice(TVxDeviceDirection::Input, id, format)
    {
    }
    // The device closes itself when destroyed.
    ~TDeafDevice() override { Close(); }

private:
    // Closing the stream succeeds, so Close can complete and hand the buffers back.
    TVxDeviceResult CloseStream() noexcept override { return kDevOk; }
};

class TDeafDriver final : public TVxAudioDriver {
public:
    std::string Name() const override { return "deaf"; }
    // A single device whose caps accept every format with 2 channels.
    int DeviceCount(TVxDeviceDirection) override { return 1; }
    TVxDeviceResult GetCaps(TVxDeviceDirection, TVxDeviceId, TVxDeviceCaps& caps) override
    {
        caps.name = "Deaf input";
        caps.formats = kFormatAll;
        caps.channels = 2;
        return kDevOk;
    }
    // Every format is accepted.
    TVxDeviceResult QueryFormat(TVxDeviceDirection, TVxDeviceId, const TVxWaveFormat&) override
    {
        return kDevOk;
    }
    TVxDeviceResult Open(TVxDeviceDirection, TVxDeviceId id, const TVxWaveFormat& format,
        std::unique_ptr<TVxAudioDevice>& device) override
    {
        // Every open yields a deaf device.
        device = std::make_unique<TDeafDevice>(id, format);
        return kDevOk;
    }
};

TEST_F(WaveIn, AStopTheDeviceDoesNotAnswerIsReportedAndTheBuffersAreKeptUntilClose)
{
    TSink sink;
    TTestWaveIn input;
    input.SetOutput(&sink);
    input.SetDriver(std::make_shared<TDeafDriver>());
    input.SetNumBuffers(4);
    TEvents events;
    events.Attach(input);
    input.Start();
    // Stop is requested right after Start, while the device still holds every buffer.
    input.Stop();
    EXPECT_FALSE(input.IsStarted());
    // The stop still completes and fires OnStop once, while the unanswered request is reported
    // through OnError.
    EXPECT_EQ(events.stops, 1);
    ASSERT_EQ(events.errors, 1);
    EXPECT_EQ(events.errorTexts[0], "WaveInStop:\n\r" + std::string(DeviceResultText(kDevNoAnswer)));
    ASSERT_EQ(input.Buffers().size(), 4u) << "the device may still fill them";
    for (const TVxWaveBufferBlock& buffer : input.Buffers())
        EXPECT_TRUE(TVxDeviceQueue::IsQueued(*buffer));
    input.Close();
    EXPECT_EQ(events.closes, 1);
    EXPECT_TRUE(input.Buffers().empty()) << "closing the device returned them";
    // No buffer was ever filled, so nothing reached the sink.
    EXPECT_EQ(sink.Size(), 0u);
}

} // namespace
} // namespace vx
