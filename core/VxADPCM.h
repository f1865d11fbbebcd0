#pragma once
// The built-in 4-bit ADPCM decoders (no encoder: ADPCM is only read) and the formats that go with
// them:
// - Microsoft ADPCM (tag 2): blocks of nBlockAlign bytes, each a header of 7 bytes per channel
//   followed by 4-bit codes, decoded with the seven standard coefficient pairs;
// - three IMA-style formats (tags 3, 51 and 518): a plain stream of 4-bit codes over the 89-step
//   IMA table, whose channel state carries from one call to the next.
// Decoders write signed 16-bit PCM (stereo frames left then right). They are pure functions of
// their arguments and the state passed in: no allocation, callable from any thread; hostile bytes
// give odd sound, never a fault.

#include "core/VxWaveFormat.h"

#include <array>
#include <cstdint>
#include <span>

namespace vx {

inline constexpr std::uint16_t kWaveFormatMSADPCM = 0x0002;
inline constexpr std::uint16_t kWaveFormatMediavisionADPCM = 0x0003; ///< 3: table A, 16-bit wrapping sum
inline constexpr std::uint16_t kWaveFormatAntexADPCME = 0x0033; ///< 51: table B, clipped sum
inline constexpr std::uint16_t kWaveFormatAntexDVIOKIADPCME = 0x0206; ///< 518: as 51

// Tables

/// The IMA/DVI step sizes, 89 steps from 7 to 32767.
extern const std::array<std::int16_t, 89> kIMAStepTable;
/// Step index change per code (its 3-bit magnitude): −1, −1, −1, −1, 2, 4, 6, 8.
extern const std::array<std::int8_t, 8> kIMAIndexTable;
/// A difference table: 89 rows (step index) of 8 entries (3-bit magnitude m), as row × 8 + m.
using TVxIMADifferenceTable = std::array<std::int32_t, 89 * 8>;
/// Table A (tag 3): the differences trunc((2m + 1) × step ÷ 8) stored modulo 2^16 as signed
/// 16-bit values (the sums of tag 3 wrap, so a wrapped entry adds exactly the true difference),
/// except its first row, which is 0, 2, 4, 6, 8, 10, 12, 13.
extern const TVxIMADifferenceTable kIMADifferenceTableA;
/// Table B (tags 51 and 518): trunc((2m + 1) × step ÷ 8) in full, up to 61438. The sums are
/// clipped to 16 bits, so a difference is never cut short before it is added: loud passages at
/// the top steps decode as the published IMA rule decodes them.
extern const TVxIMADifferenceTable kIMADifferenceTableB;

/// The seven standard coefficient pairs of Microsoft ADPCM (fixed point, 256 = 1.0).
extern const std::array<std::array<std::int16_t, 2>, 7> kMSADPCMCoefficients;
/// Microsoft ADPCM step adaptation per 4-bit code (fixed point, 256 = 1.0).
extern const std::array<std::int16_t, 16> kMSADPCMAdaptation;

// Microsoft ADPCM

/// The codec bytes after the format header: wSamplesPerBlock, wNumCoef, then the pairs.
inline constexpr int kMSADPCMExtraBytes = 32;

/// True for tag 2 with 4 bits, 1 or 2 channels, seven coefficient pairs equal to the standard
/// ones, and (so that decoding is sound) a block of at least one header per channel and at least
/// two frames per block.
bool IsValidMSADPCMFormat(const TVxWaveFormat& format);
/// Frames per block from the codec bytes, limited to what a block can hold; 0 for an invalid
/// format.
std::int32_t MSADPCMBlockFrames(const TVxWaveFormat& format);

/// The Microsoft ADPCM format for PCM of `pcm`'s rate and channels, unless `rate` or `channels`
/// (> 0) are given: nBlockAlign 256 × channels (for rates above 11025 Hz, (rate div 11000) × 256 ×
/// channels), wSamplesPerBlock and nAvgBytesPerSec from the block, cbSize 32 and the standard
/// pairs. Channels other than 1 or 2, or a rate ≤ 0, give a missing format.
TVxWaveFormat BuildMSADPCMFormat(const TWaveFormatEx& pcm, int rate = 0, int channels = 0);
/// The PCM format to decode `adpcm` into: `bits` (16 when 0), and the channels and rate of
/// `adpcm` unless given (> 0).
TVxWaveFormat BuildPCMFormatFromMSADPCM(
    const TWaveFormatEx& adpcm, int bits = 0, int channels = 0, int rate = 0);

/// Decodes the whole blocks of `source` that fit into `dest` (16-bit samples, MSADPCMBlockFrames ×
/// channels per block); a trailing partial block is left. Returns the bytes written (2 per
/// sample); 0 for a format that is not valid Microsoft ADPCM. A block header's coefficient index
/// above 6 uses the last pair.
// audio thread: no allocation, no blocking
std::int32_t DecodeMSADPCM(
    const TVxWaveFormat& format, std::span<const std::uint8_t> source, std::span<std::int16_t> dest) noexcept;

// IMA-style formats

/// One channel's decoder state: the last code, the step index (0..88) and the predicted sample.
struct TVxIMAChannelState {
    std::uint8_t code = 0;
    std::int32_t stepIndex = 0;
    std::int16_t predictor = 0;
};

/// Both channels' states; a stream decodes continuously when the same state is passed again.
struct TVxIMAState {
    std::array<TVxIMAChannelState, 2> channel;
};

/// True for the tags 3, 51 and 518.
bool IsIMAStyleTag(std::uint16_t tag) noexcept;

/// One code through one channel: the difference from `table` (A or B) for the step index and the
/// code's magnitude, negated by bit 3, added to the predictor (wrapping to 16 bits, or clipped
/// with `clip`), then the step index moved by kIMAIndexTable and kept within 0..88. Returns the
/// new sample.
std::int16_t IMAStep(
    TVxIMAChannelState& state, std::uint8_t code, const TVxIMADifferenceTable& table, bool clip) noexcept;

/// Decodes the codes of `source` (two per byte) for `tag` (3, 51 or 518) and `channels` (1 or 2)
/// into `dest`, one 16-bit sample per code; as many whole bytes as `dest` has room for.
///  - tag 3 mono: high nibble first; stereo: low nibble left, high nibble right; table A,
///    wrapping sums;
///  - tags 51 and 518 mono: high nibble first; stereo: high nibble left, low nibble right, the
///    bytes taken in the order 1, 0, 3, 2, ... (an odd last byte on its own); table B, clipped
///    sums.
/// Returns the bytes written; 0 for another tag or channel count.
// audio thread: no allocation, no blocking
std::int32_t DecodeIMAStyle(std::uint16_t tag, int channels, TVxIMAState& state,
    std::span<const std::uint8_t> source, std::span<std::int16_t> dest) noexcept;

} // namespace vx
