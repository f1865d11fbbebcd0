// tapedeck-cli export from every kind of source: compressed and wide waves and MPEG files made by
// ffmpeg and sox, compared with ffmpeg's own decoding, and a region file whose cuts and volume
// envelope are checked against a reference computation of the integer ramp written out here.

#include "core/VxWaveIO.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::Bytes;

test::CommandResult Export(const std::string& arguments)
{
    return test::RunCommand(std::string(TAPEDECK_CLI) + " export " + arguments);
}

/// The format and audio bytes of a wave file as the library's reader finds them.
struct WaveAudio {
    TVxWaveFormat format;
    Bytes data;
};

WaveAudio ReadWaveAudio(const std::string& name)
{
    TVxWaveIOInfoPtr info;
    if (ReadWaveFileInfo(info, name) != kWaveIOOk || OpenWaveForReading(info.get()) != kWaveIOOk)
        return {};
    Bytes data(static_cast<std::size_t>(info->dataSize));
    const std::int32_t got = ReadWave(info.get(), data.data(), info->dataSize);
    data.resize(static_cast<std::size_t>(std::max(got, 0)));
    return { info->format, data };
}

/// Sample values of 16-bit (signed) or 8-bit (unsigned) PCM bytes.
std::vector<int> Samples(const Bytes& data, int bits)
{
    std::vector<int> values;
    if (bits == 8) {
        values.assign(data.begin(), data.end());
        return values;
    }
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        values.push_back(static_cast<std::int16_t>(data[i] | data[i + 1] << 8));
    return values;
}

/// `command` with every "{in}" and "{out}" replaced by the quoted paths.
std::string Expand(std::string command, const std::string& in, const std::string& out)
{
    for (const auto& [token, path] :
        { std::pair { std::string("{in}"), in }, std::pair { std::string("{out}"), out } })
        for (std::size_t at; (at = command.find(token)) != std::string::npos;)
            command.replace(at, token.size(), test::ShellQuote(path));
    return command;
}

struct SourceCase {
    const char* name;
    const char* file;
    const char* command; ///< makes {out} from the 16-bit stereo source {in}
    int bits; ///< bits of the exported PCM
    int tolerance; ///< largest difference from ffmpeg's decoding per sample
    int rangeTolerance; ///< as tolerance, for a range cut out of the middle
};

// MPEG decoders differ in their rounding: libmpg123 here, FFmpeg's decoder there. ffmpeg writes
// MPEG audio inside a wave with a block alignment that is no block size of its data (576 for
// layer III, the first frame's size for layer II), and its last frame is cut by no block. GSM's
// decoder carries state across blocks, so a range that starts mid-stream is only close.
const SourceCase kSources[] = {
    { "ImaAdpcm", "ima.wav", "ffmpeg -i {in} -c:a adpcm_ima_wav {out}", 16, 0, 0 },
    { "SoxImaAdpcm", "soxima.wav", "sox {in} -e ima-adpcm {out}", 16, 0, 0 },
    { "MsAdpcm", "msadpcm.wav", "ffmpeg -i {in} -c:a adpcm_ms {out}", 16, 0, 0 },
    { "ALaw", "alaw.wav", "ffmpeg -i {in} -c:a pcm_alaw {out}", 16, 0, 0 },
    { "MuLaw", "mulaw.wav", "sox {in} -e mu-law {out}", 16, 0, 0 },
    { "Gsm", "gsm.wav", "sox {in} -r 8000 -c 1 -e gsm-full-rate {out}", 16, 0, 330 },
    { "Float32", "f32.wav", "sox {in} -e floating-point -b 32 -t wavpcm {out}", 16, 0, 0 },
    { "Float64Extensible", "f64.wav", "ffmpeg -i {in} -c:a pcm_f64le {out}", 16, 0, 0 },
    { "Pcm24", "s24.wav", "sox {in} -b 24 -t wavpcm {out}", 16, 0, 0 },
    { "Pcm24Extensible", "s24x.wav", "sox {in} -b 24 {out}", 16, 0, 0 },
    { "Pcm32Extensible", "s32x.wav", "ffmpeg -i {in} -c:a pcm_s32le {out}", 16, 0, 0 },
    { "FourChannelsExtensible", "quad.wav", "sox {in} -c 4 {out}", 16, 0, 0 },
    { "Pcm8", "u8.wav", "sox {in} -b 8 {out}", 8, 0, 0 },
    { "Mp3File", "take.mp3", "ffmpeg -i {in} -c:a libmp3lame {out}", 16, 2, 2 },
    { "Mp2File", "take.mp2", "ffmpeg -i {in} -c:a mp2 {out}", 16, 2, 2 },
    { "Mp3InWave", "mp3.wav", "ffmpeg -i {in} -c:a libmp3lame -b:a 64k -f wav {out}", 16, 2, 2 },
    { "Mp2InWave", "mp2.wav", "ffmpeg -i {in} -c:a mp2 -b:a 128k -f wav {out}", 16, 2, 2 },
};

