/*
 * Tests tapedeck-cli info on project files. The fixture writes silent 16-bit stereo takes and
 * project text into a temporary folder and runs the tool on them. The shared project names three
 * samples: one by a Windows path, one by a relative path and one that does not exist. The report
 * therefore shows how sample paths resolve and how missing takes are counted. Further tests detect
 * a project by its content under another extension, and report unreadable projects on standard
 * error with exit code 1.
 */
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::Bytes;

class CliInfoProject : public testing::Test {
protected:
    std::string Wave(const std::string& name, int frames)
    {
        const std::string path = m_dir.File(name);
        // Four bytes per frame match the 16-bit stereo format, so the audio holds exactly `frames`
        // frames.
        test::WriteBytes(
            path, test::SimpleWave(16, 2, 44100, Bytes(static_cast<std::size_t>(frames) * 4, 0)));
        return path;
    }

    std::string Text(const std::string& name, const std::string& text)
    {
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, Bytes(text.begin(), text.end()));
        return path;
    }

    test::CommandResult Info(const std::vector<std::string>& files, const std::string& redirect = "")
    {
        return test::RunOnFiles(TAPEDECK_CLI, "info", files, redirect);
    }

    test::TempDir m_dir;
};

const std::string kProject
    = "[General]\nValidate=Tapedeck Data-File\nVersion=1.00\nNumTracks=3\nNumSamples=3\n"
      "[Options]\nSampleRate=44100\n"
      "[Sample_1]\nFileName=C:\\Takes\\take1.wav\nTrackNr=2\nStartTime=1000\nTitle=Lead\\nvox\n"
      "[Sample_2]\nFileName=take2.wav\nTrackNr=0\nStartTime=0\nTitle=Drums\n"
      "[Sample_3]\nFileName=/lost/take3.wav\nTrackNr=1\n";

TEST_F(CliInfoProject, ListsTracksRateSamplesAndTheMissingCount)
{
    const std::string take1 = Wave("take1.wav", 44100);
    const std::string take2 = Wave("take2.wav", 22050);
    const std::string project = Text("song.mff", kProject);
    const auto result = Info({ project }, " 2>/dev/null");
    EXPECT_EQ(result.exitCode, 0);
    // Samples are listed by track as track, start, end, title and path. take2 on track 0 spans 0
    // to 22050. take1 on track 2 starts at 1000 and ends at 1000 + 44100 = 45100, and its Windows
    // path reports the take beside the project.
    EXPECT_EQ(result.output,
        "tracks: 3\n"
        "samples: 3\n"
        "rate: 44100\n"
        "sample: 0\t0\t22050\tDrums\t"
            + take2
            + "\n"
              "sample: 1\t0\t1\t\t/lost/take3.wav\tmissing\n"
              "sample: 2\t1000\t45100\tLead\\nvox\t"
            + take1
            + "\n"
              "missing: 1\n"
              "unplaced: 0\n");
}

TEST_F(CliInfoProject, RecognisesAProjectByItsContentWhateverItsName)
{
    Wave("take2.wav", 100);
    const std::string project = Text("song.txt", kProject);
    const std::string wave = Wave("other.wav", 10);
    const auto result = Info({ wave, project });
    EXPECT_EQ(result.exitCode, 0);
    // Reports follow argument order with the wave first, and a blank line separates them.
    EXPECT_EQ(result.output.find("file: " + wave + "\n"), 0u) << result.output;
    EXPECT_NE(result.output.find("\n\ntracks: 3\n"), std::string::npos) << result.output;
    // Only take2 is written here, so take1 and /lost/take3.wav are both missing.
    EXPECT_NE(result.output.find("missing: 2\n"), std::string::npos) << result.output;
}

TEST_F(CliInfoProject, NamesProjectsItCannotRead)
{
    const std::string wrongVersion = Text("old.mff", "[General]\nValidate=Tapedeck Data-File\nVersion=0.9\n");
    Wave("take2.wav", 100);
    const std::string damaged = Text("bad.mff",
        "[General]\nValidate=Tapedeck Data-File\nVersion=1.00\nNumSamples=1\n"
        "[Sample_1]\nFileName=take2.wav\nTrackNr=0\nNumFades=2\n"
        "Fades1=(0,1);(zz,2);\n");
    // Redirections apply left to right: standard error goes to the captured pipe, then standard
    // output is discarded, which leaves only the error lines.
    const auto result = Info({ wrongVersion, damaged }, " 2>&1 >/dev/null");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("tapedeck-cli: " + wrongVersion + ": not a Tapedeck project file\n"),
        std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("tapedeck-cli: " + damaged + ": Project file"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("'zz' in Fades1"), std::string::npos) << result.output;
}

} // namespace
} // namespace vx
