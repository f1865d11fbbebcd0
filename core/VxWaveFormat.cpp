/*
 * Holds a wave format as a header plus its codec extra bytes and converts it to and from its
 * stored byte form; PCM formats keep no extra bytes. Free functions name a format's tag, describe
 * it as text using the user's locale separators, check and build plain PCM formats, and convert
 * between bytes, samples and milliseconds. Conversions that yield bytes round up to whole blocks.
 * A zero divisor gives 0, or the input unchanged, instead of a division.
 */
#include "core/VxWaveFormat.h"

#include "core/VxMulDiv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <limits>
#include <locale.h>
#include <mutex>

namespace vx {

namespace {

constexpr std::size_t kHeaderBytes = sizeof(TWaveFormatEx);
constexpr std::size_t kOldHeaderBytes = 16; // a header stored without cbSize

bool IsPCM(const TWaveFormatEx& format)
{
    return format.wFormatTag == kWaveFormatPCM;
}

// Divisions by a zero rate or block alignment would stop the program; such formats only come from
// broken files, and 0 is the harmless answer for every unit.
std::int32_t SafeMulDivRound(std::int32_t a, std::uint32_t b, std::uint32_t c)
{
    // For example, a header with nAvgBytesPerSec 0 makes BytesToTime return 0 rather than divide.
    if (c == 0)
        return 0;
    return MulDivRound(a, static_cast<std::int32_t>(b), static_cast<std::int32_t>(c));
}

std::int32_t RoundToInt32(double value)
{
    const double rounded = std::nearbyint(value); // ties to even under the default mode
    // A NaN becomes 0, and values out of range, infinities included, clamp to the int32 limits so
    // the cast stays defined.
    if (std::isnan(rounded))
        return 0;
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(rounded, kLow, kHigh));
}

} // namespace

TVxWaveFormat::TVxWaveFormat(const TWaveFormatEx& header, std::span<const std::uint8_t> extra)
    : m_present(true)
    , m_header(header)
{
    // PCM carries no extra bytes, so any that are given are dropped and cbSize ends up 0.
    if (IsPCM(header))
        extra = {};
    // cbSize is 16-bit, so extra beyond 65535 bytes is cut off rather than letting the count wrap.
    extra = extra.first(std::min<std::size_t>(extra.size(), std::numeric_limits<std::uint16_t>::max()));
    m_extra.assign(extra.begin(), extra.end());
    m_header.cbSize = static_cast<std::uint16_t>(m_extra.size());
}

TVxWaveFormat TVxWaveFormat::FromBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kOldHeaderBytes)
        return {};
    // An old-style header without cbSize reads as cbSize 0.
    std::uint8_t raw[kHeaderBytes] = {};
    std::memcpy(raw, bytes.data(), std::min(bytes.size(), kHeaderBytes));
    TWaveFormatEx header;
    std::memcpy(&header, raw, kHeaderBytes);
    // Extra bytes are taken only after a full header and are limited both by cbSize and by the
    // bytes actually present.
    const auto extra = bytes.subspan(std::min(bytes.size(), kHeaderBytes));
    return TVxWaveFormat(header, extra.first(std::min<std::size_t>(extra.size(), header.cbSize)));
}

std::vector<std::uint8_t> TVxWaveFormat::Bytes() const
{
    if (!m_present)
        return {};
    TWaveFormatEx header = m_header;
    const bool withExtra = !IsPCM(header);
    // PCM is always written with cbSize 0 and no extra bytes, matching what the constructor keeps.
    header.cbSize = withExtra ? static_cast<std::uint16_t>(m_extra.size()) : 0;
    std::vector<std::uint8_t> bytes(kHeaderBytes);
    std::memcpy(bytes.data(), &header, kHeaderBytes);
    if (withExtra)
        bytes.insert(bytes.end(), m_extra.begin(), m_extra.end());
    return bytes;
}

bool operator==(const TVxWaveFormat& a, const TVxWaveFormat& b)
{
    if (a.m_present != b.m_present)
        return false;
    // Two missing formats compare equal. Present ones compare by their written bytes, so the
    // header fields, cbSize and the extra bytes must all match.
    return !a.m_present || a.Bytes() == b.Bytes();
}

int WaveFormatSize(const TWaveFormatEx& format)
{
    // PCM ignores cbSize, so a PCM header with a nonzero cbSize still counts as a bare header.
    return static_cast<int>(kHeaderBytes) + (IsPCM(format) ? 0 : format.cbSize);
}

TVxWaveFormat CopyWaveFormat(const TWaveFormatEx& format, std::span<const std::uint8_t> extra)
{
    // Never reads beyond the extra bytes that exist, even when cbSize claims more.
    return TVxWaveFormat(format, extra.first(std::min<std::size_t>(extra.size(), format.cbSize)));
}

