/*
 * Tests the region file: saving a record to INI-style text, reading it back, and how bad or odd
 * input is handled. Each test builds a TVxRegionData, often with FillSmallDocument. It then either
 * turns the record into a document with RegionFileDocument or WriteRegionFile and compares the
 * text, or reads text back with ReadRegionFile. The Fades, Cuts, Markers and Offsets helpers copy
 * the record's lists into vectors so gtest can compare and print them. The hostile-input tests
 * check two things: a malformed number raises EVxRegionError naming the file and key, and stated
 * counts never make the reader go past the keys and sections the document holds.
 */
#include "cutter/RegionFile.h"

#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;

// The smallest header that passes validation. Reading accepts only this exact Validate and Version
// value, and tests append their own [Sample] keys after it.
const std::string kHeader = "[General]\nValidate=Tapedeck Region-File\nVersion=1.00\n[Sample]\n";

// Builds a visible marker in kMarkerColor. Fields not set here keep TVxMarker's own defaults, and
// callers building a region pair change NextID and Color afterwards.
TVxMarker MakeMarker(std::int32_t id, std::int32_t offset, std::string name, std::string comment = {})
{
    TVxMarker marker;
    marker.ID = id;
    marker.Offset = offset;
    marker.Name = std::move(name);
    marker.Comment = std::move(comment);
    marker.Visible = true;
    marker.Color = kMarkerColor;
    return marker;
}

/// A document with something in every field: two fades, a cut, a region and a plain marker.
void FillSmallDocument(TVxRegionData& data)
{
    data.FileName = "C:\\Music\\new\\take1.wav";
    data.StartPos = 10;
    data.EndPos = 44100;
    data.Position = 500;
    // The gains become the fade lines' second numbers. The other three fields are zero, which is
    // all the text format carries.
    data.Fades.Append(TVxFadePoint { 0, 16384, 0, 0, 0 });
    data.Fades.Append(TVxFadePoint { 44100, 8192, 0, 0, 0 });
    data.Cuts.Add(1000, 200, 3);
    // The comment holds a real line break; the expected text shows it written as a backslash
    // followed by n.
    TVxMarker start = MakeMarker(11, 100, "Verse", "first line\nsecond line");
    TVxMarker end = MakeMarker(12, 900, "Verse");
    // Start and end point at each other through NextID, so the pair forms a region; both get
    // kRegionColor.
    start.NextID = 12;
    end.NextID = 11;
    start.Color = end.Color = kRegionColor;
    end.Fixed = true;
    // The top bit is set, so the signed text form is written: 0x80000001 as a 32-bit int is
    // -2147483647.
    end.Flags = 0x80000001u;
    data.Markers.AddMarker(start);
    data.Markers.AddMarker(end);
    // Hook is added last but expected as Marker_1, between offsets 100 and 900, because the marker
    // list keeps its items in offset order.
    data.Markers.AddMarker(MakeMarker(13, 300, "Hook"));
}

// The exact text FillSmallDocument must produce. It has a blank line before each section after
// General, an empty Comment key for markers without one, and the markers in offset order, not in
// the order they were added.
const char* const kSmallDocumentText = R"([General]
Validate=Tapedeck Region-File
Version=1.00

[Sample]
FileName=C:\Music\new\take1.wav
StartPos=10
EndPos=44100
Position=500
NumFades=2
Fades1=(0,16384);(44100,8192);
NumCuts=1
Cuts1=(1000,200,3);
NumMarkers=3

[Marker_0]
Name=Verse
Comment=first line\nsecond line
ID=11
NextID=12
Offset=100
Color=16776960
Flags=0
Fixed=0
Visible=1

[Marker_1]
Name=Hook
Comment=
ID=13
NextID=0
Offset=300
Color=65535
Flags=0
Fixed=0
Visible=1

[Marker_2]
Name=Verse
Comment=
ID=12
NextID=11
Offset=900
Color=16776960
Flags=-2147483647
Fixed=1
Visible=1
)";

std::vector<TVxFadePoint> Fades(const TVxRegionData& data)
{
    return { data.Fades.Items().begin(), data.Fades.Items().end() };
}

