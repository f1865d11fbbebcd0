/*
 * Formats the library's device numbers, times, levels, pan ratios and grouped numbers as text, and
 * parses device numbers and time codes back. All formatting goes through the snprintf wrapper
 * Format, and all parsing through ParseInt32, which rejects trailing characters and overflow.
 */
#include "core/VxUtils.h"

#include "core/VxMulDiv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/statvfs.h>

namespace vx {

namespace {

constexpr std::int32_t kMsPerSecond = 1000;
constexpr std::int32_t kMsPerMinute = 60000;
constexpr std::int32_t kMsPerHour = 3600000;

// snprintf into a std::string; every format used here fits in 64 characters.
template <class... Args> std::string Format(const char* format, Args... args)
{
    char text[64];
    // snprintf returns the length the whole text would need, so a longer result is cut to the 63
    // characters that fit, and a negative length (an encoding failure) gives empty text.
    const int length = std::snprintf(text, sizeof text, format, args...);
    return std::string(text, length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

char LowerAscii(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A whole decimal number with an optional sign; nothing for anything else or an overflow.
std::optional<std::int32_t> ParseInt32(std::string_view text)
{
    // std::from_chars takes a leading minus but not a plus, so one plus sign is dropped here;
    // empty text then fails in from_chars and gives nothing.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

bool SameText(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

std::string DeviceIdToString(TVxDeviceId id)
{
    if (id == kMapperId)
        return "MapperId";
    if (id == kInvalidId)
        return "InvalidId";
    return std::to_string(id);
}

std::optional<TVxDeviceId> DeviceIdFromString(std::string_view text)
{
    if (SameText(text, "MapperId"))
        return kMapperId;
    if (SameText(text, "InvalidId"))
        return kInvalidId;
    // A plain number is taken without a range check, so "-1" and "-2" also read as the mapper and
    // no-device values.
    return ParseInt32(text);
}

std::string TimeToString(std::int32_t ms, bool withMilliseconds)
{
    // Seconds and milliseconds come from the remainder within the minute in both forms: 3723456 ms
    // gives hours 1, minutes 123456 / 60000 = 2, seconds 3456 / 1000 = 3 and milliseconds 456, so
    // "1:02:03.456".
    const std::int32_t seconds = ms % kMsPerMinute / kMsPerSecond;
    const std::int32_t millis = ms % kMsPerSecond;
    if (ms < kMsPerHour) {
        const std::int32_t minutes = ms / kMsPerMinute;
        return withMilliseconds ? Format("%d:%2.2d.%3.3d", minutes, seconds, millis)
                                : Format("%d:%2.2d", minutes, seconds);
    }
    const std::int32_t hours = ms / kMsPerHour;
    const std::int32_t minutes = ms % kMsPerHour / kMsPerMinute;
    return withMilliseconds ? Format("%d:%2.2d:%2.2d.%3.3d", hours, minutes, seconds, millis)
                            : Format("%d:%2.2d:%2.2d", hours, minutes, seconds);
}

std::string TimeToTimeCode(std::int32_t ms)
{
    return Format("%2.2d%2.2d%5.5d", ms / kMsPerHour, ms % kMsPerHour / kMsPerMinute, ms % kMsPerMinute);
}

std::int32_t TimeCodeToTime(std::string_view text)
{
    const std::int32_t n = ParseInt32(text).value_or(0);
    // "010203456" parses to 10203456: hours 1, and the rest 203456 splits into minute 2 and 3456
    // ms, so 3600000 + 120000 + 3456 = 3723456.
    const std::int32_t hours = n / 10000000;
    const std::int32_t rest = n % 10000000;
    return hours * kMsPerHour + rest / 100000 * kMsPerMinute + rest % 100000;
}

TVxTimeSplit SplitMilliseconds(std::int32_t ms)
{
    if (ms <= 0)
        return {};
    const std::int32_t rest = ms % kMsPerMinute;
    return { ms / kMsPerMinute, rest / kMsPerSecond, rest % kMsPerSecond };
}

std::string LevelToDBString(std::int32_t value, std::int32_t range, int decimals)
{
    if (value == 0)
        return "-Inf";
    // The magnitude of value is used, so a negative level reads like its positive: 8192 against
    // 16384 gives ratio 0.5, 20·log10 is -6.02, shown as "-6.0" with one decimal.
    const long double ratio = std::fabs(static_cast<long double>(value)) / std::max(range, 1);
    const auto dB = static_cast<float>(20 * std::log10(ratio));
    return Format("%2.*f", decimals, static_cast<double>(dB));
}

std::string LevelToDBStringWithUnit(std::int32_t value, std::int32_t range, int decimals)
{
    return LevelToDBString(value, range, decimals) + " dB";
}

std::string PanToString(std::int32_t pan, std::int32_t range)
{
    if (range == 0)
        return "50:50";
    // 64-bit arithmetic keeps range ± pan from overflowing, and the division truncates: range 100
    // and pan 50 give 50·50/100 = 25 and 150·50/100 = 75, so "25:75".
    const std::int64_t left = (std::int64_t { range } - pan) * 50 / range;
    const std::int64_t right = (std::int64_t { range } + pan) * 50 / range;
    return Format("%lld:%lld", static_cast<long long>(left), static_cast<long long>(right));
}

void PanToGains(
    std::int32_t range, std::int32_t volume, std::int32_t pan, std::int32_t& left, std::int32_t& right)
{
    left = volume;
    right = volume;
    if (range == 0)
        return;
    // A pan of zero or less keeps the left gain and scales the right by (pan + range) / range:
    // range 100, volume 1000 and pan -25 give 75·1000/100 = 750. The sum is formed in 64 bits
    // before narrowing, and a centre pan scales by range / range.
    if (pan < 1)
        right = MulDivRound(static_cast<std::int32_t>(std::int64_t { pan } + range), volume, range);
    else
        left = MulDivRound(static_cast<std::int32_t>(std::int64_t { range } - pan), volume, range);
}

std::string GroupDigits(std::int64_t n)
{
    const auto v = static_cast<long long>(n);
    // Every negative number is below 1000 and so is printed by this branch, ungrouped; the %3.3lld
    // fields pad inner groups with zeros, so 1005 gives "1.005".
    if (n < 1000)
        return Format("%lld", v);
    if (n < 1000000)
        return Format("%lld.%3.3lld", v / 1000, v % 1000);
    if (n < 1000000000)
        return Format("%lld.%3.3lld.%3.3lld", v / 1000000, v / 1000 % 1000, v % 1000);
    return Format(
        "%lld.%3.3lld.%3.3lld.%3.3lld", v / 1000000000, v / 1000000 % 1000, v / 1000 % 1000, v % 1000);
}

std::int64_t FileSizeByName(const std::string& path)
{
    std::error_code error;
    // The error_code forms keep a missing or unreadable path from throwing; either just gives -1.
    if (!std::filesystem::is_regular_file(path, error))
        return -1;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

bool HasFreeSpace(const std::string& path, std::int64_t bytes)
{
    // The file usually does not exist yet: ask the nearest folder that does.
    std::filesystem::path where = path.empty() ? "." : path;
    std::error_code error;
    // The walk stops at a root, whose parent is itself, or at a relative name without a parent,
    // which falls back to the current folder below.
    while (!std::filesystem::exists(where, error) && where.has_parent_path() && where != where.parent_path())
        where = where.parent_path();
    if (!std::filesystem::exists(where, error))
        where = ".";
    struct statvfs info { };
    if (statvfs(where.c_str(), &info) != 0)
        return false;
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; a request of
    // zero or fewer bytes is true once statvfs succeeds.
    const std::uint64_t freeBytes = std::uint64_t { info.f_bavail } * info.f_frsize;
    return bytes <= 0 || freeBytes >= static_cast<std::uint64_t>(bytes);
}

} // namespace vx
