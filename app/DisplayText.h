#pragma once
// Text from files made elsewhere, shown on screen: names and titles are bytes, usually UTF-8, but
// projects from Windows carry 8-bit text in code page 1252. Everything shown goes through
// DisplayText, so such a title shows as its characters and never as replacement marks.
//
// Threads: any (pure functions).

#include <string>
#include <string_view>

namespace vx {

/// `bytes` as UTF-8: valid UTF-8 sequences as they are, every other byte as the code page 1252
/// character of that value (Latin-1 where 1252 leaves a value undefined).
std::string DisplayText(std::string_view bytes);

/// `path` as a menu item caption: DisplayText with "&" doubled so that it shows literally.
std::string MenuCaption(std::string_view path);

} // namespace vx
