/*
 * Tests the wave-format support: comparing and classifying formats, planning conversions, running
 * conversion chains, and the component with its format chooser. Small helpers read and write RIFF
 * wave files directly. Convert drives a chain the way a wave reader does: it drains output first,
 * refills the source only when the chain is empty, and signals the end once all data is fed.
 * Decoding of each compressed format is checked against ffmpeg's decoding of files made by ffmpeg
 * and sox, and tests needing those tools skip when they are not installed.
 */
#include "core/VxACMSup.h"

#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::RunCommand;
using test::ShellQuote;

// --- Fixtures: a minimal RIFF walk, wave writing and the peers ----------------------------------

struct TWaveData {
    // Stays empty (false) when the file is not RIFF/WAVE or has no fmt chunk; callers assert on
    // it.
    TVxWaveFormat format;
    // Bytes of the data chunk; empty when there is none.
    std::vector<std::uint8_t> data;
};

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Reads four bytes little-endian from `at`; the caller keeps at + 3 inside the vector.
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16
        | std::uint32_t(b[at + 3]) << 24;
}

TWaveData ReadWave(const std::string& path)
{
    const auto bytes = test::ReadBytes(path);
    TWaveData wave;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0
        || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return wave;
    // Each chunk is a 4-byte id, a 4-byte size and a body; the walk stops once fewer than 8 bytes
    // remain for a header. A later chunk with the same id replaces an earlier one.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::size_t body = at + 8;
        // The size is clamped to what the file holds, so a truncated file or an oversized field
        // reads only the remaining bytes instead of running past the end.
        const std::size_t size = std::min<std::size_t>(Le32(bytes, at + 4), bytes.size() - body);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0)
            wave.format = TVxWaveFormat::FromBytes({ bytes.data() + body, size });
        else if (std::memcmp(bytes.data() + at, "data", 4) == 0)
            wave.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                bytes.begin() + static_cast<std::ptrdiff_t>(body + size));
        // An odd-sized body is followed by a pad byte, so a 5-byte body moves on by 6.
        at = body + size + (size & 1);
    }
    return wave;
}

