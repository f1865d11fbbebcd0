#pragma once
// Finding the files that documents name. Project and region files store the paths of wave files as
// they were when written, often on another system ("C:\MUSIC\TAKE1.WAV" from Windows, in its 8-bit
// code page). A stored path that no longer leads to a file is looked for beside the document:
//
//   1. the stored path (a relative one taken relative to the document's folder);
//   2. its bare file name (the text after the last "/" or "\") in the document's folder;
//   3. a bare name that is not UTF-8 converted from Windows code page 1252 ("Caf\xe9.wav" finds
//      "Café.wav");
//   4. either of those without regard to letter case, when exactly one file of the folder matches
//      ("TAKE1.WAV" finds "take1.wav"; with both "take1.wav" and "Take1.wav" present nothing is
//      found, since guessing could open the wrong take).
//
// Only regular files count (symbolic links followed). Letter case is compared as the C.UTF-8
// locale folds it (every script, not only ASCII); bytes that are not UTF-8 are compared exactly.
//
// Threads: an object is used by one thread; the free functions may be called from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx {

/// The file name after the last '/' or '\' of a stored path (documents written on Windows use
/// '\'); the whole text when it has neither.
std::string_view BareFileName(std::string_view storedName) noexcept;

/// Looks for the files a document in one folder names, as the notes above say. The folder is
/// listed once, the first time a name has to be matched without regard to case, so that a project
/// of many moved samples reads its folder only once.
class TVxStoredFileFinder {
public:
    explicit TVxStoredFileFinder(std::filesystem::path documentFolder);

    /// The regular file `storedName` refers to; nothing when the name is empty or no file is found.
    std::optional<std::string> Find(const std::string& storedName);

private:
    std::optional<std::string> FindIgnoringCase(const std::vector<std::string>& names);

    std::filesystem::path m_folder;
    /// The folder's regular files by case-folded name; made on first use.
    std::optional<std::unordered_map<std::string, std::vector<std::string>>> m_byFoldedName;
};

/// TVxStoredFileFinder(documentFolder).Find(storedName).
std::optional<std::string> FindStoredFile(
    const std::string& storedName, const std::filesystem::path& documentFolder);

} // namespace vx
