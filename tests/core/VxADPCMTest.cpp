/*
 * Tests the ADPCM support functions. These build and check Microsoft ADPCM formats and hold the
 * IMA step and difference tables. They also take single IMA steps, decode the nibble orders of the
 * IMA-style tags and decode Microsoft ADPCM blocks. Decoders are checked against values worked by
 * hand, against a step-by-step reference built on IMAStep, and against piece-wise decoding of the
 * same bytes. When ffmpeg is installed, parameterized tests encode a sine and full-scale noise in
 * mono and stereo and require the decoders to match ffmpeg's own decoding sample for sample.
 */
#include "core/VxADPCM.h"

#include "tests/support/TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace vx {
namespace {

const TWaveFormatEx kPCM44Stereo { kWaveFormatPCM, 2, 44100, 176400, 4, 16, 0 };
const TWaveFormatEx kPCM11Mono { kWaveFormatPCM, 1, 11025, 22050, 2, 16, 0 };

TEST(VxADPCMFormat, MicrosoftFormatFollowsTheBlockRules)
{
    // Rate and channels of 0 take the PCM format's values. The byte rate is r + 21 × 7 × channels
    // + 7 × channels with r = rate × channels / 2: the third case, 22050 Hz mono, gives 11025 +
    // 147 + 7 = 11179. Frames per block are (blockAlign − 7 × channels) × 2 / channels + 2, e.g.
    // (2048 − 14) × 2 / 2 + 2 = 2036.
    struct Case {
        const TWaveFormatEx& pcm;
        int rate, channels;
        std::uint16_t blockAlign, samplesPerBlock;
        std::uint32_t bytesPerSecond;
    };
    const Case cases[] = {
        { kPCM44Stereo, 0, 0, 2048, 2036, 44408 }, // r = 44100: 21 × 7 × 2 + r + 14
        { kPCM11Mono, 0, 0, 256, 500, 5666 }, // r = 5512: 21 × 7 + r + 7
        { kPCM11Mono, 22050, 0, 512, 1012, 11179 },
        { kPCM44Stereo, 0, 1, 1024, 2036, 22204 },
    };
    for (const auto& c : cases) {
        const auto format = BuildMSADPCMFormat(c.pcm, c.rate, c.channels);
        ASSERT_TRUE(IsValidMSADPCMFormat(format));
        EXPECT_EQ(format->nBlockAlign, c.blockAlign);
        EXPECT_EQ(MSADPCMBlockFrames(format), c.samplesPerBlock);
        EXPECT_EQ(format->nAvgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(format->wBitsPerSample, 4);
        EXPECT_EQ(format->cbSize, 32);
        ASSERT_EQ(format.Extra().size(), 32u);
        EXPECT_EQ(format.Extra()[2], 7); // wNumCoef
        EXPECT_EQ(format.Extra()[24], 460 & 0xFF); // sixth pair (460, -208)
    }
    // Three channels cannot be built; the result tests false.
    EXPECT_FALSE(BuildMSADPCMFormat(kPCM11Mono, 0, 3));
}

TEST(VxADPCMFormat, OnlyTheStandardCoefficientsCountAsMicrosoftADPCM)
{
    const auto good = BuildMSADPCMFormat(kPCM44Stereo);
    // Copies the valid extra bytes and writes one 16-bit little-endian word at offset at: 0 holds
    // frames per block, 2 the pair count, 4 onward the pairs.
    auto withWord = [&](std::size_t at, std::uint16_t value) {
        auto extra = std::vector<std::uint8_t>(good.Extra().begin(), good.Extra().end());
        extra[at] = static_cast<std::uint8_t>(value);
        extra[at + 1] = static_cast<std::uint8_t>(value >> 8);
        return TVxWaveFormat(good.Header(), extra);
    };
    EXPECT_TRUE(IsValidMSADPCMFormat(good));
    EXPECT_FALSE(IsValidMSADPCMFormat(withWord(4, 257))); // first pair changed
    EXPECT_FALSE(IsValidMSADPCMFormat(withWord(2, 6))); // six pairs
    EXPECT_FALSE(IsValidMSADPCMFormat(withWord(0, 1))); // one frame per block
    auto header = good.Header();
    header.nChannels = 3;
    EXPECT_FALSE(IsValidMSADPCMFormat(TVxWaveFormat(header, good.Extra())));
    header = good.Header();
    header.wBitsPerSample = 8;
    EXPECT_FALSE(IsValidMSADPCMFormat(TVxWaveFormat(header, good.Extra())));
    // Twenty extra bytes are too few for seven four-byte pairs after the two leading words.
    EXPECT_FALSE(IsValidMSADPCMFormat(TVxWaveFormat(good.Header(), good.Extra().first(20))));
    EXPECT_FALSE(IsValidMSADPCMFormat(TVxWaveFormat()));

    // Without overrides the PCM format keeps the header's channels and rate at 16 bits.
    const auto pcm = BuildPCMFormatFromMSADPCM(good.Header());
    EXPECT_EQ(pcm, BuildPCMFormat(16, 2, 44100));
    EXPECT_EQ(BuildPCMFormatFromMSADPCM(good.Header(), 8, 1, 22050), BuildPCMFormat(8, 1, 22050));
}

TEST(VxADPCMTables, StepAndDifferenceTablesHoldTheirRules)
{
    EXPECT_EQ(kIMAStepTable.front(), 7);
    EXPECT_EQ(kIMAStepTable[88], 32767);
    // Each entry should be (2m + 1) × step / 8 for row row and magnitude m; the last is 15 × 32767
    // / 8 = 61438, beyond int16. Table B holds the exact values, table A only their low 16 bits,
    // and row 0 of table A is checked against the literal values below instead.
    for (int row = 0; row < 89; ++row)
        for (int m = 0; m < 8; ++m) {
            const int exact = (2 * m + 1) * kIMAStepTable[static_cast<std::size_t>(row)] / 8;
            const auto at = static_cast<std::size_t>(row * 8 + m);
            ASSERT_EQ(kIMADifferenceTableB[at], exact) << row << " " << m;
            if (row > 0) {
                ASSERT_EQ(static_cast<std::uint16_t>(kIMADifferenceTableA[at]), exact & 0xFFFF)
                    << row << " " << m;
            }
        }
    const std::int16_t firstRows[24]
        = { 0, 2, 4, 6, 8, 10, 12, 13, 1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 10, 12, 14, 16 };
    EXPECT_TRUE(std::equal(std::begin(firstRows), std::end(firstRows), kIMADifferenceTableA.begin()));
    EXPECT_EQ(kIMADifferenceTableA[88 * 8 + 7], -4098); // 61438 stored in 16 bits
    EXPECT_EQ(kIMADifferenceTableB[88 * 8 + 7], 61438); // in full: the sum is clipped instead
}

TEST(VxADPCMIMA, StepIndexStaysWithinItsRange)
{
    // Codes of magnitude below 4 lower the index, and it stops at 0.
    TVxIMAChannelState state;
    for (std::uint8_t code : { 0, 3, 11 })
        IMAStep(state, code, kIMADifferenceTableB, true);
    EXPECT_EQ(state.stepIndex, 0);
    state.stepIndex = 85;
    // Code 7 would carry the index past 88, so it is held there; code 15, the same magnitude,
    // leaves it at 88 too.
    IMAStep(state, 7, kIMADifferenceTableB, true);
    EXPECT_EQ(state.stepIndex, 88);
    IMAStep(state, 15, kIMADifferenceTableB, true);
    EXPECT_EQ(state.stepIndex, 88);
    EXPECT_EQ(state.code, 15);
    state.stepIndex = 300; // a hostile start state is brought into range first
    IMAStep(state, 0, kIMADifferenceTableB, true);
    // 300 is first clamped to 88, then code 0 lowers it by one.
    EXPECT_EQ(state.stepIndex, 87);
}

TEST(VxADPCMIMA, TableBSumsClipAndTableASumsWrap)
{
    // Fields are code, step index and predictor. At index 88, code 7's difference is 61438, so
    // table B clips 30000 + 61438 to 32767.
    TVxIMAChannelState clipped { 0, 88, 30000 };
    EXPECT_EQ(IMAStep(clipped, 7, kIMADifferenceTableB, true), 32767);
    TVxIMAChannelState full { 0, 82, -21731 }; // step 18500: the whole difference 34687 is added
    EXPECT_EQ(IMAStep(full, 7, kIMADifferenceTableB, true), 12956);
    TVxIMAChannelState wrapped { 0, 88, 30000 };
    EXPECT_EQ(
        IMAStep(wrapped, 7, kIMADifferenceTableA, false), static_cast<std::int16_t>(30000 + 61438 - 65536));
    TVxIMAChannelState down { 0, 88, -30000 };
    // Code 15 has the sign bit set, so the difference is subtracted and −30000 − 61438 clips to
    // −32768.
    EXPECT_EQ(IMAStep(down, 15, kIMADifferenceTableB, true), -32768);
}

/// What DecodeIMAStyle must give: the codes taken in `order` (pairs of byte index and high
/// nibble), alternating channels for stereo.
std::vector<std::int16_t> Expected(const std::vector<std::uint8_t>& bytes,
    const std::vector<std::pair<int, bool>>& order, int channels, const TVxIMADifferenceTable& table,
    bool clip)
{
    // Feeds the codes to IMAStep exactly in the given order with one state per channel, even
    // positions to channel 0 and odd to channel 1 in stereo, so only the nibble selection differs
    // from DecodeIMAStyle.
    TVxIMAChannelState state[2];
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint8_t byte = bytes[static_cast<std::size_t>(order[i].first)];
        const std::uint8_t code = order[i].second ? byte >> 4 : byte & 15;
        out.push_back(IMAStep(state[channels == 2 ? i % 2 : 0], code, table, clip));
    }
    return out;
}

TEST(VxADPCMIMA, EachTagAndChannelCountTakesItsNibbleOrder)
{
    // Five bytes give ten codes: 10 samples, 20 bytes.
    const std::vector<std::uint8_t> bytes = { 0x17, 0x9C, 0x42, 0xF0, 0x3B };
    struct Case {
        std::uint16_t tag;
        int channels;
        std::vector<std::pair<int, bool>> order;
        bool tableA;
    };
    // Tag 3 reads the high nibble first in mono but the low first in stereo, with table A
    // unclipped. Tags 51 and 518 read the high nibble first with table B clipped, and 518 in
    // stereo swaps each byte pair, leaving the unpaired fifth byte in place.
    const Case cases[] = {
        { 3, 1,
            { { 0, true }, { 0, false }, { 1, true }, { 1, false }, { 2, true }, { 2, false }, { 3, true },
                { 3, false }, { 4, true }, { 4, false } },
            true },
        { 3, 2,
            { { 0, false }, { 0, true }, { 1, false }, { 1, true }, { 2, false }, { 2, true }, { 3, false },
                { 3, true }, { 4, false }, { 4, true } },
            true },
        { 51, 1,
            { { 0, true }, { 0, false }, { 1, true }, { 1, false }, { 2, true }, { 2, false }, { 3, true },
                { 3, false }, { 4, true }, { 4, false } },
            false },
        { 518, 2,
            { { 1, true }, { 1, false }, { 0, true }, { 0, false }, { 3, true }, { 3, false }, { 2, true },
                { 2, false }, { 4, true }, { 4, false } },
            false },
    };
    for (const auto& c : cases) {
        TVxIMAState state;
        std::vector<std::int16_t> out(10);
        ASSERT_EQ(DecodeIMAStyle(c.tag, c.channels, state, bytes, out), 20) << c.tag;
        EXPECT_EQ(out,
            Expected(bytes, c.order, c.channels, c.tableA ? kIMADifferenceTableA : kIMADifferenceTableB,
                !c.tableA))
            << c.tag << " " << c.channels;
    }
    TVxIMAState state;
    std::vector<std::int16_t> out(10);
    // An unknown tag, or three channels, decodes nothing.
    EXPECT_EQ(DecodeIMAStyle(0x11, 1, state, bytes, out), 0);
    EXPECT_EQ(DecodeIMAStyle(3, 3, state, bytes, out), 0);
}

TEST(VxADPCMIMA, StateCarriesAcrossCallsAndSwappedPairsAreNeverSplit)
{
    std::vector<std::uint8_t> bytes(41);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 73 + 5);
    for (const std::uint16_t tag : { 3, 51 }) {
        TVxIMAState whole;
        std::vector<std::int16_t> expected(82);
        DecodeIMAStyle(tag, 2, whole, bytes, expected);
        TVxIMAState pieces;
        std::vector<std::int16_t> got;
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::vector<std::int16_t> part(7); // room for three bytes: only two are taken in the swapped form
            const auto written = DecodeIMAStyle(tag, 2, pieces, std::span(bytes).subspan(at), part);
            ASSERT_GT(written, 0);
            got.insert(got.end(), part.begin(), part.begin() + written / 2);
            // Each source byte yields two 2-byte samples, so written / 4 is the number of bytes
            // used; the next call resumes there with the state carried in pieces.
            at += static_cast<std::size_t>(written / 4);
        }
        EXPECT_EQ(got, expected) << tag;
    }
}

