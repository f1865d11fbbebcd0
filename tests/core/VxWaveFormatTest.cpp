/*
 * Tests the wave format helpers: converting between byte, frame and millisecond counts, building
 * and copying the packed header record with its extra bytes, parsing stored header bodies,
 * checking whether PCM can be processed, naming format tags, and describing a format as text.
 * Header builds a raw TWaveFormatEx from plain ints, and the shared headers kCD, kPhone and
 * kImaAdpcm feed most of the tests. The VxWaveFormatString fixture changes the locale variables
 * for each test and restores them in TearDown. Before restoring them it calls WaveFormatString
 * once under "C", so the separators that function keeps are the defaults again when the next test
 * starts.
 */
#include "core/VxWaveFormat.h"

#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <locale.h>
#include <memory>
#include <optional>

// glibc's newlocale does not free its copy of LOCPATH, which the comma-locale test sets when it
// has to compile that locale itself.
extern "C" const char* __lsan_default_suppressions()
{
    // Each newline-separated line of the returned text is one suppression pattern that
    // LeakSanitizer matches against the stack of a reported allocation.
    return "leak:__argz_add_sep\nleak:__argz_create_sep\n";
}

namespace vx {
namespace {

// Narrows each int to the width of its field, so out-of-range values wrap without any warning;
// cbSize defaults to 0, which is what a plain PCM header carries.
TWaveFormatEx Header(
    std::uint16_t tag, int channels, int rate, int avgBytes, int blockAlign, int bits, int cbSize = 0)
{
    TWaveFormatEx h;
    h.wFormatTag = tag;
    h.nChannels = static_cast<std::uint16_t>(channels);
    h.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    h.nAvgBytesPerSec = static_cast<std::uint32_t>(avgBytes);
    h.nBlockAlign = static_cast<std::uint16_t>(blockAlign);
    h.wBitsPerSample = static_cast<std::uint16_t>(bits);
    h.cbSize = static_cast<std::uint16_t>(cbSize);
    return h;
}

// The header is packed: its fields are copied before gtest binds references to them.
template <class T> T Field(T value)
{
    return value;
}

// 16-bit stereo at 44100 Hz: a 4-byte frame and 44100 × 4 = 176400 bytes per second; the
// conversion tables below rely on these numbers.
const TWaveFormatEx kCD = Header(1, 2, 44100, 176400, 4, 16);
// 8-bit mono at 8000 Hz: one byte per frame, so byte counts and frame counts are the same here.
const TWaveFormatEx kPhone = Header(1, 1, 8000, 8000, 1, 8);
// IMA ADPCM, 22050 Hz mono: 512-byte blocks of 1017 frames.
const TWaveFormatEx kImaAdpcm = Header(0x11, 1, 22050, 11100, 512, 4, 2);

// One row of the conversion table: the function under test, the header it is given, its input and
// its expected output; name is used only in the failure message.
struct ConversionCase {
    const char* name;
    std::int32_t (*convert)(const TWaveFormatEx&, std::int32_t);
    const TWaveFormatEx* format;
    std::int32_t in, out;
};

TEST(VxWaveFormatConversions, RoundHalvesAwayFromZeroAndBytesUpToWholeBlocks)
{
    // Traces: BytesToSamples(kCD, 6) is 6 / 4 = 1.5 frames, rounded half away from zero to 2, and
    // -6 gives -2, while 5 bytes (1.25 frames) give 1. SamplesToTime(kPhone, 4) is 4 / 8000 s =
    // 0.5 ms, which rounds to 1. TimeToBytes(kCD, 3) is 529.2 bytes, which lies between the 4-byte
    // frames at 528 and 532 and is raised to 532. For IMA ADPCM, a single frame already needs one
    // whole 512-byte block.
    const ConversionCase cases[] = {
        { "BytesToSamples", BytesToSamples, &kCD, 176400, 44100 },
        { "BytesToSamples", BytesToSamples, &kCD, 6, 2 }, // 1.5 frames
        { "BytesToSamples", BytesToSamples, &kCD, -6, -2 },
        { "BytesToSamples", BytesToSamples, &kCD, 5, 1 },
        { "SamplesToTime", SamplesToTime, &kCD, 44100, 1000 },
        { "SamplesToTime", SamplesToTime, &kPhone, 4, 1 }, // 0.5 ms
        { "SamplesToTime", SamplesToTime, &kPhone, -4, -1 },
        { "SamplesToTime", SamplesToTime, &kPhone, 12, 2 },
        { "BytesToTime", BytesToTime, &kPhone, 4, 1 },
        { "BytesToTime", BytesToTime, &kCD, 176400, 1000 },
        { "TimeToSamples", TimeToSamples, &kCD, 1, 44 },
        { "TimeToSamples", TimeToSamples, &kCD, 9, 397 }, // 396.9 frames: truncating would give 396
        { "SamplesToTime", SamplesToTime, &kCD, 67, 2 }, // 1.52 ms
        { "SamplesToTime", SamplesToTime, &kCD, 66, 1 }, // 1.497 ms
        { "TimeToSamples", TimeToSamples, &kCD, -10, -441 },
        { "TimeToBytes", TimeToBytes, &kCD, 1, 176 }, // 176.4 bytes, already whole frames
        { "TimeToBytes", TimeToBytes, &kCD, 3, 532 }, // 529.2 bytes, up to the next frame
        { "SamplesToBytes", SamplesToBytes, &kCD, 1, 4 },
        { "SamplesToBytes", SamplesToBytes, &kCD, -2, -8 },
        { "SamplesToBytes", SamplesToBytes, &kImaAdpcm, 1, 512 },
        { "SamplesToBytes", SamplesToBytes, &kImaAdpcm, 0, 0 },
        { "BytesToSamples", BytesToSamples, &kImaAdpcm, 512, 1017 },
    };
    // Each row's function is called through its pointer, and the streamed text names the call when
    // the result differs.
    for (const auto& c : cases)
        EXPECT_EQ(c.convert(*c.format, c.in), c.out) << c.name << "(" << c.in << ")";
    // In these two headers the block size equals nBlockAlign: one 16-bit stereo frame and one
    // ADPCM block.
    EXPECT_EQ(BlockBytes(kCD), 4);
    EXPECT_EQ(BlockBytes(kImaAdpcm), 512);
}

TEST(VxWaveFormatConversions, RoundUpToBlockGoesTowardPlusInfinityAlsoForNegativeCounts)
{
    // With 4-byte blocks a count moves to the next multiple of 4 toward plus infinity, so 5
    // becomes 8 but -5 becomes -4 and -1 becomes 0, not -8 and -4.
    const std::pair<std::int32_t, std::int32_t> cases[]
        = { { 0, 0 }, { 1, 4 }, { 4, 4 }, { 5, 8 }, { -1, 0 }, { -4, -4 }, { -5, -4 }, { -8, -8 } };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(RoundUpToBlock(kCD, in), out) << in;
}

TEST(VxWaveFormatConversions, ZeroRatesGiveZeroInsteadOfStopping)
{
    // Rate, byte rate and block align are all zero, so every conversion that would divide by one
    // of them must return 0 instead.
    const TWaveFormatEx broken = Header(1, 2, 0, 0, 0, 16);
    EXPECT_EQ(BytesToSamples(broken, 100), 0);
    EXPECT_EQ(SamplesToBytes(broken, 100), 0);
    EXPECT_EQ(BytesToTime(broken, 100), 0);
    EXPECT_EQ(SamplesToTime(broken, 100), 0);
    // The overload that takes an explicit byte rate of 400 also gives 0 with this header.
    EXPECT_EQ(SamplesToBytes(broken, 400.0, 100), 0);
}

TEST(VxWaveFormatConversions, ExactByteRateRoundsHalvesToEven)
{
    // 1000 frames per second at 400 bytes per second: 2.5 frames per byte.
    const TWaveFormatEx f = Header(1, 1, 1000, 400, 1, 8);
    // With the exact byte rate, a half is rounded to even: 1 byte is 2.5 frames and gives 2, 3
    // bytes are 7.5 frames and give 8, and -1 byte (-2.5 frames) gives -2.
    EXPECT_EQ(BytesToSamples(f, 400.0, 1), 2);
    EXPECT_EQ(BytesToSamples(f, 400.0, 3), 8);
    EXPECT_EQ(BytesToSamples(f, 400.0, -1), -2);
    // An exact rate of 0 falls back to nAvgBytesPerSec and the integer rule, so 2.5 rounds away
    // from zero to 3.
    EXPECT_EQ(BytesToSamples(f, 0.0, 1), 3); // integer rule: half away from zero
    // 1000 bytes at a byte rate of 1e-300 is far beyond the int32 range, and the result is clamped
    // to its maximum.
    EXPECT_EQ(BytesToSamples(f, 1e-300, 1000), 2147483647);

    // 1000 frames per second at 2500 bytes per second in 4-byte blocks: 2.5 bytes per frame.
    const TWaveFormatEx blocks = Header(1, 2, 1000, 2500, 4, 16);
    // One frame is 2.5 bytes, which rounds to even as 2, and that is then raised to one whole
    // 4-byte block.
    EXPECT_EQ(SamplesToBytes(blocks, 2500.0, 1), 4); // 2.5 -> 2, then a whole block
    EXPECT_EQ(SamplesToBytes(blocks, 2500.0, 5), 12); // 12.5 -> 12, already whole blocks
    // With the integer rule, 5 frames × 2.5 = 12.5 bytes round away from zero to 13, and 13 is
    // raised to the next block boundary, 16.
    EXPECT_EQ(SamplesToBytes(blocks, 0.0, 5), 16); // integer rule: 13 -> 16
}

TEST(VxWaveFormatRecord, PcmIsEighteenBytesWhateverCbSizeHolds)
{
    // cbSize holds an arbitrary nonzero value, which a PCM header must not be sized by.
    const TWaveFormatEx garbage = Header(1, 2, 44100, 176400, 4, 16, 0xBEEF);
    EXPECT_EQ(WaveFormatSize(garbage), 18);
    // Copying a PCM header ignores the eight extra bytes offered and writes cbSize as 0, so the
    // record is exactly the 18-byte header.
    const TVxWaveFormat copy = CopyWaveFormat(garbage, std::vector<std::uint8_t>(8, 0xAA));
    EXPECT_EQ(Field(copy->cbSize), 0);
    EXPECT_TRUE(copy.Extra().empty());
    EXPECT_EQ(copy.Bytes().size(), 18u);
}

TEST(VxWaveFormatRecord, OtherFormatsCarryCbSizeExtraBytesAndNeverMoreThanExist)
{
    const std::vector<std::uint8_t> extra = { 0xF9, 0x03, 0x77 };
    // A non-PCM header is 18 bytes plus cbSize: 18 + 2 = 20 here.
    EXPECT_EQ(WaveFormatSize(kImaAdpcm), 20);

    // Three bytes are offered but cbSize is 2, so only the first two are kept.
    const TVxWaveFormat copy = CopyWaveFormat(kImaAdpcm, extra);
    EXPECT_EQ(Field(copy->cbSize), 2);
    EXPECT_EQ(std::vector<std::uint8_t>(copy.Extra().begin(), copy.Extra().end()),
        (std::vector<std::uint8_t> { 0xF9, 0x03 }));
    EXPECT_EQ(copy.Bytes().size(), 20u);

    // Only one byte is offered against a cbSize of 2, so cbSize shrinks to the byte that exists
    // and the record is 19 bytes long.
    const TVxWaveFormat shortCopy = CopyWaveFormat(kImaAdpcm, std::span(extra).first(1));
    EXPECT_EQ(Field(shortCopy->cbSize), 1);
    EXPECT_EQ(WaveFormatSize(*shortCopy), 19);
}

TEST(VxWaveFormatRecord, ParsesStoredBodiesOfEveryLength)
{
    const TVxWaveFormat ima = CopyWaveFormat(kImaAdpcm, std::vector<std::uint8_t> { 0xF9, 0x03 });
    // Bytes gives the stored form of the record; parsing it again must give an equal record.
    const std::vector<std::uint8_t> stored = ima.Bytes();
    EXPECT_EQ(TVxWaveFormat::FromBytes(stored), ima);

    // 15 bytes are shorter than the 16-byte header without cbSize, so nothing is parsed.
    EXPECT_TRUE(TVxWaveFormat::FromBytes(std::span(stored).first(15)).IsMissing());
    // 16 bytes is the older header form without a cbSize field; it parses with cbSize taken as 0.
    const TVxWaveFormat oldStyle = TVxWaveFormat::FromBytes(std::span(stored).first(16));
    ASSERT_TRUE(oldStyle);
    EXPECT_EQ(Field(oldStyle->nAvgBytesPerSec), 11100u);
    EXPECT_EQ(Field(oldStyle->cbSize), 0);
    // Only 19 of the 20 bytes are present, so cbSize is cut to the one extra byte that is actually
    // there.
    const TVxWaveFormat cutShort = TVxWaveFormat::FromBytes(std::span(stored).first(19));
    EXPECT_EQ(Field(cutShort->cbSize), 1);

    std::vector<std::uint8_t> pcm = TVxWaveFormat(kCD).Bytes();
    // Offset 16 is the low byte of cbSize, after tag 2, channels 2, rate 4, byte rate 4, block
    // align 2 and bits 2.
    pcm[16] = 4; // a PCM header that claims extra bytes
    pcm.insert(pcm.end(), { 1, 2, 3, 4 });
    // For PCM the claimed extra bytes are dropped, so the result equals the plain 18-byte kCD
    // record.
    EXPECT_EQ(TVxWaveFormat::FromBytes(pcm), TVxWaveFormat(kCD));
}

TEST(VxWaveFormatRecord, BuildsPcmFormats)
{
    // BuildPCMFormat derives block align 2 × 16 / 8 = 4 and byte rate 44100 × 4 = 176400, so its
    // bytes match kCD exactly.
    const TVxWaveFormat f = BuildPCMFormat(16, 2, 44100);
    EXPECT_EQ(f.Bytes(), TVxWaveFormat(kCD).Bytes());
    TVxWaveFormat g = CopyWaveFormat(kImaAdpcm, std::vector<std::uint8_t> { 1, 2 });
    // The in-place overload replaces both the ADPCM header and its extra bytes; the result equals
    // kPhone, which has no extra bytes.
    BuildPCMFormat(g, 8, 1, 8000);
    EXPECT_EQ(g, TVxWaveFormat(kPhone));
}

TEST(VxWaveFormatRecord, ProcessableOnlyFor8Or16BitMonoOrStereoPcmFrom4000To100000Hz)
{
    struct Case {
        TWaveFormatEx header;
        bool valid;
    };
    // The rate limits 4000 and 100000 Hz are inclusive, and one hertz outside either limit fails;
    // 24 bits, 3 channels and tag 2 are each refused even with an otherwise usable header.
    const Case cases[] = {
        { kCD, true },
        { kPhone, true },
        { Header(1, 1, 4000, 4000, 1, 8), true },
        { Header(1, 1, 100000, 100000, 1, 8), true },
        { Header(1, 1, 3999, 3999, 1, 8), false },
        { Header(1, 1, 100001, 100001, 1, 8), false },
        { Header(1, 2, 44100, 264600, 6, 24), false },
        { Header(1, 3, 44100, 264600, 6, 16), false },
        { Header(2, 2, 44100, 176400, 4, 16), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidPCMFormat(TVxWaveFormat(c.header)), c.valid)
            << c.header.nSamplesPerSec << " Hz " << c.header.wBitsPerSample << " bit " << c.header.nChannels
            << " ch";
    // A record that holds no header at all is not valid PCM.
    EXPECT_FALSE(IsValidPCMFormat(TVxWaveFormat()));
}

TEST(VxWaveFormatTagName, FirstMatchingRowWinsAndUnlistedTagsAreUnknown)
{
    // For some tags the name depends on more than the tag: tag 3 with 4 bits gives one codec name,
    // while tag 3 with 32 or 64 bits gives "IEEE Float". Two different tags, 0x0209 and 0x0030,
    // give the same name. Tag 0 and any tag not in the table give "Unknown".
    const std::pair<TWaveFormatEx, const char*> cases[] = {
        { kCD, "PCM" },
        { kImaAdpcm, "IMA ADPCM" },
        { Header(0x0209, 2, 48000, 0, 0, 0), "Dolby AC2" },
        { Header(0x0030, 2, 48000, 0, 0, 0), "Dolby AC2" },
        { Header(0x020C, 2, 48000, 0, 0, 32), "PCM 32" },
        { Header(0x0003, 1, 8000, 4000, 1, 4), "Mediavision's ADPCM" },
        { Header(0x0003, 2, 48000, 384000, 8, 32), "IEEE Float" },
        { Header(0x0003, 2, 48000, 768000, 16, 64), "IEEE Float" },
        { Header(0xFFFF, 1, 8000, 0, 0, 0), "*DEVELOPMENT ONLY TAG*" },
        { Header(0x0000, 1, 8000, 0, 0, 0), "Unknown" },
        { Header(0x1234, 1, 8000, 0, 0, 0), "Unknown" },
    };
    for (const auto& [header, name] : cases)
        EXPECT_EQ(FormatTagName(TVxWaveFormat(header)), name) << std::hex << header.wFormatTag;
    // A record without a header also gives "Unknown".
    EXPECT_EQ(FormatTagName(TVxWaveFormat()), "Unknown");
}

// Sets the locale variables for one test and puts them back afterwards, leaving the separators of
// WaveFormatString at the defaults for the next test.
class VxWaveFormatString : public ::testing::Test {
protected:
    // LOCPATH is saved along with the others because MakeCommaLocale may set it to the temporary
    // directory.
    static constexpr const char* kVariables[] = { "LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH" };

    // SetUp saves each variable's value, or the fact that it is unset, so TearDown can restore it
    // exactly. Clearing all locale variables then lets each test start from the process default.
    void SetUp() override
    {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        UseLocale(nullptr);
    }
    void TearDown() override
    {
        // Switching to "C" and formatting once makes WaveFormatString read a locale with a decimal
        // dot. Its kept separators are then the defaults before the environment goes back to what
        // it was.
        UseLocale("C");
        WaveFormatString(TVxWaveFormat(kCD));
        // Saved values are set again, and variables that were unset before the test are removed.
        for (const auto& [name, value] : m_saved)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    // LC_NUMERIC and LANG are always cleared, so only LC_ALL, or nothing at all when name is null,
    // decides the locale that is read.
    static void UseLocale(const char* name)
    {
        unsetenv("LC_NUMERIC");
        unsetenv("LANG");
        name ? setenv("LC_ALL", name, 1) : unsetenv("LC_ALL");
    }
    static bool Installed(const char* name)
    {
        // Only the numeric category is asked for, since that is what decides the decimal
        // separator; a null result means the locale cannot be loaded.
        const locale_t locale = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
        if (locale != static_cast<locale_t>(nullptr))
            freelocale(locale);
        return locale != static_cast<locale_t>(nullptr);
    }
    // A locale that writes decimals with a comma: the installed one, or one compiled for this test.
    bool MakeCommaLocale()
    {
        // An installed comma locale is used first. Otherwise, and only if localedef exists, one is
        // compiled into the temporary directory, and the check is repeated with LOCPATH pointing
        // there.
        if (Installed(kComma))
            return true;
        if (!test::HaveProgram("localedef"))
            return false;
        const std::string path = m_locales.File(kComma);
        // The compiled locale is written to a path named after the locale inside m_locales, which
        // is where a LOCPATH lookup finds it.
        test::RunCommand("localedef -i de_DE -f UTF-8 " + test::ShellQuote(path));
        setenv("LOCPATH", m_locales.Path().c_str(), 1);
        return Installed(kComma);
    }

    static constexpr const char* kComma = "de_DE.UTF-8";
    // Holds any locale this fixture compiles; LOCPATH points at this directory only while the test
    // runs.
    test::TempDir m_locales;
    // Each variable's name paired with its value before the test, or nullopt when it was unset.
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(VxWaveFormatString, DescribesRateBitsAndChannelsWithDefaultSeparators)
{
    // With the default separators the rate is printed in kHz with three decimals after a dot, and
    // the parts are separated by commas.
    EXPECT_EQ(WaveFormatString(TVxWaveFormat(kCD)), "44.100 kHz, 16 Bit, Stereo");
    EXPECT_EQ(WaveFormatString(TVxWaveFormat(kPhone)), "8.000 kHz, 8 Bit, Mono");
    EXPECT_EQ(WaveFormatString(BuildPCMFormat(8, 1, 11025)), "11.025 kHz, 8 Bit, Mono");
    EXPECT_EQ(WaveFormatString(BuildPCMFormat(16, 6, 48000)), "48.000 kHz, 16 Bit, 6 Channels");
    // ADPCM shows its wBitsPerSample of 4, not the 16 bits it decodes to.
    EXPECT_EQ(WaveFormatString(TVxWaveFormat(kImaAdpcm)), "22.050 kHz, 4 Bit, Mono"); // effective bits
    // A zero rate and zero channels still format, giving zeros and "0 Channels" rather than
    // "Mono".
    EXPECT_EQ(WaveFormatString(TVxWaveFormat(Header(1, 0, 0, 0, 0, 16))), "0.000 kHz, 0 Bit, 0 Channels");
    // A record without a header is described as "Unknown".
    EXPECT_EQ(WaveFormatString(TVxWaveFormat()), "Unknown");
    // C.UTF-8 also writes a decimal dot, so the text is the same as with the default locale.
    UseLocale("C.UTF-8");
    EXPECT_EQ(WaveFormatString(TVxWaveFormat(kCD)), "44.100 kHz, 16 Bit, Stereo");
}

TEST_F(VxWaveFormatString, CommaLocaleSeparatesListsWithSemicolonsAndIsKeptUntilAnotherIsRead)
{
    // The test is skipped only when the comma locale is neither installed nor can be compiled.
    if (!MakeCommaLocale())
        GTEST_SKIP() << "no locale with a decimal comma available";
    UseLocale(kComma);
    // A decimal comma makes commas ambiguous as list separators, so the parts are separated by
    // semicolons instead.
    EXPECT_EQ(WaveFormatString(TVxWaveFormat(kCD)), "44,100 kHz; 16 Bit; Stereo");
    UseLocale(nullptr);
    // With no locale variable set, the separators from the last locale that was read are kept.
    EXPECT_EQ(WaveFormatString(TVxWaveFormat(kCD)), "44,100 kHz; 16 Bit; Stereo");
    UseLocale("xx_NOWHERE.UTF-8");
    // A locale that cannot be loaded also leaves the kept separators in place.
    EXPECT_EQ(WaveFormatString(TVxWaveFormat(kCD)), "44,100 kHz; 16 Bit; Stereo");
    setenv("LANG", "C.UTF-8", 1);
    // With both variables set, the comma locale in LC_NUMERIC wins over C.UTF-8 in LANG.
    setenv("LC_NUMERIC", kComma, 1); // LC_NUMERIC comes before LANG
    EXPECT_EQ(WaveFormatString(TVxWaveFormat(kCD)), "44,100 kHz; 16 Bit; Stereo");
    UseLocale("C.UTF-8");
    // Reading C.UTF-8 replaces the kept separators, so the dot and the comma return.
    EXPECT_EQ(WaveFormatString(TVxWaveFormat(kCD)), "44.100 kHz, 16 Bit, Stereo");
}

} // namespace
} // namespace vx
