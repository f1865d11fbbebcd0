#include "cutter/RegionFile.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr std::string_view kGeneral = "General";
constexpr std::string_view kSample = "Sample";
constexpr std::string_view kFadeKey = "Fades";
constexpr std::string_view kCutKey = "Cuts";
constexpr std::string_view kMarkerSection = "Marker_";
constexpr int kFadesPerLine = 5;
constexpr int kCutsPerLine = 4;
constexpr std::size_t kMaxQuotedValue = 40;
constexpr std::string_view kBlanks = " \t";

std::string MarkerSection(std::int32_t index)
{
    return std::string(kMarkerSection) + std::to_string(index);
}

std::string LineKey(std::string_view prefix, std::int32_t line)
{
    return std::string(prefix) + std::to_string(line);
}

// Writing.

void CheckStorableFileName(const std::string& fileName)
{
    const bool lineBreak = fileName.find_first_of("\r\n") != std::string::npos;
    const bool outerBlank = !fileName.empty() && (kBlanks.find(fileName.front()) != std::string_view::npos ||
                                                  kBlanks.find(fileName.back()) != std::string_view::npos);
    if (lineBreak || outerBlank)
        throw EVxRegionError("The wave file name \"" + fileName +
                             "\" cannot be stored in a region file: it would not read back as written");
}

/// Writes `groups` under the keys prefix1, prefix2, ..., `perLine` groups to a line.
void WriteGroupLines(TVxIniFile& document, std::string_view prefix, const std::vector<std::string>& groups,
                     int perLine)
{
    std::string line;
    std::int32_t lineNumber = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        line += groups[i];
        if ((i + 1) % static_cast<std::size_t>(perLine) == 0 || i + 1 == groups.size()) {
            document.WriteString(kSample, LineKey(prefix, ++lineNumber), line);
            line.clear();
        }
    }
}

std::vector<std::string> FadeGroups(const TVxFadeList& fades)
{
    std::vector<std::string> groups;
    groups.reserve(fades.Items().size());
    for (const auto& point : fades.Items())
        groups.push_back("(" + std::to_string(point.position) + "," + std::to_string(point.value) + ");");
    return groups;
}

std::vector<std::string> CutGroups(const TVxCutList& cuts)
{
    std::vector<std::string> groups;
    groups.reserve(cuts.Items().size());
    for (const auto& cut : cuts.Items())
        groups.push_back("(" + std::to_string(cut.start) + "," + std::to_string(cut.length) + "," +
                         std::to_string(cut.user) + ");");
    return groups;
}

void WriteMarker(TVxIniFile& document, std::int32_t index, const TVxMarker& marker)
{
    const std::string section = MarkerSection(index);
    document.WriteText(section, "Name", marker.Name);
    document.WriteText(section, "Comment", marker.Comment);
    document.WriteInteger(section, "ID", marker.ID);
    document.WriteInteger(section, "NextID", marker.NextID);
    document.WriteInteger(section, "Offset", marker.Offset);
    // Colours and flags are 32-bit values stored as signed decimals, as files have always held
    // them (system colours are negative there).
    document.WriteInteger(section, "Color", static_cast<std::int32_t>(marker.Color));
    document.WriteInteger(section, "Flags", static_cast<std::int32_t>(marker.Flags));
    document.WriteBool(section, "Fixed", marker.Fixed);
    document.WriteBool(section, "Visible", marker.Visible);
}

// Reading.

/// Keeps a list's BeginUpdate/EndUpdate paired while reading may throw. A handler that throws while
/// another failure unwinds is ignored, so the first failure is the one reported.
template <class List>
class TBatch {
public:
    explicit TBatch(List& list) : m_list(list), m_exceptions(std::uncaught_exceptions()) { m_list.BeginUpdate(); }
    ~TBatch() noexcept(false)
    {
        if (std::uncaught_exceptions() == m_exceptions) {
            m_list.EndUpdate();
            return;
        }
        try {
            m_list.EndUpdate();
        } catch (...) {
        }
    }
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;

private:
    List& m_list;
    int m_exceptions;
};

/// Applies the cut list's adding rule to cuts given in file order: sorted by start, equal starts in
/// the order given, a cut refused when its start lies inside the cut before the place it belongs.
/// An ordered map makes each step O(log n), where adding to the list itself moves every later
/// record for a cut that arrives out of order.
class TCutCollector {
public:
    void Add(std::int32_t start, std::int32_t length, std::int32_t user)
    {
        const auto next = m_cuts.upper_bound(start);
        if (next != m_cuts.begin()) {
            const TVxCutSegment& before = std::prev(next)->second;
            if (before.start <= start && start <= before.Last())
                return;
        }
        TVxCutSegment cut;
        cut.start = start;
        cut.length = length;
        cut.user = user;
        m_cuts.emplace_hint(next, start, cut);
    }

