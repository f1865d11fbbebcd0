/*
 * Tests the wave I/O layer: opening wave data from memory, disk files, registered resources and
 * raw files, and the rules that find the audio among the RIFF chunks. It also covers reading,
 * seeking and the playable range, writing new files in a set chunk order, updating sizes while
 * writing, and the results on bad input. Records are TVxWaveIOInfoPtr objects made by
 * OpenWaveMemory, ReadWaveFileInfo, CreateWaveIOInfo or OpenRawDataFile. Reading needs
 * OpenWaveForReading before ReadWave and CloseWave after it, and writing needs CreateWaveFile
 * before WriteWave and CloseWave. Test files are built with RiffBuilder, and written files are
 * checked with ReadAll and TopChunks.
 */
#include "core/VxWaveIO.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

using test::Bytes;
using test::FmtBody;
using test::PcmFmt;
using test::Ramp16;
using test::RiffBuilder;

/// Reads the whole playable range of a record in blocks of `block` bytes.
Bytes ReadAll(TVxWaveIOInfo* info, int block = 4096)
{
    // Returns empty when the record cannot be opened. Otherwise it reads until ReadWave returns 0
    // or less and closes the record again, so it can be called repeatedly on the same record.
    Bytes out;
    if (OpenWaveForReading(info) != kWaveIOOk)
        return out;
    Bytes buffer(static_cast<std::size_t>(block));
    for (std::int32_t n; (n = ReadWave(info, buffer.data(), block)) > 0;)
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    CloseWave(info);
    return out;
}

