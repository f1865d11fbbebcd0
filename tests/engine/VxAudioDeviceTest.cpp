// The device layer driven directly, through the null driver: buffers come back in the order they were
// queued, each once, with the frame at which they ended; what an output plays is what was queued;
// an input delivers its source frame for frame; stop, reset and close hand every buffer back.

#include "engine/VxAudioDevice.h"

#include "core/VxWaveFormat.h"
#include "core/VxWaveIO.h"
#include "engine/VxNullDevice.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <vector>

namespace vx {
namespace {

using namespace std::chrono_literals;

constexpr auto kOutput = TVxDeviceDirection::Output;
constexpr auto kInput = TVxDeviceDirection::Input;

/// Bytes whose value tells their place: byte i of the stream is (i * 7 + i / 251) mod 256, so a
/// dropped, repeated or reordered stretch changes the sequence.
std::vector<std::uint8_t> Pattern(std::size_t bytes, std::size_t first = 0)
{
    std::vector<std::uint8_t> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        // Counting from `first` lets a buffer continue the stream where the previous one ended, so
        // Pattern(a) followed by Pattern(b, a) equals Pattern(a + b).
        const std::size_t at = first + i;
        // Without the at / 251 term the bytes would repeat every 256, so a stretch shifted by a
        // multiple of 256 would look right; with it, byte 251 is (1757 + 1) & 0xFF = 222 rather
        // than 221.
        out[i] = static_cast<std::uint8_t>((at * 7 + at / 251) & 0xFF);
    }
    return out;
}

// Writes `audio` as a wave file of `format`. The ASSERTs only leave this helper on failure, not
// the calling test.
void WriteWaveFile(
    const std::string& path, const TVxWaveFormat& format, const std::vector<std::uint8_t>& audio)
{
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(CreateWaveIOInfo(info, format), kWaveIOOk);
    ASSERT_EQ(CreateWaveFile(info.get(), path), kWaveIOOk);
    // The write is skipped for empty audio, so no zero-length write is ever issued.
    if (!audio.empty()) {
        ASSERT_EQ(WriteWave(info.get(), audio.data(), static_cast<std::int32_t>(audio.size())),
            static_cast<std::int32_t>(audio.size()));
    }
    ASSERT_EQ(CloseWave(info.get()), kWaveIOOk);
}

/// Takes done records until `count` arrived or a generous bound passed.
std::vector<TVxDoneRecord> CollectDone(TVxAudioDevice& device, std::size_t count)
{
    std::vector<TVxDoneRecord> records;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Each round waits up to 100 ms for a notification and then drains every record queued so far,
    // so the result can hold more than `count`. It holds fewer only if the 30 s bound runs out,
    // which is why callers assert its size.
    while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
        device.WaitNotification(100ms);
        TVxDoneRecord record;
        while (device.PopDone(record))
            records.push_back(record);
    }
    return records;
}

// The driver is a local and is gone on return, while the device it opened is handed out and lives
// on. EXPECT is used because ASSERT cannot return a value. On failure the result is null, and
// callers check it with ASSERT_TRUE.
std::unique_ptr<TVxAudioDevice> OpenNull(
    TVxDeviceDirection direction, const TVxWaveFormat& format, const TVxNullDeviceOptions& options)
{
    TVxNullDriver driver(options);
    std::unique_ptr<TVxAudioDevice> device;
    EXPECT_EQ(driver.Open(direction, kMapperId, format, device), kDevOk);
    return device;
}

// Each block holds `bytes` bytes. Tests that need a shorter length set dwBufferLength themselves.
std::vector<TVxWaveBufferBlock> MakeBuffers(std::size_t count, std::int32_t bytes)
{
    std::vector<TVxWaveBufferBlock> buffers;
    for (std::size_t i = 0; i < count; ++i)
        buffers.emplace_back(bytes);
    return buffers;
}

// ---- output -----------------------------------------------------------------------------------------

struct OutputCase {
    int bits;
    int channels;
    int rate;
    // How many buffers are queued before Start.
    std::size_t buffers;
    // Frames in the longest buffer. Buffer i holds bufferFrames - i % 3 frames.
    std::int32_t bufferFrames;
};

class NullOutput : public testing::TestWithParam<OutputCase> { };

