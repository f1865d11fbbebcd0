/*
 * Exercises the project reader and writer end to end. A fixture writes waves and INI-style project
 * text into a temporary folder, loads them into a four-track arranger plus its settings, and reads
 * back the placed samples track by track. The tests cover finding waves, the rules for single
 * keys, the outcome of failed loads, File New, saving with a backup copy, the display data file
 * and malformed input. Several tests save, reload and compare the text byte for byte, so a load
 * followed by a save has to reproduce the same file.
 */
#include "app/LoadSave.h"

#include "core/VxDispBuild.h"
#include "core/VxDispData.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace vx {
namespace {

using test::Bytes;

// The three General keys a load validates: the failing-validation test shows that Version=1.01,
// another Validate text or no header at all makes Loaded false.
const std::string kHeader = "[General]\nValidate=Tapedeck Data-File\nVersion=1.00\n";
// One second of 16-bit stereo audio at 44100 Hz; a sample placed at 0 with no trim or cuts
// therefore ends at 44100.
constexpr int kWaveFrames = 44100;

/// A sample section: file, track and start, plus any further key lines.
std::string SampleText(
    int number, const std::string& file, int track, std::int32_t start = 0, const std::string& extra = "")
{
    // The extra text is appended as is, so it must end each line with a newline itself; tests also
    // use it to append whole sections, such as marker sections.
    return "[Sample_" + std::to_string(number) + "]\nFileName=" + file + "\nTrackNr=" + std::to_string(track)
        + "\nStartTime=" + std::to_string(start) + "\n" + extra;
}

// Returns the whole file as raw bytes in a string, so saved files can be compared byte for byte
// and searched for key text.
std::string ReadText(const std::string& path)
{
    const Bytes bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text)
{
    test::WriteBytes(path, Bytes(text.begin(), text.end()));
}

// Copies the points into a vector so that EXPECT_EQ can compare a whole list against a braced
// literal.
std::vector<TVxFadePoint> Points(const TVxFadeList& list)
{
    return { list.Items().begin(), list.Items().end() };
}

// Keeps only start and length of each cut and drops the third field, so comparisons ignore it.
std::vector<std::pair<std::int32_t, std::int32_t>> Cuts(const TVxCutList& list)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const auto& cut : list.Items())
        out.emplace_back(cut.start, cut.length);
    return out;
}

class ProjectFile : public testing::Test {
protected:
    // Widens the time line to ten minutes, converted at the arranger's current rate, so that start
    // times such as 90000 or 300000 used below lie inside the range.
    ProjectFile() { m_arranger.SetRangeMaxX(m_arranger.MsToSamples(600000)); }

    /// A 44100 Hz 16-bit stereo wave of `frames` frames beside the project.
    std::string Wave(const std::string& name, int frames = kWaveFrames)
    {
        // The sample values only make the audio non-silent; the frame count is what tests check,
        // through EndTime and Length.
        const std::string path = m_dir.File(name);
        Bytes audio;
        for (int i = 0; i < frames; ++i) {
            // Two 16-bit values per frame, one for each channel; negative products wrap when cast
            // to unsigned.
            test::PutU16(audio, static_cast<std::uint16_t>(i * 7));
            test::PutU16(audio, static_cast<std::uint16_t>(-i * 3));
        }
        test::WriteBytes(path, test::SimpleWave(16, 2, 44100, audio));
        return path;
    }

    // The default name song.mff matters: error messages are searched for it and the backup name
    // song.~mf is derived from it.
    std::string Project(const std::string& text, const std::string& name = "song.mff")
    {
        const std::string path = m_dir.File(name);
        WriteText(path, text);
        return path;
    }

    // Arranger and settings live for the whole test, so each load starts from whatever an earlier
    // load or edit left behind.
    TVxProjectLoadResult Load(const std::string& path) { return LoadProject(path, m_arranger, m_settings); }
    TVxProjectLoadResult LoadText(const std::string& text) { return Load(Project(text)); }

    /// The placed samples, track by track.
    std::vector<const TVxSample*> Samples() const
    {
        // Track order, then sample order within a track: the same order in which a save numbers
        // its Sample sections, so samples[i] lines up with saved section i + 1.
        std::vector<const TVxSample*> out;
        for (int t = 0; t < m_arranger.NumTracks(); ++t)
            for (std::int32_t i = 0; i < m_arranger.Track(t).SampleCount(); ++i)
                out.push_back(&m_arranger.Track(t).Sample(i));
        return out;
    }

    const TVxSample& OnlySample() const
    {
        const auto samples = Samples();
        // EXPECT rather than ASSERT so that the test goes on; at(0) throws on an empty list,
        // turning a missing sample into a test failure rather than a bad read.
        EXPECT_EQ(samples.size(), 1u);
        return *samples.at(0);
    }

    test::TempDir m_dir;
    // Four tracks to start with; the File New test expects a reset to return to four tracks.
    TVxArranger m_arranger { 4 };
    TVxProjectSettings m_settings;
};

// ---- finding the waves ---------------------------------------------------------------------------

TEST_F(ProjectFile, StalePathsLoadCompletelyWhenTheWavesLieBesideTheProject)
{
    // All three waves lie beside the project, while the stored names below point elsewhere.
    Wave("a.wav");
    Wave("b.wav");
    Wave("c.wav");
    // A POSIX path to a folder that does not exist, a Windows path with backslashes and a bare
    // name: each must resolve to the wave of the same leaf name beside the project.
    const auto result = LoadText(kHeader + "NumSamples=3\n" + SampleText(1, "/no/such/folder/a.wav", 0)
        + SampleText(2, "C:\\Music\\Takes\\b.wav", 1) + SampleText(3, "c.wav", 2));
    ASSERT_TRUE(result.Loaded);
    EXPECT_EQ(result.SamplesNotLoaded, 0);
    EXPECT_EQ(result.Message, "");
    const auto samples = Samples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0]->FileName(), m_dir.File("a.wav"));
    EXPECT_EQ(samples[1]->FileName(), m_dir.File("b.wav"));
    EXPECT_EQ(samples[2]->FileName(), m_dir.File("c.wav"));
    // The third sample starts at 0 and is untrimmed, so it ends at the full wave length of 44100
    // frames.
    EXPECT_EQ(samples[2]->EndTime(), kWaveFrames);
}

TEST_F(ProjectFile, SamplesWhoseWavesCannotBeOpenedStayAsMissingSamples)
{
    Wave("here.wav");
    // A file with a .wav name but no wave inside it, to show that an unreadable wave counts like a
    // missing one.
    WriteText(m_dir.File("text.wav"), "not a wave");
    const auto result = LoadText(kHeader + "NumSamples=4\n" + SampleText(1, "/gone/away.wav", 0)
        + SampleText(2, m_dir.File("here.wav"), 0, 50000) + SampleText(3, "text.wav", 1)
        + SampleText(4, "", 1));
    ASSERT_TRUE(result.Loaded);
    // Three not loaded: the gone path, the text file and the empty FileName, even though the empty
    // name produces no sample at all.
    EXPECT_EQ(result.SamplesNotLoaded, 3);
    EXPECT_EQ(result.Message, "Unable to load 3 Samples");
    const auto samples = Samples();
    ASSERT_EQ(samples.size(), 3u) << "a section without a file names no sample";
    EXPECT_TRUE(samples[0]->IsMissing());
    // A missing sample keeps the file name exactly as stored, not the path resolved beside the
    // project.
    EXPECT_EQ(samples[0]->MissingWave()->fileName, "/gone/away.wav");
    EXPECT_FALSE(samples[1]->IsMissing());
    EXPECT_TRUE(samples[2]->IsMissing());
    EXPECT_EQ(samples[2]->MissingWave()->fileName, "text.wav");
}

TEST_F(ProjectFile, AMissingSampleIsSavedAsItWasRead)
{
    Wave("here.wav");
    // Every key here must survive a save unchanged, including the unknown CustomKey and the
    // non-numeric Color, because the sample's wave cannot be read to rebuild them.
    const std::string missing
        = "[Sample_1]\nFileName=E:\\Takes\\gone.wav\nDataFile=E:\\Takes\\GONE.SDD\n"
          "Title=Gone\nTrackNr=1\nStartTime=1000\nStartPos=10\nEndPos=70000\nEndTime=60000\n"
          "FadeInTime=2000\nFadeOutTime=50000\nVolume=9000\nCustomKey=kept\n"
          "NumFades=2\nFades1=(10,0);(70000,16384);\nNumCuts=1\nCuts1=(100,10,0);\n"
          "NumMarkers=1\n[Sample_1_Marker_0]\nName=Hit\nOffset=300\nColor=oops\n";
    // The missing sample is on track 1 and here.wav on track 0, so after loading the missing one
    // is the second sample in track order.
    ASSERT_TRUE(LoadText(kHeader + "NumSamples=2\n" + missing + SampleText(2, "here.wav", 0)).Loaded);
    const auto samples = Samples();
    ASSERT_EQ(samples.size(), 2u);
    const TVxSample& gone = *samples[1];
    ASSERT_TRUE(gone.IsMissing());
    // The stored times are kept as read, although the wave that would bound them is absent.
    EXPECT_EQ(std::make_tuple(gone.StartTime(), gone.EndTime(), gone.Title()),
        std::make_tuple(1000, 60000, "Gone"));

    const std::string path = m_dir.File("saved.mff");
    SaveProject(path, m_arranger, m_settings);
    const TVxIniFile saved = TVxIniFile::FromFile(path);
    const TVxIniFile original = TVxIniFile::FromText(missing);
    // Samples are numbered track by track: the missing one on track 1 is now the second.
    for (const std::string& key : original.KeyNames("Sample_1"))
        EXPECT_EQ(saved.ReadString("Sample_2", key), original.ReadString("Sample_1", key)) << key;
    // The key names must match exactly, so the save neither adds keys to a missing sample's
    // section nor drops any.
    EXPECT_EQ(saved.KeyNames("Sample_2"), original.KeyNames("Sample_1"));
    EXPECT_EQ(saved.KeyNames("Sample_2_Marker_0"), original.KeyNames("Sample_1_Marker_0"));
    EXPECT_EQ(saved.ReadString("Sample_2_Marker_0", "Color"), "oops");

    // Moved by the user, it keeps its shape on the time line.
    m_arranger.Track(1).Sample(0).MoveBy(500);
    SaveProject(path, m_arranger, m_settings);
    const TVxIniFile moved = TVxIniFile::FromFile(path);
    EXPECT_EQ(
        std::make_tuple(moved.ReadInteger("Sample_2", "StartTime", 0),
            moved.ReadInteger("Sample_2", "EndTime", 0), moved.ReadInteger("Sample_2", "FadeInTime", 0),
            moved.ReadInteger("Sample_2", "FadeOutTime", 0), moved.ReadInteger("Sample_2", "StartPos", 0)),
        std::make_tuple(1500, 60500, 2500, 50500, 10));
}

