/*
 * Tests the vx utility functions: enum name tables and their case-insensitive lookup, sample-rate
 * and device-id conversions, clock texts and nine-digit time codes, decibel and pan texts, digit
 * grouping, clamping, and file size and free-space queries. Most tests keep their inputs and
 * expected outputs in a table and check each row, streaming the input after the check so a failure
 * names its row.
 */
#include "core/VxUtils.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace vx {
namespace {

// Relies on each enum's ordinals running from 0 up in the same order as its kNames table, and
// checks both directions for every entry.
template <class E> void ExpectNamesRoundTrip()
{
    const auto& names = TVxEnumNames<E>::kNames;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto value = static_cast<E>(i);
        EXPECT_EQ(EnumName(value), names[i]);
        EXPECT_EQ(EnumFromName<E>(names[i]), value) << names[i];
    }
    // The ordinal one past the last name has no table entry, so EnumName returns an empty text for
    // it instead of reading past the table.
    EXPECT_EQ(EnumName(static_cast<E>(names.size())), "");
}

TEST(VxUtilsEnums, StoredNamesMapToOrdinalsBothWays)
{
    ExpectNamesRoundTrip<TVxChannel>();
    ExpectNamesRoundTrip<TVxBits>();
    ExpectNamesRoundTrip<TVxMode>();
    ExpectNamesRoundTrip<TVxSampleRate>();
    ExpectNamesRoundTrip<TVxTimeFormats>();
    ExpectNamesRoundTrip<TVxDecayMode>();
    ExpectNamesRoundTrip<TVxCBMode>();
    ExpectNamesRoundTrip<TVxFFTWindow>();
    // A table and enum reordered together would still pass the round trip; these two checks tie
    // one name and one ordinal to fixed values.
    EXPECT_EQ(EnumName(TVxFFTWindow::fwParzen), "fwParzen");
    EXPECT_EQ(static_cast<int>(TVxCBMode::cmThread), 2);
}

TEST(VxUtilsEnums, ReadingIgnoresCaseAndRefusesUnknownNames)
{
    // Lookup ignores case but needs the whole name: a trailing character, an empty text or a
    // number written as digits gives nullopt.
    EXPECT_EQ(EnumFromName<TVxChannel>("CHLEFT"), TVxChannel::chLeft);
    EXPECT_EQ(EnumFromName<TVxChannel>("chLeftx"), std::nullopt);
    EXPECT_EQ(EnumFromName<TVxMode>(""), std::nullopt);
    EXPECT_EQ(EnumFromName<TVxMode>("1"), std::nullopt);
}

TEST(VxUtilsEnums, StandardRatesInHertz)
{
    EXPECT_EQ(SampleRateToHz(TVxSampleRate::sr11025), 11025);
    EXPECT_EQ(SampleRateToHz(TVxSampleRate::sr22050), 22050);
    EXPECT_EQ(SampleRateToHz(TVxSampleRate::sr44100), 44100);
}

