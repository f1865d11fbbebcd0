// Feeds arbitrary text to the INI reader, then checks that what it writes back reads the same: the
// same sections, keys and values, and the same text when written again. A few edits go through the
// same check, so that no value written can break the file.
#include "core/VxIniFile.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using vx::fuzz::Require;

void RequireSameContent(const vx::TVxIniFile& a, const vx::TVxIniFile& b)
{
    const auto sections = a.SectionNames();
    Require(sections == b.SectionNames());
    for (const auto& section : sections) {
        const auto keys = a.KeyNames(section);
        Require(keys == b.KeyNames(section));
        for (const auto& key : keys)
            Require(a.ReadString(section, key) == b.ReadString(section, key));
    }
}

void RequireStableRoundTrip(const vx::TVxIniFile& document)
{
    const std::string text = document.ToText();
    const auto reread = vx::TVxIniFile::FromText(text);
    RequireSameContent(document, reread);
    Require(reread.ToText() == text);
}

/// `text` with every CRLF and lone CR made an LF: what a text field gives back.
std::string WithLfBreaks(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        result += text[i] == '\r' ? '\n' : text[i];
    }
    return result;
}

bool HasOuterBlanks(std::string_view text)
{
    const std::string_view blanks = " \t";
    return !text.empty()
        && (blanks.find(text.front()) != blanks.npos || blanks.find(text.back()) != blanks.npos);
}

void Edit(vx::TVxIniFile& document, std::string_view value)
{
    Require(vx::DecodeTextField(vx::EncodeTextField(value)) == WithLfBreaks(value));
    try {
        for (const auto& section : document.SectionNames()) {
            for (const auto& key : document.KeyNames(section))
                document.WriteString(section, key, value);
            document.WriteString(section, "Added", value);
            document.WriteText(section, "Text", value);
            if (!HasOuterBlanks(value))
                Require(document.ReadText(section, "Text") == WithLfBreaks(value));
        }
        document.WriteString("Fuzz", "Value", value);
    } catch (const vx::EVxIniError&) {
        // Names read from a file need not be writable (a key may start with "["); that is refused.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vx::TVxIniFile document;
    try {
        document = vx::TVxIniFile::FromText(text);
    } catch (const vx::EVxIniError&) {
        return 0;
    }
    RequireStableRoundTrip(document);
    for (const auto& section : document.SectionNames())
        for (const auto& key : document.KeyNames(section))
            (void)document.ReadInteger(section, key, 0);

    Edit(document, text.substr(0, text.size() / 4));
    RequireStableRoundTrip(document);
    if (!document.SectionNames().empty()) {
        document.DeleteKey(document.SectionNames().front(), "Added");
        document.EraseSection(document.SectionNames().back());
    }
    RequireStableRoundTrip(document);
    return 0;
}
