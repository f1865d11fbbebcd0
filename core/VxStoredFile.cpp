#include "core/VxStoredFile.h"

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

std::size_t Utf8SequenceLength(unsigned char lead) noexcept
{
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xE)
        return 3;
    if ((lead >> 3) == 0x1E)
        return 4;
    return 0;
}

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

/// The C.UTF-8 locale for case folding; null where the system lacks it (ASCII folding then).
locale_t FoldingLocale()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

char32_t FoldCase(char32_t code)
{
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
        for (const char c : name)
            out += static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
        return out;
    }
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const std::size_t length = Utf8SequenceLength(lead);
        char32_t code = length == 1 ? char32_t { lead } : static_cast<char32_t>(lead & (0x7Fu >> length));
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
        AppendUtf8(out, FoldCase(code));
        i += length;
    }
    return out;
}

} // namespace

std::string_view BareFileName(std::string_view storedName) noexcept
{
    const auto separator = storedName.find_last_of("/\\");
    return separator == std::string_view::npos ? storedName : storedName.substr(separator + 1);
}

bool IsValidUtf8(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(text[i]));
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::string Cp1252ToUtf8(std::string_view text)
{
    // 0x80 .. 0x9F; 0 where the code page has no character (kept as U+0080 .. U+009F).
    static constexpr char16_t kHigh[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
        0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
        0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178 };
    std::string out;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        char32_t code = c;
        if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] != 0)
            code = kHigh[c - 0x80];
        AppendUtf8(out, code);
    }
    return out;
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
        for (fs::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (IsRegularFile(it->path()))
                (*m_byFoldedName)[FoldedName(name)].push_back(it->path().string());
        }
    }
    std::vector<std::string> matches;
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