/// A Microsoft ADPCM mono block: predictor 0 (1.0, 0.0), delta 16, samples 100 then 50, codes.
std::vector<std::uint8_t> MonoBlock(std::vector<std::uint8_t> codes)
{
    // Header layout: predictor index byte, then 16-bit little-endian delta, first sample and
    // second sample.
    std::vector<std::uint8_t> block = { 0, 16, 0, 100, 0, 50, 0 };
    block.insert(block.end(), codes.begin(), codes.end());
    return block;
}

TEST(VxADPCMMicrosoft, DecodesBlocksByThePublishedRule)
{
    const auto standard = BuildMSADPCMFormat(kPCM11Mono);
    auto header = standard.Header();
    // A 7-byte mono header plus two code bytes holding four codes.
    header.nBlockAlign = 9;
    auto extra = std::vector<std::uint8_t>(standard.Extra().begin(), standard.Extra().end());
    extra[0] = 6; // two frames from the header and four codes
    extra[1] = 0;
    const TVxWaveFormat format(header, extra);
    ASSERT_EQ(MSADPCMBlockFrames(format), 6);
    // Codes 7, 8 (−8), 0, 15 (−1). Prediction = sample1 (coefficients 256, 0).
    // 100 + 7 × 16 = 212, delta 16 × 614 / 256 = 38; 212 − 8 × 38 = −92, delta 38 × 768 / 256 = 114;
    // −92 + 0, delta 114 × 230 / 256 = 102; −92 − 102 = −194, delta 102 × 230 / 256 = 91.
    auto source = MonoBlock({ 0x78, 0x0F });
    source.insert(source.end(), { 1, 2, 3 }); // a partial block is left
    std::vector<std::int16_t> dest(12, 1);
    // dest has room for two blocks, but only one is whole, so 6 samples (12 bytes) are written and
    // the rest keep their 1s; the header's second sample, 50, comes out before the first, 100.
    EXPECT_EQ(DecodeMSADPCM(format, source, dest), 12);
    EXPECT_EQ(dest, (std::vector<std::int16_t> { 50, 100, 212, -92, -92, -194, 1, 1, 1, 1, 1, 1 }));
    // No room for a whole block: nothing.
    EXPECT_EQ(DecodeMSADPCM(format, source, std::span(dest).first(5)), 0);
}

