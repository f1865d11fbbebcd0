/*
 * Tests TVxWave: how it builds a play list from a cut list and a start and end range, how it
 * reads, seeks, saves and writes through that list, and how it reports changes. Every wave is a
 * 16-bit stereo ramp written into a fresh temporary folder, so each frame's bytes are unique.
 * Expected audio is therefore built by slicing the same ramp with Frames and joining slices with
 * Concat. Most tests set the file name, cuts and range first, then call OpenFile, then read with
 * ReadAll until ReadData returns 0. Error tests catch EVxWaveError through TextNumberOf and
 * compare only its text number.
 */
#include "core/VxWave.h"

#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace vx {
namespace {

using test::Bytes;

// Default length of every test wave; at kFrameBytes per frame its data chunk holds 4000 bytes.
constexpr int kFrames = 1000;
constexpr int kFrameBytes = 4; // 16-bit stereo

/// The audio of the test wave: frame i holds (i + 1, -(i + 1)), so every frame is unique.
Bytes TestAudio(int frames = kFrames)
{
    // Two channels per frame, so the result holds frames * kFrameBytes bytes.
    return test::Ramp16(frames, 2);
}

/// The bytes of frames [from, to) of TestAudio.
Bytes Frames(int from, int to)
{
    // The ramp is built only as long as the slice needs. std::max keeps it at least one frame, so
    // an empty slice such as Frames(0, 0) still has a buffer to take iterators from. For example,
    // Frames(150, 170) builds 170 frames and returns bytes 600 .. 680.
    const Bytes all = TestAudio(std::max(to, 1));
    return Bytes(all.begin() + from * kFrameBytes, all.begin() + to * kFrameBytes);
}

// Joins the parts in the given order, e.g. the frames before a cut followed by the frames after
// it.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

/// Reads the whole play list in reads of `chunk` bytes.
Bytes ReadAll(TVxWave& wave, std::int32_t chunk)
{
    Bytes out;
    Bytes buffer(static_cast<std::size_t>(chunk));
    // The loop ends on the first read that returns 0. Only the `got` bytes are copied, so a short
    // last read adds none of the stale bytes left in the buffer.
    while (const std::int32_t got = wave.ReadData(buffer.data(), chunk))
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    return out;
}

/// The audio bytes of the wave file `name` as the file layer reads them.
Bytes AudioOfFile(const std::string& name)
{
    // A fresh wave has no cut list and its default range, so this returns every audio frame stored
    // in the file.
    TVxWave wave;
    wave.SetFileName(name);
    wave.OpenFile();
    return ReadAll(wave, 65536);
}

// Each test gets its own temporary folder, wave and cut list. m_cuts is a member, so the pointer
// handed to SetCutList stays valid for the whole test body.
class WaveTest : public ::testing::Test {
protected:
    // Writes or overwrites `name` with a 44100 Hz stereo 16-bit ramp of `frames` frames. Rewriting
    // a name is how tests change a file behind a loaded wave.
    std::string MakeWave(const std::string& name, int frames = kFrames)
    {
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, test::SimpleWave(16, 2, 44100, TestAudio(frames)));
        return path;
    }

    // The cuts are added before SetCutList, so the wave sees the complete list when it is
    // attached.
    void LoadWithCuts(std::initializer_list<std::pair<int, int>> cuts)
    {
        m_wave.SetFileName(MakeWave("in.wav"));
        for (const auto& [start, length] : cuts)
            ASSERT_TRUE(m_cuts.Add(start, length));
        m_wave.SetCutList(&m_cuts);
    }

    test::TempDir m_dir;
    TVxWave m_wave;
    TVxCutList m_cuts;
};

// ---- play list --------------------------------------------------------------------------------------

struct PlayListCase {
    // Also the test's name, through the naming lambda of the instantiation.
    const char* name;
    // Range in frames. The test sets the end before the start.
    int start;
    int end;
    std::vector<std::pair<int, int>> cuts; // start, length; added in this order
    // Expected play list segments as file frames, in play order.
    std::vector<std::pair<int, int>> segments; // start, length
};

class PlayListTest : public WaveTest, public ::testing::WithParamInterface<PlayListCase> { };

