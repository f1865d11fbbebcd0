#pragma once
// Replacing a file without ever losing it: the new content is written beside the target under a
// temporary name and renamed over the target only when complete, so a failed or cancelled write
// leaves the old file as it was and nobody ever finds a half-written file under the target's name.
// Projects, INI files, saved and exported waves and display data files are all written this way.
//
//     TVxSafeFile file(target);            // creates the temporary file, or fails (Error())
//     file.Write(0, bytes, size);          // or reopen TempName() with a writer of one's own
//     if (!file.Commit(TVxFileSync::Durable)) ...
//     // destroyed without a successful Commit: the temporary file is removed
//
// - The target. A symbolic link is followed: the file it names is replaced and the link stays. A
//   target that exists but is not a regular file (a folder, a device, a pipe) is refused.
// - The temporary file is created exclusively (never an existing file reused) with mode 0600 in
//   the target's folder, named after the target and the process ("take1.wav.4242.Ab3xYz.tmp",
//   VxUserFiles.h). Commit gives it the
//   replaced file's permission bits, else 0666 less the process's umask, as a new file would get.
// - Threads: an object is used by one thread; objects on different threads do not meet. The umask
//   is read without changing it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

/// What Commit does to make the new file survive a crash.
enum class TVxFileSync {
    /// The file is flushed to disk before the rename and the folder after it: after a crash the
    /// target is the old file or the whole new one.
    Durable,
    /// No flush; the system writes the file back in its own time. For caches that are checked when
    /// read, and for large media files whose writers put speed first (a crash right after the
    /// rename may leave the target short).
    Lazy,
};

class TVxSafeFile {
public:
    /// Resolves `target` and creates the temporary file beside it. Check IsOpen(): on failure the
    /// reason is in Error() and nothing was created.
    explicit TVxSafeFile(const std::string& target);
    /// Removes the temporary file unless Commit succeeded.
    ~TVxSafeFile();
    TVxSafeFile(const TVxSafeFile&) = delete;
    TVxSafeFile& operator=(const TVxSafeFile&) = delete;

    /// True while the temporary file is open for writing (from a successful construction to Commit).
    bool IsOpen() const noexcept { return m_fd >= 0; }
    /// The file that is replaced (symbolic links followed).
    const std::string& Target() const noexcept { return m_target; }
    /// Full name of the temporary file; empty when it could not be made. A writer of its own may
    /// open it by this name (without O_EXCL) while the object is open.
    const std::string& TempName() const noexcept { return m_tempName; }

    /// Takes over the file found under TempName() now, for a writer of its own that made the
    /// temporary file anew under that name (a wave writer creates its file afresh): Commit then
    /// flushes and renames that file. False (reason in Error()) when it is not a regular file or
    /// cannot be opened; the object then stays open on the file it had.
    bool AdoptTempFile();
    /// Writes all of `size` bytes of `bytes` at byte `offset` of the temporary file; false (reason
    /// in Error()) when not open or the write failed.
    bool Write(std::int64_t offset, const void* bytes, std::size_t size);
    /// Gives the temporary file its final mode, flushes it as `sync` asks, closes it and renames it
    /// over the target. False when any step failed (reason in Error()): the target is then as it
    /// was and the temporary file is removed on destruction. A failed flush of the folder after the
    /// rename is not reported: the file is in place by then.
    bool Commit(TVxFileSync sync = TVxFileSync::Durable);

    /// errno of the last failure, 0 for none.
    int Error() const noexcept { return m_error; }
    /// The last failure as text ("not a regular file" for a target of the wrong kind, otherwise
    /// the system's text of Error()); empty for none.
    std::string ErrorText() const;

private:
    bool Fail(int error) noexcept;

    std::string m_target;
    std::string m_tempName;
    int m_fd = -1;
    int m_error = 0;
    bool m_notRegular = false;
    bool m_committed = false;
};

/// Starts writing a file that is being written out to disk while the writing goes on, a stretch at a
/// time, so that the flush before it is renamed into place (TVxFileSync::Durable) has little left
/// to wait for. Opens the file by name, so it follows a writer that made the file anew.
class TVxEarlyWriteBack {
public:
    explicit TVxEarlyWriteBack(const std::string& path);
    ~TVxEarlyWriteBack();
    TVxEarlyWriteBack(const TVxEarlyWriteBack&) = delete;
    TVxEarlyWriteBack& operator=(const TVxEarlyWriteBack&) = delete;

    /// `bytes` have been written so far; starts the write-back of each new stretch. Never fails:
    /// a write error shows at the flush.
    void Written(std::int64_t bytes) noexcept;

private:
    static constexpr std::int64_t kStretch = 8 << 20;
    int m_fd;
    std::int64_t m_started = 0;
};

/// True when `a` and `b` name the same existing file: the same device and inode, whatever the
/// spelling of the paths, symbolic links followed. Names are not enough to protect a file: a link,
/// a hard link or "dir/../name" reach it under another name.
bool IsSameFile(const std::string& a, const std::string& b);

} // namespace vx