void PutLe32(std::vector<std::uint8_t>& out, std::size_t value)
{
    // Writes the low byte first; bits above 32 are dropped.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void WriteWave(const std::string& path, const TVxWaveFormat& format, const std::vector<std::uint8_t>& data)
{
    const auto fmt = format.Bytes();
    std::vector<std::uint8_t> out { 'R', 'I', 'F', 'F' };
    // The RIFF size counts "WAVE", both chunk headers, both bodies and the pad byte: a 16-byte fmt
    // and 1001 data bytes give 4 + 8 + 16 + 8 + 1001 + 1 = 1038.
    PutLe32(out, 4 + 8 + fmt.size() + 8 + data.size() + (data.size() & 1));
    out.insert(out.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    PutLe32(out, fmt.size());
    out.insert(out.end(), fmt.begin(), fmt.end());
    out.insert(out.end(), { 'd', 'a', 't', 'a' });
    // The data size excludes the pad byte added below.
    PutLe32(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
    test::WriteBytes(path, out);
}

// What ffmpeg itself decodes the file to, as 16-bit PCM.
std::vector<std::uint8_t> FFmpegDecode(const test::TempDir& dir, const std::string& wave)
{
    // The same raw file in the directory is overwritten (-y) on each call.
    const std::string raw = dir.File("reference.raw");
    const auto result = RunCommand(
        "ffmpeg -v error -y -i " + ShellQuote(wave) + " -f s16le -acodec pcm_s16le " + ShellQuote(raw));
    // EXPECT rather than ASSERT, so a failed run still returns whatever bytes exist and the
    // caller's emptiness check stops the test.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return test::ReadBytes(raw);
}

// Reads a whole wave through a chain the way a wave reader does: refill the source from the file
// whenever the chain runs dry, hand over `feedBytes` at a time, read `readBytes` at a time.
std::vector<std::uint8_t> Convert(const TWaveData& wave, const TVxWaveFormat& dest, std::size_t feedBytes,
    std::size_t readBytes, TVxConversionMode mode = TVxConversionMode::NonRealTime)
{
    // The chain always gets a 4096-byte block, so only the piece sizes vary between calls.
    const auto chain = TVxConversion::Open(wave.format, dest, mode, 4096);
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buffer(readBytes);
    std::size_t fed = 0;
    // The guard bounds the loop so a chain that never finishes fails the test rather than hanging
    // it.
    for (int guard = 0; guard < 10'000'000; ++guard) {
        // Output is drained before more source is given; the source is touched only when Read
        // returns 0.
        if (const std::size_t n = chain->Read(buffer)) {
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            continue;
        }
        if (chain->Finished() || chain->Failed())
            break;
        const auto space = chain->SourceSpace();
        // Whenever the chain has nothing to read, it must offer room for at least one whole block.
        EXPECT_GE(space.size(), static_cast<std::size_t>(chain->BlockBytes()));
        // take is 0 only once every byte is fed, since feedBytes and the offered space are above
        // 0; then the end is signalled and the loop keeps draining until Finished.
        const std::size_t take = std::min({ feedBytes, space.size(), wave.data.size() - fed });
        if (take == 0) {
            chain->EndOfSource();
        } else {
            std::memcpy(space.data(), wave.data.data() + fed, take);
            chain->CommitSource(take);
            fed += take;
        }
    }
    // These checks also run when the guard runs out, so an unfinished chain is reported.
    EXPECT_FALSE(chain->Failed()) << chain->ErrorText();
    EXPECT_TRUE(chain->Finished());
    return out;
}

std::vector<std::int16_t> AsSamples(const std::vector<std::uint8_t>& bytes)
{
    // A trailing odd byte is dropped; samples are read in host byte order.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    const auto x = AsSamples(a), y = AsSamples(b);
    int worst = 0;
    // Only the common length is compared; the int16 values are promoted to int before subtracting,
    // so the difference cannot overflow.
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
        worst = std::max(worst, std::abs(x[i] - y[i]));
    return worst;
}

bool HavePeers()
{
    // Both are needed: ffmpeg gives the reference, and sox or ffmpeg makes the inputs.
    return test::HaveProgram("ffmpeg") && test::HaveProgram("sox");
}

TVxWaveFormat WithTag(const TVxWaveFormat& format, std::uint16_t tag)
{
    // Copies the header and swaps the tag; cbSize 0 makes the header declare no extra bytes, so an
    // extensible file's extension is dropped.
    TWaveFormatEx header = *format;
    header.wFormatTag = tag;
    header.cbSize = 0;
    return TVxWaveFormat(header);
}

// --- Decoding against ffmpeg ---------------------------------------------------------------------

// Stereo signal with different channels and broadband content, so every rounding shows.
const std::string kFFmpegSource
    = "-f lavfi -i "
      "'aevalsrc=0.7*sin(2*PI*440*t)+0.2*random(0)|0.5*sin(2*PI*660*t)-0.3*random(1):s=22050:d=0.6'";

struct TCodecCase {
    // Also names the test instance, so it may hold only letters, digits and underscores.
    const char* name;
    std::string command; ///< makes %OUT%
    std::uint16_t tag; ///< tag of the made file
    std::uint16_t plainTag; ///< when not 0, the file is rewritten with this tag and no extension
    int tolerance; ///< 0: equal to ffmpeg's decoding sample for sample
};

std::vector<TCodecCase> CodecCases()
{
    // The ffmpeg cases share this prefix and the 22050 Hz stereo source above; sox cases
    // synthesize their own signal from nothing (-n).
    const std::string ff = "ffmpeg -v error -y " + kFFmpegSource + " ";
    const std::string soxStereo = " %OUT% synth 0.6 sine 440 pinknoise vol 0.7";
    // The MPEG cases allow a difference of up to 2 per sample. Cases with a plain tag start as
    // extensible files and are rewritten with a plain header, so both header kinds are tested.
    return {
        { "MicrosoftADPCMByFFmpeg", ff + "-c:a adpcm_ms %OUT%", kWaveFormatMSADPCM, 0, 0 },
        { "MicrosoftADPCMBySox", "sox -n -r 11025 -c 2 -e ms-adpcm" + soxStereo, kWaveFormatMSADPCM, 0, 0 },
        { "IMAADPCMByFFmpeg", ff + "-c:a adpcm_ima_wav %OUT%", kWaveFormatIMAADPCM, 0, 0 },
        { "IMAADPCMBySox", "sox -n -r 8000 -c 1 -e ima-adpcm %OUT% synth 0.6 sine 300", kWaveFormatIMAADPCM,
            0, 0 },
        { "ALawBySox", "sox -n -r 8000 -c 2 -e a-law" + soxStereo, kWaveFormatALaw, 0, 0 },
        { "MuLawBySox", "sox -n -r 8000 -c 1 -e u-law %OUT% synth 0.6 sine 300", kWaveFormatMuLaw, 0, 0 },
        { "MuLawByFFmpeg", ff + "-c:a pcm_mulaw %OUT%", kWaveFormatMuLaw, 0, 0 },
        { "GSM610ByFFmpeg", ff + "-ac 1 -ar 8000 -c:a libgsm_ms %OUT%", kWaveFormatGSM610, 0, 0 },
        { "GSM610BySox", "sox -n -r 8000 -c 1 -e gsm-full-rate %OUT% synth 0.6 sine 300 pinknoise",
            kWaveFormatGSM610, 0, 0 },
        { "MPEGLayer3", ff + "-c:a libmp3lame -b:a 64k %OUT%", kWaveFormatMPEGLayer3, 0, 2 },
        { "MPEGLayer2", ff + "-c:a mp2 -b:a 128k %OUT%", kWaveFormatMPEG, 0, 2 },
        { "Float32BySox", "sox -n -r 8000 -c 1 -e floating-point -b 32 %OUT% synth 0.6 sine 300",
            kWaveFormatIEEEFloat, 0, 0 },
        { "Float64BySox", "sox -n -r 8000 -c 2 -e floating-point -b 64" + soxStereo, kWaveFormatIEEEFloat, 0,
            0 },
        // Louder than full scale: the conversion to 16 bits must clip as ffmpeg does.
        { "LoudFloat32", ff + "-af volume=1.8 -c:a pcm_f32le %OUT%", kWaveFormatExtensible,
            kWaveFormatIEEEFloat, 0 },
        { "Pcm24", "sox -n -r 8000 -c 2 -b 24" + soxStereo, kWaveFormatExtensible, kWaveFormatPCM, 0 },
        { "Pcm32", ff + "-c:a pcm_s32le %OUT%", kWaveFormatExtensible, kWaveFormatPCM, 0 },
        { "ExtensiblePcm24", "sox -n -r 8000 -c 1 -b 24 %OUT% synth 0.6 sine 300", kWaveFormatExtensible, 0,
            0 },
        { "ExtensibleFloat", ff + "-c:a pcm_f32le %OUT%", kWaveFormatExtensible, 0, 0 },
        { "ExtensiblePcm16ThreeChannels", ff + "-ac 3 -c:a pcm_s16le %OUT%", kWaveFormatExtensible, 0, 0 },
    };
}

// gtest prints a parameter through this overload, so failures name the case instead of dumping its
// bytes.
void PrintTo(const TCodecCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxACMDecoding : public testing::TestWithParam<TCodecCase> { };

TEST_P(VxACMDecoding, DecodesLikeFFmpegWhateverTheFeedSize)
{
    if (!HavePeers())
        GTEST_SKIP() << "ffmpeg and sox are needed";
    const TCodecCase& c = GetParam();
    test::TempDir dir;
    std::string path = dir.File("made.wav");
    std::string command = c.command;
    // Only the first %OUT% is replaced; each command has exactly one.
    command.replace(command.find("%OUT%"), 5, ShellQuote(path));
    const auto made = RunCommand(command);
    ASSERT_EQ(made.exitCode, 0) << made.output;

    TWaveData wave = ReadWave(path);
    ASSERT_TRUE(wave.format);
    // Confirms the tool wrote the header kind this case is about.
    ASSERT_EQ(wave.format->wFormatTag, c.tag);
    if (c.plainTag != 0) {
        wave.format = WithTag(wave.format, c.plainTag);
        path = dir.File("plain.wav");
        // The rewritten file is also what ffmpeg decodes for the reference.
        WriteWave(path, wave.format, wave.data);
    }
    const TVxWaveFormat pcm = PCMFormatFor(wave.format);
    ASSERT_TRUE(pcm);
    // Every decodable format reads as 16-bit PCM with the source's channels and rate.
    EXPECT_EQ(pcm, BuildPCMFormat(16, wave.format->nChannels, static_cast<int>(wave.format->nSamplesPerSec)));

    const auto reference = FFmpegDecode(dir, path);
    ASSERT_FALSE(reference.empty());
    const auto inBlocks = Convert(wave, pcm, 4096, 4096);
    // The length must match exactly, even where the sample values may differ.
    ASSERT_EQ(inBlocks.size(), reference.size());
    if (c.tolerance == 0)
        EXPECT_TRUE(inBlocks == reference) << "differs by up to " << MaxDifference(inBlocks, reference);
    else
        EXPECT_LE(MaxDifference(inBlocks, reference), c.tolerance);
    // Odd pieces on both sides split blocks, MPEG frames and sample frames anywhere.
    EXPECT_TRUE(Convert(wave, pcm, 101, 1234) == inBlocks);
}

// The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Formats, VxACMDecoding, testing::ValuesIn(CodecCases()),
    [](const testing::TestParamInfo<TCodecCase>& info) { return info.param.name; });

// --- Formats and chains -----------------------------------------------------------------------

TVxWaveFormat Pcm(int bits, int channels, int rate)
{
    return BuildPCMFormat(bits, channels, rate);
}

TVxWaveFormat Ima(int channels, int rate)
{
    TWaveFormatEx h;
    h.wFormatTag = kWaveFormatIMAADPCM;
    h.nChannels = static_cast<std::uint16_t>(channels);
    h.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    h.nBlockAlign = static_cast<std::uint16_t>(256 * channels);
    h.wBitsPerSample = 4;
    // An IMA block is 256 bytes per channel. Each channel's 4-byte header holds one sample and
    // every other byte two, so mono gives (256 - 4) * 2 + 1 = 505 samples per block.
    const int samplesPerBlock = (256 - 4) * 2 + 1;
    // At 22050 Hz mono: 22050 * 256 / 505 = 11177 bytes per second after integer division.
    h.nAvgBytesPerSec = static_cast<std::uint32_t>(rate * h.nBlockAlign / samplesPerBlock);
    // The extra bytes hold the samples per block, low byte first.
    const std::uint8_t extra[] = { static_cast<std::uint8_t>(samplesPerBlock & 0xFF),
        static_cast<std::uint8_t>(samplesPerBlock >> 8) };
    return TVxWaveFormat(h, extra);
}

TVxWaveFormat Other(std::uint16_t tag, int bits, int channels, int rate, int blockAlign)
{
    TWaveFormatEx h;
    h.wFormatTag = tag;
    h.nChannels = static_cast<std::uint16_t>(channels);
    h.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    h.wBitsPerSample = static_cast<std::uint16_t>(bits);
    h.nBlockAlign = static_cast<std::uint16_t>(blockAlign);
    // blockAlign is taken as the bytes of one frame; the header carries no extra bytes.
    h.nAvgBytesPerSec = static_cast<std::uint32_t>(rate * blockAlign);
    return TVxWaveFormat(h);
}

TEST(VxACMFormats, DifferOnlyInTagBitsChannelsOrRate)
{
    const TVxWaveFormat base = Pcm(16, 2, 44100);
    TVxWaveFormat otherAlign = base;
    // Changes only the fields the comparison is expected to ignore.
    otherAlign->nBlockAlign = 8;
    otherAlign->nAvgBytesPerSec = 1;
    struct Case {
        TVxWaveFormat a, b;
        bool differ;
    } const cases[] = {
        { base, base, false },
        { base, otherAlign, false },
        { base, Pcm(8, 2, 44100), true },
        { base, Pcm(16, 1, 44100), true },
        { base, Pcm(16, 2, 22050), true },
        { base, WithTag(base, kWaveFormatExtensible), true },
        { base, TVxWaveFormat {}, false },
        { TVxWaveFormat {}, TVxWaveFormat {}, false },
    };
    // An empty format differs from nothing. Each case runs in both orders, so the comparison must
    // be symmetric.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatsDiffer(c.a, c.b), c.differ)
            << WaveFormatString(c.a) << " / " << WaveFormatString(c.b);
        EXPECT_EQ(FormatsDiffer(c.b, c.a), c.differ);
    }
}

TEST(VxACMFormats, GiveThePCMTheyAreReadAs)
{
    const TVxWaveFormat pcm8 = Pcm(8, 1, 11025);
    struct Case {
        TVxWaveFormat format, expected;
    } const cases[] = {
        { pcm8, pcm8 },
        { Pcm(16, 2, 44100), Pcm(16, 2, 44100) },
        { Ima(1, 22050), Pcm(16, 1, 22050) },
        { Other(kWaveFormatIEEEFloat, 32, 2, 48000, 8), Pcm(16, 2, 48000) },
        { Other(kWaveFormatPCM, 24, 2, 96000, 6), Pcm(16, 2, 96000) },
        { Other(kWaveFormatALaw, 8, 1, 8000, 1), Pcm(16, 1, 8000) },
        { Other(kWaveFormatMPEGLayer3, 0, 2, 44100, 1), Pcm(16, 2, 44100) },
        { Other(kWaveFormatMPEG, 0, 1, 32000, 1), Pcm(16, 1, 32000) },
        { Other(0x1234, 16, 2, 44100, 4), TVxWaveFormat {} },
        { Other(kWaveFormatIEEEFloat, 24, 2, 44100, 6), TVxWaveFormat {} }, // no 24-bit float
        { Other(kWaveFormatALaw, 8, 2, 8000, 1), TVxWaveFormat {} }, // block shorter than a frame
        { Other(kWaveFormatALaw, 8, 200, 8000, 200), TVxWaveFormat {} }, // absurd channel count
        { Other(kWaveFormatMSADPCM, 4, 1, 22050, 0), TVxWaveFormat {} }, // no block
        { TVxWaveFormat {}, TVxWaveFormat {} },
    };
    // Decodable formats map to 16-bit PCM at their own channels and rate, the 8- and 16-bit PCM
    // cases map to themselves, and anything the decoder cannot take maps to an empty format.
    for (const auto& c : cases)
        EXPECT_EQ(PCMFormatFor(c.format), c.expected)
            << FormatTagName(c.format) << " " << WaveFormatString(c.format);
}

TEST(VxACMFormats, PlanAtMostADecodeAndAPCMStep)
{
    const TVxWaveFormat stereo44 = Pcm(16, 2, 44100);
    const TVxWaveFormat pcm24 = Other(kWaveFormatPCM, 24, 1, 22050, 3);
    using Steps = std::vector<TVxWaveFormat>;
    struct Case {
        const char* name;
        TVxWaveFormat source, dest;
        std::optional<Steps> steps;
    } const cases[] = {
        { "same PCM copies", stereo44, stereo44, Steps {} },
        { "8-bit mono 11025 to 16-bit stereo 44100 in one step", Pcm(8, 1, 11025), stereo44,
            Steps { stereo44 } },
        { "IMA to its decoded format", Ima(1, 22050), Pcm(16, 1, 22050), Steps { Pcm(16, 1, 22050) } },
        { "IMA to another rate through its decoded format", Ima(1, 22050), stereo44,
            Steps { Pcm(16, 1, 22050), stereo44 } },
        { "IMA to 8 bits through its decoded format", Ima(1, 22050), Pcm(8, 1, 22050),
            Steps { Pcm(16, 1, 22050), Pcm(8, 1, 22050) } },
        { "24-bit to 16-bit PCM", pcm24, Pcm(16, 1, 22050), Steps { Pcm(16, 1, 22050) } },
        { "24-bit to 8-bit stereo", pcm24, Pcm(8, 2, 11025), Steps { Pcm(16, 1, 22050), Pcm(8, 2, 11025) } },
        { "IMA to IMA copies", Ima(1, 22050), Ima(1, 22050), Steps {} },
        { "no encoding", stereo44, Ima(2, 44100), std::nullopt },
        { "no encoding after a rate change", Pcm(16, 1, 22050), Ima(2, 44100), std::nullopt },
        { "no 24-bit destination", stereo44, Other(kWaveFormatPCM, 24, 2, 44100, 6), std::nullopt },
        { "unknown tag", Other(0x1234, 16, 2, 44100, 4), stereo44, std::nullopt },
        { "missing source", TVxWaveFormat {}, stereo44, std::nullopt },
        { "missing destination", stereo44, TVxWaveFormat {}, std::nullopt },
    };
    // A plan lists the format after each step, ending with the destination; an empty list copies,
    // and nullopt means no way exists. Decoding first goes to the source's PCM, so IMA at 22050 Hz
    // to stereo44 takes Pcm(16, 1, 22050) and then stereo44. CanConvert must agree with whether a
    // plan exists.
    for (const auto& c : cases) {
        EXPECT_EQ(PlanConversion(c.source, c.dest), c.steps) << c.name;
        EXPECT_EQ(CanConvert(c.source, c.dest), c.steps.has_value()) << c.name;
    }
}

TEST(VxACMFormats, AnUndecodableTagIsReportedAsUnreadable)
{
    const TVxWaveFormat unknown = Other(0x1234, 16, 2, 44100, 4);
    EXPECT_FALSE(CanDecode(unknown));
    EXPECT_FALSE(PCMFormatFor(unknown));
    // Each entry point refuses in its own way: the plain function returns null, while Open throws
    // with the tag shown in hex.
    EXPECT_EQ(OpenConversion(unknown, Pcm(16, 2, 44100), TVxConversionMode::NonRealTime, 4096), nullptr);
    EXPECT_THAT(
        [&] { TVxConversion::Open(unknown, Pcm(16, 2, 44100), TVxConversionMode::NonRealTime, 4096); },
        testing::ThrowsMessage<EVxACMError>(
            testing::HasSubstr("Unable to decode Unknown (format tag 1234h)")));
    // Encoding is refused even from PCM, and the message names the only destinations accepted.
    EXPECT_THAT(
        [&] { TVxConversion::Open(Pcm(16, 2, 44100), Ima(2, 44100), TVxConversionMode::RealTime, 4096); },
        testing::ThrowsMessage<EVxACMError>(testing::HasSubstr("only 8- or 16-bit PCM")));
}

// --- Chains -------------------------------------------------------------------------------------

TWaveData Constant8Bit(int frames, std::uint8_t value)
{
    // 8-bit PCM is unsigned with 128 as silence, so any value here is a constant offset from it.
    return { Pcm(8, 1, 11025), std::vector<std::uint8_t>(static_cast<std::size_t>(frames), value) };
}

TEST(VxACMConversion, SpreadsMonoToBothSidesAtFullLevelWhileChangingRateAndWidth)
{
    // One second at 11025 Hz becomes 44100 stereo frames, 88200 samples, give or take 8 at the
    // edges.
    const auto out = AsSamples(Convert(Constant8Bit(11025, 192), Pcm(16, 2, 44100), 4096, 4096));
    ASSERT_NEAR(static_cast<double>(out.size()), 2.0 * 44100, 8);
    // Away from the edges the resampled constant is the constant: (192 - 128) * 256.
    for (std::size_t i = 2000; i < out.size() - 2000; ++i)
        ASSERT_NEAR(out[i], 16384, 2) << i;
    // Interleaved left and right samples must be equal.
    for (std::size_t i = 0; i + 1 < out.size(); i += 2)
        ASSERT_EQ(out[i], out[i + 1]) << i;
}

TEST(VxACMConversion, FoldsStereoToMonoAsTheMean)
{
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 1000; ++i) {
        // Each frame is left 1000 and right -3000, written low byte first.
        for (const std::int16_t v : { std::int16_t(1000), std::int16_t(-3000) }) {
            data.push_back(static_cast<std::uint8_t>(v & 0xFF));
            data.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    const auto out = AsSamples(Convert({ Pcm(16, 2, 22050), data }, Pcm(16, 1, 22050), 4096, 4096));
    ASSERT_EQ(out.size(), 1000u);
    // (1000 + -3000) / 2 = -1000 for every frame.
    EXPECT_THAT(out, testing::Each(-1000));
}

TEST(VxACMConversion, CopiesFormatsThatDoNotDifferInWholeBlocks)
{
    TWaveData wave { Pcm(16, 2, 44100), {} };
    for (int i = 0; i < 4003; ++i)
        wave.data.push_back(static_cast<std::uint8_t>(i * 7));
    // This chain only checks that the requested block size is kept; 1000 is a multiple of the
    // 4-byte frame.
    const auto chain = TVxConversion::Open(wave.format, wave.format, TVxConversionMode::RealTime, 1000);
    EXPECT_EQ(chain->StepCount(), 0);
    EXPECT_EQ(chain->BlockBytes(), 1000);
    // Convert opens its own chain; feeding 333 and reading 50 bytes at a time splits frames
    // anywhere.
    const auto out = Convert(wave, wave.format, 333, 50);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), wave.data.begin()));
    EXPECT_EQ(out.size(), 4000u); // the three bytes of a partial frame carry no sample
}

