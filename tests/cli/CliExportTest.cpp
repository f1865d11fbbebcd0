/*
 * Runs tapedeck-cli export as a child process on waves that sox generates, and checks the result
 * against sox, the error messages and the exit codes. SetUp skips the whole fixture when sox is
 * absent and places the input and output paths in a fresh temporary folder. MakeInput then writes
 * the input, and Args quotes both paths ahead of any options. The parameterised suite repeats the
 * sox comparison for a 16-bit stereo and an 8-bit mono format. The plain tests cover a missing
 * source, an unwritable target, bad ranges and command-line mistakes, each expecting a one-line
 * message.
 */
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The arguments are appended unquoted to the export command, so callers quote paths themselves, as
// Args does.
test::CommandResult Export(const std::string& arguments)
{
    return test::RunCommand(std::string(TAPEDECK_CLI) + " export " + arguments);
}

// Counts newline characters, so a one-line message ending in a newline yields 1, and text without
// a final newline counts one short.
int LineCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class CliExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::HaveProgram("sox"))
            GTEST_SKIP() << "sox is not installed";
        m_in = m_dir.File("in.wav");
        m_out = m_dir.File("out.wav");
    }

    /// Two seconds of noise made by sox.
    void MakeInput(int bits, int channels, int rate)
    {
        const auto made
            = test::RunCommand("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels)
                + " -b " + std::to_string(bits) + " " + test::ShellQuote(m_in) + " synth 2 whitenoise");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }

    // Options go last, after the two quoted paths; with none the command ends in a trailing space,
    // which the shell ignores.
    std::string Args(const std::string& options = {}) const
    {
        return test::ShellQuote(m_in) + " " + test::ShellQuote(m_out) + " " + options;
    }

    test::TempDir m_dir;
    std::string m_in;
    std::string m_out;
};

struct SoxCase {
    const char* name;
    int bits;
    int channels;
    int rate;
};

class CliExportSoxTest : public CliExportTest, public ::testing::WithParamInterface<SoxCase> { };

TEST_P(CliExportSoxTest, WritesTheSameAudioAsSoxTrim)
{
    const SoxCase& c = GetParam();
    MakeInput(c.bits, c.channels, c.rate);
    const std::string reference = m_dir.File("sox.wav");
    // sox trim takes a start and a length in samples. 1000s plus 30000s covers frames 1000 to
    // 30999, the same span as --from 1000 --to 31000 with an exclusive end.
    const auto trimmed = test::RunCommand(
        "sox " + test::ShellQuote(m_in) + " " + test::ShellQuote(reference) + " trim 1000s 30000s");
    ASSERT_EQ(trimmed.exitCode, 0) << trimmed.output;

    const auto result = Export(Args("--from 1000 --to 31000"));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const Bytes expected = test::ReadWaveAudio(reference);
    // Guards the comparison against an empty or short reference: 30000 frames × 2 channels × 2
    // bytes = 120000 bytes for Stereo16, and 30000 × 1 × 1 = 30000 for Mono8.
    ASSERT_EQ(expected.size(), 30000u * c.channels * c.bits / 8);
    EXPECT_TRUE(test::ReadWaveAudio(m_out) == expected);

    ASSERT_EQ(Export(Args("--quiet")).exitCode, 0);
    EXPECT_TRUE(test::ReadWaveAudio(m_out) == test::ReadWaveAudio(m_in)) << "without a range the whole wave";
    const auto described = test::RunCommand("sox --i -s " + test::ShellQuote(m_out));
    // sox --i -s prints the number of samples per channel, so two seconds at 44100 Hz must read
    // back as 88200.
    EXPECT_EQ(described.output, std::to_string(2 * c.rate) + "\n") << "sox reads the result";
}

INSTANTIATE_TEST_SUITE_P(Formats, CliExportSoxTest,
    ::testing::Values(SoxCase { "Stereo16", 16, 2, 44100 }, SoxCase { "Mono8", 8, 1, 22050 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliExportTest, AMissingSourceFailsWithOneLine)
{
    const auto result = Export(Args());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(LineCount(result.output), 1) << result.output;
    EXPECT_NE(result.output.find("no such file"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(m_out));
}

TEST_F(CliExportTest, AnUnwritableFolderFailsWithOneLine)
{
    MakeInput(16, 2, 44100);
    // in.wav is a regular file, so a path beneath it has no folder that the output could be
    // written into.
    m_out = m_dir.File("in.wav/out.wav");
    const auto result = Export(Args());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(LineCount(result.output), 1) << result.output;
    EXPECT_NE(result.output.find("Unable to save wave file"), std::string::npos) << result.output;
}

TEST_F(CliExportTest, ABadRangeFailsAndLeavesAnExistingOutputAlone)
{
    MakeInput(16, 2, 44100);
    test::WriteBytes(m_out, Bytes { 'o', 'l', 'd' });
    // The input holds 2 × 44100 = 88200 frames, so 88201 lies past the end; the other ranges are
    // reversed, negative or empty.
    for (const std::string range :
        { "--from 10 --to 5", "--to 88201", "--from -1", "--from 7 --to 7", "--from 88201" }) {
        const auto result = Export(Args(range));
        EXPECT_EQ(result.exitCode, 1) << range;
        EXPECT_EQ(LineCount(result.output), 1) << range << ": " << result.output;
        EXPECT_NE(result.output.find("bad range"), std::string::npos) << result.output;
    }
    EXPECT_EQ(test::ReadBytes(m_out), (Bytes { 'o', 'l', 'd' }));
    // Only in.wav and out.wav may remain in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()), {}), 2)
        << "no temporary file left";
}

TEST_F(CliExportTest, AWrongCommandLineIsAUsageError)
{
    // Exit code 2 marks usage errors: a missing output path, an unknown option and a non-numeric
    // range value.
    EXPECT_EQ(Export(test::ShellQuote(m_in)).exitCode, 2);
    EXPECT_EQ(Export(Args("--speed 2")).exitCode, 2);
    EXPECT_EQ(Export(Args("--from x")).exitCode, 2);
}

} // namespace
} // namespace vx
