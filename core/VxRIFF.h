#pragma once
// The lists that travel with a wave file: the "LIST" "INFO" texts (title, artist, comments, ...)
// and the "DISP" chunks (a text or a bitmap that represents the file). They are read when a file
// is parsed, copied from one file record to another and written when a new file is closed.
//
// Result codes of the list operations: 0 success, 2 missing argument, 3 read or write failure,
// 4 out of memory. Nothing here throws.
//
// Threads: a list belongs to one file record and is used by the thread that uses the record.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class TVxRiffStream;

inline constexpr int kRiffOk = 0;
inline constexpr int kRiffMissingArgument = 2;
inline constexpr int kRiffIOError = 3;
inline constexpr int kRiffNoMemory = 4;

/// One row of the INFO tag table: the four-character id used in files, a display name and a
/// description, both for display only.
struct TVxInfoTag {
    std::string_view id;
    std::string_view name;
    std::string_view description;
};

inline constexpr int kInfoTagCount = 23;

/// The known INFO tags in table order, which is also the order in which they are written.
const std::array<TVxInfoTag, kInfoTagCount>& InfoTags();
/// Index of the tag `id` ("INAM") in InfoTags(), or -1.
int FindInfoTag(std::string_view id);

/// How a node's text came about.
enum class TVxInfoState : std::uint16_t {
    AsRead = 0, ///< as read from the file (or never set)
    SetByProgram = 1, ///< replaced by the program
    Cleared = 2, ///< cleared by the program
};

/// One INFO tag of a file. The current text is the replacement when there is one, otherwise the
/// text read from the file when `textOffset` is not 0, otherwise none.
struct TVxInfoNode {
    std::uint16_t tagIndex = 0; ///< index into InfoTags()
    TVxInfoState state = TVxInfoState::AsRead;
    std::uint32_t textOffset = 0; ///< offset of the read text in the list's raw bytes; 0 = none
    std::uint32_t textLength = 0; ///< bytes of the read text before its zero or its sub-chunk end
    std::optional<std::string> replacement;
};

/// The INFO list of one file: the raw bytes of the "INFO" list as read and one node per known tag,
/// in table order.
class TVxInfoList {
public:
    TVxInfoList();

    /// Takes `body` (the bytes of a "LIST" chunk after its "INFO" type) as the raw bytes and notes
    /// where the text of each known tag lies. Sub-chunks of unknown tags are skipped; where a tag
    /// appears twice the first one counts. Replaces what the list held. kRiffOk or kRiffNoMemory.
    int Read(std::span<const std::uint8_t> body);

    std::span<const std::uint8_t> RawBytes() const noexcept { return m_raw; }
    const std::array<TVxInfoNode, kInfoTagCount>& Nodes() const noexcept { return m_nodes; }

    /// The current text of tag `index` (0..22), empty for none or an index out of range.
    std::string Text(int index) const;
    /// The current text of tag `id` ("INAM"), empty for none or an unknown id.
    std::string Text(std::string_view id) const;
    /// True when at least one node has a non-empty text.
    bool HasTexts() const;

    /// The replacement rule: a text equal to the current one changes nothing; an empty text clears
    /// the node (state Cleared) unless it had no text anyway; any other text becomes the node's
    /// own, with `state`. An index out of range is ignored.
    void ReplaceText(int index, std::string_view text, TVxInfoState state = TVxInfoState::SetByProgram);

private:
    std::string_view ReadText(const TVxInfoNode& node) const;

    std::vector<std::uint8_t> m_raw;
    std::array<TVxInfoNode, kInfoTagCount> m_nodes;
};

/// Clipboard types of "DISP" chunks that are written back.
inline constexpr std::uint32_t kDispText = 1;
inline constexpr std::uint32_t kDispBitmap = 8; ///< device-independent bitmap

/// One "DISP" chunk: its clipboard type and the bytes that follow it.
struct TVxDispEntry {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> payload;
};

/// The "DISP" chunks of one file, in file order.
struct TVxDispList {
    std::vector<TVxDispEntry> entries;
};

/// Appends the chunk body `body` (4-byte type, then the payload) to `list`. A body shorter than
/// 4 bytes is ignored. kRiffOk, kRiffMissingArgument or kRiffNoMemory.
int ReadDispChunk(TVxDispList* list, std::span<const std::uint8_t> body);

/// Copies every non-empty INFO text of `source` into `dest` (replacement rule, state
/// SetByProgram). kRiffOk, kRiffMissingArgument or kRiffNoMemory.
int CopyInfoList(TVxInfoList* dest, const TVxInfoList* source);
/// Appends a copy of every entry of `source` to `dest`. kRiffOk, kRiffMissingArgument or
/// kRiffNoMemory.
int CopyDispList(TVxDispList* dest, const TVxDispList* source);

/// Writes a "LIST" "INFO" chunk at the stream's position holding one sub-chunk per node with a
/// non-empty text, in table order (the text and its terminating zero, padded to even). Writes
/// nothing when no node has a text. kRiffOk, kRiffMissingArgument or kRiffIOError.
int WriteInfoList(TVxRiffStream* stream, const TVxInfoList* list);
/// Writes one "DISP" chunk per text or bitmap entry that has a payload: the 4-byte type, then a
/// text up to and including its terminating zero (added when missing) or the bitmap as stored.
/// kRiffOk, kRiffMissingArgument or kRiffIOError.
int WriteDispList(TVxRiffStream* stream, const TVxDispList* list);

} // namespace vx
