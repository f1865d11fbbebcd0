/*
 * Replaces a file through a temporary file beside it. The constructor resolves the target, refuses
 * an existing target that is not a regular file, and creates the temporary file. Write, or an
 * outside writer taken over by AdoptTempFile, fills that file, and Commit renames it over the
 * target. Every failing step goes through Fail, which keeps errno for Error and ErrorText. The
 * destructor removes the temporary file unless the rename happened.
 */
#include "core/VxSafeFile.h"

#include "core/VxUserFiles.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vx {

namespace {

/// The process's file creation mask, read without changing it (umask() would, for every thread).
mode_t ProcessUmask()
{
    // Reading the status text leaves the mask untouched. The digits after "Umask:" are octal, so
    // "Umask:\t0022" gives 022.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("Umask:"))
            continue;
        std::string_view digits = std::string_view(line).substr(6);
        while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
            digits.remove_prefix(1);
        unsigned mask = 0;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), mask, 8).ec == std::errc())
            return static_cast<mode_t>(mask & 0777);
    }
    return 022;
}

/// The file a write replaces: a symbolic link is followed, so the link stays and its file changes.
std::string ResolveTarget(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Only a path that is itself a link is resolved. When resolving fails, the path is used as
    // given.
    if (fs::is_symlink(path, error)) {
        const fs::path resolved = fs::weakly_canonical(path, error);
        if (!error)
            return resolved.string();
    }
    return path;
}

void SyncFolder(const std::string& target)
{
    const std::string folder = std::filesystem::path(target).parent_path().string();
    // A bare file name has an empty parent, which stands for the current folder. Failures are
    // ignored because the renamed file is already in place.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

TVxSafeFile::TVxSafeFile(const std::string& target)
    : m_target(ResolveTarget(target))
{
    struct stat status { };
    // A target that does not exist yet is accepted, since stat fails here. m_notRegular makes
    // ErrorText name the kind of file instead of the errno text.
    if (::stat(m_target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        m_notRegular = true;
        Fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
        return;
    }
    const std::filesystem::path path(m_target);
    m_fd = CreateTempFile(path.parent_path().string(), path.filename().string(), m_tempName);
    if (m_fd < 0)
        Fail(errno);
}

TVxSafeFile::~TVxSafeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_tempName.empty())
        ::unlink(m_tempName.c_str());
}

bool TVxSafeFile::AdoptTempFile()
{
    if (m_fd < 0)
        return Fail(EBADF);
    // O_NOFOLLOW refuses a link under the temporary name, and fstat checks the opened descriptor
    // itself, so the file checked is the file kept. The old descriptor is closed only after the
    // new one passed.
    const int fd = ::open(m_tempName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Fail(errno);
    struct stat status { };
    const int error = ::fstat(fd, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : EINVAL;
    if (error != 0) {
        ::close(fd);
        return Fail(error);
    }
    ::close(std::exchange(m_fd, fd));
    return true;
}

bool TVxSafeFile::Write(std::int64_t offset, const void* bytes, std::size_t size)
{
    if (m_fd < 0)
        return Fail(EBADF);
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        // Each pass continues where a short write stopped: of 10 bytes, if pwrite takes 4, the
        // next call writes 6 bytes at offset + 4.
        const auto at = static_cast<off_t>(offset + static_cast<std::int64_t>(done));
        const ssize_t n = ::pwrite(m_fd, p + done, size - done, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(errno);
        // A write of zero bytes is reported as ENOSPC so the loop cannot spin.
        if (n == 0)
            return Fail(ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TVxSafeFile::Commit(TVxFileSync sync)
{
    if (m_fd < 0)
        return Fail(EBADF);
    struct stat status { };
    const bool replacing = ::stat(m_target.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    // Permission bits, set-id and sticky bits included, come from the file being replaced. A new
    // file under umask 022 gets 0666 & ~022 = 0644.
    const mode_t mode = replacing ? status.st_mode & 07777 : 0666 & ~ProcessUmask();
    if (::fchmod(m_fd, mode) != 0 || (sync == TVxFileSync::Durable && ::fsync(m_fd) != 0))
        return Fail(errno);
    // A delayed write error may show only when the file is closed.
    if (::close(std::exchange(m_fd, -1)) != 0)
        return Fail(errno);
    // m_fd is already -1 even if close failed, so the destructor does not close it again. After a
    // failed rename the destructor removes the temporary file.
    if (std::rename(m_tempName.c_str(), m_target.c_str()) != 0)
        return Fail(errno);
    m_committed = true;
    if (sync == TVxFileSync::Durable)
        SyncFolder(m_target);
    return true;
}

std::string TVxSafeFile::ErrorText() const
{
    if (m_notRegular)
        return "not a regular file";
    return m_error ? std::string(std::strerror(m_error)) : std::string();
}

bool TVxSafeFile::Fail(int error) noexcept
{
    m_error = error;
    return false;
}

TVxEarlyWriteBack::TVxEarlyWriteBack(const std::string& path)
    : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
}

TVxEarlyWriteBack::~TVxEarlyWriteBack()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TVxEarlyWriteBack::Written(std::int64_t bytes) noexcept
{
    // Write-back starts only once kStretch (8 MiB) more bytes have arrived. A call at 5 MiB does
    // nothing; one at 9 MiB starts it and sets m_started to 9 MiB. Offset and length 0 cover the
    // whole file. A file that failed to open makes every call do nothing.
    if (m_fd < 0 || bytes - m_started < kStretch)
        return;
    m_started = bytes;
    ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE); // only starts the writing
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat first { };
    struct stat second { };
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

} // namespace vx