TEST_F(ProjectFile, AWindowsProjectWithCrLfAnd8BitNamesLoads)
{
    // take1.wav is found from the Windows path, which never existed here.
    Wave("take1.wav");
    // Written on Windows in code page 1252, copied here under its UTF-8 name.
    const std::string euro = Wave("Caf\xc3\xa9 \xe2\x82\xac.wav");
    // CRLF line ends throughout, and titles and file names written as single bytes in code page
    // 1252.
    const std::string text = "[General]\r\nValidate=Tapedeck Data-File\r\nVersion=1.00\r\nNumTracks=4\r\n"
                             "NumSamples=2\r\n[Track_0]\r\nTitle=Gesang f\xfcr Caf\xe9\r\n"
                             "[Sample_1]\r\nFileName=C:\\Eigene Dateien\\Musik\\take1.wav\r\n"
                             "DataFile=C:\\Eigene Dateien\\Musik\\TAKE1.SDD\r\nTitle=Caf\xe9 1\r\n"
                             "TrackNr=0\r\nStartTime=1000\r\nNumFades=2\r\nFades1=(0,0);(44100,16384);\r\n"
                             "[Sample_2]\r\nFileName=C:\\Musik\\Caf\xe9 \x80.wav\r\nTrackNr=1\r\n";
    const auto result = LoadText(text);
    ASSERT_TRUE(result.Loaded);
    EXPECT_EQ(result.SamplesNotLoaded, 0);
    // The title bytes come back unchanged; they are not converted on the way in.
    EXPECT_EQ(m_arranger.TrackTitle(0), "Gesang f\xfcr Caf\xe9");
    const auto samples = Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0]->Title(), "Caf\xe9 1");
    EXPECT_EQ(samples[0]->StartTime(), 1000);
    // Fades1 supplies only position and value; the other three fields of each point stay 0.
    EXPECT_EQ(Points(samples[0]->EnvelopeList()),
        (std::vector<TVxFadePoint> { { 0, 0, 0, 0, 0 }, { 44100, 16384, 0, 0, 0 } }));
    // The 1252 file name of Sample_2 is matched to the wave saved under its UTF-8 name, and the
    // resolved name is that UTF-8 path.
    EXPECT_EQ(samples[1]->FileName(), euro);
}

/// Bytes this process has read through read() and its kin so far, page cache included.
std::int64_t BytesReadSoFar()
{
    // Linux per-process I/O counters; rchar counts bytes passed through read calls, whether or not
    // they came from disk.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    // -1 when the file cannot be opened or has no rchar line; the caller skips the test then.
    return -1;
}

