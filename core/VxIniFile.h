#pragma once
// The INI document behind the project file, the region file and the recent-file list. A file is read
// whole into memory, looked up and edited there, and written back in one go; a save never rewrites
// the file key by key, and it never leaves a half-written file under the target's name.
//
// Reading follows what files written by the Windows profile functions rely on:
// - a section is a line "[name]" (the name is the trimmed text up to the first "]"; anything after
//   that "]" is ignored); a key is a line "key=value" split at its first "="; the key name and the
//   value are trimmed of blanks and tabs; a line whose first non-blank character is ";" is a
//   comment; lines before the first section and lines that are neither are kept but never looked up;
// - section and key names match without regard to ASCII case; bytes above 127 match exactly;
// - when a name occurs more than once, the first occurrence wins: the keys of a repeated section and
//   repeated keys are kept in the file but are invisible to lookups and enumeration;
// - lines end with LF, CRLF or a lone CR; the last line needs no line break;
// - bytes are kept as they are: 8-bit names from Windows files and a UTF-8 byte order mark survive
//   a load and save unchanged. Values are not unquoted.
//
// Writing keeps what was not edited: comment lines, blank lines, the order of sections and keys and
// the spelling of untouched lines. An edited key keeps its place (and the spelling of its name) and
// is written as "key=value"; a new key goes after the last key of its section, a new section at the
// end of the document after a blank line. Lines are written with the line ending of the first line
// break of the text read (LF for a new document), and the document always ends with a line break.
//
// A value always stays on one line. The plain setter cuts a value at its first line break, which is
// what a reader of the file would have seen of it. Free text that may hold line breaks (titles,
// marker names, comments) goes through WriteText/ReadText, which store a line break as the two
// characters "\n" (and a backslash as "\\"); paths and every other value are stored exactly as given.
//
// Not thread-safe: one thread at a time (in practice the main thread) uses a document.

#include "core/VxError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx {

/// Failures of reading or writing INI files, and names that cannot be written (see WriteString).
VX_DECLARE_ERROR(EVxIniError);

enum class TVxLineEnding { Lf, CrLf };

/// What FromFile does when the file does not exist.
enum class TVxMissingFile { Fail, Empty };

/// True when a value written with WriteString reads back exactly: it holds no line break and no
/// blank or tab at either end (reading trims those). File names stored in documents are checked so.
bool IniValueReadsBack(std::string_view value) noexcept;
/// True when WriteString takes `name` as a key name: not empty, no "=" or line break, no blank or
/// tab at either end, not starting with "[" or ";".
bool IniKeyNameReadsBack(std::string_view name) noexcept;

class TVxIniFile {
public:
    /// Largest file or text accepted, in bytes. Real project files stay far below it; the bound
    /// keeps the memory a hostile file can claim (a few dozen bytes per line) within reason.
    static constexpr std::size_t kMaxSize = 16 * 1024 * 1024;

    /// An empty document (LF line endings).
    TVxIniFile();

    /// Parses `text`. Throws EVxIniError when it is longer than kMaxSize.
    static TVxIniFile FromText(std::string_view text);

    /// Reads and parses the file at `path`. A missing file gives an empty document when `missing`
    /// is Empty. Throws EVxIniError (naming the file and the system's reason) when the file cannot
    /// be read, is missing and `missing` is Fail, is not a regular file or is larger than kMaxSize.
    /// Never blocks on special files.
    static TVxIniFile FromFile(const std::string& path, TVxMissingFile missing = TVxMissingFile::Fail);

    /// The document as file text.
    std::string ToText() const;

    /// Writes the document to `path`: into a new file created exclusively beside it (mode 0600 while
    /// written), flushed to disk, given the target's mode (an existing target's, else 0666 less the
    /// umask) and renamed over the target. A symbolic link is followed, the link itself is kept.
    /// Throws EVxIniError on any failure (full or read-only disk, missing folder, target that is not
    /// a regular file, a text larger than kMaxSize, which no reader would take back); the target is
    /// then untouched and the temporary file removed.
    void SaveToFile(const std::string& path) const;