/// The ids and sizes of the chunks inside the "RIFF" chunk of `file`.
std::vector<std::pair<std::string, std::uint32_t>> TopChunks(const Bytes& file)
{
    std::vector<std::pair<std::string, std::uint32_t>> chunks;
    // The walk starts after the 12-byte "RIFF", size and "WAVE" header and stops when fewer than 8
    // bytes remain for a chunk header; the RIFF size field is not consulted.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = test::GetU32(file, at + 4);
        chunks.emplace_back(std::string(file.begin() + at, file.begin() + at + 4), size);
        // An odd size is followed by one pad byte, so a 7-byte chunk advances the walk by 8 + 7 +
        // 1 = 16.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

Bytes Zeros(std::size_t n)
{
    return Bytes(n, 0);
}

/// `file` with the chunks of `riff` (a RIFF file built for its chunks) appended after its end, as a
/// tagger appends them.
Bytes Appended(Bytes file, const Bytes& riff)
{
    // Skips the 12-byte RIFF header of `riff`, so only its chunks are added after the end of
    // `file`.
    file.insert(file.end(), riff.begin() + 12, riff.end());
    return file;
}

// ---- parsing rules ------------------------------------------------------------------------------

const Bytes kAudio = Ramp16(8, 2); // 32 bytes, 8 frames of 16-bit stereo
// 16-bit stereo at 44100 Hz: block align 4, which matches the default blockAlign of ParseCase.
const Bytes kFmt = PcmFmt(16, 2, 44100);

struct ParseCase {
    // Used both as the printed name and as the parameter name of the test.
    std::string name;
    Bytes file;
    // The open result expected; for any value other than kWaveIOOk the record must stay empty.
    int code = kWaveIOOk;
    std::int32_t dataSize = 0; ///< expected when code is 0; the audio read must be the ramp's first bytes
    // The nBlockAlign expected after opening; only at the default of 4 are the frame count and
    // audio compared as well.
    std::uint16_t blockAlign = 4;
    Bytes audio = kAudio; ///< what the file holds (compared for 16-bit stereo cases)
};

// gtest prints a failing case by its name instead of its bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<ParseCase> ParseCases()
{
    // Several cases need an INFO list with one entry, placed after the data or appended after the
    // RIFF chunk.
    const Bytes info = test::InfoBody({ { "INAM", "Take" } });
    // A nested RIFF body that begins with "WAVE" and a "fmt " header claiming 0xFFFFFFF0 bytes,
    // which the outer walk must skip over whole.
    Bytes nestedRiff;
    test::PutText(nestedRiff, "WAVEfmt ");
    test::PutU32(nestedRiff, 0xFFFFFFF0);
    // A LIST chunk that holds only the "INFO" id, placed past the end the RIFF size gives.
    Bytes oldChunk;
    test::PutText(oldChunk, "LIST");
    test::PutU32(oldChunk, 4);
    test::PutText(oldChunk, "INFO");
    // The 32-byte ramp plus 2 bytes, which is half a 4-byte frame.
    Bytes ramp34 = kAudio;
    ramp34.insert(ramp34.end(), { 1, 2 });
    Bytes notRiff = test::SimpleWave(16, 2, 44100, kAudio);
    // Changing the last byte of the id turns "RIFF" into "RIFX", so the file is no longer
    // recognized.
    notRiff[3] = 'X';
    // 512 frames of 16-bit stereo are 2048 bytes; resizing to 2148 adds 100 bytes of 7s, which do
    // not fill a further 1024-byte block.
    const Bytes audioWithTail = [] {
        Bytes b = Ramp16(512, 2);
        b.resize(2148, 7);
        return b;
    }();
    // Worked sizes: TruncatedTake declares 1000000 data bytes in a RIFF size of 1000036, but only
    // 32 are present, so 32 bytes open. CompressedFormat holds 2148 bytes in 1024-byte blocks and
    // keeps two whole blocks, 2048 bytes. VariableRateMpeg has a byte rate of 0 and block align 1
    // and still opens with all 32 bytes. HugeFmtSize fails as a file error, but a real 70000-byte
    // fmt chunk fails as a bad format. Data that runs past the end before any fmt is also a bad
    // format.
    return {
        { "PlainFile", RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio).Build(), 0, 32 },
        { "DataSizeZeroWithAudioToTheEnd", RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio, 0).Build(),
            0, 32 },
        { "DataSizeZeroWithSilenceToTheEnd",
            RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", Zeros(32), 0).Build(), 0, 32, 4, Zeros(32) },
        { "ASmallerDataSizeEndsTheAudio", RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio, 8).Build(),
            0, 8 },
        { "ZeroPaddingAfterDataIsNotAudio",
            RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio).Raw(Zeros(200)).Build(), 0, 32 },
        { "ChunksAppendedAfterTheRiffChunkAreNotAudio",
            Appended(RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio).Build(),
                RiffBuilder().Chunk("id3 ", Zeros(77)).Chunk("LIST", info).Build()),
            0, 32 },
        { "DataBeforeFmt", RiffBuilder().Chunk("data", kAudio).Chunk("fmt ", kFmt).Build(), 0, 32 },
        { "WrongBlockAlignIsRecomputed",
            RiffBuilder().Chunk("fmt ", FmtBody(1, 2, 44100, 88200, 2, 16)).Chunk("data", kAudio).Build(), 0,
            32 },
        { "DisagreeingFactIsIgnored",
            RiffBuilder().Chunk("fmt ", kFmt).Chunk("fact", { 100, 0, 0, 0 }).Chunk("data", kAudio).Build(),
            0, 32 },
        { "TruncatedTakeOpensWithTheAudioThatIsThere",
            RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio, 1000000).Build(1000036), 0, 32 },
        { "RiffSizePastTheEnd", RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio).Build(100000), 0,
            32 },
        { "CrashedRecorderWithZeroSizes", RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio, 0).Build(0),
            0, 32 },
        { "IncompleteLastBlockIsDropped", RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", ramp34).Build(), 0,
            32 },
        { "ChunkAfterDataEndsTheAudio",
            RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio).Chunk("LIST", info).Build(), 0, 32 },
        { "OddChunkBeforeDataIsPadded",
            RiffBuilder().Chunk("junk", { 1, 2, 3 }).Chunk("fmt ", kFmt).Chunk("data", kAudio).Build(), 0,
            32 },
        { "OddLastChunkWithoutPadByte",
            RiffBuilder()
                .Chunk("fmt ", kFmt)
                .Chunk("data", kAudio)
                .Chunk("junk", { 1, 2, 3 }, {}, false)
                .Build(),
            0, 32 },
        { "OldChunksBeyondTheRiffEndAreIgnored",
            RiffBuilder()
                .Chunk("fmt ", kFmt)
                .Chunk("data", kAudio)
                .Chunk("fact", { 8, 0, 0, 0 })
                .Raw(oldChunk)
                .Build(80),
            0, 32 },
        { "SecondFmtEndsTheWalk",
            RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio).Chunk("fmt ", PcmFmt(8, 1, 8000)).Build(),
            0, 32 },
        { "SecondDataEndsTheWalk",
            RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio).Chunk("data", Zeros(64)).Build(), 0, 32 },
        { "NestedRiffIsSkipped",
            RiffBuilder().Chunk("fmt ", kFmt).Chunk("RIFF", nestedRiff).Chunk("data", kAudio).Build(), 0,
            32 },
        { "CompressedFormatKeepsItsBlocks",
            RiffBuilder()
                .Chunk("fmt ", FmtBody(2, 2, 22050, 11155, 1024, 4, true, Zeros(32)))
                .Chunk("data", audioWithTail)
                .Build(),
            0, 2048, 1024 },
        // Hostile and broken input.
        { "NotRiff", notRiff, kWaveIOFileError },
        { "NotWave", RiffBuilder().Chunk("fmt ", kFmt).Chunk("data", kAudio).Build({}, "AVI "),
            kWaveIOFileError },
        { "ShorterThanAHeader", { 'R', 'I', 'F', 'F', 0, 0 }, kWaveIOFileError },
        { "NoFmt", RiffBuilder().Chunk("data", kAudio).Build(), kWaveIOBadFormat },
        { "NoData", RiffBuilder().Chunk("fmt ", kFmt).Build(), kWaveIOFileError },
        { "ZeroBlockAlignCompressed",
            RiffBuilder().Chunk("fmt ", FmtBody(2, 1, 8000, 4000, 0, 4, true)).Chunk("data", kAudio).Build(),
            kWaveIOBadFormat },
        { "ZeroBitsPcm",
            RiffBuilder().Chunk("fmt ", FmtBody(1, 2, 44100, 176400, 4, 0)).Chunk("data", kAudio).Build(),
            kWaveIOBadFormat },
        { "ZeroChannelsPcm",
            RiffBuilder().Chunk("fmt ", FmtBody(1, 0, 44100, 176400, 4, 16)).Chunk("data", kAudio).Build(),
            kWaveIOBadFormat },
        { "ZeroChannelsCompressed",
            RiffBuilder()
                .Chunk("fmt ", FmtBody(2, 0, 8000, 4000, 256, 4, true))
                .Chunk("data", kAudio)
                .Build(),
            kWaveIOBadFormat },
        { "ZeroRate", RiffBuilder().Chunk("fmt ", PcmFmt(16, 2, 0)).Chunk("data", kAudio).Build(),
            kWaveIOBadFormat },
        { "VariableRateMpegGetsANominalByteRate",
            RiffBuilder().Chunk("fmt ", test::FmtBody(0x55, 2, 44100, 0, 1, 0)).Chunk("data", kAudio).Build(),
            0, static_cast<std::int32_t>(kAudio.size()), 1 },
        { "AbsurdRate",
            RiffBuilder().Chunk("fmt ", FmtBody(1, 2, 0xFFFFFFFF, 4, 4, 16)).Chunk("data", kAudio).Build(),
            kWaveIOBadFormat },
        { "ZeroByteRateCompressed",
            RiffBuilder().Chunk("fmt ", FmtBody(2, 1, 8000, 0, 256, 4, true)).Chunk("data", kAudio).Build(),
            kWaveIOBadFormat },
        { "FmtShorterThanAHeader",
            RiffBuilder().Chunk("fmt ", Bytes(kFmt.begin(), kFmt.begin() + 14)).Chunk("data", kAudio).Build(),
            kWaveIOBadFormat },
        { "EmptyFmt", RiffBuilder().Chunk("fmt ", {}).Chunk("data", kAudio).Build(), kWaveIOBadFormat },
        { "HugeFmtSize", RiffBuilder().Chunk("fmt ", kFmt, 0xFFFFFFF0).Chunk("data", kAudio).Build(),
            kWaveIOFileError },
        { "OversizedFmt", RiffBuilder().Chunk("fmt ", Zeros(70000)).Chunk("data", kAudio).Build(),
            kWaveIOBadFormat },
        { "ChunkPastTheEndBeforeData",
            RiffBuilder().Chunk("fmt ", kFmt).Chunk("junk", { 1, 2, 3, 4 }, 1000).Build(), kWaveIOFileError },
        { "TruncatedDataBeforeAnyFmt", RiffBuilder().Chunk("data", kAudio, 1000000).Build(),
            kWaveIOBadFormat },
    };
}

// Each ParseCase runs as one instance, named by its name field.
class WaveParsing : public testing::TestWithParam<ParseCase> { };

TEST_P(WaveParsing, GivesTheResultAndAudioTheRulesAskFor)
{
    const ParseCase& c = GetParam();
    TVxWaveIOInfoPtr info;
    // The whole file is opened from memory, so no disk file or handle is involved.
    const int code = OpenWaveMemory(info, c.file.data(), static_cast<std::int64_t>(c.file.size()));
    ASSERT_EQ(code, c.code);
    if (code != kWaveIOOk) {
        // On failure the open must leave no record behind.
        EXPECT_FALSE(info);
        return;
    }
    ASSERT_TRUE(info);
    EXPECT_EQ(info->dataSize, c.dataSize);
    EXPECT_EQ(info->format->nBlockAlign, c.blockAlign);
    // A record opened from memory carries the memory flag, covers its whole range and holds no
    // file handle.
    EXPECT_EQ(info->openFlags, kWaveOpenMemory);
    EXPECT_EQ(info->lastSample, info->sampleCount);
    EXPECT_FALSE(info->handle);
    // Only for 4-byte frames can the frame count be checked as dataSize / 4 and the audio as the
    // first dataSize bytes of the case's audio.
    if (c.blockAlign == 4) {
        EXPECT_EQ(info->sampleCount, c.dataSize / 4);
        EXPECT_EQ(ReadAll(info.get()), Bytes(c.audio.begin(), c.audio.begin() + c.dataSize));
    }
}

