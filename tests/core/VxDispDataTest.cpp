/*
 * Tests for display data files: peak summaries of a wave, kept beside it or in the user cache,
 * made of a 24-byte header, one unused entry and levels of 1, 2, 4 … 2^n entries, each entry
 * holding two values per channel. The tests check naming and layout arithmetic, that every level
 * matches peaks computed straight from the samples, the header checks that decide when a file is
 * rebuilt, the registry that counts references and keeps at most 25 files open, reading columns at
 * any display width, and the fallback to the cache folder. The DispData fixture points
 * XDG_CACHE_HOME at a temporary folder and, at the end, undoes that and every registration.
 */
#include "core/VxDispData.h"

#include "core/VxCutLst.h"
#include "core/VxEnhWav.h"
#include "core/VxPCMSup.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using Peak = std::array<std::int16_t, 4>; // first left, first right, second left, second right

struct WaveShape {
    int bits;
    int channels;
    int rate;
};

/// Sample `i` of channel `c`: a wobbling tone with noise, inside ±30000 (so no block reaches the
/// one value FindPCMMinMax cannot report as a maximum).
int SignalValue(std::int64_t i, int c, int seed)
{
    // The envelope steps between 1/7 and 7/7 every 397 frames and differs per channel and seed, so
    // neighbouring blocks get different peaks.
    const double envelope = static_cast<double>((i / 397 + c + seed) % 7 + 1) / 7.0;
    const double tone = std::sin(static_cast<double>(i) * 0.011 * (c + 1) + seed);
    // The noise lies in −500..500, taken from a remainder mod 1001.
    const int noise = static_cast<int>((i * 2654435761u + static_cast<unsigned>(seed) * 97u) % 1001) - 500;
    return std::clamp(static_cast<int>(29000 * tone * envelope) + noise, -30000, 30000);
}

Bytes MakeAudio(const WaveShape& shape, std::int64_t frames, int seed)
{
    Bytes audio;
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < shape.channels; ++c) {
            const int value = SignalValue(i, c, seed);
            // 8-bit samples keep the top byte of the value, raised by 128, so a value of 0 becomes
            // 128.
            if (shape.bits == 8)
                audio.push_back(static_cast<std::uint8_t>((value >> 8) + 128));
            else
                test::PutU16(audio, static_cast<std::uint16_t>(value));
        }
    return audio;
}

/// The peak of frames [from, to) computed straight from the samples.
Peak DirectPeak(const WaveShape& shape, const Bytes& audio, std::int64_t from, std::int64_t to)
{
    const TVxWaveFormat format = BuildPCMFormat(shape.bits, shape.channels, shape.rate);
    const int align = format->nBlockAlign;
    int v[4];
    // The scan's four results go into v[0], v[2], v[1], v[3] to land in Peak order, the same
    // reordering the reduce test applies to stereo.
    FindPCMMinMax(format.Header(), audio.data() + from * align,
        static_cast<std::int32_t>((to - from) * align), v[0], v[2], v[1], v[3]);
    Peak peak {};
    for (int i = 0; i < 4; ++i)
        peak[static_cast<std::size_t>(i)]
            = shape.bits == 8 ? DispValueFrom8Bit(v[i]) : static_cast<std::int16_t>(v[i]);
    return peak;
}

/// Entry `j` of the level of 2^k entries in the file bytes, as a display peak.
Peak FileEntry(const Bytes& file, const TVxDispLayout& layout, int k, std::int64_t j)
{
    std::int16_t values[4] = {};
    // Level k starts at LevelOffset(k) and entry j lies j × EntrySize bytes into it; at() throws
    // if the entry starts past the file's end.
    std::memcpy(values, &file.at(static_cast<std::size_t>(layout.LevelOffset(k) + j * layout.EntrySize())),
        static_cast<std::size_t>(layout.EntrySize()));
    if (layout.channels == 2)
        return { values[0], values[1], values[2], values[3] };
    // A mono entry holds two values, used for both left and right, so mono and stereo peaks
    // compare in one shape.
    return { values[0], values[0], values[1], values[1] };
}

