#pragma once
// The byte layout of a peak display data file (".SDD") and the pieces that read it without trusting
// it: header coding, the level pyramid's geometry, the validity test and the column reader that
// takes one entry per pixel column out of a level through a 64 KB window.
//
// File layout (all little-endian):
//   0   int32   version, always 2000
//   4   int32   frames of the wave when the file was built
//   8   uint32  the wave file's modification time, DOS date (high 16 bits) and time (low 16 bits)
//   12  uint32  L = bytes of the finest level = B entries × E bytes
//   16  int32   resolution value, 1
//   20  int32   reserved, 0
// then the levels: the level of 2^k entries (k = 0 .. n, B = 2^n) occupies bytes 24 + 2^k × E up
// to 24 + 2^(k+1) × E − 1, so the finest level is the last block of the file, the single entry of
// level 0 lies at 24 + E, and the E bytes at 24 are unused. The file is 24 + 2 × L bytes long.
// An entry (E = 4 mono, 8 stereo) holds signed 16-bit values: mono first, second; stereo first
// left, first right, second left, second right. First and second are the block's minimum and
// maximum in the order the signal reached them. 8-bit sources are stored as value × 256 XOR 8000h.
//
// Everything here is pure or works on a caller's byte source; callable from any thread (a window
// belongs to one thread at a time).

#include "core/VxError.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vx {

/// Failures of the display data: the text is "Unable to create Display Data" or "Could not read
/// Display Data"; the library text number is 0 (these texts have no number).
VX_DECLARE_ERROR(EVxDispDataError);

inline constexpr const char* kDispCreateText = "Unable to create Display Data";
inline constexpr const char* kDispReadText = "Could not read Display Data";
[[noreturn]] void RaiseDispCreateError();
[[noreturn]] void RaiseDispReadError();

inline constexpr std::int32_t kDispDataVersion = 2000;
inline constexpr std::int32_t kDispDataResolution = 1;
inline constexpr int kDispHeaderSize = 24;
/// Bytes of the read window of an open display data file.
inline constexpr int kDispWindowSize = 65536;

/// The header as stored (see the file layout above).
struct TVxDispHeader {
    std::int32_t version = kDispDataVersion;
    std::int32_t sampleCount = 0;
    std::uint32_t timeStamp = 0;
    std::uint32_t finestBytes = 0; ///< L
    std::int32_t resolution = kDispDataResolution;
    std::int32_t reserved = 0;

    friend bool operator==(const TVxDispHeader&, const TVxDispHeader&) = default;
};

std::array<std::uint8_t, kDispHeaderSize> EncodeDispHeader(const TVxDispHeader& header);
TVxDispHeader DecodeDispHeader(std::span<const std::uint8_t, kDispHeaderSize> bytes);

/// The geometry of the display data of a wave of `sampleCount` frames.
struct TVxDispLayout {
    std::int32_t sampleCount = 0; ///< frames of the wave (F)
    int channels = 1; ///< 1 or 2
    int levels = 0; ///< n: the finest level has 2^n entries

    int EntrySize() const noexcept { return channels == 2 ? 8 : 4; }
    /// B = 2^n, at least 1.
    std::int64_t Entries() const noexcept { return std::int64_t { 1 } << levels; }
    /// L = B × E.
    std::int64_t FinestBytes() const noexcept { return Entries() * EntrySize(); }
    /// 24 + 2 × L.
    std::int64_t FileSize() const noexcept { return kDispHeaderSize + 2 * FinestBytes(); }
    /// File offset of the first entry of the level of 2^k entries (0 ≤ k ≤ n).
    std::int64_t LevelOffset(int k) const noexcept
    {
        return kDispHeaderSize + (std::int64_t { 1 } << k) * EntrySize();
    }
    /// First frame covered by entry `j` of the level of 2^k entries: (j × F) div 2^k, so that block
    /// i of the finest level ends at frame (i × F) div B and the lengths differ by at most one.
    std::int64_t EntryStart(int k, std::int64_t j) const noexcept { return (j * sampleCount) >> k; }
};

/// The layout for a wave of `sampleCount` frames (≥ 0) at `sampleRate` frames per second with
/// `channels` channels (2 = stereo, anything else counts as mono): n is the integer part of
/// log2(duration in ms ÷ resolution) with duration = (sampleCount + 1) ÷ rate × 1000, computed
/// exactly in integers; n is at least 0 and at most what keeps L within 2^31 bytes (never reached
/// by a processable wave). A rate below 1 counts as 1.
TVxDispLayout DispLayout(std::int32_t sampleCount, std::int32_t sampleRate, int channels);
/// The size estimate of a wave's display data: 2^n × 2 × E bytes.
std::int64_t DispSizeEstimate(const TVxDispLayout& layout);

