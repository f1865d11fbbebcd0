#pragma once
// The list of recently used project files, most recent first, kept in the per-user configuration
// INI ($XDG_CONFIG_HOME/tapedeck/tapedeck.ini), section "Reopen": "Count" and "Item1", "Item2", ...
//
// A path is kept as the bytes it was given (a name that is not UTF-8 reopens the same file); the
// menu shows MenuCaption (DisplayText.h) of it. Adding a file reads the list from the file again (another
// running program may have changed it), removes the same name (exact comparison), drops the last entry when
// the list then holds kMaxItems or more, puts the name in front and writes "Count" and the items
// back; higher items of a longer earlier list are left in the file. The file is written beside and
// renamed over the old one.
//
// Threads: the main thread.

#include <string>
#include <string_view>
#include <vector>

namespace vx {

/// The recent-file INI in the per-user configuration folder (created when missing); empty when
/// there is no such folder.
std::string RecentFilesIniPath();

class TRecentFiles {
public:
    /// Most entries the list keeps.
    static constexpr int kMaxItems = 20;
    inline static const char* const kSection = "Reopen";

    /// The list kept in `iniPath` (empty path: a list that is never stored). Reads it.
    explicit TRecentFiles(std::string iniPath);

    const std::vector<std::string>& Items() const noexcept { return m_items; }
    /// Reads the list again. A missing, unreadable or damaged file gives an empty list; at most
    /// kMaxItems entries are read, and empty items are skipped.
    void Load();
    /// Puts `fileName` in front (see above) and writes the list. EVxIniError when the file cannot
    /// be written; the list in memory has the name in front all the same.
    void Add(const std::string& name);

private:
    std::string m_iniPath;
    std::vector<std::string> m_items;
};

} // namespace vx