std::string FormatTagName(const TVxWaveFormat& format)
{
    struct TagName {
        std::uint16_t tag;
        const char* name;
    };
    // Searched from the top: the first matching row wins.
    static constexpr TagName kNames[] = {
        { 0x0000, "Unknown" },
        { 0x0001, "PCM" },
        { 0x020C, "PCM 32" },
        { 0x0002, "Microsoft ADPCM" },
        { 0x0003, "Mediavision's ADPCM" },
        { 0x0005, "IBM CVSD" },
        { 0x0006, "CCITT A-Law" },
        { 0x0007, "CCITT mu-Law" },
        { 0x0010, "OKI ADPCM" },
        { 0x0011, "IMA ADPCM" },
        { 0x0011, "DVI ADPCM" },
        { 0x0012, "Mediaspace's ADPCM" },
        { 0x0013, "Sierra's ADPCM" },
        { 0x0014, "CCITT G.723 ADPCM" },
        { 0x0015, "Digisound DIGISTD" },
        { 0x0016, "Digisound DIGIFIX" },
        { 0x0017, "Dialogic OKI ADPCM" },
        { 0x0020, "Yamaha ADPCM" },
        { 0x0021, "Sonarc" },
        { 0x0022, "DSP Group's Truespeech" },
        { 0x0023, "Echo SC1" },
        { 0x0024, "Audiofile AF36" },
        { 0x0025, "Audio Processing Technology" },
        { 0x0026, "Audiofile AF10" },
        { 0x0030, "Dolby AC2" },
        { 0x0209, "Dolby AC2" },
        { 0x0031, "GSM 6.10" },
        { 0x0033, "Antex ADPCME" },
        { 0x0039, "CS IMA ADPCM" },
        { 0x0040, "CCITT G.721 ADPCM" },
        { 0x0050, "MPEG 1" },
        { 0x0055, "MPEG Layer-3" },
        { 0x0200, "Creative's ADPCM" },
        { 0x1001, "Olivetti's ADPCM" },
        { 0x0204, "CDI-C" },
        { 0x0205, "CDI-B" },
        { 0x0206, "Antex-DVI-OKI ADPCME" },
        { 0xFFFF, "*DEVELOPMENT ONLY TAG*" },
    };
    if (!format)
        return "Unknown";
    // Tag 3 is shared: today's files use it for IEEE floating-point samples of 32 or 64 bits.
    constexpr std::uint16_t kTagIeeeFloat = 0x0003;
    // Checked before the table, so tag 3 with any other sample size still gets the table's row
    // name for tag 3.
    if (format->wFormatTag == kTagIeeeFloat && (format->wBitsPerSample == 32 || format->wBitsPerSample == 64))
        return "IEEE Float";
    for (const auto& row : kNames)
        if (row.tag == format->wFormatTag)
            return row.name;
    return "Unknown";
}

namespace {

// Used until a locale's radix character can be read: a comma between list items, a dot for
// decimals.
struct Separators {
    std::string list = ",";
    std::string decimal = ".";
    std::string localeName; // the locale last asked for; asking again would give the same answer
};

const char* LocaleNameFromEnvironment()
{
    // LC_ALL overrides LC_NUMERIC, which overrides LANG; empty values are skipped.
    for (const char* variable : { "LC_ALL", "LC_NUMERIC", "LANG" }) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return nullptr;
}

// Reads the separators of the user's locale into `separators`; what cannot be read keeps its
// previous value. Regional settings that write decimals with a comma separate lists with ";".
void ReadSeparators(Separators& separators)
{
    const char* name = LocaleNameFromEnvironment();
    if (name == nullptr || name == separators.localeName)
        return;
    // The name is recorded before newlocale runs, so a locale that fails to load is not tried
    // again until the name changes.
    separators.localeName = name;
    // Only the numeric category is needed; a name the system cannot load leaves the separators
    // unchanged.
    const locale_t locale = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return;
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    if (radix != nullptr && *radix != '\0') {
        // The radix is copied into a std::string because the pointer belongs to the locale that is
        // freed below.
        separators.decimal = radix;
        // Example: a radix of "," gives the list separator ";", so the text reads "44,100 kHz; 16
        // Bit; Stereo".
        separators.list = separators.decimal == "," ? ";" : ",";
    }
    freelocale(locale);
}

Separators CurrentSeparators()
{
    static std::mutex mutex;
    static Separators last; // the last values read are the defaults of the next call
    const std::lock_guard lock(mutex);
    ReadSeparators(last);
    return last;
}

} // namespace

std::string WaveFormatString(const TVxWaveFormat& format)
{
    if (!format)
        return "Unknown";
    const Separators separators = CurrentSeparators();
    const TWaveFormatEx& f = *format;
    // Effective bits per sample and channel; a broken header without rate or channels gives 0.
    const std::uint64_t bits = f.nSamplesPerSec == 0 || f.nChannels == 0
        ? 0
        : std::uint64_t { f.nAvgBytesPerSec } * 8 / f.nSamplesPerSec / f.nChannels;
    const char* list = separators.list.c_str();
    char text[160];
    // The rate splits into kHz and a three-digit, zero-padded remainder. For example, 44100 Hz
    // stereo at 176400 bytes per second gives "44.100 kHz, 16 Bit, Stereo", and 22050 Hz gives
    // "22.050 kHz".
    if (f.nChannels == 1 || f.nChannels == 2)
        std::snprintf(text, sizeof text, "%u%s%.03u kHz%s %llu Bit%s %s", f.nSamplesPerSec / 1000,
            separators.decimal.c_str(), f.nSamplesPerSec % 1000, list, static_cast<unsigned long long>(bits),
            list, f.nChannels == 1 ? "Mono" : "Stereo");
    else
        std::snprintf(text, sizeof text, "%u%s%.03u kHz%s %llu Bit%s %u Channels", f.nSamplesPerSec / 1000,
            separators.decimal.c_str(), f.nSamplesPerSec % 1000, list, static_cast<unsigned long long>(bits),
            list, static_cast<unsigned>(f.nChannels));
    return text;
}