void SetModified(const std::string& path, std::time_t when)
{
    // Access and modification times are both set, in whole seconds, so the packed time stored in
    // each header is known and a rewrite can be told apart by a later time.
    const timespec times[2] = { { when, 0 }, { when, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class DispData : public testing::Test {
protected:
    DispData()
    {
        // The old XDG_CACHE_HOME is kept so the destructor can restore or unset it; the override
        // sends every cache name into the temporary folder.
        if (const char* old = std::getenv("XDG_CACHE_HOME"))
            m_oldCache = old;
        ::setenv("XDG_CACHE_HOME", m_dir.File("cache").c_str(), 1);
    }
    ~DispData() override
    {
        // The folder hook is cleared and each name registered through Register is released, so no
        // registry state reaches the next test.
        SetDisplayDataFolderTest({});
        for (const auto& name : m_registered)
            ReleaseAllDisplayData(name);
        if (m_oldCache)
            ::setenv("XDG_CACHE_HOME", m_oldCache->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
    }

    /// Writes a wave of `frames` frames and returns it loaded; its audio bytes go to `audio`.
    std::unique_ptr<TVxWave> MakeWave(const std::string& name, const WaveShape& shape, std::int64_t frames,
        Bytes* audio = nullptr, int seed = 1)
    {
        Bytes samples = MakeAudio(shape, frames, seed);
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, test::SimpleWave(shape.bits, shape.channels, shape.rate, samples));
        SetModified(path, 1600000000);
        if (audio)
            *audio = std::move(samples);
        // Load only sets the file name; no display data is made here.
        return Load(path);
    }
    static std::unique_ptr<TVxWave> Load(const std::string& path)
    {
        auto wave = std::make_unique<TVxWave>();
        wave->SetFileName(path);
        return wave;
    }
    void Register(const TVxWave& wave)
    {
        RegisterDisplayData(wave.FileName());
        m_registered.push_back(wave.FileName());
    }
    std::vector<Peak> Read(const TVxWave& wave, std::int32_t first, std::int32_t columns, std::int32_t width,
        bool* fromSamples = nullptr)
    {
        // Values start at 7, so any the reader leaves unwritten show up; columns past the end must
        // come back as zero.
        std::vector<std::int16_t> values(static_cast<std::size_t>(columns) * 4, 7);
        const bool samples = ReadDisplayData(wave, first, columns, width, values);
        if (fromSamples)
            *fromSamples = samples;
        std::vector<Peak> peaks(static_cast<std::size_t>(columns));
        // Four values per column are copied in the order the reader writes them.
        std::memcpy(peaks.data(), values.data(), values.size() * sizeof(std::int16_t));
        return peaks;
    }

    test::TempDir m_dir;
    std::optional<std::string> m_oldCache;
    std::vector<std::string> m_registered;
};

// ---- names and geometry ----------------------------------------------------------------------------

TEST(DispDataNames, UpperCaseTheFileNameOnlyAndFoldTheExtensionIn)
{
    const struct {
        const char* wave;
        const char* data;
    } cases[] = {
        { "/Music/Live Takes/take1.wav", "/Music/Live Takes/TAKE1.SDD" },
        { "/Music/SONG.MP2", "/Music/SONGMP2.SDD" },
        { "/x/Mixed.Case.Wav", "/x/MIXED.CASE.SDD" },
        { "/x/loop.flac", "/x/LOOPFLA.SDD" },
        { "/x/noext", "/x/NOEXT.SDD" },
        { "/x/../y/./a.WAV", "/y/A.SDD" },
    };
    // Only the file name part is upper-cased and the folder keeps its case; a .wav extension in
    // any case is dropped, any other adds its first three letters to the name, and "." and ".."
    // are resolved.
    for (const auto& c : cases)
        EXPECT_EQ(DisplayDataName(c.wave), c.data) << c.wave;
    // A relative name is made absolute against the current folder.
    EXPECT_EQ(DisplayDataName("rel.wav"), (fs::current_path() / "REL.SDD").string());
}

TEST_F(DispData, CacheNamesCarryAHashOfTheWavesFolder)
{
    const std::string a = DisplayDataCacheName("/one/Take1.wav");
    const std::string b = DisplayDataCacheName("/two/Take1.wav");
    // Cache names sit in a fixed subfolder of the redirected cache folder.
    EXPECT_EQ(fs::path(a).parent_path(), fs::path(m_dir.File("cache")) / "tapedeck");
    EXPECT_NE(a, b);
    // The folder is compared after normalising and the wave name's case is ignored, so all three
    // spellings give one cache name.
    EXPECT_EQ(a, DisplayDataCacheName("/one/other/../Take1.wav"));
    EXPECT_EQ(a, DisplayDataCacheName("/one/TAKE1.WAV")); // the same name beside the wave
    const std::string leaf = fs::path(a).filename().string();
    // The sample leaf serves only as a length: upper-cased name, dash, 16 characters, ".SDD".
    ASSERT_EQ(leaf.size(), std::string("TAKE1-0123456789abcdef.SDD").size());
    EXPECT_EQ(leaf.substr(0, 6), "TAKE1-");
    EXPECT_EQ(leaf.substr(22), ".SDD");
    EXPECT_FALSE(fs::exists(fs::path(a).parent_path())) << "naming creates nothing";
}

TEST(DispDataLayout, FinestLevelHasAboutOneEntryPerMillisecondRoundedDownToAPowerOfTwo)
{
    const struct {
        std::int32_t frames;
        std::int32_t rate;
        int channels;
        int levels;
    } cases[] = {
        { 44100 * 3600, 44100, 2, 21 }, // 3 600 000 ms
        { 44100, 44100, 1, 9 }, // 1000.02 ms
        { 44099, 44100, 2, 9 }, // exactly 1000 ms
        { 1, 44100, 2, 0 }, // under a millisecond: still one entry
        { 2047, 1000, 1, 11 }, // 2048 ms exactly
        { 2046, 1000, 1, 10 },
        { std::numeric_limits<std::int32_t>::max(), 4000, 1, 29 }, // L = 2^31, the largest
    };
    // The duration counted is (frames + 1) × 1000 / rate ms, and levels is the largest n with 2^n
    // not above it: 44100 frames at 44100 give 1000.02 ms and 2^9 = 512; 3 600 000 ms give 2^21;
    // under 1 ms leaves level 0.
    for (const auto& c : cases) {
        const TVxDispLayout layout = DispLayout(c.frames, c.rate, c.channels);
        EXPECT_EQ(layout.levels, c.levels) << c.frames << " frames at " << c.rate;
        // The estimate is 2^levels × 2 entries of 8 bytes for stereo or 4 for mono; in the largest
        // case 2^29 mono entries × 4 bytes make 2^31 finest bytes, the bound checked next.
        EXPECT_EQ(DispSizeEstimate(layout), (std::int64_t { 1 } << c.levels) * 2 * (c.channels == 2 ? 8 : 4));
        EXPECT_LE(layout.FinestBytes(), std::int64_t { 1 } << 31);
    }
}

// Two entries reduce as their four values would as 16-bit audio, also at the limits of the range,
// where the scan's start values and ties decide.
TEST(DispDataReduce, TwoEntriesGiveWhatTheirValuesGiveAsAudio)
{
    // Seven edge values give 7^4 = 2401 cases, covering both ends of the int16 range and the
    // values around zero.
    const std::int16_t edges[] = { -32768, -32767, -1, 0, 1, 32766, 32767 };
    const TVxWaveFormat mono = BuildPCMFormat(16, 1, 44100);
    const TVxWaveFormat stereo = BuildPCMFormat(16, 2, 44100);
    for (const std::int16_t a : edges)
        for (const std::int16_t b : edges)
            for (const std::int16_t c : edges)
                for (const std::int16_t d : edges) {
                    int want[4];
                    const std::int16_t monoAudio[4] = { a, b, c, d };
                    FindPCMMinMax(
                        mono.Header(), monoAudio, sizeof monoAudio, want[0], want[1], want[2], want[3]);
                    const std::int16_t firstMono[2] = { a, b };
                    const std::int16_t secondMono[2] = { c, d };
                    std::int16_t got[4];
                    // Mono: the entries {a, b} and {c, d} together must reduce as the four samples
                    // a, b, c, d do.
                    ReduceDispEntries(1, firstMono, secondMono, got);
                    ASSERT_EQ(got[0], want[0]) << a << " " << b << " " << c << " " << d;
                    ASSERT_EQ(got[1], want[1]) << a << " " << b << " " << c << " " << d;

                    // Stereo: the right channel runs the values backwards.
                    const std::int16_t stereoAudio[8] = { a, d, b, c, c, b, d, a };
                    FindPCMMinMax(
                        stereo.Header(), stereoAudio, sizeof stereoAudio, want[0], want[1], want[2], want[3]);
                    // The eight values serve both ways: as the stereo entries {a, d, b, c} and {c,
                    // b, d, a}, and as four frames whose left samples are a, b, c, d and right
                    // ones d, c, b, a.
                    ReduceDispEntries(2, stereoAudio, stereoAudio + 4, got);
                    const std::int16_t expected[4]
                        = { static_cast<std::int16_t>(want[0]), static_cast<std::int16_t>(want[2]),
                              static_cast<std::int16_t>(want[1]), static_cast<std::int16_t>(want[3]) };
                    ASSERT_TRUE(std::equal(got, got + 4, expected)) << a << " " << b << " " << c << " " << d;
                }
}

TEST(DispDataTime, PacksTheLocalModificationTimeAsDosDateAndTime)
{
    std::tm when {};
    when.tm_year = 2021 - 1900;
    when.tm_mon = 5;
    when.tm_mday = 15;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 37;
    // With tm_isdst at −1 mktime decides on daylight time, so the packed local time matches the
    // fields set here.
    when.tm_isdst = -1;
    // Years count from 1980 in bits 9 and up, the month counts from one in bits 5 and up, and the
    // day fills the rest: year 41, month 5 + 1 = 6.
    const std::uint32_t date = 41u << 9 | 6u << 5 | 15u;
    // Hours sit in bits 11 and up, minutes in bits 5 and up, and seconds are stored halved, so 37
    // s becomes 18.
    const std::uint32_t time = 13u << 11 | 45u << 5 | 18u;
    EXPECT_EQ(PackDosDateTime(std::mktime(&when)), date << 16 | time);
    // Times before 1980 pack as the earliest value the format holds: year 0, month 1, day 1, time
    // 0.
    EXPECT_EQ(PackDosDateTime(0), (1u << 5 | 1u) << 16) << "before 1980";
    // A missing file gives no packed time.
    EXPECT_FALSE(PackedFileTime("/no/such/file").has_value());
}

// ---- building ------------------------------------------------------------------------------------

class DispDataFormats : public DispData, public testing::WithParamInterface<WaveShape> { };

TEST_P(DispDataFormats, BuildWritesEveryLevelFromTheSamples)
{
    const WaveShape shape = GetParam();
    Bytes audio;
    // Long enough that the 16-bit stereo wave spans several read chunks, blocks crossing their ends.
    const std::int64_t frames = shape.rate * 7 / 2 + 17;
    const auto wave = MakeWave("take1.wav", shape, frames, &audio);
    const TVxGenerateOutcome outcome = GenerateDisplayData(*wave);
    ASSERT_EQ(outcome.result, TVxGenerateResult::Built);
    // The data file is built beside the wave, named as in DispDataNames.
    EXPECT_EQ(outcome.fileName, m_dir.File("TAKE1.SDD"));
    EXPECT_TRUE(IsDisplayDataValid(*wave));

    const TVxDispLayout layout = DispLayout(static_cast<std::int32_t>(frames), shape.rate, shape.channels);
    const Bytes file = test::ReadBytes(outcome.fileName);
    ASSERT_EQ(static_cast<std::int64_t>(file.size()), layout.FileSize());
    TVxDispHeader expected;
    expected.sampleCount = static_cast<std::int32_t>(frames);
    // The header stores the wave's packed modification time, so a rewrite with a later time reads
    // as stale.
    expected.timeStamp = *PackedFileTime(wave->FileName());
    expected.finestBytes = static_cast<std::uint32_t>(layout.FinestBytes());
    EXPECT_EQ(DecodeDispHeader(std::span<const std::uint8_t, 24>(file.data(), 24)), expected);

    // Finest level: block i ends at frame (i × F) div B.
    for (std::int64_t j = 0; j < layout.Entries(); ++j) {
        // For 16-bit stereo at 44100, frames = 154367 and there are 2048 blocks, so block 1 spans
        // 154367 / 2048 = 75 up to 308734 / 2048 = 150.
        const std::int64_t from = j * frames / layout.Entries();
        const std::int64_t to = (j + 1) * frames / layout.Entries();
        ASSERT_EQ(FileEntry(file, layout, layout.levels, j), DirectPeak(shape, audio, from, to))
            << "block " << j;
    }
    // Every coarser entry summarises its two finer ones, which is the peak of all their frames.
    int leftPeak = 0;
    for (int k = layout.levels - 1; k >= 0; --k)
        for (std::int64_t j = 0; j < (std::int64_t { 1 } << k); ++j) {
            const Peak a = FileEntry(file, layout, k + 1, 2 * j);
            const Peak b = FileEntry(file, layout, k + 1, 2 * j + 1);
            const Peak p = FileEntry(file, layout, k, j);
            EXPECT_EQ(std::min(p[0], p[2]), std::min({ a[0], a[2], b[0], b[2] }));
            EXPECT_EQ(std::max(p[1], p[3]), std::max({ a[1], a[3], b[1], b[3] }));
            ASSERT_EQ(p, DirectPeak(shape, audio, layout.EntryStart(k, j), layout.EntryStart(k, j + 1)))
                << "level " << k << " entry " << j;
            if (k == 0)
                leftPeak = std::max(std::abs(int { p[0] }), std::abs(int { p[2] }));
        }
    EXPECT_EQ(static_cast<int>(outcome.peakLevels >> 16), leftPeak);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 24, file.begin() + 24 + layout.EntrySize()),
        std::vector<std::uint8_t>(static_cast<std::size_t>(layout.EntrySize()), 0))
        << "the bytes before level 0 are unused";
}

INSTANTIATE_TEST_SUITE_P(PcmKinds, DispDataFormats,
    testing::Values(WaveShape { 16, 2, 44100 }, WaveShape { 16, 1, 22050 }, WaveShape { 8, 1, 11025 },
        WaveShape { 8, 2, 8000 }));

TEST_F(DispData, EightBitSilenceIsStoredAsZeroAndTheExtremesSpanTheSixteenBitRange)
{
    // 11024 bytes of 128 are 8-bit silence; every byte after the header, the unused entry
    // included, must be zero.
    test::WriteBytes(m_dir.File("quiet.wav"), test::SimpleWave(8, 1, 11025, Bytes(11024, 128)));
    const auto quiet = Load(m_dir.File("quiet.wav"));
    const Bytes file = test::ReadBytes(GenerateDisplayData(*quiet).fileName);
    EXPECT_TRUE(std::all_of(file.begin() + 24, file.end(), [](std::uint8_t b) { return b == 0; }));

    Bytes loud(11024, 0);
    // 5000 bytes of 0 then 255: the level-0 entry holds −32768 and 32512, that is (0 − 128) × 256
    // and (255 − 128) × 256.
    std::fill(loud.begin() + 5000, loud.end(), 255);
    test::WriteBytes(m_dir.File("loud.wav"), test::SimpleWave(8, 1, 11025, loud));
    const auto wave = Load(m_dir.File("loud.wav"));
    const TVxGenerateOutcome outcome = GenerateDisplayData(*wave);
    const TVxDispLayout layout = DispLayout(11024, 11025, 1);
    EXPECT_EQ(
        FileEntry(test::ReadBytes(outcome.fileName), layout, 0, 0), (Peak { -32768, -32768, 32512, 32512 }));
    // Both halves hold 32768, the magnitude of −32768, which fits in 16 unsigned bits but not in
    // int16; mono gives left and right the same value.
    EXPECT_EQ(outcome.peakLevels, 32768u << 16 | 32768u);
}

TEST_F(DispData, BuildDescribesTheWholeFileWhateverTheWavesRangeAndCuts)
{
    const WaveShape shape { 16, 2, 44100 };
    const auto wave = MakeWave("take1.wav", shape, 44100);
    const Bytes plain = test::ReadBytes(GenerateDisplayData(*wave).fileName);
    TVxCutList cuts;
    // Cuts, start and end positions are set, yet the file is expected byte for byte as without
    // them.
    cuts.Add(1000, 20000);
    wave->SetCutList(&cuts);
    wave->SetStartPos(500);
    wave->SetEndPos(30000);
    EXPECT_EQ(test::ReadBytes(GenerateDisplayData(*wave).fileName), plain);
}

TEST_F(DispData, TheVolumeCurveOfAWaveDoesNotShapeItsPeaks)
{
    const auto plain = MakeWave("take1.wav", { 16, 2, 44100 }, 44100);
    const Bytes expected = test::ReadBytes(GenerateDisplayData(*plain).fileName);
    TVxEnhancedWave silenced;
    silenced.SetFileName(plain->FileName());
    silenced.EnvelopeList().Clear();
    // An envelope of zero at both ends is set, yet the peaks are expected unchanged.
    silenced.EnvelopeList().Add(0, 0);
    silenced.EnvelopeList().Add(44100, 0);
    EXPECT_EQ(test::ReadBytes(GenerateDisplayData(silenced).fileName), expected);
}

/// Everything an enhanced wave delivers from its file, unshaped.
Bytes DecodeAll(const std::string& path)
{
    TVxEnhancedWave wave;
    wave.SetFileName(path);
    // Fades are switched off, and reads go on in 64 KiB blocks until ReadData returns zero or
    // less.
    wave.SetFadesOff(true);
    wave.OpenFile();
    Bytes audio;
    Bytes block(65536);
    for (std::int32_t got; (got = wave.ReadData(block.data(), static_cast<std::int32_t>(block.size()))) > 0;)
        audio.insert(audio.end(), block.begin(), block.begin() + got);
    return audio;
}

TEST_F(DispData, CompressedAndMpegFilesGetThePeaksOfTheirDecodedAudio)
{
    // The encoded files are made with ffmpeg, so the test skips without it.
    if (!test::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const struct {
        const char* name;
        const char* codec;
        int rate;
        const char* dataName;
    } cases[] = {
        { "ima.wav", "adpcm_ima_wav", 22050, "IMA.SDD" },
        { "song.mp3", "libmp3lame", 44100, "SONGMP3.SDD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File(c.name);
        // A 2.2 s tone at 330 Hz in two channels, encoded with the case's codec.
        const auto made = test::RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                           "'sine=frequency=330:sample_rate="
            + std::to_string(c.rate) + ":duration=2.2' -ac 2 -c:a " + c.codec + " " + test::ShellQuote(path));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        TVxEnhancedWave wave;
        wave.SetFileName(path);
        ASSERT_TRUE(wave.ConversionUsable());

        const TVxGenerateOutcome outcome = GenerateDisplayData(wave);
        ASSERT_EQ(outcome.result, TVxGenerateResult::Built);
        EXPECT_EQ(outcome.fileName, m_dir.File(c.dataName));
        EXPECT_TRUE(IsDisplayDataValid(wave));
        EXPECT_GT(outcome.peakLevels >> 16, 2000u) << "the tone (an eighth of full scale) is in the peaks";

        const WaveShape shape { 16, 2, c.rate };
        const Bytes audio = DecodeAll(path);
        const TVxDispLayout layout = *DisplayDataLayout(wave);
        // Decoded audio is 16-bit stereo, 4 bytes per frame, and must hold exactly the sample
        // count the layout records.
        ASSERT_EQ(static_cast<std::int64_t>(audio.size()), std::int64_t { layout.sampleCount } * 4);
        const Bytes file = test::ReadBytes(outcome.fileName);
        const int n = layout.levels;
        for (std::int64_t j = 0; j < layout.Entries(); ++j)
            ASSERT_EQ(FileEntry(file, layout, n, j),
                DirectPeak(shape, audio, layout.EntryStart(n, j), layout.EntryStart(n, j + 1)))
                << "block " << j;

        Register(wave);
        const int k = 6;
        // 64 columns at width 64 use level 6, whose 64 entries come back one per column.
        const std::vector<Peak> peaks = Read(wave, 0, 1 << k, 1 << k);
        for (std::int64_t j = 0; j < (1 << k); ++j)
            ASSERT_EQ(peaks[static_cast<std::size_t>(j)], FileEntry(file, layout, k, j)) << "column " << j;
    }
}

TEST_F(DispData, ProgressRisesToOneHundred)
{
    // Progress is told as chunks of about 256 KB of audio are done: 15 seconds make ten of them.
    const auto wave = MakeWave("take1.wav", { 16, 2, 44100 }, 44100 * 15);
    std::vector<int> seen;
    GenerateDisplayData(*wave, [&](const TVxWave& sender, int percent, bool&) {
        EXPECT_EQ(&sender, wave.get());
        seen.push_back(percent);
    });
    ASSERT_FALSE(seen.empty());
    // Sorted with no equal neighbours means strictly rising.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "told only on a change";
    EXPECT_EQ(seen.back(), 100);
    EXPECT_GT(seen.size(), 5u);
}

TEST_F(DispData, CancellingLeavesNoDisplayDataFile)
{
    const auto wave = MakeWave("take1.wav", { 16, 2, 44100 }, 44100 * 2);
    // The callback asks to cancel once percent reaches the given value.
    const auto cancelAt
        = [](int at) { return [at](const TVxWave&, int percent, bool& cancel) { cancel = percent >= at; }; };
    // A stale file at the target name must be gone after a cancel as well.
    test::WriteBytes(m_dir.File("TAKE1.SDD"), Bytes(100, 1)); // a stale file
    EXPECT_EQ(GenerateDisplayData(*wave, cancelAt(30)).result, TVxGenerateResult::Cancelled);
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), std::vector<std::string> { "take1.wav" });
    // A cancel asked for at the 100 % report still discards the build.
    EXPECT_EQ(GenerateDisplayData(*wave, cancelAt(100)).result, TVxGenerateResult::Cancelled);
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), std::vector<std::string> { "take1.wav" });
    EXPECT_FALSE(IsDisplayDataValid(*wave));

    // A valid file stays when its rebuild is cancelled.
    EXPECT_EQ(EnsureDisplayData(*wave).result, TVxGenerateResult::Built);
    // Once a valid file exists, a cancelled rebuild leaves it in place.
    EXPECT_EQ(GenerateDisplayData(*wave, cancelAt(50)).result, TVxGenerateResult::Cancelled);
    EXPECT_TRUE(IsDisplayDataValid(*wave));
    EXPECT_EQ(EnsureDisplayData(*wave).result, TVxGenerateResult::AlreadyValid);
}