// The case names become the parameter names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Cases, WaveParsing, testing::ValuesIn(ParseCases()),
    [](const testing::TestParamInfo<ParseCase>& p) { return p.param.name; });

// One byte per frame, so a pad byte taken for audio would be one frame too many.
struct PadCase {
    std::string name;
    // A RIFF file with 8-bit mono at 11025 Hz, one byte per frame.
    Bytes file;
    // The number of audio bytes, and also frames, that must be found.
    std::int32_t frames;
};

void PrintTo(const PadCase& c, std::ostream* os)
{
    *os << c.name;
}

// 11 bytes is an odd size that needs a pad byte, and 12 is even. Worked sizes: OddSizePastTheEnd
// declares 100001 bytes in a RIFF size of 100049, but only 11 are there. ASmallerOddSize declares
// 9 of 12 bytes and must end the audio at 9.
std::vector<PadCase> PadCases()
{
    const Bytes fmt = PcmFmt(8, 1, 11025);
    const Bytes odd(11, 0x80);
    const Bytes even(12, 0x80);
    const Bytes info = test::InfoBody({ { "INAM", "Take" } });
    return {
        { "OddSizeWithItsPadByteAtTheEnd", RiffBuilder().Chunk("fmt ", fmt).Chunk("data", odd).Build(), 11 },
        { "OddSizeWithItsPadByteBeforeAChunk",
            RiffBuilder().Chunk("fmt ", fmt).Chunk("data", odd).Chunk("LIST", info).Build(), 11 },
        { "OddSizeWithoutPadByte", RiffBuilder().Chunk("fmt ", fmt).Chunk("data", odd, {}, false).Build(),
            11 },
        { "EvenSize", RiffBuilder().Chunk("fmt ", fmt).Chunk("data", even).Build(), 12 },
        { "SizeZeroWithOddAudioToTheEnd",
            RiffBuilder().Chunk("fmt ", fmt).Chunk("data", odd, 0, false).Build(), 11 },
        { "SizeZeroWithEvenAudioToTheEnd", RiffBuilder().Chunk("fmt ", fmt).Chunk("data", even, 0).Build(),
            12 },
        { "OddSizePastTheEndOfATruncatedTake",
            RiffBuilder().Chunk("fmt ", fmt).Chunk("data", odd, 100001, false).Build(100049), 11 },
        { "ASmallerOddSizeEndsTheAudio", RiffBuilder().Chunk("fmt ", fmt).Chunk("data", even, 9).Build(), 9 },
    };
}

class PadByteParsing : public testing::TestWithParam<PadCase> { };

TEST_P(PadByteParsing, CountsTheAudioWithoutThePadByte)
{
    // With one byte per frame, the frame count and the data size must both equal frames.
    const PadCase& c = GetParam();
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(OpenWaveMemory(info, c.file.data(), static_cast<std::int64_t>(c.file.size())), kWaveIOOk);
    EXPECT_EQ(info->sampleCount, c.frames);
    EXPECT_EQ(info->dataSize, c.frames);
    // The audio read back must be exactly frames bytes of 0x80, which shows that no pad or chunk
    // byte was taken for audio.
    EXPECT_EQ(ReadAll(info.get()), Bytes(static_cast<std::size_t>(c.frames), 0x80));
}

INSTANTIATE_TEST_SUITE_P(Cases, PadByteParsing, testing::ValuesIn(PadCases()),
    [](const testing::TestParamInfo<PadCase>& p) { return p.param.name; });

TEST(WaveParsing, RecomputesThePcmByteRateWithTheBlockAlignment)
{
    // Block align 2 is wrong for 16-bit stereo, and the byte rate of 88200 was derived from it.
    const Bytes file
        = RiffBuilder().Chunk("fmt ", FmtBody(1, 2, 44100, 88200, 2, 16)).Chunk("data", kAudio).Build();
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(OpenWaveMemory(info, file.data(), static_cast<std::int64_t>(file.size())), kWaveIOOk);
    // After the block align is recomputed to 4, the byte rate becomes 44100 × 4 = 176400.
    EXPECT_EQ(info->format->nAvgBytesPerSec, 176400u);
}

TEST(WaveParsing, KeepsTheRecordSizeOfTheFormatChunk)
{
    const Bytes pcm16 = test::SimpleWave(16, 2, 44100, kAudio);
    const Bytes pcm18 = RiffBuilder()
                            .Chunk("fmt ", FmtBody(1, 2, 44100, 176400, 4, 16, true))
                            .Chunk("data", kAudio)
                            .Build();
    const Bytes adpcm = RiffBuilder()
                            .Chunk("fmt ", FmtBody(2, 1, 8000, 4096, 256, 4, true, Zeros(32)))
                            .Chunk("data", Zeros(512))
                            .Build();
    // PCM gives 127 whether its fmt chunk is 16 or 18 bytes long; ADPCM with 32 extra bytes gives
    // 159, which is 32 more.
    for (const auto& [file, size] :
        std::vector<std::pair<Bytes, int>> { { pcm16, 127 }, { pcm18, 127 }, { adpcm, 159 } }) {
        TVxWaveIOInfoPtr info;
        ASSERT_EQ(OpenWaveMemory(info, file.data(), static_cast<std::int64_t>(file.size())), kWaveIOOk);
        EXPECT_EQ(info->recordSize, size);
    }
    // Records made from a format, not read from a file, get the same sizes.
    TVxWaveIOInfoPtr made;
    ASSERT_EQ(CreateWaveIOInfo(made, BuildPCMFormat(16, 2, 44100)), kWaveIOOk);
    EXPECT_EQ(made->recordSize, 127);
    ASSERT_EQ(
        CreateWaveIOInfo(made, TVxWaveFormat::FromBytes(FmtBody(2, 1, 8000, 4096, 256, 4, true, Zeros(32)))),
        kWaveIOOk);
    EXPECT_EQ(made->recordSize, 159);
}

