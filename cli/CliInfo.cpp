// tapedeck-cli info: one "key: value" line per fact of each file, a blank line between files. Each
// kind of file (audio, project, region) has one function that reads it and prints its facts.

#include "app/LoadSave.h"
#include "cli/CliCommon.h"
#include "cli/CliVerbs.h"
#include "core/VxACMSup.h"
#include "core/VxEnhWav.h"
#include "core/VxIniFile.h"
#include "core/VxMpegDec.h"
#include "core/VxUtils.h"
#include "core/VxWaveIO.h"
#include "cutter/RegionFile.h"
#include "cutter/RegionWave.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::cli {

namespace {

/// The first 12 bytes of `path`, or the reason they cannot be read.
bool ReadRiffHeader(const std::string& path, std::array<char, 12>& header, std::string& reason)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        reason = std::strerror(EISDIR);
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    const ssize_t n = ::read(fd, header.data(), header.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(header.size()) || std::memcmp(header.data(), "RIFF", 4) != 0
        || std::memcmp(header.data() + 8, "WAVE", 4) != 0) {
        reason = "not a RIFF WAVE file";
        return false;
    }
    return true;
}

/// Why ReadWaveFileInfo refused `path` with `code`, in words.
std::string FailureReason(const std::string& path, int code)
{
    std::array<char, 12> header {};
    std::string reason;
    if (!ReadRiffHeader(path, header, reason))
        return reason;
    switch (code) {
    case kWaveIOBadFormat:
        return "no usable wave format";
    case kWaveIONoMemory:
        return "out of memory";
    default:
        return "damaged RIFF WAVE file (no audio data or a broken chunk)";
    }
}

/// Line breaks in a text shown as \n and \r, so that every fact stays on one line.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