TEST_P(NullOutput, PlaysEveryQueuedBufferOnceInOrderAndCapturesExactlyWhatWasQueued)
{
    test::Watchdog watchdog(120s);
    const OutputCase& c = GetParam();
    test::TempDir dir;
    const TVxWaveFormat format = BuildPCMFormat(c.bits, c.channels, c.rate);
    // Bytes per frame, for example 4 for 16-bit stereo. Every length below is a whole number of
    // these.
    const std::int32_t block = format->nBlockAlign;
    TVxNullDeviceOptions options;
    // The clock runs fifty times faster than real time, so even the 500-buffer case ends quickly.
    options.speed = 50.0;
    // The output writes what it plays into this file, which is compared with `queued` at the end.
    options.captureFile = dir.File("capture.wav");
    auto device = OpenNull(kOutput, format, options);
    ASSERT_TRUE(device);

    // Buffers of different lengths (the last ones shorter), each filled from one running pattern.
    auto buffers = MakeBuffers(c.buffers, c.bufferFrames * block);
    std::vector<std::uint8_t> queued;
    std::vector<std::int64_t> expectedEnds;
    std::int64_t frames = 0;
    for (std::size_t i = 0; i < c.buffers; ++i) {
        TVxWaveBuffer& buffer = *buffers[i];
        // Lengths cycle through full, one frame short and two frames short. For 333 frames of
        // 16-bit mono that gives 666, 664, 662, 666, … bytes.
        const std::int32_t length = (c.bufferFrames - static_cast<std::int32_t>(i % 3)) * block;
        // Starting at queued.size() keeps one running pattern across all buffers, so any byte lost
        // or repeated at a buffer seam shows in the capture.
        const std::vector<std::uint8_t> audio = Pattern(static_cast<std::size_t>(length), queued.size());
        std::memcpy(buffer.lpData, audio.data(), audio.size());
        buffer.dwBufferLength = static_cast<std::uint32_t>(length);
        queued.insert(queued.end(), audio.begin(), audio.end());
        frames += length / block;
        // Each expected end frame is the running total of frames. For 333-frame buffers that is
        // 333, 665, 996, 1329, …
        expectedEnds.push_back(frames);
        // Prepare must come before AddBuffer, since an unprepared buffer is refused. All buffers
        // are queued before Start, so playing never runs dry in between.
        ASSERT_EQ(device->Prepare(buffer), kDevOk);
        ASSERT_EQ(device->AddBuffer(buffer), kDevOk);
    }
    ASSERT_EQ(device->Start(), kDevOk);
    const std::vector<TVxDoneRecord> done = CollectDone(*device, c.buffers);
    ASSERT_EQ(done.size(), c.buffers);
    for (std::size_t i = 0; i < c.buffers; ++i) {
        // Records must come back in queue order, each naming the buffer it belongs to.
        EXPECT_EQ(done[i].buffer, buffers[i].Get()) << "record " << i;
        EXPECT_EQ(done[i].endFrame, expectedEnds[i]) << "record " << i;
        EXPECT_TRUE(buffers[i]->dwFlags & kWaveHdrDone);
    }
    TVxDoneRecord extra;
    // Every record was already drained, so anything left would be a second record for some buffer.
    EXPECT_FALSE(device->PopDone(extra)) << "a buffer came back twice";
    std::int64_t position = -1;
    EXPECT_EQ(device->GetPosition(position), kDevOk);
    // After the last buffer, the position equals the total frames queued: nothing more was
    // counted.
    EXPECT_EQ(position, frames);
    // The capture file is read only after Close, once the device is done with it.
    EXPECT_EQ(device->Close(), kDevOk);
    EXPECT_EQ(test::ReadWaveAudio(options.captureFile), queued);
}

// The cases range from few long buffers to many short ones, across 8- and 16-bit, mono and stereo,
// and four rates.
INSTANTIATE_TEST_SUITE_P(FormatsAndBufferShapes, NullOutput,
    testing::Values(OutputCase { 16, 2, 44100, 32, 1024 }, OutputCase { 16, 1, 22050, 7, 333 },
        OutputCase { 8, 1, 11025, 50, 64 }, OutputCase { 8, 2, 8000, 3, 5000 },
        OutputCase { 16, 2, 48000, 500, 16 }, OutputCase { 16, 2, 44100, 2, 20000 }));