TEST(WaveParsing, InfoOnlyReadsTheListsOfAFileWithoutFormat)
{
    const Bytes file = RiffBuilder()
                           .Chunk("LIST", test::InfoBody({ { "INAM", "Take 1" }, { "IART", "Band" } }))
                           .Chunk("DISP", { 1, 0, 0, 0, 'H', 'i', 0 })
                           .Build();
    TVxWaveIOInfoPtr info;
    // The info-only flag lets a file with neither fmt nor data open, reading only its LIST and
    // DISP chunks.
    ASSERT_EQ(
        ReadWaveFileInfo(info, std::span(file), kFourCCWave, kWaveOpenMemory | kWaveOpenInfoOnly), kWaveIOOk);
    EXPECT_EQ(info->recordSize, kInfoOnlyRecordSize);
    EXPECT_TRUE(info->format.IsMissing());
    EXPECT_EQ(info->infoList.Text("INAM"), "Take 1");
    EXPECT_EQ(info->infoList.Text("IART"), "Band");
    ASSERT_EQ(info->dispList.entries.size(), 1u);
    EXPECT_EQ(info->dispList.entries[0].type, kDispText);
    // An info-only record has no audio to read, so opening it for reading is refused.
    EXPECT_EQ(OpenWaveForReading(info.get()), kWaveIONoRecord);
    // The same bytes opened normally fail, because a format is required.
    EXPECT_EQ(OpenWaveMemory(info, file.data(), static_cast<std::int64_t>(file.size())), kWaveIOBadFormat);
}

TEST(WaveParsing, AnInfoListAppendedAfterTheRiffChunkIsRead)
{
    // A tagger's chunks: padding, an INFO list and a DISP chunk, placed after the end of the RIFF
    // chunk.
    const Bytes tags = RiffBuilder()
                           .Chunk("id3 ", Zeros(33))
                           .Chunk("LIST", test::InfoBody({ { "INAM", "Tagged" } }))
                           .Chunk("DISP", { 1, 0, 0, 0, 'x', 0 })
                           .Build();
    const Bytes file = Appended(test::SimpleWave(16, 2, 44100, kAudio), tags);
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(OpenWaveMemory(info, file.data(), static_cast<std::int64_t>(file.size())), kWaveIOOk);
    EXPECT_EQ(info->infoList.Text("INAM"), "Tagged");
    // Of the appended chunks only the INFO list is taken; DISP is taken only from inside the RIFF
    // chunk.
    EXPECT_TRUE(info->dispList.entries.empty()) << "only an INFO list is taken from a tagger's chunks";
    // The appended chunks do not extend the 32 bytes of audio.
    EXPECT_EQ(info->dataSize, 32);
}

TEST(WaveParsing, RefusesAMissingMemoryBlock)
{
    TVxWaveIOInfoPtr info;
    const std::uint8_t byte = 0;
    // A null block and a zero length are each refused as a file error.
    EXPECT_EQ(OpenWaveMemory(info, nullptr, 100), kWaveIOFileError);
    EXPECT_EQ(OpenWaveMemory(info, &byte, 0), kWaveIOFileError);
}

// ---- disk files ---------------------------------------------------------------------------------

class WaveFileTest : public testing::Test {
protected:
    // Writes bytes to a fresh file in the fixture's temporary directory and returns its path.
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, bytes);
        return path;
    }

    /// Writes `audio` as a new file through the writer; the record is returned closed.
    TVxWaveIOInfoPtr WriteWaveFile(
        const std::string& path, const TVxWaveFormat& format, const Bytes& audio, int block = 1000)
    {
        // Audio is written in pieces of `block` bytes, the last one possibly shorter; 2002 bytes
        // with block 1000 are written as 1000, 1000 and 2.
        TVxWaveIOInfoPtr info;
        EXPECT_EQ(CreateWaveIOInfo(info, format), kWaveIOOk);
        EXPECT_EQ(CreateWaveFile(info.get(), path), kWaveIOOk);
        for (std::size_t at = 0; at < audio.size(); at += static_cast<std::size_t>(block)) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(block, audio.size() - at));
            EXPECT_EQ(WriteWave(info.get(), audio.data() + at, n), n);
        }
        EXPECT_EQ(CloseWave(info.get()), kWaveIOOk);
        return info;
    }

    // Each test gets its own temporary directory for every file it writes.
    test::TempDir m_dir;
};

TEST_F(WaveFileTest, ReadingGivesTheSameAudioForEveryBlockAndBufferSize)
{
    // 3000 frames of 16-bit stereo are 12000 bytes.
    const Bytes audio = Ramp16(3000, 2);
    const std::string path = Write("ramp.wav", test::SimpleWave(16, 2, 44100, audio));
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, path), kWaveIOOk);
    EXPECT_EQ(info->openFlags, kWaveOpenFile);
    // 44 header bytes plus the 12000 audio bytes.
    EXPECT_EQ(info->fileSize, 44 + 12000);
    // Buffer sizes include 0 and 7; block sizes include 1 and 3, which split frames. Every
    // combination must give back the same bytes and end at frame 3000.
    for (int buffer : { 0, 7, 8192, 65536 }) {
        for (int block : { 1, 3, 4, 1000, 4096, 100000 }) {
            SCOPED_TRACE(testing::Message() << "buffer " << buffer << ", block " << block);
            ASSERT_EQ(OpenWaveForReading(info.get()), kWaveIOOk);
            ASSERT_EQ(SetWaveIOBuffer(info.get(), buffer), kWaveIOOk);
            Bytes got;
            Bytes chunk(static_cast<std::size_t>(block));
            for (std::int32_t n; (n = ReadWave(info.get(), chunk.data(), block)) > 0;)
                got.insert(got.end(), chunk.begin(), chunk.begin() + n);
            EXPECT_EQ(got, audio);
            EXPECT_EQ(info->position, 3000);
            EXPECT_EQ(CloseWave(info.get()), kWaveIOOk);
        }
    }
}

TEST_F(WaveFileTest, AReadOnlyFileIsOpenedReadOnlyAndRead)
{
    const Bytes audio = Ramp16(100, 2);
    const std::string path = Write("ro.wav", test::SimpleWave(16, 2, 44100, audio));
    // With the file read-only, the record must still open, read-only.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, path), kWaveIOOk);
    ASSERT_EQ(OpenWaveForReading(info.get()), kWaveIOOk);
    EXPECT_FALSE(info->handle->IsWritable());
    // Writing to a record open for reading fails with -1.
    EXPECT_EQ(WriteWave(info.get(), audio.data(), 4), -1);
    EXPECT_EQ(CloseWave(info.get()), kWaveIOOk);
    // Reading still gives the whole audio after that failed write.
    EXPECT_EQ(ReadAll(info.get()), audio);
}