bool IsValidPCMFormat(const TVxWaveFormat& format)
{
    if (!format)
        return false;
    const TWaveFormatEx& f = *format;
    // Only 8- or 16-bit PCM, mono or stereo, at 4000 to 100000 samples per second passes; both
    // rate limits are inclusive.
    return IsPCM(f) && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16)
        && (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec >= 4000 && f.nSamplesPerSec <= 100000;
}

void BuildPCMFormat(TVxWaveFormat& format, int bits, int channels, int rate)
{
    format = BuildPCMFormat(bits, channels, rate);
}

TVxWaveFormat BuildPCMFormat(int bits, int channels, int rate)
{
    TWaveFormatEx header;
    header.wFormatTag = kWaveFormatPCM;
    header.nChannels = static_cast<std::uint16_t>(channels);
    header.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    header.wBitsPerSample = static_cast<std::uint16_t>(bits);
    // Bytes per frame: 16 bits stereo gives 16*2/8 = 4, and 8 bits mono gives 1.
    header.nBlockAlign = static_cast<std::uint16_t>(bits * channels / 8);
    // The average rate follows from the block size: 4 bytes at 44100 Hz gives 176400.
    header.nAvgBytesPerSec = header.nBlockAlign * header.nSamplesPerSec;
    header.cbSize = 0;
    return TVxWaveFormat(header);
}

std::int32_t RoundUpToBlock(const TWaveFormatEx& format, std::int32_t bytes)
{
    // A zero block alignment leaves the count unrounded.
    const std::int64_t align = format.nBlockAlign;
    if (align == 0)
        return bytes;
    // Ceiling division, so a negative count that is already whole blocks stays as it is (a
    // division cut toward zero would move -8 to -4 with 4-byte blocks).
    const std::int64_t blocks = bytes >= 0 ? (bytes + align - 1) / align : -(-std::int64_t { bytes } / align);
    return static_cast<std::int32_t>(blocks * align);
}

std::int32_t BytesToSamples(const TWaveFormatEx& format, std::int32_t bytes)
{
    // Uses the average byte rate, not the block size: 176400 bytes at 44100 Hz and 176400 bytes
    // per second give 44100 samples.
    return SafeMulDivRound(bytes, format.nSamplesPerSec, format.nAvgBytesPerSec);
}

std::int32_t SamplesToBytes(const TWaveFormatEx& format, std::int32_t samples)
{
    return RoundUpToBlock(format, SafeMulDivRound(samples, format.nAvgBytesPerSec, format.nSamplesPerSec));
}

std::int32_t BytesToTime(const TWaveFormatEx& format, std::int32_t bytes)
{
    return SafeMulDivRound(bytes, 1000, format.nAvgBytesPerSec);
}

std::int32_t TimeToBytes(const TWaveFormatEx& format, std::int32_t ms)
{
    return RoundUpToBlock(format, SafeMulDivRound(ms, format.nAvgBytesPerSec, 1000));
}

std::int32_t SamplesToTime(const TWaveFormatEx& format, std::int32_t samples)
{
    return SafeMulDivRound(samples, 1000, format.nSamplesPerSec);
}

std::int32_t TimeToSamples(const TWaveFormatEx& format, std::int32_t ms)
{
    return SafeMulDivRound(ms, format.nSamplesPerSec, 1000);
}

std::int32_t BlockBytes(const TWaveFormatEx& format)
{
    // One sample is converted and rounded up to a block: 16-bit stereo at 44100 Hz gives
    // 176400/44100 = 4 bytes.
    return SamplesToBytes(format, 1);
}

std::int32_t BytesToSamples(const TWaveFormatEx& format, double exactByteRate, std::int32_t bytes)
{
    // A zero exact rate falls back to the header's integer average rate.
    if (exactByteRate == 0)
        return BytesToSamples(format, bytes);
    // Computed in double so a fractional byte rate is not truncated; RoundToInt32 handles the
    // rounding and the range.
    return RoundToInt32(double(bytes) * format.nSamplesPerSec / exactByteRate);
}

std::int32_t SamplesToBytes(const TWaveFormatEx& format, double exactByteRate, std::int32_t samples)
{
    if (exactByteRate == 0)
        return SamplesToBytes(format, samples);
    if (format.nSamplesPerSec == 0)
        return 0;
    // Rounded to an integer first, then up to a whole block, like the integer overload.
    return RoundUpToBlock(format, RoundToInt32(double(samples) * exactByteRate / format.nSamplesPerSec));
}

} // namespace vx
