/*
 * Tests tapedeck-cli peaks, which builds a display-data file beside each source and prints its
 * path. Peaks runs the tool with its cache redirected into the temporary folder, plus an optional
 * prefix such as the interruption helper and the caller's redirect, all inside one brace group.
 * Tests cover the name and size of the built file, reuse of a valid file, decoded compressed and
 * MPEG sources, and errors that name each file and carry on. They also cover usage errors and
 * cleanup after a cancelled build.
 */
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class CliPeaks : public testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, bytes);
        return path;
    }

    test::CommandResult Peaks(const std::vector<std::string>& files, const std::string& redirect = "",
        const std::string& prefix = "")
    {
        std::string command = "XDG_CACHE_HOME=" + test::ShellQuote(m_dir.File("cache")) + " " + prefix
            + std::string(TAPEDECK_CLI) + " peaks";
        for (const auto& file : files)
            command += " " + test::ShellQuote(file);
        return test::RunCommand("{ " + command + redirect + "; }");
    }

    std::vector<std::string> Files() const { return test::FileNamesIn(m_dir.Path()); }

    test::TempDir m_dir;
};

TEST_F(CliPeaks, BuildsOnceAndPrintsWhereTheDisplayDataLies)
{
    const std::string take = Write("take1.wav", test::SimpleWave(16, 2, 44100, test::Ramp16(44100, 2)));
    const std::string song = Write("Song.wav", test::SimpleWave(8, 1, 8000, Bytes(8000, 128)));
    const auto first = Peaks({ take, song }, " 2>/dev/null");
    EXPECT_EQ(first.exitCode, 0);
    // The file takes the source's stem in upper case, in the source's folder: take1.wav gives
    // TAKE1.SDD and Song.wav gives SONG.SDD.
    EXPECT_EQ(first.output, m_dir.File("TAKE1.SDD") + "\n" + m_dir.File("SONG.SDD") + "\n");
    // The two-channel one-second take gives 24 + 2 × 512 × 8 = 8216 bytes.
    EXPECT_EQ(fs::file_size(m_dir.File("TAKE1.SDD")), 24u + 2u * 512u * 8u);

    const auto before = fs::last_write_time(m_dir.File("TAKE1.SDD"));
    // Standard error is merged here to prove that the second run prints nothing but the path.
    const auto again = Peaks({ take }, " 2>&1");
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.output, m_dir.File("TAKE1.SDD") + "\n") << "nothing on standard error";
    EXPECT_EQ(fs::last_write_time(m_dir.File("TAKE1.SDD")), before) << "a valid file is not rebuilt";
}

TEST_F(CliPeaks, CompressedWavesAndMpegFilesGetThePeaksOfTheirDecodedAudio)
{
    if (!test::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string song = m_dir.File("song.mp3");
    const std::string ima = m_dir.File("ima.wav");
    // Both sources come from the same 1.5-second stereo 440 Hz tone, generated by ffmpeg's lavfi
    // source.
    const std::string tone
        = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=1.5 -ac 2 ";
    ASSERT_EQ(test::RunCommand(tone + "-c:a libmp3lame " + test::ShellQuote(song)).exitCode, 0);
    ASSERT_EQ(test::RunCommand(tone + "-c:a adpcm_ima_wav " + test::ShellQuote(ima)).exitCode, 0);

    const auto out = Peaks({ song, ima }, " 2>&1");
    EXPECT_EQ(out.exitCode, 0);
    // For song.mp3 the extension joins the stem, giving SONGMP3.SDD, while ima.wav becomes
    // IMA.SDD.
    EXPECT_EQ(out.output, m_dir.File("SONGMP3.SDD") + "\n" + m_dir.File("IMA.SDD") + "\n");
    EXPECT_GT(fs::file_size(m_dir.File("SONGMP3.SDD")), 24u);
    EXPECT_EQ(Peaks({ song }, " 2>&1").output, m_dir.File("SONGMP3.SDD") + "\n")
        << "found valid the second time";
}

TEST_F(CliPeaks, NamesEveryFileItCannotDescribeAndGoesOn)
{
    const std::string text = Write("notes.wav", Bytes { 'h', 'e', 'l', 'l', 'o' });
    const std::string empty = Write("empty.wav", test::SimpleWave(16, 2, 44100, {}));
    const std::string good = Write("good.wav", test::SimpleWave(16, 1, 22050, test::Ramp16(22050, 1)));
    const std::string missing = m_dir.File("none.wav");

    // Only the good wave gets a path; the other three fail, so the exit code is 1.
    const auto out = Peaks({ text, empty, good, missing }, " 2>/dev/null");
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.output, m_dir.File("GOOD.SDD") + "\n");
    const auto err = Peaks({ text, empty, good, missing }, " 2>&1 >/dev/null");
    // The empty but well-formed wave passes the file check and fails only when the display data is
    // built.
    EXPECT_EQ(err.output,
        "tapedeck-cli: " + text + ": Invalid wave file...\n" + "tapedeck-cli: " + empty
            + ": Unable to create Display Data\n" + "tapedeck-cli: " + missing
            + ": No such file or directory\n");
}

TEST_F(CliPeaks, WithoutFilesItIsAUsageError)
{
    EXPECT_EQ(Peaks({}).exitCode, 2);
    EXPECT_EQ(Peaks({ "a.wav", "--bogus" }).exitCode, 2);
}

TEST_F(CliPeaks, InterruptingTheBuildLeavesNoDisplayDataFile)
{
    // The build begins cancelled, and must remove what it began to write.
    const std::string path = Write("take.wav", test::SimpleWave(16, 2, 44100, Bytes(44100 * 4)));
    const auto result = Peaks({ path }, " 2>&1", test::kInterruptedFromTheStart);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "tapedeck-cli: " + path + ": cancelled\n");
    // The listing must hold take.wav alone, so no display-data file, temporary file or cache
    // folder may be left.
    EXPECT_EQ(Files(), std::vector<std::string> { "take.wav" }) << "neither the file nor a temporary one";
}

} // namespace
} // namespace vx