TEST(VxACMConversion, RoundsTheBlockSizeDownToWholeSourceBlocksButKeepsOne)
{
    // A stereo IMA block here is 512 bytes: 4096 is eight whole blocks, 1500 rounds down to two
    // (1024), and 100 rises to one (512).
    EXPECT_EQ(TVxConversion::Open(Ima(2, 22050), Pcm(16, 2, 22050), TVxConversionMode::RealTime, 4096)
                  ->BlockBytes(),
        4096);
    EXPECT_EQ(TVxConversion::Open(Ima(2, 22050), Pcm(16, 2, 22050), TVxConversionMode::RealTime, 1500)
                  ->BlockBytes(),
        1024);
    EXPECT_EQ(
        TVxConversion::Open(Ima(2, 22050), Pcm(16, 2, 22050), TVxConversionMode::RealTime, 100)->BlockBytes(),
        512);
    // A zero block size is rejected outright.
    EXPECT_THROW(TVxConversion::Open(Ima(2, 22050), Pcm(16, 2, 22050), TVxConversionMode::RealTime, 0),
        std::invalid_argument);
}

class VxACMChain : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body as well.
        if (!HavePeers())
            GTEST_SKIP() << "ffmpeg and sox are needed";
        const std::string path = m_dir.File("ima.wav");
        // One second of a 300 Hz tone as mono 22050 Hz IMA ADPCM.
        const auto made
            = RunCommand("sox -n -r 22050 -c 1 -e ima-adpcm " + ShellQuote(path) + " synth 1 sine 300");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        m_wave = ReadWave(path);
        ASSERT_EQ(m_wave.format->wFormatTag, kWaveFormatIMAADPCM);
    }

    test::TempDir m_dir;
    TWaveData m_wave;
};

