// The PortAudio binding for real: a JACK server with its dummy backend is a real-time device
// without sound hardware. The wave output plays a known wave on it while the wave input records
// from it: both run at the pace of real time, the input's buffers come back in the order they were
// queued, and the take has exactly the length asked for. Skipped, saying why, where jackd cannot
// start.

#include "core/VxMainThread.h"
#include "core/VxWave.h"
#include "core/VxWaveIO.h"
#include "engine/VxWavIn.h"
#include "engine/VxWavOut.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vx {
namespace {

using namespace std::chrono_literals;

constexpr const char* kJackd = "/usr/bin/jackd";

/// A JACK server of this test program's own (a name of its own, so that it meets no other).
class TJackServer {
public:
    TJackServer()
    {
        if (::access(kJackd, X_OK) != 0) {
            m_why = std::string(kJackd) + " is not installed";
            return;
        }
        const std::string name = "tapedeck-test-" + std::to_string(::getpid());
        ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = { kJackd, "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "512", "-C", "2",
            "-P", "2", nullptr };
        if (posix_spawn(&m_pid, kJackd, &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            m_pid = -1;
            m_why = "jackd could not be started";
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TJackServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    TJackServer(const TJackServer&) = delete;
    TJackServer& operator=(const TJackServer&) = delete;

    /// PortAudio with the server's device, once the server answers (within 10 s); else null and
    /// Why() says what went wrong.
    std::shared_ptr<TVxAudioDriver> Driver()
    {
        if (m_pid <= 0)
            return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                m_why = "jackd ended at once (no dummy backend?)";
                return nullptr;
            }
            std::shared_ptr<TVxAudioDriver> driver = CreateAudioDriver(TVxDriverKind::PortAudio);
            if (driver->DeviceCount(TVxDeviceDirection::Input) > 0
                && driver->DeviceCount(TVxDeviceDirection::Output) > 0)
                return driver;
            driver.reset();
            std::this_thread::sleep_for(250ms);
        }
        m_why = "PortAudio found no device of the JACK server within 10 s";
        return nullptr;
    }
    const std::string& Why() const { return m_why; }

private:
    pid_t m_pid = -1;
    std::string m_why;
};

/// Notes the buffers pushed to it, in order, and their bytes.
class TOrderSink final : public TVxDSPComponent {
public:
    TOrderSink()
        : TVxDSPComponent(TVxPorts::Input, "Sink")
    {
    }
    void BufferReady(TVxWaveBuffer& buffer) override
    {
        std::lock_guard lock(mutex);
        order.push_back(&buffer);
        bytes += buffer.dwBytesRecorded;
    }
    std::mutex mutex;
    std::vector<const TVxWaveBuffer*> order;
    std::int64_t bytes = 0;
};

TEST(PortAudioJack, PlaysAndRecordsAtThePaceOfRealTimeWithBuffersInOrder)
{
    test::Watchdog watchdog(120s);
    TJackServer server;
    const std::shared_ptr<TVxAudioDriver> driver = server.Driver();
    if (!driver)
        GTEST_SKIP() << "no JACK device: " << server.Why();
    SetCurrentAudioDriver(driver);
    {
        TVxMainLoop loop;
        const TVxMainExecutorBinding binding(loop);
        test::TempDir dir;
        const TVxWaveFormat format = BuildPCMFormat(16, 2, 44100);

        // 1.5 s to play.
        const std::string played = dir.File("played.wav");
        {
            std::vector<std::uint8_t> audio(44100 * 3 / 2 * 4);
            for (std::size_t i = 0; i < audio.size(); ++i)
                audio[i] = static_cast<std::uint8_t>(i * 7 / 5);
            TVxWaveIOInfoPtr info;
            ASSERT_EQ(CreateWaveIOInfo(info, format), kWaveIOOk);
            ASSERT_EQ(CreateWaveFile(info.get(), played), kWaveIOOk);
            ASSERT_EQ(WriteWave(info.get(), audio.data(), static_cast<std::int32_t>(audio.size())),
                static_cast<std::int32_t>(audio.size()));
            ASSERT_EQ(CloseWave(info.get()), kWaveIOOk);
        }
        TVxWaveFile source;
        source.Wave().SetFileName(played);
        TVxWaveOut out;
        out.SetInput(&source);
        out.SetDeviceID(kMapperId);
        out.SetCallBackMode(TVxCBMode::cmThread);
        out.SetBufferSize(4096);
        out.SetNumBuffers(8);
        out.SetTimeFormat(TVxTimeFormats::tfSample);

        // 1 s to record.
        TOrderSink sink;
        TVxWaveIn in;
        in.SetOutput(&sink);
        in.SetDeviceID(kMapperId);
        in.SetPWaveFormat(format);
        in.SetCallBackMode(TVxCBMode::cmThread);
        in.SetBufferSize(4096);
        in.SetNumBuffers(8);
        in.SetTimeFormat(TVxTimeFormats::tfMillisecond);
        in.SetMaxRecordTime(1000);

        using TClock = std::chrono::steady_clock;
        TClock::time_point outStopped {};
        TClock::time_point inStopped {};
        out.OnStop = [&](TVxWaveDevice&) { outStopped = TClock::now(); };
        in.OnStop = [&](TVxWaveDevice&) { inStopped = TClock::now(); };
        std::vector<std::string> errors;
        const auto noteError = [&](TVxWaveDevice& sender) { errors.push_back(sender.ErrorText()); };
        out.OnError = noteError;
        in.OnError = noteError;

        const TClock::time_point started = TClock::now();
        in.Start();
        out.Start();
        std::int64_t lastPosition = 0;
        bool positionWentBack = false;
        ASSERT_TRUE(loop.RunUntil(
            [&] {
                const std::int64_t position = out.Position();
                positionWentBack
                    = positionWentBack || (outStopped == TClock::time_point {} && position < lastPosition);
                lastPosition = std::max(lastPosition, position);
                return outStopped != TClock::time_point {} && inStopped != TClock::time_point {};
            },
            60s));
        EXPECT_TRUE(errors.empty()) << errors.front();

        // No faster than real time (generous upper bounds: only a hang fails them).
        const auto seconds
            = [&](TClock::time_point end) { return std::chrono::duration<double>(end - started).count(); };
        EXPECT_GE(seconds(inStopped), 0.9);
        EXPECT_LT(seconds(inStopped), 20.0);
        EXPECT_GE(seconds(outStopped), 1.4);
        EXPECT_LT(seconds(outStopped), 20.0);
        EXPECT_FALSE(positionWentBack);
        EXPECT_GE(lastPosition, 44100) << "the output's position advanced with what it played";

        in.Close();
        out.Close();
        // The take: exactly 1 s; its buffers came back in the order they were queued, round after round.
        std::lock_guard lock(sink.mutex);
        EXPECT_EQ(sink.bytes, 176400);
        ASSERT_GT(sink.order.size(), 8u);
        for (std::size_t i = 8; i < sink.order.size(); ++i)
            EXPECT_EQ(sink.order[i], sink.order[i - 8]) << i;
    }
    SetCurrentAudioDriver(nullptr);
}

} // namespace
} // namespace vx