TEST_F(ProjectFile, OpeningAProjectReadsNoAudio)
{
    // Sixteen waves of 10 MB of audio each (holes in sparse files: no disk is used), one a track.
    constexpr std::int64_t kAudioBytes = 10 << 20;
    // A header built around 4 bytes of audio; those 4 bytes are dropped below so that the data
    // chunk's size field becomes the last 4 bytes of the copy.
    const Bytes header = test::SimpleWave(16, 2, 44100, Bytes(4, 0));
    constexpr int kWaves = 16;
    std::string text = kHeader + "NumTracks=16\nNumSamples=16\n";
    for (int i = 0; i < kWaves; ++i) {
        const std::string name = "long" + std::to_string(i) + ".wav";
        Bytes bytes(header.begin(), header.end() - 4);
        // Writes a 32-bit little-endian value at a byte offset, as the RIFF size fields need.
        const auto put32 = [&bytes](std::size_t at, std::int64_t value) {
            for (int b = 0; b < 4; ++b)
                bytes[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
        };
        // Offset 4 holds the RIFF size: the whole file less its first 8 bytes, which now includes
        // the 10 MB of audio added by the resize.
        put32(4, static_cast<std::int64_t>(bytes.size()) - 8 + kAudioBytes);
        // The data chunk size, the last 4 bytes of the header, now announces the full 10 MB of
        // audio.
        put32(bytes.size() - 4, kAudioBytes);
        test::WriteBytes(m_dir.File(name), bytes);
        // Extending the file fills it with zeros without writing them, so each wave looks 10 MB
        // long while using little space.
        std::filesystem::resize_file(m_dir.File(name), bytes.size() + kAudioBytes);
        text += SampleText(i + 1, name, i);
    }
    const std::string project = Project(text);
    // Taken after the project is written so that only the load itself is measured.
    const std::int64_t before = BytesReadSoFar();
    if (before < 0)
        GTEST_SKIP() << "this system does not count the bytes a process reads";
    const auto result = Load(project);
    const std::int64_t read = BytesReadSoFar() - before;
    ASSERT_TRUE(result.Loaded);
    ASSERT_EQ(m_arranger.SampleCount(), kWaves);
    // 16-bit stereo is 4 bytes a frame, so 10485760 bytes make 2621440 frames: the length must
    // come from the header alone.
    EXPECT_EQ(m_arranger.Track(0).Sample(0).EndTime(), kAudioBytes / 4);
    // Headers and the project text only: less than a tenth of one wave's audio for all of them.
    EXPECT_LT(read, kAudioBytes / 10) << read << " bytes read";
}

// ---- the rules of the keys -----------------------------------------------------------------------

TEST_F(ProjectFile, OnlyTheThreeArrangerRatesChangeTheSampleRate)
{
    // stored is the SampleRate value in the file; expected is the arranger rate after loading it.
    struct Case {
        int stored;
        TVxSampleRate expected;
    };
    // 48000 and 0 are not arranger rates and leave the 22050 already set; 11025 and 44100 replace
    // it.
    for (const Case c : { Case { 48000, TVxSampleRate::sr22050 }, Case { 0, TVxSampleRate::sr22050 },
             Case { 11025, TVxSampleRate::sr11025 }, Case { 44100, TVxSampleRate::sr44100 } }) {
        // Reset before each case so that one case's outcome cannot leak into the next.
        m_arranger.SetSampleRate(TVxSampleRate::sr22050);
        ASSERT_TRUE(LoadText(kHeader + "[Options]\nSampleRate=" + std::to_string(c.stored) + "\n").Loaded);
        EXPECT_EQ(m_arranger.SampleRate(), c.expected) << c.stored;
    }
    // Without an Options section the rate becomes 44100, unlike an unsupported value, which keeps
    // the current rate.
    ASSERT_TRUE(LoadText(kHeader).Loaded);
    EXPECT_EQ(m_arranger.SampleRate(), TVxSampleRate::sr44100) << "a missing rate is 44100 Hz";
}

TEST_F(ProjectFile, ACutInsideTheTrimmedRangeLeavesEndPosAsStored)
{
    // Written by the original rules: the end time counts the frames of the cut.
    Wave("take.wav");
    // The stored EndTime of 31000 does not count the cut; the test checks that the end time is
    // worked out again from the cut.
    ASSERT_TRUE(LoadText(kHeader + "NumSamples=1\n"
        + SampleText(1, "take.wav", 0, 1000,
            "StartPos=0\nEndPos=30000\nEndTime=31000\nNumCuts=1\nCuts1=(10000,5000,0);\n"))
                    .Loaded);
    const TVxSample& sample = OnlySample();
    EXPECT_EQ(sample.EndPos(), 30000);
    // 1000 + 30000 - 5000 = 26000: the start plus the trimmed length minus the 5000 frames the cut
    // removes, while EndPos stays 30000.
    EXPECT_EQ(sample.EndTime(), 1000 + 30000 - 5000);
}

TEST_F(ProjectFile, FadePointsFromAFileGoThroughTheAddRule)
{
    Wave("take.wav");
    // Points arrive out of order and one position, 100, is repeated.
    ASSERT_TRUE(LoadText(kHeader + "NumSamples=1\n"
        + SampleText(1, "take.wav", 0, 0, "NumFades=4\nFades1=(100,1);(50,2);(100,3);(200,4);\n"))
                    .Loaded);
    // Sorted by position; the second point at 100 is refused.
    EXPECT_EQ(Points(OnlySample().EnvelopeList()),
        (std::vector<TVxFadePoint> { { 50, 2, 0, 0, 0 }, { 100, 1, 0, 0, 0 }, { 200, 4, 0, 0, 0 } }));
}

TEST_F(ProjectFile, ALongTimeLineAtOneRateIsNotCutToTheLimitsOfTheRateBefore)
{
    // Three hours at 44100 Hz lie beyond what an arranger at 11025 Hz allows.
    m_arranger.SetSampleRate(TVxSampleRate::sr11025);
    ASSERT_TRUE(LoadText(kHeader + "RangeMaxX=476280000\n[Options]\nSampleRate=44100\n").Loaded);
    EXPECT_EQ(m_arranger.RangeMaxX(), 476280000);
}

TEST_F(ProjectFile, FadeListsOfFewerThanTwoPointsAreNotRead)
{
    // The Looped=1 below still makes the sample loop, so default loop fades exist even though the
    // stored list is refused.
    Wave("take.wav");
    // A volume curve and a loop curve of one point each: both are too short to be read.
    ASSERT_TRUE(LoadText(kHeader + "NumSamples=1\n"
        + SampleText(1, "take.wav", 0, 0,
            "NumFades=1\nFades1=(100,5000);\nNumLoopFades=1\nLFades1=(7,7);\nLooped=1\n"))
                    .Loaded);
    const TVxSample& sample = OnlySample();
    // The wave's default curve stays.
    EXPECT_EQ(Points(sample.EnvelopeList()),
        (std::vector<TVxFadePoint> {
            { 0, 16384, 16384, 16384, 0 }, { kWaveFrames, 16384, 16384, 16384, 0 } }));
    // The loop fades come from the default, so none of them has the refused position 7.
    ASSERT_NE(sample.LoopFades(), nullptr);
    for (const auto& point : sample.LoopFades()->Items())
        EXPECT_NE(point.position, 7);
}

TEST_F(ProjectFile, CutsAreReadUntilTheCountAcrossKeysAndAMissingKeyEndsTheList)
{
    Wave("take.wav");
    // The first sample's two cuts fit in one key; the second's six are spread over Cuts1 and
    // Cuts2, then Cuts3 is absent and Cuts4 is present.
    ASSERT_TRUE(LoadText(kHeader + "NumSamples=2\n"
        + SampleText(1, "take.wav", 0, 0, "NumCuts=2\nCuts1=(10,5,0);(100,20,0);\n")
        + SampleText(2, "take.wav", 1, 0,
            "NumCuts=6\nCuts1=(10,5,0);(30,5,0);(50,5,0);(70,5,0);\n"
            "Cuts2=(90,5,0);\nCuts4=(200,5,0);\n"))
                    .Loaded);
    const auto samples = Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(Cuts(samples[0]->Cuts()),
        (std::vector<std::pair<std::int32_t, std::int32_t>> { { 10, 5 }, { 100, 20 } }));
    // Cuts of 5 and 20 frames shorten the sample to 44100 - 25 = 44075 frames.
    EXPECT_EQ(samples[0]->EndTime(), kWaveFrames - 25);
    // Four points from Cuts1 and one from Cuts2 give 5; reading ends at the missing Cuts3, so
    // Cuts4 is never read and the count of 6 is not reached.
    EXPECT_EQ(samples[1]->Cuts().Count(), 5);
}

TEST_F(ProjectFile, SamplesOnATrackThatDoesNotExistAreReadButNotPlaced)
{
    Wave("take.wav");
    // TrackNr -1 and 4 lie outside the four tracks 0 to 3, and Sample_4 has no TrackNr at all.
    const auto result = LoadText(kHeader + "NumTracks=4\nNumSamples=4\n" + SampleText(1, "take.wav", -1)
        + SampleText(2, "take.wav", 4) + SampleText(3, "take.wav", 3) + "[Sample_4]\nFileName=take.wav\n");
    ASSERT_TRUE(result.Loaded);
    EXPECT_EQ(result.SamplesNotLoaded, 0);
    // The samples are loaded, so none counts as not loaded, but only the one on track 3 is placed.
    EXPECT_EQ(result.SamplesNotPlaced, 3);
    EXPECT_EQ(m_arranger.Track(3).SampleCount(), 1);
    EXPECT_EQ(m_arranger.SampleCount(), 1);
}

TEST_F(ProjectFile, SamplesThatDoNotFitTheirTrackOrHaveNoLengthAreCountedAsNotPlaced)
{
    Wave("take.wav");
    // Sample 2 starts one frame before sample 1 ends on the same track, sample 3's cut removes the
    // whole wave, and sample 4 has StartPos equal to EndPos, so only sample 1 fits.
    const auto result = LoadText(kHeader + "NumSamples=4\n" + SampleText(1, "take.wav", 0, 0)
        + SampleText(2, "take.wav", 0, kWaveFrames - 1)
        + SampleText(3, "take.wav", 1, 0, "NumCuts=1\nCuts1=(0,44100,0);\n")
        + SampleText(4, "take.wav", 1, 0, "StartPos=500\nEndPos=500\n"));
    // The three refusals are counted in one total, whatever the reason.
    EXPECT_EQ(result.SamplesNotPlaced, 3);
    EXPECT_EQ(m_arranger.SampleCount(), 1);
    // Saving drops what was not placed, so the user hears of it at once.
    EXPECT_EQ(result.Message.rfind("Unable to place 3 Samples", 0), 0u) << result.Message;
}

TEST_F(ProjectFile, ASampleStoredAsSelectedIsNotSelectedAfterLoading)
{
    Wave("take.wav");
    // Selected=1 is stored in the file.
    ASSERT_TRUE(
        LoadText(kHeader + "NumSamples=1\n" + SampleText(1, "take.wav", 0, 0, "Selected=1\n")).Loaded);
    // The flag is not carried over, and the track counts no selected sample.
    EXPECT_FALSE(OnlySample().Selected());
    EXPECT_EQ(m_arranger.Track(0).SelectedCount(), 0);
}

TEST_F(ProjectFile, MuteAndSoloAreRestoredExactlyAsStored)
{
    // Track 1 is both muted and soloed; both flags must come back even though solo and mute
    // together could be resolved differently.
    ASSERT_TRUE(LoadText(kHeader
        + "NumTracks=3\n[Track_0]\nMuted=1\nSolo=0\n[Track_1]\nMuted=1\nSolo=1\n"
          "[Track_2]\nMuted=0\nSolo=0\n")
                    .Loaded);
    EXPECT_TRUE(m_arranger.TrackMuted(0));
    EXPECT_TRUE(m_arranger.TrackMuted(1));
    EXPECT_TRUE(m_arranger.TrackSolo(1));
    EXPECT_FALSE(m_arranger.TrackMuted(2));
}

TEST_F(ProjectFile, WindowAndDeviceSettingsComeBackAsDataAndMissingKeysKeepTheCurrentValues)
{
    // Values set before the load: the keys missing from the file below must leave them as they
    // are.
    m_settings.StatusClientSize = 150;
    m_settings.Options.OutBias = 12;
    m_settings.Options.InBuffers = 40;
    // Visible is true here, but the file has no MarkerForm section; a missing Visible still reads
    // as closed, while the position keeps 5.
    m_settings.MarkerForm = { true, 5, 6, 0, 0, {} };
    m_settings.TrackMixer.Left = 77;
    ASSERT_TRUE(LoadText(kHeader
        + "[Options]\nOutDevice=2\nOutBuffers=1\nOutCache=2000000000\nInCache=16\n"
          "OutInterpolate=1\nLooping=1\n[CommentsForm]\nVisible=1\nLeft=10\nTop=20\n"
          "Width=300\nHeight=200\n[TrackMixer]\nTop=9\n")
                    .Loaded);
    const TVxProjectOptions& o = m_settings.Options;
    EXPECT_EQ(m_settings.StatusClientSize, 150);
    EXPECT_EQ(o.OutDevice, 2);
    // OutBuffers=1 is below 2 and ignored, so the 32 the settings held stays.
    EXPECT_EQ(o.OutBuffers, 32); // below 2: ignored
    // 2000000000 is held at kMaxCacheBuffers rather than taken as stored.
    EXPECT_EQ(o.OutCache, TVxProjectOptions::kMaxCacheBuffers); // held to what the program can take
    EXPECT_EQ(o.InCache, 16);
    EXPECT_EQ(o.InBuffers, 40);
    EXPECT_EQ(o.OutBias, 12);
    EXPECT_TRUE(o.OutInterpolate);
    EXPECT_TRUE(o.Looping);
    const TVxWindowSettings comments = m_settings.CommentsForm;
    EXPECT_EQ(std::tie(comments.Visible, comments.Left, comments.Top, comments.Width, comments.Height),
        std::make_tuple(true, 10, 20, 300, 200));
    // "Visible" defaults to closed; positions to where the window stands.
    EXPECT_FALSE(m_settings.MarkerForm.Visible);
    EXPECT_EQ(m_settings.MarkerForm.Left, 5);
    // Left is not in the file and keeps 77; Top is read as 9.
    EXPECT_EQ(std::tie(m_settings.TrackMixer.Left, m_settings.TrackMixer.Top), std::make_tuple(77, 9));
}

// ---- outcome of a load ---------------------------------------------------------------------------

TEST_F(ProjectFile, AMissingFileChangesNothing)
{
    Wave("take.wav");
    ASSERT_TRUE(LoadText(kHeader + "NumSamples=1\n" + SampleText(1, "take.wav", 0)).Loaded);
    // The file does not exist: Loaded is false and the sample loaded before is still there.
    const auto result = Load(m_dir.File("none.mff"));
    EXPECT_FALSE(result.Loaded);
    EXPECT_EQ(m_arranger.SampleCount(), 1);
}

TEST_F(ProjectFile, AFileThatFailsValidationLeavesNoSamplesAndEveryOtherSettingAsItWas)
{
    Wave("take.wav");
    ASSERT_TRUE(
        LoadText(kHeader + "MasterVolume=9000\nNumSamples=1\n" + SampleText(1, "take.wav", 0)).Loaded);
    // A wrong Version, a wrong Validate text and an empty header are each refused.
    for (const std::string& header : { std::string("[General]\nValidate=Tapedeck Data-File\nVersion=1.01\n"),
             std::string("[General]\nValidate=Tapedeck Region-File\nVersion=1.00\n"), std::string() }) {
        const auto result
            = LoadText(header + "MasterVolume=100\nNumSamples=1\n" + SampleText(1, "take.wav", 0));
        EXPECT_FALSE(result.Loaded);
        // A refused file clears the samples already loaded; after the first pass the count stays
        // 0.
        EXPECT_EQ(m_arranger.SampleCount(), 0);
        // Apart from the samples nothing changes: the refused MasterVolume=100 is not applied and
        // 9000 stays.
        EXPECT_EQ(m_arranger.MasterVolume(), 9000);
    }
}

// ---- File New ------------------------------------------------------------------------------------

TEST_F(ProjectFile, FileNewPutsTheLocatorInTheMiddleAndMarkerBAtTheEnd)
{
    Wave("take.wav");
    // Every value set here differs from what File New gives, so a reset that leaves any of them in
    // place fails below.
    ASSERT_TRUE(LoadText(kHeader
        + "NumTracks=7\nMasterVolume=100\nMasterPanning=-50\nEditMode=1\nNumSamples=1\n"
          "[Options]\nLooping=1\n[Markers]\nNumMarkers=1\n[Marker_0]\nOffset=5\n"
          "[Track_0]\nTitle=Bass\nVolume=1\nMuted=1\nSolo=1\nWaveForm=0\n"
        + SampleText(1, "take.wav", 0))
                    .Loaded);
    // ResetProject must undo all of the loaded state, including the seven tracks.
    ResetProject(m_arranger, m_settings);
    EXPECT_EQ(m_arranger.SampleCount(), 0);
    EXPECT_EQ(m_arranger.Markers().Count(), 0);
    // The locator goes to the middle of the time line and markers A and B to its ends.
    EXPECT_EQ(m_arranger.Locator(), m_arranger.RangeMaxX() / 2);
    EXPECT_EQ(m_arranger.MarkerA(), 0);
    EXPECT_EQ(m_arranger.MarkerB(), m_arranger.RangeMaxX());
    const TVxViewSettings& shown = m_settings.View;
    EXPECT_EQ(std::make_tuple(shown.DispMinX, shown.DispMaxX), std::make_tuple(0, m_arranger.RangeMaxX()));
    EXPECT_EQ(m_arranger.NumTracks(), 4);
    // The vertical view covers tracks 0 to 3, one less than the four tracks.
    EXPECT_EQ(std::make_tuple(shown.DispMinY, shown.DispMaxY), std::make_tuple(0, 3));
    EXPECT_EQ(m_arranger.MasterVolume(), 16384);
    EXPECT_EQ(m_arranger.MasterPanning(), 0);
    EXPECT_FALSE(m_arranger.EditMode());
    EXPECT_FALSE(m_settings.Options.Looping);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m_arranger.TrackTitle(i), "Track " + std::to_string(i + 1));
        EXPECT_EQ(m_arranger.TrackVolume(i), 16384);
        EXPECT_EQ(m_arranger.TrackPanning(i), 0);
        EXPECT_TRUE(m_arranger.TrackWaveForm(i));
        EXPECT_TRUE(m_arranger.TrackVolumeCurve(i));
        EXPECT_FALSE(m_arranger.TrackMuted(i));
        EXPECT_FALSE(m_arranger.TrackSolo(i));
    }
}

