#pragma once
// Where the program keeps files of its own, and the temporary files it makes.
//
// Design notes
// - One per-user cache folder holds the program's own files: temporary waves, the Cutter's clip and
//   undo files, and the peak files of waves whose folders cannot take them. It is
//   $XDG_CACHE_HOME/tapedeck when XDG_CACHE_HOME is an absolute path of a folder that belongs to
//   the user (or does not exist yet), else ~/.cache/tapedeck; it is made with mode 0700 and used
//   only while it is a folder that belongs to the user. There is never a fall-back to a shared
//   temporary folder, where other users could see, replace or plant files.
// - Temporary files are created exclusively (never an existing file reused) with mode 0600, and
//   carry the id of the process that made them: "<stem>.<pid>.<6 random characters>.tmp". A file
//   of that form whose process no longer runs was left by a crash; RemoveStaleTempFiles, called
//   by the program and tapedeck-cli at start-up, removes those in the cache folder.
//
// Threads: any thread; the functions keep no state of their own.

#include <string>
#include <string_view>

namespace vx {

/// The name of the per-user cache folder (see the design notes) without creating or checking it;
/// empty when the user has no home folder.
std::string UserCacheFolderName();

/// The per-user cache folder, made (mode 0700) when missing; empty when it cannot be had: no home
/// folder, no permission, or something in its place that is not a folder of the user's.
std::string UserCacheFolder();

/// The per-user settings folder, $XDG_CONFIG_HOME/tapedeck (else ~/.config/tapedeck), made and
/// checked as UserCacheFolder does; empty when it cannot be had.
std::string UserConfigFolder();

/// Creates a new empty file "<stem>.<pid>.XXXXXX.tmp" in `folder` ("." when empty), exclusively,
/// with mode 0600 and close-on-exec. Returns its open descriptor, which the caller closes, and puts
/// its full name into `name`; -1 (errno tells why, `name` unchanged) when it cannot be made.
int CreateTempFile(const std::string& folder, std::string_view stem, std::string& name);

/// True when `fileName` (a name or a path) has the form CreateTempFile gives; its process id is
/// then put into `pid`.
bool IsTempFileName(std::string_view fileName, long& pid);

/// Removes the temporary files (CreateTempFile's form) in `folder` that belong to the user and
/// whose process no longer runs. Returns how many were removed.
int RemoveStaleTempFiles(const std::string& folder);
/// The same for the user's cache folder: call it once at start-up.
int RemoveStaleTempFiles();

} // namespace vx