TEST_P(PlayListTest, LeavesTheCutsOutOfTheRange)
{
    const PlayListCase& c = GetParam();
    m_wave.SetFileName(MakeWave("in.wav"));
    for (const auto& [start, length] : c.cuts)
        ASSERT_TRUE(m_cuts.Add(start, length));
    m_wave.SetCutList(&m_cuts);
    // End first, so the start is checked against this case's end rather than the file's length.
    // The clamping test shows a start is held at most at the end.
    m_wave.SetEndPos(c.end);
    m_wave.SetStartPos(c.start);

    std::vector<std::pair<int, int>> segments;
    Bytes expected;
    // Starting at c.start makes any segment that begins before the range fail the check below.
    std::int64_t played = c.start; // end of what was played so far: no frame is played twice
    for (const TVxCutSegment& s : m_wave.PlayList().Items()) {
        segments.emplace_back(s.start, s.length);
        // Zero-length segments are left out of the order checks. CutCoveringRange yields {500, 0}
        // for an end of 400, and 500 + 0 > 400 would fail the check against the end.
        if (s.length > 0) {
            EXPECT_GE(s.start, played);
            EXPECT_LE(s.start + s.length, c.end);
            played = s.start + s.length;
        }
        // The byte fields are the frame fields times 4, e.g. a segment at frame 100 starts at byte
        // 400.
        EXPECT_EQ(s.startBytes, s.start * kFrameBytes);
        EXPECT_EQ(s.lengthBytes, s.length * kFrameBytes);
        // The expected audio is the file's own frames of each segment, joined in play-list order;
        // a zero-length segment adds nothing.
        const Bytes part = Frames(s.start, s.start + s.length);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(segments, c.segments);

    m_wave.OpenFile();
    EXPECT_EQ(m_wave.PlayBytes(), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(ReadAll(m_wave, 4096), expected);
    // Position counts play frames, not file frames, so after reading everything it equals the play
    // list's length.
    EXPECT_EQ(m_wave.Position(), m_wave.PlayFrames());
}

// The expected segments show the merge rules. ThreeCuts removes [10, 20), [500, 501) and [990,
// 1000), leaving lengths 10, 480 and 489. Overlapping cuts merge whatever order they were added
// in: 500+200 and 400+200 become [400, 700). A cut ending exactly at the start, [0, 100) with
// start 100, still lets play begin at 100. When the cuts cover the whole range, one zero-length
// segment remains at the first frame after them, e.g. {1000, 0}. Negative and zero lengths remove
// nothing, and they do not stop later cuts from applying.
INSTANTIATE_TEST_SUITE_P(Cuts, PlayListTest,
    ::testing::Values(PlayListCase { "NoCuts", 0, kFrames, {}, { { 0, kFrames } } },
        PlayListCase { "CutAtStart", 0, kFrames, { { 0, 100 } }, { { 100, 900 } } },
        PlayListCase { "CutInMiddle", 0, kFrames, { { 400, 100 } }, { { 0, 400 }, { 500, 500 } } },
        PlayListCase { "CutAtEnd", 0, kFrames, { { 900, 100 } }, { { 0, 900 } } },
        PlayListCase { "CutPastEnd", 0, kFrames, { { 950, 500 } }, { { 0, 950 } } },
        PlayListCase { "CutCoveringStartPosition", 50, kFrames, { { 0, 100 } }, { { 100, 900 } } },
        PlayListCase { "CutEndingAtStartPosition", 100, kFrames, { { 0, 100 } }, { { 100, 900 } } },
        PlayListCase { "CutsAroundRange", 200, 800, { { 100, 200 }, { 700, 200 } }, { { 300, 400 } } },
        PlayListCase { "ThreeCuts", 0, kFrames, { { 10, 10 }, { 500, 1 }, { 990, 10 } },
            { { 0, 10 }, { 20, 480 }, { 501, 489 } } },
        PlayListCase { "CutsCoveringEverything", 0, kFrames, { { 0, 600 }, { 600, 400 } }, { { 1000, 0 } } },
        PlayListCase { "CutCoveringRange", 300, 400, { { 200, 300 } }, { { 500, 0 } } },
        // What a hostile region or project file may hold.
        PlayListCase { "NegativeLengthCut", 0, kFrames, { { 500, -200 } }, { { 0, kFrames } } },
        PlayListCase { "NegativeCutBeforeACut", 0, kFrames, { { 200, -100 }, { 600, 100 } },
            { { 0, 600 }, { 700, 300 } } },
        PlayListCase { "ZeroLengthCut", 0, kFrames, { { 500, 0 } }, { { 0, kFrames } } },
        PlayListCase {
            "CutEnclosingTheNext", 0, kFrames, { { 400, 50 }, { 300, 300 } }, { { 0, 300 }, { 600, 400 } } },
        PlayListCase {
            "OverlappingCuts", 0, kFrames, { { 500, 200 }, { 400, 200 } }, { { 0, 400 }, { 700, 300 } } },
        PlayListCase { "OverlappingCutsAcrossTheStart", 450, kFrames, { { 500, 200 }, { 400, 200 } },
            { { 700, 300 } } }),
    [](const auto& info) { return std::string(info.param.name); });

// The cuts remove 5 + 123 + 3 = 131 frames, leaving 869 frames or 3476 bytes. Reads of 1, 3, 7 and
// 13 bytes are not multiples of the 4-byte frame, so they split frames, including at segment
// borders.
TEST_F(WaveTest, OddReadSizesDeliverTheSameBytesAsOneBigRead)
{
    LoadWithCuts({ { 3, 5 }, { 400, 123 }, { 997, 3 } });
    m_wave.OpenFile();
    const Bytes whole = ReadAll(m_wave, 1 << 20);
    ASSERT_EQ(whole.size(), static_cast<std::size_t>((kFrames - 131) * kFrameBytes));
    for (const std::int32_t chunk : { 1, 3, 7, 13, 4095 }) {
        // Rewinds to play frame 0 before each pass, so every pass reads the whole list.
        m_wave.SetPosition(0);
        EXPECT_EQ(ReadAll(m_wave, chunk), whole) << "reads of " << chunk << " bytes";
    }
}

// The 50-frame cut leaves 950 play frames.
TEST_F(WaveTest, PositionMapsPlayFramesAcrossSegmentBorders)
{
    LoadWithCuts({ { 100, 50 } });
    m_wave.OpenFile();
    // Play frame -> file frame: 99 -> 99, 100 -> 150 (the cut is skipped), 101 -> 151.
    for (const auto& [play, file] :
        std::vector<std::pair<int, int>> { { 0, 0 }, { 99, 99 }, { 100, 150 }, { 101, 151 }, { 949, 999 } }) {
        m_wave.SetPosition(play);
        Bytes frame(kFrameBytes);
        ASSERT_EQ(m_wave.ReadData(frame.data(), kFrameBytes), kFrameBytes) << play;
        EXPECT_EQ(frame, Frames(file, file + 1)) << "play frame " << play;
        EXPECT_EQ(m_wave.Position(), play + 1);
        // Bytes left after reading one frame at play frame p: (950 - p - 1) * 4, e.g. 0 after
        // reading play frame 949.
        EXPECT_EQ(m_wave.BytesLeft(), (950 - play - 1) * kFrameBytes);
    }
}

// A position past the end is held at 950, the play list's length. From there nothing is left to
// read.
TEST_F(WaveTest, PositionIsHeldToThePlayList)
{
    LoadWithCuts({ { 100, 50 } });
    m_wave.OpenFile();
    m_wave.SetPosition(5000);
    EXPECT_EQ(m_wave.Position(), 950);
    EXPECT_EQ(m_wave.BytesLeft(), 0);
    Bytes buffer(64);
    EXPECT_EQ(m_wave.ReadData(buffer.data(), 64), 0);
}

// One 120-frame read takes file frames 0 .. 99 and then 150 .. 169, crossing the cut inside a
// single call.
TEST_F(WaveTest, ReadingAcrossACutAdvancesThePlayPosition)
{
    LoadWithCuts({ { 100, 50 } });
    m_wave.OpenFile();
    Bytes buffer(120 * kFrameBytes);
    ASSERT_EQ(m_wave.ReadData(buffer.data(), 120 * kFrameBytes), 120 * kFrameBytes);
    EXPECT_EQ(buffer, Concat({ Frames(0, 100), Frames(150, 170) }));
    EXPECT_EQ(m_wave.Position(), 120);
}

// Position stands at PlayFrames even though no read moved it.
TEST_F(WaveTest, CutsCoveringEverythingReadNothingAndStandAtTheEnd)
{
    LoadWithCuts({ { 0, kFrames } });
    m_wave.OpenFile();
    EXPECT_EQ(m_wave.PlayBytes(), 0);
    Bytes buffer(16);
    EXPECT_EQ(m_wave.ReadData(buffer.data(), 16), 0);
    EXPECT_EQ(m_wave.Position(), m_wave.PlayFrames());
}

// The cut is added after OpenFile. CutListChanged makes the open wave rebuild its list, so the
// 333-byte reads start at file frame 500.
TEST_F(WaveTest, ChangingTheCutListWhileOpenKeepsReadingConsistent)
{
    LoadWithCuts({});
    m_wave.OpenFile();
    ASSERT_TRUE(m_cuts.Add(0, 500));
    m_wave.CutListChanged();
    EXPECT_EQ(ReadAll(m_wave, 333), Frames(500, kFrames));
}

// ---- range ------------------------------------------------------------------------------------------

TEST_F(WaveTest, StartAndEndAreClampedIntoTheFile)
{
    // Clamping sequence: end 600 then start 700 gives start 600; start -5 gives 0; start 200 then
    // end 100 gives end 200; end 5000 gives 1000. Playing then covers frames 200 .. 999.
    m_wave.SetFileName(MakeWave("in.wav"));
    m_wave.SetEndPos(600);
    m_wave.SetStartPos(700);
    EXPECT_EQ(m_wave.StartPos(), 600) << "start greater than end is held at the end";
    m_wave.SetStartPos(-5);
    EXPECT_EQ(m_wave.StartPos(), 0);
    m_wave.SetStartPos(200);
    m_wave.SetEndPos(100);
    EXPECT_EQ(m_wave.EndPos(), 200) << "end below start is held at the start";
    m_wave.SetEndPos(5000);
    EXPECT_EQ(m_wave.EndPos(), kFrames);
    m_wave.OpenFile();
    EXPECT_EQ(ReadAll(m_wave, 4096), Frames(200, kFrames));
}

TEST_F(WaveTest, PositionsFollowTheTimeFormat)
{
    // 44100 frames at 44100 Hz make one second. In milliseconds the data size is 1000, and a start
    // of 500 ms is frame 22050. In bytes the start is 22050 * 4 = 88200 and the size is 176400.
    m_wave.SetFileName(MakeWave("in.wav", 44100));
    m_wave.SetTimeFormat(TVxTimeFormats::tfMillisecond);
    EXPECT_EQ(m_wave.DataSize(), 1000);
    m_wave.SetStartPos(500);
    EXPECT_EQ(m_wave.StartFrame(), 22050);
    m_wave.SetTimeFormat(TVxTimeFormats::tfByte);
    EXPECT_EQ(m_wave.StartPos(), 22050 * kFrameBytes);
    EXPECT_EQ(m_wave.DataSize(), 44100 * kFrameBytes);
}

TEST_F(WaveTest, AnEmptyWaveHasTheDefaultProperties)
{
    // With no file loaded, positions read -1 and SetStartPos has no effect. An IO buffer request
    // of 1000 bytes is stored as 8192, and OpenFile raises.
    EXPECT_EQ(m_wave.SampleRate(), 11025);
    EXPECT_EQ(m_wave.FormatString(), "Unknown");
    EXPECT_EQ(m_wave.BitLength(), 0);
    EXPECT_EQ(m_wave.FormatTag(), 0);
    EXPECT_EQ(m_wave.DataSize(), 0);
    EXPECT_EQ(m_wave.FileSize(), 0);
    EXPECT_EQ(m_wave.Position(), -1);
    EXPECT_EQ(m_wave.StartPos(), -1);
    EXPECT_EQ(m_wave.EndPos(), -1);
    m_wave.SetStartPos(10);
    EXPECT_EQ(m_wave.StartPos(), -1);
    m_wave.SetIOBufferSize(1000);
    EXPECT_EQ(m_wave.IOBufferSize(), 8192);
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { m_wave.OpenFile(); }), 28138);
}

