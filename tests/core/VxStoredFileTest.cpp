/*
 * Parameterized tests of FindStoredFile, which looks for a stored file name in a given folder. The
 * stored name may be a Windows or POSIX path, a code page 1252 name, or differ in letter case. The
 * folder and its files are made once for the whole suite, and each case gives the stored name and
 * the file it should find, or none.
 */
#include "core/VxStoredFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vx {
namespace {

struct StoredNameCase {
    const char* stored;
    const char* found; ///< the file found in the folder; null for none
};

class StoredFile : public testing::TestWithParam<StoredNameCase> {
protected:
    // The folder is made once for all cases and freed in TearDownTestSuite. Each file holds four
    // zero bytes, since only the names matter.
    static void SetUpTestSuite()
    {
        s_dir = new test::TempDir;
        // "dup.wav" and "DUP.wav" differ only in case, so a match that ignores case is ambiguous.
        for (const char* name : { "take1.wav", "Caf\xc3\xa9 \xe2\x82\xac.wav", "Mixed.WAV", "dup.wav",
                 "DUP.wav", "\xc3\x84rger.wav" })
            test::WriteBytes(s_dir->File(name), std::vector<std::uint8_t>(4, 0));
        // Sub is a folder, and the "C:\\sub" case expects it never to be found, even though its
        // name matches when case is ignored.
        std::filesystem::create_directory(s_dir->Path() / "Sub");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static test::TempDir* s_dir;
};

test::TempDir* StoredFile::s_dir = nullptr;

TEST_P(StoredFile, IsFoundBesideTheDocumentByItsBareNameItsCodePageOrWithoutRegardToCase)
{
    const StoredNameCase& c = GetParam();
    const auto found = FindStoredFile(c.stored, s_dir->Path());
    // A null found means the lookup must give std::nullopt.
    if (c.found)
        EXPECT_EQ(found, s_dir->File(c.found));
    else
        EXPECT_EQ(found, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Names, StoredFile,
    testing::Values(
        // The bare name after the last separator of either kind.
        StoredNameCase { "C:\\Music\\take1.wav", "take1.wav" },
        StoredNameCase { "\\\\server\\share\\take1.wav", "take1.wav" },
        StoredNameCase { "/old/place/take1.wav", "take1.wav" },
        StoredNameCase { "D:/mixed\\dirs/take1.wav", "take1.wav" },
        StoredNameCase { "take1.wav", "take1.wav" },
        // Windows names in code page 1252 and in other letter cases.
        StoredNameCase { "C:\\Musik\\Caf\xe9 \x80.wav", "Caf\xc3\xa9 \xe2\x82\xac.wav" },
        StoredNameCase { "C:\\MUSIC\\TAKE1.WAV", "take1.wav" },
        StoredNameCase { "C:\\MUSIK\\CAF\xc9 \x80.WAV", "Caf\xc3\xa9 \xe2\x82\xac.wav" },
        StoredNameCase { "\xc4RGER.WAV", "\xc3\x84rger.wav" },
        StoredNameCase { "/x/\xc3\xa4RGER.wav", "\xc3\x84rger.wav" },
        StoredNameCase { "mixed.wav", "Mixed.WAV" },
        // Two files that differ only in case: the exact one, or none.
        StoredNameCase { "dup.wav", "dup.wav" }, StoredNameCase { "Dup.wav", nullptr },
        // Nothing to find.
        StoredNameCase { "", nullptr }, StoredNameCase { "C:\\Music\\", nullptr },
        StoredNameCase { "/old/place/other.wav", nullptr }, StoredNameCase { "..", nullptr },
        StoredNameCase { ".", nullptr }, StoredNameCase { "C:\\sub", nullptr }));

} // namespace
} // namespace vx
