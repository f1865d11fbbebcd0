/*
 * Tests TRecentFiles, the list of recently used projects, and MenuCaption. The list is stored in
 * the [Reopen] section of an ini file as Count and numbered Item keys. MenuCaption turns a stored
 * path into menu text.
 */
#include "app/RecentFiles.h"

#include "app/DisplayText.h"
#include "core/VxIniFile.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx {
namespace {

class RecentFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string ini = dir.File("tapedeck.ini");
};

TEST_F(RecentFiles, AddingMovesANameToTheFrontOnce)
{
    TRecentFiles list(ini);
    EXPECT_TRUE(list.Items().empty());
    list.Add("/a.mff");
    list.Add("/b.mff");
    list.Add("/a.mff");
    // Only an exact byte match is a duplicate, so /A.mff is a separate entry that goes to the
    // front.
    list.Add("/A.mff"); // names compare exactly
    EXPECT_EQ(list.Items(), (std::vector<std::string> { "/A.mff", "/a.mff", "/b.mff" }));
    const TVxIniFile stored = TVxIniFile::FromFile(ini);
    EXPECT_EQ(stored.ReadInteger("Reopen", "Count", 0), 3);
    EXPECT_EQ(stored.ReadString("Reopen", "Item1"), "/A.mff");
    EXPECT_EQ(stored.ReadString("Reopen", "Item3"), "/b.mff");
    // A new list reading the same ini sees the same order.
    EXPECT_EQ(TRecentFiles(ini).Items(), list.Items());
}

TEST_F(RecentFiles, TheTwentyFirstFilePushesTheOldestOut)
{
    TRecentFiles list(ini);
    // The list keeps 20 names, so the 21st add drops /song1.mff.
    for (int i = 1; i <= 21; ++i)
        list.Add("/song" + std::to_string(i) + ".mff");
    ASSERT_EQ(list.Items().size(), 20u);
    EXPECT_EQ(list.Items().front(), "/song21.mff");
    EXPECT_EQ(list.Items().back(), "/song2.mff");
}

TEST_F(RecentFiles, ReadsWhatAnotherProgramWroteAndLeavesStaleItems)
{
    test::WriteBytes(ini, test::Bytes { '[' });
    EXPECT_TRUE(TRecentFiles(ini).Items().empty()); // damaged: empty, no error
    // Reading skips the empty Item2 and ignores Item4, which lies beyond Count. Rewriting with
    // Count=2 leaves the stale Item4 in the file.
    const std::string text = "[Reopen]\nCount=3\nItem1=/x.mff\nItem2=\nItem3=/y.mff\nItem4=/stale.mff\n";
    test::WriteBytes(ini, test::Bytes(text.begin(), text.end()));
    TRecentFiles list(ini);
    EXPECT_EQ(list.Items(), (std::vector<std::string> { "/x.mff", "/y.mff" }));
    list.Add("/y.mff");
    const TVxIniFile stored = TVxIniFile::FromFile(ini);
    EXPECT_EQ(stored.ReadInteger("Reopen", "Count", 0), 2);
    EXPECT_EQ(stored.ReadString("Reopen", "Item1"), "/y.mff");
    EXPECT_EQ(stored.ReadString("Reopen", "Item4"), "/stale.mff");
}

TEST_F(RecentFiles, PathsThatAreNotUtf8ComeBackByteForByte)
{
    // \xe9 on its own is not valid UTF-8.
    const std::string latin = "/Caf\xe9 & Bar.mff";
    TRecentFiles(ini).Add(latin);
    EXPECT_EQ(TRecentFiles(ini).Items().front(), latin);
}

TEST(MenuCaption, ShowsAmpersandsAndForeignBytesLiterally)
{
    const struct {
        std::string path, caption;
    } cases[] = {
        { "/rock&roll.mff", "/rock&&roll.mff" }, { "/Caf\xc3\xa9.mff", "/Caf\xc3\xa9.mff" }, // UTF-8 stays
        { "/Caf\xe9.mff", "/Caf\xc3\xa9.mff" }, // a code page 1252 byte shown as its character
        { "/\x80.mff", "/\xe2\x82\xac.mff" }, // 1252's euro sign
        { "/\xed\xa0\x80.mff", "/\xc3\xad\xc2\xa0\xe2\x82\xac.mff" }, // an encoded surrogate is no UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuCaption(c.path), c.caption) << c.path;
}

} // namespace
} // namespace vx
