/*
 * Holds the INFO tag table and reads, edits and writes the INFO and DISP metadata of a RIFF file.
 * TVxInfoList keeps its own copy of an INFO list body and records, per known tag, where the text
 * of the first matching sub-chunk lies in that copy. Edits are kept as replacement strings that
 * override the read text, and WriteInfoList emits the current texts as a LIST INFO chunk. DISP
 * chunks are kept as a type plus payload and written back by WriteDispList. The status-returning
 * functions report kRiff codes, and those that copy data turn bad_alloc into kRiffNoMemory.
 */
#include "core/VxRIFF.h"

#include "core/VxRiffStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vx {

namespace {

// A tag's position in this table is its tag index everywhere: FindInfoTag returns it, TVxInfoList
// keeps one node per position, and WriteInfoList writes tags in this order.
constexpr std::array<TVxInfoTag, kInfoTagCount> kInfoTags = { {
    { "IARL", "Archival Location", "Indicates where the subject of the file is archived." },
    { "IART", "Artist",
        "Lists the artist of the original subject of the file. For example, \"Michaelangelo.\"" },
    { "ICMS", "Commissioned",
        "Lists the name of the person or organization that commissioned the subject of the file. For "
        "example, "
        "\"Pope Julian II.\"" },
    { "ICMT", "Comments",
        "Provides general comments about the file or the subject of the file. If the comment is several "
        "sentences long, end each sentence with a period. Do not include newline characters." },
    { "ICOP", "Copyright",
        "Records the copyright information for the file. For example, \"Copyright Encyclopedia International "
        "1991.\" If there are multiple copyrights, separate them by a semicolon followed by a space." },
    { "ICRD", "Creation date",
        "Specifies the date the subject of the file was created. List dates in year-month-day format, "
        "padding "
        "one-digit months and days with a zero on the left. For example, \"1553-05-03\" for May 3, 1553." },
    { "ICRP", "Cropped",
        "Describes whether an image has been cropped and, if so, how it was cropped. For example, \"lower "
        "right "
        "corner.\"" },
    { "IDIM", "Dimensions",
        "Specifies the size of the original subject of the file. For example, \"8.5 in h, 11 in w.\"" },
    { "IDPI", "Dots Per Inch",
        "Stores dots per inch setting of the digitizer used to produce the file, such as \"300.\"" },
    { "IENG", "Engineer",
        "Stores the name of the engineer who worked on the file. If there are multiple engineers, separate "
        "the "
        "names by a semicolon and a blank. For example, \"Smith, John; Adams, Joe.\"" },
    { "IGNR", "Genre",
        "Describes the original work, such as, \"landscape,\" \"portrait,\" \"still life,\" etc." },
    { "IKEY", "Keywords",
        "Provides a list of keywords that refer to the file or subject of the file. Separate multiple "
        "keywords "
        "with a semicolon and a blank. For example, \"Seattle; aerial view; scenery.\"" },
    { "ILGT", "Lightness",
        "Describes the changes in lightness settings on the digitizer required to produce the file. Note "
        "that "
        "the format of this information depends on hardware used." },
    { "IMED", "Medium",
        "Describes the original subject of the file, such as, \"computer image,\" \"drawing,\" "
        "\"lithograph,\" "
        "and so forth." },
    { "INAM", "Name", "Stores the title of the subject of the file, such as, \"Seattle From Above.\"" },
    { "IPLT", "Palette Setting",
        "Specifies the number of colors requested when digitizing an image, such as \"256.\"" },
    { "IPRD", "Product",
        "Specifies the name of the title the file was originally intended for, such as \"Encyclopedia of "
        "Pacific Northwest Geography.\"" },
    { "ISBJ", "Subject", "Describes the contents of the file, such as \"Aerial view of Seattle.\"" },
    { "ISFT", "Software",
        "Identifies the name of the software package used to create the file, such as \"Microsoft "
        "WaveEdit.\"" },
    { "ISHP", "Sharpness",
        "Identifies the changes in sharpness for the digitizer required to produce the file (the format "
        "depends "
        "on the hardware used)." },
    { "ISRC", "Source",
        "Identifies the name of the person or organization who supplied the original subject of the file. "
        "For "
        "example, \"Trey Research.\"" },
    { "ISRF", "Source Form",
        "Identifies the original form of the material that was digitized, such as \"slide,\" \"paper,\" "
        "\"map,\" and so forth. This is not necessarily the same as IMED." },
    { "ITCH", "Technician",
        "Identifies the technician who digitized the subject file. For example, \"Smith, John.\"" },
} };

/// The text up to its first zero.
std::string_view CText(std::string_view text)
{
    // Without a zero, find returns npos and the whole text is kept.
    return text.substr(0, text.find('\0'));
}

bool WriteBytes(TVxRiffStream& stream, std::span<const std::uint8_t> bytes)
{
    return stream.Write(bytes);
}

/// One chunk `id` holding `body`, plus a terminating zero when `addZero`.
bool WriteChunk(TVxRiffStream& stream, std::uint32_t id, std::span<const std::uint8_t> body, bool addZero,
    std::span<const std::uint8_t> prefix = {})
{
    // The steps run in order and stop at the first failure: chunk header, prefix, body, optional
    // zero, then RiffAscend. The prefix lets a caller put a fixed header before the body inside
    // the same chunk.
    TVxChunkInfo chunk;
    chunk.id = id;
    const std::uint8_t zero = 0;
    return RiffCreateChunk(stream, chunk) && WriteBytes(stream, prefix) && WriteBytes(stream, body)
        && (!addZero || WriteBytes(stream, std::span(&zero, 1))) && RiffAscend(stream, chunk);
}

std::span<const std::uint8_t> AsBytes(std::string_view text)
{
    // A view of the same bytes, not a copy, so it is valid only while text's storage lives.
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

} // namespace

const std::array<TVxInfoTag, kInfoTagCount>& InfoTags()
{
    return kInfoTags;
}

int FindInfoTag(std::string_view id)
{
    // A linear, case-sensitive search of the table, giving -1 for any id it does not hold.
    for (int i = 0; i < kInfoTagCount; ++i)
        if (kInfoTags[static_cast<std::size_t>(i)].id == id)
            return i;
    return -1;
}

TVxInfoList::TVxInfoList()
{
    // Each node records its table position, which Read keeps when it resets the nodes.
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        m_nodes[i].tagIndex = static_cast<std::uint16_t>(i);
}

int TVxInfoList::Read(std::span<const std::uint8_t> body)
{
    try {
        // The list keeps its own copy so nodes can store offsets into it; views from ReadText
        // point into this copy.
        m_raw.assign(body.begin(), body.end());
    } catch (const std::bad_alloc&) {
        return kRiffNoMemory;
    }
    // Resetting drops earlier positions, replacements and states, and keeps only tagIndex.
    for (auto& node : m_nodes) {
        const std::uint16_t tagIndex = node.tagIndex;
        node = {};
        node.tagIndex = tagIndex;
    }
    std::uint64_t at = 0;
    // Each sub-chunk is a 4-byte id, a 32-bit little-endian size and the text. The loop stops once
    // fewer than 8 bytes remain for a header.
    while (at + 8 <= m_raw.size()) {
        const std::uint8_t* header = m_raw.data() + at;
        const std::uint32_t size = LoadLE32(header + 4);
        const std::uint64_t textAt = at + 8;
        const int index = FindInfoTag(std::string_view(reinterpret_cast<const char*>(header), 4));
        // Only the first sub-chunk of each known tag is used, and unknown ids are skipped.
        // textOffset 0 can mark an unset node because text always starts at 8 or later.
        if (index >= 0 && m_nodes[static_cast<std::size_t>(index)].textOffset == 0) {
            // A size reaching past the body is cut to the bytes present, and the length then stops
            // at the first zero. Example: "INAM" with size 5 and "Song" plus a zero at offset 8
            // gives offset 8 and length 4.
            const std::uint64_t available = std::min<std::uint64_t>(size, m_raw.size() - textAt);
            const auto text
                = std::string_view(reinterpret_cast<const char*>(m_raw.data() + textAt), available);
            TVxInfoNode& node = m_nodes[static_cast<std::size_t>(index)];
            node.textOffset = static_cast<std::uint32_t>(textAt);
            node.textLength = static_cast<std::uint32_t>(CText(text).size());
        }
        // An odd size is followed by a pad byte, so in the example the next header is at 8 + 5 + 1
        // = 14. The 64-bit position keeps a huge size from wrapping, and such a size simply ends
        // the loop.
        at = textAt + size + (size & 1);
    }
    return kRiffOk;
}

std::string_view TVxInfoList::ReadText(const TVxInfoNode& node) const
{
    // The view stays valid until the next Read replaces m_raw.
    if (node.textOffset == 0)
        return {};
    return { reinterpret_cast<const char*>(m_raw.data() + node.textOffset), node.textLength };
}

std::string TVxInfoList::Text(int index) const
{
    if (index < 0 || index >= kInfoTagCount)
        return {};
    const TVxInfoNode& node = m_nodes[static_cast<std::size_t>(index)];
    // A replacement wins even when empty, so a cleared tag hides the text that was read.
    if (node.replacement)
        return *node.replacement;
    return std::string(ReadText(node));
}

std::string TVxInfoList::Text(std::string_view id) const
{
    return Text(FindInfoTag(id));
}

bool TVxInfoList::HasTexts() const
{
    // This counts replacements too, so a tag cleared by ReplaceText no longer counts.
    for (int i = 0; i < kInfoTagCount; ++i)
        if (!Text(i).empty())
            return true;
    return false;
}

void TVxInfoList::ReplaceText(int index, std::string_view text, TVxInfoState state)
{
    if (index < 0 || index >= kInfoTagCount)
        return;
    const std::string current = Text(index);
    // Setting the text a tag already has changes nothing, not even its state.
    if (text == current)
        return;
    TVxInfoNode& node = m_nodes[static_cast<std::size_t>(index)];
    // An empty text is stored as an empty replacement and always marked Cleared, whatever state is
    // passed.
    if (text.empty()) {
        node.replacement = std::string();
        node.state = TVxInfoState::Cleared;
        return;
    }
    node.replacement = std::string(text);
    node.state = state;
}

int ReadDispChunk(TVxDispList* list, std::span<const std::uint8_t> body)
{
    if (!list)
        return kRiffMissingArgument;
    // A body too short for the 4-byte type is skipped and still reported as success.
    if (body.size() < 4)
        return kRiffOk;
    try {
        // The first four bytes are the little-endian type, and the rest becomes the payload.
        TVxDispEntry entry { LoadLE32(body.data()), { body.begin() + 4, body.end() } };
        list->entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return kRiffNoMemory;
    }
    return kRiffOk;
}

int CopyInfoList(TVxInfoList* dest, const TVxInfoList* source)
{
    if (!dest || !source)
        return kRiffMissingArgument;
    try {
        // Only tags with text in source are copied, as SetByProgram. Tags empty in source keep
        // whatever dest holds, and texts dest already has unchanged keep their state.
        for (int i = 0; i < kInfoTagCount; ++i) {
            const std::string text = source->Text(i);
            if (!text.empty())
                dest->ReplaceText(i, text, TVxInfoState::SetByProgram);
        }
    } catch (const std::bad_alloc&) {
        return kRiffNoMemory;
    }
    return kRiffOk;
}

int CopyDispList(TVxDispList* dest, const TVxDispList* source)
{
    if (!dest || !source)
        return kRiffMissingArgument;
    // std::vector::insert does not allow a range taken from the same vector, so copying a list
    // onto itself returns at once and leaves it as it was.
    if (dest == source)
        return kRiffOk;
    try {
        dest->entries.insert(dest->entries.end(), source->entries.begin(), source->entries.end());
    } catch (const std::bad_alloc&) {
        return kRiffNoMemory;
    }
    return kRiffOk;
}

int WriteInfoList(TVxRiffStream* stream, const TVxInfoList* list)
{
    if (!stream || !list)
        return kRiffMissingArgument;
    // When there is no text to write, no LIST INFO chunk is written at all.
    if (!list->HasTexts())
        return kRiffOk;
    TVxChunkInfo chunk;
    chunk.id = kFourCCList;
    chunk.formType = kFourCCInfo;
    if (!RiffCreateChunk(*stream, chunk))
        return kRiffIOError;
    for (int i = 0; i < kInfoTagCount; ++i) {
        const std::string text = list->Text(i);
        // A replacement may hold zeros. Only the part before the first zero is written, followed
        // by one terminating zero.
        const std::string_view body = CText(text);
        if (body.empty())
            continue;
        if (!WriteChunk(
                *stream, StringToFourCC(kInfoTags[static_cast<std::size_t>(i)].id), AsBytes(body), true))
            return kRiffIOError;
    }
    return RiffAscend(*stream, chunk) ? kRiffOk : kRiffIOError;
}

int WriteDispList(TVxRiffStream* stream, const TVxDispList* list)
{
    if (!stream || !list)
        return kRiffMissingArgument;
    for (const TVxDispEntry& entry : list->entries) {
        // Entries with no payload, or with a type other than text or bitmap, are skipped silently.
        if (entry.payload.empty() || (entry.type != kDispText && entry.type != kDispBitmap))
            continue;
        // The four bytes before the body hold the type's low byte followed by three zeros.
        const std::array<std::uint8_t, 4> type = { static_cast<std::uint8_t>(entry.type), 0, 0, 0 };
        bool ok = false;
        if (entry.type == kDispText) {
            const auto text = CText(
                std::string_view(reinterpret_cast<const char*>(entry.payload.data()), entry.payload.size()));
            // Text payloads are cut at their first zero and given one terminating zero.
            ok = WriteChunk(*stream, kFourCCDisp, AsBytes(text), true, type);
        } else {
            ok = WriteChunk(*stream, kFourCCDisp, entry.payload, false, type);
        }
        // A failure returns at once, and chunks already written stay in the stream.
        if (!ok)
            return kRiffIOError;
    }
    return kRiffOk;
}

} // namespace vx