TEST_F(VxACMChain, DecodesAndResamplesInTwoSteps)
{
    const auto decoded = Convert(m_wave, PCMFormatFor(m_wave.format), 4096, 4096);
    const auto chain
        = TVxConversion::Open(m_wave.format, Pcm(16, 2, 44100), TVxConversionMode::RealTime, 4096);
    // One step decodes to 16-bit mono and the other changes rate and channels.
    EXPECT_EQ(chain->StepCount(), 2);
    const auto out = Convert(m_wave, Pcm(16, 2, 44100), 4096, 4096, TVxConversionMode::RealTime);
    // Doubling both rate and channels makes four times the decoded bytes, within 16 for the
    // resampler's edges.
    EXPECT_NEAR(static_cast<double>(out.size()), 4.0 * static_cast<double>(decoded.size()), 16);
    // Block sizes on either side do not change what comes out.
    EXPECT_TRUE(Convert(m_wave, Pcm(16, 2, 44100), 777, 300, TVxConversionMode::RealTime) == out);
}

TEST_F(VxACMChain, StartsAfreshAfterAReset)
{
    const auto whole = Convert(m_wave, PCMFormatFor(m_wave.format), 4096, 4096);
    const auto chain
        = TVxConversion::Open(m_wave.format, PCMFormatFor(m_wave.format), TVxConversionMode::RealTime, 4096);
    std::vector<std::uint8_t> buffer(1000);
    // A partial feed and read leave state inside the chain before the reset.
    chain->Write(std::span(m_wave.data).first(3000));
    ASSERT_GT(chain->Read(buffer), 0u);
    chain->Reset();
    // A seek back to the start: feed the whole file again.
    std::vector<std::uint8_t> out;
    std::size_t fed = 0;
    while (!chain->Finished() && !chain->Failed()) {
        if (const std::size_t n = chain->Read(buffer)) {
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        } else if (fed < m_wave.data.size()) {
            // Write may take less than offered; fed moves on by what it accepted.
            fed += chain->Write(
                std::span(m_wave.data).subspan(fed, std::min<std::size_t>(4096, m_wave.data.size() - fed)));
        } else {
            chain->EndOfSource();
        }
    }
    // After Reset the result equals a fresh chain's, so nothing from before the reset leaks into
    // it.
    EXPECT_TRUE(out == whole);
}