TEST(VxADPCMMicrosoft, HostileHeadersDecodeWithoutFault)
{
    const auto format = BuildMSADPCMFormat(kPCM11Mono);
    // The mono 11025 Hz format has 256-byte blocks of 500 frames, so one block fills dest exactly:
    // 1000 bytes.
    std::vector<std::uint8_t> block(256, 0x77); // every code +7: the step keeps growing
    block[0] = 200; // coefficient index beyond the table
    // Delta bytes 0xFF, 0x7F make 32767, the largest positive 16-bit value.
    block[1] = 0xFF;
    block[2] = 0x7F;
    std::vector<std::int16_t> dest(500);
    EXPECT_EQ(DecodeMSADPCM(format, block, dest), 1000);
    EXPECT_EQ(dest.back(), 32767);
    // A plain PCM header is not a Microsoft ADPCM format, so nothing is decoded.
    EXPECT_EQ(DecodeMSADPCM(TVxWaveFormat(kPCM11Mono), block, dest), 0);
}

// Interoperability: ffmpeg writes the files and decodes them; both decodings must agree exactly.

struct WaveImage {
    TVxWaveFormat format;
    std::vector<std::uint8_t> data;
};

/// The "fmt " and "data" chunks of a small RIFF WAVE image.
WaveImage ParseWave(const std::vector<std::uint8_t>& bytes)
{
    WaveImage wave;
    auto read32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // Skips the 12-byte RIFF/WAVE header and walks chunks; a size running past the image is cut to
    // what remains, and odd-sized chunks are followed by one pad byte.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
            bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        const std::size_t size = std::min<std::size_t>(read32(at + 4), bytes.size() - at - 8);
        const auto body = std::span(bytes).subspan(at + 8, size);
        if (id == "fmt ")
            wave.format = TVxWaveFormat::FromBytes(body);
        else if (id == "data")
            wave.data.assign(body.begin(), body.end());
        at += 8 + size + (size & 1);
    }
    return wave;
}