TEST_F(DispData, WavesThatCannotBeReadAsPcmAreRefused)
{
    test::WriteBytes(m_dir.File("empty.wav"), test::SimpleWave(16, 2, 44100, {}));
    test::WriteBytes(m_dir.File("alaw.wav"),
        test::RiffBuilder()
            .Chunk("fmt ", test::FmtBody(6, 1, 8000, 8000, 1, 8, true))
            .Chunk("data", Bytes(8000, 0xD5))
            .Build());
    for (const char* name : { "empty.wav", "alaw.wav" }) {
        const auto wave = Load(m_dir.File(name));
        try {
            // Neither the empty data chunk nor alaw.wav can be read as PCM; building throws with
            // the message checked below.
            GenerateDisplayData(*wave);
            ADD_FAILURE() << name << " was built";
        } catch (const EVxDispDataError& error) {
            EXPECT_STREQ(error.what(), "Unable to create Display Data");
        }
        // Such waves also give a size estimate of 0, and no file is written beside them.
        EXPECT_EQ(DisplayDataSizeEstimate(*wave), 0);
    }
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "alaw.wav", "empty.wav" }));
}

// ---- validity ------------------------------------------------------------------------------------

TEST_F(DispData, ARewrittenWaveGetsItsDisplayDataRebuilt)
{
    const WaveShape shape { 16, 2, 44100 };
    Bytes audio;
    auto wave = MakeWave("take1.wav", shape, 44100, &audio, 1);
    ASSERT_EQ(EnsureDisplayData(*wave).result, TVxGenerateResult::Built);
    EXPECT_EQ(EnsureDisplayData(*wave).result, TVxGenerateResult::AlreadyValid);

    // Same length and a new seed; with the later time set next, the header's stored time no longer
    // matches.
    wave = MakeWave("take1.wav", shape, 44100, &audio, 5); // same length, new sound
    SetModified(wave->FileName(), 1600000100);
    EXPECT_EQ(DisplayDataState(*wave, m_dir.File("TAKE1.SDD")), TVxDispState::Stale);
    const TVxGenerateOutcome outcome = EnsureDisplayData(*wave);
    ASSERT_EQ(outcome.result, TVxGenerateResult::Built);
    const TVxDispLayout layout = DispLayout(44100, 44100, 2);
    // Block 7 of 512 spans frames 7 × 44100 / 512 = 602 to 8 × 44100 / 512 = 689 of the new audio.
    EXPECT_EQ(FileEntry(test::ReadBytes(outcome.fileName), layout, layout.levels, 7),
        DirectPeak(shape, audio, 7 * 44100 / 512, 8 * 44100 / 512));
}