// ---- saving --------------------------------------------------------------------------------------

/// An arrangement that uses every kind of key: settings, markers with texts, tracks, and samples
/// with volume curves over two keys, loop fades, cuts over two keys and markers.
std::string RichProject()
{
    return "[General]\nValidate=Tapedeck Data-File\nVersion=1.00\nStatusClientSize=140\nMasterVolume=20000\n"
           "MasterPanning=-300\nEditMode=1\nLoopMarkers=1\nSpikes=1\nAlpin=0\nDrawGrid=1\nSnapRange=5\n"
           "SnapToGrid=1\nSnapToMarker=0\nSnapToSample=1\nRangeMaxX=5292000\nDispMinX=1000\nDispMaxX=900000\n"
           "NumTracks=5\nDispMinY=1\nDispMaxY=3\nNumSamples=3\n"
           "[Options]\nOutDevice=1\nOutBuffers=20\nOutCache=80\nOutBias=-64\nOutInterpolate=1\nInDevice=-1\n"
           "InBuffers=24\nInCache=96\nInBias=64\nInInterpolate=0\nLooping=1\nSampleRate=44100\n"
           "[CommentsForm]\nVisible=1\nLeft=1\nTop=2\nWidth=3\nHeight=4\n[MarkerForm]\nVisible=0\nLeft="
           "5\nTop=6\n"
           "[TrackMixer]\nVisible=1\nLeft=7\nTop=8\n"
           "[Markers]\nLocator=4410\nMarkerA=100\nMarkerB=200000\nNumMarkers=2\n"
           "[Marker_0]\nName=Verse\\nOne\nComment=back\\\\slash\nID=11\nNextID=12\nOffset=500\nColor="
           "16776960\n"
           "Flags=3\nFixed=1\nVisible=1\n"
           "[Marker_1]\nName=End\nID=12\nNextID=11\nOffset=9000\nColor=16776960\nVisible=0\n"
           "[Track_0]\nTitle=Lead\\nVocal\nVolume=12000\nPanning=-2000\nWaveForm=0\nVolumeCurve=1\nMuted="
           "0\nSolo=1\n"
           "[Track_2]\nTitle=Drums\nMuted=1\n"
           "[Sample_1]\nFileName=a.wav\nTitle=First\\ntake\nUserTitle=1\nTrackNr=0\nStartTime=1000\nStartPos="
           "10\n"
           "EndPos=40000\nFadeInTime=2000\nFadeOutTime=30000\nGroupIndex=70000\nVolume=9000\nPanning=100\n"
           "Muted=1\nFreezed=1\nWaveForm=1\n"
           "NumFades=7\nFades1=(0,0);(100,16384);(200,8000);(300,9000);(400,1000);\nFades2=(500,2);(44100,3);"
           "\n"
           "NumCuts=5\nCuts1=(1000,10,0);(2000,10,1);(3000,10,2);(4000,10,3);\nCuts2=(5000,10,4);\n"
           "NumMarkers=2\n"
           "[Sample_1_Marker_0]\nName=Hit\nOffset=300\nID=5\n[Sample_1_Marker_1]\nName=Miss\nOffset=100\nID="
           "6\n"
           "[Sample_2]\nFileName=b.wav\nTrackNr=2\nLooped=1\nStartTime=100000\nEndTime=250000\n"
           "NumLoopFades=3\nLFades1=(0,16384);(30000,4000);(150000,16384);\n"
           "[Sample_3]\nFileName=a.wav\nTrackNr=0\nStartTime=300000\nWaveForm=0\n";
}

TEST_F(ProjectFile, ASavedProjectLoadsBackToTheSameDocument)
{
    Wave("a.wav");
    // b.wav is half a second long, yet Sample_2 loops it until 250000.
    Wave("b.wav", 22050);
    ASSERT_TRUE(LoadText(RichProject()).Loaded);
    ASSERT_EQ(m_arranger.SampleCount(), 3);
    const std::string first = m_dir.File("first.mff");
    SaveProject(first, m_arranger, m_settings);

    // A new arranger with two tracks and fresh settings, so that everything shown below has to
    // come from the file.
    TVxArranger again(2);
    TVxProjectSettings settings;
    const auto result = LoadProject(first, again, settings);
    ASSERT_TRUE(result.Loaded);
    EXPECT_EQ(result.SamplesNotLoaded + result.SamplesNotPlaced, 0);
    const std::string second = m_dir.File("second.mff");
    SaveProject(second, again, settings);
    // The two saves must be equal byte for byte: a load followed by a save loses and changes
    // nothing.
    EXPECT_EQ(ReadText(first), ReadText(second));

    // A few values checked against what the first file said.
    EXPECT_EQ(again.MasterVolume(), 20000);
    EXPECT_EQ(again.NumTracks(), 5);
    EXPECT_EQ(std::make_tuple(settings.View.DispMinX, settings.View.DispMaxY), std::make_tuple(1000, 3));
    EXPECT_EQ(std::make_tuple(again.Locator(), again.MarkerA(), again.MarkerB()),
        std::make_tuple(4410, 100, 200000));
    EXPECT_EQ(again.Markers().Items(0).Name, "Verse\nOne");
    // The stored back\\\\slash in source is back\\slash in the file, which reads as a single
    // backslash.
    EXPECT_EQ(again.Markers().Items(0).Comment, "back\\slash");
    EXPECT_EQ(again.TrackTitle(0), "Lead\nVocal");
    EXPECT_TRUE(again.TrackSolo(0));
    EXPECT_EQ(settings.Options.OutCache, 80);
    EXPECT_EQ(std::tie(settings.TrackMixer.Visible, settings.TrackMixer.Left), std::make_tuple(true, 7));
    const TVxSample& sample = again.Track(0).Sample(0);
    EXPECT_EQ(sample.Title(), "First\ntake");
    // GroupIndex keeps 16 bits: 70000 is read as 70000 - 65536 = 4464.
    EXPECT_EQ(sample.GroupIndex(), 70000 - 65536);
    EXPECT_EQ(sample.EnvelopeList().Count(), 7);
    EXPECT_EQ(sample.Cuts().Count(), 5);
    // Miss at offset 100 is first although Hit was stored first: sample markers come back ordered
    // by offset.
    EXPECT_EQ(sample.Markers().Items(0).Name, "Miss");
    EXPECT_TRUE(sample.DisplayDataPending()); // a wave form wanted, its data not built yet
    const TVxSample& looped = again.Track(2).Sample(0);
    EXPECT_TRUE(looped.Looped());
    // A looped sample keeps its stored end beyond the 22050 frames of its wave.
    EXPECT_EQ(looped.EndTime(), 250000);
    ASSERT_NE(looped.LoopFades(), nullptr);
    EXPECT_EQ(looped.LoopFades()->Count(), 3);
}

