// What sox and ffmpeg write opens here with the same format and samples; what we write opens in
// them with the same format and frame count. Skipped where the peers are not installed.

#include "core/VxWaveIO.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace vx {
namespace {

using test::Bytes;

// All four programs must be present; each fixture that calls this skips its tests when any one is
// missing.
bool HavePeers()
{
    return test::HaveProgram("sox") && test::HaveProgram("soxi") && test::HaveProgram("ffmpeg")
        && test::HaveProgram("ffprobe");
}

std::string RunPeer(const std::string& command)
{
    // A nonzero exit records a test failure showing the command and its output, but the output is
    // still returned so the test can go on.
    const auto result = test::RunCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    return result.output;
}

/// The whole audio of a record, read in 4 KB blocks.
Bytes ReadAudio(TVxWaveIOInfo* info)
{
    Bytes out;
    // An empty result means the record could not be opened for reading.
    if (OpenWaveForReading(info) != kWaveIOOk)
        return out;
    Bytes block(4096);
    // Reading stops on the first return of 0 or less, and only the n bytes actually read are
    // appended.
    for (std::int32_t n; (n = ReadWave(info, block.data(), 4096)) > 0;)
        out.insert(out.end(), block.begin(), block.begin() + n);
    CloseWave(info);
    return out;
}

/// ffprobe's facts of the first audio stream of `path` by name.
std::map<std::string, std::string> Probe(const std::string& path)
{
    // ffprobe prints one "key=value" line for each requested stream entry; lines without '=' are
    // skipped.
    std::istringstream lines(
        RunPeer("ffprobe -v error -select_streams a:0 -show_entries "
                "stream=sample_rate,channels,bits_per_sample,duration_ts -of default=nw=1 "
            + test::ShellQuote(path)));
    std::map<std::string, std::string> facts;
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            facts[line.substr(0, eq)] = line.substr(eq + 1);
    return facts;
}

std::string Soxi(const std::string& option, const std::string& path)
{
    std::string out = RunPeer("soxi " + option + " " + test::ShellQuote(path));
    // soxi ends its answer with a line break, which is removed so the text compares equal to
    // std::to_string.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

struct PeerCase {
    // The maker decides which command Make runs; any value other than "sox" runs ffmpeg.
    std::string maker; ///< "sox" or "ffmpeg"
    int bits;
    int channels;
    int rate;
};

// gtest uses this to print a failing case as, for example, "sox 8/1/8000".
void PrintTo(const PeerCase& c, std::ostream* os)
{
    *os << c.maker << " " << c.bits << "/" << c.channels << "/" << c.rate;
}

/// Plain PCM, or the extensible form (ffmpeg's choice above 48 kHz) with the PCM sub-format.
bool IsPcm(const TVxWaveFormat& format)
{
    // For the extensible form, the extra bytes must hold the full 22-byte extension. Bytes 6 and 7
    // are the first two bytes of the sub-format GUID, stored little-endian, which are 1 and 0 for
    // PCM.
    constexpr std::uint16_t kExtensible = 0xFFFE;
    const auto extra = format.Extra();
    return format->wFormatTag == kWaveFormatPCM
        || (format->wFormatTag == kExtensible && extra.size() >= 22 && extra[6] == 1 && extra[7] == 0);
}

// Each test runs once per PeerCase, and all cases are skipped when the peers are not installed.
class PeerFiles : public testing::TestWithParam<PeerCase> {
protected:
    void SetUp() override
    {
        if (!HavePeers())
            GTEST_SKIP() << "sox or ffmpeg is not installed";
    }

    /// A quarter second of two tones made by the case's peer.
    std::string Make(const PeerCase& c)
    {
        // Both peers write to the same file name in the fixture's temporary directory.
        const std::string path = m_dir.File("peer.wav");
        if (c.maker == "sox") {
            // sox synthesizes the two tones directly at the case's rate, bit depth and channel
            // count.
            RunPeer("sox -n -r " + std::to_string(c.rate) + " -b " + std::to_string(c.bits) + " -c "
                + std::to_string(c.channels) + " " + test::ShellQuote(path)
                + " synth 0.25 sine 440 sine 660 gain -3");
        } else {
            // ffmpeg takes its bit depth from the codec: unsigned 8-bit for 8 bits, and signed
            // 16-bit little-endian otherwise.
            const std::string codec = c.bits == 8 ? "pcm_u8" : "pcm_s16le";
            RunPeer("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate="
                + std::to_string(c.rate) + ":duration=0.25' -ac " + std::to_string(c.channels) + " -c:a "
                + codec + " " + test::ShellQuote(path));
        }
        return path;
    }

    test::TempDir m_dir;
};

TEST_P(PeerFiles, OpenWithTheirFormatAndSamples)
{
    const PeerCase& c = GetParam();
    const std::string path = Make(c);
    const std::string raw = m_dir.File("peer.raw");
    // sox writes the same audio as headerless raw samples, which is the reference for the bytes
    // read here.
    RunPeer("sox " + test::ShellQuote(path) + " -t raw " + test::ShellQuote(raw));

    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, path), kWaveIOOk);
    EXPECT_TRUE(IsPcm(info->format)) << info->format->wFormatTag;
    EXPECT_EQ(info->format->nChannels, c.channels);
    EXPECT_EQ(info->format->nSamplesPerSec, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(info->format->wBitsPerSample, c.bits);
    // The frame count must equal the one soxi reports for the same file.
    EXPECT_EQ(std::to_string(info->sampleCount), Soxi("-s", path));
    // A quarter second at the case's rate, for example 8000 / 4 = 2000 frames.
    EXPECT_EQ(info->sampleCount, c.rate / 4);
    EXPECT_EQ(ReadAudio(info.get()), test::ReadBytes(raw));
}

// Two rates above 48 kHz are included, where ffmpeg writes the extensible form that IsPcm accepts.
INSTANTIATE_TEST_SUITE_P(Peers, PeerFiles,
    testing::Values(PeerCase { "sox", 8, 1, 8000 }, PeerCase { "sox", 8, 2, 22050 },
        PeerCase { "sox", 16, 2, 44100 }, PeerCase { "sox", 16, 1, 96000 },
        PeerCase { "ffmpeg", 8, 1, 11025 }, PeerCase { "ffmpeg", 8, 2, 32000 },
        PeerCase { "ffmpeg", 16, 2, 48000 }, PeerCase { "ffmpeg", 16, 1, 96000 }),
    [](const testing::TestParamInfo<PeerCase>& p) {
        // Builds parameter names such as "sox_8bit_1ch_8000", which must be unique within the
        // suite.
        return p.param.maker + "_" + std::to_string(p.param.bits) + "bit_" + std::to_string(p.param.channels)
            + "ch_" + std::to_string(p.param.rate);
    });

class Interop : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HavePeers())
            GTEST_SKIP() << "sox or ffmpeg is not installed";
    }

    test::TempDir m_dir;
};

