/*
 * Decodes Microsoft ADPCM blocks and the IMA-style nibble streams into interleaved 16-bit samples,
 * and builds the matching wave formats. For Microsoft ADPCM, IsValidMSADPCMFormat and
 * MSADPCMBlockFrames check the format and size the blocks. DecodeMSADPCM then walks whole blocks,
 * and DecodeMSBlock seeds fresh per-channel state from each block header, so no state crosses
 * blocks. For the IMA-style tags, DecodeIMAStyle feeds each nibble to IMAStep, and the predictor
 * and step index persist in the caller's TVxIMAState across calls. Both decoders return the bytes
 * of 16-bit output they wrote and never write past dest.
 */
#include "core/VxADPCM.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vx {

// Step sizes are indexed by step index 0..88; Difference repeats the same list as a local array so
// it can run at compile time.
const std::array<std::int16_t, 89> kIMAStepTable = { 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28,
    31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279,
    307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878,
    2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493,
    10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767 };

// It is indexed by the 3-bit magnitude: magnitudes 0–3 lower the step index by 1, and 4–7 raise it
// by 2, 4, 6 or 8.
const std::array<std::int8_t, 8> kIMAIndexTable = { -1, -1, -1, -1, 2, 4, 6, 8 };

namespace {

constexpr std::int32_t Difference(int row, int magnitude)
{
    const int steps[89] = { 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50,
        55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408,
        449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272,
        2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442,
        11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767 };
    // For example, row 0 with magnitude 7 gives 15 × 7 / 8 = 13 with integer division.
    return (2 * magnitude + 1) * steps[row] / 8;
}

constexpr TVxIMADifferenceTable MakeTableB()
{
    TVxIMADifferenceTable table {};
    // Entries are laid out as row × 8 + magnitude, giving 89 × 8 entries, matching IMAStep's
    // lookup.
    for (int row = 0; row < 89; ++row)
        for (int m = 0; m < 8; ++m)
            table[static_cast<std::size_t>(row * 8 + m)] = Difference(row, m);
    return table;
}

constexpr TVxIMADifferenceTable MakeTableA()
{
    TVxIMADifferenceTable table {};
    for (int row = 0; row < 89; ++row)
        for (int m = 0; m < 8; ++m) {
            // Values above 32767 wrap modulo 65536; for example, row 88 with magnitude 7 gives 15
            // × 32767 / 8 = 61438, stored as -4098.
            const auto wrapped = static_cast<std::uint16_t>(Difference(row, m));
            table[static_cast<std::size_t>(row * 8 + m)] = static_cast<std::int16_t>(wrapped);
        }
    // The formula would give 0, 2, 4, 6, 7, 9, 11, 13 for row 0, so this row differs only at
    // magnitudes 4 to 6.
    constexpr std::int16_t kFirstRow[8] = { 0, 2, 4, 6, 8, 10, 12, 13 };
    for (int m = 0; m < 8; ++m)
        table[static_cast<std::size_t>(m)] = kFirstRow[m];
    return table;
}

std::uint16_t ReadWord(const std::uint8_t* p) noexcept
{
    // The data is little-endian: bytes 0x34, 0x12 read as 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::int16_t ReadShort(const std::uint8_t* p) noexcept
{
    return static_cast<std::int16_t>(ReadWord(p));
}

void PutWord(std::uint8_t* p, std::uint16_t value) noexcept
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

std::int16_t ClipTo16(std::int32_t x) noexcept
{
    // Out-of-range sums saturate, for example 40000 becomes 32767 and -40000 becomes -32768.
    return static_cast<std::int16_t>(std::clamp(x, -32768, 32767));
}

} // namespace

const TVxIMADifferenceTable kIMADifferenceTableA = MakeTableA();
const TVxIMADifferenceTable kIMADifferenceTableB = MakeTableB();

// Predictor pairs are scaled by 256; each channel's header byte in a block picks one pair.
const std::array<std::array<std::int16_t, 2>, 7> kMSADPCMCoefficients
    = { { { 256, 0 }, { 512, -256 }, { 0, 0 }, { 192, 64 }, { 240, 0 }, { 460, -208 }, { 392, -232 } } };

// Indexed by the 4-bit code and divided by 256, these factors scale the step after each sample;
// for example, 230 shrinks a step of 256 to 230.
const std::array<std::int16_t, 16> kMSADPCMAdaptation
    = { 230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230 };

// Microsoft ADPCM

namespace {

/// Frames a block of `blockAlign` bytes can hold: two from the header, two per byte of codes and
/// channel.
std::int32_t BlockCapacity(int blockAlign, int channels) noexcept
{
    // For example, 256 bytes mono gives 2 + 249 × 2 = 500 frames, and 512 bytes stereo gives 2 +
    // 498 × 2 / 2 = 500 frames.
    return 2 + (blockAlign - 7 * channels) * 2 / channels;
}

bool HasStandardCoefficients(std::span<const std::uint8_t> extra) noexcept
{
    // The extra bytes hold the frames-per-block word at offset 0, the coefficient count at 2, then
    // seven 16-bit pairs from offset 4.
    if (extra.size() < kMSADPCMExtraBytes || ReadWord(extra.data() + 2) != 7)
        return false;
    for (std::size_t i = 0; i < kMSADPCMCoefficients.size(); ++i) {
        const std::uint8_t* pair = extra.data() + 4 + 4 * i;
        if (ReadShort(pair) != kMSADPCMCoefficients[i][0]
            || ReadShort(pair + 2) != kMSADPCMCoefficients[i][1])
            return false;
    }
    return true;
}

/// One Microsoft ADPCM channel while a block is decoded.
struct TMSChannel {
    std::int32_t coefficient1 = 0;
    std::int32_t coefficient2 = 0;
    std::int32_t delta = 0;
    std::int32_t sample1 = 0;
    std::int32_t sample2 = 0;

