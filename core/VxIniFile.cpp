/*
 * Holds an INI document as a list of sections and edits it in memory. Each section keeps its raw
 * lines, plus a map from case-folded key names to the first line holding that key. FromFile opens
 * and checks the file, reads it with ReadUpTo and passes the text to FromText, which feeds
 * ParseText one line at a time through AppendLine. m_sections[0] always exists and holds the lines
 * before the first header. m_sectionIndex and every section's keys store vector positions, so any
 * step that inserts or removes lines or sections must update or rebuild them. ToText joins the
 * lines back together, and SaveToFile passes that text to TVxSafeFile.
 */
#include "core/VxIniFile.h"

#include "core/VxSafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vx {

namespace {

// ParseText strips this prefix and sets m_byteOrderMark, and ToText writes it back, so its
// presence survives a load and save.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

// Only blanks and tabs are removed, never CR or LF; "  a=b\t" gives "a=b", and an all-blank line
// gives an empty view.
std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// ASCII letters only; every other byte, including those above 127, is returned unchanged, so such
// names match only byte for byte.
char FoldChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The folded form is the key of m_sectionIndex and of every section's keys map, so every lookup
// must fold its name the same way.
std::string Fold(std::string_view name)
{
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldChar);
    return folded;
}

/// The name of a section header line, or nothing when the line is not one.
std::optional<std::string_view> HeaderName(std::string_view line)
{
    // Example: "  [ Main ] tail" gives "Main"; "[]" gives an empty name, and a line with "[" but
    // no "]" is not a header.
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() != '[')
        return std::nullopt;
    const auto close = trimmed.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(trimmed.substr(1, close - 1));
}

/// Position of the "=" of a key line; npos for comments, blank and other lines.
std::size_t KeyEquals(std::string_view line)
{
    // The comment test uses the trimmed line, but "=" is searched in the raw line, so the returned
    // position indexes Line::text directly; "=x" is refused because its key would be empty.
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';')
        return std::string_view::npos;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || Trim(line.substr(0, equals)).empty())
        return std::string_view::npos;
    return equals;
}

std::string_view LineKey(std::string_view text, std::size_t equals)
{
    return Trim(text.substr(0, equals));
}

std::string_view LineValue(std::string_view text, std::size_t equals)
{
    return Trim(text.substr(equals + 1));
}

// Empty names count as having no outer blanks; otherwise any blank or tab at either end makes Trim
// shorten the name.
bool HasOuterBlanks(std::string_view name)
{
    return !name.empty() && Trim(name).size() != name.size();
}

// "]" is refused because HeaderName ends the name at the first "]", and a line break would split
// the header line.
void CheckSectionName(std::string_view name)
{
    if (name.find_first_of("\r\n]") != std::string_view::npos || HasOuterBlanks(name))
        throw EVxIniError("Invalid INI section name \"" + std::string(name) + "\"");
}

void CheckKeyName(std::string_view name)
{
    if (!IniKeyNameReadsBack(name))
        throw EVxIniError("Invalid INI key name \"" + std::string(name) + "\"");
}

// Produces text of the form: what "path": reason, with the reason taken from strerror of the saved
// errno.
std::string SystemError(const std::string& what, const std::string& path, int error)
{
    return what + " \"" + path + "\": " + std::strerror(error);
}

