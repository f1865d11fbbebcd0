/*
 * Runs the built program's render command end to end. Each test writes ramp-filled wave files and
 * a small INI-style project into its own temporary directory, then runs the program through a
 * shell with stdout and stderr merged. It checks the exit code, the printed text and the audio or
 * file names left behind. Audio gives the expected frames, Wave writes them to disk, Sample and
 * Project build the project text, and Render launches the program on it.
 */
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::Bytes;

class CliRender : public testing::Test {
protected:
    /// A 44100 Hz 16-bit stereo wave whose frames count up from `first`.
    std::string Wave(const std::string& name, int frames, int first = 1)
    {
        // The file holds exactly the frames Audio returns for the same arguments, so a rendered
        // result can be compared with Audio byte for byte.
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, test::SimpleWave(16, 2, 44100, Audio(frames, first)));
        return path;
    }
    static Bytes Audio(int frames, int first = 1) { return test::Ramp16(frames, 2, first); }

    std::string Project(const std::string& samples, int numSamples)
    {
        const std::string path = m_dir.File("song.mff");
        // NumSamples is written as given rather than counted from `samples`, so callers keep the
        // two in step; the empty project passes "" and 0.
        const std::string text
            = "[General]\nValidate=Tapedeck Data-File\nVersion=1.00\nNumTracks=4\nNumSamples="
            + std::to_string(numSamples) + "\n[Options]\nSampleRate=44100\n" + samples;
        test::WriteBytes(path, Bytes(text.begin(), text.end()));
        return path;
    }

    /// A sample section as the program writes it: fade points at the sample's edges (no fades).
    static std::string Sample(
        int n, const std::string& file, int track, int start, int frames, const std::string& extra = "")
    {
        // Sample(1, "take.wav", 1, 777, 3000) gives StartTime=777, FadeInTime=777 and
        // FadeOutTime=3777. `extra` is appended verbatim and must end in a newline, as "Muted=1\n"
        // does.
        return "[Sample_" + std::to_string(n) + "]\nFileName=" + file + "\nTrackNr=" + std::to_string(track)
            + "\nStartTime=" + std::to_string(start) + "\nFadeInTime=" + std::to_string(start)
            + "\nFadeOutTime=" + std::to_string(start + frames) + "\n" + extra;
    }

    test::CommandResult Render(const std::string& project, const std::string& target,
        const std::string& options = "", const std::string& prefix = "")
    {
        // The prefix runs in the same shell before the program, so traps and limits it sets apply
        // to the render. Options stay unquoted so the shell splits them into separate arguments,
        // and 2>&1 puts error messages into the captured output.
        return test::RunCommand(prefix + test::ShellQuote(TAPEDECK_CLI) + " render "
            + test::ShellQuote(project) + " " + test::ShellQuote(target) + " " + options + " 2>&1");
    }

    test::TempDir m_dir;
};

TEST_F(CliRender, ALoneUnitySampleRendersToExactlyItsOwnSamples)
{
    Wave("take.wav", 3000);
    const std::string project = Project(Sample(1, "take.wav", 1, 777, 3000), 1);
    const std::string out = m_dir.File("out.wav");
    // Without a range the output holds just the sample's 3000 frames; its start time of 777 adds
    // no leading silence.
    const auto result = Render(project, out, "--quiet");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(test::ReadWaveAudio(out), Audio(3000));

    // A range of frames puts the sample at its start time; the rest is silence.
    const auto ranged = Render(project, out, "--from 700 --to 4000");
    ASSERT_EQ(ranged.exitCode, 0) << ranged.output;
    // Frames are 4 bytes (16-bit stereo); the range starts at 700, so 77 silent frames precede the
    // sample at 777.
    Bytes want(77 * 4, 0);
    const Bytes audio = Audio(3000);
    want.insert(want.end(), audio.begin(), audio.end());
    // The range is 4000 - 700 = 3300 frames, so after 77 + 3000 frames the last 223 are silence.
    want.resize(3300 * 4, 0);
    EXPECT_EQ(test::ReadWaveAudio(out), want);
}

TEST_F(CliRender, TheAudioDoesNotDependOnThePumpBuffer)
{
    Wave("a.wav", 20000);
    Wave("b.wav", 9000, 300);
    // These sections have no fade keys; the samples sit on different tracks, overlap from frame
    // 5000 and carry volume and panning, so the mix does real work.
    const std::string project
        = Project("[Sample_1]\nFileName=a.wav\nTrackNr=0\nStartTime=0\nVolume=20000\n"
                  "[Sample_2]\nFileName=b.wav\nTrackNr=2\nStartTime=5000\nPanning=-7000\n",
            2);
    const std::string small = m_dir.File("small.wav");
    const std::string large = m_dir.File("large.wav");
    ASSERT_EQ(Render(project, small, "--buffer 4096").exitCode, 0);
    ASSERT_EQ(Render(project, large, "--buffer 65536").exitCode, 0);
    // Whole files are compared, header included, so the buffer size may change neither length nor
    // content.
    EXPECT_EQ(test::ReadBytes(small), test::ReadBytes(large));
}