// ---- every key, read into the model -------------------------------------------------------------

/// What a test row looks at after a load.
struct LoadedProject {
    const TVxArranger& arranger;
    const TVxProjectSettings& settings;
    const TVxSample& sample;
};

/// One key of a hand-written project: the value the file holds, and what the loaded model must show
/// for it, as text.
struct KeyRow {
    // Rows are written into the file in table order, with a section header at each change of
    // section.
    std::string section;
    std::string key;
    std::string stored;
    // Empty for keys that cannot be checked alone, such as Validate, or are checked together by
    // another row, such as the marker fields; the row still counts when the written key names are
    // compared.
    std::function<std::string(const LoadedProject&)> actual;
    std::string expected;
};

// Widens every integer and bool to one type, so bools print as 0 or 1.
std::string Num(std::int64_t value)
{
    return std::to_string(value);
}

// Writes points in the same (position,value); form the file uses, so expected strings can be
// copied from stored values.
std::string PointText(const TVxFadeList& list)
{
    std::string text;
    for (const TVxFadePoint& p : list.Items())
        text += "(" + Num(p.position) + "," + Num(p.value) + ");";
    return text;
}

// Joins all nine marker fields with | in a fixed order, so one row can check a whole marker.
std::string MarkerText(const TVxMarker& m)
{
    return m.Name + "|" + m.Comment + "|" + Num(m.ID) + "|" + Num(m.NextID) + "|" + Num(m.Offset) + "|"
        + Num(m.Color) + "|" + Num(m.Flags) + "|" + Num(m.Fixed) + "|" + Num(m.Visible);
}