/// A file descriptor closed on destruction.
class FileHandle {
public:
    explicit FileHandle(int fd)
        : m_fd(fd)
    {
    }
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int Get() const { return m_fd; }
    /// Closes now and reports the close's own failure (errno is set), as a delayed write error
    /// may only show there.
    bool Close()
    {
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

/// Reads at most `limit` + 1 bytes, so that an oversized file is noticed without reading it all.
std::string ReadUpTo(int fd, std::size_t limit, const std::string& path)
{
    // Stops after the first read that takes the size past `limit`, so the caller only needs to
    // compare the size with `limit` to detect an oversized file; EINTR is retried and any other
    // error throws.
    std::string data;
    char buffer[65536];
    while (data.size() <= limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EVxIniError(SystemError("Unable to read", path, errno));
        }
        if (got == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
}

std::string TooLarge(const std::string& path)
{
    return "The file \"" + path + "\" is larger than " + std::to_string(TVxIniFile::kMaxSize / (1024 * 1024))
        + " MB";
}

} // namespace

// The placeholder section for lines before any header; AppendLine relies on back() existing, and
// ToText skips its empty header.
TVxIniFile::TVxIniFile()
{
    m_sections.emplace_back();
}

TVxIniFile TVxIniFile::FromText(std::string_view text)
{
    if (text.size() > kMaxSize)
        throw EVxIniError("INI text larger than " + std::to_string(kMaxSize / (1024 * 1024)) + " MB");
    TVxIniFile document;
    document.ParseText(text);
    return document;
}

// Only ENOENT is turned into an empty document; every other open failure throws, even with Empty.
TVxIniFile TVxIniFile::FromFile(const std::string& path, TVxMissingFile missing)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer; regular files ignore it.
    FileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (handle.Get() < 0) {
        if (errno == ENOENT && missing == TVxMissingFile::Empty)
            return TVxIniFile();
        throw EVxIniError(SystemError("Unable to read", path, errno));
    }
    struct stat info { };
    if (::fstat(handle.Get(), &info) != 0)
        throw EVxIniError(SystemError("Unable to read", path, errno));
    if (!S_ISREG(info.st_mode))
        throw EVxIniError("Unable to read \"" + path + "\": not a regular file");
    // This early check avoids reading a file that fstat already shows to be too big. The size is
    // checked again after reading, because ReadUpTo reads until end of file and the content can
    // outgrow what fstat reported.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxSize)
        throw EVxIniError(TooLarge(path));
    const std::string data = ReadUpTo(handle.Get(), kMaxSize, path);
    if (data.size() > kMaxSize)
        throw EVxIniError(TooLarge(path));
    return FromText(data);
}

void TVxIniFile::ParseText(std::string_view text)
{
    if (text.starts_with(kByteOrderMark)) {
        m_byteOrderMark = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    bool endingSeen = false;
    while (!text.empty()) {
        // CR, LF and CRLF each end a line. Example: "a\r\nb\nc" gives the lines a, b and c with
        // CrLf endings, because only the first break sets m_lineEnding. A trailing break adds no
        // empty line, since the loop stops once the text is empty.
        const auto lineEnd = text.find_first_of("\r\n");
        if (lineEnd == std::string_view::npos) {
            AppendLine(text);
            break;
        }
        AppendLine(text.substr(0, lineEnd));
        // A CR as the very last byte has no following LF, so it counts as a lone CR and one byte
        // is removed.
        const bool crlf = text[lineEnd] == '\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n';
        if (!endingSeen) {
            m_lineEnding = crlf ? TVxLineEnding::CrLf : TVxLineEnding::Lf;
            endingSeen = true;
        }
        text.remove_prefix(lineEnd + (crlf ? 2 : 1));
    }
}

void TVxIniFile::AppendLine(std::string_view line)
{
    if (const auto name = HeaderName(line)) {
        Section section;
        section.header = std::string(line);
        section.name = std::string(*name);
        // try_emplace leaves an existing entry alone, so a repeated section name keeps pointing at
        // its first occurrence.
        m_sectionIndex.try_emplace(Fold(*name), m_sections.size());
        m_sections.push_back(std::move(section));
        return;
    }
    Section& section = m_sections.back();
    const auto equals = KeyEquals(line);
    section.lines.push_back(
        Line { std::string(line), equals == std::string_view::npos ? kNoEquals : equals });
    // Lines before the first header are stored but never indexed, so lookups cannot find them.
    if (&section != &m_sections.front())
        IndexLine(section, section.lines.size() - 1);
}

void TVxIniFile::IndexLine(Section& section, std::size_t lineIndex)
{
    const Line& line = section.lines[lineIndex];
    // try_emplace keeps the first line of a repeated key, which makes later copies invisible to
    // lookups.
    if (line.equals != kNoEquals)
        section.keys.try_emplace(Fold(LineKey(line.text, line.equals)), lineIndex);
}

void TVxIniFile::RebuildKeyIndex(Section& section)
{
    section.keys.clear();
    for (std::size_t i = 0; i < section.lines.size(); ++i)
        IndexLine(section, i);
}

void TVxIniFile::RebuildSectionIndex()
{
    m_sectionIndex.clear();
    // Starts at 1 so that the placeholder section never gets an index entry.
    for (std::size_t i = 1; i < m_sections.size(); ++i)
        m_sectionIndex.try_emplace(Fold(m_sections[i].name), i);
}

std::string TVxIniFile::ToText() const
{
    const std::string_view ending = m_lineEnding == TVxLineEnding::CrLf ? "\r\n" : "\n";
    std::string text;
    if (m_byteOrderMark)
        text += kByteOrderMark;
    // Every line, including the last, is followed by the ending, so the output ends with a line
    // break whenever there is any line.
    for (const Section& section : m_sections) {
        if (&section != &m_sections.front())
            text.append(section.header).append(ending);
        for (const Line& line : section.lines)
            text.append(line.text).append(ending);
    }
    return text;
}

void TVxIniFile::SaveToFile(const std::string& path) const
{
    // The text first: the temporary file is made only once there is something to put in it.
    const std::string text = ToText();
    if (text.size() > kMaxSize)
        throw EVxIniError("Unable to write \"" + path + "\": its " + std::to_string(text.size() >> 20)
            + " MB are more than the " + std::to_string(kMaxSize >> 20) + " MB a reader accepts");
    TVxSafeFile file(path);
    if (!file.IsOpen() || !file.Write(0, text.data(), text.size()) || !file.Commit(TVxFileSync::Durable))
        throw EVxIniError("Unable to write \"" + file.Target() + "\": " + file.ErrorText());
}

const TVxIniFile::Section* TVxIniFile::FindSection(std::string_view name) const
{
    const auto found = m_sectionIndex.find(Fold(name));
    return found == m_sectionIndex.end() ? nullptr : &m_sections[found->second];
}

TVxIniFile::Section* TVxIniFile::FindSection(std::string_view name)
{
    // Reuses the const lookup; the result points into m_sections of this non-const object.
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

const TVxIniFile::Line* TVxIniFile::FindLine(const Section& section, std::string_view key)
{
    const auto found = section.keys.find(Fold(key));
    return found == section.keys.end() ? nullptr : &section.lines[found->second];
}

bool TVxIniFile::IsEmpty() const
{
    // A document that holds only lines before the first header does not count as empty, so adding
    // a section to it inserts a blank separator first.
    return m_sections.size() == 1 && m_sections.front().lines.empty();
}

TVxIniFile::Section& TVxIniFile::FindOrAddSection(std::string_view name)
{
    if (Section* existing = FindSection(name))
        return *existing;
    if (!IsEmpty()) {
        // Separate the new section from the last line, unless that line is blank already.
        std::vector<Line>& lastLines = m_sections.back().lines;
        const bool endsBlank = !lastLines.empty() && Trim(lastLines.back().text).empty();
        if (!endsBlank)
            lastLines.push_back(Line {});
    }
    Section section;
    section.header = "[" + std::string(name) + "]";
    section.name = std::string(name);
    // The index is taken before push_back, so it is the new section's position; push_back may move
    // the vector, so earlier Section references become invalid.
    m_sectionIndex.try_emplace(Fold(name), m_sections.size());
    m_sections.push_back(std::move(section));
    return m_sections.back();
}

bool TVxIniFile::SectionExists(std::string_view section) const
{
    return FindSection(section) != nullptr;
}

bool TVxIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    const Section* found = FindSection(section);
    return found != nullptr && FindLine(*found, key) != nullptr;
}

std::vector<std::string> TVxIniFile::SectionNames() const
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i < m_sections.size(); ++i)
        if (m_sectionIndex.at(Fold(m_sections[i].name)) == i)
            names.push_back(m_sections[i].name);
    return names;
}