TEST_F(WaveFileTest, SeekingHoldsThePositionInsideThePlayableRange)
{
    const Bytes audio = Ramp16(100, 2);
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, Write("seek.wav", test::SimpleWave(16, 2, 44100, audio))), kWaveIOOk);

    // The record is not open yet, so nothing is left to read.
    EXPECT_EQ(SeekWave(info.get(), 40), kWaveIOOk); // closed: only the position moves
    EXPECT_EQ(info->position, 40);
    EXPECT_EQ(info->bytesLeft, 0);
    ASSERT_EQ(OpenWaveForReading(info.get()), kWaveIOOk); // reopens at the position
    // Reopening starts at frame 40, leaving (100 - 40) × 4 = 240 bytes.
    EXPECT_EQ(info->bytesLeft, 60 * 4);

    std::array<std::uint8_t, 4> frame {};
    EXPECT_EQ(SeekWave(info.get(), 10), kWaveIOOk);
    // Frame 10 begins at byte 10 × 4 = 40, and reading one frame moves the position to 11.
    EXPECT_EQ(ReadWave(info.get(), frame.data(), 4), 4);
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), Bytes(audio.begin() + 40, audio.begin() + 44));
    EXPECT_EQ(info->position, 11);

    // A seek past the end is clamped to the last frame, 99, which leaves one frame of 4 bytes.
    EXPECT_EQ(SeekWave(info.get(), 5000), kWaveIOOk); // past the end: the last frame
    EXPECT_EQ(info->position, 99);
    EXPECT_EQ(info->bytesLeft, 4);
    EXPECT_EQ(ReadWave(info.get(), frame.data(), 4), 4);
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), Bytes(audio.end() - 4, audio.end()));
    EXPECT_EQ(ReadWave(info.get(), frame.data(), 4), -1); // nothing left: -1, not 0
    EXPECT_EQ(info->position, 100);

    // A negative position is refused.
    EXPECT_EQ(SeekWave(info.get(), -1), kWaveIOFileError);
    EXPECT_EQ(CloseWave(info.get()), kWaveIOOk);
    EXPECT_EQ(ReadWave(info.get(), frame.data(), 4), -1); // closed
}

TEST_F(WaveFileTest, ThePlayableRangeLimitsReading)
{
    const Bytes audio = Ramp16(100, 2);
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, Write("range.wav", test::SimpleWave(16, 2, 44100, audio))), kWaveIOOk);
    // Frames 10 to 20 are read, which are bytes 40 to 80 of the audio.
    info->firstSample = 10;
    info->lastSample = 20;
    EXPECT_EQ(ReadAll(info.get()), Bytes(audio.begin() + 40, audio.begin() + 80));
}

TEST_F(WaveFileTest, ATakeCutShortOpensWithTheAudioThatIsThere)
{
    const Bytes audio = Ramp16(1000, 2);
    const std::string path = m_dir.File("take.wav");
    WriteWaveFile(path, BuildPCMFormat(16, 2, 44100), audio);
    // 1001 × 2 = 2002 data bytes remain, which is 500 whole frames and half a frame.
    std::filesystem::resize_file(path, 44 + 1001 * 2); // half the data and half a frame
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, path), kWaveIOOk);
    EXPECT_EQ(info->sampleCount, 500);
    // Only the 500 whole frames, 2000 bytes, are read.
    EXPECT_EQ(ReadAll(info.get()), Bytes(audio.begin(), audio.begin() + 2000));
}

TEST_F(WaveFileTest, MissingAndUnreadableFilesFail)
{
    TVxWaveIOInfoPtr info;
    EXPECT_EQ(ReadWaveFileInfo(info, m_dir.File("none.wav")), kWaveIOFileError);
    // A directory in place of a file is refused in the same way as a missing file.
    EXPECT_EQ(ReadWaveFileInfo(info, m_dir.Path().string()), kWaveIOFileError);
    EXPECT_FALSE(IsWaveFile(m_dir.File("none.wav")));
    EXPECT_TRUE(IsWaveFile(Write("ok.wav", test::SimpleWave(8, 1, 8000, Zeros(10)))));
}

TEST_F(WaveFileTest, AReopenedFileThatChangedIsRefused)
{
    const std::string path = Write("x.wav", test::SimpleWave(16, 2, 44100, kAudio));
    TVxWaveIOInfoPtr info;
    // The header is read while the file is still a valid wave.
    ASSERT_EQ(ReadWaveFileInfo(info, path), kWaveIOOk);
    test::WriteBytes(path, { 'j', 'u', 'n', 'k' });
    // On reopening, the changed file is refused and no handle is kept.
    EXPECT_EQ(OpenWaveForReading(info.get()), kWaveIOFileError);
    EXPECT_FALSE(info->handle);
    std::filesystem::remove(path);
    // A removed file is refused as well.
    EXPECT_EQ(OpenWaveForReading(info.get()), kWaveIOFileError);
}

// ---- writing ------------------------------------------------------------------------------------

