/*
 * Tests loading a region file together with its wave. The fixture writes take.wav, a 16-bit mono
 * ramp of 8000 frames, into a temporary folder. Each test writes region text beside it and calls
 * LoadRegionWave, which finds the named wave, opens it in m_enhanced, fills the fixture's cut and
 * marker lists and hooks them up. Further tests cover how a stored wave name is resolved and how
 * region files are recognised.
 */
#include "cutter/RegionWave.h"

#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace vx {
namespace {

const std::string kHeader = "[General]\nValidate=Tapedeck Region-File\nVersion=1.00\n[Sample]\n";

class RegionWave : public testing::Test {
protected:
    void SetUp() override
    {
        m_wave = m_dir.File("take.wav");
        test::WriteBytes(m_wave, test::SimpleWave(16, 1, 8000, test::Ramp16(8000, 1)));
    }

    std::string WriteRegion(const std::string& text, const std::string& name = "edit.cut")
    {
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, test::Bytes(text.begin(), text.end()));
        return path;
    }

    // m_enhanced keeps pointers to m_cuts and m_markers. It is declared after them, so it is
    // destroyed first.
    bool Load(const std::string& region) { return LoadRegionWave(region, m_enhanced, m_cuts, m_markers); }

    test::TempDir m_dir;
    std::string m_wave;
    TVxCutList m_cuts;
    TVxMarkerList m_markers;
    TVxEnhancedWave m_enhanced;
};

TEST_F(RegionWave, LoadsTheWaveItsSpanCurveCutsAndMarkersIntoTheWave)
{
    // The stored folder does not exist, so the wave is found by its bare name beside the region
    // file. The markers are stored in reverse offset order.
    const std::string region = WriteRegion(kHeader
        + "FileName=D:\\old place\\take.wav\nStartPos=100\nEndPos=7000\n"
          "NumFades=2\nFades1=(0,16384);(8000,0);\n"
          "NumCuts=1\nCuts1=(1000,500,0);\n"
          "NumMarkers=2\n[Marker_0]\nOffset=900\n[Marker_1]\nOffset=20\n");
    ASSERT_TRUE(Load(region));
    EXPECT_EQ(m_enhanced.FileName(), std::filesystem::path(m_wave).string());
    EXPECT_EQ(m_enhanced.StartFrame(), 100);
    EXPECT_EQ(m_enhanced.EndFrame(), 7000);
    // Span 7000 - 100 = 6900, minus the 500-frame cut, leaves 6400 frames to play.
    EXPECT_EQ(m_enhanced.PlayFrames(), 6400);
    EXPECT_EQ(m_enhanced.CutList(), &m_cuts);
    EXPECT_EQ(m_enhanced.MarkerList(), &m_markers);
    ASSERT_EQ(m_enhanced.EnvelopeList().Count(), 2);
    EXPECT_EQ(m_enhanced.EnvelopeList().Items()[1].position, 8000);
    EXPECT_EQ(m_enhanced.EnvelopeList().Items()[1].value, 0) << "the file's curve, not the default one";
    ASSERT_EQ(m_markers.Count(), 2);
    // The marker at offset 20 comes first because the list keeps offset order.
    EXPECT_EQ(m_markers.Items(0).Offset, 20);
}

TEST_F(RegionWave, ReloadingSetsTheStoredSpanWhateverSpanTheWaveHad)
{
    m_enhanced.SetFileName(m_wave);
    m_enhanced.SetStartPos(5000);
    // The stored span replaces the span set beforehand.
    ASSERT_TRUE(Load(WriteRegion(kHeader + "FileName=" + m_wave + "\nStartPos=1000\nEndPos=3000\n")));
    EXPECT_EQ(m_enhanced.StartFrame(), 1000);
    EXPECT_EQ(m_enhanced.EndFrame(), 3000);
    ASSERT_TRUE(Load(WriteRegion(kHeader + "FileName=" + m_wave + "\n", "keys.cut")));
    EXPECT_EQ(m_enhanced.StartFrame(), 1000) << "a missing key keeps the span";
    EXPECT_EQ(m_enhanced.EndFrame(), 3000);
}

// The new wave has 12000 frames, unlike the 8000 of take.wav.
TEST_F(RegionWave, AMissingSpanTakesTheWholeOfANewlyNamedWave)
{
    const std::string other = m_dir.File("other.wav");
    test::WriteBytes(other, test::SimpleWave(16, 1, 8000, test::Ramp16(12000, 1)));
    m_enhanced.SetFileName(m_wave);
    m_enhanced.SetEndPos(3000);
    m_enhanced.SetStartPos(1000);
    // With no span keys and a different wave, the span becomes that wave's whole length, 0 ..
    // 12000.
    ASSERT_TRUE(Load(WriteRegion(kHeader + "FileName=" + other + "\n")));
    EXPECT_EQ(m_enhanced.StartFrame(), 0);
    EXPECT_EQ(m_enhanced.EndFrame(), 12000);
    ASSERT_TRUE(Load(WriteRegion(kHeader + "FileName=" + m_wave + "\nStartPos=10\n", "start.cut")));
    EXPECT_EQ(m_enhanced.StartFrame(), 10);
    // With only StartPos given, the end falls back to the wave's length, 8000.
    EXPECT_EQ(m_enhanced.EndFrame(), 8000);
}

