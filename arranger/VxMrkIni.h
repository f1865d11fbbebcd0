#pragma once
// Marker records in INI documents, as project and region files keep them: one section per marker,
// named by a prefix and the marker's index from 0 ("Marker_0", "Sample_3_Marker_0", ...), with the
// keys Name, Comment, ID, NextID, Offset, Color, Flags, Fixed and Visible.
//
// Name and Comment are text fields (a line break is kept as "\n", see VxIniFile.h) and are cut to
// kMarkerNameLength and kMarkerCommentLength characters when read. Colour and flags are 32-bit
// values stored as signed decimals, as files have always held them. Missing keys read as a plain
// new marker would be: empty texts, ID, NextID, Offset and Flags 0, Color 65535 (yellow), not
// fixed, visible. Records read are not validated (any ID, NextID or Offset is taken).
//
// Threads: whoever owns the document and the list (the main thread).

#include "arranger/VxMrkLst.h"
#include "core/VxIniFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

/// The section of marker `index`: `prefix` followed by the index ("Marker_" and 2 give "Marker_2").
std::string MarkerSectionName(std::string_view prefix, std::int32_t index);

/// Writes every key of `marker` into `section`.
void WriteMarkerSection(TVxIniFile& document, std::string_view section, const TVxMarker& marker);
/// The marker stored in `section` (the defaults above for missing keys).
TVxMarker ReadMarkerSection(const TVxIniFile& document, std::string_view section);

/// Writes one section per record of `markers`, prefix0, prefix1, ... in list order.
void WriteMarkerSections(TVxIniFile& document, std::string_view prefix, const TVxMarkerList& markers);
/// Reads the sections prefix0 .. prefix(count − 1), stopping at the first that does not exist, and
/// adds the records to `markers` as AddMarker would one after the other in file order (sorted by
/// Offset, equal offsets in file order), in O(n log n) whatever the order of the file. Call it
/// inside the list's BeginUpdate/EndUpdate to report the whole load as one change.
void ReadMarkerSections(
    const TVxIniFile& document, std::string_view prefix, std::int32_t count, TVxMarkerList& markers);

} // namespace vx
