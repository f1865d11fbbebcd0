#include "arranger/VxMrkIni.h"

#include <algorithm>
#include <vector>

namespace vx {

std::string MarkerSectionName(std::string_view prefix, std::int32_t index)
{
    return std::string(prefix) + std::to_string(index);
}

void WriteMarkerSection(TVxIniFile& document, std::string_view section, const TVxMarker& marker)
{
    document.WriteText(section, "Name", marker.Name);
    document.WriteText(section, "Comment", marker.Comment);
    document.WriteInteger(section, "ID", marker.ID);
    document.WriteInteger(section, "NextID", marker.NextID);
    document.WriteInteger(section, "Offset", marker.Offset);
    document.WriteInteger(section, "Color", static_cast<std::int32_t>(marker.Color));
    document.WriteInteger(section, "Flags", static_cast<std::int32_t>(marker.Flags));
    document.WriteBool(section, "Fixed", marker.Fixed);
    document.WriteBool(section, "Visible", marker.Visible);
}

TVxMarker ReadMarkerSection(const TVxIniFile& document, std::string_view section)
{
    TVxMarker marker;
    marker.Name = CutText(document.ReadText(section, "Name"), kMarkerNameLength);
    marker.Comment = CutText(document.ReadText(section, "Comment"), kMarkerCommentLength);
    marker.ID = document.ReadInteger(section, "ID", 0);
    marker.NextID = document.ReadInteger(section, "NextID", 0);
    marker.Offset = document.ReadInteger(section, "Offset", 0);
    marker.Color = static_cast<std::uint32_t>(
        document.ReadInteger(section, "Color", static_cast<std::int32_t>(kMarkerColor)));
    marker.Flags = static_cast<std::uint32_t>(document.ReadInteger(section, "Flags", 0));
    marker.Fixed = document.ReadBool(section, "Fixed", false);
    marker.Visible = document.ReadBool(section, "Visible", true);
    return marker;
}

void WriteMarkerSections(TVxIniFile& document, std::string_view prefix, const TVxMarkerList& markers)
{
    for (std::int32_t i = 0; i < markers.Count(); ++i)
        WriteMarkerSection(document, MarkerSectionName(prefix, i), markers.Items(i));
}

void ReadMarkerSections(
    const TVxIniFile& document, std::string_view prefix, std::int32_t count, TVxMarkerList& markers)
{
    std::vector<TVxMarker> read;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string section = MarkerSectionName(prefix, i);
        if (!document.SectionExists(section))
            break;
        read.push_back(ReadMarkerSection(document, section));
    }
    // AddMarker puts a record after every record with the same offset, so adding in file order
    // is a stable sort; sorting first makes every AddMarker into an empty list an append.
    std::stable_sort(
        read.begin(), read.end(), [](const TVxMarker& a, const TVxMarker& b) { return a.Offset < b.Offset; });
    for (const auto& marker : read)
        markers.AddMarker(marker);
}

} // namespace vx