/// Every key a project file has, each with a value no model has before loading and the value the
/// model must hold after it: a reader that drops or misplaces any key fails here.
std::vector<KeyRow> EveryKey(const std::string& folder)
{
    using P = LoadedProject;
    // Builds the nine rows of one marker section; only the last row checks, comparing all fields
    // at once through MarkerText. The list function picks which marker list to read, and anything
    // other than exactly one marker reads as none.
    const auto marker = [](std::string section, auto list) {
        return std::vector<KeyRow> {
            { section, "Name", "Verse", {}, "" },
            { section, "Comment", "First\\nline", {}, "" },
            { section, "ID", "11", {}, "" },
            { section, "NextID", "12", {}, "" },
            { section, "Offset", "500", {}, "" },
            { section, "Color", "255", {}, "" },
            { section, "Flags", "3", {}, "" },
            { section, "Fixed", "1", {}, "" },
            { section, "Visible", "0",
                [list](const P& p) { return list(p).Count() == 1 ? MarkerText(list(p).Items(0)) : "none"; },
                "Verse|First\nline|11|12|500|255|3|1|0" },
        };
    };
    // Each stored value differs from what a model would hold without the key, so a key that is
    // dropped or read into the wrong field shows as a mismatch.
    std::vector<KeyRow> rows = {
        { "General", "Validate", "Tapedeck Data-File", {}, "" },
        { "General", "Version", "1.00", {}, "" },
        { "General", "StatusClientSize", "123", [](const P& p) { return Num(p.settings.StatusClientSize); },
            "123" },
        { "General", "MasterVolume", "20000", [](const P& p) { return Num(p.arranger.MasterVolume()); },
            "20000" },
        { "General", "MasterPanning", "-300", [](const P& p) { return Num(p.arranger.MasterPanning()); },
            "-300" },
        { "General", "EditMode", "1", [](const P& p) { return Num(p.arranger.EditMode()); }, "1" },
        { "General", "LoopMarkers", "1", [](const P& p) { return Num(p.arranger.LoopMarkers()); }, "1" },
        { "General", "Spikes", "1", [](const P& p) { return Num(p.arranger.Spikes()); }, "1" },
        { "General", "Alpin", "0", [](const P& p) { return Num(p.arranger.Alpin()); }, "0" },
        { "General", "DrawGrid", "1", [](const P& p) { return Num(p.arranger.DrawGridX()); }, "1" },
        { "General", "SnapRange", "9", [](const P& p) { return Num(p.arranger.SnapRange()); }, "9" },
        { "General", "SnapToGrid", "1", [](const P& p) { return Num(p.arranger.SnapToGrid()); }, "1" },
        { "General", "SnapToMarker", "1", [](const P& p) { return Num(p.arranger.SnapToMarker()); }, "1" },
        { "General", "SnapToSample", "1", [](const P& p) { return Num(p.arranger.SnapToSample()); }, "1" },
        { "General", "RangeMaxX", "5292000", [](const P& p) { return Num(p.arranger.RangeMaxX()); },
            "5292000" },
        { "General", "DispMinX", "1000",
            [](const P& p) { return Num(p.settings.View.DispMinX.value_or(-1)); }, "1000" },
        { "General", "DispMaxX", "900000",
            [](const P& p) { return Num(p.settings.View.DispMaxX.value_or(-1)); }, "900000" },
        { "General", "NumTracks", "5", [](const P& p) { return Num(p.arranger.NumTracks()); }, "5" },
        { "General", "DispMinY", "1", [](const P& p) { return Num(p.settings.View.DispMinY.value_or(-1)); },
            "1" },
        { "General", "DispMaxY", "3", [](const P& p) { return Num(p.settings.View.DispMaxY.value_or(-1)); },
            "3" },
        { "General", "NumSamples", "1", [](const P& p) { return Num(p.arranger.SampleCount()); }, "1" },
        { "Options", "OutDevice", "1", [](const P& p) { return Num(p.settings.Options.OutDevice); }, "1" },
        { "Options", "OutBuffers", "20", [](const P& p) { return Num(p.settings.Options.OutBuffers); },
            "20" },
        { "Options", "OutCache", "80", [](const P& p) { return Num(p.settings.Options.OutCache); }, "80" },
        { "Options", "OutBias", "-64", [](const P& p) { return Num(p.settings.Options.OutBias); }, "-64" },
        { "Options", "OutInterpolate", "1", [](const P& p) { return Num(p.settings.Options.OutInterpolate); },
            "1" },
        { "Options", "InDevice", "2", [](const P& p) { return Num(p.settings.Options.InDevice); }, "2" },
        { "Options", "InBuffers", "24", [](const P& p) { return Num(p.settings.Options.InBuffers); }, "24" },
        { "Options", "InCache", "96", [](const P& p) { return Num(p.settings.Options.InCache); }, "96" },
        { "Options", "InBias", "64", [](const P& p) { return Num(p.settings.Options.InBias); }, "64" },
        { "Options", "InInterpolate", "1", [](const P& p) { return Num(p.settings.Options.InInterpolate); },
            "1" },
        { "Options", "Looping", "1", [](const P& p) { return Num(p.settings.Options.Looping); }, "1" },
        { "Options", "SampleRate", "22050",
            [](const P& p) { return Num(SampleRateToHz(p.arranger.SampleRate())); }, "22050" },
        { "CommentsForm", "Visible", "1", [](const P& p) { return Num(p.settings.CommentsForm.Visible); },
            "1" },
        { "CommentsForm", "Left", "11", [](const P& p) { return Num(p.settings.CommentsForm.Left); }, "11" },
        { "CommentsForm", "Top", "12", [](const P& p) { return Num(p.settings.CommentsForm.Top); }, "12" },
        { "CommentsForm", "Width", "13", [](const P& p) { return Num(p.settings.CommentsForm.Width); },
            "13" },
        { "CommentsForm", "Height", "14", [](const P& p) { return Num(p.settings.CommentsForm.Height); },
            "14" },
        { "CommentsForm", "Text", "Intro\\nOutro", [](const P& p) { return p.settings.CommentsForm.Text; },
            "Intro\nOutro" },
        { "MarkerForm", "Visible", "1", [](const P& p) { return Num(p.settings.MarkerForm.Visible); }, "1" },
        { "MarkerForm", "Left", "21", [](const P& p) { return Num(p.settings.MarkerForm.Left); }, "21" },
        { "MarkerForm", "Top", "22", [](const P& p) { return Num(p.settings.MarkerForm.Top); }, "22" },
        { "TrackMixer", "Visible", "1", [](const P& p) { return Num(p.settings.TrackMixer.Visible); }, "1" },
        { "TrackMixer", "Left", "31", [](const P& p) { return Num(p.settings.TrackMixer.Left); }, "31" },
        { "TrackMixer", "Top", "32", [](const P& p) { return Num(p.settings.TrackMixer.Top); }, "32" },
        { "Markers", "Locator", "4410", [](const P& p) { return Num(p.arranger.Locator()); }, "4410" },
        { "Markers", "MarkerA", "100", [](const P& p) { return Num(p.arranger.MarkerA()); }, "100" },
        { "Markers", "MarkerB", "200000", [](const P& p) { return Num(p.arranger.MarkerB()); }, "200000" },
        { "Markers", "NumMarkers", "1", [](const P& p) { return Num(p.arranger.Markers().Count()); }, "1" },
        { "Track_0", "Title", "Lead", [](const P& p) { return p.arranger.TrackTitle(0); }, "Lead" },
        { "Track_0", "Volume", "12000", [](const P& p) { return Num(p.arranger.TrackVolume(0)); }, "12000" },
        { "Track_0", "Panning", "-2000", [](const P& p) { return Num(p.arranger.TrackPanning(0)); },
            "-2000" },
        { "Track_0", "WaveForm", "1", [](const P& p) { return Num(p.arranger.TrackWaveForm(0)); }, "1" },
        { "Track_0", "VolumeCurve", "1", [](const P& p) { return Num(p.arranger.TrackVolumeCurve(0)); },
            "1" },
        { "Track_0", "Muted", "1", [](const P& p) { return Num(p.arranger.TrackMuted(0)); }, "1" },
        { "Track_0", "Solo", "1", [](const P& p) { return Num(p.arranger.TrackSolo(0)); }, "1" },
        // The wave is found beside the project; the stored display data name is never used.
        { "Sample_1", "FileName", "C:\\Takes\\a.wav", [](const P& p) { return p.sample.FileName(); },
            folder + "/a.wav" },
        { "Sample_1", "DataFile", "/etc/passwd", [](const P& p) { return p.sample.DataFile(); },
            folder + "/A.SDD" },
        { "Sample_1", "NumFades", "3", [](const P& p) { return Num(p.sample.EnvelopeList().Count()); }, "3" },
        { "Sample_1", "Fades1", "(0,100);(20000,150);(44100,200);",
            [](const P& p) { return PointText(p.sample.EnvelopeList()); },
            "(0,100);(20000,150);(44100,200);" },
        { "Sample_1", "NumLoopFades", "2",
            [](const P& p) { return p.sample.LoopFades() ? Num(p.sample.LoopFades()->Count()) : "none"; },
            "2" },
        { "Sample_1", "LFades1", "(0,300);(30000,400);",
            [](const P& p) { return p.sample.LoopFades() ? PointText(*p.sample.LoopFades()) : "none"; },
            "(0,300);(30000,400);" },
        { "Sample_1", "NumCuts", "1", [](const P& p) { return Num(p.sample.Cuts().Count()); }, "1" },
        { "Sample_1", "Cuts1", "(1000,10,5);",
            [](const P& p) {
                // The file holds one cut, so Items()[0] exists whenever the count row passes.
                const TVxCutSegment& cut = p.sample.Cuts().Items()[0];
                return Num(cut.start) + "," + Num(cut.length) + "," + Num(cut.user);
            },
            "1000,10,5" },
        { "Sample_1", "NumMarkers", "1", [](const P& p) { return Num(p.sample.Markers().Count()); }, "1" },
        { "Sample_1", "Title", "First", [](const P& p) { return p.sample.Title(); }, "First" },
        { "Sample_1", "UserTitle", "1", [](const P& p) { return Num(p.sample.UserTitle()); }, "1" },
        { "Sample_1", "TrackNr", "3",
            [](const P& p) { return Num(p.sample.Track() == &p.arranger.Track(3)); }, "1" },
        { "Sample_1", "Looped", "1", [](const P& p) { return Num(p.sample.Looped()); }, "1" },
        { "Sample_1", "StartTime", "1000", [](const P& p) { return Num(p.sample.StartTime()); }, "1000" },
        { "Sample_1", "StartPos", "10", [](const P& p) { return Num(p.sample.StartPos()); }, "10" },
        { "Sample_1", "EndPos", "40000", [](const P& p) { return Num(p.sample.EndPos()); }, "40000" },
        { "Sample_1", "EndTime", "250000", [](const P& p) { return Num(p.sample.EndTime()); }, "250000" },
        { "Sample_1", "FadeInTime", "2000", [](const P& p) { return Num(p.sample.FadeInTime()); }, "2000" },
        { "Sample_1", "FadeOutTime", "200000", [](const P& p) { return Num(p.sample.FadeOutTime()); },
            "200000" },
        // A 16-bit value: 70000 is 70000 - 65536.
        { "Sample_1", "GroupIndex", "70000", [](const P& p) { return Num(p.sample.GroupIndex()); }, "4464" },
        { "Sample_1", "Volume", "9000", [](const P& p) { return Num(p.sample.Volume()); }, "9000" },
        { "Sample_1", "Panning", "100", [](const P& p) { return Num(p.sample.Panning()); }, "100" },
        { "Sample_1", "Muted", "1", [](const P& p) { return Num(p.sample.Muted()); }, "1" },
        // The track keeps a copy, and a copy starts unselected.
        { "Sample_1", "Selected", "1", [](const P& p) { return Num(p.sample.Selected()); }, "0" },
        { "Sample_1", "Freezed", "1", [](const P& p) { return Num(p.sample.Freezed()); }, "1" },
        // Without valid display data the wave form waits for it.
        { "Sample_1", "WaveForm", "1",
            [](const P& p) { return Num(p.sample.WaveForm()) + Num(p.sample.DisplayDataPending()); }, "01" },
    };
    // Marker sections are appended after the table, so they come after Sample_1 in the written
    // text.
    for (auto& row :
        marker("Marker_0", [](const P& p) -> const TVxMarkerList& { return p.arranger.Markers(); }))
        rows.push_back(row);
    for (auto& row :
        marker("Sample_1_Marker_0", [](const P& p) -> const TVxMarkerList& { return p.sample.Markers(); }))
        rows.push_back(row);
    return rows;
}

TEST_F(ProjectFile, EveryKeyOfAHandWrittenProjectReachesTheModelAndIsWrittenBack)
{
    Wave("a.wav");
    // The folder builds the expected absolute paths of a.wav and its display data file.
    const std::vector<KeyRow> rows = EveryKey(m_dir.Path().string());
    std::string text;
    std::string section;
    for (const KeyRow& row : rows) {
        // Assigns section inside the concatenation so that a header is written only when the
        // section changes; rows of one section must stay together or their header would be
        // repeated.
        if (row.section != section)
            text += "[" + (section = row.section) + "]\n";
        text += row.key + "=" + row.stored + "\n";
    }
    ASSERT_TRUE(LoadText(text).Loaded);
    ASSERT_EQ(Samples().size(), 1u);
    const LoadedProject loaded { m_arranger, m_settings, OnlySample() };
    for (const KeyRow& row : rows) {
        // Rows with no check still went into the file above; they are only skipped here.
        if (row.actual) {
            EXPECT_EQ(row.actual(loaded), row.expected) << "[" << row.section << "] " << row.key;
        }
    }

    // The writer writes no key the table above leaves out, and every key it has.
    const std::string path = m_dir.File("saved.mff");
    SaveProject(path, m_arranger, m_settings);
    const TVxIniFile saved = TVxIniFile::FromFile(path);
    // Every section the table fills; the comparison covers both directions, so the writer must
    // write keys such as Validate, DataFile and Selected and no key outside the table.
    for (const std::string name : { "General", "Options", "CommentsForm", "MarkerForm", "TrackMixer",
             "Markers", "Marker_0", "Track_0", "Sample_1", "Sample_1_Marker_0" }) {
        std::vector<std::string> expected;
        for (const KeyRow& row : rows)
            if (row.section == name)
                expected.push_back(row.key);
        std::vector<std::string> written = saved.KeyNames(name);
        // Both lists are sorted, so the order in which keys are written does not matter.
        std::sort(expected.begin(), expected.end());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, expected) << "[" << name << "]";
    }
}