TEST(NullOutputClock, RunsInRealTimeAtSpeedOneAndFasterWithASpeedFactor)
{
    test::Watchdog watchdog(60s);
    const TVxWaveFormat format = BuildPCMFormat(16, 2, 8000);
    // A second of audio: at speed 1 it cannot finish in less than a second of wall time (the lower
    // bound holds on any machine); at speed 20 it must finish well before a second has passed.
    const auto playSecond = [&](double speed) {
        TVxNullDeviceOptions options;
        options.speed = speed;
        auto device = OpenNull(kOutput, format, options);
        // Ten buffers of 800 frames at 4 bytes each make 8000 frames, one second at 8000 Hz. At
        // speed 20 that needs about 50 ms.
        auto buffers = MakeBuffers(10, 800 * 4);
        for (auto& buffer : buffers) {
            device->Prepare(*buffer);
            device->AddBuffer(*buffer);
        }
        const auto began = std::chrono::steady_clock::now();
        device->Start();
        EXPECT_EQ(CollectDone(*device, 10).size(), 10u);
        return std::chrono::steady_clock::now() - began;
    };
    // At real-time speed, one second of audio must take about a second of wall time.
    EXPECT_GE(playSecond(1.0), 950ms);
    EXPECT_LT(playSecond(20.0), 950ms);
}

TEST(NullOutputControl, StopHoldsThePositionAndStartGoesOnFromIt)
{
    test::Watchdog watchdog(60s);
    const TVxWaveFormat format = BuildPCMFormat(16, 1, 8000);
    TVxNullDeviceOptions options;
    // Four times real speed: the 16000 frames below take about one second of wall time.
    options.speed = 4.0;
    auto device = OpenNull(kOutput, format, options);
    // Four buffers of 4000 frames of 16-bit mono, 2 bytes each, give 16000 frames in all.
    auto buffers = MakeBuffers(4, 4000 * 2);
    for (auto& buffer : buffers) {
        device->Prepare(*buffer);
        device->AddBuffer(*buffer);
    }
    std::int64_t position = -1;
    // The sleep gives a clock that wrongly ran before Start time to move the position.
    std::this_thread::sleep_for(50ms);
    device->GetPosition(position);
    EXPECT_EQ(position, 0) << "an output opened plays nothing before Start";
    device->Start();
    // Waiting for the first buffer puts the stop point at 4000 frames or later.
    ASSERT_EQ(CollectDone(*device, 1).size(), 1u);
    ASSERT_EQ(device->Stop(), kDevOk);
    // A period the device was in the middle of may still end; from then on the place holds.
    std::int64_t held = -1;
    device->GetPosition(held);
    // Reads the position every 20 ms until two readings agree, for at most 100 rounds (2 s). The
    // longer wait after the loop then confirms the value really holds.
    for (int settle = 0; settle < 100; ++settle) {
        std::this_thread::sleep_for(20ms);
        device->GetPosition(position);
        if (position == held)
            break;
        held = position;
    }
    std::this_thread::sleep_for(100ms);
    device->GetPosition(position);
    EXPECT_EQ(position, held) << "a stopped output holds its place";
    // At least the first buffer was played, and not all four, since playing stopped before the
    // last ended.
    EXPECT_GE(held, 4000);
    EXPECT_LT(held, 16000);
    device->Start();
    const auto rest = CollectDone(*device, 3);
    ASSERT_EQ(rest.size(), 3u);
    // The last buffer still ends at frame 16000, so stopping and starting neither lost nor
    // repeated any frame.
    EXPECT_EQ(rest.back().endFrame, 16000);
    EXPECT_EQ(device->Underruns(), 0) << "pausing is no gap in the audio";
}