/// Channels and the lavfi source: a quiet sine, and full-scale noise that drives the steps to
/// their top and the sums into clipping.
class FfmpegPeer : public ::testing::TestWithParam<std::tuple<int, const char*>> {
protected:
    void SetUp() override
    {
        if (!test::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    int Channels() const { return std::get<0>(GetParam()); }

    /// Encodes 0.2 s of the test's source in `codec` with the test's channel count; returns the
    /// file's wave and ffmpeg's own decoding as 16-bit samples.
    std::pair<WaveImage, std::vector<std::int16_t>> Encode(const std::string& codec)
    {
        const std::string wav = dir.File(codec + ".wav");
        const std::string raw = dir.File(codec + ".raw");
        // The first run renders 0.2 s of the lavfi source at 22050 Hz into the WAV file; the
        // second, run only if the first succeeds, decodes it to raw signed 16-bit little-endian
        // samples.
        const auto made = test::RunCommand("ffmpeg -v error -y -f lavfi -i "
            + test::ShellQuote(std::get<1>(GetParam())) + " -ac " + std::to_string(Channels())
            + " -ar 22050 -c:a " + codec + " " + test::ShellQuote(wav) + " && ffmpeg -v error -y -i "
            + test::ShellQuote(wav) + " -f s16le " + test::ShellQuote(raw));
        EXPECT_EQ(made.exitCode, 0) << made.output;
        const auto pcm = test::ReadBytes(raw);
        std::vector<std::int16_t> samples(pcm.size() / 2);
        std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
        return { ParseWave(test::ReadBytes(wav)), samples };
    }

    test::TempDir dir;
};

TEST_P(FfmpegPeer, MicrosoftADPCMDecodesAsFfmpegDecodesIt)
{
    const auto [wave, reference] = Encode("adpcm_ms");
    ASSERT_TRUE(IsValidMSADPCMFormat(wave.format));
    ASSERT_EQ(wave.format->nChannels, Channels());
    // Spare room so that space never stops the last whole block from decoding; the result is then
    // cut to the bytes actually written.
    std::vector<std::int16_t> decoded(reference.size() + 4096);
    const auto bytes = DecodeMSADPCM(wave.format, wave.data, decoded);
    decoded.resize(static_cast<std::size_t>(bytes / 2));
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(decoded, reference);
}

/// IMA ADPCM (tag 0x11) blocks rewritten into the code stream of tag 51: its header sample comes
/// first, the state starts from its header, and its codes (low nibble first; stereo in groups of
/// eight per channel) are repacked high nibble first, stereo as left/right pairs with swapped bytes.
std::vector<std::int16_t> DecodeIMAWavThroughTag51(const WaveImage& wave)
{
    const int channels = wave.format->nChannels;
    const std::size_t block = wave.format->nBlockAlign;
    std::vector<std::int16_t> out;
    for (std::size_t at = 0; at + block <= wave.data.size(); at += block) {
        const std::uint8_t* b = wave.data.data() + at;
        TVxIMAState state;
        for (int ch = 0; ch < channels; ++ch) {
            // Each channel's block header is four bytes: 16-bit little-endian predictor, step
            // index, and a byte not read here; the predictor is also the block's first output
            // sample.
            state.channel[ch].predictor = static_cast<std::int16_t>(b[4 * ch] | (b[4 * ch + 1] << 8));
            state.channel[ch].stepIndex = b[4 * ch + 2];
            out.push_back(state.channel[ch].predictor);
        }
        std::vector<std::uint8_t> codes[2];
        // In stereo, codes come in runs of four bytes (eight codes) per channel, alternating, so
        // (i − 8) / 4 % 2 picks the channel; each byte's low nibble is the earlier code.
        for (std::size_t i = 4 * channels; i < block; ++i) {
            const int ch = channels == 2 ? static_cast<int>((i - 8) / 4 % 2) : 0;
            codes[ch].push_back(b[i] & 15);
            codes[ch].push_back(b[i] >> 4);
        }
        std::vector<std::uint8_t> stream;
        if (channels == 1) {
            for (std::size_t i = 0; i + 1 < codes[0].size(); i += 2)
                stream.push_back(static_cast<std::uint8_t>(codes[0][i] << 4 | codes[0][i + 1]));
        } else {
            // One byte per left/right pair with the left code high, then each two bytes swapped
            // into tag 51's stereo order.
            for (std::size_t i = 0; i < codes[0].size(); ++i)
                stream.push_back(static_cast<std::uint8_t>(codes[0][i] << 4 | codes[1][i]));
            for (std::size_t i = 0; i + 1 < stream.size(); i += 2)
                std::swap(stream[i], stream[i + 1]);
        }
        std::vector<std::int16_t> part(stream.size() * 2);
        // The header's state carries through, and part holds two samples per stream byte.
        const auto written = DecodeIMAStyle(kWaveFormatAntexADPCME, channels, state, stream, part);
        out.insert(out.end(), part.begin(), part.begin() + written / 2);
    }
    return out;
}

TEST_P(FfmpegPeer, TableBDecodesImaAdpcmAsFfmpegDecodesIt)
{
    const auto [wave, reference] = Encode("adpcm_ima_wav");
    ASSERT_EQ(wave.format->wFormatTag, 0x11);
    ASSERT_EQ(wave.format->nChannels, Channels());
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(DecodeIMAWavThroughTag51(wave), reference);
}

INSTANTIATE_TEST_SUITE_P(Sources, FfmpegPeer,
    ::testing::Combine(::testing::Values(1, 2),
        ::testing::Values("sine=frequency=440:duration=0.2", "anoisesrc=d=0.2:c=white:a=1:seed=5")),
    [](const auto& info) {
        // Gives instance names such as MonoSine and StereoNoise.
        return std::string(std::get<0>(info.param) == 1 ? "Mono" : "Stereo")
            + (std::string(std::get<1>(info.param)).starts_with("sine") ? "Sine" : "Noise");
    });

} // namespace
} // namespace vx