/// What a display data file is checked against: the wave's layout and its file's time stamp.
struct TVxDispExpectation {
    TVxDispLayout layout;
    std::uint32_t timeStamp = 0;
};

/// The outcome of the validity test; only Valid may be read.
enum class TVxDispState {
    Valid,
    Missing, ///< no file, or it cannot be opened
    ShortHeader, ///< fewer than 24 bytes
    BadVersion, ///< version ≠ 2000
    OtherLength, ///< built for another sample count
    Stale, ///< built for another time stamp of the wave
    BadResolution, ///< resolution ≠ 1
    BadLayout, ///< L is not B × E of the wave (also catches an L that is no power of two × E)
    Truncated, ///< the file is shorter than 24 + 2 × L bytes
};

/// A short English name of `state` ("valid", "stale", ...).
const char* DispStateName(TVxDispState state) noexcept;

/// The validity test of a file of `fileSize` bytes whose first 24 bytes decode to `header`.
/// L is compared with the layout before the size, so a crafted L never leads a reader past the end
/// of the file or of the level it asks for.
TVxDispState CheckDispHeader(
    const TVxDispHeader& header, std::int64_t fileSize, const TVxDispExpectation& expected);

/// Reads up to dst.size() bytes of a display data file at `offset`; returns the bytes read (fewer
/// at the end of the source) or -1 on failure.
using TVxDispReadAt = std::function<std::int64_t(std::int64_t offset, std::span<std::uint8_t> dst)>;

/// The 64 KB read window over a display data file: file bytes [Position(), Position() + length).
/// The buffer moves from one open file to another when handles are recycled.
class TVxDispWindow {
public:
    TVxDispWindow()
        : m_bytes(kDispWindowSize)
    {
    }

    /// The `size` (≤ 64 KB) bytes at `offset`, reloading the window from `offset` on when they lie
    /// outside it; nullptr when the source holds fewer than `size` bytes there or fails. The
    /// pointer is valid until the next Fetch or Invalidate.
    const std::uint8_t* Fetch(std::int64_t offset, int size, const TVxDispReadAt& readAt);
    /// Marks the window empty (position -1).
    void Invalidate() noexcept;
    std::int64_t Position() const noexcept { return m_position; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::int64_t m_position = -1;
    std::size_t m_length = 0;
};

/// The level a display of virtual width `width` (≥ 1) reads: k = integer part of log2(width + 0.5),
/// held to the layout's levels.
int DispLevelForWidth(const TVxDispLayout& layout, std::int32_t width) noexcept;

/// The entry of the level of 2^k entries that covers the first frame of pixel column `column` of
/// a display `width` columns wide: the last entry whose first frame is not after the column's
/// first frame (column × F) div width.
std::int64_t DispEntryForColumn(
    const TVxDispLayout& layout, int k, std::int64_t column, std::int32_t width) noexcept;

/// Fills `peaks` (4 values per column: first left, first right, second left, second right; mono
/// entries give their values to both channels) for the columns firstColumn .. firstColumn +
/// columns − 1 of a display `width` columns wide from the level DispLevelForWidth chooses.
/// Columns at or beyond `width` are left as they are. The caller has checked the file against
/// `layout` (CheckDispHeader) and gives at least 4 × columns values. EVxDispDataError "Could not
/// read Display Data" when the source ends early or fails.
void ReadDispLevel(const TVxDispLayout& layout, TVxDispWindow& window, const TVxDispReadAt& readAt,
    std::int32_t firstColumn, std::int32_t columns, std::int32_t width, std::span<std::int16_t> peaks);

/// 8-bit sample value (0 .. 255) in the 16-bit range: value × 256 XOR 8000h, so 128 becomes 0.
constexpr std::int16_t DispValueFrom8Bit(int value) noexcept
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((value * 256) ^ 0x8000));
}

/// One entry of `channels` channels reduced from two adjacent entries of the next finer level: the
/// minimum/maximum rule of FindPCMMinMax applied to both entries as 16-bit data. `first`,
/// `second` and `out` hold 2 (mono) or 4 (stereo) values; `out` may be `first`.
void ReduceDispEntries(
    int channels, const std::int16_t* first, const std::int16_t* second, std::int16_t* out) noexcept;

} // namespace vx