TEST(NullOutputControl, ResetAndCloseHandBackEveryHeldBufferInOrder)
{
    test::Watchdog watchdog(60s);
    const TVxWaveFormat format = BuildPCMFormat(16, 2, 44100);
    // The same check runs once with Reset and once with Close.
    for (const bool byClose : { false, true }) {
        auto device = OpenNull(kOutput, format, {});
        // The device is never started, so all six buffers are still held when they are handed
        // back.
        auto buffers = MakeBuffers(6, 4096);
        for (auto& buffer : buffers) {
            device->Prepare(*buffer);
            device->AddBuffer(*buffer);
        }
        EXPECT_EQ(device->Held(), 6);
        // A buffer cannot be unprepared while the device still holds it.
        EXPECT_EQ(device->Unprepare(*buffers[0]), kDevStillQueued);
        EXPECT_EQ(byClose ? device->Close() : device->Reset(), kDevOk);
        EXPECT_EQ(device->Held(), 0);
        std::vector<TVxDoneRecord> done;
        TVxDoneRecord record;
        // Records are drained without waiting: they must already be there when Reset or Close
        // returns.
        while (device->PopDone(record))
            done.push_back(record);
        ASSERT_EQ(done.size(), 6u) << (byClose ? "close" : "reset");
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(done[i].buffer, buffers[i].Get());
        // Once handed back, the buffer is no longer queued and can be unprepared.
        EXPECT_EQ(device->Unprepare(*buffers[0]), kDevOk);
        std::int64_t position = -1;
        // The position starts at -1. Expecting 0 in both cases means GetPosition writes 0 even
        // when it reports an invalid handle after Close.
        EXPECT_EQ(device->GetPosition(position), byClose ? kDevInvalidHandle : kDevOk);
        EXPECT_EQ(position, 0);
    }
}

TEST(NullOutputControl, AGapInTheAudioCountsOneUnderrunAndTheEndOfTheAudioNone)
{
    test::Watchdog watchdog(60s);
    const TVxWaveFormat format = BuildPCMFormat(8, 1, 8000);
    TVxNullDeviceOptions options;
    options.speed = 10.0;
    auto device = OpenNull(kOutput, format, options);
    // 800 bytes of 8-bit mono are 800 frames, 0.1 s of audio, or about 10 ms at speed 10.
    auto buffers = MakeBuffers(2, 800);
    // The device is started with nothing queued: waiting for the first buffer must not count as an
    // underrun.
    device->Start();
    device->Prepare(*buffers[0]);
    device->AddBuffer(*buffers[0]);
    ASSERT_EQ(CollectDone(*device, 1).size(), 1u);
    std::this_thread::sleep_for(50ms); // the queue runs dry
    // The queue ran out after the last buffer, and that alone counts nothing. The gap is counted
    // only once audio arrives after it, as the final check shows.
    EXPECT_EQ(device->Underruns(), 0);
    device->Prepare(*buffers[1]);
    device->AddBuffer(*buffers[1]);
    ASSERT_EQ(CollectDone(*device, 1).size(), 1u);
    EXPECT_EQ(device->Underruns(), 1);
}

TEST(NullOutputControl, RefusesUnpreparedDoubleQueuedAndPartFrameBuffers)
{
    const TVxWaveFormat format = BuildPCMFormat(16, 2, 44100);
    // No watchdog is needed, since nothing here waits on the device.
    auto device = OpenNull(kOutput, format, {});
    auto buffers = MakeBuffers(1, 4096);
    TVxWaveBuffer& buffer = *buffers[0];
    EXPECT_EQ(device->AddBuffer(buffer), kDevUnprepared);
    device->Prepare(buffer);
    // 4094 is not a multiple of the 4-byte frame of 16-bit stereo, so the length is refused as a
    // part frame.
    buffer.dwBufferLength = 4094;
    EXPECT_EQ(device->AddBuffer(buffer), kDevInvalidParam);
    buffer.dwBufferLength = 4096;
    EXPECT_EQ(device->AddBuffer(buffer), kDevOk);
    // A buffer already in the queue cannot be queued a second time.
    EXPECT_EQ(device->AddBuffer(buffer), kDevStillQueued);
    device->Close();
    // After Close the device refuses every buffer, whatever its state.
    EXPECT_EQ(device->AddBuffer(buffer), kDevInvalidHandle);
}

// ---- input ------------------------------------------------------------------------------------------

struct InputCase {
    int bits;
    int channels;
    int rate;
    // Frames recorded into each buffer. Every buffer is queued with this full length.
    std::int32_t bufferFrames;
};

