/*
 * Turns fade-point and cut lists into INI text and back. Writers format each item as a bracketed
 * group, and WriteGroups packs a fixed number of groups into each numbered key. Readers walk the
 * numbered keys through ReadGroups, which strips the brackets, splits each group with ParseGroup
 * and checks every number with ParseNumber. Cuts read from a file first gather in TCutCollector,
 * which sorts and filters them in a multimap, then reach the cut list in start order.
 */
#include "core/VxPointList.h"

#include <charconv>
#include <iterator>
#include <map>

namespace vx {
namespace {

constexpr std::size_t kMaxQuoted = 40;
constexpr std::string_view kBlanks = " \t";

std::string QuotedText(std::string_view text)
{
    std::string shown(text.substr(0, kMaxQuoted));
    if (text.size() > kMaxQuoted)
        shown += "...";
    return shown;
}

/// Writes `groupCount` groups, `perKey` to a key; `append(i, line)` adds group i to a line.
template <class AppendGroup>
void WriteGroups(TVxIniFile& document, std::string_view section, std::string_view prefix,
    std::int32_t groupCount, int perKey, AppendGroup append)
{
    std::string line;
    std::int32_t keyNumber = 0;
    for (std::int32_t i = 0; i < groupCount; ++i) {
        append(i, line);
        // A key is flushed when it is full or the last group is added, and keyNumber is
        // pre-incremented so the first key ends in 1. With 7 points and perKey 5, prefix1 gets
        // groups 0 to 4 and prefix2 gets groups 5 and 6. A count of 0 writes no key.
        if ((i + 1) % perKey == 0 || i + 1 == groupCount) {
            document.WriteString(section, PointListKey(prefix, ++keyNumber), line);
            line.clear();
        }
    }
}

void AppendNumber(std::string& line, std::int32_t value)
{
    // 16 characters hold any int32 (the longest, -2147483648, has 11), so to_chars cannot run out
    // of room and result.ptr marks the end of the digits.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, result.ptr);
}

/// A decimal 32-bit integer with an optional sign; blanks around it are allowed.
std::int32_t ParseNumber(const std::string& key, std::string_view text)
{
    // For an empty or all-blank text, number stays empty: find_last_not_of returns npos, and npos
    // + 1 wraps to 0.
    const auto first = text.find_first_not_of(kBlanks);
    std::string_view number = first == text.npos ? std::string_view {} : text.substr(first);
    number = number.substr(0, number.find_last_not_of(kBlanks) + 1);
    // from_chars rejects a leading '+', so it is removed here. The digit check after it stops
    // "+-5" from being read as -5.
    const bool plus = !number.empty() && number.front() == '+';
    const std::string_view digits = plus ? number.substr(1) : number;
    if (plus && (digits.empty() || digits.front() < '0' || digits.front() > '9'))
        throw EVxPointListError(key, text);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Empty text, a value outside int32 (result_out_of_range) and trailing characters all reject
    // the number. The error quotes the untrimmed text.
    if (digits.empty() || error != std::errc {} || end != digits.data() + digits.size())
        throw EVxPointListError(key, text);
    return value;
}

/// Splits `group` at its first `width` − 1 commas into `width` numbers.
void ParseGroup(const std::string& key, std::string_view group, int width, std::int32_t* values)
{
    for (int i = 0; i < width; ++i) {
        // Only the last number takes the whole remainder, so extra commas land in it and fail as
        // trailing characters: with width 2, "10,20,30" throws on "20,30". Too few numbers leave
        // an empty remainder, which ParseNumber rejects.
        const auto comma = i + 1 < width ? group.find(',') : std::string_view::npos;
        values[i] = ParseNumber(key, group.substr(0, comma));
        group = comma == std::string_view::npos ? std::string_view {} : group.substr(comma + 1);
    }
}

/// Reads up to `count` groups of `width` numbers and hands each to `take`. Stops at the first
/// missing or empty key; groups past `count` are ignored.
template <class Take>
void ReadGroups(const TVxIniFile& document, std::string_view section, std::string_view prefix,
    std::int32_t count, int width, Take take)
{
    std::int32_t taken = 0;
    // The count bounds the loop only through taken, so a count below 1 reads no key. A key holding
    // no ";" adds nothing, and the next key is tried.
    for (std::int32_t keyNumber = 1; taken < count; ++keyNumber) {
        const std::string key = PointListKey(prefix, keyNumber);
        const std::string text = document.ReadString(section, key);
        if (text.empty())
            return;
        std::string_view line = text;
        // For "(10,20);(30,40);" the first ";" is at 7, giving "10,20", and the line then restarts
        // at "(30,40);". A ";" at 0 or 1 gives an empty group, which fails to parse. Text after
        // the last ";" is ignored.
        for (auto semicolon = line.find(';'); semicolon != line.npos && taken < count;
             semicolon = line.find(';')) {
            // The group less its brackets: the first character and the one before the ";".
            const std::string_view group
                = semicolon >= 2 ? line.substr(1, semicolon - 2) : std::string_view {};
            std::int32_t values[3] = { 0, 0, 0 };
            ParseGroup(key, group, width, values);
            take(values);
            ++taken;
            line.remove_prefix(semicolon + 1);
        }
    }
}

/// Applies the cut list's adding rule to cuts given in file order. An ordered map makes each step
/// O(log n), where adding to the list itself moves every later record for a cut out of order.
class TCutCollector {
public:
    void Add(std::int32_t start, std::int32_t length, std::int32_t user)
    {
        // upper_bound finds the first cut starting after start. Its predecessor is therefore the
        // last cut whose start is at most start, the one just before the new cut's place.
        const auto next = m_cuts.upper_bound(start);
        if (next != m_cuts.begin()) {
            const TVxCutSegment& before = std::prev(next)->second;
            // An equal start also meets before.start <= start, so a cut with the same start
            // survives only when it lies past before.Last().
            if (before.start <= start && start <= before.Last())
                return;
        }
        TVxCutSegment cut;
        cut.start = start;
        cut.length = length;
        cut.user = user;
        // Inserting at the upper bound puts the new cut after all cuts with the same start,
        // keeping file order among equal starts. The multimap allows such duplicate keys.
        m_cuts.emplace_hint(next, start, cut);
    }

