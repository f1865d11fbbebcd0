/*
 * Checks the user's cache folder and temporary files. UserCacheFolderName and UserCacheFolder
 * choose XDG_CACHE_HOME/tapedeck or HOME/.cache/tapedeck. UserCacheFolder creates the folder with
 * mode 0700 and returns an empty string when something else occupies the place. CreateTempFile
 * makes private files named after the base name and process id, and IsTempFileName parses that
 * form. RemoveStaleTempFiles deletes such files left by processes that have ended. Environment
 * changes are scoped with ScopedEnv.
 */
#include "core/VxUserFiles.h"

#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx {
namespace {

namespace fs = std::filesystem;

/// Sets an environment variable (or unsets it for nothing) for the object's lifetime.
class ScopedEnv {
public:
    // The old value is saved so the destructor can restore it; a nullopt value unsets the
    // variable.
    ScopedEnv(const char* name, const std::optional<std::string>& value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        // The third argument 1 lets setenv overwrite an existing value.
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    // The destructor restores the saved value, or unsets the variable if it was unset before. Only
    // the name pointer is kept, so the name must outlive the object; string literals do.
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }
    // Copying is deleted so the restore happens exactly once.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

unsigned ModeOf(const std::string& path)
{
    struct stat status { };
    // A failed stat gives 0, so a missing folder fails any mode check. The 0777 mask drops the
    // type and special bits.
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

/// A folder that belongs to someone else: made and given away when running as root, else the root
/// folder, which belongs to root.
std::string ForeignFolder(const test::TempDir& dir)
{
    // Without root, chown is not possible, so "/" serves as a folder owned by someone else.
    if (::geteuid() != 0)
        return "/";
    const std::string folder = dir.File("foreign");
    fs::create_directory(folder);
    // The new folder is handed to another user and group, so it no longer belongs to the root user
    // running the test.
    EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    return folder;
}

/// The id of a process that has ended.
long EndedProcessId()
{
    // The child exits at once, and waitpid reaps it, so the returned id belongs to an ended
    // process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(UserCacheFolder, IsTheUsersOwnCacheAndNeverASharedOne)
{
    test::TempDir dir;
    const std::string home = dir.File("home");
    const std::string homeCache = home + "/.cache/tapedeck";
    fs::create_directories(dir.File("xdg"));
    struct Case {
        const char* what;
        std::optional<std::string> xdg;
        std::string expected;
    };
    // A relative, empty, missing or foreign XDG_CACHE_HOME each fall back to HOME/.cache/tapedeck.
    // A usable one gets tapedeck appended, and its folders are created if they do not exist yet.
    const Case cases[] = {
        { "an absolute XDG_CACHE_HOME of the user", dir.File("xdg"), dir.File("xdg/tapedeck") },
        { "an absolute XDG_CACHE_HOME that does not exist yet", dir.File("new/cache"),
            dir.File("new/cache/tapedeck") },
        { "a relative XDG_CACHE_HOME", std::string("relative/cache"), homeCache },
        { "an empty XDG_CACHE_HOME", std::string(), homeCache },
        { "no XDG_CACHE_HOME", std::nullopt, homeCache },
        { "an XDG_CACHE_HOME of another user", ForeignFolder(dir), homeCache },
    };
    // HOME stays set for the whole loop, while XDG_CACHE_HOME is set afresh and restored in each
    // iteration.
    const ScopedEnv homeEnv("HOME", home);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        EXPECT_EQ(UserCacheFolderName(), c.expected);
        EXPECT_EQ(UserCacheFolder(), c.expected);
        // Every chosen folder must have been created with mode 0700.
        EXPECT_EQ(ModeOf(c.expected), 0700u);
    }
}

TEST(UserCacheFolder, SomethingElseInItsPlaceMeansNoCache)
{
    test::TempDir dir;
    const ScopedEnv xdg("XDG_CACHE_HOME", dir.Path().string());
    // A plain file named tapedeck blocks the cache folder. So does a link to a folder owned by
    // someone else, checked next.
    test::WriteBytes(dir.File("tapedeck"), { 1 });
    EXPECT_EQ(UserCacheFolder(), "");
    fs::remove(dir.File("tapedeck"));
    fs::create_directory_symlink(ForeignFolder(dir), dir.File("tapedeck"));
    EXPECT_EQ(UserCacheFolder(), "");
}

TEST(TempFiles, AreNewPrivateFilesNamedAfterTheirProcess)
{
    test::TempDir dir;
    std::string first;
    std::string second;
    const int a = CreateTempFile(dir.Path().string(), "take1.wav", first);
    const int b = CreateTempFile(dir.Path().string(), "take1.wav", second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ::close(a);
    ::close(b);
    // Two files made from the same base name must still get different names.
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), dir.Path());
    EXPECT_TRUE(
        fs::path(first).filename().string().starts_with("take1.wav." + std::to_string(::getpid()) + "."));
    EXPECT_EQ(ModeOf(first), 0600u);
    long pid = 0;
    EXPECT_TRUE(IsTempFileName(first, pid));
    EXPECT_EQ(pid, ::getpid());

    std::string untouched = "unchanged";
    // On failure the result is negative and the output name is left untouched.
    EXPECT_LT(CreateTempFile(dir.File("missing"), "w", untouched), 0);
    EXPECT_EQ(untouched, "unchanged");
}

TEST(TempFiles, OnlyTheirOwnFormCountsAsATemporaryName)
{
    struct Case {
        const char* name;
        long pid; ///< 0: not a temporary name
    };
    // The accepted form is base.pid.random.tmp: the base is nonempty and may contain dots, the
    // process id is a positive decimal number, and the random part has six characters, going by
    // the cases. Any other shape is rejected and leaves pid at 0.
    const Case cases[] = {
        { "take1.wav.4242.Ab3xYz.tmp", 4242 },
        { "/some/folder/w.7.abcdef.tmp", 7 },
        { "TAKE1-3f0c9d8e2a4b7c61.SDD.99.Q1w2E3.tmp", 99 },
        { "take1.wav", 0 },
        { "take1.wav.4242.Ab3xYz.tm", 0 },
        { "take1.wav.4242.Ab3.tmp", 0 },
        { "take1.wav.42x.Ab3xYz.tmp", 0 },
        { "take1.wav.-42.Ab3xYz.tmp", 0 },
        { "take1.wav.0.Ab3xYz.tmp", 0 },
        { "take1.wav..Ab3xYz.tmp", 0 },
        { "4242.Ab3xYz.tmp", 0 },
    };
    for (const Case& c : cases) {
        long pid = 0;
        EXPECT_EQ(IsTempFileName(c.name, pid), c.pid != 0) << c.name;
        EXPECT_EQ(pid, c.pid) << c.name;
    }
}

TEST(TempFiles, ThoseOfEndedProcessesAreRemovedAtStart)
{
    test::TempDir dir;
    const std::string ended = std::to_string(EndedProcessId());
    const std::string self = std::to_string(::getpid());
    // Only the two files of the ended process are stale. The files of this process and of process
    // 1 stay, because those processes are running. keep.wav and a folder with a temporary name
    // stay as well.
    for (const std::string& name : std::vector<std::string> { "take1.wav." + ended + ".Ab3xYz.tmp",
             "w." + ended + ".abcdef.tmp", "w." + self + ".abcdef.tmp", "w.1.abcdef.tmp", "keep.wav" })
        test::WriteBytes(dir.File(name), { 1 });
    fs::create_directory(dir.File("folder." + ended + ".abcdef.tmp"));

    // The result is the number of files removed.
    EXPECT_EQ(RemoveStaleTempFiles(dir.Path().string()), 2);
    std::vector<std::string> kept { "folder." + ended + ".abcdef.tmp", "keep.wav",
        "w." + self + ".abcdef.tmp", "w.1.abcdef.tmp" };
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(test::FileNamesIn(dir.Path()), kept)
        << "this process's files, a running process's (1) and everything else stay";

    // With no argument, RemoveStaleTempFiles cleans the user's cache folder, here
    // XDG_CACHE_HOME/tapedeck.
    const ScopedEnv xdg("XDG_CACHE_HOME", dir.Path().string());
    fs::create_directory(dir.File("tapedeck"));
    test::WriteBytes(dir.File("tapedeck/w." + ended + ".abcdef.tmp"), { 1 });
    EXPECT_EQ(RemoveStaleTempFiles(), 1);
    EXPECT_TRUE(fs::is_empty(dir.File("tapedeck")));
}

} // namespace
} // namespace vx
