#pragma once
// The library's shared enumerations with the identifier names under which project and form files
// store them, device numbers, and the texts in which times, levels, panning and large numbers are
// shown. Pure functions without shared state, callable from any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// Enumerations. The declared order is the ordinal order (from 0) and each value's identifier is its
// stored name (see EnumName and EnumFromName).

/// Which channel(s) an operation or display uses.
enum class TVxChannel { chBoth, chLeft, chRight };
/// PCM sample width.
enum class TVxBits { b8Bit, b16Bit };
/// Channel count 1 or 2.
enum class TVxMode { mMono, mStereo };
/// The three standard rates.
enum class TVxSampleRate { sr11025, sr22050, sr44100 };
/// Unit in which a position or length is given.
enum class TVxTimeFormats { tfMillisecond, tfByte, tfSample };
/// How a level display's peak falls back.
enum class TVxDecayMode { dmNone, dmStepUp, dmExponential, dmUniform };
/// How a wave device or timer delivers its notifications.
enum class TVxCBMode { cmWindow, cmCallback, cmThread };
/// Analysis window of the spectrum display.
enum class TVxFFTWindow { fwRectangular, fwHamming, fwHanning, fwBlackman, fwGaussian, fwWelch, fwParzen };

/// The identifier names of an enumeration, indexed by ordinal.
template <class E> struct TVxEnumNames;

template <> struct TVxEnumNames<TVxChannel> {
    static constexpr std::array<std::string_view, 3> kNames { "chBoth", "chLeft", "chRight" };
};
template <> struct TVxEnumNames<TVxBits> {
    static constexpr std::array<std::string_view, 2> kNames { "b8Bit", "b16Bit" };
};
template <> struct TVxEnumNames<TVxMode> {
    static constexpr std::array<std::string_view, 2> kNames { "mMono", "mStereo" };
};
template <> struct TVxEnumNames<TVxSampleRate> {
    static constexpr std::array<std::string_view, 3> kNames { "sr11025", "sr22050", "sr44100" };
};
template <> struct TVxEnumNames<TVxTimeFormats> {
    static constexpr std::array<std::string_view, 3> kNames { "tfMillisecond", "tfByte", "tfSample" };
};
template <> struct TVxEnumNames<TVxDecayMode> {
    static constexpr std::array<std::string_view, 4> kNames { "dmNone", "dmStepUp", "dmExponential",
        "dmUniform" };
};
template <> struct TVxEnumNames<TVxCBMode> {
    static constexpr std::array<std::string_view, 3> kNames { "cmWindow", "cmCallback", "cmThread" };
};
template <> struct TVxEnumNames<TVxFFTWindow> {
    static constexpr std::array<std::string_view, 7> kNames { "fwRectangular", "fwHamming", "fwHanning",
        "fwBlackman", "fwGaussian", "fwWelch", "fwParzen" };
};

/// True when a and b are equal ignoring ASCII case (stored identifiers are read that way).
bool SameText(std::string_view a, std::string_view b) noexcept;

/// The stored name of `value`; empty for a value outside the enumeration.
template <class E> constexpr std::string_view EnumName(E value) noexcept
{
    const auto& names = TVxEnumNames<E>::kNames;
    const auto index = static_cast<std::size_t>(value);
    return index < names.size() ? names[index] : std::string_view {};
}

/// The value whose stored name is `name` (ASCII case ignored); nothing for an unknown name.
template <class E> std::optional<E> EnumFromName(std::string_view name) noexcept
{
    const auto& names = TVxEnumNames<E>::kNames;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name))
            return static_cast<E>(i);
    return std::nullopt;
}

/// Frames per second of a standard rate (11025, 22050, 44100).
constexpr int SampleRateToHz(TVxSampleRate rate) noexcept
{
    return 11025 << static_cast<int>(rate);
}

// Device numbers.

/// A wave device number: 0 .. count − 1 for a real device, or one of the two named values.
using TVxDeviceId = std::int32_t;
/// The system's default device (the wave mapper), stored as "MapperId".
inline constexpr TVxDeviceId kMapperId = -1;
/// No device, stored as "InvalidId".
inline constexpr TVxDeviceId kInvalidId = -2;

/// "MapperId" for -1, "InvalidId" for -2, the decimal number otherwise.
std::string DeviceIdToString(TVxDeviceId id);
/// Either name (ASCII case ignored) or a decimal number; nothing for any other text.
std::optional<TVxDeviceId> DeviceIdFromString(std::string_view text);

// Time texts. Times are milliseconds.

/// "m:ss.mmm" below one hour (minutes unbounded, negative times included), "h:mm:ss.mmm" from one
/// hour; without milliseconds "m:ss" and "h:mm:ss". Fields are cut, never rounded.
std::string TimeToString(std::int32_t ms, bool withMilliseconds);
/// The nine-digit form "hhmmsssss" of the masked time edits: hours, minutes, then milliseconds
/// within the minute (1 h 2 min 3.456 s gives "010203456").
std::string TimeToTimeCode(std::int32_t ms);
/// The reverse of TimeToTimeCode; a text that is not a decimal number gives 0.
std::int32_t TimeCodeToTime(std::string_view text);

/// Milliseconds split into minutes (unbounded), seconds and milliseconds.
struct TVxTimeSplit {
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
    std::int32_t milliseconds = 0;
};
/// All fields are 0 for ms ≤ 0.
TVxTimeSplit SplitMilliseconds(std::int32_t ms);

// Level, panning and number texts.

/// Level relative to `range` (16384 for unity gain) in decibels with `decimals` decimals, e.g.
/// "-6.0"; 0 gives "-Inf". A range below 1 counts as 1.
std::string LevelToDBString(std::int32_t value, std::int32_t range, int decimals);
/// LevelToDBString followed by " dB" ("-Inf dB", "0.0 dB").
std::string LevelToDBStringWithUnit(std::int32_t value, std::int32_t range, int decimals);
/// "left:right" percentages of a pan in −range .. range; centre gives "50:50". A range of 0 (no
/// panning possible) gives "50:50".
std::string PanToString(std::int32_t pan, std::int32_t range);
/// Left and right gains of `volume` panned by `pan` in −range .. range: the side the pan moves
/// away from is scaled down, rounded half away from zero. A range of 0 leaves both at `volume`.
void PanToGains(
    std::int32_t range, std::int32_t volume, std::int32_t pan, std::int32_t& left, std::int32_t& right);
/// Decimal number with "." between groups of three digits ("1.234.567"), whatever the locale.
/// Negative numbers are not grouped.
std::string GroupDigits(std::int64_t n);

// Small routines. Minimum, maximum, swap, fill and compare are std::min, std::max, std::swap,
// std::fill and std::memcmp/std::equal.

/// `low` when value < low, otherwise `high` when value > high, otherwise value. The bounds are not
/// checked against each other: with low > high a value below low still gives low.
template <class T> constexpr T Clamp(T value, T low, T high) noexcept
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

/// True when value lies in the closed range between `a` and `b`, given in either order.
template <class T> constexpr bool IsBetween(T value, T a, T b) noexcept
{
    return a <= b ? (a <= value && value <= b) : (b <= value && value <= a);
}

// File helpers.

/// Size in bytes of the regular file `path` (symbolic links followed); -1 when there is none.
std::int64_t FileSizeByName(const std::string& path);
/// True when the file system that holds `path` (or would hold it: the nearest existing folder above
/// is asked) has at least `bytes` bytes free for the user. False when that cannot be found out.
bool HasFreeSpace(const std::string& path, std::int64_t bytes);

} // namespace vx