TEST_F(VxACMChain, EndsCleanlyOnATruncatedLastBlock)
{
    TWaveData cut = m_wave;
    // Cutting 100 bytes leaves the last block incomplete; Convert still requires Finished and not
    // Failed.
    cut.data.resize(cut.data.size() - 100);
    const auto out = Convert(cut, PCMFormatFor(cut.format), 4096, 4096);
    EXPECT_GT(out.size(), 0u);
}

TEST(VxACMConversion, FailsOnDataTheDecoderRefusesAndThenDeliversNothing)
{
    // Microsoft ADPCM names one of seven predictors at the start of each block; 200 is none.
    TWaveFormatEx h;
    h.wFormatTag = kWaveFormatMSADPCM;
    h.nChannels = 1;
    h.nSamplesPerSec = 22050;
    h.nBlockAlign = 256;
    h.wBitsPerSample = 4;
    h.nAvgBytesPerSec = 11155;
    const std::uint8_t extra[] = { 0xF4, 0x01, 7, 0, 0, 1, 0, 0, 0, 2, 0, 0xFF, 0, 0, 0, 0, 0xC0, 0, 0x40, 0,
        0xF0, 0, 0, 0, 0xCC, 1, 0x30, 0xFF, 0x88, 1, 0x18, 0xFF };
    const TVxWaveFormat format(h, extra);
    ASSERT_TRUE(CanDecode(format));
    const auto chain = TVxConversion::Open(format, PCMFormatFor(format), TVxConversionMode::RealTime, 4096);
    // Four 256-byte blocks; only the first has its predictor byte replaced.
    std::vector<std::uint8_t> block(1024, 0x11);
    block[0] = 200;
    chain->Write(block);
    std::vector<std::uint8_t> out(4096);
    // The bad block yields no output and marks the chain failed, with the format named in the
    // error.
    EXPECT_EQ(chain->Read(out), 0u);
    EXPECT_TRUE(chain->Failed());
    EXPECT_THAT(chain->ErrorText(), testing::HasSubstr("Microsoft ADPCM"));
    // Once failed, the chain delivers nothing even after the end is signalled.
    chain->EndOfSource();
    EXPECT_EQ(chain->Read(out), 0u);
}