TEST_F(WaveTest, ALoadedWaveReportsItsFormat)
{
    // The file size is a 44-byte plain RIFF header plus 4000 data bytes, 4044 in all.
    m_wave.SetFileName(MakeWave("in.wav"));
    EXPECT_EQ(m_wave.SampleRate(), 44100);
    EXPECT_EQ(m_wave.BitLength(), 16);
    EXPECT_EQ(m_wave.Mode(), TVxMode::mStereo);
    EXPECT_EQ(m_wave.FormatTag(), 1);
    EXPECT_EQ(m_wave.DataSize(), kFrames);
    EXPECT_EQ(m_wave.FileSize(), 44 + kFrames * kFrameBytes);
}

// ---- file names -------------------------------------------------------------------------------------

TEST_F(WaveTest, TheSameUnchangedFileIsNotLoadedAgainButAGrownOneIs)
{
    // Setting the same unchanged path again tells no observer.
    const std::string path = MakeWave("in.wav");
    m_wave.SetFileName(path);
    int changes = 0;
    m_wave.AddObserver([&](TVxWave&) { ++changes; });
    m_wave.SetFileName(path);
    EXPECT_EQ(changes, 0);

    // Rewriting the file with 2000 frames makes the same path load again: one notification, and
    // the data size and end follow the new file.
    MakeWave("in.wav", 2 * kFrames);
    m_wave.SetFileName(path);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(m_wave.DataSize(), 2 * kFrames);
    EXPECT_EQ(m_wave.EndPos(), 2 * kFrames);
}