TEST_F(WaveFileTest, ANewFileIsWrittenInChunkOrderAndReadsBackTheSame)
{
    // 1001 frames of 16-bit mono are 2002 bytes.
    const Bytes audio = Ramp16(1001, 1);
    const std::string path = m_dir.File("new.wav");
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(CreateWaveIOInfo(info, BuildPCMFormat(16, 1, 22050)), kWaveIOOk);
    info->infoList.ReplaceText(FindInfoTag("INAM"), "Take 1");
    info->infoList.ReplaceText(FindInfoTag("ICMT"), "odd");
    // A DISP entry of type 1 holding the text "ab".
    ASSERT_EQ(ReadDispChunk(&info->dispList, Bytes { 1, 0, 0, 0, 'a', 'b' }), kRiffOk);
    ASSERT_EQ(CreateWaveFile(info.get(), path), kWaveIOOk);
    // 1002 bytes are 501 frames.
    EXPECT_EQ(WriteWave(info.get(), audio.data(), 1002), 1002);
    EXPECT_EQ(info->position, 501);
    EXPECT_EQ(WriteWave(info.get(), audio.data() + 1002, 1000), 1000);
    EXPECT_EQ(info->sampleCount, 1001);
    ASSERT_EQ(CloseWave(info.get()), kWaveIOOk);
    EXPECT_EQ(info->lastSample, 1001);
    EXPECT_FALSE(info->handle);

    const Bytes file = test::ReadBytes(path);
    EXPECT_EQ(info->fileSize, static_cast<std::int32_t>(file.size()));
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(test::GetU32(file, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "WAVE");
    const auto chunks = TopChunks(file);
    // The expected chunk order is fmt, data, fact, DISP and LIST. DISP is the 4-byte type plus
    // "ab" and a zero, 7 bytes. LIST is "INFO" plus INAM (8 + 7 bytes padded to 16) plus ICMT (8 +
    // 4 = 12).
    const std::vector<std::pair<std::string, std::uint32_t>> expected
        = { { "fmt ", 18 }, { "data", 2002 }, { "fact", 4 }, { "DISP", 7 }, { "LIST", 4 + 16 + 12 } };
    EXPECT_EQ(chunks, expected);
    // The fact body starts after the 12-byte header, fmt (8 + 18), the data header (8), 2002 data
    // bytes and the fact header (8).
    EXPECT_EQ(test::GetU32(file, 12 + 8 + 18 + 8 + 2002 + 8), 1001u); // the fact sample count

    TVxWaveIOInfoPtr back;
    ASSERT_EQ(ReadWaveFileInfo(back, path), kWaveIOOk);
    EXPECT_EQ(back->format, info->format);
    EXPECT_EQ(back->sampleCount, 1001);
    EXPECT_EQ(back->infoList.Text("INAM"), "Take 1");
    EXPECT_EQ(back->infoList.Text("ICMT"), "odd");
    ASSERT_EQ(back->dispList.entries.size(), 1u);
    // The DISP text comes back with the terminating zero written to the file.
    EXPECT_EQ(back->dispList.entries[0].payload, (Bytes { 'a', 'b', 0 }));
    EXPECT_EQ(ReadAll(back.get()), audio);

    // The closed record reopens for reading, read-only.
    EXPECT_EQ(ReadAll(info.get()), audio);
}

TEST_F(WaveFileTest, UpdatedSizesMakeAFileBeingWrittenAValidWaveOfItsAudioSoFar)
{
    struct Case {
        TVxWaveFormat format;
        std::int32_t first; ///< bytes written before the sizes are updated
        std::int32_t rest; ///< bytes written after
    };
    // In the second case the first 3 bytes are odd and no pad byte is written before the sizes are
    // updated.
    const std::vector<Case> cases = { { BuildPCMFormat(16, 2, 44100), 4000, 1200 },
        { BuildPCMFormat(8, 1, 11025), 3, 5 } }; // an odd size has no pad byte yet
    for (const Case& c : cases) {
        // Enough 16-bit mono frames to cover first + rest bytes; for example (3 + 5) / 2 + 1 = 5
        // frames, which is 10 bytes.
        const Bytes audio = Ramp16((c.first + c.rest) / 2 + 1, 1);
        const std::string path = m_dir.File("growing.wav");
        TVxWaveIOInfoPtr info;
        ASSERT_EQ(CreateWaveIOInfo(info, c.format), kWaveIOOk);
        ASSERT_EQ(CreateWaveFile(info.get(), path), kWaveIOOk);
        ASSERT_EQ(WriteWave(info.get(), audio.data(), c.first), c.first);
        ASSERT_EQ(UpdateWaveSizes(info.get()), kWaveIOOk);

        // What a program that opens the file now finds: "fmt " and "data" with the audio written.
        const Bytes file = test::ReadBytes(path);
        // An update writes only fmt and data, with no fact or LIST chunk yet; with 3 bytes the
        // file is 12 + 26 + 8 + 3 = 49 bytes.
        const std::uint32_t fileBytes = 12 + (8 + 18) + 8 + static_cast<std::uint32_t>(c.first);
        ASSERT_EQ(file.size(), fileBytes);
        EXPECT_EQ(test::GetU32(file, 4), fileBytes - 8);
        const std::vector<std::pair<std::string, std::uint32_t>> expected
            = { { "fmt ", 18 }, { "data", static_cast<std::uint32_t>(c.first) } };
        EXPECT_EQ(TopChunks(file), expected);
        // A copy is opened so the file being written is not opened twice.
        const std::string copy = Write("copy.wav", file);
        TVxWaveIOInfoPtr now;
        ASSERT_EQ(ReadWaveFileInfo(now, copy), kWaveIOOk);
        EXPECT_EQ(ReadAll(now.get()), Bytes(audio.begin(), audio.begin() + c.first));

        // Writing goes on where it was, and closing finishes the file as usual.
        ASSERT_EQ(WriteWave(info.get(), audio.data() + c.first, c.rest), c.rest);
        ASSERT_EQ(CloseWave(info.get()), kWaveIOOk);
        TVxWaveIOInfoPtr back;
        ASSERT_EQ(ReadWaveFileInfo(back, path), kWaveIOOk);
        EXPECT_EQ(ReadAll(back.get()), Bytes(audio.begin(), audio.begin() + c.first + c.rest));
        const Bytes finished = test::ReadBytes(path);
        // After closing, the RIFF size again matches the file size minus 8.
        EXPECT_EQ(test::GetU32(finished, 4), finished.size() - 8);
    }
}

TEST_F(WaveFileTest, SizesAreUpdatedOnlyInAFileOpenForWriting)
{
    // Without a record the update reports that there is none.
    EXPECT_EQ(UpdateWaveSizes(nullptr), kWaveIONoRecord);
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(CreateWaveIOInfo(info, BuildPCMFormat(16, 2, 44100)), kWaveIOOk);
    // A record without a file, and further down a file open for reading, are both refused as file
    // errors.
    EXPECT_EQ(UpdateWaveSizes(info.get()), kWaveIOFileError); // no file yet
    const std::string path = m_dir.File("done.wav");
    WriteWaveFile(path, BuildPCMFormat(16, 2, 44100), Ramp16(100, 2));
    TVxWaveIOInfoPtr reading;
    ASSERT_EQ(ReadWaveFileInfo(reading, path), kWaveIOOk);
    ASSERT_EQ(OpenWaveForReading(reading.get()), kWaveIOOk);
    EXPECT_EQ(UpdateWaveSizes(reading.get()), kWaveIOFileError);
}

TEST_F(WaveFileTest, AnEmptyInfoListWritesNoListChunk)
{
    TVxWaveIOInfoPtr source;
    const Bytes withInfo = RiffBuilder()
                               .Chunk("fmt ", kFmt)
                               .Chunk("data", kAudio)
                               .Chunk("LIST", test::InfoBody({ { "INAM", "x" } }))
                               .Build();
    ASSERT_EQ(OpenWaveMemory(source, withInfo.data(), static_cast<std::int64_t>(withInfo.size())), kWaveIOOk);
    // Setting INAM to an empty text leaves the INFO list with no entries.
    source->infoList.ReplaceText(FindInfoTag("INAM"), ""); // cleared: no text left

    TVxWaveIOInfoPtr info;
    ASSERT_EQ(CreateWaveIOInfo(info, source->format), kWaveIOOk);
    ASSERT_EQ(CopyWaveInfoLists(info.get(), source.get()), kWaveIOOk);
    ASSERT_EQ(CreateWaveFile(info.get(), m_dir.File("plain.wav")), kWaveIOOk);
    ASSERT_EQ(WriteWave(info.get(), kAudio.data(), 32), 32);
    ASSERT_EQ(CloseWave(info.get()), kWaveIOOk);
    const auto chunks = TopChunks(test::ReadBytes(m_dir.File("plain.wav")));
    // With no INFO text left, no LIST chunk is written; the fact chunk is still written.
    const std::vector<std::pair<std::string, std::uint32_t>> expected
        = { { "fmt ", 18 }, { "data", 32 }, { "fact", 4 } };
    EXPECT_EQ(chunks, expected);
}

TEST_F(WaveFileTest, CopiedListsTravelToTheNewFile)
{
    // The source carries an unknown INFO tag and a DISP entry of type 8, whose payload is the 7
    // bytes after the 4-byte type.
    const Bytes file = RiffBuilder()
                           .Chunk("fmt ", kFmt)
                           .Chunk("LIST", test::InfoBody({ { "IART", "Band" }, { "IXXX", "unknown" } }))
                           .Chunk("DISP", { 8, 0, 0, 0, 40, 0, 0, 0, 1, 2, 3 })
                           .Chunk("data", kAudio)
                           .Build();
    TVxWaveIOInfoPtr source;
    ASSERT_EQ(OpenWaveMemory(source, file.data(), static_cast<std::int64_t>(file.size())), kWaveIOOk);
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(CreateWaveIOInfo(info, source->format), kWaveIOOk);
    // A missing destination record is reported as no record.
    EXPECT_EQ(CopyWaveInfoLists(nullptr, source.get()), kWaveIONoRecord);
    ASSERT_EQ(CopyWaveInfoLists(info.get(), source.get()), kWaveIOOk);
    ASSERT_EQ(CreateWaveFile(info.get(), m_dir.File("copy.wav")), kWaveIOOk);
    // No audio is written before closing; the lists must reach the file anyway.
    ASSERT_EQ(CloseWave(info.get()), kWaveIOOk);
    TVxWaveIOInfoPtr back;
    ASSERT_EQ(ReadWaveFileInfo(back, m_dir.File("copy.wav")), kWaveIOOk);
    EXPECT_EQ(back->infoList.Text("IART"), "Band");
    ASSERT_EQ(back->dispList.entries.size(), 1u);
    EXPECT_EQ(back->dispList.entries[0].type, kDispBitmap);
    EXPECT_EQ(back->dispList.entries[0].payload, (Bytes { 40, 0, 0, 0, 1, 2, 3 }));
}

TEST_F(WaveFileTest, ClosingANewFileWithoutAudioLeavesAValidEmptyWave)
{
    const std::string path = m_dir.File("empty.wav");
    // The file is created and closed with no audio at all.
    WriteWaveFile(path, BuildPCMFormat(8, 1, 11025), {});
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, path), kWaveIOOk);
    EXPECT_EQ(info->sampleCount, 0);
    EXPECT_EQ(info->dataSize, 0);
    EXPECT_TRUE(ReadAll(info.get()).empty());
}