TEST(VxACMConversion, NoiseInEveryCompressedFormatEndsWithoutHangingOrOverrunning)
{
    std::vector<TVxWaveFormat> formats = ACMChooserFormats(TVxEnumFormats::efAll, {});
    // Both MPEG formats are added because the chooser list offers neither.
    formats.push_back(Other(kWaveFormatMPEGLayer3, 0, 2, 44100, 1));
    formats.push_back(Other(kWaveFormatMPEG, 0, 1, 22050, 1));
    std::uint32_t seed = 12345;
    TWaveData noise;
    for (int i = 0; i < 20000; ++i) {
        // A fixed linear congruential generator makes the same 20000 bytes every run; each byte is
        // the top of the state.
        seed = seed * 1664525u + 1013904223u;
        noise.data.push_back(static_cast<std::uint8_t>(seed >> 24));
    }
    for (const auto& format : formats) {
        // Only compressed formats are fed noise.
        if (IsLibraryPCM(format))
            continue;
        noise.format = format;
        const auto chain = TVxConversion::Open(format, Pcm(16, 2, 44100), TVxConversionMode::RealTime, 4096);
        std::vector<std::uint8_t> buffer(4096);
        std::size_t fed = 0, produced = 0;
        // The guard keeps a decoder that never finishes from hanging the test, and the check below
        // then reports it. Each Write is offered all remaining noise and decides how much it
        // takes.
        for (int guard = 0; guard < 100000 && !chain->Finished() && !chain->Failed(); ++guard) {
            if (const std::size_t n = chain->Read(buffer))
                produced += n;
            else if (fed < noise.data.size())
                fed += chain->Write(std::span(noise.data).subspan(fed));
            else
                chain->EndOfSource();
        }
        EXPECT_TRUE(chain->Finished() || chain->Failed())
            << FormatTagName(format) << " " << WaveFormatString(format);
        // Even the densest format (GSM, 65 bytes for 320 frames) makes about 110 bytes per byte here.
        EXPECT_LT(produced, noise.data.size() * 200) << FormatTagName(format);
    }
}