std::vector<TVxCutSegment> Cuts(const TVxCutList& cuts)
{
    return { cuts.Items().begin(), cuts.Items().end() };
}

std::vector<TVxMarker> Markers(const TVxRegionData& data)
{
    std::vector<TVxMarker> markers;
    // Reads by index because the marker list is indexed from 0 to Count() - 1 rather than
    // iterated.
    for (std::int32_t i = 0; i < data.Markers.Count(); ++i)
        markers.push_back(data.Markers.Items(i));
    return markers;
}

std::vector<std::int32_t> Offsets(const TVxRegionData& data)
{
    std::vector<std::int32_t> offsets;
    for (const auto& marker : Markers(data))
        offsets.push_back(marker.Offset);
    return offsets;
}

// Reads from in-memory text under the name test.cut, which error messages are expected to quote.
bool ReadText(TVxRegionData& data, const std::string& text)
{
    return ReadRegionFile(data, TVxIniFile::FromText(text), "test.cut");
}

std::string FileText(const std::string& path)
{
    const auto bytes = test::ReadBytes(path);
    return { bytes.begin(), bytes.end() };
}

void WriteFileText(const std::string& path, const std::string& text)
{
    test::WriteBytes(path, { text.begin(), text.end() });
}

// Writing

TEST(RegionFileWriting, WritesTheKeysInTheirOrderAndTheMarkersInListOrder)
{
    TVxRegionData data;
    FillSmallDocument(data);
    // The whole text is compared, so key order, blank lines and number formats all count.
    EXPECT_EQ(RegionFileDocument(data).ToText(), kSmallDocumentText);
}

TEST(RegionFileWriting, PutsFiveFadesAndFourCutsOnALine)
{
    TVxRegionData data;
    // Seven fades as (i × 10, i). At five groups per line, Fades1 holds five and Fades2 holds the
    // last two.
    for (std::int32_t i = 0; i < 7; ++i)
        data.Fades.Append(TVxFadePoint { i * 10, i, 0, 0, 0 });
    // Five cuts at four groups per line: Cuts1 holds four and Cuts2 holds one.
    for (std::int32_t i = 0; i < 5; ++i)
        data.Cuts.Add(i * 100, 10, 0);
    const auto document = RegionFileDocument(data);
    EXPECT_EQ(document.ReadString("Sample", "NumFades"), "7");
    EXPECT_EQ(document.ReadString("Sample", "Fades1"), "(0,0);(10,1);(20,2);(30,3);(40,4);");
    EXPECT_EQ(document.ReadString("Sample", "Fades2"), "(50,5);(60,6);");
    EXPECT_FALSE(document.ValueExists("Sample", "Fades3"));
    EXPECT_EQ(document.ReadString("Sample", "Cuts1"), "(0,10,0);(100,10,0);(200,10,0);(300,10,0);");
    EXPECT_EQ(document.ReadString("Sample", "Cuts2"), "(400,10,0);");
    EXPECT_FALSE(document.ValueExists("Sample", "Cuts3"));
}

TEST(RegionFileWriting, EmptyListsWriteOnlyAZeroFadeCount)
{
    TVxRegionData data;
    const auto document = RegionFileDocument(data);
    // With no fades, cuts or markers, NumFades=0 is still written, but NumCuts, NumMarkers and the
    // Marker sections are not.
    EXPECT_EQ(document.KeyNames("Sample"),
        (std::vector<std::string> { "FileName", "StartPos", "EndPos", "Position", "NumFades" }));
    EXPECT_EQ(document.ReadString("Sample", "NumFades"), "0");
    EXPECT_EQ(document.SectionNames(), (std::vector<std::string> { "General", "Sample" }));
}