TEST_F(WaveFileTest, WritingNeedsARecordOpenForWriting)
{
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(CreateWaveIOInfo(info, BuildPCMFormat(16, 2, 44100)), kWaveIOOk);
    // Writing before any file is created fails with -1.
    EXPECT_EQ(WriteWave(info.get(), kAudio.data(), 4), -1); // no file yet
    // An empty name and a missing record both give NoRecord; a folder that does not exist gives a
    // file error.
    EXPECT_EQ(CreateWaveFile(info.get(), ""), kWaveIONoRecord);
    EXPECT_EQ(CreateWaveFile(nullptr, m_dir.File("a.wav")), kWaveIONoRecord);
    EXPECT_EQ(CreateWaveFile(info.get(), m_dir.File("no/such/folder.wav")), kWaveIOFileError);
    ASSERT_EQ(CreateWaveFile(info.get(), m_dir.File("a.wav")), kWaveIOOk);
    // A record that already has an open file cannot create a second one.
    EXPECT_EQ(CreateWaveFile(info.get(), m_dir.File("b.wav")), kWaveIOFileError); // already open
    // A zero-byte write also returns -1.
    EXPECT_EQ(WriteWave(info.get(), kAudio.data(), 0), -1);
    EXPECT_EQ(CloseWave(info.get()), kWaveIOOk);
    // Closing a second time still succeeds; only a null record is refused.
    EXPECT_EQ(CloseWave(info.get()), kWaveIOOk);
    EXPECT_EQ(CloseWave(nullptr), kWaveIONoRecord);
}

TEST(WaveRecords, AFormatThatCannotBeUsedMakesNoRecord)
{
    TVxWaveIOInfoPtr info;
    // An empty format makes no record, and ADPCM with block align 0 is a bad format; in both cases
    // the pointer stays empty.
    EXPECT_EQ(CreateWaveIOInfo(info, TVxWaveFormat {}), kWaveIONoRecord);
    EXPECT_EQ(CreateWaveIOInfo(info, TVxWaveFormat::FromBytes(FmtBody(2, 1, 8000, 4000, 0, 4, true))),
        kWaveIOBadFormat);
    EXPECT_FALSE(info);
    // Freeing an empty pointer reports that there is no record.
    EXPECT_EQ(FreeWaveIOInfo(info), kWaveIONoRecord);
}

TEST_F(WaveFileTest, AFullDiskFailsTheWriteThatHitsIt)
{
    const Bytes audio = Ramp16(4096, 2);
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(CreateWaveIOInfo(info, BuildPCMFormat(16, 2, 44100)), kWaveIOOk);
    // Files are limited to 64 KB while each write adds 16 KB, so at most 8 writes (128 KB) are
    // tried before one must fail.
    test::FileSizeLimit limit(64 * 1024);
    ASSERT_EQ(CreateWaveFile(info.get(), m_dir.File("full.wav")), kWaveIOOk);
    bool failed = false;
    for (int i = 0; i < 8 && !failed; ++i)
        failed = WriteWave(info.get(), audio.data(), static_cast<std::int32_t>(audio.size())) == -1;
    EXPECT_TRUE(failed);
    // Closing after the failed write also reports an error, and the handle is released.
    EXPECT_EQ(CloseWave(info.get()), kWaveIOFileError);
    EXPECT_FALSE(info->handle);
}

TEST_F(WaveFileTest, AFullDiskWhileClosingIsReported)
{
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(CreateWaveIOInfo(info, BuildPCMFormat(16, 2, 44100)), kWaveIOOk);
    // The limit leaves only 2 bytes after the audio, while the fact chunk needs 8 + 4.
    test::FileSizeLimit limit(44 + 4096 + 2); // the audio fits, the "fact" chunk does not
    ASSERT_EQ(CreateWaveFile(info.get(), m_dir.File("close.wav")), kWaveIOOk);
    const Bytes audio = Ramp16(1024, 2);
    // The 4096 audio bytes still fit, so the write itself succeeds.
    EXPECT_EQ(WriteWave(info.get(), audio.data(), 4096), 4096);
    // The failure appears only when the closing chunks are written.
    EXPECT_EQ(CloseWave(info.get()), kWaveIOFileError);
}

// ---- other sources ------------------------------------------------------------------------------

TEST(WaveResources, ARegisteredResourceIsReadByName)
{
    const Bytes audio = Ramp16(10, 2);
    // The bytes of a complete wave file are registered under a name and opened with the resource
    // flag.
    RegisterWaveResource("CLICK", test::SimpleWave(16, 2, 44100, audio));
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, "CLICK", kFourCCWave, kWaveOpenResource), kWaveIOOk);
    EXPECT_EQ(info->openFlags, kWaveOpenResource);
    // Unregistering does not affect the record that is already open.
    EXPECT_TRUE(UnregisterWaveResource("CLICK"));
    EXPECT_EQ(ReadAll(info.get()), audio); // the record keeps its copy
    // After unregistering, the name no longer opens, and a second unregister returns false.
    EXPECT_EQ(ReadWaveFileInfo(info, "CLICK", kFourCCWave, kWaveOpenResource), kWaveIOFileError);
    EXPECT_FALSE(UnregisterWaveResource("CLICK"));
}