TEST_F(DispData, DamagedOrForeignFilesAreRebuilt)
{
    const auto wave = MakeWave("take1.wav", { 16, 1, 44100 }, 44100);
    const std::string name = GenerateDisplayData(*wave).fileName;
    const Bytes good = test::ReadBytes(name);
    // withField writes value low byte first over the four bytes at offset: 0 version, 4 sample
    // count, 8 time, 12 finest bytes, 16 resolution.
    const auto withField = [&](int offset, std::uint32_t value) {
        Bytes bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(value >> (8 * i));
        return bytes;
    };
    // 44100 mono frames give 512 finest entries of 4 bytes, 2048 bytes; 2048 − 4 = 2044 is no
    // power of two, and 4096 is one but does not fit the layout.
    const std::uint32_t finest = test::GetU32(good, 12);
    const struct {
        const char* what;
        Bytes bytes;
        TVxDispState state;
    } cases[] = {
        { "version 1999", withField(0, 1999), TVxDispState::BadVersion },
        { "other length", withField(4, 44101), TVxDispState::OtherLength },
        { "other time", withField(8, test::GetU32(good, 8) + 1), TVxDispState::Stale },
        { "resolution 2", withField(16, 2), TVxDispState::BadResolution },
        { "L doubled", withField(12, finest * 2), TVxDispState::BadLayout },
        { "L huge", withField(12, 0xFFFFFFF8u), TVxDispState::BadLayout },
        { "L no power of two", withField(12, finest - 4), TVxDispState::BadLayout },
        { "one byte short", Bytes(good.begin(), good.end() - 1), TVxDispState::Truncated },
        { "half a header", Bytes(good.begin(), good.begin() + 12), TVxDispState::ShortHeader },
    };
    for (const auto& c : cases) {
        test::WriteBytes(name, c.bytes);
        EXPECT_EQ(DisplayDataState(*wave, name), c.state) << c.what;
        EXPECT_FALSE(IsDisplayDataValid(*wave)) << c.what;
        EXPECT_EQ(EnsureDisplayData(*wave).result, TVxGenerateResult::Built) << c.what;
        // Each rebuild writes exactly the good bytes again.
        EXPECT_EQ(test::ReadBytes(name), good) << c.what;
    }
}