// --- The component and the chooser lists ---------------------------------------------------------

TEST(VxACMComponent, IsPresentAsVersionTwoWithItsParts)
{
    TVxACM acm;
    EXPECT_TRUE(acm.ACMPresent());
    // The upper 16 bits hold the version with the major number in the high byte, as 0x0102 for
    // Version 1.02 below.
    EXPECT_GE(acm.Version() >> 16, 0x0200u);
    EXPECT_EQ(acm.NumCodecs(), 9);
    EXPECT_EQ(acm.NumConverters(), 1);
    EXPECT_EQ(acm.NumFilters(), 0);
    EXPECT_EQ(acm.NumDrivers(), 10);
    EXPECT_EQ(acm.Title(), "Select...");
    EXPECT_EQ(acm.EnumFormats(), TVxEnumFormats::efAll);
    EXPECT_EQ(EnumName(TVxEnumFormats::efRestrict), "efRestrict");
}

TEST(VxACMComponent, StartupMessageOnlyWhenMissingOrTooOld)
{
    // Nothing is shown when the component is present at its own version.
    EXPECT_EQ(ACMStartupMessage(true, ACMVersion()), "");
    EXPECT_EQ(ACMStartupMessage(false, 0), kACMNotInstalledText);
    // 0x01020000 reads as Version 1.02, below the 2.00 required.
    EXPECT_EQ(ACMStartupMessage(true, 0x01020000),
        "This application requires Version 2.00 or greater of the Audio Compression Manager (ACM). The "
        "version installed on this system is Version 1.02. Most features of this application will not be "
        "available.");
}