class CliExportSources : public testing::TestWithParam<SourceCase> {
protected:
    void SetUp() override
    {
        if (!test::HaveProgram("sox") || !test::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "sox and ffmpeg are needed";
        m_plain = m_dir.File("plain.wav");
        Run("sox -n -r 22050 -c 2 -b 16 {out} synth 1.3 sine 440 sine 660 gain -3", "", m_plain);
    }

    void Run(const std::string& command, const std::string& in, const std::string& out)
    {
        const std::string quiet
            = command.starts_with("ffmpeg") ? "ffmpeg -v error -nostdin" + command.substr(6) : command;
        const auto result = test::RunCommand(Expand(quiet, in, out));
        ASSERT_EQ(result.exitCode, 0) << command << ": " << result.output;
    }

    /// ffmpeg's decoding of `source` to headerless PCM of `bits` bits.
    std::vector<int> Reference(const std::string& source, int bits)
    {
        const std::string raw = m_dir.File("reference.raw");
        Run(bits == 8 ? "ffmpeg -i {in} -f u8 -c:a pcm_u8 {out}"
                      : "ffmpeg -i {in} -f s16le -c:a pcm_s16le {out}",
            source, raw);
        return Samples(test::ReadBytes(raw), bits);
    }

    test::TempDir m_dir;
    std::string m_plain;
};

/// The largest difference between `ours` and `theirs` over the samples both hold.
int LargestDifference(const std::vector<int>& ours, const std::vector<int>& theirs)
{
    int largest = 0;
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        largest = std::max(largest, std::abs(ours[i] - theirs[i]));
    return largest;
}

TEST_P(CliExportSources, WritesWhatFfmpegDecodesInTheSourcesChannelsAndRate)
{
    const SourceCase& c = GetParam();
    const std::string source = m_dir.File(c.file);
    ASSERT_NO_FATAL_FAILURE(Run(c.command, m_plain, source));
    const std::vector<int> reference = Reference(source, c.bits);
    const auto probe = test::RunCommand(
        "ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 " + test::ShellQuote(source));
    const std::string out = m_dir.File("out.wav");

    const auto result = Export(test::ShellQuote(source) + " " + test::ShellQuote(out));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const WaveAudio audio = ReadWaveAudio(out);
    ASSERT_FALSE(audio.format.IsMissing());
    EXPECT_EQ(audio.format->wFormatTag, kWaveFormatPCM);
    EXPECT_EQ(audio.format->wBitsPerSample, c.bits);
    const int channels = audio.format->nChannels;
    EXPECT_EQ(
        std::to_string(audio.format->nSamplesPerSec) + "," + std::to_string(channels) + "\n", probe.output);
    const std::vector<int> ours = Samples(audio.data, c.bits);
    EXPECT_EQ(ours.size(), reference.size()) << "samples, ours and ffmpeg's";
    EXPECT_LE(LargestDifference(ours, reference), c.tolerance);

    const auto ranged
        = Export(test::ShellQuote(source) + " " + test::ShellQuote(out) + " --from 1000 --to 7000");
    ASSERT_EQ(ranged.exitCode, 0) << ranged.output;
    const std::vector<int> part = Samples(ReadWaveAudio(out).data, c.bits);
    ASSERT_EQ(part.size(), 6000u * channels);
    const std::vector<int> expected(reference.begin() + 1000 * channels, reference.begin() + 7000 * channels);
    EXPECT_LE(LargestDifference(part, expected), c.rangeTolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, CliExportSources, testing::ValuesIn(kSources),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliExportUndecodable, AFormatTheCodecLayerCannotDecodeIsRefusedNotCopied)
{
    test::TempDir dir;
    const std::string source = dir.File("speech.wav");
    const std::string out = dir.File("out.wav");
    test::WriteBytes(source,
        test::RiffBuilder()
            .Chunk("fmt ", test::FmtBody(0x0022, 1, 8000, 1067, 32, 1, true))
            .Chunk("data", Bytes(3200, 0x55))
            .Build());
    const auto result = Export(test::ShellQuote(source) + " " + test::ShellQuote(out));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("\"DSP Group's Truespeech\" (tag 34) cannot be decoded"), std::string::npos)
        << result.output;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// ---- region files ----

/// A point of a volume curve: frame and gain (16384 = unity).
struct Point {
    std::int64_t position;
    std::int64_t value;
};

/// A stretch of the wave that is played: first frame and length.
struct Segment {
    std::int64_t start;
    std::int64_t length;
};

/// The curve's value at frame p: on the line through the two points around p (past the last point
/// the line through the last two), the step truncated toward zero; 0 before the first point.
std::int64_t CurveAt(const std::vector<Point>& curve, std::int64_t p)
{
    std::size_t after = 0;
    while (after < curve.size() && curve[after].position <= p)
        ++after;
    if (after == 0)
        return 0;
    const std::size_t j = std::min(after, curve.size() - 1);
    if (j == 0 || curve[j].position <= curve[j - 1].position)
        return 0;
    const Point& a = curve[j - 1];
    const Point& b = curve[j];
    return a.value + (b.value - a.value) * (p - a.position) / (b.position - a.position);
}

/// The curve laid along the played segments: per segment its value at the first frame, the curve's
/// own points inside it, its value at the last frame (never below 0; a second point at a position
/// already taken is dropped), then 0 at the end of what is played. Positions count played frames.
std::vector<Point> PlayedCurve(const std::vector<Point>& curve, const std::vector<Segment>& segments)
{
    std::vector<Point> points;
    const auto add = [&points](std::int64_t position, std::int64_t value) {
        if (points.empty() || points.back().position != position)
            points.push_back({ position, std::max<std::int64_t>(value, 0) });
    };
    std::int64_t offset = 0;
    for (const Segment& s : segments) {
        add(offset, CurveAt(curve, s.start));
        for (const Point& p : curve)
            if (p.position >= s.start && p.position < s.start + s.length)
                add(offset + p.position - s.start, p.value);
        add(offset + s.length - 1, CurveAt(curve, s.start + s.length - 1));
        offset += s.length;
    }
    add(offset, 0);
    return points;
}

/// The gain at played frame k: an integer line from one point's gain to the next one's, reached
/// exactly at the next point, each step rounded to the nearer unit (halves toward the start).
std::int64_t GainAt(const std::vector<Point>& points, std::int64_t k)
{
    std::size_t b = 1;
    while (points[b].position <= k)
        ++b;
    const Point& from = points[b - 1];
    const Point& to = points[b];
    const std::int64_t frames = to.position - from.position;
    const std::int64_t delta = std::abs(to.value - from.value);
    const std::int64_t scaled = (k - from.position) * delta - frames / 2;
    const std::int64_t moved = scaled <= 0 ? 0 : (scaled + frames - 1) / frames;
    return from.value + (to.value >= from.value ? moved : -moved);
}

constexpr int kRegionFrames = 4000;

/// Noise on the left, a saw on the right, within +-12000 so that no gain up to 32767 clips.
std::vector<std::int16_t> RegionSource()
{
    std::vector<std::int16_t> samples;
    std::uint32_t seed = 12345;
    for (int i = 0; i < kRegionFrames; ++i) {
        seed = seed * 1103515245u + 12345u;
        samples.push_back(static_cast<std::int16_t>(static_cast<int>(seed >> 16) % 24001 - 12000));
        samples.push_back(static_cast<std::int16_t>(i * 7 % 24001 - 12000));
    }
    return samples;
}

Bytes LittleEndian(const std::vector<std::int16_t>& samples)
{
    Bytes bytes;
    for (const std::int16_t s : samples)
        test::PutU16(bytes, static_cast<std::uint16_t>(s));
    return bytes;
}

class CliExportRegion : public testing::Test {
protected:
    std::string WriteRegion(const std::string& sample)
    {
        const std::string path = m_dir.File("edit.cut");
        test::WriteBytes(path, Bytes(sample.begin(), sample.end()));
        return path;
    }

    test::TempDir m_dir;
    std::string m_out = m_dir.File("out.wav");
};

TEST_F(CliExportRegion, PlaysTheSpanWithoutItsCutsThroughTheIntegerRampOfTheEnvelope)
{
    const std::vector<std::int16_t> source = RegionSource();
    test::WriteBytes(m_dir.File("take.wav"), test::SimpleWave(16, 2, 8000, LittleEndian(source)));
    // Written on another system: found beside the region file under its bare name. The point at
    // 1000 lies inside a cut and must not shape anything; the curve's value at the cut's edges is
    // kept on both sides.
    const std::string region = WriteRegion("[General]\r\nValidate=Tapedeck Region-File\r\nVersion=1.00\r\n"
                                           "[Sample]\r\nFileName=C:\\Sessions\\take.wav\r\nStartPos=200\r\n"
                                           "EndPos=3800\r\nPosition=0\r\nNumFades=4\r\n"
                                           "Fades1=(0,16384);(1000,4000);(2500,24000);(4000,0);\r\n"
                                           "NumCuts=2\r\nCuts1=(900,300,0);(2000,500,7);\r\n");

    const auto result = Export(test::ShellQuote(region) + " " + test::ShellQuote(m_out));
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const std::vector<Point> curve = { { 0, 16384 }, { 1000, 4000 }, { 2500, 24000 }, { 4000, 0 } };
    const std::vector<Segment> played = { { 200, 700 }, { 1200, 800 }, { 2500, 1300 } };
    const std::vector<Point> points = PlayedCurve(curve, played);
    std::vector<int> expected;
    std::int64_t k = 0;
    for (const Segment& s : played)
        for (std::int64_t frame = s.start; frame < s.start + s.length; ++frame, ++k)
            for (int channel = 0; channel < 2; ++channel)
                expected.push_back(
                    static_cast<int>((source[frame * 2 + channel] * GainAt(points, k) * 4) >> 16));

    const WaveAudio audio = ReadWaveAudio(m_out);
    ASSERT_FALSE(audio.format.IsMissing());
    EXPECT_EQ(audio.format->nChannels, 2);
    EXPECT_EQ(audio.format->nSamplesPerSec, 8000u);
    const std::vector<int> ours = Samples(audio.data, 16);
    ASSERT_EQ(ours.size(), expected.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], expected[i]) << "played frame " << i / 2 << ", channel " << i % 2;
}

TEST_F(CliExportRegion, ARegionThatCannotBeOpenedFailsWithOneLineAndLeavesTheOutputAlone)
{
    const std::string header = "[General]\nValidate=Tapedeck Region-File\nVersion=1.00\n[Sample]\n";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        { "[General]\nValidate=Tapedeck Region-File\nVersion=1.0\n", "is not a Tapedeck Region-File" },
        { header + "FileName=/nowhere/gone.wav\n", "gone.wav\" of region file" },
        { header + "StartPos=0\n", "names no wave file" },
        { header + "FileName=x.wav\nNumFades=1\nFades1=(0,lots);\n", "lots" },
    };
    test::WriteBytes(m_out, Bytes { 'o', 'l', 'd' });
    for (const auto& c : cases) {
        const auto result = Export(test::ShellQuote(WriteRegion(c.text)) + " " + test::ShellQuote(m_out));
        EXPECT_EQ(result.exitCode, 1) << c.text;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    EXPECT_EQ(test::ReadBytes(m_out), (Bytes { 'o', 'l', 'd' }));
}

} // namespace
} // namespace vx