TEST(DispDataCheck, ACraftedHeaderNeverLeadsTheReaderPastItsSource)
{
    const TVxDispLayout layout = DispLayout(44100, 44100, 2);
    TVxDispHeader header;
    header.sampleCount = 44100;
    header.finestBytes = 0x80000000u;
    // 2^31 finest bytes claim a file of 24 + 2^32 bytes, matching the size passed in; the check
    // refuses it all the same, because it contradicts the layout.
    EXPECT_EQ(CheckDispHeader(header, 24 + 2 * std::int64_t { header.finestBytes }, { layout, 0 }),
        TVxDispState::BadLayout);

    // A source that ends inside the levels the layout promises.
    const Bytes source(static_cast<std::size_t>(layout.FileSize() / 2), 0x11);
    int reads = 0;
    const TVxDispReadAt readAt = [&](std::int64_t offset, std::span<std::uint8_t> dst) -> std::int64_t {
        ++reads;
        const auto size = static_cast<std::int64_t>(source.size());
        // readAt copies only what lies inside the source and returns that count, 0 once offset
        // reaches the end.
        const std::int64_t n
            = std::clamp<std::int64_t>(size - offset, 0, static_cast<std::int64_t>(dst.size()));
        std::memcpy(dst.data(), source.data() + std::min(offset, size), static_cast<std::size_t>(n));
        return n;
    };
    TVxDispWindow window;
    std::vector<std::int16_t> peaks(4 * 100);
    // Width 1024 needs entries lying beyond the half-length source; the test expects a throw
    // instead of a read past the data.
    EXPECT_THROW(ReadDispLevel(layout, window, readAt, 0, 100, 1024, peaks), EVxDispDataError);
    EXPECT_NO_THROW(ReadDispLevel(layout, window, readAt, 0, 100, 200, peaks))
        << "a coarse level lies inside";
    // Every source byte is 0x11, so each int16 read back is 0x1111.
    EXPECT_EQ(peaks[0], 0x1111);
    EXPECT_GT(reads, 0);
}