// The relative name is resolved against the working directory at the moment of the call. The
// directory is restored at once so later tests are unaffected.
TEST_F(WaveTest, ANameIsStoredAsAFullPath)
{
    const std::string path = MakeWave("in.wav");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.Path());
    m_wave.SetFileName("in.wav");
    std::filesystem::current_path(previous);
    EXPECT_EQ(m_wave.FileName(), std::filesystem::path(path).lexically_normal().string());
}

// Each failed load raises and leaves the earlier file's name and size in place.
TEST_F(WaveTest, ABadFileRaisesAndKeepsThePreviousWave)
{
    const std::string good = MakeWave("in.wav");
    m_wave.SetFileName(good);
    const std::string text = m_dir.File("text.wav");
    test::WriteBytes(text, Bytes { 'h', 'e', 'l', 'l', 'o' });
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { m_wave.SetFileName(text); }), 28133);
    EXPECT_EQ(
        test::TextNumberOf<EVxWaveError>([&] { m_wave.SetFileName(m_dir.File("missing.wav")); }), 28130);
    EXPECT_EQ(m_wave.FileName(), good);
    EXPECT_EQ(m_wave.DataSize(), kFrames);
}

// With FileMustExist off, a missing name and an empty name are both stored; the missing file gives
// no record.
TEST_F(WaveTest, AMissingFileIsAcceptedWhenItNeedNotExist)
{
    m_wave.SetFileName(MakeWave("in.wav"));
    m_wave.SetFileMustExist(false);
    m_wave.SetFileName(m_dir.File("new.wav"));
    EXPECT_EQ(m_wave.FileName(), m_dir.File("new.wav"));
    EXPECT_FALSE(m_wave.HasRecord());
    m_wave.SetFileName("");
    EXPECT_EQ(m_wave.FileName(), "");
}