    TVxLineEnding LineEnding() const { return m_lineEnding; }
    void SetLineEnding(TVxLineEnding lineEnding) { m_lineEnding = lineEnding; }

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    /// Section names in file order, each name once (its first spelling).
    std::vector<std::string> SectionNames() const;
    /// Key names of the section in file order, each name once (its first spelling); empty when the
    /// section does not exist.
    std::vector<std::string> KeyNames(std::string_view section) const;

    /// The trimmed value, or `defaultValue` when the key is missing. A key present with an empty
    /// value gives "".
    std::string ReadString(
        std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
    /// The value as a signed 32-bit decimal (see ParseProfileInteger); `defaultValue` when the key
    /// is missing or its value has no leading number.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    /// ReadInteger with the default 1 or 0, true for any non-zero value.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    /// ReadString of a free-text field, decoded with DecodeTextField (a missing key gives
    /// `defaultValue` as it is).
    std::string ReadText(
        std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;

    /// Sets the value, creating the section and key as needed. The value is cut at its first line
    /// break (CR or LF). Leading and trailing blanks of a value do not survive a reread (values are
    /// read trimmed), and the in-memory document behaves the same way. Throws EVxIniError for names
    /// that could not be read back: a section name with a line break or "]", a key name that is
    /// empty, holds "=" or a line break or starts with "[" or ";", and any name with leading or
    /// trailing blanks.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    /// Writes the decimal value.
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    /// Writes "1" or "0".
    void WriteBool(std::string_view section, std::string_view key, bool value);
    /// WriteString of a free-text field encoded with EncodeTextField, so line breaks survive.
    void WriteText(std::string_view section, std::string_view key, std::string_view text);

    /// Removes every occurrence of the key from the section's first occurrence; nothing happens when
    /// either is missing.
    void DeleteKey(std::string_view section, std::string_view key);
    /// Removes every section of that name with all its lines.
    void EraseSection(std::string_view section);

private:
    static constexpr std::size_t kNoEquals = static_cast<std::size_t>(-1);

    struct Line {
        std::string text; // as read or written, without line ending
        std::size_t equals = kNoEquals; // position of the "=" of a key line
    };
    struct Section {
        std::string header; // the raw header line; empty for the lines before the first section
        std::string name;
        std::vector<Line> lines;
        std::unordered_map<std::string, std::size_t> keys; // folded key name -> first line
    };

    void ParseText(std::string_view text);
    void AppendLine(std::string_view line);
    void RebuildSectionIndex();
    static void RebuildKeyIndex(Section& section);
    static void IndexLine(Section& section, std::size_t lineIndex);
    const Section* FindSection(std::string_view name) const;
    Section* FindSection(std::string_view name);
    Section& FindOrAddSection(std::string_view name);
    static const Line* FindLine(const Section& section, std::string_view key);
    bool IsEmpty() const;

    std::vector<Section> m_sections; // [0] holds the lines before the first section header
    std::unordered_map<std::string, std::size_t> m_sectionIndex; // folded name -> first section
    TVxLineEnding m_lineEnding = TVxLineEnding::Lf;
    bool m_byteOrderMark = false;
};

/// Reads a number as the Windows profile functions do: an optional sign and the leading decimal
/// digits, anything after them ignored ("12abc" is 12). Nothing when there is no digit or the
/// number does not fit in 32 signed bits. `text` is expected trimmed (values are).
std::optional<std::int32_t> ParseProfileInteger(std::string_view text);

/// Free text to its one-line form: a line break (CRLF, LF or a lone CR) becomes the two characters
/// "\n", a backslash becomes "\\"; nothing else changes.
std::string EncodeTextField(std::string_view text);

/// The inverse of EncodeTextField: "\n" gives a line break (LF), "\\" a backslash; any other
/// backslash is kept as it is, so text written without encoding reads back unchanged unless it
/// holds one of those two pairs.
std::string DecodeTextField(std::string_view stored);

} // namespace vx