class NullInput : public testing::TestWithParam<InputCase> { };

TEST_P(NullInput, DeliversItsSourceFileFrameForFrameAndSilenceAfterIt)
{
    test::Watchdog watchdog(120s);
    const InputCase& c = GetParam();
    test::TempDir dir;
    const TVxWaveFormat format = BuildPCMFormat(c.bits, c.channels, c.rate);
    const std::int32_t block = format->nBlockAlign;
    // Half a second plus 13 frames, so the source never ends on a buffer boundary. At 44100 Hz
    // that is 22063 frames, or 21 buffers of 1024 plus 559 frames.
    const std::int32_t sourceFrames = c.rate / 2 + 13;
    const std::vector<std::uint8_t> source = Pattern(static_cast<std::size_t>(sourceFrames * block));
    const std::string path = dir.File("source.wav");
    WriteWaveFile(path, format, source);

    TVxNullDeviceOptions options;
    // The source is read forty times faster than real time.
    options.speed = 40.0;
    options.source = TVxNullDeviceOptions::TSource::File;
    options.inputFile = path;
    auto device = OpenNull(kInput, format, options);
    ASSERT_TRUE(device);
    // Enough buffers to hold the source and a little more, all queued at once.
    const std::size_t count = static_cast<std::size_t>(sourceFrames / c.bufferFrames + 2);
    auto buffers = MakeBuffers(count, c.bufferFrames * block);
    for (auto& buffer : buffers) {
        // dwBufferLength tells the input how many bytes to record into the buffer.
        buffer->dwBufferLength = static_cast<std::uint32_t>(c.bufferFrames * block);
        device->Prepare(*buffer);
        ASSERT_EQ(device->AddBuffer(*buffer), kDevOk);
    }
    device->Start();
    const auto done = CollectDone(*device, count);
    ASSERT_EQ(done.size(), count);
    std::vector<std::uint8_t> recorded;
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(done[i].buffer, buffers[i].Get());
        // Every buffer comes back full, including those past the end of the source.
        EXPECT_EQ(done[i].buffer->dwBytesRecorded, static_cast<std::uint32_t>(c.bufferFrames * block));
        // End frames run 1 × bufferFrames, 2 × bufferFrames, …, so the frame count continues
        // without gaps through the silence.
        EXPECT_EQ(done[i].endFrame, static_cast<std::int64_t>(i + 1) * c.bufferFrames);
        const auto recordedPart = done[i].buffer->Recorded();
        recorded.insert(recorded.end(), recordedPart.begin(), recordedPart.end());
    }
    std::vector<std::uint8_t> expected = source;
    // After the source, the input is expected to deliver PCM silence: 0x80 for unsigned 8-bit
    // samples, zero for 16-bit.
    expected.resize(recorded.size(), c.bits == 8 ? 0x80 : 0x00);
    EXPECT_EQ(recorded, expected);
}

// At 8000 Hz the source is 4013 frames, shorter than one 4096-frame buffer. Then count is 2, and
// the first buffer holds the whole source followed by silence.
INSTANTIATE_TEST_SUITE_P(FormatsAndBufferSizes, NullInput,
    testing::Values(InputCase { 16, 2, 44100, 1024 }, InputCase { 16, 1, 22050, 333 },
        InputCase { 8, 1, 11025, 500 }, InputCase { 8, 2, 8000, 4096 }));