// ---- memory waves -----------------------------------------------------------------------------------

TEST_F(WaveTest, AMemoryWaveReadsItsImageAndRefusesWrites)
{
    // A memory wave takes the whole image from the stream. Saving it to a stream returns the same
    // bytes. SaveToFile writes only the play list, here frames 500 .. 999. Writing, creating and
    // SetIOInfo each raise the same text number, and no x.wav appears.
    TVxWave memory(TVxWaveStorage::Memory);
    const Bytes image = test::SimpleWave(16, 2, 44100, TestAudio());
    std::istringstream in(std::string(image.begin(), image.end()));
    memory.LoadFromStream(in);
    EXPECT_TRUE(memory.StoresDataProperty());
    memory.OpenFile();
    EXPECT_EQ(ReadAll(memory, 1000), TestAudio());

    std::ostringstream out;
    memory.SaveToStream(out);
    EXPECT_EQ(out.str(), std::string(image.begin(), image.end()));
    memory.SetStartPos(kFrames / 2);
    memory.SaveToFile(m_dir.File("copy.wav"));
    EXPECT_EQ(AudioOfFile(m_dir.File("copy.wav")), Frames(kFrames / 2, kFrames));

    const std::uint8_t byte = 0;
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { memory.WriteData(&byte, 1); }), 28131);
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>(
                  [&] { memory.CreateFile(m_dir.File("x.wav"), BuildPCMFormat(16, 2, 44100)); }),
        28131);
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { memory.SetIOInfo(nullptr); }), 28131);
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("x.wav")));
}

TEST_F(WaveTest, AMemoryWaveLoadsAFileWholeAndKeepsItsImageOnBadInput)
{
    TVxWave memory(TVxWaveStorage::Memory);
    const std::string path = MakeWave("in.wav");
    memory.SetFileName(path);
    // The source file is deleted before OpenFile, yet the audio still reads back in full.
    std::filesystem::remove(path);
    memory.OpenFile();
    EXPECT_EQ(ReadAll(memory, 4096), TestAudio()) << "the image does not depend on the file";

    std::istringstream junk("not a wave");
    // Bad input raises and the earlier image, 1000 frames, stays.
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { memory.LoadFromStream(junk); }), 28130);
    EXPECT_EQ(memory.DataSize(), kFrames);
}

// ---- saving -----------------------------------------------------------------------------------------

TEST_F(WaveTest, SaveToFileWritesThePlayListWithItsInfoTexts)
{
    const std::string in = m_dir.File("in.wav");
    // The LIST INFO chunk follows the data chunk, so the test also covers a chunk placed after the
    // audio.
    test::WriteBytes(in,
        test::RiffBuilder()
            .Chunk("fmt ", test::PcmFmt(16, 2, 44100))
            .Chunk("data", TestAudio())
            .Chunk("LIST", test::InfoBody({ { "INAM", "Take one" } }))
            .Build());
    m_wave.SetFileName(in);
    // Cuts [0, 10) and [500, 600) with end 900 leave 490 + 300 = 790 frames, 3160 bytes.
    ASSERT_TRUE(m_cuts.Add(0, 10) && m_cuts.Add(500, 100));
    m_wave.SetCutList(&m_cuts);
    m_wave.SetEndPos(900);
    std::vector<std::int64_t> progress;
    m_wave.OnProgress = [&](TVxWave&, std::int64_t done, std::int64_t total, bool&) {
        progress.push_back(done);
        EXPECT_EQ(total, 790 * kFrameBytes);
    };

    const std::string out = m_dir.File("out.wav");
    m_wave.SaveToFile(out);

    EXPECT_EQ(AudioOfFile(out), Concat({ Frames(10, 500), Frames(600, 900) }));
    // 790 frames is under one second of audio, so progress is reported once, with the total.
    EXPECT_EQ(progress, std::vector<std::int64_t> { 790 * kFrameBytes });
    // SaveToFile leaves the wave closed. The folder holds only the source and the target, so no
    // temporary file remains.
    EXPECT_FALSE(m_wave.Opened());
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, out), kWaveIOOk);
    EXPECT_EQ(info->infoList.Text("INAM"), "Take one");
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "in.wav", "out.wav" }));
}