TEST(RegionFileWriting, ReplacesAnOlderFileWholeSoNoStaleKeysSurvive)
{
    test::TempDir dir;
    const auto path = dir.File("take.cut");
    // The old file carries a second cut line and a marker section that the new record lacks.
    WriteFileText(path, kHeader + "NumCuts=2\nCuts1=(5,5,0);(50,5,0);\n[Marker_0]\nName=Old\n");
    TVxRegionData data;
    FillSmallDocument(data);
    WriteRegionFile(data, path);
    EXPECT_EQ(FileText(path), kSmallDocumentText);
    // Exactly one entry is left in the folder, so the save leaves no extra file beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(RegionFileWriting, RefusesAFileNameThatWouldNotReadBackAndLeavesTheTargetAlone)
{
    test::TempDir dir;
    const auto path = dir.File("take.cut");
    WriteFileText(path, "old");
    // Line breaks would split the INI line, and leading or trailing blanks are trimmed on reading,
    // so none of these names would come back unchanged.
    for (const std::string name : { "two\nlines.wav", "cr\r.wav", " leading.wav", "trailing.wav\t" }) {
        TVxRegionData data;
        data.FileName = name;
        EXPECT_THROW(WriteRegionFile(data, path), EVxRegionError) << name;
        // The refusal happens before anything is written, so the old content survives each
        // attempt.
        EXPECT_EQ(FileText(path), "old");
    }
}

TEST(RegionFileWriting, AFailedSaveRaisesTheDocumentError)
{
    test::TempDir dir;
    TVxRegionData data;
    // The missing folder makes the save itself fail, which raises the INI layer's error rather
    // than EVxRegionError.
    EXPECT_THROW(WriteRegionFile(data, dir.File("missing-folder/take.cut")), EVxIniError);
}

// Reading

TEST(RegionFileReading, ARoundTripThroughAFileGivesTheSameDocument)
{
    test::TempDir dir;
    const auto path = dir.File("take.cut");
    TVxRegionData written;
    FillSmallDocument(written);
    // A negative third value shows that cut user values round-trip with their sign.
    written.Cuts.Add(5000, 1, -7);
    WriteRegionFile(written, path);

    TVxRegionData read;
    // Set before reading to show that reading never touches Position, even though writing stores
    // it.
    read.Position = 777;
    ASSERT_TRUE(ReadRegionFile(read, path));
    EXPECT_EQ(read.FileName, written.FileName);
    EXPECT_EQ(read.StartPos, written.StartPos);
    EXPECT_EQ(read.EndPos, written.EndPos);
    EXPECT_EQ(read.Position, 777); // written, never read
    EXPECT_EQ(Fades(read), Fades(written));
    EXPECT_EQ(Cuts(read.Cuts), Cuts(written.Cuts));
    EXPECT_EQ(Markers(read), Markers(written));
}

TEST(RegionFileReading, AMissingFileReturnsFalseAndLeavesTheRecordAlone)
{
    test::TempDir dir;
    TVxRegionData data;
    FillSmallDocument(data);
    // A missing file is not an error: the call returns false and every field keeps its value.
    EXPECT_FALSE(ReadRegionFile(data, dir.File("none.cut")));
    EXPECT_EQ(data.FileName, "C:\\Music\\new\\take1.wav");
    EXPECT_EQ(data.Fades.Count(), 2);
    EXPECT_EQ(data.Cuts.Count(), 1);
    EXPECT_EQ(data.Markers.Count(), 3);
}

TEST(RegionFileReading, AFileThatCannotBeReadRaisesTheDocumentError)
{
    test::TempDir dir;
    // A folder bearing the file's name exists but cannot be read as text, so the read raises
    // rather than returning false.
    fs::create_directory(dir.File("folder.cut"));
    TVxRegionData data;
    EXPECT_THROW(ReadRegionFile(data, dir.File("folder.cut")), EVxIniError);
}

TEST(RegionFileReading, OnlyTheExactValidateAndVersionAreAccepted)
{
    const std::vector<std::tuple<std::string, std::string>> refused = {
        { "Tapedeck Region-File", "1.0" },
        { "Tapedeck Region-File", "1.000" },
        { "Tapedeck Region-File", "" },
        { "tapedeck region-file", "1.00" },
        { "Tapedeck Data-File", "1.00" },
        { "", "" },
    };
    // Each refused header must leave FileName and StartPos alone, yet the checks below expect all
    // three lists emptied.
    for (const auto& [validate, version] : refused) {
        TVxRegionData data;
        FillSmallDocument(data);
        const std::string text = "[General]\nValidate=" + validate + "\nVersion=" + version
            + "\n[Sample]\nFileName=other.wav\nStartPos=1\nNumFades=1\nFades1=(0,0);\n";
        EXPECT_FALSE(ReadText(data, text)) << validate << " " << version;
        EXPECT_EQ(data.FileName, "C:\\Music\\new\\take1.wav");
        EXPECT_EQ(data.StartPos, 10);
        EXPECT_EQ(data.Fades.Count() + data.Cuts.Count() + data.Markers.Count(), 0);
    }
    TVxRegionData data;
    // Section and key names match in any case, and the value's surrounding blanks are trimmed; the
    // Version text itself must still match exactly.
    EXPECT_TRUE(ReadText(data, "[general]\nvalidate = Tapedeck Region-File \nVERSION=1.00\n"));
}

TEST(RegionFileReading, MissingSampleKeysKeepTheCurrentSpanAndClearTheLists)
{
    TVxRegionData data;
    FillSmallDocument(data);
    // With only the header, FileName becomes empty and the span and Position stay as they were.
    ASSERT_TRUE(ReadText(data, kHeader));
    EXPECT_EQ(data.FileName, "");
    EXPECT_EQ(data.StartPos, 10);
    EXPECT_EQ(data.EndPos, 44100);
    EXPECT_EQ(data.Position, 500);
    EXPECT_EQ(data.Fades.Count() + data.Cuts.Count() + data.Markers.Count(), 0);
}

TEST(RegionFileReading, FadePointsComeInFileOrderWithZeroGains)
{
    TVxRegionData data;
    // Fades keep file order rather than being sorted (100 comes before 0). Blanks inside a group
    // and a leading plus sign are accepted.
    ASSERT_TRUE(ReadText(data, kHeader + "NumFades=3\nFades1=(100,5);(0,16384);\nFades2=( -7 , +32768 );\n"));
    EXPECT_EQ(Fades(data),
        (std::vector<TVxFadePoint> { { 100, 5, 0, 0, 0 }, { 0, 16384, 0, 0, 0 }, { -7, 32768, 0, 0, 0 } }));
}

TEST(RegionFileReading, CutsFollowTheCutListsAddingRule)
{
    const std::vector<std::vector<TVxCutSegment>> orders = {
        { { 500, 0, 10, 0, 1 }, { 100, 0, 10, 0, 2 }, { 300, 0, 10, 0, 3 } }, // out of order
        { { 100, 0, 100, 0, 1 }, { 150, 0, 10, 0, 2 }, { 199, 0, 5, 0, 3 } }, // starts inside an earlier cut
        { { 150, 0, 10, 0, 1 }, { 100, 0, 100, 0, 2 }, { 160, 0, 5, 0, 3 } }, // overlaps the next one
        { { 100, 0, 0, 0, 1 }, { 100, 0, 5, 0, 2 }, { 100, 0, -3, 0, 3 } }, // equal starts, odd lengths
        { { -20, 0, 30, 0, 1 }, { 5, 0, 1, 0, 2 }, { 10, 0, 1, 0, 3 }, { -25, 0, 5, 0, 4 },
            { -21, 0, 2, 0, 5 } },
    };
    // The expected list is built by calling Add in file order, so reading must insert cuts by the
    // same rule Add uses. NumCuts=9 also shows reading stops once the line runs out.
    for (const auto& order : orders) {
        TVxCutList expected;
        std::string line;
        for (const auto& cut : order) {
            expected.Add(cut.start, cut.length, cut.user);
            line += "(" + std::to_string(cut.start) + "," + std::to_string(cut.length) + ","
                + std::to_string(cut.user) + ");";
        }
        TVxRegionData data;
        ASSERT_TRUE(ReadText(data, kHeader + "NumCuts=9\nCuts1=" + line + "\n"));
        EXPECT_EQ(Cuts(data.Cuts), Cuts(expected)) << line;
    }
}

TEST(RegionFileReading, MarkersComeBackSortedWithTheirDefaults)
{
    const std::string longName(100, 'n');
    const std::string longComment(300, 'c');
    TVxRegionData data;
    // Marker_1 and Marker_2 share offset 100, and the result keeps first before second. The
    // 100-character name and 300-character comment are cut to kMarkerNameLength and
    // kMarkerCommentLength.
    ASSERT_TRUE(ReadText(data,
        kHeader
            + "NumMarkers=3\n"
              "[Marker_0]\nOffset=300\nName="
            + longName + "\nComment=" + longComment
            + "\n[Marker_1]\nOffset=100\nName=first\n"
              "[Marker_2]\nName=second\nOffset=100\nColor=255\nVisible=0\nFixed=5\n"));
    const auto markers = Markers(data);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(Offsets(data), (std::vector<std::int32_t> { 100, 100, 300 }));
    EXPECT_EQ(markers[0].Name, "first");
    EXPECT_EQ(markers[0].Color, kMarkerColor);
    EXPECT_TRUE(markers[0].Visible);
    EXPECT_FALSE(markers[0].Fixed);
    EXPECT_EQ(markers[0].ID, 0);
    EXPECT_EQ(markers[0].NextID, 0);
    EXPECT_EQ(markers[0].Flags, 0u);
    EXPECT_EQ(markers[1].Name, "second");
    EXPECT_EQ(markers[1].Color, 255u);
    EXPECT_FALSE(markers[1].Visible);
    // Fixed=5 is read as true: any nonzero value counts.
    EXPECT_TRUE(markers[1].Fixed);
    EXPECT_EQ(markers[2].Name, std::string(kMarkerNameLength, 'n'));
    EXPECT_EQ(markers[2].Comment, std::string(kMarkerCommentLength, 'c'));
}

TEST(RegionFileReading, EachListChangesAsOneBatch)
{
    TVxRegionData data;
    int fadeChanges = 0;
    int cutChanges = 0;
    int markerChanges = 0;
    data.Fades.OnChange = [&] { ++fadeChanges; };
    data.Cuts.OnChange = [&] { ++cutChanges; };
    data.Markers.OnChange = [&](TVxMarkerList&) { ++markerChanges; };
    ASSERT_TRUE(ReadText(data, kSmallDocumentText));
    // Each list's OnChange fires once for the whole read, not once per item.
    EXPECT_EQ(std::tie(fadeChanges, cutChanges, markerChanges), std::make_tuple(1, 1, 1));
}

// Hostile input

TEST(RegionFileHostileInput, AMalformedNumberRaisesNamingTheFileAndTheValue)
{
    const std::vector<std::string> fadeLines = {
        "(1x,2);",
        "(1);",
        "();",
        ";",
        "(1,2,3);",
        "(99999999999,1);",
        "(+-1,2);",
        "(1,--2);",
        "(0x10,1);",
        "(,);",
    };
    // Each bad group sits between a good fade and another fade. Only the fade before it survives,
    // the stale marker is gone, and the cuts that follow in the text are never read.
    for (const auto& bad : fadeLines) {
        TVxRegionData data;
        data.Markers.AddMarker(MakeMarker(1, 1, "stale"));
        try {
            ReadText(data,
                kHeader + "NumFades=9\nFades1=(0,16384);" + bad + "(20,0);\nNumCuts=1\nCuts1=(1,1,0);\n");
            // Reached only if the read did not throw.
            ADD_FAILURE() << bad << " was accepted";
        } catch (const EVxRegionError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("test.cut"), std::string::npos) << message;
            EXPECT_NE(message.find("Fades1"), std::string::npos) << message;
        }
        EXPECT_EQ(Fades(data), (std::vector<TVxFadePoint> { { 0, 16384, 0, 0, 0 } })) << bad;
        EXPECT_EQ(data.Cuts.Count() + data.Markers.Count(), 0) << bad;
    }
}