TEST_F(Interop, FfmpegMetadataBecomesInfoTexts)
{
    const std::string path = m_dir.File("tagged.wav");
    // ffmpeg stores the title, artist and comment as the INFO entries INAM, IART and ICMT.
    RunPeer(
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=0.1' "
        "-c:a pcm_s16le -metadata title='My Title' -metadata artist='Some Artist' -metadata comment='Notes' "
        + test::ShellQuote(path));
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, path), kWaveIOOk);
    EXPECT_EQ(info->infoList.Text("INAM"), "My Title");
    EXPECT_EQ(info->infoList.Text("IART"), "Some Artist");
    EXPECT_EQ(info->infoList.Text("ICMT"), "Notes");
    // 0.1 s at 44100 Hz is 4410 frames.
    EXPECT_EQ(info->sampleCount, 4410);
}

TEST_F(Interop, AnOddLengthSoxFileOpensWithTheFramesSoxCounts)
{
    // 11025 bytes of 8-bit mono: sox pads the "data" chunk with one byte that is not audio.
    const std::string path = m_dir.File("odd.wav");
    const std::string raw = m_dir.File("odd.raw");
    RunPeer("sox -n -r 11025 -b 8 -c 1 " + test::ShellQuote(path) + " synth 1.0 sine 440");
    RunPeer("sox " + test::ShellQuote(path) + " -t raw " + test::ShellQuote(raw));
    // 11025 bytes of audio is an odd size, so an even file size shows that the pad byte after the
    // data is still being written.
    ASSERT_EQ(test::ReadBytes(path).size() % 2, 0u) << "the peer no longer writes the pad byte";

    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, path), kWaveIOOk);
    EXPECT_EQ(std::to_string(info->sampleCount), Soxi("-s", path));
    // One second of 8-bit mono at 11025 Hz; the pad byte must not count as a frame.
    EXPECT_EQ(info->sampleCount, 11025);
    EXPECT_EQ(ReadAudio(info.get()), test::ReadBytes(raw));
}