TEST(NullInputControl, StopReturnsThePartlyFilledBufferAndResetTheEmptyOnes)
{
    test::Watchdog watchdog(60s);
    const TVxWaveFormat format = BuildPCMFormat(16, 2, 8000);
    TVxNullDeviceOptions options;
    // A sine source, so a recorded part can be told apart from all-zero silence.
    options.source = TVxNullDeviceOptions::TSource::Sine;
    auto device = OpenNull(kInput, format, options);
    // Each buffer holds 10 s of audio: the first is still being filled when the device stops.
    auto buffers = MakeBuffers(3, 80000 * 4);
    for (auto& buffer : buffers) {
        device->Prepare(*buffer);
        device->AddBuffer(*buffer);
    }
    device->Start();
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(device->Stop(), kDevOk);
    // Stop hands back only the buffer that was being filled.
    auto done = CollectDone(*device, 1);
    ASSERT_EQ(done.size(), 1u);
    const TVxWaveBuffer& first = *done[0].buffer;
    EXPECT_EQ(&first, buffers[0].Get());
    EXPECT_GT(first.dwBytesRecorded, 0u);
    // Only whole 4-byte frames are recorded, even when stopped mid-buffer.
    EXPECT_EQ(first.dwBytesRecorded % 4, 0u);
    // The end frame is the number of frames actually recorded, not the buffer's capacity.
    EXPECT_EQ(done[0].endFrame, first.dwBytesRecorded / 4);
    // A sine, not silence.
    const auto audio = first.Recorded();
    EXPECT_NE(std::count(audio.begin(), audio.end(), 0), static_cast<std::ptrdiff_t>(audio.size()));
    EXPECT_EQ(device->Held(), 2) << "empty buffers stay queued after a stop";

    // Reset then returns the two untouched buffers in queue order, each with nothing recorded.
    ASSERT_EQ(device->Reset(), kDevOk);
    done = CollectDone(*device, 2);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].buffer, buffers[1].Get());
    EXPECT_EQ(done[1].buffer, buffers[2].Get());
    EXPECT_EQ(done[0].buffer->dwBytesRecorded, 0u);
    std::int64_t position = -1;
    device->GetPosition(position);
    // Reset also puts the position back at 0.
    EXPECT_EQ(position, 0);
}

