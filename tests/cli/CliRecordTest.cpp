// tapedeck-cli record on the null driver hearing a wave file: the take is exactly the file's first
// seconds in every format and at any clock speed, Ctrl+C keeps a valid take of what was recorded, a
// take the disk cannot hold is reported and keeps what was written, and a take that fails before
// recording never replaces an existing file.

#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::Bytes;

class CliRecord : public testing::Test {
protected:
    /// A wave of `frames` frames of pseudo-random audio: any frame out of place shows.
    std::string Source(const std::string& name, int bits, int channels, int rate, int frames, Bytes& audio)
    {
        // The size is frames × channels × bytes per sample. For example, 22050 frames × 2 × 2 =
        // 88200 bytes for two seconds of 16-bit stereo at 11025 Hz.
        audio.resize(static_cast<std::size_t>(frames) * channels * bits / 8);
        // The seed depends on the format, so each case gets different audio: 16 bits, 2 channels
        // and 11025 Hz give 16 × 31 + 2 × 7 + 11025 = 11535.
        std::uint32_t state = static_cast<std::uint32_t>(bits * 31 + channels * 7 + rate);
        for (std::uint8_t& byte : audio) {
            // A linear congruential step that wraps modulo 2^32 through unsigned overflow. Only
            // the top byte is kept, since the low bits of such a generator repeat with short
            // periods.
            state = state * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, test::SimpleWave(bits, channels, rate, audio));
        return path;
    }

    test::CommandResult Record(
        const std::string& target, const std::string& options, const std::string& prefix = "")
    {
        // Quotes the CLI path and merges standard error into the output; prefix can set up the
        // shell before the command runs.
        return test::RunCommand(prefix + test::ShellQuote(TAPEDECK_CLI) + " record "
            + test::ShellQuote(target) + " " + options + " 2>&1");
    }

    test::TempDir m_dir;
};

TEST_F(CliRecord, TheTakeIsExactlyTheFirstSecondsOfTheInput)
{
    struct TCase {
        int bits;
        int channels;
        double speed;
        double seconds;
    };
    // Speeds 20 and 1 check that the clock rate does not change which frames end up in the take.
    const TCase cases[] = {
        { 8, 1, 20, 1.0 },
        { 8, 2, 20, 1.0 },
        { 16, 1, 20, 1.0 },
        { 16, 2, 20, 1.0 },
        { 8, 1, 1, 0.5 },
        { 16, 2, 1, 0.5 },
    };
    constexpr int kRate = 11025;
    for (const TCase& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.bits << " bits, " << c.channels << " channels, speed " << c.speed);
        Bytes audio;
        // Each input holds two seconds, 22050 frames, so every requested take lies within it.
        const std::string input = Source("in.wav", c.bits, c.channels, kRate, 2 * kRate, audio);
        const std::string out = m_dir.File("take.wav");
        char options[200];
        std::snprintf(options, sizeof options, "--driver null --quiet --input %s --seconds %g --speed %g",
            test::ShellQuote(input).c_str(), c.seconds, c.speed);
        const auto result = Record(out, options);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // std::lround rounds halves away from zero: 0.5 s × 11025 = 5512.5 gives 5513 frames,
        // which is 22052 bytes in 16-bit stereo.
        const auto frames = static_cast<std::size_t>(std::lround(c.seconds * kRate));
        const Bytes want(
            audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(frames * c.channels * c.bits / 8));
        EXPECT_EQ(test::ReadWaveAudio(out), want);
    }
}

