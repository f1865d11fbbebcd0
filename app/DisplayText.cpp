/*
 * Copies each valid UTF-8 sequence unchanged and converts every other byte alone through code page
 * 1252; MenuCaption then doubles each ampersand.
 */
#include "app/DisplayText.h"

#include "core/VxText.h"

namespace vx {

std::string DisplayText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        if (const std::size_t length = Utf8SequenceLength(bytes, i); length > 0) {
            text.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        AppendUtf8(text, Cp1252Character(static_cast<unsigned char>(bytes[i++])));
    }
    return text;
}

std::string MenuCaption(std::string_view path)
{
    std::string caption;
    for (const char c : DisplayText(path)) {
        if (c == '&')
            caption += '&';
        caption += c;
    }
    return caption;
}

} // namespace vx