// ---- registry and reading --------------------------------------------------------------------------

TEST_F(DispData, ReadingMatchesTheSamplesAtEveryWidth)
{
    for (const WaveShape shape : { WaveShape { 16, 2, 44100 }, WaveShape { 8, 1, 22050 } }) {
        Bytes audio;
        // 2.1 s plus 311 frames is over 2048 ms at both rates, so the finest level has 2048
        // entries.
        const std::int64_t frames = shape.rate * 21 / 10 + 311; // just over 2048 ms
        const auto wave = MakeWave(shape.channels == 2 ? "s.wav" : "m.wav", shape, frames, &audio);
        GenerateDisplayData(*wave);
        Register(*wave);
        const TVxDispLayout layout = *DisplayDataLayout(*wave);
        ASSERT_EQ(layout.Entries(), 2048);
        // The level of 2^k entries with k the whole part of log2(width + 0.5); a width finer than
        // the 2048 finest entries (level 11) reads the samples (level -1 here).
        const struct {
            std::int32_t width;
            int level;
        } widths[] = { { 1, 0 }, { 2, 1 }, { 3, 1 }, { 700, 9 }, { 1023, 9 }, { 1024, 10 }, { 2047, 10 },
            { 2048, 11 }, { 2049, -1 }, { 5000, -1 }, { static_cast<std::int32_t>(frames) * 3, -1 } };
        // For width 1023, log2(1023.5) lies just below 10, giving level 9; 2049 exceeds the 2048
        // entries and reads the samples.
        for (const auto [width, level] : widths) {
            const std::int32_t first = width / 3;
            // columns runs up to five past width, capped at 600, so the zero fill beyond the end
            // is checked.
            const std::int32_t columns = std::min(width - first + 5, 600); // a few beyond the end
            bool fromSamples = false;
            const std::vector<Peak> peaks = Read(*wave, first, columns, width, &fromSamples);
            EXPECT_EQ(fromSamples, level < 0) << width;
            for (std::int32_t i = 0; i < columns; ++i) {
                const std::int64_t column = first + i;
                Peak expected {};
                if (column < width && width > layout.Entries()) {
                    const std::int64_t from = column * frames / width;
                    // Each sample column spans at least one frame, even where width exceeds
                    // frames, and stops at the last frame.
                    const std::int64_t to = std::max((column + 1) * frames / width, from + 1);
                    expected = DirectPeak(shape, audio, from, std::min(to, frames));
                } else if (column < width) {
                    ASSERT_EQ(DispLevelForWidth(layout, width), level) << width;
                    // The chosen entry must contain the column's first frame, as the two bounds
                    // that follow check.
                    const std::int64_t j = DispEntryForColumn(layout, level, column, width);
                    ASSERT_LE(layout.EntryStart(level, j), column * frames / width);
                    ASSERT_GT(layout.EntryStart(level, j + 1), column * frames / width);
                    expected = DirectPeak(
                        shape, audio, layout.EntryStart(level, j), layout.EntryStart(level, j + 1));
                }
                ASSERT_EQ(peaks[static_cast<std::size_t>(i)], expected)
                    << "width " << width << " column " << column;
            }
        }
    }
}

