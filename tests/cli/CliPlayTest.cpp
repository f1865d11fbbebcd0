// tapedeck-cli play on the null driver: what it captures of a project is what render writes for the
// same range (also looped), a wave file plays back exactly, Ctrl+C stops cleanly, and bad requests
// fail with a clear message.

#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::Bytes;

class CliPlay : public testing::Test {
protected:
    std::string Wave(const std::string& name, int frames, int first = 1)
    {
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, test::SimpleWave(16, 2, 44100, test::Ramp16(frames, 2, first)));
        return path;
    }

    /// A project of two overlapping samples, one of them panned and quieter, so that the mix is not
    /// a copy of either.
    std::string Project()
    {
        // a.wav covers frames 2000 to 17000 and b.wav covers 9000 to 18000, so the two overlap for
        // 8000 frames.
        Wave("a.wav", 15000);
        Wave("b.wav", 9000, 300);
        const std::string path = m_dir.File("song.mff");
        // The waves are named relative to the project, which sits in the same folder. NumTracks is
        // 4, though only tracks 0 and 2 are used.
        const std::string text = "[General]\nValidate=Tapedeck Data-File\nVersion=1.00\nNumTracks=4\n"
                                 "NumSamples=2\n[Options]\nSampleRate=44100\n"
                                 "[Sample_1]\nFileName=a.wav\nTrackNr=0\nStartTime=2000\nVolume=20000\n"
                                 "[Sample_2]\nFileName=b.wav\nTrackNr=2\nStartTime=9000\nPanning=-7000\n";
        test::WriteBytes(path, Bytes(text.begin(), text.end()));
        return path;
    }

    // Quotes the CLI path and merges standard error into the output, so messages can be searched
    // for there.
    static test::CommandResult Cli(const std::string& arguments, const std::string& prefix = "")
    {
        return test::RunCommand(prefix + test::ShellQuote(TAPEDECK_CLI) + " " + arguments + " 2>&1");
    }
    // Every play goes through the null driver and writes what it plays to m_capture.
    std::string Play(const std::string& source, const std::string& options)
    {
        return "play " + test::ShellQuote(source) + " --driver null --capture " + test::ShellQuote(m_capture)
            + " " + options;
    }
    Bytes Rendered(const std::string& project, const std::string& options)
    {
        const std::string out = m_dir.File("render.wav");
        // Each render overwrites render.wav. EXPECT lets the caller still compare whatever was
        // read.
        const auto result
            = Cli("render " + test::ShellQuote(project) + " " + test::ShellQuote(out) + " " + options);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return test::ReadWaveAudio(out);
    }

    test::TempDir m_dir;
    std::string m_capture = m_dir.File("capture.wav");
};

TEST_F(CliPlay, AProjectPlaysSampleForSampleWhatRenderWritesForTheSameRangeAlsoLooped)
{
    const std::string project = Project();
    struct Case {
        std::string range;
        int loops;
    };
    const Case cases[]
        = { { "", 0 }, { "--from 5000 --to 12000", 0 }, { "", 2 }, { "--from 100 --to 9500", 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range + " --loop " + std::to_string(c.loops));
        const Bytes once = Rendered(project, c.range);
        ASSERT_FALSE(once.empty());
        const auto result
            = Cli(Play(project, c.range + " --speed 4 --quiet --loop " + std::to_string(c.loops)));
        ASSERT_EQ(result.exitCode, 0) << result.output;
        Bytes passes;
        // --loop N plays N + 1 passes, so loop 2 expects three copies of the render back to back.
        for (int pass = 0; pass <= c.loops; ++pass)
            passes.insert(passes.end(), once.begin(), once.end());
        const Bytes captured = test::ReadWaveAudio(m_capture);
        EXPECT_EQ(captured.size(), passes.size());
        EXPECT_TRUE(captured == passes) << "the capture is the render, once per pass";
    }
}

TEST_F(CliPlay, AWaveFilePlaysBackExactlyWholeOrInPart)
{
    const std::string wave = Wave("take.wav", 30000);
    const Bytes audio = test::Ramp16(30000, 2, 1);
    auto result = Cli(Play(wave, "--speed 8"));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(test::ReadWaveAudio(m_capture) == audio);

    result = Cli(Play(wave, "--speed 8 --from 1000 --to 4000 --loop 1"));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Frames 1000 to 3999, at 4 bytes each, are bytes 4000 to 16000 of the ramp.
    Bytes part(audio.begin() + 1000 * 4, audio.begin() + 4000 * 4);
    part.insert(part.end(), part.begin(), part.end());
    // --loop 1 makes two passes, so the capture must hold the part twice.
    EXPECT_TRUE(test::ReadWaveAudio(m_capture) == part);
}

TEST_F(CliPlay, CtrlCStopsCleanlyAndTheCaptureStaysAValidWave)
{
    const std::string wave = Wave("long.wav", 44100 * 30);
    // At --speed 1 the 30-second wave would take 30 seconds to play; the interruption helper stops
    // it from the start.
    const auto result = Cli(Play(wave, "--speed 1"), test::kInterruptedFromTheStart);
    // An interrupted play still exits with 0.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const Bytes captured = test::ReadBytes(m_capture);
    ASSERT_GE(captured.size(), 44u) << "the capture has its header";
    // The capture must be less than 44100 × 4 = 176400 bytes, which is one second of 16-bit
    // stereo.
    EXPECT_LT(captured.size(), 44100u * 4) << "stopped long before the end";
}

TEST_F(CliPlay, BadRequestsFailWithAClearMessage)
{
    const std::string wave = Wave("take.wav", 1000);
    struct Case {
        std::string arguments;
        int exitCode;
        std::string message;
    };
    // Failures at run time exit with 1 and command-line mistakes exit with 2. The 1000-frame wave
    // makes --to 2000 a bad range, and the null driver refuses device 3 as an invalid device id.
    const Case cases[] = {
        { Play(m_dir.File("none.wav"), ""), 1, "no such file" },
        { Play(m_dir.File("none.mff"), ""), 1, "none.mff" },
        { "play " + test::ShellQuote(wave) + " --driver portaudio --capture x.wav", 2,
            "--capture and --speed need the null driver" },
        { "play " + test::ShellQuote(wave) + " --driver portaudio --speed 3", 2, "need the null driver" },
        { Play(wave, "--from 500 --to 2000"), 1, "bad range --from 500 --to 2000" },
        { Play(wave, "--loop -1"), 2, "--loop" },
        { Play(wave, "--speed 0"), 2, "--speed" },
        { Play(wave, "--device 3"), 1, "Invalid DeviceID" },
    };
    for (const Case& c : cases) {
        const auto result = Cli(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << "\n" << result.output;
    }
}

} // namespace
} // namespace vx