    /// Appends the collected cuts, in order, to `list` (expected empty).
    void AppendTo(TVxCutList& list) const
    {
        for (const auto& entry : m_cuts)
            list.Append(entry.second);
    }

private:
    std::multimap<std::int32_t, TVxCutSegment> m_cuts;
};

class TRegionReader {
public:
    TRegionReader(const TVxIniFile& document, std::string_view sourceName)
        : m_document(document), m_sourceName(sourceName)
    {
    }

    bool Validates() const
    {
        return m_document.ReadString(kGeneral, "Validate") == kRegionFileValidate &&
               m_document.ReadString(kGeneral, "Version") == kRegionFileVersion;
    }

    void ReadSample(TVxRegionData& data) const
    {
        data.FileName = m_document.ReadString(kSample, "FileName");
        data.StartPos = m_document.ReadInteger(kSample, "StartPos", data.StartPos);
        data.EndPos = m_document.ReadInteger(kSample, "EndPos", data.EndPos);
    }

    void ReadFades(TVxFadeList& fades) const
    {
        ReadGroups(kFadeKey, m_document.ReadInteger(kSample, "NumFades", 0), 2,
                   [&](const std::int32_t* values) { fades.Append(TVxFadePoint{values[0], values[1], 0, 0, 0}); });
    }

    void ReadCuts(TVxCutList& cuts) const
    {
        TCutCollector collector;
        try {
            ReadGroups(kCutKey, m_document.ReadInteger(kSample, "NumCuts", 0), 3,
                       [&](const std::int32_t* values) { collector.Add(values[0], values[1], values[2]); });
        } catch (const EVxRegionError&) {
            collector.AppendTo(cuts);
            throw;
        }
        collector.AppendTo(cuts);
    }

    void ReadMarkers(TVxMarkerList& markers) const
    {
        const std::int32_t count = m_document.ReadInteger(kSample, "NumMarkers", 0);
        std::vector<TVxMarker> read;
        for (std::int32_t i = 0; i < count && m_document.SectionExists(MarkerSection(i)); ++i)
            read.push_back(ReadMarker(MarkerSection(i)));
        // AddMarker puts a record after every record with the same offset, so adding in file order
        // gives a stable sort; sorting first makes every AddMarker an append.
        std::stable_sort(read.begin(), read.end(),
                         [](const TVxMarker& a, const TVxMarker& b) { return a.Offset < b.Offset; });
        for (const auto& marker : read)
            markers.AddMarker(marker);
    }

private:
    TVxMarker ReadMarker(const std::string& section) const
    {
        TVxMarker marker;
        marker.Name = CutText(m_document.ReadText(section, "Name"), kMarkerNameLength);
        marker.Comment = CutText(m_document.ReadText(section, "Comment"), kMarkerCommentLength);
        marker.ID = m_document.ReadInteger(section, "ID", 0);
        marker.NextID = m_document.ReadInteger(section, "NextID", 0);
        marker.Offset = m_document.ReadInteger(section, "Offset", 0);
        marker.Color = static_cast<std::uint32_t>(
            m_document.ReadInteger(section, "Color", static_cast<std::int32_t>(kMarkerColor)));
        marker.Flags = static_cast<std::uint32_t>(m_document.ReadInteger(section, "Flags", 0));
        marker.Fixed = m_document.ReadBool(section, "Fixed", false);
        marker.Visible = m_document.ReadBool(section, "Visible", true);
        return marker;
    }

    /// Reads up to `count` groups of `width` numbers from the lines prefix1, prefix2, ... and hands
    /// each to `take`. Stops at the first missing or empty line; groups past `count` are ignored.
    template <class Take>
    void ReadGroups(std::string_view prefix, std::int32_t count, int width, Take take) const
    {
        std::int32_t taken = 0;
        for (std::int32_t lineNumber = 1; taken < count; ++lineNumber) {
            const std::string key = LineKey(prefix, lineNumber);
            const std::string text = m_document.ReadString(kSample, key);
            if (text.empty())
                return;
            std::string_view line = text;
            for (auto semicolon = line.find(';'); semicolon != line.npos && taken < count;
                 semicolon = line.find(';')) {
                std::int32_t values[3] = {0, 0, 0};
                ParseGroup(key, GroupText(line, semicolon), width, values);
                take(values);
                ++taken;
                line.remove_prefix(semicolon + 1);
            }
        }
    }