TEST_F(ProjectFile, PointListsArePackedFiveFadesOrFourCutsToAKey)
{
    Wave("a.wav");
    Wave("b.wav", 22050);
    ASSERT_TRUE(LoadText(RichProject()).Loaded);
    const std::string path = m_dir.File("saved.mff");
    SaveProject(path, m_arranger, m_settings);
    const TVxIniFile saved = TVxIniFile::FromFile(path);
    // Five fade points fill the first key and the remaining two go to the second.
    EXPECT_EQ(saved.ReadString("Sample_1", "Fades1"), "(0,0);(100,16384);(200,8000);(300,9000);(400,1000);");
    EXPECT_EQ(saved.ReadString("Sample_1", "Fades2"), "(500,2);(44100,3);");
    // Cuts pack four to a key, so the fifth goes to Cuts2 while NumCuts stays 5.
    EXPECT_EQ(saved.ReadString("Sample_1", "Cuts1"), "(1000,10,0);(2000,10,1);(3000,10,2);(4000,10,3);");
    EXPECT_EQ(saved.ReadString("Sample_1", "Cuts2"), "(5000,10,4);");
    EXPECT_EQ(saved.ReadInteger("Sample_1", "NumCuts", 0), 5);
    // Samples are numbered track by track: the second sample of track 0 comes before track 2's.
    EXPECT_EQ(saved.ReadString("Sample_2", "FileName"), m_dir.File("a.wav"));
    // b.wav's sample on track 2 is renumbered from Sample_2 to Sample_3 because the second sample
    // of track 0 now comes first.
    EXPECT_EQ(saved.ReadString("Sample_3", "FileName"), m_dir.File("b.wav"));
    EXPECT_FALSE(saved.ValueExists("Sample_2", "NumCuts")); // empty lists may be left out
    // NumSamples counts the written sections, three here.
    EXPECT_EQ(saved.ReadInteger("General", "NumSamples", 0), 3);
}

TEST_F(ProjectFile, SavingKeepsThePreviousVersionAsBackupCopy)
{
    const std::string path = m_dir.File("song.mff");
    // The backup name replaces the extension .mff with .~mf.
    EXPECT_EQ(ProjectBackupName(path), m_dir.File("song.~mf"));
    SaveProject(path, m_arranger, m_settings);
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("song.~mf"))); // nothing to keep the first time
    const std::string version1 = ReadText(path);

    m_arranger.SetMasterVolume(1234);
    SaveProject(path, m_arranger, m_settings);
    // The second save keeps the first version as the backup.
    EXPECT_EQ(ReadText(m_dir.File("song.~mf")), version1);
    const std::string version2 = ReadText(path);
    EXPECT_NE(version2.find("MasterVolume=1234"), std::string::npos);

    m_arranger.SetMasterVolume(4321);
    SaveProject(path, m_arranger, m_settings);
    // Each save replaces the backup with the version it overwrites, never with an older one.
    EXPECT_EQ(ReadText(m_dir.File("song.~mf")), version2);
    // Only the project and its backup are left: no temporary files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()), {}), 2);
}

TEST_F(ProjectFile, TheBackupIsCopiedWhereItCannotShareTheFile)
{
    // A project reached through a link to another file system: the backup beside the link cannot
    // be a second name of the project's file, so it is a copy.
    const std::filesystem::path shm = "/dev/shm";
    // Device ids of the test folder and of /dev/shm: the test needs two different file systems.
    struct stat here { };
    struct stat there { };
    if (::stat(shm.c_str(), &there) != 0 || ::stat(m_dir.Path().c_str(), &here) != 0
        || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at " << shm;
    // The process id keeps concurrent test runs from sharing one file.
    const std::string real = (shm / ("tapedeck-test-" + std::to_string(::getpid()) + ".mff")).string();
    WriteText(real, "version 1");
    const std::string link = m_dir.File("song.mff");
    std::filesystem::create_symlink(real, link);
    // The save goes through the link: the link stays, the file it points to gets the new text, and
    // the old text is copied into the backup beside the link.
    SaveProject(link, m_arranger, m_settings);
    EXPECT_EQ(ReadText(m_dir.File("song.~mf")), "version 1");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadText(real).find("Tapedeck Data-File"), std::string::npos);
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing during cleanup.
    std::filesystem::remove(real, error);
}

TEST_F(ProjectFile, AProjectThatCannotBeWrittenLeavesTheFileAndItsBackupUntouched)
{
    const std::string path = m_dir.File("song.mff");
    SaveProject(path, m_arranger, m_settings);
    // Two saves so that both the project and its backup exist before the failing save.
    SaveProject(path, m_arranger, m_settings);
    const std::string project = ReadText(path);
    const std::string backup = ReadText(m_dir.File("song.~mf"));

    // A wave whose name holds a line break cannot be named in a project file.
    const std::string odd = Wave("odd\nname.wav");
    // A sample named only by its file name, added straight to track 0 without a load.
    TVxSample sample;
    sample.SetFileName(odd);
    ASSERT_NE(m_arranger.Track(0).AddSample(sample), nullptr);
    // The error is raised before either file is touched: the project and its backup keep their
    // previous text.
    EXPECT_THROW(SaveProject(path, m_arranger, m_settings), EVxProjectError);
    EXPECT_EQ(ReadText(path), project);
    EXPECT_EQ(ReadText(m_dir.File("song.~mf")), backup);
}

TEST_F(ProjectFile, DefaultLoopFadesAreNotWrittenSoLoadingAndSavingChangesNothing)
{
    // A short wave looped over two minutes: its default loop fades repeat the curve every pass.
    Wave("take.wav", 441);
    // 5292000 frames are 120 seconds at 44100 Hz, so the 441-frame wave repeats 12000 times.
    const std::string project = Project(kHeader + "NumSamples=1\n"
        + SampleText(1, "take.wav", 0, 0,
            "Looped=1\nEndTime=5292000\nNumFades=3\nFades1=(0,0);(200,16384);(441,0);\n"));
    ASSERT_TRUE(Load(project).Loaded);
    ASSERT_NE(OnlySample().LoopFades(), nullptr);
    // The default loop fades repeat the three-point curve on each pass, which makes more than
    // 10000 points.
    ASSERT_GT(OnlySample().LoopFades()->Count(), 10000);
    SaveProject(project, m_arranger, m_settings);
    const std::string first = ReadText(project);
    // Neither the loop fade list nor its count is written, so the file stays small and a reload
    // rebuilds the same defaults.
    EXPECT_EQ(first.find("LFades"), std::string::npos);
    EXPECT_EQ(first.find("NumLoopFades"), std::string::npos);
    ASSERT_TRUE(Load(project).Loaded);
    SaveProject(project, m_arranger, m_settings);
    // Loading and saving again gives the same text, which shows the defaults come back unchanged.
    EXPECT_EQ(ReadText(project), first);
}

TEST_F(ProjectFile, AProjectTooLargeToReadBackIsNotSaved)
{
    const std::string path = m_dir.File("song.mff");
    SaveProject(path, m_arranger, m_settings);
    SaveProject(path, m_arranger, m_settings);
    const std::string project = ReadText(path);
    const std::string backup = ReadText(m_dir.File("song.~mf"));
    // A title of kMaxSize characters alone makes the file larger than a reader accepts.
    m_arranger.SetTrackTitle(0, std::string(TVxIniFile::kMaxSize, 'x'));
    try {
        SaveProject(path, m_arranger, m_settings);
        FAIL() << "saved a project a reader refuses";
    } catch (const EVxProjectError& error) {
        // The error message must name the size limit.
        EXPECT_NE(std::string(error.what()).find("16 MB"), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadText(path), project);
    EXPECT_EQ(ReadText(m_dir.File("song.~mf")), backup);
    // Only the project and its backup remain: no temporary file is left behind by the refused
    // save.
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "song.mff", "song.~mf" }));
}

TEST_F(ProjectFile, ABackupThatSharesTheProjectsFileLeavesNoStrayFile)
{
    // What a crash between making the backup link and renaming it leaves behind.
    const std::string path = m_dir.File("song.mff");
    SaveProject(path, m_arranger, m_settings);
    const std::string before = ReadText(path);
    // A second name for the project's file under the backup name, as a crash between linking and
    // renaming would leave it.
    ASSERT_EQ(::link(path.c_str(), m_dir.File("song.~mf").c_str()), 0);
    m_arranger.SetMasterVolume(1234);
    SaveProject(path, m_arranger, m_settings);
    // The save must not leave a third name behind: the backup holds the text from before and the
    // project the new text.
    EXPECT_EQ(test::FileNamesIn(m_dir.Path()), (std::vector<std::string> { "song.mff", "song.~mf" }));
    EXPECT_EQ(ReadText(m_dir.File("song.~mf")), before);
    EXPECT_NE(ReadText(path).find("MasterVolume=1234"), std::string::npos);
}

// ---- the display data file -----------------------------------------------------------------------

TEST_F(ProjectFile, AStoredDataFileIsIgnoredAndNeverWrittenOrDeleted)
{
    const std::string wave = Wave("take.wav");
    // A file the stored DataFile points at; it must survive loading, saving and resetting
    // unchanged.
    const std::string victim = m_dir.File("victim.txt");
    WriteText(victim, "keep me");
    Project(kHeader + "NumSamples=1\n"
        + SampleText(1, "take.wav", 0, 0, "DataFile=" + victim + "\nWaveForm=1\n"));
    ASSERT_TRUE(Load(m_dir.File("song.mff")).Loaded);
    const TVxSample& sample = OnlySample();
    // The stored DataFile is replaced by the name DisplayDataName derives from the wave.
    EXPECT_EQ(sample.DataFile(), DisplayDataName(wave));
    // No valid display data exists for the wave, so WaveForm stays off and the display data is
    // marked as pending.
    EXPECT_FALSE(sample.WaveForm());
    EXPECT_TRUE(sample.DisplayDataPending());

    SaveProject(m_dir.File("song.mff"), m_arranger, m_settings);
    ResetProject(m_arranger, m_settings);
    // Neither the save nor the reset writes or deletes the file the stored DataFile named.
    EXPECT_EQ(ReadText(victim), "keep me");
    const TVxIniFile saved = TVxIniFile::FromFile(m_dir.File("song.mff"));
    EXPECT_EQ(saved.ReadString("Sample_1", "DataFile"), DisplayDataName(wave));
    // Saving does not create the display data file either; it only writes its derived name.
    EXPECT_FALSE(std::filesystem::exists(DisplayDataName(wave)));
}

