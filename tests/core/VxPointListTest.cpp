/*
 * Checks how fade and cut point lists are spread over numbered INI keys and read back.
 * WriteFadePoints and WriteCuts write under a key prefix with a suffix counting from 1.
 * ReadFadePoints and ReadCuts take the expected point count and stop at the first missing key. On
 * a bad number they throw EVxPointListError naming the key, and the points parsed before it stay
 * in the list. ReadCuts also orders the cuts it reads and drops any that overlap.
 */
#include "core/VxPointList.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

// Point i is (i*10, -i) with the other three fields zero, so the written text shows which point
// landed on which key; six points end with (50,-5).
void FillRamp(TVxFadeList& fades, int count)
{
    for (int i = 0; i < count; ++i)
        fades.Append(TVxFadePoint { i * 10, -i, 0, 0, 0 });
}

std::vector<std::string> KeysOf(const TVxIniFile& document)
{
    return document.KeyNames("S");
}

TEST(PointListWriting, PutsFiveFadesOrFourCutsOnAKeyAndTheRestOnTheLast)
{
    struct Case {
        int points;
        std::vector<std::string> keys;
    };
    // Five fades fit one key, so 0 points write no key, 5 fill F1 exactly, 6 spill one point into
    // F2, and 11 = 5 + 5 + 1 reach F3.
    for (const Case& c : { Case { 0, {} }, Case { 1, { "F1" } }, Case { 5, { "F1" } },
             Case { 6, { "F1", "F2" } }, Case { 11, { "F1", "F2", "F3" } } }) {
        TVxIniFile document;
        TVxFadeList fades;
        FillRamp(fades, c.points);
        WriteFadePoints(document, "S", "F", fades);
        EXPECT_EQ(KeysOf(document), c.keys) << c.points;
    }
    TVxIniFile document;
    TVxFadeList six;
    FillRamp(six, 6);
    WriteFadePoints(document, "S", "F", six);
    EXPECT_EQ(document.ReadString("S", "F1"), "(0,0);(10,-1);(20,-2);(30,-3);(40,-4);");
    EXPECT_EQ(document.ReadString("S", "F2"), "(50,-5);");

    // The cuts go into the same document under section C; four fit one key, so the fifth of five
    // lands alone in Cuts2.
    TVxCutList cuts;
    for (int i = 0; i < 5; ++i)
        cuts.Add(i * 100, 10, -i);
    WriteCuts(document, "C", "Cuts", cuts);
    EXPECT_EQ(document.ReadString("C", "Cuts1"), "(0,10,0);(100,10,-1);(200,10,-2);(300,10,-3);");
    EXPECT_EQ(document.ReadString("C", "Cuts2"), "(400,10,-4);");
}

TEST(PointListReading, ReadsWhatWasWrittenWhateverTheCountAndStopsAtAMissingKey)
{
    TVxIniFile document;
    TVxFadeList twelve;
    FillRamp(twelve, 12);
    WriteFadePoints(document, "S", "F", twelve);
    // A count of 7 ends the read partway into F2. The huge count still yields only 12, because
    // reading stops at the missing F4.
    for (const int count : { 12, 7, 2000000000 }) {
        TVxFadeList read;
        ReadFadePoints(document, "S", "F", count, read);
        EXPECT_EQ(read.Count(), std::min(count, 12)) << count;
    }
    // Without F2, reading stops there and never reaches F3, so only F1's five points come back.
    document.DeleteKey("S", "F2");
    TVxFadeList read;
    ReadFadePoints(document, "S", "F", 12, read);
    EXPECT_EQ(read.Count(), 5);
}

TEST(PointListReading, TakesCutsInOrderByTheCutListsRule)
{
    // The four cuts are out of order, and the last has spaces and a plus sign. The expected result
    // is sorted by the first field, and (12,3) is dropped.
    const TVxIniFile document = TVxIniFile::FromText("[S]\nC1=(50,10,1);(10,5,2);(12,3,3);( 30 ,+4, -5 );\n");
    TVxCutList cuts;
    ReadCuts(document, "S", "C", 4, cuts);
    ASSERT_EQ(cuts.Count(), 3); // (12,3) starts inside (10,5)
    EXPECT_EQ(cuts[0], (TVxCutSegment { 10, 0, 5, 0, 2 }));
    EXPECT_EQ(cuts[1], (TVxCutSegment { 30, 0, 4, 0, -5 }));
    EXPECT_EQ(cuts[2], (TVxCutSegment { 50, 0, 10, 0, 1 }));
}

TEST(PointListReading, AMalformedNumberNamesItsKeyAndKeepsThePointsBeforeIt)
{
    // F2's second point is malformed, so the three expected points are F1's two plus (3,3).
    const TVxIniFile document = TVxIniFile::FromText("[S]\nF1=(1,1);(2,2);\nF2=(3,3);(4,four);\n");
    TVxFadeList read;
    try {
        ReadFadePoints(document, "S", "F", 4, read);
        ADD_FAILURE() << "accepted";
    } catch (const EVxPointListError& error) {
        EXPECT_EQ(error.Key(), "F2");
        EXPECT_STREQ(error.what(), "'four' in F2 is not a valid integer value");
    }
    EXPECT_EQ(read.Count(), 3);
}

} // namespace
} // namespace vx
