/*
 * Tests the ADPCM converter as a pull stage between a byte source and a consumer buffer. The
 * fixture links a ByteSource as the converter's input. Feed swaps in a wave format and bytes, and
 * PullAll opens, starts, drains and closes the converter in requests of a chosen size. The tests
 * check the PCM format the converter announces for each source format. They also check that
 * decoded output matches the decoding functions called directly, whatever the request size, and
 * that a disabled or non-decoding converter hands on its source unchanged.
 */
#include "core/VxADCvt.h"

#include "core/VxPCMSup.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace vx {
namespace {

/// A producer handing out fixed bytes in whatever sizes are asked for.
class ByteSource : public TVxDSPComponent {
public:
    ByteSource()
        : TVxDSPComponent(TVxPorts::Output)
    {
    }

    // Copies as many unread bytes as the request allows and reports whether any remain, so the
    // last call may be short. With 3000 bytes and 1024-byte requests the calls give 1024, 1024 and
    // 952, and only the third clears moreBuffers; with no bytes the first call gives nothing and
    // ends the stream.
    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override
    {
        const std::size_t n = std::min<std::size_t>(buffer.dwBufferLength, bytes.size() - at);
        std::memcpy(buffer.lpData, bytes.data() + at, n);
        buffer.dwBytesRecorded = static_cast<std::uint32_t>(n);
        at += n;
        moreBuffers = at < bytes.size();
    }

    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
};

// Deterministic pseudo-random bytes from a fixed seed, so the reference decoding and the converter
// see the same input on every run; each byte is bits 16 to 23 of the running state.
std::vector<std::uint8_t> Noise(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

/// A source linked to a converter, with a consumer's buffer.
class ConverterTest : public ::testing::Test {
protected:
    ConverterTest() { converter.SetInput(&source); }

    void Feed(const TVxWaveFormat& format, std::vector<std::uint8_t> bytes)
    {
        source.bytes = std::move(bytes);
        source.at = 0;
        // The converter's announced format follows the source format set here, as the format test
        // checks after each Feed.
        source.SetPWaveFormat(format);
    }

    /// Pulls everything in pieces of `request` bytes; checks that the end is reported once.
    std::vector<std::uint8_t> PullAll(std::uint32_t request)
    {
        // Open and Start precede the first BufferLoad and Stop and Close follow the last, so
        // PullAll can run again on the same fixture after the source is rewound.
        converter.Open();
        converter.Start();
        std::vector<std::uint8_t> out;
        bool more = true;
        while (more) {
            consumer->RequestBytes(request);
            converter.BufferLoad(*consumer, more);
            out.insert(out.end(), consumer->lpData, consumer->lpData + consumer->dwBytesRecorded);
            // A piece shorter than the request must be the last one.
            if (consumer->dwBytesRecorded < request) {
                EXPECT_FALSE(more);
            }
        }
        converter.Stop();
        converter.Close();
        return out;
    }

    ByteSource source;
    TVxADPCMConverter converter;
    TVxWaveBufferBlock consumer { 8192 };
};

TEST_F(ConverterTest, AnnouncesThePCMFormatOfWhatItDecodes)
{
    // Decoding is announced as PCM with the source's channels and rate at the converter's bit
    // length, 16 until SetBitLength changes it.
    const auto ms = BuildMSADPCMFormat(TWaveFormatEx { kWaveFormatPCM, 2, 22050, 88200, 4, 16, 0 });
    Feed(ms, {});
    EXPECT_TRUE(converter.Converting());
    EXPECT_EQ(converter.PWaveFormat(), BuildPCMFormat(16, 2, 22050));
    converter.SetBitLength(TVxBits::b8Bit);
    EXPECT_EQ(converter.PWaveFormat(), BuildPCMFormat(8, 2, 22050));
    converter.SetEnabled(false);
    EXPECT_FALSE(converter.Converting());
    EXPECT_EQ(converter.PWaveFormat(), ms);
    converter.SetEnabled(true);

    TWaveFormatEx antex { kWaveFormatAntexDVIOKIADPCME, 1, 8000, 4000, 1, 4, 0 };
    Feed(TVxWaveFormat(antex), {});
    // 8 bits because the SetBitLength call above stays in force after re-enabling and a new Feed.
    EXPECT_EQ(converter.PWaveFormat(), BuildPCMFormat(8, 1, 8000));

    // Formats it does not decode pass on as they are.
    const TWaveFormatEx others[]
        = { { kWaveFormatPCM, 1, 8000, 16000, 2, 16, 0 }, { 0x11, 1, 8000, 4055, 256, 4, 0 } };
    for (const auto& header : others) {
        Feed(TVxWaveFormat(header), {});
        EXPECT_FALSE(converter.Converting());
        EXPECT_EQ(converter.PWaveFormat(), TVxWaveFormat(header));
    }
    auto extra = std::vector<std::uint8_t>(ms.Extra().begin(), ms.Extra().end());
    // Extra bytes from offset 4 hold the coefficient pairs, four bytes each, so byte 8 starts the
    // second pair; any non-standard pair stops decoding.
    extra[8] = 1; // second pair changed
    Feed(TVxWaveFormat(ms.Header(), extra), {});
    EXPECT_FALSE(converter.Converting());
}

TEST_F(ConverterTest, TagThreeIsADPCMOnlyAtFourBits)
{
    Feed(TVxWaveFormat(TWaveFormatEx { kWaveFormatMediavisionADPCM, 2, 44100, 44100, 1, 4, 0 }), {});
    EXPECT_TRUE(converter.Converting());
    EXPECT_NO_THROW(converter.Open());
    converter.Close();

    for (const std::uint16_t bits : { 32, 64 }) {
        const auto align = static_cast<std::uint16_t>(bits / 8 * 2);
        const TVxWaveFormat ieeeFloat(
            TWaveFormatEx { kWaveFormatMediavisionADPCM, 2, 44100, 44100u * align, align, bits, 0 });
        Feed(ieeeFloat, Noise(4096));
        EXPECT_FALSE(converter.Converting()) << bits;
        // Open must throw for these formats and leave the converter closed.
        try {
            converter.Open();
            ADD_FAILURE() << bits << "-bit float opened";
        } catch (const EVxADPCMError& error) {
            EXPECT_STREQ(error.what(), "Unable to convert to destination format");
        }
        EXPECT_FALSE(converter.Opened());
    }
}

TEST_F(ConverterTest, MicrosoftADPCMComesOutAsWholeBlocksDecodeInAnyRequestSize)
{
    const auto ms = BuildMSADPCMFormat(TWaveFormatEx { kWaveFormatPCM, 2, 22050, 88200, 4, 16, 0 });
    const auto bytes = Noise(ms->nBlockAlign * 9 + 100); // a partial block at the end is dropped
    // Room for 9 whole blocks of stereo frames; DecodeMSADPCM returns bytes written, two per
    // sample, and ignores the trailing 100 bytes.
    std::vector<std::int16_t> expected(9 * static_cast<std::size_t>(MSADPCMBlockFrames(ms)) * 2);
    ASSERT_EQ(DecodeMSADPCM(ms, bytes, expected), static_cast<std::int32_t>(expected.size() * 2));
    Feed(ms, bytes);
    // A 6-byte request is far smaller than one decoded block, so each block must be handed out
    // over many calls.
    for (const std::uint32_t request : { 4096u, 1000u, 6u }) {
        source.at = 0;
        const auto out = PullAll(request);
        ASSERT_EQ(out.size(), expected.size() * 2) << request;
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size()), 0) << request;
    }
}