TEST_F(ProjectFile, AWaveFormWithValidDisplayDataStaysOn)
{
    const std::string wave = Wave("take.wav");
    TVxWave reader;
    reader.SetFileName(wave);
    // Builds the display data beforehand, so both samples below find it valid on load.
    const std::string built = GenerateDisplayData(reader).fileName;
    ASSERT_FALSE(built.empty());
    // Sample 1 also names an unrelated DataFile, which has no effect since the derived name is
    // used.
    ASSERT_TRUE(LoadText(kHeader + "NumSamples=2\n"
        + SampleText(1, "take.wav", 0, 0, "WaveForm=1\nDataFile=/etc/passwd\n")
        + SampleText(2, "take.wav", 1, 0, "WaveForm=1\n"))
                    .Loaded);
    for (const TVxSample* sample : Samples()) {
        EXPECT_TRUE(sample->WaveForm());
        EXPECT_FALSE(sample->DisplayDataPending());
        EXPECT_EQ(sample->DataFile(), built);
    }
}

// A project of many waves opens them on two threads: every sample still gets its own wave, its
// length and its display data, shared, missing and unreadable waves included.
TEST_F(ProjectFile, ManyWavesLoadAsAFewDo)
{
    // Twelve waves plus four more sections for a shared, a second shared, a missing and an
    // unreadable wave.
    constexpr int kWaves = 12;
    std::vector<std::string> built(kWaves);
    std::string text = kHeader + "NumSamples=" + std::to_string(kWaves + 4) + "\n";
    for (int w = 0; w < kWaves; ++w) {
        const std::string name = "take" + std::to_string(w) + ".wav";
        // Each wave has its own length, 1000 + 100 * w frames, so a sample given another sample's
        // wave shows a wrong Length below.
        const std::string path = Wave(name, 1000 + 100 * w);
        // Only waves with an even index get display data, so a mix-up of display data between
        // samples shows too.
        if (w % 2 == 0) {
            TVxWave reader;
            reader.SetFileName(path);
            built[static_cast<std::size_t>(w)] = GenerateDisplayData(reader).fileName;
        }
        // Track w % 4 at start 2000 * (w / 4): three samples per track starting at 0, 2000 and
        // 4000, each at most 2100 frames long, so every one fits without overlap.
        text += SampleText(w + 1, name, w % 4, 2000 * (w / 4), "WaveForm=1\n");
    }
    WriteText(m_dir.File("text.wav"), "not a wave");
    // The four extra samples start at 90000, after all of the others, on tracks 0 to 3.
    text += SampleText(kWaves + 1, "take0.wav", 0, 90000, "WaveForm=1\n")
        + SampleText(kWaves + 2, "take7.wav", 1, 90000, "WaveForm=1\n")
        + SampleText(kWaves + 3, "/gone/away.wav", 2, 90000) + SampleText(kWaves + 4, "text.wav", 3, 90000);
    const auto result = LoadText(text);
    ASSERT_TRUE(result.Loaded);
    // Only the missing wave and the text file fail; the two shared waves load again.
    EXPECT_EQ(result.SamplesNotLoaded, 2);

    const auto samples = Samples();
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(kWaves + 4));
    int missing = 0;
    for (const TVxSample* sample : samples) {
        if (sample->IsMissing()) {
            ++missing;
            continue;
        }
        const std::string leaf = std::filesystem::path(sample->FileName()).filename().string();
        // Leaf names are "take" followed by the index, so parsing from character 4 returns the
        // index; stoi stops at ".wav".
        const int w = std::stoi(leaf.substr(4));
        EXPECT_EQ(sample->Length(), 1000 + 100 * w) << leaf;
        if (w % 2 == 0) {
            EXPECT_TRUE(sample->WaveForm()) << leaf;
            EXPECT_EQ(sample->DataFile(), built[static_cast<std::size_t>(w)]) << leaf;
        } else {
            EXPECT_FALSE(sample->WaveForm()) << leaf;
            // Odd-index waves have no display data, so their wave form waits for it.
            EXPECT_TRUE(sample->DisplayDataPending()) << leaf;
        }
    }
    EXPECT_EQ(missing, 2);
}

// ---- hostile files -------------------------------------------------------------------------------

TEST_F(ProjectFile, AMalformedNumberInAPointListFailsNamingTheFileSectionAndKey)
{
    Wave("take.wav");
    // A point whose number begins with a letter, a value beyond 32 bits and an empty field in a
    // cut: each makes the load throw.
    for (const std::string& lists : { std::string("NumFades=3\nFades1=(0,1);(x1,2);(3,3);\n"),
             std::string("NumLoopFades=2\nLFades1=(0,1);(2,99999999999);\n"),
             std::string("NumCuts=1\nCuts1=(1,,2);\n") }) {
        // Each case rewrites the same song.mff, so the file name in the message comes from the
        // current case.
        const std::string path = Project(kHeader + "NumSamples=1\n" + SampleText(1, "take.wav", 0, 0, lists));
        try {
            Load(path);
            // A load that returns at all means the malformed value was accepted.
            ADD_FAILURE() << lists << " was accepted";
        } catch (const EVxProjectError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("song.mff"), std::string::npos) << message;
            EXPECT_NE(message.find("[Sample_1]"), std::string::npos) << message;
            EXPECT_NE(message.find("is not a valid integer value"), std::string::npos) << message;
        }
    }
}

TEST_F(ProjectFile, AbsurdCountsReadOnlyWhatTheFileHolds)
{
    Wave("take.wav");
    // Counts far beyond what the file holds: reading must stop at the first missing numbered key
    // or section instead of trusting the count.
    const auto result = LoadText(kHeader
        + "NumTracks=2000000000\nNumSamples=2000000000\n[Markers]\nNumMarkers=2147483647\n"
          "[Marker_0]\nOffset=5\n[Marker_2]\nOffset=9\n"
        + SampleText(1, "take.wav", 0, 0,
            "NumFades=2000000000\nFades1=(0,1);(5,2);\nFades3=(9,9);\nNumLoopFades=2147483647\n"
            "NumCuts=2147483647\nCuts1=garbage\nCuts2=(1,1,0);\nNumMarkers=2000000000\n"
            "[Sample_1_Marker_0]\nOffset=1\n")
        + "[Sample_3]\nFileName=take.wav\nTrackNr=1\n");
    ASSERT_TRUE(result.Loaded);
    // NumTracks is held to kMaxTracks.
    EXPECT_EQ(m_arranger.NumTracks(), TVxArranger::kMaxTracks);
    // Marker_1 is missing, so reading stops after Marker_0 and Marker_2 is never read.
    EXPECT_EQ(m_arranger.Markers().Count(), 1);
    const TVxSample& sample = OnlySample();
    // Fades1 gives two points and the missing Fades2 ends the list, so Fades3 is ignored.
    EXPECT_EQ(sample.EnvelopeList().Count(), 2);
    // Cuts1 holds no point list, yet Cuts2 is still read and gives one cut.
    EXPECT_EQ(sample.Cuts().Count(), 1);
    // Sample markers stop at the first missing marker section, after one.
    EXPECT_EQ(sample.Markers().Count(), 1);
    // Reading stops at the first missing sample section; the rest count as not loaded.
    EXPECT_EQ(result.SamplesNotLoaded, 2000000000 - 1);
}

TEST_F(ProjectFile, HostileValuesLeaveEverySampleInsideItsWaveAndTrack)
{
    Wave("take.wav");
    // Negative and extreme values in every kind of key: track count, range, view, snap range,
    // locator, times, volume, panning, fades and cuts.
    const auto result = LoadText(kHeader
        + "NumSamples=4\nNumTracks=-7\nRangeMaxX=-1\nDispMinX=2147483647\nDispMaxX=-2147483648\n"
          "SnapRange=-9\n[Markers]\nLocator=-5\n"
        + SampleText(1, "take.wav", 0, -100,
            "StartPos=-5\nEndPos=999999999\nEndTime=-1\nFadeInTime=2147483647\nFadeOutTime=-2147483648\n"
            "Volume=99999\nPanning=-99999\nNumFades=2\nFades1=(-5,-5);(-2147483648,2147483647);\n"
            "NumCuts=3\nCuts1=(-10,2147483647,0);(0,-5,0);(2147483647,2147483647,0);\n")
        + SampleText(2, "take.wav", 1, 2147483647, "Looped=1\nEndTime=2147483647\n"));
    ASSERT_TRUE(result.Loaded);
    // A negative track count falls back to kMinTracks.
    EXPECT_EQ(m_arranger.NumTracks(), TVxArranger::kMinTracks);
    // Whatever was stored, each placed sample starts at 0 or later, its fades lie within its start
    // and end, it ends before the range end, and its volume stays at or below 32768.
    for (const TVxSample* sample : Samples()) {
        EXPECT_GE(sample->StartTime(), 0);
        EXPECT_LE(sample->StartTime(), sample->FadeInTime());
        EXPECT_LE(sample->FadeOutTime(), sample->EndTime());
        EXPECT_LT(sample->EndTime(), m_arranger.RangeMaxX());
        EXPECT_LE(sample->Volume(), 32768);
    }
}

} // namespace
} // namespace vx
