/*
 * Keeps the recent-project list in memory and in the per-user INI file. Add reloads the list from
 * the file, reorders it in memory, and writes it back through the same INI document that was read,
 * so other sections and keys survive. An empty INI path keeps the list in memory only.
 */
#include "app/RecentFiles.h"

#include "core/VxIniFile.h"
#include "core/VxUserFiles.h"

#include <algorithm>
#include <filesystem>

namespace vx {

namespace {

std::string ItemKey(int index)
{
    return "Item" + std::to_string(index);
}

TVxIniFile ReadDocument(const std::string& path)
{
    try {
        // A missing file reads as empty, and a damaged one's EVxIniError is turned into an empty
        // document too.
        return TVxIniFile::FromFile(path, TVxMissingFile::Empty);
    } catch (const EVxIniError&) {
        return {};
    }
}

} // namespace

std::string RecentFilesIniPath()
{
    const std::string folder = UserConfigFolder();
    return folder.empty() ? std::string {} : (std::filesystem::path(folder) / "tapedeck.ini").string();
}

TRecentFiles::TRecentFiles(std::string iniPath)
    : m_iniPath(std::move(iniPath))
{
    Load();
}

void TRecentFiles::Load()
{
    m_items.clear();
    if (m_iniPath.empty())
        return;
    const TVxIniFile document = ReadDocument(m_iniPath);
    // Example: Count 25 reads Item1 to Item20, and a negative Count reads nothing.
    const int count = std::clamp(document.ReadInteger(kSection, "Count", 0), 0, kMaxItems);
    for (int i = 1; i <= count; ++i)
        if (std::string item = document.ReadString(kSection, ItemKey(i)); !item.empty())
            m_items.push_back(std::move(item));
}

void TRecentFiles::Add(const std::string& name)
{
    // The name may be one of our own items, which loading and erasing move or free.
    const std::string fileName = name;
    Load();
    std::erase(m_items, fileName);
    // Example: 20 items plus a new name keep 19, then insert the new one in front, 20 in all. A
    // name already present was erased above, so it is not counted twice.
    if (static_cast<int>(m_items.size()) >= kMaxItems)
        m_items.resize(kMaxItems - 1);
    m_items.insert(m_items.begin(), fileName);
    if (m_iniPath.empty())
        return;
    TVxIniFile document = ReadDocument(m_iniPath);
    // A name that would read back as another is kept in memory only.
    const auto stored = std::count_if(
        m_items.begin(), m_items.end(), [](const std::string& item) { return IniValueReadsBack(item); });
    document.WriteInteger(kSection, "Count", static_cast<std::int32_t>(stored));
    int index = 0;
    for (const std::string& item : m_items)
        if (IniValueReadsBack(item))
            document.WriteString(kSection, ItemKey(++index), item);
    document.SaveToFile(m_iniPath);
}

} // namespace vx
