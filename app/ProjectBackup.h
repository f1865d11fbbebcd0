#pragma once
// The backup copy (".~mf") that a project save keeps of the version it replaces. A save prepares
// the copy before the new project goes in place and puts it under the backup's name only after:
//
//     TVxBackupCopy backup(project, ProjectBackupName(project));   // EVxProjectError on failure
//     ... rename the new project over `project` ...
//     backup.Commit();
//     // destroyed without Commit: the prepared copy is removed, the old backup stays
//
// so that a save that fails at any step leaves both the project and its backup as they were. The
// copy is a second name of the project's file (a hard link) where the file system has them, which
// costs nothing; elsewhere a real copy, flushed to disk. A backup that already is the project's
// file (a save interrupted between making the link and renaming it leaves that) needs nothing:
// once the new project is renamed over its name, the backup holds the old version.
//
// Threads: one object on one thread.

#include "core/VxSafeFile.h"

#include <memory>
#include <string>

namespace vx {

class TVxBackupCopy {
public:
    /// Prepares the backup copy `backup` of the file `project` (symbolic links followed) beside
    /// `backup`, under a temporary name. Throws EVxProjectError naming the backup and the reason.
    TVxBackupCopy(const std::string& project, std::string backup);
    /// Removes the prepared copy unless Commit succeeded.
    ~TVxBackupCopy();
    TVxBackupCopy(const TVxBackupCopy&) = delete;
    TVxBackupCopy& operator=(const TVxBackupCopy&) = delete;

    /// Puts the prepared copy in place under the backup's name. Throws EVxProjectError when that
    /// fails; the old backup then stays and the prepared copy is removed.
    void Commit();

private:
    bool Link(const std::string& project);
    void Copy(const std::string& project);

    std::string m_backup;
    std::string m_linkName; ///< the hard link made beside the backup; empty for none
    std::unique_ptr<TVxSafeFile> m_copy; ///< the copy where no link could be made
};

} // namespace vx