TEST_F(WaveTest, SaveToFileReportsProgressPerSecondOfAudio)
{
    // 100000 frames is 400000 bytes. One second at 44100 Hz stereo 16-bit is 176400 bytes, so
    // progress comes at 176400, 352800 and the 400000 total.
    m_wave.SetFileName(MakeWave("in.wav", 100000));
    std::vector<std::int64_t> progress;
    m_wave.OnProgress = [&](TVxWave&, std::int64_t done, std::int64_t, bool&) { progress.push_back(done); };
    m_wave.SaveToFile(m_dir.File("out.wav"));
    EXPECT_EQ(progress, (std::vector<std::int64_t> { 176400, 352800, 400000 }));
}

// Saves of a 100000-frame wave, which takes several progress blocks, over a target that already
// holds the bytes "old".
class FailedSaveTest : public WaveTest {
protected:
    void SetUp() override
    {
        m_wave.SetFileName(MakeWave("in.wav", 100000));
        m_target = m_dir.File("out.wav");
        test::WriteBytes(m_target, Bytes { 'o', 'l', 'd' });
    }

    // The target keeps its old bytes, the folder lists only the two files, and the wave is closed.
    void ExpectTargetUntouched()
    {
        EXPECT_EQ(test::ReadBytes(m_target), (Bytes { 'o', 'l', 'd' }));
        EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "in.wav", "out.wav" }))
            << "no temporary file left";
        EXPECT_FALSE(m_wave.Opened());
    }

    std::string m_target;
};

TEST_F(FailedSaveTest, AnAbortLeavesTheTargetUntouched)
{
    // The abort flag set in the first progress call stops the save.
    m_wave.OnProgress = [](TVxWave&, std::int64_t, std::int64_t, bool& abort) { abort = true; };
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { m_wave.SaveToFile(m_target); }), 28141);
    ExpectTargetUntouched();
}

TEST_F(FailedSaveTest, AFullDiskFailsTheSaveAndLeavesTheTargetUntouched)
{
    // Room for the buffer, one block and the reserve, but not for the second block.
    std::int64_t free = TVxWave::kDefaultIOBufferSize + 176400 + TVxWave::kDiskReserve;
    // Each call returns the current value and then lowers it by one 176400-byte block, as if that
    // block had been written. The second check then finds room only for the buffer and the
    // reserve. The query is asked about the target's folder.
    m_wave.SetDiskFreeQuery([&](const std::string& folder) {
        EXPECT_EQ(folder, m_dir.Path().string());
        const std::int64_t now = free;
        free -= 176400;
        return now;
    });
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { m_wave.SaveToFile(m_target); }), 28140);
    ExpectTargetUntouched();
}

// Text number 28140 is kWaveErrSave, as the last test shows. A missing folder and a path beneath a
// regular file both raise it.
TEST_F(FailedSaveTest, AnUnwritableFolderFailsTheSave)
{
    EXPECT_EQ(
        test::TextNumberOf<EVxWaveError>([&] { m_wave.SaveToFile(m_dir.File("missing/out.wav")); }), 28140);
    EXPECT_EQ(
        test::TextNumberOf<EVxWaveError>([&] { m_wave.SaveToFile(m_dir.File("in.wav/out.wav")); }), 28140);
    ExpectTargetUntouched();
}

// The directory in the target's place survives the failed save. It is removed before the check,
// which expects only in.wav and out.wav in the folder.
TEST_F(FailedSaveTest, ADirectoryInTheTargetsPlaceFailsTheSave)
{
    std::filesystem::create_directory(m_dir.File("dir.wav"));
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { m_wave.SaveToFile(m_dir.File("dir.wav")); }), 28140);
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.File("dir.wav")));
    std::filesystem::remove(m_dir.File("dir.wav"));
    ExpectTargetUntouched();
}

// Refused both with no wave loaded and with an empty target name.
TEST_F(WaveTest, SaveToFileWithoutWaveOrNameIsRefused)
{
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { m_wave.SaveToFile(m_dir.File("out.wav")); }), 28134);
    m_wave.SetFileName(MakeWave("in.wav"));
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { m_wave.SaveToFile(""); }), 28134);
}

