/*
 * Tests tapedeck-cli info on waves built byte by byte with RiffBuilder. The tool prints one line
 * per fact on standard output and one error line per unreadable file on standard error. It exits
 * with 1 when any file fails and with 2 when given no files. The last test points the cache at a
 * temporary folder and checks what start-up leaves in it.
 */
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace vx {
namespace {

using test::Bytes;

class CliInfo : public testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, bytes);
        return path;
    }

    test::CommandResult Info(const std::vector<std::string>& files, const std::string& redirect = "")
    {
        return test::RunOnFiles(TAPEDECK_CLI, "info", files, redirect);
    }

    test::TempDir m_dir;
};

TEST_F(CliInfo, DescribesAWaveOneFactPerLine)
{
    // This is 61 seconds of 16-bit stereo plus 400 bytes: 44100 × 61 + 100 = 2690200 frames. That
    // lasts 61.0023 s and prints as 1:01.002.
    const Bytes wave
        = test::RiffBuilder()
              .Chunk("fmt ", test::PcmFmt(16, 2, 44100))
              .Chunk("data", Bytes(44100 * 4 * 61 + 400, 0))
              .Chunk(
                  "LIST", test::InfoBody({ { "INAM", "Take 1" }, { "ICMT", "two\nlines" }, { "IART", "" } }))
              .Build();
    const std::string path = Write("take.wav", wave);
    const auto result = Info({ path });
    EXPECT_EQ(result.exitCode, 0);
    // The empty IART tag is left out, the newline in ICMT prints as \n, and ICMT comes before INAM
    // even though INAM was written first.
    EXPECT_EQ(result.output,
        "file: " + path
            + "\n"
              "format: PCM\n"
              "description: 44.100 kHz, 16 Bit, Stereo\n"
              "channels: 2\n"
              "rate: 44100\n"
              "bits: 16\n"
              "block-align: 4\n"
              "frames: 2690200\n"
              "duration: 1:01.002\n"
              "info.ICMT: two\\nlines\n"
              "info.INAM: Take 1\n");
}

TEST_F(CliInfo, ReportsEveryFileAndNamesTheOnesItCannotRead)
{
    const std::string first = Write("a.wav", test::SimpleWave(8, 1, 8000, Bytes(8000, 128)));
    const std::string second = Write("b.wav", test::SimpleWave(16, 1, 22050, Bytes(100, 0)));
    const std::string text = Write("x.wav", Bytes { 'h', 'e', 'l', 'l', 'o' });
    const std::string noFormat = Write("y.wav", test::RiffBuilder().Chunk("data", Bytes(4, 0)).Build());
    const std::string missing = m_dir.File("none.wav");

    const auto out = Info({ first, text, second, noFormat, missing }, " 2>/dev/null");
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_NE(out.output.find("file: " + first + "\n"), std::string::npos);
    // x.wav between them prints nothing on standard output, so the report of the one-second first
    // wave runs straight into a blank line and the second wave's report.
    EXPECT_NE(out.output.find("duration: 0:01.000\n\nfile: " + second + "\n"), std::string::npos);
    // 100 bytes of 16-bit mono audio are 50 frames.
    EXPECT_NE(out.output.find("frames: 50\n"), std::string::npos);

    const auto err = Info({ first, text, second, noFormat, missing }, " 2>&1 >/dev/null");
    // Errors follow argument order, one line per failing file.
    EXPECT_EQ(err.output,
        "tapedeck-cli: " + text + ": not a RIFF WAVE file\n" + "tapedeck-cli: " + noFormat
            + ": no usable wave format\n" + "tapedeck-cli: " + missing + ": No such file or directory\n");
}

TEST_F(CliInfo, WithoutFilesItIsAUsageError)
{
    EXPECT_EQ(Info({}).exitCode, 2);
}

TEST_F(CliInfo, StartingRemovesTheTemporaryFilesOfRunsThatEnded)
{
    // Process ids near the maximum are as good as never in use.
    const std::string cache = m_dir.File("cache/tapedeck");
    std::filesystem::create_directories(cache);
    test::WriteBytes(cache + "/w.4194303.Ab3xYz.tmp", { 1 });
    test::WriteBytes(cache + "/TAKE1-0123456789abcdef.SDD", { 1 });
    const std::string wave = Write("a.wav", test::SimpleWave(8, 1, 8000, Bytes(80, 128)));
    const auto result = test::RunCommand("XDG_CACHE_HOME=" + test::ShellQuote(m_dir.File("cache")) + " "
        + TAPEDECK_CLI + " info " + test::ShellQuote(wave));
    EXPECT_EQ(result.exitCode, 0);
    // The stale .tmp file is removed, while the display-data file beside it stays.
    EXPECT_EQ(test::FileNamesIn(cache), std::vector<std::string> { "TAKE1-0123456789abcdef.SDD" });
}

} // namespace
} // namespace vx
