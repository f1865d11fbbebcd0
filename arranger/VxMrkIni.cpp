/*
 * Maps marker records to and from INI sections through one shared key table, so reading and
 * writing use the same key names, conversions and defaults. Writing emits one section per list
 * record in list order. Reading collects consecutive sections until one is missing, stable-sorts
 * them by Offset and then adds them to the list.
 */
#include "arranger/VxMrkIni.h"

#include "core/VxIniKeys.h"

#include <algorithm>
#include <vector>

namespace vx {

std::string MarkerSectionName(std::string_view prefix, std::int32_t index)
{
    // The index is written by std::to_string, with no padding and no separator of its own.
    return std::string(prefix) + std::to_string(index);
}

namespace {

/// The keys of a marker section; a missing key reads as a new marker has it.
const TVxKeyTable<TVxMarker>& MarkerKeys()
{
    // Built on first use and shared by every read and write. Each entry pairs a getter, a setter
    // and the value a missing key reads as. The text setters cut on read, so over-long stored text
    // is shortened rather than rejected.
    static const auto table
        = TVxKeyTable<TVxMarker>()
              .Text(
                  "Name", [](const TVxMarker& m) { return m.Name; },
                  [](TVxMarker& m, std::string text) { m.Name = CutText(text, kMarkerNameLength); }, "")
              .Text(
                  "Comment", [](const TVxMarker& m) { return m.Comment; },
                  [](TVxMarker& m, std::string text) { m.Comment = CutText(text, kMarkerCommentLength); }, "")
              .Integer(
                  "ID", [](const TVxMarker& m) { return m.ID; },
                  [](TVxMarker& m, std::int32_t v) { m.ID = v; }, 0)
              .Integer(
                  "NextID", [](const TVxMarker& m) { return m.NextID; },
                  [](TVxMarker& m, std::int32_t v) { m.NextID = v; }, 0)
              .Integer(
                  "Offset", [](const TVxMarker& m) { return m.Offset; },
                  [](TVxMarker& m, std::int32_t v) { m.Offset = v; }, 0)
              // Colour and flags are 32-bit values that files have always held as signed decimals.
              .Integer(
                  "Color", [](const TVxMarker& m) { return static_cast<std::int32_t>(m.Color); },
                  [](TVxMarker& m, std::int32_t v) { m.Color = static_cast<std::uint32_t>(v); },
                  static_cast<std::int32_t>(kMarkerColor))
              .Integer(
                  "Flags", [](const TVxMarker& m) { return static_cast<std::int32_t>(m.Flags); },
                  [](TVxMarker& m, std::int32_t v) { m.Flags = static_cast<std::uint32_t>(v); }, 0)
              .Boolean(
                  "Fixed", [](const TVxMarker& m) { return m.Fixed; },
                  [](TVxMarker& m, bool v) { m.Fixed = v; }, false)
              .Boolean(
                  "Visible", [](const TVxMarker& m) { return m.Visible; },
                  [](TVxMarker& m, bool v) { m.Visible = v; }, true);
    return table;
}

} // namespace

void WriteMarkerSection(TVxIniFile& document, std::string_view section, const TVxMarker& marker)
{
    MarkerKeys().Write(document, section, marker);
}

TVxMarker ReadMarkerSection(const TVxIniFile& document, std::string_view section)
{
    TVxMarker marker;
    // Keys absent from the section take the table's defaults.
    MarkerKeys().Read(document, section, marker);
    return marker;
}

void WriteMarkerSections(TVxIniFile& document, std::string_view prefix, const TVxMarkerList& markers)
{
    // Section numbers follow list indexes, so sections are written in Offset order when the list
    // is sorted.
    for (std::int32_t i = 0; i < markers.Count(); ++i)
        WriteMarkerSection(document, MarkerSectionName(prefix, i), markers.Items(i));
}

void ReadMarkerSections(
    const TVxIniFile& document, std::string_view prefix, std::int32_t count, TVxMarkerList& markers)
{
    std::vector<TVxMarker> read;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string section = MarkerSectionName(prefix, i);
        // A gap ends the read: sections after the first missing one are ignored, even below count.
        if (!document.SectionExists(section))
            break;
        read.push_back(ReadMarkerSection(document, section));
    }
    // AddMarker puts a record after every record with the same offset, so adding in file order
    // is a stable sort; sorting first makes every AddMarker into an empty list an append.
    std::stable_sort(
        read.begin(), read.end(), [](const TVxMarker& a, const TVxMarker& b) { return a.Offset < b.Offset; });
    // Into a list that already holds records, each one goes after the existing records of equal
    // Offset.
    for (const auto& marker : read)
        markers.AddMarker(marker);
}

} // namespace vx