    void AppendTo(TVxCutList& list) const
    {
        for (const auto& entry : m_cuts)
            list.Append(entry.second);
    }

private:
    std::multimap<std::int32_t, TVxCutSegment> m_cuts;
};

} // namespace

// The base message is built before m_key is initialized, so key is still intact when it is moved
// into the member.
EVxPointListError::EVxPointListError(std::string key, std::string_view text)
    : EVxError("'" + QuotedText(text) + "' in " + key + " is not a valid integer value")
    , m_key(std::move(key))
{
}

std::string PointListKey(std::string_view prefix, std::int32_t line)
{
    std::string key(prefix);
    AppendNumber(key, line);
    return key;
}

void WriteFadePoints(
    TVxIniFile& document, std::string_view section, std::string_view prefix, const TVxFadeList& points)
{
    const auto items = points.Items();
    WriteGroups(
        document, section, prefix, points.Count(), kFadesPerKey, [&](std::int32_t i, std::string& line) {
            // A point with position 100 and value -5 adds "(100,-5);".
            const TVxFadePoint& point = items[static_cast<std::size_t>(i)];
            line += '(';
            AppendNumber(line, point.position);
            line += ',';
            AppendNumber(line, point.value);
            line += ");";
        });
}

void WriteCuts(
    TVxIniFile& document, std::string_view section, std::string_view prefix, const TVxCutList& cuts)
{
    const auto items = cuts.Items();
    WriteGroups(document, section, prefix, cuts.Count(), kCutsPerKey, [&](std::int32_t i, std::string& line) {
        const TVxCutSegment& cut = items[static_cast<std::size_t>(i)];
        line += '(';
        AppendNumber(line, cut.start);
        line += ',';
        AppendNumber(line, cut.length);
        line += ',';
        AppendNumber(line, cut.user);
        line += ");";
    });
}

void ReadFadePoints(const TVxIniFile& document, std::string_view section, std::string_view prefix,
    std::int32_t count, TVxFadeList& points)
{
    ReadGroups(document, section, prefix, count, 2, [&](const std::int32_t* values) {
        points.Append(TVxFadePoint { values[0], values[1], 0, 0, 0 });
    });
}

void ReadCuts(const TVxIniFile& document, std::string_view section, std::string_view prefix,
    std::int32_t count, TVxCutList& cuts)
{
    TCutCollector collector;
    // Only EVxPointListError passes the cuts gathered so far to the list before rethrowing. Any
    // other exception leaves cuts as it was.
    try {
        ReadGroups(document, section, prefix, count, 3,
            [&](const std::int32_t* values) { collector.Add(values[0], values[1], values[2]); });
    } catch (const EVxPointListError&) {
        collector.AppendTo(cuts);
        throw;
    }
    collector.AppendTo(cuts);
}

} // namespace vx
