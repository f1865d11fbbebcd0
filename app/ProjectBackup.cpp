/*
 * Prepares a backup of a project file before a save replaces it, and puts that backup under the
 * backup's name only when Commit is called. The constructor first tries a hard link under a random
 * hidden name beside the backup. If no link can be made, it streams the project into a TVxSafeFile
 * instead. Commit either commits that safe file durably or renames the link over the backup's
 * name. The destructor unlinks any recorded link name, so a link left by a skipped or failed
 * Commit disappears and the old backup stays. Every failure throws EVxProjectError through
 * BackupFailed.
 */
#include "app/ProjectBackup.h"

#include "app/LoadSave.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void BackupFailed(const std::string& backup, const std::string& reason)
{
    throw EVxProjectError("Unable to keep the backup copy \"" + backup + "\": " + reason);
}

/// A name beside `target` that no file has yet, probably: "." + its name + "." + a random suffix.
std::string UnusedNameBeside(const fs::path& target, std::mt19937_64& random)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string leaf(1, '.');
    leaf.append(target.filename().string());
    leaf.push_back('.');
    for (int i = 0; i < 12; ++i)
        leaf.push_back(kDigits[random() & 15]);
    return (target.parent_path() / leaf).string();
}

} // namespace

TVxBackupCopy::TVxBackupCopy(const std::string& project, std::string backup)
    : m_backup(std::move(backup))
{
    // When the backup already is the project's file, neither a link nor a copy is recorded, so
    // Commit and the destructor both do nothing.
    if (IsSameFile(project, m_backup))
        return;
    // Link returns false for any error other than a name collision, for example a file system
    // without hard links. The real copy is then made, and it throws on failure.
    if (!Link(project))
        Copy(project);
}

TVxBackupCopy::~TVxBackupCopy()
{
    // Before Commit this removes the prepared link. After a successful rename the name no longer
    // exists, and the failing unlink is ignored.
    if (!m_linkName.empty())
        ::unlink(m_linkName.c_str());
}

bool TVxBackupCopy::Link(const std::string& project)
{
    // Seeded once per object, so each attempt below draws a fresh 12-digit hexadecimal suffix.
    std::mt19937_64 random(std::random_device {}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = UnusedNameBeside(m_backup, random);
        // With AT_SYMLINK_FOLLOW, a project path that is a symbolic link gets its target file
        // linked, not the link itself.
        if (::linkat(AT_FDCWD, project.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_linkName = std::move(name);
            return true;
        }
        // Only EEXIST, meaning the random name is taken, leads to a retry. Any other error, or 100
        // collisions in a row, sends the caller to Copy.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void TVxBackupCopy::Copy(const std::string& project)
{
    // Setting m_copy tells Commit to commit this file rather than rename a link.
    m_copy = std::make_unique<TVxSafeFile>(m_backup);
    if (!m_copy->IsOpen())
        BackupFailed(m_backup, m_copy->ErrorText());
    const int from = ::open(project.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        BackupFailed(m_backup, std::strerror(errno));
    // The file is copied in 64 KiB chunks, and `offset` places each chunk right after the previous
    // one.
    std::vector<char> buffer(65536);
    std::int64_t offset = 0;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        // An interrupted read is retried; nothing was consumed, so the position is unchanged.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // errno is saved first because close may overwrite it.
            const int error = errno;
            ::close(from);
            BackupFailed(m_backup, std::strerror(error));
        }
        if (got == 0)
            break;
        if (!m_copy->Write(offset, buffer.data(), static_cast<std::size_t>(got))) {
            ::close(from);
            BackupFailed(m_backup, m_copy->ErrorText());
        }
        offset += got;
    }
    ::close(from);
}

void TVxBackupCopy::Commit()
{
    if (m_copy) {
        if (!m_copy->Commit(TVxFileSync::Durable))
            BackupFailed(m_backup, m_copy->ErrorText());
        return;
    }
    // Empty here means the same-file case, where there is nothing to put in place.
    if (m_linkName.empty())
        return;
    // rename replaces the old backup in one step, so the backup's name always holds either the old
    // or the new copy.
    if (::rename(m_linkName.c_str(), m_backup.c_str()) != 0)
        BackupFailed(m_backup, std::strerror(errno));
    // Had the backup become the same file meanwhile, the rename did nothing; the destructor then
    // removes the second name, which otherwise no longer exists.
}

} // namespace vx