    std::int16_t Decode(int code) noexcept
    {
        // For example, coefficients 512, -256 with samples 100, 80 predict (51200 − 20480) / 256 =
        // 120.
        const std::int32_t predicted = (sample1 * coefficient1 + sample2 * coefficient2) / 256;
        // Codes are 4-bit two's complement, so 15 becomes -1 and 8 becomes -8.
        const std::int32_t signedCode = code >= 8 ? code - 16 : code;
        const std::int16_t sample = ClipTo16(predicted + signedCode * delta);
        sample2 = sample1;
        sample1 = sample;
        // The adaptation factors reach 3.0: the step is held where it still fits 32 bits after
        // that growth, far above anything real data produces.
        delta
            = std::clamp(delta * kMSADPCMAdaptation[static_cast<std::size_t>(code)] / 256, 16, INT_MAX / 768);
        return sample;
    }
};

void DecodeMSBlock(const std::uint8_t* block, int channels, std::int32_t frames, std::int16_t* out) noexcept
{
    TMSChannel state[2];
    for (int ch = 0; ch < channels; ++ch) {
        // A header index above 6 is held to the last pair.
        const auto& pair = kMSADPCMCoefficients[std::min<std::size_t>(block[ch], 6)];
        state[ch].coefficient1 = pair[0];
        state[ch].coefficient2 = pair[1];
        // The header holds one index byte per channel, then delta, sample1 and sample2 as 16-bit
        // words, each grouped by channel.
        state[ch].delta = ReadShort(block + channels + 2 * ch);
        state[ch].sample1 = ReadShort(block + 3 * channels + 2 * ch);
        state[ch].sample2 = ReadShort(block + 5 * channels + 2 * ch);
    }
    std::int32_t written = 0;
    const std::int32_t total = frames * channels;
    // The header samples come out first, the older sample2 before sample1.
    for (int ch = 0; ch < channels && written < total; ++ch)
        out[written++] = static_cast<std::int16_t>(state[ch].sample2);
    for (int ch = 0; ch < channels && written < total; ++ch)
        out[written++] = static_cast<std::int16_t>(state[ch].sample1);
    const std::uint8_t* codes = block + 7 * channels;
    // Codes are taken high nibble first; written % channels alternates channels in stereo.
    for (std::int32_t n = 0; written < total; ++n) {
        const std::uint8_t byte = codes[n / 2];
        const int code = n % 2 == 0 ? byte >> 4 : byte & 15;
        out[written] = state[written % channels].Decode(code);
        ++written;
    }
}

} // namespace

bool IsValidMSADPCMFormat(const TVxWaveFormat& format)
{
    if (!format)
        return false;
    const auto& h = format.Header();
    if (h.wFormatTag != kWaveFormatMSADPCM || h.wBitsPerSample != 4 || (h.nChannels != 1 && h.nChannels != 2))
        return false;
    if (h.nBlockAlign < 7 * h.nChannels || !HasStandardCoefficients(format.Extra()))
        return false;
    // At least two frames are required, since the header alone supplies two.
    return ReadWord(format.Extra().data()) >= 2;
}

std::int32_t MSADPCMBlockFrames(const TVxWaveFormat& format)
{
    if (!IsValidMSADPCMFormat(format))
        return 0;
    const auto& h = format.Header();
    // Taking the smaller value keeps decoding inside the block even when the declared count is too
    // large.
    return std::min<std::int32_t>(ReadWord(format.Extra().data()), BlockCapacity(h.nBlockAlign, h.nChannels));
}

TVxWaveFormat BuildMSADPCMFormat(const TWaveFormatEx& pcm, int rate, int channels)
{
    if (rate <= 0)
        rate = static_cast<int>(pcm.nSamplesPerSec);
    if (channels <= 0)
        channels = pcm.nChannels;
    if ((channels != 1 && channels != 2) || rate <= 0 || rate > 1000000)
        return {};
    // For example, 44100 Hz stereo gives 44100 / 11000 = 4, and 4 × 256 × 2 = 2048; any rate up to
    // 11025 gives 256 per channel.
    const int blockAlign = rate > 11025 ? rate / 11000 * 256 * channels : 256 * channels;
    const int samplesPerBlock = (blockAlign - 7 * channels) * 8 / (4 * channels) + 2;
    const std::int64_t rawBytesPerSecond = std::int64_t { channels } * 4 * rate / 8;
    TWaveFormatEx header;
    header.wFormatTag = kWaveFormatMSADPCM;
    header.nChannels = static_cast<std::uint16_t>(channels);
    header.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    header.nAvgBytesPerSec = static_cast<std::uint32_t>(
        rawBytesPerSecond / blockAlign * 7 * channels + rawBytesPerSecond + 7 * channels);
    header.nBlockAlign = static_cast<std::uint16_t>(blockAlign);
    header.wBitsPerSample = 4;
    header.cbSize = kMSADPCMExtraBytes;
    std::array<std::uint8_t, kMSADPCMExtraBytes> extra {};
    PutWord(extra.data(), static_cast<std::uint16_t>(samplesPerBlock));
    PutWord(extra.data() + 2, static_cast<std::uint16_t>(kMSADPCMCoefficients.size()));
    for (std::size_t i = 0; i < kMSADPCMCoefficients.size(); ++i) {
        PutWord(extra.data() + 4 + 4 * i, static_cast<std::uint16_t>(kMSADPCMCoefficients[i][0]));
        PutWord(extra.data() + 6 + 4 * i, static_cast<std::uint16_t>(kMSADPCMCoefficients[i][1]));
    }
    return TVxWaveFormat(header, extra);
}

TVxWaveFormat BuildPCMFormatFromMSADPCM(const TWaveFormatEx& adpcm, int bits, int channels, int rate)
{
    // Zero or negative arguments fall back to 16 bits and the ADPCM header's channels and rate.
    return BuildPCMFormat(bits > 0 ? bits : 16, channels > 0 ? channels : adpcm.nChannels,
        rate > 0 ? rate : static_cast<int>(adpcm.nSamplesPerSec));
}

std::int32_t DecodeMSADPCM(
    const TVxWaveFormat& format, std::span<const std::uint8_t> source, std::span<std::int16_t> dest) noexcept
{
    const std::int32_t frames = MSADPCMBlockFrames(format);
    if (frames <= 0)
        return 0;
    const std::size_t channels = format->nChannels;
    const std::size_t blockBytes = format->nBlockAlign;
    const std::size_t blockSamples = static_cast<std::size_t>(frames) * channels;
    // Only whole blocks that fit both the source and the destination are decoded.
    const std::size_t blocks = std::min(source.size() / blockBytes, dest.size() / blockSamples);
    for (std::size_t b = 0; b < blocks; ++b)
        DecodeMSBlock(source.data() + b * blockBytes, static_cast<int>(channels), frames,
            dest.data() + b * blockSamples);
    return static_cast<std::int32_t>(blocks * blockSamples * 2);
}

// IMA-style formats

bool IsIMAStyleTag(std::uint16_t tag) noexcept
{
    return tag == kWaveFormatMediavisionADPCM || tag == kWaveFormatAntexADPCME
        || tag == kWaveFormatAntexDVIOKIADPCME;
}

std::int16_t IMAStep(
    TVxIMAChannelState& state, std::uint8_t code, const TVxIMADifferenceTable& table, bool clip) noexcept
{
    code &= 15;
    // Clamping keeps a corrupt step index inside the table.
    const int index = std::clamp(state.stepIndex, 0, 88);
    std::int32_t difference = table[static_cast<std::size_t>(index * 8 + (code & 7))];
    if (code & 8)
        difference = -difference;
    const std::int32_t sum = state.predictor + difference;
    // Clipping saturates, while the unclipped path wraps modulo 65536.
    state.predictor = clip ? ClipTo16(sum) : static_cast<std::int16_t>(static_cast<std::uint16_t>(sum));
    state.stepIndex = std::clamp(index + kIMAIndexTable[code & 7], 0, 88);
    state.code = code;
    return state.predictor;
}

std::int32_t DecodeIMAStyle(std::uint16_t tag, int channels, TVxIMAState& state,
    std::span<const std::uint8_t> source, std::span<std::int16_t> dest) noexcept
{
    if (!IsIMAStyleTag(tag) || (channels != 1 && channels != 2))
        return 0;
    const bool mediavision = tag == kWaveFormatMediavisionADPCM;
    const auto& table = mediavision ? kIMADifferenceTableA : kIMADifferenceTableB;
    const bool swappedPairs = !mediavision && channels == 2;
    // Each source byte yields two samples, so the destination bounds the bytes consumed.
    std::size_t bytes = std::min(source.size(), dest.size() / 2);
    // The count is rounded down to even only when the destination cuts the source short, so the
    // next call starts on a pair.
    if (swappedPairs && bytes < source.size())
        bytes &= ~std::size_t { 1 }; // never split a swapped pair between two calls
    auto& first = state.channel[0];
    // In mono both references name channel 0, so both nibbles advance one predictor.
    auto& second = state.channel[static_cast<std::size_t>(channels - 1)];
    std::int16_t* out = dest.data();
    for (std::size_t i = 0; i < bytes; ++i) {
        std::size_t at = i;
        // The Antex stereo forms store each pair of bytes swapped.
        if (swappedPairs)
            at = (i % 2 == 0 && i + 1 < bytes) ? i + 1 : (i % 2 == 1 ? i - 1 : i);
        const std::uint8_t byte = source[at];
        const std::uint8_t high = byte >> 4;
        const std::uint8_t low = byte & 15;
        // Mediavision stereo sends the low nibble to channel 0; every other case sends the high
        // nibble first.
        const bool lowFirst = mediavision && channels == 2;
        *out++ = IMAStep(first, lowFirst ? low : high, table, !mediavision);
        *out++ = IMAStep(second, lowFirst ? high : low, table, !mediavision);
    }
    // Each byte produces two 2-byte samples.
    return static_cast<std::int32_t>(bytes * 4);
}

} // namespace vx
