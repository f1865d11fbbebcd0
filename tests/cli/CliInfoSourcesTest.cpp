// tapedeck-cli info for region files and for audio that is not plain PCM: compressed waves, MPEG
// files and WAVE_FORMAT_EXTENSIBLE waves made by ffmpeg and sox.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

class CliInfoSources : public testing::Test {
protected:
    // Runs under the C locale and, by default, merges standard error into the captured output so
    // that error messages can be compared.
    test::CommandResult Info(const std::string& file, const std::string& redirect = " 2>&1")
    {
        return test::RunCommand(
            "LC_ALL=C " + std::string(TAPEDECK_CLI) + " info " + test::ShellQuote(file) + redirect);
    }

    std::string WriteText(const std::string& name, const std::string& text)
    {
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        return path;
    }

    /// Makes `name` with `command` ({in}: a one-second mono 8000 Hz sine, {out}: the file).
    std::string Make(const std::string& name, const std::string& command)
    {
        const std::string in = m_dir.File("sine.wav");
        const std::string out = m_dir.File(name);
        // sox first writes the sine to sine.wav, and && runs the caller's command only if that
        // succeeded.
        std::string line
            = "sox -n -r 8000 -c 1 -b 16 " + test::ShellQuote(in) + " synth 1 sine 300 && " + command;
        // Each placeholder is replaced once. A command without {in} or {out} makes find return
        // npos, and replace then throws std::out_of_range.
        line.replace(line.find("{in}"), 4, test::ShellQuote(in));
        line.replace(line.find("{out}"), 5, test::ShellQuote(out));
        const auto made = test::RunCommand(line);
        // EXPECT rather than ASSERT, so the path is still returned when the command failed and the
        // caller's own checks report the fault.
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return out;
    }

    /// Frames ffmpeg decodes from `file` with `channels` channels.
    std::string FfmpegFrames(const std::string& file, int channels)
    {
        // ffmpeg writes raw 16-bit little-endian samples into wc, which counts bytes. The
        // one-second 8000 Hz mono sine gives 16000 bytes, and 16000 / 2 / 1 = 8000 frames.
        const auto decoded = test::RunCommand(
            "ffmpeg -v error -nostdin -i " + test::ShellQuote(file) + " -f s16le -c:a pcm_s16le - | wc -c");
        return std::to_string(std::stol(decoded.output) / 2 / channels);
    }

    bool HavePeers() const { return test::HaveProgram("sox") && test::HaveProgram("ffmpeg"); }

    test::TempDir m_dir;
};

const std::string kRegion
    = "[General]\nValidate=Tapedeck Region-File\nVersion=1.00\n"
      "[Sample]\nFileName=C:\\Music\\take 1.wav\nStartPos=100\nEndPos=9000\nPosition=50\n"
      "NumFades=3\nFades1=(0,16384);(4000,8192);(9000,16384);\n"
      "NumCuts=2\nCuts1=(1000,200,0);(5000,10,0);\n"
      "NumMarkers=2\n[Marker_0]\nName=Verse\nOffset=300\n[Marker_1]\nName=Chorus\nOffset=200\n";

TEST_F(CliInfoSources, DescribesARegionFileByItsNameOrByItsContent)
{
    const std::string expected
        = "file: C:\\Music\\take 1.wav\nstart: 100\nend: 9000\nfades: 3\ncuts: 2\nmarkers: 2\n";
    // The same text under .cut and under .txt must give the same report, so the region is
    // recognised by its content; its Windows path is printed as written.
    for (const std::string name : { "edit.cut", "edit.txt" }) {
        const auto result = Info(WriteText(name, kRegion));
        EXPECT_EQ(result.exitCode, 0) << name;
        EXPECT_EQ(result.output, expected) << name;
    }
}

TEST_F(CliInfoSources, ARegionFileOfAnotherVersionIsNamedAndRefused)
{
    std::string text = kRegion;
    // Changes only the first occurrence, which is the Version value in [General].
    text.replace(text.find("1.00"), 4, "1.0");
    const std::string path = WriteText("old.cut", text);
    const auto result = Info(path);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "tapedeck-cli: " + path + ": not a Tapedeck region file\n");
}

TEST_F(CliInfoSources, ShowsACompressedWavesOwnFormatAndTheFramesItDecodesTo)
{
    if (!HavePeers())
        GTEST_SKIP() << "sox and ffmpeg are needed";
    const std::string path
        = Make("ima.wav", "ffmpeg -v error -nostdin -i {in} -c:a adpcm_ima_wav -block_size 256 {out}");
    const auto result = Info(path);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("format: IMA ADPCM\ndescription: 8.000 kHz, "), std::string::npos)
        << result.output;
    // The -block_size 256 given to ffmpeg is what block-align must report, and the frame count
    // must equal what ffmpeg itself decodes.
    EXPECT_NE(result.output.find("\nchannels: 1\nrate: 8000\nbits: 4\nblock-align: 256\nframes: "
                  + FfmpegFrames(path, 1) + "\n"),
        std::string::npos)
        << result.output;
}

TEST_F(CliInfoSources, ShowsAnMpegFileAsItsMpegFormatRecordWithItsGaplessLength)
{
    if (!HavePeers())
        GTEST_SKIP() << "sox and ffmpeg are needed";
    const std::string path
        = Make("take.mp3", "ffmpeg -v error -nostdin -i {in} -ar 44100 -ac 2 -c:a libmp3lame {out}");
    const auto result = Info(path);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("file: " + path + "\nformat: MPEG Layer-3\ndescription: 44.100 kHz, "),
        std::string::npos)
        << result.output;
    // The one-second tone resampled to 44100 Hz must report exactly 44100 frames, and ffmpeg's own
    // decode below must agree.
    EXPECT_NE(result.output.find("\nchannels: 2\nrate: 44100\nbits: 0\nblock-align: 1\nframes: 44100\n"
                                 "duration: 0:01.000\n"),
        std::string::npos)
        << result.output;
    EXPECT_EQ(FfmpegFrames(path, 2), "44100");

    // Text after an ID3 marker, with no audio frames, must be refused with the MPEG message.
    const std::string broken = WriteText("broken.mp3", "ID3 but no audio at all");
    EXPECT_EQ(Info(broken).output,
        "tapedeck-cli: " + broken + ": not MPEG audio of at least two frames that decode\n");
}

TEST_F(CliInfoSources, NamesTheSubFormatOfAnExtensibleWave)
{
    if (!HavePeers())
        GTEST_SKIP() << "sox and ffmpeg are needed";
    // The test expects a 24-bit sox wave to show format Unknown, while its subformat line names
    // PCM.
    const auto pcm = Info(Make("s24.wav", "sox {in} -b 24 {out}"));
    EXPECT_NE(pcm.output.find("format: Unknown\ndescription: 8.000 kHz, 24 Bit, Mono\nsubformat: PCM\n"),
        std::string::npos)
        << pcm.output;
    const auto ieee = Info(Make("f32.wav", "ffmpeg -v error -nostdin -i {in} -c:a pcm_f32le {out}"));
    EXPECT_NE(ieee.output.find("\nsubformat: IEEE Float\n"), std::string::npos) << ieee.output;
}

} // namespace
} // namespace vx