// Saving through a symlink to the loaded file counts as saving over its own file. With start 600
// and the cut [700, 800), 300 frames are written. The fades are positioned in bytes: 300 * 4 =
// 1200.
TEST_F(WaveTest, SavingOverItsOwnFileMakesItTheSavedFileWithoutCuts)
{
    LoadWithCuts({ { 700, 100 } });
    const std::string link = m_dir.File("link.wav");
    std::filesystem::create_symlink(m_wave.FileName(), link); // the same file by another name
    m_wave.SetStartPos(600);
    auto fades = std::make_unique<TVxFadeList>();
    fades->Add(0, 8192);
    fades->Add(300 * kFrameBytes, 8192);
    m_wave.SetFadeList(std::move(fades));
    // Captures the audio as played, with cuts and fades applied, so the saved file can be compared
    // with it.
    const Bytes played = [&] {
        m_wave.OpenFile();
        Bytes bytes = ReadAll(m_wave, 4096);
        m_wave.CloseFile();
        return bytes;
    }();

    m_wave.SaveToFile(link);
    // After the save the wave is the new 300-frame file from frame 0, and the cuts and fades are
    // cleared. Saving it again therefore writes the same audio.
    EXPECT_EQ(m_wave.DataSize(), 300);
    EXPECT_EQ(m_wave.StartPos(), 0);
    EXPECT_EQ(m_cuts.Count(), 0) << "the cuts are in the file now";
    EXPECT_EQ(m_wave.FadeList(), nullptr) << "so are the fades";
    EXPECT_EQ(AudioOfFile(link), played);
    m_wave.SaveToFile(m_wave.FileName());
    EXPECT_EQ(AudioOfFile(link), played) << "saving again changes nothing";
}

TEST_F(WaveTest, ASavedFileGetsTheModeOfTheFileItReplaces)
{
    m_wave.SetFileName(MakeWave("in.wav"));
    const std::string out = m_dir.File("out.wav");
    test::WriteBytes(out, Bytes { 1 });
    // The target's mode before saving; the saved file must keep it, not take a default mode.
    std::filesystem::permissions(out, std::filesystem::perms(0640));
    m_wave.SaveToFile(out);
    EXPECT_EQ(std::filesystem::status(out).permissions() & std::filesystem::perms::all,
        std::filesystem::perms(0640));
}

// ---- fades ------------------------------------------------------------------------------------------

TEST_F(WaveTest, FadesAreAppliedTheSameWhateverTheReadSize)
{
    // Fade points are byte offsets with a gain: 0 at frame 0, 16384 at frame 450, 0 at frame 900.
    // With the cut [300, 400) removed, the faded audio must differ from the raw play list.
    LoadWithCuts({ { 300, 100 } });
    auto fades = std::make_unique<TVxFadeList>();
    fades->Add(0, 0);
    fades->Add(450 * kFrameBytes, 16384);
    fades->Add(900 * kFrameBytes, 0);
    m_wave.SetFadeList(std::move(fades));
    m_wave.OpenFile();
    const Bytes whole = ReadAll(m_wave, 1 << 20);
    EXPECT_NE(whole, Concat({ Frames(0, 300), Frames(400, kFrames) }));
    // Gain 0 at the very start makes the first frame all zero.
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 4), Bytes(4, 0)) << "gain 0 at the start";
    for (const std::int32_t chunk : { 5, 64, 1000 }) {
        m_wave.SetPosition(0);
        EXPECT_EQ(ReadAll(m_wave, chunk), whole) << chunk;
    }
    // Fades cannot be switched off while the wave is open. After CloseFile they can, and the next
    // read returns the plain play list.
    EXPECT_THROW(m_wave.SetFadesOff(true), EVxWaveError) << "not while open";
    m_wave.CloseFile();
    m_wave.SetFadesOff(true);
    m_wave.OpenFile();
    EXPECT_EQ(ReadAll(m_wave, 4096), Concat({ Frames(0, 300), Frames(400, kFrames) }));
}

// ---- writing ----------------------------------------------------------------------------------------

TEST_F(WaveTest, ACreatedFileHoldsWhatWasWrittenAfterClosing)
{
    // CreateFile replaces the existing wave at that path.
    const std::string path = MakeWave("new.wav"); // replaced
    m_wave.CreateFile(path, BuildPCMFormat(16, 2, 44100));
    EXPECT_TRUE(m_wave.Writing());
    const Bytes audio = TestAudio(300);
    // 500 + 700 = 1200 bytes make 300 frames. The 500-byte first write ends mid-frame, so the
    // writer must carry the split frame across calls.
    EXPECT_EQ(m_wave.WriteData(audio.data(), 500), 500);
    EXPECT_EQ(m_wave.WriteData(audio.data() + 500, 700), 700);
    EXPECT_TRUE(m_wave.CloseFile());
    EXPECT_EQ(m_wave.DataSize(), 300);
    EXPECT_EQ(m_wave.EndPos(), 300);
    EXPECT_EQ(AudioOfFile(path), audio);
    // After closing, nothing is open for writing, so WriteData returns -1 rather than raising.
    EXPECT_EQ(m_wave.WriteData(audio.data(), 4), -1) << "nothing open for writing";
}