TEST_F(Interop, AudioEndsWhereThePeersEndItNeverInATag)
{
    // The first three layouts hold 1000 frames of 16-bit stereo, which is 4000 bytes.
    const Bytes fmt = test::PcmFmt(16, 2, 44100);
    const Bytes audio = test::Ramp16(1000, 2);
    const Bytes odd(4001, 0x11); // 1000 frames and one byte that is not a whole frame
    // Skipping the 12-byte RIFF header of `riff` leaves its chunks, which are placed after the end
    // of `file`.
    const auto appended = [](Bytes file, const Bytes& riff) {
        file.insert(file.end(), riff.begin() + 12, riff.end()); // the chunks of `riff`, after the end
        return file;
    };
    const Bytes tags = test::RiffBuilder()
                           .Chunk("id3 ", Bytes(300, 0))
                           .Chunk("LIST", test::InfoBody({ { "INAM", "Tagged" } }))
                           .Build();
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        { "zero padding inside the RIFF chunk",
            test::RiffBuilder().Chunk("fmt ", fmt).Chunk("data", audio).Raw(Bytes(1000, 0)).Build() },
        { "a tagger's chunks after the RIFF chunk",
            appended(test::RiffBuilder().Chunk("fmt ", fmt).Chunk("data", audio).Build(), tags) },
        { "a data size smaller than the chunk",
            test::RiffBuilder().Chunk("fmt ", fmt).Chunk("data", audio, 2000).Build() },
        { "an odd data size before a list",
            test::RiffBuilder()
                .Chunk("fmt ", fmt)
                .Chunk("data", odd)
                .Chunk("LIST", test::InfoBody({ { "INAM", "x" } }))
                .Build() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File("tagged.wav");
        test::WriteBytes(path, c.file);
        const std::string soxRaw = m_dir.File("sox.raw");
        const std::string ffmpegRaw = m_dir.File("ffmpeg.raw");
        RunPeer("sox " + test::ShellQuote(path) + " -t raw " + test::ShellQuote(soxRaw));
        // ffmpeg writes signed 16-bit little-endian, which is also how these samples are stored,
        // so its bytes compare directly.
        RunPeer("ffmpeg -nostdin -loglevel error -y -i " + test::ShellQuote(path) + " -f s16le "
            + test::ShellQuote(ffmpegRaw));
        TVxWaveIOInfoPtr info;
        ASSERT_EQ(ReadWaveFileInfo(info, path), kWaveIOOk);
        // The frame count and the audio bytes must agree with both peers for every layout.
        EXPECT_EQ(std::to_string(info->sampleCount), Soxi("-s", path));
        const Bytes ours = ReadAudio(info.get());
        EXPECT_EQ(ours, test::ReadBytes(soxRaw));
        EXPECT_EQ(ours, test::ReadBytes(ffmpegRaw));
    }
}

TEST_F(Interop, OurFilesOpenInThePeersWithTheSameFormatAndFrames)
{
    struct Case {
        int bits, channels, rate, frames;
    };
    for (const Case c : { Case { 8, 1, 11025, 1001 }, Case { 16, 2, 44100, 44101 }, Case { 16, 1, 22050, 7 },
             Case { 8, 2, 96000, 9600 } }) {
        SCOPED_TRACE(
            testing::Message() << c.bits << " bit, " << c.channels << " channels, " << c.rate << " Hz");
        // frames × channels × bits / 8; for example 1001 frames of 8-bit mono are 1001 bytes, an
        // odd size that needs a pad byte.
        Bytes audio(static_cast<std::size_t>(c.frames * c.channels * c.bits / 8));
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
        const std::string path = m_dir.File("ours.wav");
        TVxWaveIOInfoPtr info;
        ASSERT_EQ(CreateWaveIOInfo(info, BuildPCMFormat(c.bits, c.channels, c.rate)), kWaveIOOk);
        // A title and a one-entry DISP list make the written file carry chunks after the data,
        // which the peers must skip.
        info->infoList.ReplaceText(FindInfoTag("INAM"), "Odd title");
        ASSERT_EQ(ReadDispChunk(&info->dispList, Bytes { 1, 0, 0, 0, 'x' }), kRiffOk);
        ASSERT_EQ(CreateWaveFile(info.get(), path), kWaveIOOk);
        ASSERT_EQ(WriteWave(info.get(), audio.data(), static_cast<std::int32_t>(audio.size())),
            static_cast<std::int32_t>(audio.size()));
        ASSERT_EQ(CloseWave(info.get()), kWaveIOOk);

        // sox and ffprobe each read back the rate, channel count, bit depth and frame count.
        EXPECT_EQ(Soxi("-r", path), std::to_string(c.rate));
        EXPECT_EQ(Soxi("-c", path), std::to_string(c.channels));
        EXPECT_EQ(Soxi("-b", path), std::to_string(c.bits));
        EXPECT_EQ(Soxi("-s", path), std::to_string(c.frames));
        auto facts = Probe(path);
        EXPECT_EQ(facts["sample_rate"], std::to_string(c.rate));
        EXPECT_EQ(facts["channels"], std::to_string(c.channels));
        EXPECT_EQ(facts["bits_per_sample"], std::to_string(c.bits));
        EXPECT_EQ(facts["duration_ts"], std::to_string(c.frames));

        const std::string raw = m_dir.File("ours.raw");
        // Decodes back to raw in the stored sample format, so the bytes must equal exactly what
        // was written.
        RunPeer("ffmpeg -nostdin -loglevel error -y -i " + test::ShellQuote(path) + " -f "
            + (c.bits == 8 ? "u8" : "s16le") + " " + test::ShellQuote(raw));
        EXPECT_EQ(test::ReadBytes(raw), audio);
    }
}

} // namespace
} // namespace vx