TEST(NullInputControl, RecordingWithoutAQueuedBufferCountsOverruns)
{
    test::Watchdog watchdog(60s);
    // Default options, with no buffer ever queued.
    auto device = OpenNull(kInput, BuildPCMFormat(16, 2, 44100), {});
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(device->Overruns(), 0) << "an input that is not recording drops nothing";
    device->Start();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Polls every 5 ms for up to 30 s until the started input reports dropped audio.
    while (device->Overruns() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GT(device->Overruns(), 0);
}

TEST(NullInputControl, WaitingForBuffersDropsNothingHoweverLateTheyCome)
{
    test::Watchdog watchdog(60s);
    test::TempDir dir;
    const TVxWaveFormat format = BuildPCMFormat(8, 1, 8000);
    // 4000 bytes of 8-bit mono at 8000 Hz make half a second, filling exactly the four 1000-byte
    // buffers below.
    const std::vector<std::uint8_t> source = Pattern(4000);
    WriteWaveFile(dir.File("in.wav"), format, source);
    TVxNullDeviceOptions options;
    options.speed = 100.0;
    options.source = TVxNullDeviceOptions::TSource::File;
    options.inputFile = dir.File("in.wav");
    // With this set, the input waits for a queued buffer instead of dropping audio while none is
    // there.
    options.waitForBuffers = true;
    auto device = OpenNull(kInput, format, options);
    auto buffers = MakeBuffers(4, 1000);
    device->Start();
    std::vector<std::uint8_t> recorded;
    for (auto& buffer : buffers) {
        std::this_thread::sleep_for(30ms); // far longer than the device needs to fill a buffer
        device->Prepare(*buffer);
        device->AddBuffer(*buffer);
        // Each buffer is collected before the next one is added, so the input is always left with
        // no buffer for the next 30 ms.
        const auto done = CollectDone(*device, 1);
        ASSERT_EQ(done.size(), 1u);
        const auto part = done[0].buffer->Recorded();
        recorded.insert(recorded.end(), part.begin(), part.end());
    }
    // The parts joined together equal the source exactly, so nothing was skipped during the waits.
    EXPECT_EQ(recorded, source);
    EXPECT_EQ(device->Overruns(), 0);
}

// ---- drivers ----------------------------------------------------------------------------------------

TEST(NullDriver, OffersOneDeviceEachWayAndRefusesWhatItCannotOpen)
{
    test::TempDir dir;
    TVxNullDriver driver;
    for (const auto direction : { kOutput, kInput }) {
        // Each direction offers one device, reached through kMapperId or id 0.
        EXPECT_EQ(driver.DeviceCount(direction), 1);
        TVxDeviceCaps caps;
        EXPECT_EQ(driver.GetCaps(direction, kMapperId, caps), kDevOk);
        EXPECT_EQ(caps.formats, kFormatAll);
        // Both id 1 and kInvalidId are rejected, in GetCaps as in Open.
        EXPECT_EQ(driver.GetCaps(direction, 1, caps), kDevBadDeviceId);
        EXPECT_EQ(driver.GetCaps(direction, kInvalidId, caps), kDevBadDeviceId);
        std::unique_ptr<TVxAudioDevice> device;
        EXPECT_EQ(driver.Open(direction, 1, BuildPCMFormat(16, 2, 44100), device), kDevBadDeviceId);
        // A 24-bit format and an empty format are refused, while 8-bit mono at 11025 Hz is
        // accepted.
        EXPECT_EQ(driver.QueryFormat(direction, 0, BuildPCMFormat(24, 2, 44100)), kDevBadFormat);
        EXPECT_EQ(driver.QueryFormat(direction, 0, TVxWaveFormat {}), kDevBadFormat);
        EXPECT_EQ(driver.QueryFormat(direction, 0, BuildPCMFormat(8, 1, 11025)), kDevOk);
        // A failed Open leaves the device pointer empty.
        EXPECT_FALSE(device);
    }
    // An input file in another format than the recording's, or none at all.
    WriteWaveFile(dir.File("mono.wav"), BuildPCMFormat(16, 1, 44100), Pattern(400));
    // Changes made through Options() apply to later Opens of the same driver.
    driver.Options().source = TVxNullDeviceOptions::TSource::File;
    std::unique_ptr<TVxAudioDevice> device;
    for (const std::string name : { "mono.wav", "missing.wav" }) {
        driver.Options().inputFile = dir.File(name);
        // A source whose format differs from the one requested, and a source that does not exist,
        // both fail with kDevSourceFailed.
        EXPECT_EQ(driver.Open(kInput, 0, BuildPCMFormat(16, 2, 44100), device), kDevSourceFailed) << name;
    }
    // A capture file that cannot be created makes the output's Open fail.
    driver.Options().captureFile = dir.File("no-such-folder/capture.wav");
    EXPECT_EQ(driver.Open(kOutput, 0, BuildPCMFormat(16, 2, 44100), device), kDevCaptureFailed);
}

TEST(AudioDrivers, ErrorTextsAndDriverNames)
{
    TVxNullDriver driver;
    std::string text;
    for (const TVxDeviceResult code : { kDevBadDeviceId, kDevBadFormat, kDevNoAnswer, kDevCaptureFailed }) {
        EXPECT_TRUE(driver.GetErrorText(code, text));
        EXPECT_FALSE(text.empty());
    }
    // A code with no text yields false.
    EXPECT_FALSE(driver.GetErrorText(9999, text));
    EXPECT_EQ(DriverKindFromName("null"), TVxDriverKind::Null);
    EXPECT_EQ(DriverKindFromName("PortAudio"), TVxDriverKind::PortAudio);
    EXPECT_EQ(DriverKindFromName("alsa"), std::nullopt);
}

TEST(AudioDrivers, CapabilityBitsFollowTheRateBandsChannelsAndBits)
{
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint16_t bits;
        std::uint32_t bit;
    };
    // The expected bits show the bands: 11025 and 11026 fall in different bands, as do 22050 and
    // 22051, and 48000 shares the bit of 44100. Rates outside 8000 to 48000, more than two
    // channels, or 24 bits give no bit at all.
    for (const Case& c : { Case { 8000, 1, 8, kFormat1M08 }, Case { 11025, 2, 16, kFormat1S16 },
             Case { 11026, 1, 16, kFormat2M16 }, Case { 22050, 2, 8, kFormat2S08 },
             Case { 22051, 1, 8, kFormat4M08 }, Case { 44100, 2, 16, kFormat4S16 },
             Case { 48000, 2, 16, kFormat4S16 }, Case { 7999, 1, 8, 0 }, Case { 48001, 2, 16, 0 },
             Case { 44100, 3, 16, 0 }, Case { 44100, 2, 24, 0 } })
        EXPECT_EQ(FormatCapabilityBit(c.rate, c.channels, c.bits), c.bit)
            << c.rate << " Hz " << c.channels << " ch " << c.bits << " bits";
}

} // namespace
} // namespace vx