TEST_F(CliRender, WhatItWritesOpensInSox)
{
    if (!test::HaveProgram("soxi"))
        GTEST_SKIP() << "sox is not installed";
    Wave("a.wav", 12345);
    const std::string project = Project(Sample(1, "a.wav", 0, 1000, 12345), 1);
    const std::string out = m_dir.File("out.wav");
    ASSERT_EQ(Render(project, out, "--mode all").exitCode, 0);
    // The sample starts at frame 1000, yet "--mode all" writes only its 12345 frames.
    EXPECT_EQ(test::RunCommand("soxi -s " + test::ShellQuote(out)).output, "12345\n");
    EXPECT_EQ(test::RunCommand("soxi -r " + test::ShellQuote(out)).output, "44100\n");
    EXPECT_EQ(test::RunCommand("soxi -c " + test::ShellQuote(out)).output, "2\n");
}

TEST_F(CliRender, MissingWavesAreRenderedAroundAndNamed)
{
    Wave("here.wav", 2000);
    const std::string project
        = Project(Sample(1, "here.wav", 0, 0, 2000) + Sample(2, "gone.wav", 1, 0, 2000), 2);
    const std::string out = m_dir.File("out.wav");
    const auto result = Render(project, out);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The missing file is named with "left out", the run still succeeds, and the mix is the
    // present sample alone.
    EXPECT_NE(result.output.find("left out"), std::string::npos) << result.output;
    EXPECT_EQ(test::ReadWaveAudio(out), Audio(2000));
}

TEST_F(CliRender, AProjectThatCannotBeReadFailsWithTheLoadersError)
{
    const std::string project = m_dir.File("song.mff");
    test::WriteBytes(project, Bytes { 'x', 'y' });
    const std::string out = m_dir.File("out.wav");
    auto result = Render(project, out);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("not a Tapedeck project file"), std::string::npos) << result.output;
    // A project that does not exist also exits with 1, and neither failure leaves an output file.
    result = Render(m_dir.File("none.mff"), out);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "song.mff" }));
}

TEST_F(CliRender, BadRangesAndEmptyProjectsAreRefused)
{
    Wave("a.wav", 100);
    // The only sample is muted, so the default run has nothing audible to render.
    const std::string project = Project(Sample(1, "a.wav", 0, 0, 100, "Muted=1\n"), 1);
    const std::string out = m_dir.File("out.wav");
    // Each must exit with 1: the default with nothing audible, an empty range, a negative start
    // and the "selected" mode.
    for (const std::string options : { "", "--from 50 --to 50", "--from -5", "--mode selected" }) {
        const auto result = Render(project, out, options);
        EXPECT_EQ(result.exitCode, 1) << options << ": " << result.output;
    }
    // An unknown mode is a usage error, which exits with 2 rather than 1.
    EXPECT_EQ(Render(project, out, "--mode loud").exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CliRender, AFullDiskFailsAndLeavesNothingUnderTheTargetsName)
{
    // 200000 frames of 4 bytes make about 800000 bytes, well over the limit set below.
    Wave("a.wav", 200000);
    const std::string project = Project(Sample(1, "a.wav", 0, 0, 200000), 1);
    const std::string out = m_dir.File("out.wav");
    // Files may grow to 256 KiB here; a longer write fails as on a full disk.
    const auto result = Render(project, out, "", "trap '' XFSZ; ulimit -f 256; ");
    // Ignoring XFSZ lets the oversized write fail with an error instead of the signal ending the
    // program.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Unable to write MergeFile, disc full ?"), std::string::npos)
        << result.output;
    // No partial or temporary file survives beside the inputs.
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "a.wav", "song.mff" }));
}

TEST_F(CliRender, CtrlCCancelsAndLeavesNothingUnderTheTargetsName)
{
    const std::string project = Project("", 0);
    const std::string out = m_dir.File("out.wav");
    // A one-byte file already stands under the target's name; the cancelled run must leave it
    // neither replaced nor deleted.
    test::WriteBytes(out, { 9 });
    const auto result = Render(project, out, "--mode arrangement", test::kInterruptedFromTheStart);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("cancelled"), std::string::npos) << result.output;
    EXPECT_EQ(test::ReadBytes(out), (Bytes { 9 }));
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "out.wav", "song.mff" }));
}

} // namespace
} // namespace vx