std::vector<std::string> TVxIniFile::KeyNames(std::string_view section) const
{
    std::vector<std::string> names;
    const Section* found = FindSection(section);
    if (found == nullptr)
        return names;
    for (std::size_t i = 0; i < found->lines.size(); ++i) {
        const Line& line = found->lines[i];
        if (line.equals == kNoEquals)
            continue;
        const std::string_view key = LineKey(line.text, line.equals);
        // As in SectionNames, only the line the key index points to is listed, so repeated keys
        // appear once.
        if (found->keys.at(Fold(key)) == i)
            names.emplace_back(key);
    }
    return names;
}

std::string TVxIniFile::ReadString(
    std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    const Section* found = FindSection(section);
    const Line* line = found == nullptr ? nullptr : FindLine(*found, key);
    return std::string(line == nullptr ? defaultValue : LineValue(line->text, line->equals));
}

std::int32_t TVxIniFile::ReadInteger(
    std::string_view section, std::string_view key, std::int32_t defaultValue) const
{
    const Section* found = FindSection(section);
    const Line* line = found == nullptr ? nullptr : FindLine(*found, key);
    if (line == nullptr)
        return defaultValue;
    return ParseProfileInteger(LineValue(line->text, line->equals)).value_or(defaultValue);
}

bool TVxIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    // A value without a leading number, such as "yes", gives the default as 1 or 0.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::string TVxIniFile::ReadText(
    std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    // Checked first so that a missing key returns the default unchanged rather than decoded.
    if (!ValueExists(section, key))
        return std::string(defaultValue);
    return DecodeTextField(ReadString(section, key));
}

void TVxIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    CheckSectionName(section);
    CheckKeyName(key);
    // find_first_of returns npos when there is no break, and substr then keeps the whole value.
    value = value.substr(0, value.find_first_of("\r\n"));
    Section& target = FindOrAddSection(section);
    if (const auto found = target.keys.find(Fold(key)); found != target.keys.end()) {
        Line& line = target.lines[found->second];
        // The line keeps the spelling of its key; only the value changes.
        line.text = std::string(LineKey(line.text, line.equals)) + "=" + std::string(value);
        line.equals = line.text.find('=');
        return;
    }
    // After the last key line: only non-key lines follow it, so no indexed position moves.
    std::size_t position = target.lines.size();
    // Example: the lines "a=1", "; c", "" give position 1, so the new key goes directly after
    // "a=1" and every indexed key line stays where it was.
    while (position > 0 && target.lines[position - 1].equals == kNoEquals)
        --position;
    std::string text = std::string(key) + "=" + std::string(value);
    const std::size_t equals = key.size();
    target.lines.insert(
        target.lines.begin() + static_cast<std::ptrdiff_t>(position), Line { std::move(text), equals });
    // The key was not found above, so emplace always adds a new entry.
    target.keys.emplace(Fold(key), position);
}

void TVxIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TVxIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TVxIniFile::WriteText(std::string_view section, std::string_view key, std::string_view text)
{
    WriteString(section, key, EncodeTextField(text));
}

void TVxIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    Section* found = FindSection(section);
    if (found == nullptr || FindLine(*found, key) == nullptr)
        return;
    const std::string folded = Fold(key);
    // Every line with this key is removed, including copies hidden from lookups, and the index is
    // rebuilt because line positions shift.
    std::erase_if(found->lines, [&folded](const Line& line) {
        return line.equals != kNoEquals && Fold(LineKey(line.text, line.equals)) == folded;
    });
    RebuildKeyIndex(*found);
}

void TVxIniFile::EraseSection(std::string_view section)
{
    if (FindSection(section) == nullptr)
        return;
    const std::string folded = Fold(section);
    // Starts at 1 so the placeholder is never removed, even when its empty name matches.
    const auto first = m_sections.begin() + 1;
    m_sections.erase(std::remove_if(first, m_sections.end(),
                         [&folded](const Section& s) { return Fold(s.name) == folded; }),
        m_sections.end());
    RebuildSectionIndex();
}

std::optional<std::int32_t> ParseProfileInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // find_first_not_of returns npos for an all-digit string, and min turns that into the full
    // length; "- 5" and "+" have no digits and give nothing.
    const auto digits = std::min(text.size(), text.find_first_not_of("0123456789"));
    if (digits == 0)
        return std::nullopt;
    // kLimit is 2^31. The magnitude is checked after every digit, so it never goes far past kLimit
    // and cannot overflow int64. "-2147483648" gives INT32_MIN and "2147483648" gives nothing.
    constexpr std::int64_t kLimit = std::int64_t { std::numeric_limits<std::int32_t>::max() } + 1;
    std::int64_t magnitude = 0;
    for (const char c : text.substr(0, digits)) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLimit)
            return std::nullopt;
    }
    if (!negative && magnitude == kLimit)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::string EncodeTextField(std::string_view text)
{
    std::string encoded;
    encoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            encoded += "\\n";
            // A CRLF pair becomes a single "\n", so on decoding it comes back as LF only.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\\') {
            encoded += "\\\\";
        } else {
            encoded += c;
        }
    }
    return encoded;
}

std::string DecodeTextField(std::string_view stored)
{
    std::string decoded;
    decoded.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        const char next = i + 1 < stored.size() ? stored[i + 1] : '\0';
        // A backslash followed by neither "n" nor "\" is copied as it is, and so is a backslash at
        // the very end.
        if (c == '\\' && (next == 'n' || next == '\\')) {
            decoded += next == 'n' ? '\n' : '\\';
            ++i;
        } else {
            decoded += c;
        }
    }
    return decoded;
}

bool IniKeyNameReadsBack(std::string_view name) noexcept
{
    // "=" would split the key early, a leading "[" could be read as a header and a leading ";" as
    // a comment.
    return !name.empty() && name.find_first_of("\r\n=") == std::string_view::npos && !HasOuterBlanks(name)
        && name.front() != '[' && name.front() != ';';
}

bool IniValueReadsBack(std::string_view value) noexcept
{
    // Reading trims values, so a value that Trim would shorten cannot read back unchanged.
    return value.find_first_of("\r\n") == std::string_view::npos && Trim(value).size() == value.size();
}

} // namespace vx
