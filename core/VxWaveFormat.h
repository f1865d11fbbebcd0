#pragma once
// The wave format record every audio module speaks (the RIFF "fmt " chunk body), the owned copy
// that components keep, the format routines and the conversions between bytes, frames and
// milliseconds. Everything here is plain data and pure functions, callable from any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vx {

inline constexpr std::uint16_t kWaveFormatPCM = 0x0001;

#pragma pack(push, 1)
/// The 18-byte header of a wave format as stored in files: tag, channels, frames per second,
/// bytes per second, bytes per block (frame for PCM), bits per sample, count of extra bytes that
/// follow the header (0 for PCM). Packed: copy a field before binding a reference to it.
struct TWaveFormatEx {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormatEx) == 18);

/// An owned wave format: the header plus its `cbSize` extra bytes (codec data such as the ADPCM
/// coefficient table). A default-constructed value is the "missing format". Copies are deep, so a
/// component's private copy never changes under it.
class TVxWaveFormat {
public:
    TVxWaveFormat() = default;
    /// Copies the header and `extra`; cbSize becomes extra.size() (0 for PCM, whose extra bytes
    /// are dropped as the copy rule says).
    explicit TVxWaveFormat(const TWaveFormatEx& header, std::span<const std::uint8_t> extra = {});

    /// Parses a stored format body (a "fmt " chunk): fewer than 16 bytes gives a missing format;
    /// 16 bytes is an old-style header with cbSize 0; extra bytes beyond the body are cut to what
    /// is there.
    static TVxWaveFormat FromBytes(std::span<const std::uint8_t> bytes);

    bool IsMissing() const noexcept { return !m_present; }
    explicit operator bool() const noexcept { return m_present; }

    const TWaveFormatEx& Header() const noexcept { return m_header; }
    TWaveFormatEx& Header() noexcept { return m_header; }
    const TWaveFormatEx* operator->() const noexcept { return &m_header; }
    TWaveFormatEx* operator->() noexcept { return &m_header; }
    const TWaveFormatEx& operator*() const noexcept { return m_header; }

    std::span<const std::uint8_t> Extra() const noexcept { return m_extra; }
    /// The stored form: 18-byte header followed by the extra bytes (WaveFormatSize bytes).
    std::vector<std::uint8_t> Bytes() const;

    friend bool operator==(const TVxWaveFormat& a, const TVxWaveFormat& b);

private:
    bool m_present = false;
    alignas(4) TWaveFormatEx m_header; // aligned so its 32-bit fields may be bound by reference
    std::vector<std::uint8_t> m_extra;
};

// Format routines. A missing format is allowed where the routine says so.

/// 18 for PCM (whatever cbSize holds), otherwise 18 + cbSize.
int WaveFormatSize(const TWaveFormatEx& format);
/// An owned copy of exactly WaveFormatSize bytes; for PCM cbSize is 0 in the copy. `extra` holds the
/// bytes that follow the header; when it is shorter than cbSize the copy keeps what is there and
/// its cbSize says so.
TVxWaveFormat CopyWaveFormat(const TWaveFormatEx& format, std::span<const std::uint8_t> extra = {});
/// Name of the format tag from the tag table; "Unknown" for unlisted tags and a missing format.
/// Tag 3 is "IEEE Float" for 32 and 64 bits per sample, "Mediavision's ADPCM" otherwise.
std::string FormatTagName(const TVxWaveFormat& format);
/// One-line description such as "44.100 kHz, 16 Bit, Stereo" (rate, effective bits per sample and
/// channel, channels); "Unknown" for a missing format. The decimal separator comes from the
/// locale named by LC_ALL, LC_NUMERIC or LANG, and the list separator is ";" where that is ","
/// and "," otherwise; when no locale can be read the previous call's separators are kept ("," and
/// "." at first). Thread safe.
std::string WaveFormatString(const TVxWaveFormat& format);
/// True only for PCM with 8 or 16 bits, 1 or 2 channels and 4000..100000 frames per second.
bool IsValidPCMFormat(const TVxWaveFormat& format);
/// Fills `format` as PCM of the given bits, channels and rate.
void BuildPCMFormat(TVxWaveFormat& format, int bits, int channels, int rate);
TVxWaveFormat BuildPCMFormat(int bits, int channels, int rate);

// Unit conversions between bytes, frames and milliseconds, rounded half away from zero. The owners
// of formats never pass a zero rate; should one slip through, the conversion gives 0 instead of
// stopping the program. Quotients beyond 32 bits keep their low 32 bits.

std::int32_t BytesToSamples(const TWaveFormatEx& format, std::int32_t bytes);
/// Rounded up to a whole block.
std::int32_t SamplesToBytes(const TWaveFormatEx& format, std::int32_t samples);
std::int32_t BytesToTime(const TWaveFormatEx& format, std::int32_t bytes);
/// Rounded up to a whole block.
std::int32_t TimeToBytes(const TWaveFormatEx& format, std::int32_t ms);
std::int32_t SamplesToTime(const TWaveFormatEx& format, std::int32_t samples);
std::int32_t TimeToSamples(const TWaveFormatEx& format, std::int32_t ms);
/// One frame in bytes, rounded up to the block alignment.
std::int32_t BlockBytes(const TWaveFormatEx& format);
/// `bytes` rounded up (toward +∞) to a whole number of blocks of nBlockAlign bytes; unchanged when
/// nBlockAlign is 0.
std::int32_t RoundUpToBlock(const TWaveFormatEx& format, std::int32_t bytes);

/// The conversions of an open file: with `exactByteRate` 0 they are the ones above; otherwise
/// bytes × rate ÷ exactByteRate (and the reverse, rounded up to block), rounded half to even;
/// results beyond the 32-bit range are held at its ends.
std::int32_t BytesToSamples(const TWaveFormatEx& format, double exactByteRate, std::int32_t bytes);
std::int32_t SamplesToBytes(const TWaveFormatEx& format, double exactByteRate, std::int32_t samples);

} // namespace vx