TEST_F(WaveFileTest, ARawFileIsReadAfterItsHeader)
{
    // 100 header bytes, then 50 frames (200 bytes), then one stray byte, 301 bytes in all.
    Bytes file(100, 0xEE);
    const Bytes audio = Ramp16(50, 2);
    file.insert(file.end(), audio.begin(), audio.end());
    file.push_back(1); // half a frame at the end
    const std::string path = Write("raw.bin", file);
    TVxWaveIOInfoPtr info;
    // An empty format makes no record; an offset of 1000 is past the 301-byte file; a missing file
    // fails.
    EXPECT_EQ(OpenRawDataFile(info, path, 100, TVxWaveFormat {}), kWaveIONoRecord);
    EXPECT_EQ(OpenRawDataFile(info, path, 1000, BuildPCMFormat(16, 2, 44100)), kWaveIOFileError);
    EXPECT_EQ(OpenRawDataFile(info, m_dir.File("none"), 0, BuildPCMFormat(16, 2, 44100)), kWaveIOFileError);
    ASSERT_EQ(OpenRawDataFile(info, path, 100, BuildPCMFormat(16, 2, 44100)), kWaveIOOk);
    EXPECT_EQ(info->openFlags, kWaveOpenRaw);
    EXPECT_EQ(info->dataOffset, 100);
    // The stray byte is not a whole frame, so 200 / 4 = 50 frames are counted.
    EXPECT_EQ(info->sampleCount, 50);
    // A raw record gets the same record size as a 16-bit PCM file.
    EXPECT_EQ(info->recordSize, 127);
    EXPECT_EQ(ReadAll(info.get()), audio);
    ASSERT_EQ(OpenWaveForReading(info.get()), kWaveIOOk);
    EXPECT_EQ(SetWaveIOBuffer(info.get(), 4096), kWaveIOOk);
    // A raw file is only read; writing to it fails.
    EXPECT_EQ(WriteWave(info.get(), audio.data(), 4), -1);
    EXPECT_EQ(CloseWave(info.get()), kWaveIOOk);
}

TEST_F(WaveFileTest, ARawFileCountsFramesWithItsExactByteRate)
{
    // 4180 bytes with no header, read as MPEG data (tag 0x55).
    const std::string path = Write("raw.mp3", Bytes(4180, 0));
    const TVxWaveFormat format
        = TVxWaveFormat::FromBytes(FmtBody(0x55, 2, 44100, 16000, 1, 0, true, Zeros(12)));
    TVxWaveIOInfoPtr info;
    // The header's byte rate of 16000 would give 4180 × 44100 / 16000 ≈ 11521 frames; the exact
    // rate of 16718 gives about 11026.3, which rounds to 11026.
    ASSERT_EQ(OpenRawDataFile(info, path, 0, format, 16718.0), kWaveIOOk);
    EXPECT_EQ(info->exactByteRate, 16718.0);
    EXPECT_EQ(info->sampleCount, 11026); // round(4180 × 44100 ÷ 16718)
    // A negative exact byte rate is refused as a bad format.
    EXPECT_EQ(OpenRawDataFile(info, path, 0, format, -1.0), kWaveIOBadFormat);
}

TEST(WaveBuffers, TheBufferIsSetOnlyOnAnOpenRecord)
{
    const Bytes file = test::SimpleWave(16, 2, 44100, kAudio);
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(OpenWaveMemory(info, file.data(), static_cast<std::int64_t>(file.size())), kWaveIOOk);
    // A null record gives NoRecord, a closed record gives BadFormat, and so does a negative size.
    EXPECT_EQ(SetWaveIOBuffer(nullptr, 10), kWaveIONoRecord);
    EXPECT_EQ(SetWaveIOBuffer(info.get(), 32768), kWaveIOBadFormat); // closed
    ASSERT_EQ(OpenWaveForReading(info.get()), kWaveIOOk);
    EXPECT_EQ(SetWaveIOBuffer(info.get(), -1), kWaveIOBadFormat);
    // A buffer size is accepted for a memory record but has nothing to change.
    EXPECT_EQ(SetWaveIOBuffer(info.get(), 32768), kWaveIOOk); // memory: nothing to do
    EXPECT_EQ(CloseWave(info.get()), kWaveIOOk);
}

// ---- names --------------------------------------------------------------------------------------

TEST_F(WaveFileTest, TemporaryNamesAreNewPrivateFilesBesideTheTarget)
{
    // Each call replaces the name with the path of a new, empty file beside the target.
    std::string first = m_dir.File("target.wav");
    std::string second = first;
    ASSERT_TRUE(MakeTempWaveName(first));
    ASSERT_TRUE(MakeTempWaveName(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(std::filesystem::path(first).parent_path(), m_dir.Path());
    // Temporary names begin with 'w' and are made only for the owner, with mode 0600.
    EXPECT_EQ(std::filesystem::path(first).filename().string().front(), 'w');
    struct stat status { };
    ASSERT_EQ(::stat(first.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 0);

    // A folder that does not exist makes the call fail and leaves the name unchanged.
    std::string missing = m_dir.File("no/such/target.wav");
    EXPECT_FALSE(MakeTempWaveName(missing));
    EXPECT_EQ(missing, m_dir.File("no/such/target.wav"));
}

TEST_F(WaveFileTest, WithoutATargetTemporaryNamesGoToTheUserCache)
{
    // The variable is put back right after the call, before any assertion can end the test.
    const char* old = std::getenv("XDG_CACHE_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CACHE_HOME", m_dir.Path().c_str(), 1);
    std::string name;
    const bool made = MakeTempWaveName(name);
    old ? setenv("XDG_CACHE_HOME", saved.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(made);
    // An empty name puts the file in the "tapedeck" folder under XDG_CACHE_HOME, which is created
    // for the owner only, with mode 0700.
    EXPECT_EQ(std::filesystem::path(name).parent_path(), m_dir.Path() / "tapedeck");
    struct stat status { };
    ASSERT_EQ(::stat((m_dir.Path() / "tapedeck").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(WaveFileTest, FileTestsAnswerForTheNamedFile)
{
    // Creates a one-byte file, which is not a wave, so existence and deletion are tested apart
    // from the format.
    const std::string path = Write("t.wav", { 1 });
    EXPECT_TRUE(WaveFileExists(path));
    EXPECT_TRUE(DeleteWaveFile(path));
    EXPECT_FALSE(WaveFileExists(path));
    // Deleting a file that is already gone returns false.
    EXPECT_FALSE(DeleteWaveFile(path));
    // Names that are absolute and normal already come back as they are; the others are made so.
    const struct {
        const char* name;
        const char* expanded;
    } cases[] = {
        { "/a/b/c.wav", "/a/b/c.wav" },
        { "/a/b/../c.wav", "/a/c.wav" },
        { "/a/./c.wav", "/a/c.wav" },
        { "/a//c.wav", "/a/c.wav" },
        { "/a/..", "/" },
        { "/a/.wav", "/a/.wav" },
        { "/a/..b/c.wav", "/a/..b/c.wav" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandWaveFileName(c.name), c.expanded) << c.name;
    // A relative name is joined to the current working directory.
    EXPECT_EQ(ExpandWaveFileName("c.wav"), (std::filesystem::current_path() / "c.wav").string());
}

} // namespace
} // namespace vx
