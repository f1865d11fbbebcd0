#pragma once
// Point lists in INI documents: the volume-curve points and the cuts of project and region files.
//
//   fade point  "(" position "," value ");"
//   cut         "(" start "," length "," user ");"
//
// Groups follow each other with nothing between them beyond the ";" of each. A writer puts
// kFadesPerKey fade points (kCutsPerKey cuts) under each of the keys prefix1, prefix2, ..., the last
// key holding the rest. How many groups there are is stored by the caller under a key of its own
// ("NumFades", "NumCuts", ...); it counts groups, not keys.
//
// Reading is bounded by what the document holds, never by the count it states: the keys are read
// from prefix1 on and the first missing or empty key ends the list; groups past the count are
// ignored. A group is the text up to its ";" less its first character and the character before the
// ";" (the brackets, which are not checked), split at commas into decimal 32-bit integers, each
// with an optional sign and blanks around it. Anything else raises EVxPointListError.
//
// Threads: whoever owns the document and the list (the main thread).

#include "core/VxCutLst.h"
#include "core/VxError.h"
#include "core/VxFade.h"
#include "core/VxIniFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

/// Fade points and cuts a writer puts under one key.
inline constexpr int kFadesPerKey = 5;
inline constexpr int kCutsPerKey = 4;

/// A group of a point list whose numbers are not decimal 32-bit integers. what() reads
/// "'<text>' in <key> is not a valid integer value", <text> being the offending number's text;
/// callers put the document's name before it.
class EVxPointListError : public EVxError {
public:
    /// `text` is quoted in the message cut to 40 characters (with "..." when longer).
    EVxPointListError(std::string key, std::string_view text);

    /// The key that holds the group ("Fades3", "Cuts1", ...).
    const std::string& Key() const noexcept { return m_key; }

private:
    std::string m_key;
};

/// The key under which line `line` (from 1) of a point list lies: "Fades" and 3 give "Fades3".
std::string PointListKey(std::string_view prefix, std::int32_t line);

/// Writes the position and value of every point of `points` under section/prefix1, prefix2, ...,
/// kFadesPerKey to a key. Nothing is written for an empty list; keys that already exist are
/// overwritten, higher keys left as they are (callers write into a new document).
void WriteFadePoints(
    TVxIniFile& document, std::string_view section, std::string_view prefix, const TVxFadeList& points);
/// Writes start, length and user value of every cut of `cuts` likewise, kCutsPerKey to a key.
void WriteCuts(
    TVxIniFile& document, std::string_view section, std::string_view prefix, const TVxCutList& cuts);

/// Appends up to `count` fade points read from section/prefix1, prefix2, ... to `points` in file
/// order (position and value; the other fields 0). A count below 1 reads nothing. Throws
/// EVxPointListError at the first malformed group; the points before it have been appended.
void ReadFadePoints(const TVxIniFile& document, std::string_view section, std::string_view prefix,
    std::int32_t count, TVxFadeList& points);

/// Adds up to `count` cuts read from section/prefix1, prefix2, ... to `cuts` (expected empty) by
/// the cut list's adding rule: sorted by start, equal starts in file order, a cut whose start lies
/// inside the cut before its place refused. Takes O(n log n) whatever the order of the file.
/// Throws EVxPointListError at the first malformed group; the cuts before it have been added.
void ReadCuts(const TVxIniFile& document, std::string_view section, std::string_view prefix,
    std::int32_t count, TVxCutList& cuts);

} // namespace vx
