// A take whose recording program is killed (SIGKILL: no chance to close the file) opens here and
// in sox with all but at most its last second of audio: while recording, the wave file component
// keeps the file's data and RIFF sizes up to date with the audio it has written.

#include "core/VxWave.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

constexpr int kRate = 44100;
constexpr std::int64_t kBytesPerSecond = kRate * 4; // 16-bit stereo
/// The recorder pushes 100 ms of audio and then sleeps 100 ms: never faster than real time, however
/// fast the machine.
constexpr std::int32_t kBlockBytes = kRate / 10 * 4;
constexpr auto kBlockTime = 100ms;
/// A recorder left behind by a test that failed ends by itself after this many blocks.
constexpr int kMaxBlocks = 1200;
/// Where the canonical header of a new 16-bit PCM take puts the "data" size and the audio: "RIFF"
/// header (12 bytes), "fmt " chunk (8 + 18), "data" chunk header.
constexpr std::size_t kDataSizeOffset = 12 + 8 + 18 + 4;
constexpr std::size_t kAudioOffset = kDataSizeOffset + 4;

std::uint8_t PatternByte(std::int64_t index)
{
    return static_cast<std::uint8_t>((index * 13 + index / 251) % 256);
}

Bytes Pattern(std::int64_t count)
{
    Bytes bytes(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        bytes[static_cast<std::size_t>(i)] = PatternByte(i);
    return bytes;
}

/// The child: records the pattern into `path` through a wave file component, reporting on `report`
/// the bytes pushed after each push, until it is killed (or its parent is gone).
[[noreturn]] void RecordUntilKilled(const std::string& path, int report, pid_t parent)
{
    try {
        TVxDSPComponent input(TVxPorts::Output);
        input.SetPWaveFormat(BuildPCMFormat(16, 2, kRate));
        TVxWaveFile sink;
        sink.SetInput(&input);
        sink.Wave().SetFileMustExist(false);
        sink.Wave().SetFileName(path);
        sink.Open();
        sink.Start();
        TVxWaveBufferBlock block(kBlockBytes);
        std::int64_t pushed = 0;
        for (int i = 0; i < kMaxBlocks && ::getppid() == parent; ++i) {
            for (std::int32_t b = 0; b < kBlockBytes; ++b)
                block->lpData[b] = PatternByte(pushed + b);
            block->dwBytesRecorded = kBlockBytes;
            sink.BufferReady(*block);
            pushed += kBlockBytes;
            if (::write(report, &pushed, sizeof pushed) != sizeof pushed)
                break;
            std::this_thread::sleep_for(kBlockTime);
        }
    } catch (...) {
        ::_exit(2);
    }
    ::_exit(0);
}

/// The "data" size in the header of the take, as another program reading it now would find it.
std::uint32_t HeaderDataSize(const std::string& path)
{
    const Bytes file = test::ReadBytes(path);
    if (file.size() < kAudioOffset || std::string(file.begin() + 38, file.begin() + 42) != "data")
        return 0;
    return test::GetU32(file, kDataSizeOffset);
}

/// The last count the recorder reported before it died.
std::int64_t LastReport(int report)
{
    std::int64_t last = 0;
    std::int64_t value = 0;
    while (::read(report, &value, sizeof value) == sizeof value)
        last = value;
    return last;
}

TEST(WaveFileCrash, ATakeKilledWhileRecordingOpensWithAllButItsLastSecond)
{
    test::TempDir dir;
    const std::string path = dir.File("take.wav");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t parent = ::getpid();
    // Forked before this test starts any thread, so the child is a plain copy of one thread.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        RecordUntilKilled(path, pipeFds[1], parent);
    }
    ::close(pipeFds[1]);
    test::Watchdog watchdog(120s);

    // Kill it once its file claims two seconds of audio, whatever time that takes here.
    const std::uint32_t wanted = 2 * kBytesPerSecond;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (HeaderDataSize(path) < wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recorder ended by itself: " << status;
    const std::int64_t pushed = LastReport(pipeFds[0]);
    ::close(pipeFds[0]);

    const Bytes file = test::ReadBytes(path);
    const std::uint32_t dataSize = HeaderDataSize(path);
    ASSERT_GE(dataSize, wanted);
    EXPECT_EQ(dataSize % 4, 0u) << "whole frames";
    EXPECT_EQ(test::GetU32(file, 4) + 8, kAudioOffset + dataSize) << "the RIFF size agrees";
    EXPECT_GE(file.size(), kAudioOffset + dataSize) << "the audio the header claims is there";
    EXPECT_LE(pushed - std::int64_t { dataSize }, kBytesPerSecond) << "at most the last second is lost";

    const Bytes expected = Pattern(dataSize);
    EXPECT_EQ(test::ReadWaveAudio(path), expected);
    if (!test::HaveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    const std::string raw = dir.File("take.raw");
    const test::CommandResult sox
        = test::RunCommand("sox " + test::ShellQuote(path) + " -t raw " + test::ShellQuote(raw) + " 2>&1");
    ASSERT_EQ(sox.exitCode, 0) << sox.output;
    EXPECT_EQ(test::ReadBytes(raw), expected);
}

} // namespace
} // namespace vx