TEST_F(DispData, ReadingTheDisplayDataNeedsARegisteredWaveWithAValidFile)
{
    const auto wave = MakeWave("take1.wav", { 16, 2, 44100 }, 44100);
    std::vector<std::int16_t> peaks(40);
    // Reading needs a registration first; registering alone, with no file built, throws with the
    // message below.
    EXPECT_THROW(ReadDisplayData(*wave, 0, 10, 100, peaks), EVxDispDataError) << "not registered";
    Register(*wave);
    try {
        ReadDisplayData(*wave, 0, 10, 100, peaks);
        ADD_FAILURE() << "read without display data";
    } catch (const EVxDispDataError& error) {
        EXPECT_STREQ(error.what(), "Could not read Display Data");
    }
    // Width 44100 is finer than the 512 entries of a 1 s stereo wave, so the samples are read and
    // true comes back.
    EXPECT_TRUE(ReadDisplayData(*wave, 0, 10, 44100, peaks)) << "the samples need no display data";
    // 11 columns need 44 values, but peaks holds only 40.
    EXPECT_THROW(ReadDisplayData(*wave, 0, 11, 100, peaks), EVxDispDataError) << "too small an output";

    GenerateDisplayData(*wave);
    // false: the columns came from display data, not from samples.
    EXPECT_FALSE(ReadDisplayData(*wave, 0, 10, 100, peaks));
    const Bytes good = test::ReadBytes(m_dir.File("TAKE1.SDD"));
    test::WriteBytes(m_dir.File("TAKE1.SDD"), Bytes(good.begin(), good.end() - 8)); // cut behind its back
    // Releasing and registering again reopens the now-truncated file, and reading throws.
    ReleaseAllDisplayData(wave->FileName());
    RegisterDisplayData(wave->FileName());
    EXPECT_THROW(ReadDisplayData(*wave, 0, 10, 100, peaks), EVxDispDataError);
}