TEST(VxACMComponent, ChoosingReturnsTheChoiceAndCancellingReturnsFalse)
{
    TVxACM acm;
    acm.SetEnumFormats(TVxEnumFormats::efInput);
    TVxFormatChoice seen;
    int answer = 0;
    // The chooser sees the title, the current format and the offered list; returning 0 accepts,
    // and whatever it left in choice.format is taken.
    acm.SetChooser([&](TVxFormatChoice& choice) {
        seen = choice;
        choice.format = Pcm(8, 1, 22050);
        return answer;
    });
    TVxWaveFormat format = Pcm(16, 2, 44100);
    EXPECT_TRUE(acm.ChooseFormat(format, "Select Format"));
    EXPECT_EQ(seen.title, "Select Format");
    EXPECT_EQ(seen.format, Pcm(16, 2, 44100));
    // Twenty offers, the same count as the efInput list in the chooser tests.
    EXPECT_EQ(seen.formats.size(), 20u);
    // The choice is written back to the argument and also kept by the component.
    EXPECT_EQ(format, Pcm(8, 1, 22050));
    EXPECT_EQ(acm.Format(), Pcm(8, 1, 22050));

    answer = kACMChooseCancelled;
    TVxWaveFormat kept = Pcm(16, 1, 8000);
    EXPECT_FALSE(acm.ChooseFormat(kept, "Select Format"));
    // A cancel returns false and leaves the argument untouched.
    EXPECT_EQ(kept, Pcm(16, 1, 8000));

    // Any other answer is an error whose code appears in the message.
    answer = 11;
    EXPECT_THAT([&] { acm.ChooseFormat(kept, "x"); },
        testing::ThrowsMessage<EVxACMError>(testing::StrEq("acmFormatChoose failed with error 11")));
}

TEST(VxACMComponent, WithoutAChooserChoosingFails)
{
    TVxACM acm;
    TVxWaveFormat format;
    // With no chooser set, choosing throws with error 512.
    EXPECT_THAT([&] { acm.ChooseFormat(format, "Select..."); },
        testing::ThrowsMessage<EVxACMError>(testing::StrEq("acmFormatChoose failed with error 512")));
}

std::vector<std::uint16_t> Tags(const std::vector<TVxWaveFormat>& formats)
{
    std::vector<std::uint16_t> tags;
    // Only runs of equal tags collapse, so the result also checks that each tag's formats stand
    // together and in which order.
    for (const auto& f : formats)
        if (tags.empty() || tags.back() != f->wFormatTag)
            tags.push_back(f->wFormatTag);
    return tags;
}

TEST(VxACMChooser, OffersWhatEachRestrictionAllows)
{
    using E = TVxEnumFormats;
    const auto all = ACMChooserFormats(E::efAll, {});
    // The full list is grouped by tag in this order, and every offer can be decoded.
    EXPECT_EQ(Tags(all),
        (std::vector<std::uint16_t> { kWaveFormatPCM, kWaveFormatMSADPCM, kWaveFormatALaw, kWaveFormatMuLaw,
            kWaveFormatIMAADPCM, kWaveFormatGSM610 }));
    for (const auto& f : all)
        EXPECT_TRUE(CanDecode(f)) << FormatTagName(f) << " " << WaveFormatString(f);

    // For input only PCM is offered, running from 8-bit mono 8000 Hz to 16-bit stereo 48000 Hz.
    const auto input = ACMChooserFormats(E::efInput, Ima(1, 22050));
    ASSERT_EQ(input.size(), 20u); // 5 rates, 8 and 16 bits, mono and stereo
    EXPECT_EQ(input.front(), Pcm(8, 1, 8000));
    EXPECT_EQ(input.back(), Pcm(16, 2, 48000));
    EXPECT_TRUE(std::all_of(input.begin(), input.end(), [](const auto& f) { return IsLibraryPCM(f); }));

    // Output offers everything; converting from a decodable format offers the input list, and from
    // an undecodable one nothing.
    EXPECT_EQ(ACMChooserFormats(E::efOutput, {}), all);
    EXPECT_EQ(ACMChooserFormats(E::efConvert, Ima(1, 22050)), input);
    EXPECT_TRUE(ACMChooserFormats(E::efConvert, Other(0x1234, 16, 2, 44100, 4)).empty());
    // Suggest offers only the PCM the format is read as.
    EXPECT_EQ(ACMChooserFormats(E::efSuggest, Ima(1, 22050)), std::vector { Pcm(16, 1, 22050) });
    EXPECT_TRUE(ACMChooserFormats(E::efSuggest, Other(0x1234, 16, 2, 44100, 4)).empty());
    // Restrict keeps only the given format's tag.
    const auto ima = ACMChooserFormats(E::efRestrict, Ima(1, 22050));
    EXPECT_EQ(ima.size(), 8u); // 4 rates, mono and stereo
    EXPECT_EQ(Tags(ima), std::vector<std::uint16_t> { kWaveFormatIMAADPCM });
    // Without a given format the last three restrict nothing.
    for (const E e : { E::efConvert, E::efSuggest, E::efRestrict })
        EXPECT_EQ(ACMChooserFormats(e, {}), all) << EnumName(e);
}

TEST(VxACMChooser, ComponentReportsEveryOfferedFormat)
{
    TVxACM acm;
    acm.SetEnumFormats(TVxEnumFormats::efRestrict);
    std::vector<TVxWaveFormat> reported;
    // The handler is called once per offered format, with the component itself as sender.
    acm.OnFormatEnum = [&](TVxACM& sender, const TVxWaveFormat& f) {
        EXPECT_EQ(&sender, &acm);
        reported.push_back(f);
    };
    const auto offered = acm.ChooserFormats(Other(kWaveFormatALaw, 8, 1, 8000, 1));
    EXPECT_EQ(offered.size(), 10u);
    // Every offer is reported in the order returned, ten for this A-law format.
    EXPECT_EQ(reported, offered);
}

} // namespace
} // namespace vx
