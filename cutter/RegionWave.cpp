#include "cutter/RegionWave.h"

#include "core/VxIniFile.h"
#include "core/VxStoredFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRegionExtension = ".cut";
/// Bytes looked at to tell a text document from audio.
constexpr std::size_t kSniffBytes = 256;

bool IsRegularFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool HasRegionExtension(const std::string& path)
{
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == kRegionExtension;
}

/// True when the file starts, after a UTF-8 byte order mark and blanks, with a section header: an
/// INI document rather than audio.
bool StartsLikeIniDocument(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::array<char, kSniffBytes> head {};
    file.read(head.data(), head.size());
    const std::string_view text(
        head.data(), static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return at < text.size() && text[at] == '[';
}

/// The record a region file is read into, filled from what the wave and lists hold now (the values
/// a missing key keeps).
void FillRecord(
    TVxRegionData& data, const TVxEnhancedWave& wave, const TVxCutList& cuts, const TVxMarkerList& markers)
{
    data.FileName = wave.FileName();
    data.StartPos = wave.HasRecord() ? wave.StartFrame() : 0;
    data.EndPos = wave.HasRecord() ? wave.EndFrame() : std::numeric_limits<std::int32_t>::max();
    data.Position = wave.PositionFrames();
    data.Fades.Assign(wave.EnvelopeList());
    data.Cuts.Assign(cuts);
    data.Markers.Assign(&markers);
}

/// Sets the active span in frames, whatever the wave's time format; the setters hold the values to
/// the file.
void SetSpanFrames(TVxEnhancedWave& wave, std::int32_t start, std::int32_t end)
{
    const TVxTimeFormats format = wave.TimeFormat();
    wave.SetTimeFormat(TVxTimeFormats::tfSample);
    wave.SetStartPos(0);
    wave.SetEndPos(end);
    wave.SetStartPos(start);
    wave.SetTimeFormat(format);
}

/// Loads the wave file the record names. Its header is read again even when the wave holds that
/// file already: the file may have changed on disk since (the Cutter's clipboard audio, rewritten by
/// another window, is read again through its region file).
void LoadNamedWave(const TVxRegionData& data, const std::string& regionFile, TVxEnhancedWave& wave)
{
    if (data.FileName.empty()) {
        wave.SetFileName({});
        return;
    }
    const auto file = ResolveRegionWaveFile(data.FileName, regionFile);
    if (!file)
        throw EVxRegionError("the wave file \"" + data.FileName + "\" of region file \"" + regionFile
            + "\" was found neither there nor beside the region file");
    // Setting the same name again rereads only a file whose length changed.
    wave.SetFileName({});
    wave.SetFileName(*file);
}

/// The active span a wave had before a region file was read into it.
struct TWaveSpan {
    std::string fileName;
    std::int32_t start = 0;
    std::int32_t end = 0;
};

TWaveSpan SpanOf(const TVxEnhancedWave& wave)
{
    if (!wave.HasRecord())
        return { wave.FileName(), 0, 0 };
    return { wave.FileName(), wave.StartFrame(), wave.EndFrame() };
}

/// Sets the span the record stores; a key the file lacks keeps the span the wave had when the
/// wave is the same file, and takes the whole of a newly loaded wave.
void ApplySpan(
    const TVxRegionData& data, TVxRegionSpanKeys stored, const TWaveSpan& before, TVxEnhancedWave& wave)
{
    if (!wave.HasRecord())
        return;
    const bool sameWave = wave.FileName() == before.fileName;
    const std::int32_t start = stored.start ? data.StartPos : sameWave ? before.start : 0;
    const std::int32_t end = stored.end ? data.EndPos
        : sameWave                      ? before.end
                                        : std::numeric_limits<std::int32_t>::max();
    SetSpanFrames(wave, start, end);
}

/// What of a region record goes into the wave: all of it, or (from a document that did not
/// validate) only its emptied lists, the wave keeping its file and span.
enum class TApply { Everything, ListsOnly };

/// Copies the record into the wave and the lists (the mapping of RegionFile.h).
void ApplyRecord(const TVxRegionData& data, TApply apply, TVxRegionSpanKeys stored,
    const std::string& regionFile, TVxEnhancedWave& wave, TVxCutList& cuts, TVxMarkerList& markers)
{
    const TWaveSpan before = SpanOf(wave);
    cuts.Assign(data.Cuts);
    markers.Assign(&data.Markers);
    wave.SetMarkerList(&markers);
    wave.BeginUpdate();
    try {
        wave.SetCutList(&cuts);
        if (apply == TApply::Everything) {
            LoadNamedWave(data, regionFile, wave);
            ApplySpan(data, stored, before, wave);
        }
        // After the file: loading a file resets the envelope to its default.
        wave.EnvelopeList().Assign(data.Fades);
    } catch (...) {
        wave.EndUpdate();
        throw;
    }
    wave.EndUpdate();
}

} // namespace

bool IsRegionFile(const std::string& path)
{
    if (HasRegionExtension(path))
        return true;
    if (!IsRegularFile(path) || !StartsLikeIniDocument(path))
        return false;
    try {
        return TVxIniFile::FromFile(path).ReadString("General", "Validate") == kRegionFileValidate;
    } catch (const EVxError&) {
        return false;
    }
}

std::optional<std::string> ResolveRegionWaveFile(const std::string& storedName, const std::string& regionFile)
{
    return FindStoredFile(storedName, fs::path(regionFile).parent_path());
}

bool LoadRegionWave(
    const std::string& regionFile, TVxEnhancedWave& wave, TVxCutList& cuts, TVxMarkerList& markers)
{
    if (wave.Opened())
        wave.CloseFile();
    std::error_code error;
    if (fs::status(regionFile, error).type() == fs::file_type::not_found)
        return false;
    const TVxIniFile document = TVxIniFile::FromFile(regionFile);
    const TVxRegionSpanKeys stored = RegionSpanKeys(document);
    TVxRegionData data;
    FillRecord(data, wave, cuts, markers);
    bool valid = false;
    try {
        valid = ReadRegionFile(data, document, regionFile);
    } catch (const EVxRegionError&) {
        // The wave takes what was read before the bad number; the number is the error to report.
        try {
            ApplyRecord(data, TApply::Everything, stored, regionFile, wave, cuts, markers);
        } catch (const EVxError&) {
        }
        throw;
    }
    ApplyRecord(
        data, valid ? TApply::Everything : TApply::ListsOnly, stored, regionFile, wave, cuts, markers);
    return valid;
}

std::unique_ptr<TVxSourceWave> OpenSourceWave(const std::string& path)
{
    auto source = std::make_unique<TVxSourceWave>();
    if (!IsRegionFile(path)) {
        source->Wave.SetFileName(path);
        return source;
    }
    source->FromRegionFile = true;
    std::error_code error;
    if (fs::status(path, error).type() == fs::file_type::not_found)
        RaiseWaveError(kWaveErrReading, path);
    if (!LoadRegionWave(path, source->Wave, source->Cuts, source->Markers))
        throw EVxRegionError("\"" + path + "\" is not a " + std::string(kRegionFileValidate) + " of version "
            + std::string(kRegionFileVersion));
    if (!source->Wave.HasRecord())
        throw EVxRegionError("region file \"" + path + "\" names no wave file");
    return source;
}

} // namespace vx