TEST(RegionFileHostileInput, ABadCutKeepsTheCutsReadBeforeIt)
{
    TVxRegionData data;
    try {
        ReadText(data, kHeader + "NumCuts=3\nCuts1=(50,5,0);(10,5,0);(20,abc,0);\n");
        ADD_FAILURE() << "accepted";
    } catch (const EVxRegionError& error) {
        EXPECT_STREQ(error.what(), "Region file \"test.cut\": 'abc' in Cuts1 is not a valid integer value");
    }
    // The two cuts read before the bad one stay, in the order Add gives them: 10 before 50.
    EXPECT_EQ(Cuts(data.Cuts), (std::vector<TVxCutSegment> { { 10, 0, 5, 0, 0 }, { 50, 0, 5, 0, 0 } }));
}

TEST(RegionFileHostileInput, ReadingStopsAtWhatTheDocumentHoldsWhateverTheCounts)
{
    TVxRegionData data;
    // Reading stops at the first missing group key or marker section. Fades3 after the missing
    // Fades2 is ignored, and so is Marker_2 after the missing Marker_1. Cuts1 holds no complete
    // group and yields nothing, yet Cuts2 is still read.
    ASSERT_TRUE(ReadText(data,
        kHeader
            + "NumFades=2000000000\nFades1=(0,1);(5,2);\nFades3=(9,9);\n"
              "NumCuts=2147483647\nCuts1=garbage\nCuts2=(1,1,0);\n"
              "NumMarkers=2000000000\n[Marker_0]\nOffset=4\n[Marker_2]\nOffset=8\n"));
    EXPECT_EQ(Fades(data), (std::vector<TVxFadePoint> { { 0, 1, 0, 0, 0 }, { 5, 2, 0, 0, 0 } }));
    EXPECT_EQ(Cuts(data.Cuts), (std::vector<TVxCutSegment> { { 1, 0, 1, 0, 0 } }));
    EXPECT_EQ(Offsets(data), (std::vector<std::int32_t> { 4 }));
}

