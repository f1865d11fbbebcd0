#pragma once
// Text as the files of this system carry it. Names and titles written here are UTF-8; documents
// and wave tags written on Windows carry 8-bit text in code page 1252. These functions tell the two
// apart and convert the latter, so that every reader decides "is this UTF-8?" by the same rule.
//
// Threads: free functions without state; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

/// Length of the well-formed UTF-8 sequence that starts at text[i]; 0 when the bytes there are not
/// one (a stray continuation byte, a cut-off sequence, an overlong form, an encoded surrogate or a
/// value past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) noexcept;

/// The code point of the sequence of `length` bytes at text[i] (a length Utf8SequenceLength gave).
char32_t DecodeUtf8(std::string_view text, std::size_t i, std::size_t length) noexcept;

/// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text) noexcept;

/// Appends `code` (at most U+10FFFF) to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t code);

/// The character code page 1252 gives `byte`; the five values it leaves undefined read as the
/// Latin-1 control characters of the same number (U+0081, U+008D, ...).
char32_t Cp1252Character(unsigned char byte) noexcept;

/// Text in code page 1252 as UTF-8.
std::string Cp1252ToUtf8(std::string_view text);

} // namespace vx