TEST_F(RegionWave, ReadingAgainRereadsAWaveThatChangedOnDisk)
{
    const std::string region = WriteRegion(kHeader + "FileName=" + m_wave + "\nStartPos=0\nEndPos=16000\n");
    ASSERT_TRUE(Load(region));
    // The stored end of 16000 is held to the 8000 frames the wave has.
    ASSERT_EQ(m_enhanced.EndFrame(), 8000);
    // Another window writes new audio of the same file size: 16000 frames of 8 bits.
    test::WriteBytes(m_wave, test::SimpleWave(8, 1, 8000, test::Bytes(16000, 128)));
    ASSERT_TRUE(Load(region));
    EXPECT_EQ(m_enhanced.BitLength(), 8);
    EXPECT_EQ(m_enhanced.DataSize(), 16000);
    EXPECT_EQ(m_enhanced.EndFrame(), 16000);
}

TEST_F(RegionWave, AMissingFileChangesNothingAndAFileThatDoesNotValidateEmptiesTheLists)
{
    ASSERT_TRUE(Load(
        WriteRegion(kHeader + "FileName=take.wav\nNumCuts=1\nCuts1=(10,5,0);\nNumMarkers=1\n[Marker_0]\n")));
    // A missing region file returns false and leaves both lists as they were.
    EXPECT_FALSE(Load(m_dir.File("none.cut")));
    EXPECT_EQ(m_cuts.Count(), 1);
    EXPECT_EQ(m_markers.Count(), 1);

    // Version 1.0 fails validation. Cuts, markers and the envelope are emptied, but the wave stays
    // open.
    EXPECT_FALSE(Load(WriteRegion("[General]\nValidate=Tapedeck Region-File\nVersion=1.0\n", "old.cut")));
    EXPECT_EQ(m_cuts.Count(), 0);
    EXPECT_EQ(m_markers.Count(), 0);
    EXPECT_EQ(m_enhanced.EnvelopeList().Count(), 0);
    EXPECT_EQ(m_enhanced.FileName(), std::filesystem::path(m_wave).string()) << "the wave keeps its file";
}

TEST_F(RegionWave, AWaveFoundNowhereIsNamedInTheError)
{
    try {
        // The loader raises EVxRegionError naming the stored path, because no wave of that name
        // exists anywhere it looks.
        Load(WriteRegion(kHeader + "FileName=/gone/away.wav\n"));
        FAIL() << "no error";
    } catch (const EVxRegionError& error) {
        EXPECT_NE(std::string(error.what()).find("/gone/away.wav"), std::string::npos) << error.what();
    }
}

TEST_F(RegionWave, FindsTheWaveWhereItIsStoredRelativeToTheRegionOrByItsBareName)
{
    const std::string region = m_dir.File("edit.cut");
    const std::string beside = std::filesystem::path(m_wave).string();
    std::filesystem::create_directory(m_dir.Path() / "sub");
    const std::string nested = m_dir.File("sub/take.wav");
    std::filesystem::copy_file(m_wave, nested);
    // An existing stored path is used as it is, and a relative one is taken from the region file's
    // folder. Otherwise the bare name after the last backslash or slash is looked for beside the
    // region file. An empty name, or one ending in a separator, finds nothing.
    EXPECT_EQ(ResolveRegionWaveFile(m_wave, region), beside);
    EXPECT_EQ(ResolveRegionWaveFile("sub/take.wav", region), nested);
    EXPECT_EQ(ResolveRegionWaveFile("C:\\Music\\take.wav", region), beside);
    EXPECT_EQ(ResolveRegionWaveFile("/elsewhere/take.wav", region), beside);
    EXPECT_EQ(ResolveRegionWaveFile("C:\\Music\\", region), std::nullopt);
    EXPECT_EQ(ResolveRegionWaveFile("", region), std::nullopt);
}

TEST_F(RegionWave, TellsRegionFilesByNameOrContentWithoutReadingAudioAsText)
{
    // A .cut extension in any case is enough, even for a file not yet written. Any other name is
    // judged by its content, so the wave, a foreign header and a missing file are all refused.
    EXPECT_TRUE(IsRegionFile(m_dir.File("not-yet-written.CUT")));
    EXPECT_TRUE(IsRegionFile(WriteRegion(kHeader, "edit.txt")));
    EXPECT_FALSE(IsRegionFile(WriteRegion("[General]\nValidate=Tapedeck Data-File\n", "song.txt")));
    EXPECT_FALSE(IsRegionFile(m_wave));
    EXPECT_FALSE(IsRegionFile(m_dir.File("none.txt")));
}

} // namespace
} // namespace vx