TEST_F(WaveTest, CreatingInAMissingFolderFails)
{
    // A missing folder and an empty default format both raise the same text number.
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>(
                  [&] { m_wave.CreateFile(m_dir.File("no/new.wav"), BuildPCMFormat(16, 2, 44100)); }),
        28139);
    EXPECT_EQ(
        test::TextNumberOf<EVxWaveError>([&] { m_wave.CreateFile(m_dir.File("new.wav"), TVxWaveFormat {}); }),
        28139);
}

TEST_F(WaveTest, WritingAnExistingFileContinuesItFromThePosition)
{
    // A 100-frame file with an IART text in a LIST chunk after its data.
    const std::string path = m_dir.File("take.wav");
    test::WriteBytes(path,
        test::RiffBuilder()
            .Chunk("fmt ", test::PcmFmt(16, 2, 44100))
            .Chunk("data", TestAudio(100))
            .Chunk("LIST", test::InfoBody({ { "IART", "Band" } }))
            .Build());
    m_wave.SetFileName(path);
    // Writing starts at play frame 60, so 80 frames overwrite frames 60 .. 99 and extend the file
    // to 140 frames.
    m_wave.SetPosition(60);
    m_wave.OpenFileForWriting();
    const Bytes more(80 * kFrameBytes, 0x11);
    EXPECT_EQ(m_wave.WriteData(more.data(), static_cast<std::int32_t>(more.size())), 80 * kFrameBytes);
    EXPECT_TRUE(m_wave.CloseFile());

    EXPECT_EQ(m_wave.DataSize(), 140);
    EXPECT_EQ(AudioOfFile(path), Concat({ Frames(0, 60), more }));
    TVxWaveIOInfoPtr info;
    ASSERT_EQ(ReadWaveFileInfo(info, path), kWaveIOOk);
    EXPECT_EQ(info->infoList.Text("IART"), "Band");
    // The RIFF size plus its 8-byte header equals the file length, and the INFO text survives the
    // rewrite.
    EXPECT_EQ(info->riffChunk.size + 8, test::ReadBytes(path).size());
}

TEST_F(WaveTest, AFileChangedSinceLoadingIsNotContinued)
{
    const std::string path = MakeWave("take.wav");
    m_wave.SetFileName(path);
    // The file is rewritten with 10 frames after loading. Continuing it is refused and the
    // 10-frame file is left as it is.
    MakeWave("take.wav", 10);
    EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { m_wave.OpenFileForWriting(); }), 28138);
    EXPECT_EQ(AudioOfFile(path), TestAudio(10));
}

// ---- notification -----------------------------------------------------------------------------------

TEST_F(WaveTest, LockedChangesAreDeliveredOnceAtTheEnd)
{
    // Three changes between BeginUpdate and EndUpdate reach OnChange and the observer once, at
    // EndUpdate. After RemoveObserver only OnChange still counts.
    m_wave.SetFileName(MakeWave("in.wav"));
    int changes = 0;
    int told = 0;
    m_wave.OnChange = [&](TVxWave&) { ++changes; };
    const int id = m_wave.AddObserver([&](TVxWave&) { ++told; });
    m_wave.BeginUpdate();
    m_wave.SetStartPos(10);
    m_wave.SetEndPos(20);
    m_wave.SetCutList(&m_cuts);
    EXPECT_EQ(changes, 0);
    m_wave.EndUpdate();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(told, 1);
    m_wave.RemoveObserver(id);
    m_wave.SetStartPos(0);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(told, 1);
}

TEST_F(WaveTest, AnObserverMayRemoveItselfWhileBeingTold)
{
    m_wave.SetFileName(MakeWave("in.wav"));
    int first = 0;
    int second = 0;
    int id = 0;
    // The first observer removes itself during the first notification. The second observer is
    // still told in that round and in the next, so it counts 2 while the first counts 1.
    id = m_wave.AddObserver([&](TVxWave& wave) {
        ++first;
        wave.RemoveObserver(id);
    });
    m_wave.AddObserver([&](TVxWave&) { ++second; });
    m_wave.SetStartPos(1);
    m_wave.SetStartPos(2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(WaveErrorTest, MessagesCarryTheirTextNumbers)
{
    // The argument is placed into the message text.
    EXPECT_EQ(WaveErrorText(kWaveErrInfoChunk, "INAM"), "InfoChunk INAM not found");
    EXPECT_EQ(WaveErrorText(kWaveErrDiskFull), "Can't write to file, disk full ?");
    try {
        // RaiseWaveError throws an EVxError that carries the text number and the message.
        RaiseWaveError(kWaveErrSave);
        FAIL();
    } catch (const EVxError& error) {
        EXPECT_EQ(error.TextNumber(), 28140);
        EXPECT_STREQ(error.what(), "Unable to save wave file");
    }
}

} // namespace
} // namespace vx
