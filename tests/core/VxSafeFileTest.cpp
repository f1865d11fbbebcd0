/*
 * Checks TVxSafeFile, which writes into a private temporary file beside its target and replaces
 * the target only on Commit. The fixture supplies a temporary folder, a target path in it, and
 * helpers that list the folder and read a file's permission bits. The tests cover keeping the
 * target's mode, the umask default for new files, dropping uncommitted writes, following symbolic
 * links, refusing bad targets, and very long names.
 */
#include "core/VxSafeFile.h"

#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class SafeFile : public testing::Test {
protected:
    // The names are sorted so the comparison does not depend on directory order; the tests use
    // this to prove no temporary file is left behind.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static mode_t Mode(const std::string& path)
    {
        struct stat status { };
        EXPECT_EQ(::stat(path.c_str(), &status), 0);
        // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file
        // type.
        return status.st_mode & 07777;
    }

    static Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

    test::TempDir m_dir;
    // This initializer uses m_dir, so m_dir must stay declared before m_target.
    std::string m_target = m_dir.File("take1.wav");
};

TEST_F(SafeFile, ACommittedFileReplacesTheTargetAndKeepsItsMode)
{
    test::WriteBytes(m_target, Text("old"));
    ASSERT_EQ(::chmod(m_target.c_str(), 0640), 0);
    {
        TVxSafeFile file(m_target);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(fs::path(file.TempName()).parent_path(), m_dir.Path());
        EXPECT_EQ(Mode(file.TempName()), 0600u) << "private while written";
        // Written out of order, as a header written last is.
        ASSERT_TRUE(file.Write(3, "body", 4));
        ASSERT_TRUE(file.Write(0, "new", 3));
        EXPECT_EQ(test::ReadBytes(m_target), Text("old")) << "nothing changes before the commit";
        ASSERT_TRUE(file.Commit());
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(test::ReadBytes(m_target), Text("newbody"));
    EXPECT_EQ(Mode(m_target), 0640u);
    EXPECT_EQ(Entries(), std::vector<std::string> { "take1.wav" });
}

TEST_F(SafeFile, ANewFileGetsTheModeANewFileWouldGet)
{
    // The umask can only be read by setting it, so it is set and then put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    TVxSafeFile file(m_target);
    ASSERT_TRUE(file.Write(0, "x", 1));
    ASSERT_TRUE(file.Commit(TVxFileSync::Lazy));
    // With no existing target, the committed file gets 0666 minus the umask, as a plainly created
    // file would.
    EXPECT_EQ(Mode(m_target), 0666 & ~mask);
}

TEST_F(SafeFile, AFileNeverCommittedLeavesTheTargetAndNoTemporaryFile)
{
    test::WriteBytes(m_target, Text("old"));
    {
        TVxSafeFile file(m_target);
        ASSERT_TRUE(file.Write(0, "half", 4));
    }
    EXPECT_EQ(test::ReadBytes(m_target), Text("old"));
    EXPECT_EQ(Entries(), std::vector<std::string> { "take1.wav" });
}

TEST_F(SafeFile, ASymbolicLinkStaysAndTheFileItNamesIsReplaced)
{
    const std::string real = m_dir.File("real.wav");
    test::WriteBytes(real, Text("old"));
    fs::create_symlink(real, m_target);
    TVxSafeFile file(m_target);
    // Target() resolves the link, so the commit replaces real.wav while the link itself stays a
    // link.
    EXPECT_EQ(file.Target(), real);
    ASSERT_TRUE(file.Write(0, "new", 3));
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(fs::is_symlink(m_target));
    EXPECT_EQ(test::ReadBytes(real), Text("new"));
}

TEST_F(SafeFile, TargetsThatCannotBeReplacedAreRefusedBeforeAnythingIsMade)
{
    // A directory at the target path is refused at construction with the text "not a regular
    // file", and Write and Commit then fail too.
    fs::create_directory(m_target);
    TVxSafeFile folder(m_target);
    EXPECT_FALSE(folder.IsOpen());
    EXPECT_EQ(folder.ErrorText(), "not a regular file");
    EXPECT_FALSE(folder.Write(0, "x", 1));
    EXPECT_FALSE(folder.Commit());

    // A missing parent folder leaves errno ENOENT, and the listing shows nothing was created
    // beside the directory.
    TVxSafeFile missing(m_dir.File("missing/take1.wav"));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Error(), ENOENT);
    EXPECT_EQ(Entries(), std::vector<std::string> { "take1.wav" });
}

TEST_F(SafeFile, ATargetWithTheLongestNameStillGetsATemporaryFile)
{
    // At 251 + 4 = 255 characters, the common name limit on Linux file systems, the target name
    // leaves no room to append a suffix, yet a temporary file must still be made.
    const std::string target = m_dir.File(std::string(251, 'a') + ".wav");
    TVxSafeFile file(target);
    ASSERT_TRUE(file.IsOpen()) << file.ErrorText();
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(fs::exists(target));
}

} // namespace
} // namespace vx