TEST(RegionFileHostileInput, GroupsAndSectionsBeyondTheCountsAreIgnored)
{
    TVxRegionData data;
    // NumFades=3 caps the five groups on Fades1 at three and skips Fades2. A negative NumCuts
    // reads no cuts, and NumMarkers=1 skips Marker_1. The trailing lines inside Marker_1 are never
    // looked at.
    ASSERT_TRUE(ReadText(data,
        kHeader
            + "NumFades=3\nFades1=(0,1);(1,1);(2,1);(3,1);(4,1);\nFades2=(5,1);\n"
              "NumCuts=-4\nCuts1=(1,1,0);\n"
              "NumMarkers=1\n[Marker_0]\nOffset=4\n[Marker_1]\nOffset=8\n"
              "Fades9=unrelated\n(2,2"));
    EXPECT_EQ(data.Fades.Count(), 3);
    EXPECT_EQ(data.Cuts.Count(), 0);
    EXPECT_EQ(Offsets(data), (std::vector<std::int32_t> { 4 }));
}

TEST(RegionFileHostileInput, TextAfterTheLastSemicolonAndLenientKeysAreHarmless)
{
    TVxRegionData data;
    // Plain keys take their leading digits: 12abc gives 12, nothing gives 0, and 5x gives 5. The
    // unfinished group after the last semicolon is dropped without an error.
    ASSERT_TRUE(ReadText(data,
        kHeader
            + "StartPos=12abc\nEndPos=nothing\nNumFades=5x\n"
              "Fades1=(1,2);(3,4\nNumMarkers=1\n[Marker_0]\nOffset=-5\nColor=-16777211\n"));
    EXPECT_EQ(data.StartPos, 12);
    EXPECT_EQ(data.EndPos, 0);
    EXPECT_EQ(Fades(data), (std::vector<TVxFadePoint> { { 1, 2, 0, 0, 0 } }));
    ASSERT_EQ(data.Markers.Count(), 1);
    EXPECT_EQ(data.Markers.Items(0).Offset, -5);
    // -16777211 read as an unsigned 32-bit value is 4294967296 - 16777211 = 0xFF000005.
    EXPECT_EQ(data.Markers.Items(0).Color, 0xFF000005u); // a system colour, stored negative
}

} // namespace
} // namespace vx