    /// The group before the ";" at `semicolon`: its text without the first character and without
    /// the character just before the ";" (the brackets of "(...);").
    static std::string_view GroupText(std::string_view line, std::size_t semicolon)
    {
        return semicolon >= 2 ? line.substr(1, semicolon - 2) : std::string_view{};
    }

    /// Splits `group` at its first `width` − 1 commas into `width` decimal numbers.
    void ParseGroup(const std::string& key, std::string_view group, int width, std::int32_t* values) const
    {
        for (int i = 0; i < width; ++i) {
            const auto comma = i + 1 < width ? group.find(',') : std::string_view::npos;
            values[i] = ParseNumber(key, group.substr(0, comma));
            group = comma == std::string_view::npos ? std::string_view{} : group.substr(comma + 1);
        }
    }

    /// A decimal 32-bit integer with an optional sign; blanks around it are allowed.
    std::int32_t ParseNumber(const std::string& key, std::string_view text) const
    {
        const auto first = text.find_first_not_of(kBlanks);
        std::string_view number = first == text.npos ? std::string_view{} : text.substr(first);
        number = number.substr(0, number.find_last_not_of(kBlanks) + 1);
        const bool plus = !number.empty() && number.front() == '+';
        const std::string_view digits = plus ? number.substr(1) : number;
        if (plus && (digits.empty() || digits.front() < '0' || digits.front() > '9'))
            BadNumber(key, text);
        std::int32_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
            BadNumber(key, text);
        return value;
    }

    [[noreturn]] void BadNumber(const std::string& key, std::string_view text) const
    {
        std::string shown(text.substr(0, kMaxQuotedValue));
        if (text.size() > kMaxQuotedValue)
            shown += "...";
        std::string source = "Region file";
        if (!m_sourceName.empty())
            source += " \"" + std::string(m_sourceName) + "\"";
        throw EVxRegionError(source + ": '" + shown + "' in " + key + " is not a valid integer value");
    }

    const TVxIniFile& m_document;
    std::string_view m_sourceName;
};

} // namespace

TVxIniFile RegionFileDocument(const TVxRegionData& data)
{
    CheckStorableFileName(data.FileName);
    TVxIniFile document;
    document.WriteString(kGeneral, "Validate", kRegionFileValidate);
    document.WriteString(kGeneral, "Version", kRegionFileVersion);
    document.WriteString(kSample, "FileName", data.FileName);
    document.WriteInteger(kSample, "StartPos", data.StartPos);
    document.WriteInteger(kSample, "EndPos", data.EndPos);
    document.WriteInteger(kSample, "Position", data.Position);
    document.WriteInteger(kSample, "NumFades", data.Fades.Count());
    WriteGroupLines(document, kFadeKey, FadeGroups(data.Fades), kFadesPerLine);
    if (data.Cuts.Count() > 0) {
        document.WriteInteger(kSample, "NumCuts", data.Cuts.Count());
        WriteGroupLines(document, kCutKey, CutGroups(data.Cuts), kCutsPerLine);
    }
    if (data.Markers.Count() > 0) {
        document.WriteInteger(kSample, "NumMarkers", data.Markers.Count());
        for (std::int32_t i = 0; i < data.Markers.Count(); ++i)
            WriteMarker(document, i, data.Markers.Items(i));
    }
    return document;
}

void WriteRegionFile(const TVxRegionData& data, const std::string& fileName)
{
    RegionFileDocument(data).SaveToFile(fileName);
}

bool ReadRegionFile(TVxRegionData& data, const TVxIniFile& document, std::string_view sourceName)
{
    const TRegionReader reader(document, sourceName);
    // Every list changes as one batch, also when the document does not validate (the lists are
    // then left empty) or a bad number ends the reading.
    TBatch fadeBatch(data.Fades);
    TBatch cutBatch(data.Cuts);
    TBatch markerBatch(data.Markers);
    data.Fades.Clear();
    data.Cuts.Clear();
    data.Markers.Clear();
    if (!reader.Validates())
        return false;
    reader.ReadSample(data);
    reader.ReadFades(data.Fades);
    reader.ReadCuts(data.Cuts);
    reader.ReadMarkers(data.Markers);
    return true;
}

bool ReadRegionFile(TVxRegionData& data, const std::string& fileName)
{
    std::error_code error;
    if (std::filesystem::status(fileName, error).type() == std::filesystem::file_type::not_found)
        return false;
    return ReadRegionFile(data, TVxIniFile::FromFile(fileName), fileName);
}

} // namespace vx