TEST_F(DispData, ReleasingCountsReferencesAndDeletesOnRequest)
{
    const auto wave = MakeWave("take1.wav", { 16, 2, 44100 }, 44100);
    const std::string data = GenerateDisplayData(*wave).fileName;
    Register(*wave);
    Register(*wave);
    EXPECT_TRUE(OpenDisplayData(*wave));
    EXPECT_EQ(DisplayDataReferences(wave->FileName()), 2);
    // With two references the first release only lowers the count; the file stays open and on disk
    // despite DeleteFile.
    ReleaseDisplayData(wave->FileName(), TVxDispRelease::DeleteFile);
    EXPECT_TRUE(IsDisplayDataOpen(wave->FileName()));
    EXPECT_TRUE(fs::exists(data));
    // The last release closes the file and, with DeleteFile, deletes it.
    ReleaseDisplayData(wave->FileName(), TVxDispRelease::DeleteFile);
    EXPECT_EQ(DisplayDataReferences(wave->FileName()), 0);
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(DispData, OpeningATwentySixthFileClosesTheLeastRecentlyUsed)
{
    std::vector<std::unique_ptr<TVxWave>> waves;
    for (int i = 0; i < 26; ++i) {
        // Each wave is 400 frames at 8000 Hz, 50 ms.
        waves.push_back(MakeWave("w" + std::to_string(i) + ".wav", { 16, 1, 8000 }, 400));
        GenerateDisplayData(*waves.back());
        Register(*waves.back());
    }
    std::vector<std::int16_t> peaks(4);
    for (int i = 0; i < 25; ++i)
        ReadDisplayData(*waves[static_cast<std::size_t>(i)], 0, 1, 1, peaks);
    EXPECT_EQ(OpenDisplayDataCount(), 25);
    ReadDisplayData(*waves[0], 0, 1, 1, peaks); // w0 is now the most recent
    // w25 is the 26th file; the least recently read one, w1, is closed.
    ReadDisplayData(*waves[25], 0, 1, 1, peaks);
    EXPECT_EQ(OpenDisplayDataCount(), 25);
    EXPECT_FALSE(IsDisplayDataOpen(waves[1]->FileName()));
    EXPECT_TRUE(IsDisplayDataOpen(waves[0]->FileName()));
    EXPECT_TRUE(IsDisplayDataOpen(waves[25]->FileName()));
    ReadDisplayData(*waves[1], 0, 1, 1, peaks);
    // Reopening w1 pushes out w2, now the least recent.
    EXPECT_FALSE(IsDisplayDataOpen(waves[2]->FileName()));
    EXPECT_EQ(OpenDisplayDataCount(), 25);
}

TEST_F(DispData, AnOpenDisplayFollowsARebuild)
{
    const WaveShape shape { 16, 2, 44100 };
    Bytes audio;
    auto wave = MakeWave("take1.wav", shape, 44100, &audio, 1);
    GenerateDisplayData(*wave);
    Register(*wave);
    const std::vector<Peak> before = Read(*wave, 0, 64, 64);

    wave = MakeWave("take1.wav", shape, 44100, &audio, 9);
    SetModified(wave->FileName(), 1600000200);
    // The open file's header no longer matches the rewritten wave, so reading throws instead of
    // showing old peaks.
    EXPECT_THROW(Read(*wave, 0, 64, 64), EVxDispDataError) << "the open file is stale now";
    GenerateDisplayData(*wave);
    const std::vector<Peak> after = Read(*wave, 0, 64, 64);
    EXPECT_NE(after, before);
    // Column 3 of 64 spans frames 3 × 44100 / 64 = 2067 to 4 × 44100 / 64 = 2756 of the new audio.
    EXPECT_EQ(after[3], DirectPeak(shape, audio, 3 * 44100 / 64, 4 * 44100 / 64));
    EXPECT_EQ(DisplayDataReferences(wave->FileName()), 1) << "a rebuild keeps the registration";
}

// ---- where the file goes ---------------------------------------------------------------------------

TEST_F(DispData, AnUnusableWaveFolderSendsTheFileToTheUserCache)
{
    const auto wave = MakeWave("take1.wav", { 16, 2, 44100 }, 44100);
    std::string askedFolder;
    std::int64_t askedBytes = 0;
    // The hook receives the wave's folder and the estimated bytes; returning false refuses the
    // folder.
    SetDisplayDataFolderTest([&](const std::string& folder, std::int64_t bytes) {
        askedFolder = folder;
        askedBytes = bytes;
        return false;
    });
    const std::string cached = DisplayDataCacheName(wave->FileName());
    EXPECT_EQ(DisplayDataFileName(*wave), cached);
    EXPECT_EQ(askedFolder, m_dir.Path().string());
    EXPECT_EQ(askedBytes, DisplayDataSizeEstimate(*wave));
    // 1 s at 44100 gives 512 finest entries, so 512 × 2 entries of 8 bytes make 8192.
    EXPECT_EQ(askedBytes, 512 * 2 * 8);

    EXPECT_EQ(GenerateDisplayData(*wave).fileName, cached);
    // Only the cache folder, made under the temporary folder, and the wave remain.
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "cache", "take1.wav" }));
    struct stat status { };
    ASSERT_EQ(::stat(fs::path(cached).parent_path().c_str(), &status), 0);
    // The cache subfolder is created for its owner alone, mode 0700.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(FindDisplayData(*wave), cached);

    SetDisplayDataFolderTest({});
    EXPECT_EQ(FindDisplayData(*wave), cached) << "a valid file in the cache is used";
    Register(*wave);
    std::vector<std::int16_t> peaks(4 * 8);
    // The read comes from the cached file, not from the samples, hence false.
    EXPECT_FALSE(ReadDisplayData(*wave, 0, 8, 8, peaks));
}

TEST_F(DispData, AReadOnlyWaveFolderSendsTheFileToTheUserCache)
{
    // root is not bound by permission bits, so the read-only folder would not refuse the write.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    fs::create_directory(m_dir.File("ro"));
    const auto wave = MakeWave("ro/take1.wav", { 16, 1, 22050 }, 22050);
    fs::permissions(m_dir.File("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    const TVxGenerateOutcome outcome = GenerateDisplayData(*wave);
    // Write permission is given back before any check, so the temporary folder can still be
    // removed.
    fs::permissions(m_dir.File("ro"), fs::perms::owner_all);
    EXPECT_EQ(outcome.fileName, DisplayDataCacheName(wave->FileName()));
    EXPECT_TRUE(IsDisplayDataValid(*wave));
    // Nothing was written in the read-only folder.
    EXPECT_EQ(test::FileNamesIn(m_dir.File("ro")), std::vector<std::string> { "take1.wav" });
}

} // namespace
} // namespace vx
