/*
 * Resolves a path stored in a document to an existing regular file. It tries the stored path, then
 * the bare name and its code page 1252 reading beside the document, then a case-insensitive match
 * against a folded-name map. Each finder builds that map on first need and keeps it.
 * FindStoredFile makes a new finder on each call.
 */
#include "core/VxStoredFile.h"

#include "core/VxText.h"

#include <algorithm>
#include <locale.h>
#include <wctype.h>

namespace vx {
namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

/// The C.UTF-8 locale for case folding; null where the system lacks it (ASCII folding then).
locale_t FoldingLocale()
{
    // The static is initialised once, even when threads race to the first call.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

char32_t FoldCase(char32_t code)
{
    // ASCII is folded by hand, so plain names fold the same with or without the locale.
    if (code < 0x80)
        return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
    const locale_t locale = FoldingLocale();
    return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale)) : code;
}

/// `name` with every letter in lower case; a name that is not UTF-8 has only its ASCII letters
/// folded.
std::string FoldedName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    if (!IsValidUtf8(name)) {
        // The name has no valid sequences to decode, so it is folded byte by byte.
        for (const char c : name)
            out += static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
        return out;
    }
    // The name is valid UTF-8 here, so every length is at least 1 and the loop advances.
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = Utf8SequenceLength(name, i);
        AppendUtf8(out, FoldCase(DecodeUtf8(name, i, length)));
        i += length;
    }
    return out;
}

} // namespace

std::string_view BareFileName(std::string_view storedName) noexcept
{
    // "C:\MUSIC\TAKE1.WAV" gives "TAKE1.WAV". A path ending in a separator gives an empty name.
    const auto separator = storedName.find_last_of("/\\");
    return separator == std::string_view::npos ? storedName : storedName.substr(separator + 1);
}

TVxStoredFileFinder::TVxStoredFileFinder(fs::path documentFolder)
    : m_folder(std::move(documentFolder))
{
}

std::optional<std::string> TVxStoredFileFinder::Find(const std::string& storedName)
{
    if (storedName.empty())
        return std::nullopt;
    const fs::path stored(storedName);
    const fs::path direct = stored.is_absolute() ? stored : m_folder / stored;
    if (IsRegularFile(direct))
        return direct.string();
    const std::string_view bare = BareFileName(storedName);
    // An empty name, "." or ".." would name a folder, not a file.
    if (bare.empty() || bare == "." || bare == "..")
        return std::nullopt;
    std::vector<std::string> names { std::string(bare) };
    if (!IsValidUtf8(bare))
        names.push_back(Cp1252ToUtf8(bare));
    for (const std::string& name : names)
        if (const fs::path beside = m_folder / name; IsRegularFile(beside))
            return beside.string();
    return FindIgnoringCase(names);
}

std::optional<std::string> TVxStoredFileFinder::FindIgnoringCase(const std::vector<std::string>& names)
{
    if (!m_byFoldedName) {
        m_byFoldedName.emplace();
        std::error_code error;
        // A listing error ends the listing early. The partial map is kept and not rebuilt.
        for (fs::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (IsRegularFile(it->path()))
                (*m_byFoldedName)[FoldedName(name)].push_back(it->path().string());
        }
    }
    std::vector<std::string> matches;
    // A file reached through both names counts once. With "take1.wav" and "Take1.wav" both under
    // "take1.wav", the two matches give no answer.
    for (const std::string& name : names) {
        const auto found = m_byFoldedName->find(FoldedName(name));
        if (found == m_byFoldedName->end())
            continue;
        for (const std::string& path : found->second)
            if (std::find(matches.begin(), matches.end(), path) == matches.end())
                matches.push_back(path);
    }
    if (matches.size() != 1)
        return std::nullopt;
    return matches.front();
}

std::optional<std::string> FindStoredFile(const std::string& storedName, const fs::path& documentFolder)
{
    return TVxStoredFileFinder(documentFolder).Find(storedName);
}

} // namespace vx