// Only -1 and -2 are written as names; every other id, including -3, is written as a decimal
// number.
TEST(VxUtilsDeviceId, WritesNamesForTheTwoNamedValuesAndReadsNamesOrNumbers)
{
    EXPECT_EQ(DeviceIdToString(-1), "MapperId");
    EXPECT_EQ(DeviceIdToString(-2), "InvalidId");
    EXPECT_EQ(DeviceIdToString(0), "0");
    EXPECT_EQ(DeviceIdToString(-3), "-3");

    // Reading accepts either name in any case, or a decimal with an optional sign. Partial names,
    // trailing characters, empty text and a value too large for 32 bits give nullopt.
    const std::pair<const char*, std::optional<TVxDeviceId>> cases[] = {
        { "MapperId", -1 },
        { "invalidid", -2 },
        { "3", 3 },
        { "-1", -1 },
        { "+7", 7 },
        { "", std::nullopt },
        { "Mapper", std::nullopt },
        { "3x", std::nullopt },
        { "99999999999", std::nullopt },
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(DeviceIdFromString(text), id) << text;
}

// Texts switch to the hours form at exactly 3,600,000 ms, and hours are not wrapped at 24.
// Example: 3723456 ms is 1 h, 2 min, 3 s and 456 ms, giving "1:02:03.456", or "1:02:03" without
// milliseconds.
TEST(VxUtilsTime, TimeTextsSwitchToHoursAtOneHourAndCutFields)
{
    const std::tuple<std::int32_t, const char*, const char*> cases[] = {
        { 0, "0:00.000", "0:00" }, { 61999, "1:01.999", "1:01" }, { 3599999, "59:59.999", "59:59" },
        { 3600000, "1:00:00.000", "1:00:00" }, { 3723456, "1:02:03.456", "1:02:03" },
        { 360000000, "100:00:00.000", "100:00:00" },
        { -61500, "-1:-01.-500", "-1:-01" }, // signed comparison: negatives stay in the short form
    };
    for (const auto& [ms, with, without] : cases) {
        EXPECT_EQ(TimeToString(ms, true), with) << ms;
        EXPECT_EQ(TimeToString(ms, false), without) << ms;
    }
}

// The code is hh, mm and then five digits holding the milliseconds within the minute: 3723456
// gives 01, 02 and 03456.
TEST(VxUtilsTime, TimeCodesHoldHoursMinutesAndMillisecondsOfTheMinute)
{
    EXPECT_EQ(TimeToTimeCode(3723456), "010203456");
    EXPECT_EQ(TimeToTimeCode(0), "000000000");
    EXPECT_EQ(TimeToTimeCode(59999), "000059999");
    // Any text that is not a valid code (empty, containing a non-digit, or too long) reads as 0
    // rather than failing.
    const std::pair<const char*, std::int32_t> cases[] = {
        { "010203456", 3723456 },
        { "000059999", 59999 },
        { "", 0 },
        { "abc", 0 },
        { "01_203456", 0 },
        { "99999999999", 0 },
    };
    for (const auto& [text, ms] : cases)
        EXPECT_EQ(TimeCodeToTime(text), ms) << text;
    // The round trip holds at the minute and hour boundaries and up to 86399999, the last
    // millisecond of a day.
    for (const std::int32_t ms : { 0, 1, 59999, 60000, 3599999, 3600000, 86399999 })
        EXPECT_EQ(TimeCodeToTime(TimeToTimeCode(ms)), ms);
}

TEST(VxUtilsTime, SplitsMillisecondsIntoMinutesSecondsAndMilliseconds)
{
    // Minutes are not split into hours: 3723456 ms is 62 min, 3 s and 456 ms.
    const TVxTimeSplit split = SplitMilliseconds(3723456);
    EXPECT_EQ(split.minutes, 62);
    EXPECT_EQ(split.seconds, 3);
    EXPECT_EQ(split.milliseconds, 456);
    // Zero and negative inputs give zero seconds and fields that add up to zero.
    for (const std::int32_t ms : { 0, -1, -61000 }) {
        const TVxTimeSplit none = SplitMilliseconds(ms);
        EXPECT_EQ(none.minutes + none.seconds + none.milliseconds, 0) << ms;
        EXPECT_EQ(none.seconds, 0);
    }
}

TEST(VxUtilsText, DecibelTextsAreRelativeToTheRangeAndSilenceIsMinusInf)
{
    // The text is 20*log10(|value|/range) with the given decimals. For example, 8192/16384 gives
    // -6.02, shown as "-6.0", and 1/32768 gives "-90.309". Zero value is "-Inf" even when the
    // range is 0. A nonzero value with a range of 0 or less gives "0.0". With no decimals the text
    // carries a leading space.
    const std::tuple<std::int32_t, std::int32_t, int, const char*> cases[] = {
        { 0, 16384, 1, "-Inf" },
        { 0, 0, 2, "-Inf" },
        { 16384, 16384, 1, "0.0" },
        { 8192, 16384, 1, "-6.0" },
        { -8192, 16384, 1, "-6.0" },
        { 32768, 16384, 2, "6.02" },
        { 16384, 16384, 0, " 0" },
        { 1, 0, 1, "0.0" },
        { 1, -5, 1, "0.0" },
        { 1, 32768, 3, "-90.309" },
    };
    for (const auto& [value, range, decimals, text] : cases)
        EXPECT_EQ(LevelToDBString(value, range, decimals), text) << value << "/" << range;
    // The unit is appended after "-Inf" too.
    EXPECT_EQ(LevelToDBStringWithUnit(0, 16384, 1), "-Inf dB");
    EXPECT_EQ(LevelToDBStringWithUnit(16384, 16384, 1), "0.0 dB");
}

TEST(VxUtilsText, PanTextsArePercentagesOfEachSide)
{
    // The text is left:right percentages, with -range fully left. Each side is truncated on its
    // own: pan 1 of 3 gives 33.3 and 66.6, shown as "33:66". A range of 0 gives "50:50".
    const std::tuple<std::int32_t, std::int32_t, const char*> cases[] = {
        { 0, 32768, "50:50" },
        { 32768, 32768, "0:100" },
        { -32768, 32768, "100:0" },
        { 16384, 32768, "25:75" },
        { 1, 3, "33:66" },
        { 5, 0, "50:50" },
    };
    for (const auto& [pan, range, text] : cases)
        EXPECT_EQ(PanToString(pan, range), text) << pan << "/" << range;
}

TEST(VxUtilsText, PanGainsScaleTheFarSideRoundingHalvesAwayFromZero)
{
    // The side the pan points to keeps the full volume; negative pan points left. The far side
    // gets volume*(range-|pan|)/range, rounded half away from zero. Example: range 4, volume 3,
    // pan -2 gives right = 1.5, rounded to 2; with volume -3, right = -1.5, rounded to -2. A range
    // of 0 leaves both sides at the volume.
    struct Case {
        std::int32_t range, volume, pan, left, right;
    };
    const Case cases[] = {
        { 32768, 16384, 0, 16384, 16384 },
        { 32768, 16384, -16384, 16384, 8192 },
        { 32768, 16384, 16384, 8192, 16384 },
        { 32768, 32768, -32768, 32768, 0 },
        { 32768, 32768, 32768, 0, 32768 },
        { 4, 3, -2, 3, 2 },
        { 4, 3, 2, 2, 3 },
        { 4, -3, -2, -3, -2 },
        { 4, 3, 1, 2, 3 },
        { 4, 3, -1, 3, 2 },
        { 0, 100, 5, 100, 100 },
    };
    for (const auto& c : cases) {
        // Both outputs start at -1, so a case in which PanToGains leaves an output unwritten
        // fails.
        std::int32_t left = -1, right = -1;
        PanToGains(c.range, c.volume, c.pan, left, right);
        EXPECT_EQ(left, c.left) << c.range << " " << c.volume << " " << c.pan;
        EXPECT_EQ(right, c.right) << c.range << " " << c.volume << " " << c.pan;
    }
}

TEST(VxUtilsText, GroupsDigitsInThreesWithDots)
{
    // Dots go in every three digits from the right. Negative numbers come back ungrouped.
    const std::pair<std::int64_t, const char*> cases[] = {
        { 0, "0" },
        { 999, "999" },
        { 1000, "1.000" },
        { 999999, "999.999" },
        { 1000000, "1.000.000" },
        { 1002003, "1.002.003" },
        { 2147483647, "2.147.483.647" },
        { -5000, "-5000" },
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(GroupDigits(n), text);
}

TEST(VxUtilsSmall, ClampTestsLowFirstAndBetweenAcceptsEitherOrder)
{
    // Clamp tests the low bound first, so with crossed bounds (10, 0) a value below 10 becomes 10
    // and any other value above 0 becomes 0. IsBetween is inclusive and accepts the bounds in
    // either order.
    EXPECT_EQ(Clamp(5, 0, 10), 5);
    EXPECT_EQ(Clamp(-1, 0, 10), 0);
    EXPECT_EQ(Clamp(11, 0, 10), 10);
    EXPECT_EQ(Clamp(5, 10, 0), 10); // crossed bounds: below low wins
    EXPECT_EQ(Clamp(15, 10, 0), 0);
    EXPECT_TRUE(IsBetween(5, 10, 0));
    EXPECT_TRUE(IsBetween(0, 10, 0));
    EXPECT_TRUE(IsBetween(10, 0, 10));
    EXPECT_FALSE(IsBetween(11, 10, 0));
    EXPECT_FALSE(IsBetween(-1, 0, 10));
}

TEST(VxUtilsFiles, FileSizeIsMinusOneForMissingFilesAndFolders)
{
    test::TempDir dir;
    test::WriteBytes(dir.File("five"), { 1, 2, 3, 4, 5 });
    EXPECT_EQ(FileSizeByName(dir.File("five")), 5);
    EXPECT_EQ(FileSizeByName(dir.File("missing")), -1);
    // A folder, like a missing file, reports -1 rather than a size.
    EXPECT_EQ(FileSizeByName(dir.Path().string()), -1);
}

TEST(VxUtilsFiles, FreeSpaceIsAskedOfTheFolderAFileWouldGoTo)
{
    test::TempDir dir;
    EXPECT_TRUE(HasFreeSpace(dir.File("new.wav"), 1));
    // The check succeeds for a target in folders that do not exist yet and for a bare relative
    // name. A request of the largest int64 is always refused.
    EXPECT_TRUE(HasFreeSpace(dir.File("not/yet/made/new.wav"), 1));
    EXPECT_TRUE(HasFreeSpace("relative.wav", 0));
    EXPECT_FALSE(HasFreeSpace(dir.File("new.wav"), std::numeric_limits<std::int64_t>::max()));
}

} // namespace
} // namespace vx
