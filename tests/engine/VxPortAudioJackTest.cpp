// The PortAudio binding for real: a JACK server with its dummy backend is a device that runs in
// real time without hardware. The wave output plays a known wave on it while the wave input records
// from it at the same time: the output's position advances with the clock and never ahead of it,
// the buffers of both come back in the order queued (the output's with the audio they were given),
// and the take holds exactly the frames asked for, recorded no faster than real time. Skips, saying why,
// where jackd cannot start.

#include "core/VxMainThread.h"
#include "engine/VxAudioDevice.h"
#include "engine/VxWavIn.h"
#include "engine/VxWavOut.h"
#include "tests/support/JackServer.h"
#include "tests/support/Watchdog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace vx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr std::int64_t kFrameBytes = 4; // 16-bit stereo

/// Delivers its audio once, front to back.
class TOnce final : public TVxDSPComponent {
public:
    TOnce(std::vector<std::uint8_t> audio, const TVxWaveFormat& format)
        : TVxDSPComponent(TVxPorts::Output, "Source")
        , m_audio(std::move(audio))
    {
        SetPWaveFormat(format);
    }
    ~TOnce() override { MarkDestroying(); }

    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override
    {
        const std::size_t take = std::min<std::size_t>(
            std::min<std::size_t>(buffer.dwBufferLength, buffer.Capacity), m_audio.size() - m_at);
        if (take > 0)
            std::memcpy(buffer.lpData, m_audio.data() + m_at, take);
        m_at += take;
        buffer.dwBytesRecorded = static_cast<std::uint32_t>(take);
        moreBuffers = m_at < m_audio.size();
    }

private:
    std::vector<std::uint8_t> m_audio;
    std::size_t m_at = 0;
};

/// Bytes whose value tells their place, so that a reordered or repeated buffer shows.
std::vector<std::uint8_t> Pattern(std::size_t bytes)
{
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return data;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

TEST(PortAudioOnJack, PlaysAndRecordsAtOnceInRealTimeWithEveryBufferInOrder)
{
    test::Watchdog watchdog(120s);
    test::JackServer server(kRate, 512);
    if (!server.Running())
        GTEST_SKIP() << server.Why();
    TVxMainLoop loop;
    const TVxMainExecutorBinding binding(loop);
    SetCurrentAudioDriver(CreateAudioDriver(TVxDriverKind::PortAudio));
    struct ResetDriver {
        ~ResetDriver() { SetCurrentAudioDriver(nullptr); }
    } resetDriver;

    const double seconds = 1.5;
    const auto frames = static_cast<std::int64_t>(seconds * kRate);
    const std::vector<std::uint8_t> audio = Pattern(static_cast<std::size_t>(frames * kFrameBytes));
    TOnce source(audio, BuildPCMFormat(16, 2, kRate));

    TVxWaveOut out;
    ASSERT_EQ(out.DeviceCount(), 1) << "JACK's system device";
    EXPECT_EQ(out.ProductName(), "system");
    out.SetDeviceID(kMapperId);
    out.SetCallBackMode(TVxCBMode::cmThread);
    out.SetBufferSize(4096);
    out.SetNumBuffers(4);
    out.SetTimeFormat(TVxTimeFormats::tfSample);
    out.SetInput(&source);
    std::mutex mutex;
    std::vector<std::uint8_t> played;
    out.OnBufferReady = [&](TVxDSPComponent&, TVxWaveBuffer& buffer) {
        const std::lock_guard lock(mutex);
        played.insert(played.end(), buffer.lpData, buffer.lpData + buffer.dwBufferLength);
    };
    int outStops = 0, errors = 0;
    out.OnStop = [&](TVxWaveDevice&) { ++outStops; };
    out.OnError = [&](TVxWaveDevice& device) {
        ++errors;
        ADD_FAILURE() << device.ErrorText();
    };

    TVxWaveIn in;
    in.SetDeviceID(kMapperId);
    in.SetMode(TVxMode::mStereo);
    in.SetBitLength(TVxBits::b16Bit);
    in.SetSampleRate(kRate);
    in.SetCallBackMode(TVxCBMode::cmThread);
    in.SetBufferSize(4096);
    in.SetNumBuffers(8);
    in.SetTimeFormat(TVxTimeFormats::tfSample);
    in.SetMaxRecordTime(kRate); // one second
    std::int64_t recorded = 0;
    std::vector<const TVxWaveBuffer*> inputOrder;
    in.OnBufferReady = [&](TVxDSPComponent&, TVxWaveBuffer& buffer) {
        const std::lock_guard lock(mutex);
        recorded += buffer.dwBytesRecorded; // what an input filled
        inputOrder.push_back(&buffer);
    };
    int inStops = 0;
    in.OnStop = [&](TVxWaveDevice&) { ++inStops; };
    in.OnError = out.OnError;

    const Clock::time_point start = Clock::now();
    in.Start();
    out.Start();
    // The output's position, sampled against the clock while both run.
    struct Sample {
        double seconds;
        std::int64_t position;
    };
    std::vector<Sample> samples;
    Clock::time_point inStopped {};
    ASSERT_TRUE(loop.RunUntil(
        [&] {
            if (inStops > 0 && inStopped == Clock::time_point {})
                inStopped = Clock::now();
            const double now = Seconds(Clock::now() - start);
            if (out.IsOpen() && outStops == 0 && (samples.empty() || now - samples.back().seconds >= 0.02))
                samples.push_back({ now, out.Position() });
            return outStops > 0 && inStops > 0;
        },
        60s))
        << "both end by themselves";
    const double elapsed = Seconds(Clock::now() - start);
    out.Close();
    in.Close();
    EXPECT_EQ(errors, 0);

    // Real time: neither side can finish before its audio's length has passed on the clock.
    EXPECT_GE(elapsed, seconds * 0.95);
    EXPECT_GE(Seconds(inStopped - start), 0.95) << "a second of recording took at least a second";
    // The position follows the clock: it never runs ahead of the time passed (plus one JACK period
    // and the buffer being played), never goes back, and was seen between its ends.
    const double slack = (512 + 4096 / kFrameBytes) / double { kRate };
    bool seenBetween = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_LE(samples[i].position, static_cast<std::int64_t>((samples[i].seconds + slack) * kRate))
            << "at " << samples[i].seconds << " s";
        if (i > 0) {
            EXPECT_GE(samples[i].position, samples[i - 1].position);
        }
        seenBetween = seenBetween || (samples[i].position > 0 && samples[i].position < frames);
    }
    EXPECT_TRUE(seenBetween) << "the position advanced while playing";

    const std::lock_guard lock(mutex);
    EXPECT_TRUE(played == audio) << "every buffer came back once, in order, with its audio";
    EXPECT_EQ(recorded, kRate * kFrameBytes) << "the take holds exactly one second";
    // Each filled buffer is queued again behind the others, so they come back in a fixed cycle.
    ASSERT_GT(inputOrder.size(), static_cast<std::size_t>(in.NumBuffers()));
    for (std::size_t i = static_cast<std::size_t>(in.NumBuffers()); i < inputOrder.size(); ++i)
        ASSERT_EQ(inputOrder[i], inputOrder[i - static_cast<std::size_t>(in.NumBuffers())]) << "buffer " << i;
    EXPECT_EQ(in.RecordedBytes(), kRate * kFrameBytes);
}

} // namespace
} // namespace vx