/// OneLine with tabs shown as \t too: a field of a tab-separated fact.
std::string Field(const std::string& text)
{
    std::string out;
    for (const char c : OneLine(text)) {
        if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

/// Prints the blank line between the facts of two files.
class TInfoOutput {
public:
    void BeginFile()
    {
        if (!m_first)
            std::printf("\n");
        m_first = false;
    }

private:
    bool m_first = true;
};

/// Milliseconds of `frames` at `rate`, rounded half up and held to what a time text can show.
std::int32_t DurationMs(std::int64_t frames, std::int64_t rate)
{
    const std::int64_t ms = (frames * 2000 + rate) / (2 * rate);
    return static_cast<std::int32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

/// The format tag that the sub-format GUID of a WAVE_FORMAT_EXTENSIBLE format carries (its first
/// two bytes, followed by the tail every KSDATAFORMAT_SUBTYPE shares); nothing for any other
/// format or a sub-format outside that family.
std::optional<std::uint16_t> ExtensibleSubFormatTag(const TVxWaveFormat& format)
{
    static constexpr std::array<std::uint8_t, 14> kSubtypeTail
        = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
    const auto extra = format.Extra();
    constexpr std::size_t kGuidAt = 6; // after the valid bits (2 bytes) and the channel mask (4)
    if (format->wFormatTag != kWaveFormatExtensible || extra.size() < kGuidAt + 16
        || !std::equal(kSubtypeTail.begin(), kSubtypeTail.end(), extra.begin() + kGuidAt + 2))
        return std::nullopt;
    return static_cast<std::uint16_t>(extra[kGuidAt] | extra[kGuidAt + 1] << 8);
}

/// The tag table has no row for WAVE_FORMAT_EXTENSIBLE: its meaning is the sub-format's, named as
/// the tag table names that tag ("PCM", "IEEE Float", ...).
void PrintSubFormat(const TVxWaveFormat& format)
{
    if (format->wFormatTag != kWaveFormatExtensible)
        return;
    std::string name = "Unknown";
    if (const auto tag = ExtensibleSubFormatTag(format)) {
        TWaveFormatEx header = format.Header();
        header.wFormatTag = *tag;
        header.cbSize = 0;
        name = FormatTagName(TVxWaveFormat(header));
    }
    std::printf("subformat: %s\n", name.c_str());
}

/// `info` is the record as the enhanced wave holds it: the file's own format (for MPEG audio
/// files the 0x0050/0x0055 record) and the exact frame count of the decoded audio.
void PrintAudioInfo(const std::string& path, const TVxWaveIOInfo& info)
{
    const TWaveFormatEx& f = info.format.Header();
    std::printf("file: %s\n", path.c_str());
    std::printf("format: %s\n", FormatTagName(info.format).c_str());
    std::printf("description: %s\n", WaveFormatString(info.format).c_str());
    PrintSubFormat(info.format);
    std::printf("channels: %u\n", static_cast<unsigned>(f.nChannels));
    std::printf("rate: %u\n", static_cast<unsigned>(f.nSamplesPerSec));
    std::printf("bits: %u\n", static_cast<unsigned>(f.wBitsPerSample));
    std::printf("block-align: %u\n", static_cast<unsigned>(f.nBlockAlign));
    std::printf("frames: %d\n", static_cast<int>(info.sampleCount));
    std::printf("duration: %s\n", TimeToString(DurationMs(info.sampleCount, f.nSamplesPerSec), true).c_str());
    for (int i = 0; i < kInfoTagCount; ++i) {
        const std::string text = info.infoList.Text(i);
        if (!text.empty())
            std::printf("info.%s: %s\n", std::string(InfoTags()[i].id).c_str(), OneLine(text).c_str());
    }
}

/// Why the enhanced wave refused `path` with `error`, in words.
std::string AudioFailureReason(const std::string& path, const EVxWaveError& error)
{
    if (IsMpegFileName(path) && std::filesystem::exists(path)) {
        if (error.TextNumber() == kLibraryTextBase + kWaveErrInvalidFile)
            return "not MPEG audio of at least two frames that decode";
        return error.what();
    }
    TVxWaveIOInfoPtr info;
    const int code = ReadWaveFileInfo(info, path);
    return code != kWaveIOOk ? FailureReason(path, code) : error.what();
}

/// A wave file or an MPEG audio file, read as the enhanced wave reads it, so that compressed
/// formats report the exact frames they decode to.
bool AudioFileInfo(const std::string& path, TInfoOutput& output)
{
    TVxEnhancedWave wave;
    try {
        wave.SetFileName(path);
    } catch (const EVxWaveError& error) {
        std::fflush(stdout);
        PrintError(path + ": " + AudioFailureReason(path, error));
        return false;
    }
    output.BeginFile();
    PrintAudioInfo(path, *wave.IOInfo());
    return true;
}

// ---- projects ----

/// One line per placed sample: its track (0-based, as TrackNr in the file), start and end on the
/// time line (frames), title and wave file, separated by tabs; a sample whose wave is missing shows
/// the file as the project names it and a sixth field "missing".
void PrintProjectInfo(const TVxArranger& arranger, const TVxProjectLoadResult& result)
{
    std::printf("tracks: %d\n", arranger.NumTracks());
    std::printf("samples: %d\n", static_cast<int>(arranger.SampleCount()));
    std::printf("rate: %d\n", SampleRateToHz(arranger.SampleRate()));
    for (int t = 0; t < arranger.NumTracks(); ++t) {
        const TVxWavePanel& track = arranger.Track(t);
        for (std::int32_t i = 0; i < track.SampleCount(); ++i) {
            const TVxSample& sample = track.Sample(i);
            const TVxStoredSample* missing = sample.MissingWave();
            std::printf("sample: %d\t%d\t%d\t%s\t%s%s\n", t, static_cast<int>(sample.StartTime()),
                static_cast<int>(sample.EndTime()), Field(sample.Title()).c_str(),
                Field(missing ? missing->fileName : sample.FileName()).c_str(), missing ? "\tmissing" : "");
        }
    }
    std::printf("missing: %d\n", static_cast<int>(result.SamplesNotLoaded));
    std::printf("unplaced: %d\n", static_cast<int>(result.SamplesNotPlaced));
}

bool ProjectFileInfo(const std::string& path, TInfoOutput& output)
{
    TVxArranger arranger;
    TVxProjectLoadResult result;
    if (!LoadCliProject(path, arranger, result))
        return false;
    output.BeginFile();
    PrintProjectInfo(arranger, result);
    return true;
}

// ---- region files ----

/// The document as stored: the wave file it names (as written), the active span in frames of that
/// wave, and the number of fade points, cuts and markers. A file written by the program has every
/// key; a missing StartPos or EndPos shows as 0.
void PrintRegionInfo(const TVxRegionData& region)
{
    std::printf("file: %s\n", OneLine(region.FileName).c_str());
    std::printf("start: %d\n", static_cast<int>(region.StartPos));
    std::printf("end: %d\n", static_cast<int>(region.EndPos));
    std::printf("fades: %d\n", static_cast<int>(region.Fades.Count()));
    std::printf("cuts: %d\n", static_cast<int>(region.Cuts.Count()));
    std::printf("markers: %d\n", static_cast<int>(region.Markers.Count()));
}

bool RegionFileInfo(const std::string& path, TInfoOutput& output)
{
    TVxRegionData region;
    bool valid = false;
    try {
        valid = ReadRegionFile(region, path);
    } catch (const EVxError& error) {
        std::fflush(stdout);
        PrintError(path + ": " + error.what());
        return false;
    }
    if (!valid) {
        std::fflush(stdout);
        PrintError(path + ": "
            + (std::filesystem::exists(path) ? "not a Tapedeck region file" : std::strerror(ENOENT)));
        return false;
    }
    output.BeginFile();
    PrintRegionInfo(region);
    return true;
}

// ---- kinds of files ----

enum class TFileKind { Audio, Project, Region };

bool HasExtension(const std::string& path, std::string_view extension)
{
    std::string found = std::filesystem::path(path).extension().string();
    std::transform(
        found.begin(), found.end(), found.begin(), [](unsigned char c) { return std::tolower(c); });
    return found == extension;
}

/// A text file (not RIFF) whose "General"/"Validate" names the project format.
bool IsProjectDocument(const std::string& path)
{
    std::array<char, 12> header {};
    std::string reason;
    if (ReadRiffHeader(path, header, reason))
        return false;
    try {
        return TVxIniFile::FromFile(path).ReadString("General", "Validate") == kProjectFileValidate;
    } catch (const EVxError&) {
        return false;
    }
}

TFileKind KindOf(const std::string& path)
{
    if (HasExtension(path, ".mff") || IsProjectDocument(path))
        return TFileKind::Project;
    if (IsRegionFile(path))
        return TFileKind::Region;
    return TFileKind::Audio;
}

int RunInfo(const std::vector<std::string>& files)
{
    int status = kExitOk;
    TInfoOutput output;
    for (const std::string& path : files) {
        bool described = false;
        switch (KindOf(path)) {
        case TFileKind::Project:
            described = ProjectFileInfo(path, output);
            break;
        case TFileKind::Audio:
            described = AudioFileInfo(path, output);
            break;
        case TFileKind::Region:
            described = RegionFileInfo(path, output);
            break;
        }
        if (!described)
            status = kExitFailure;
    }
    std::fflush(stdout);
    return status;
}

} // namespace

void RegisterInfoVerb(TVerbTable& verbs)
{
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App& verb = verbs.Add("info", "Describe audio files, projects (.mff) and region files (.cut)",
        [files](const TCommonOptions&) { return RunInfo(*files); });
    verb.add_option("FILE", *files, "audio file, project or region file")->required();
}

} // namespace vx::cli