TEST_F(CliRecord, CtrlCKeepsAValidTakeOfWhatWasRecorded)
{
    Bytes audio;
    const std::string input = Source("long.wav", 16, 1, 8000, 60 * 8000, audio);
    const std::string out = m_dir.File("take.wav");
    // Interrupted once its take has audio on the disk, whenever that is.
    const std::string command = test::ShellQuote(TAPEDECK_CLI) + " record " + test::ShellQuote(out)
        + " --driver null --quiet --seconds 60 --speed 4 --input " + test::ShellQuote(input)
        + " 2>&1 & pid=$!; " + "for i in $(seq 400); do s=$(cat " + test::ShellQuote(m_dir.Path().string())
        + "/take.wav.*.tmp 2>/dev/null | wc -c); [ \"$s\" -gt 1000 ] && break; sleep 0.05; done; "
        + "kill -INT $pid; wait $pid";
    // The CLI runs in the background while the loop polls its temporary take up to 400 times, 0.05
    // s apart (20 s in all), until the take holds more than 1000 bytes. The loop then sends SIGINT
    // and waits, so the exit status is the CLI's own.
    const auto result = test::RunCommand(command);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("interrupted"), std::string::npos) << result.output;
    const Bytes take = test::ReadWaveAudio(out);
    ASSERT_GT(take.size(), 0u);
    // 60 seconds at speed 4 would take 15 s, so the take must be shorter than the whole input.
    ASSERT_LT(take.size(), audio.size());
    EXPECT_TRUE(std::equal(take.begin(), take.end(), audio.begin())) << "the take is the input's beginning";
    // No temporary take may remain: only the input and the take.
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "long.wav", "take.wav" }));
}

TEST_F(CliRecord, ATakeTheDiskCannotHoldIsReportedAndKeepsWhatWasWritten)
{
    Bytes audio;
    // Four of the five seconds of 16-bit stereo at 11025 Hz come to 176400 bytes. The assertion
    // below treats the limit as 100 × 1024 = 102400 bytes, so the writing must stop partway.
    const std::string input = Source("in.wav", 16, 2, 11025, 5 * 11025, audio);
    const std::string out = m_dir.File("take.wav");
    // A file size limit of 100 KB stands in for a full disk (its signal ignored: writes just fail).
    const auto result
        = Record(out, "--driver null --quiet --seconds 4 --speed 20 --input " + test::ShellQuote(input),
            "trap '' XFSZ; ulimit -f 100; ");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("could not be written completely"), std::string::npos) << result.output;
    const Bytes take = test::ReadWaveAudio(out);
    ASSERT_GT(take.size(), 0u);
    ASSERT_LT(take.size(), 100u * 1024u);
    EXPECT_TRUE(std::equal(take.begin(), take.end(), audio.begin())) << "the take is the input's beginning";
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "in.wav", "take.wav" }));
}

TEST_F(CliRecord, ErrorsAreClearAndAFailedTakeLeavesTheFileAsItWas)
{
    Bytes audio;
    const std::string input = Source("in.wav", 16, 2, 22050, 1000, audio);
    const std::string out = m_dir.File("out.wav");
    // A one-byte file marks the target, so any replacement of it shows.
    test::WriteBytes(out, { 9 });
    const std::string quotedInput = test::ShellQuote(input);

    const auto needsNull = Record(out, "--driver portaudio --seconds 1 --input " + quotedInput);
    EXPECT_EQ(needsNull.exitCode, 2);
    // --input with portaudio is a command-line error and exits with 2, whereas the format mismatch
    // and the bad device below fail at run time with 1.
    EXPECT_EQ(needsNull.output, "tapedeck-cli: --input and --speed need the null driver (--driver null)\n");

    // The input is 16-bit, so asking for 8 bits conflicts with it.
    const auto mismatch = Record(out, "--driver null --seconds 1 --bits 8 --input " + quotedInput);
    EXPECT_EQ(mismatch.exitCode, 1);
    EXPECT_NE(mismatch.output.find("same format"), std::string::npos) << mismatch.output;

    const auto noDevice = Record(out, "--driver null --seconds 1 --device 3 --input " + quotedInput);
    EXPECT_EQ(noDevice.exitCode, 1);
    EXPECT_EQ(noDevice.output, "tapedeck-cli: Invalid DeviceID\n");

    EXPECT_EQ(test::ReadBytes(out), (Bytes { 9 }));
    // None of the three failures may leave a temporary file or change out.wav.
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "in.wav", "out.wav" }));

    // Where PortAudio finds no input device, the message names the null driver.
    const auto devices
        = test::RunCommand(test::ShellQuote(TAPEDECK_CLI) + " devices --driver portaudio 2>/dev/null");
    // This runs only where PortAudio reports no input device; elsewhere the check is silently
    // skipped.
    if (devices.output.find("input: none") != std::string::npos) {
        const auto none = Record(out, "--driver portaudio --seconds 1");
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_EQ(none.output,
            "tapedeck-cli: No wave audio recording device found (--driver null records without sound "
            "hardware)\n");
    }
}

} // namespace
} // namespace vx
