/*
 * Validates, decodes and encodes UTF-8, and converts code page 1252 text to it. Utf8SequenceLength
 * is the only check on a sequence, and IsValidUtf8 walks a text with it. DecodeUtf8 checks
 * nothing, so it expects a length that Utf8SequenceLength returned.
 */
#include "core/VxText.h"

#include <array>

namespace vx {

namespace {

/// Code page 1252's characters for 0x80 .. 0x9F; 0 where it defines none.
constexpr std::array<char16_t, 32> kCp1252High = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178 };

} // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) noexcept
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // i must be below text.size(). Only the bytes after the lead are checked against the end.
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads past 0xF4 would go beyond
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0; // a continuation byte, an overlong two-byte lead or no lead at all
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    // The second byte's range rules out overlong three- and four-byte forms, surrogates and values
    // past U+10FFFF.
    const unsigned char second = byte(i + 1);
    // E0 80 80 (U+0000 in three bytes) and ED A0 80 (a surrogate) both give 0.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90)
        || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

char32_t DecodeUtf8(std::string_view text, std::size_t i, std::size_t length) noexcept
{
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length <= 1)
        return lead;
    // 0x7F >> length keeps the lead's payload bits: 0x1F, 0x0F or 0x07. C3 A9 gives (0x03 << 6) |
    // 0x29 = 0xE9.
    auto code = static_cast<char32_t>(lead & (0x7Fu >> length));
    for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    return code;
}

bool IsValidUtf8(std::string_view text) noexcept
{
    // An empty text counts as valid. A length of 0 ends the walk before it could loop.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t code)
{
    // U+00E9 takes the two-byte branch, 0xC0 | 0x03 and 0x80 | 0x29, giving C3 A9.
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

char32_t Cp1252Character(unsigned char byte) noexcept
{
    // Bytes from 0xA0 up, and the table's zero entries, map to the code point of the same number.
    if (byte >= 0x80 && byte <= 0x9F && kCp1252High[byte - 0x80] != 0)
        return kCp1252High[byte - 0x80];
    return byte;
}

std::string Cp1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const char byte : text)
        AppendUtf8(out, Cp1252Character(static_cast<unsigned char>(byte)));
    return out;
}

} // namespace vx
