#include "core/VxUserFiles.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kRandomChars = 6; // the XXXXXX of mkostemps
/// Longest stem kept in a temporary name, so that the name stays within what file systems allow
/// (255 bytes) after the process id and the random part are added.
constexpr std::size_t kMaxStem = 200;

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return entry->pw_dir;
    return {};
}

/// True when `folder` is a folder (symbolic links followed) that belongs to the user.
bool IsOwnFolder(const std::string& folder)
{
    struct stat status { };
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

/// The XDG base folder `variable` names when it is an absolute path that is the user's folder or
/// does not exist yet; empty otherwise.
std::string XdgBaseFolder(const char* variable)
{
    const char* base = std::getenv(variable);
    if (!base || *base != '/')
        return {};
    struct stat status { };
    if (::stat(base, &status) != 0)
        return errno == ENOENT ? base : std::string();
    return IsOwnFolder(base) ? base : std::string();
}

/// "tapedeck" in the XDG base folder `variable`, else in ~/`homeFallback`; empty without a home.
std::string UserFolderName(const char* variable, const char* homeFallback)
{
    if (const std::string base = XdgBaseFolder(variable); !base.empty())
        return (fs::path(base) / "tapedeck").string();
    if (const std::string home = HomeFolder(); !home.empty())
        return (fs::path(home) / homeFallback / "tapedeck").string();
    return {};
}

/// Makes `folder` and its missing parents with mode 0700 (before the umask).
bool MakeFolders(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    if (folder.has_parent_path() && folder.parent_path() != folder && !MakeFolders(folder.parent_path()))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

/// `folder`, made (mode 0700) when missing; empty when it is not a folder of the user's.
std::string OwnFolder(const std::string& folder)
{
    if (folder.empty() || !MakeFolders(folder) || !IsOwnFolder(folder))
        return {};
    struct stat status { };
    if (::stat(folder.c_str(), &status) == 0 && (status.st_mode & 077) != 0)
        ::chmod(folder.c_str(), 0700);
    return folder;
}

bool ProcessRuns(long pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

} // namespace

std::string UserCacheFolderName()
{
    return UserFolderName("XDG_CACHE_HOME", ".cache");
}

std::string UserCacheFolder()
{
    return OwnFolder(UserCacheFolderName());
}

std::string UserConfigFolder()
{
    return OwnFolder(UserFolderName("XDG_CONFIG_HOME", ".config"));
}

int CreateTempFile(const std::string& folder, std::string_view stem, std::string& name)
{
    const fs::path base = folder.empty() ? fs::path(".") : fs::path(folder);
    const std::string leaf = std::string(stem.substr(0, kMaxStem)) + "." + std::to_string(::getpid()) + "."
        + std::string(kRandomChars, 'X') + std::string(kTempSuffix);
    std::string pattern = (base / leaf).string();
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(kTempSuffix.size()), O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::error_code error;
    const fs::path full = fs::absolute(pattern, error);
    name = error ? pattern : full.lexically_normal().string();
    return fd;
}

bool IsTempFileName(std::string_view fileName, long& pid)
{
    if (const auto slash = fileName.rfind('/'); slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    if (!fileName.ends_with(kTempSuffix))
        return false;
    fileName.remove_suffix(kTempSuffix.size());
    if (fileName.size() < kRandomChars + 1 || fileName[fileName.size() - kRandomChars - 1] != '.')
        return false;
    fileName.remove_suffix(kRandomChars + 1);
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view digits = fileName.substr(dot + 1);
    long value = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size() || value <= 0)
        return false;
    pid = value;
    return true;
}

int RemoveStaleTempFiles(const std::string& folder)
{
    if (folder.empty())
        return 0;
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        long pid = 0;
        struct stat status { };
        const std::string path = it->path().string();
        if (!IsTempFileName(path, pid) || pid == ::getpid() || ProcessRuns(pid))
            continue;
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
            && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

int RemoveStaleTempFiles()
{
    const std::string folder = UserCacheFolderName();
    return IsOwnFolder(folder) ? RemoveStaleTempFiles(folder) : 0;
}

} // namespace vx