TEST_F(ConverterTest, BlocksLargerThanTheSourceBlockStillDecode)
{
    const auto ms = BuildMSADPCMFormat(TWaveFormatEx { kWaveFormatPCM, 2, 99000, 396000, 4, 16, 0 });
    // By the frame rule the format tests check, (4608 − 14) × 2 / 2 + 2 = 4596 frames per block,
    // 18384 bytes of output, more than one 8192-byte request takes.
    ASSERT_EQ(ms->nBlockAlign, 4608);
    const auto bytes = Noise(2 * 4608);
    std::vector<std::int16_t> expected(2 * static_cast<std::size_t>(MSADPCMBlockFrames(ms)) * 2);
    DecodeMSADPCM(ms, bytes, expected);
    Feed(ms, bytes);
    const auto out = PullAll(8192);
    ASSERT_EQ(out.size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size()), 0);
}

TEST_F(ConverterTest, IMAStyleStreamsDecodeContinuouslyAcrossSourceBlocks)
{
    const auto bytes = Noise(10001);
    for (const std::uint16_t tag : { kWaveFormatMediavisionADPCM, kWaveFormatAntexADPCME }) {
        TVxIMAState state;
        std::vector<std::int16_t> expected(2 * bytes.size());
        DecodeIMAStyle(tag, 2, state, bytes, expected);
        // Block align 1 makes each byte its own source block, so decoder state must carry across
        // blocks and requests.
        Feed(TVxWaveFormat(TWaveFormatEx { tag, 2, 11025, 11025, 1, 4, 0 }), bytes);
        const auto out = PullAll(3000);
        ASSERT_EQ(out.size(), expected.size() * 2);
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size()), 0) << tag;
    }
}

TEST_F(ConverterTest, EightBitOutputIsTheSixteenBitDecodingNarrowed)
{
    const auto bytes = Noise(5000);
    TVxIMAState state;
    std::vector<std::int16_t> wide(2 * bytes.size());
    DecodeIMAStyle(kWaveFormatAntexADPCME, 1, state, bytes, wide);
    std::vector<std::uint8_t> expected(wide.size());
    // The last argument is the 16-bit data's size in bytes, two per sample.
    ConvertPCMBits(8, expected.data(), 16, wide.data(), static_cast<std::int32_t>(wide.size() * 2));
    converter.SetBitLength(TVxBits::b8Bit);
    Feed(TVxWaveFormat(TWaveFormatEx { kWaveFormatAntexADPCME, 1, 11025, 5513, 1, 4, 0 }), bytes);
    EXPECT_EQ(PullAll(4096), expected);
}

TEST_F(ConverterTest, DisabledConverterPassesTheSourceBytesThrough)
{
    const auto bytes = Noise(3000);
    converter.SetEnabled(false);
    Feed(TVxWaveFormat(TWaveFormatEx { kWaveFormatAntexADPCME, 1, 11025, 5513, 1, 4, 0 }), bytes);
    EXPECT_EQ(PullAll(1024), bytes);
}

} // namespace
} // namespace vx
