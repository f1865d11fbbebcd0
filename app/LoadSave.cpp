#include "app/LoadSave.h"

#include "arranger/VxMrkIni.h"
#include "core/VxDispData.h"
#include "core/VxPointList.h"
#include "core/VxSafeFile.h"
#include "core/VxStoredFile.h"
#include "core/VxUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGeneral = "General";
constexpr std::string_view kOptions = "Options";
constexpr std::string_view kCommentsForm = "CommentsForm";
constexpr std::string_view kMarkerForm = "MarkerForm";
constexpr std::string_view kTrackMixer = "TrackMixer";
constexpr std::string_view kMarkers = "Markers";
constexpr std::string_view kMarkerPrefix = "Marker_";

/// Below this a stored buffer count is ignored (the devices and ring buffers ignore it too).
constexpr std::int32_t kMinBuffers = 2;

std::string TrackSection(int index)
{
    return "Track_" + std::to_string(index);
}
std::string SampleSection(std::int64_t number)
{
    return "Sample_" + std::to_string(number);
}
std::string SampleMarkerPrefix(const std::string& sampleSection)
{
    return sampleSection + "_Marker_";
}

std::string ProjectFolder(const std::string& fileName)
{
    std::error_code error;
    fs::path folder = fs::path(fileName).parent_path();
    if (folder.empty())
        folder = ".";
    const fs::path absolute = fs::absolute(folder, error);
    return error ? folder.string() : absolute.string();
}

/// A stored buffer count: below kMinBuffers the current count stays, above `max` it is held there.
std::int32_t BufferCount(std::int32_t stored, std::int32_t current, std::int32_t max)
{
    if (stored < kMinBuffers)
        return current;
    return std::min(stored, max);
}

// ---- reading ------------------------------------------------------------------------------------

class TProjectReader {
public:
    TProjectReader(const TVxIniFile& document, std::string projectFolder, std::string_view sourceName)
        : m_document(document)
        , m_finder(std::move(projectFolder))
        , m_sourceName(sourceName)
    {
    }

    bool Validates() const
    {
        return m_document.ReadString(kGeneral, "Validate") == kProjectFileValidate
            && m_document.ReadString(kGeneral, "Version") == kProjectFileVersion;
    }

    /// The rate comes first: the time line's limits depend on it, so a long time line stored at
    /// one rate must not be cut to the limits of the rate the arranger had before.
    void ReadSampleRate(TVxArranger& arranger) const
    {
        switch (Int(kOptions, "SampleRate", SampleRateToHz(arranger.SampleRate()))) {
        case 11025:
            arranger.SetSampleRate(TVxSampleRate::sr11025);
            break;
        case 22050:
            arranger.SetSampleRate(TVxSampleRate::sr22050);
            break;
        case 44100:
            arranger.SetSampleRate(TVxSampleRate::sr44100);
            break;
        default:
            break;
        }
    }

    void ReadGeneral(TVxArranger& arranger, TVxProjectSettings& settings) const
    {
        settings.StatusClientSize = Int(kGeneral, "StatusClientSize", settings.StatusClientSize);
        arranger.SetMasterVolume(Int(kGeneral, "MasterVolume", arranger.MasterVolume()));
        arranger.SetMasterPanning(Int(kGeneral, "MasterPanning", arranger.MasterPanning()));
        arranger.SetEditMode(Bool(kGeneral, "EditMode", arranger.EditMode()));
        arranger.SetLoopMarkers(Bool(kGeneral, "LoopMarkers", arranger.LoopMarkers()));
        arranger.SetSpikes(Bool(kGeneral, "Spikes", arranger.Spikes()));
        arranger.SetAlpin(Bool(kGeneral, "Alpin", arranger.Alpin()));
        arranger.SetDrawGridX(Bool(kGeneral, "DrawGrid", arranger.DrawGridX()));
        arranger.SetSnapRange(Int(kGeneral, "SnapRange", arranger.SnapRange()));
        arranger.SetSnapToGrid(Bool(kGeneral, "SnapToGrid", arranger.SnapToGrid()));
        arranger.SetSnapToMarker(Bool(kGeneral, "SnapToMarker", arranger.SnapToMarker()));
        arranger.SetSnapToSample(Bool(kGeneral, "SnapToSample", arranger.SnapToSample()));
        arranger.SetRangeMaxX(Int(kGeneral, "RangeMaxX", arranger.RangeMaxX()));
        settings.View.DispMinX = OptionalInt(kGeneral, "DispMinX");
        settings.View.DispMaxX = OptionalInt(kGeneral, "DispMaxX");
        arranger.SetNumTracks(Int(kGeneral, "NumTracks", arranger.NumTracks()));
        settings.View.DispMinY = OptionalInt(kGeneral, "DispMinY");
        settings.View.DispMaxY = OptionalInt(kGeneral, "DispMaxY");
    }

    void ReadOptions(TVxProjectOptions& options) const
    {
        using Limits = TVxProjectOptions;
        options.OutDevice = Int(kOptions, "OutDevice", options.OutDevice);
        options.OutBuffers = BufferCount(
            Int(kOptions, "OutBuffers", options.OutBuffers), options.OutBuffers, Limits::kMaxDeviceBuffers);
        options.OutCache = BufferCount(
            Int(kOptions, "OutCache", options.OutCache), options.OutCache, Limits::kMaxCacheBuffers);
        options.OutBias = Int(kOptions, "OutBias", options.OutBias);
        options.OutInterpolate = Bool(kOptions, "OutInterpolate", options.OutInterpolate);
        options.InDevice = Int(kOptions, "InDevice", options.InDevice);
        options.InBuffers = BufferCount(
            Int(kOptions, "InBuffers", options.InBuffers), options.InBuffers, Limits::kMaxDeviceBuffers);
        options.InCache = BufferCount(
            Int(kOptions, "InCache", options.InCache), options.InCache, Limits::kMaxCacheBuffers);
        options.InBias = Int(kOptions, "InBias", options.InBias);
        options.InInterpolate = Bool(kOptions, "InInterpolate", options.InInterpolate);
        options.Looping = Bool(kOptions, "Looping", options.Looping);
    }

    void ReadWindow(std::string_view section, TVxWindowSettings& window, bool withSize) const
    {
        window.Visible = Bool(section, "Visible", false);
        window.Left = Int(section, "Left", window.Left);
        window.Top = Int(section, "Top", window.Top);
        if (!withSize)
            return;
        window.Width = Int(section, "Width", window.Width);
        window.Height = Int(section, "Height", window.Height);
    }

    void ReadMarkers(TVxArranger& arranger) const
    {
        arranger.SetLocator(Int(kMarkers, "Locator", arranger.Locator()));
        arranger.SetMarkerA(Int(kMarkers, "MarkerA", arranger.MarkerA()));
        arranger.SetMarkerB(Int(kMarkers, "MarkerB", arranger.MarkerB()));
        TVxMarkerList& markers = arranger.Markers();
        const TVxMarkerList::ScopedUpdate update(markers);
        markers.Clear();
        ReadMarkerSections(m_document, kMarkerPrefix, Int(kMarkers, "NumMarkers", 0), markers);
    }

    /// Mute and solo are restored as stored, switch by switch: the rules that tie the tracks
    /// together belong to the user's clicks, and replaying them track by track could change what
    /// was saved.
    void ReadTracks(TVxArranger& arranger) const
    {
        for (int i = 0; i < arranger.NumTracks(); ++i) {
            const std::string section = TrackSection(i);
            arranger.SetTrackTitle(i, m_document.ReadText(section, "Title", arranger.TrackTitle(i)));
            arranger.SetTrackVolume(i, Int(section, "Volume", arranger.TrackVolume(i)));
            arranger.SetTrackPanning(i, Int(section, "Panning", arranger.TrackPanning(i)));
            arranger.SetTrackWaveForm(i, Bool(section, "WaveForm", arranger.TrackWaveForm(i)));
            arranger.SetTrackVolumeCurve(i, Bool(section, "VolumeCurve", arranger.TrackVolumeCurve(i)));
            TVxWavePanel& track = arranger.Track(i);
            track.SetMuted(Bool(section, "Muted", track.Muted()));
            track.SetSolo(Bool(section, "Solo", track.Solo()));
        }
    }

    /// Samples 1 .. NumSamples, up to the first section that is missing: the samples from there on
    /// count as not loaded without a loop over a count the file may have made up.
    void ReadSamples(TVxArranger& arranger, TVxProjectLoadResult& result)
    {
        const std::int64_t count = std::max(Int(kGeneral, "NumSamples", 0), 0);
        for (std::int64_t n = 1; n <= count; ++n) {
            const std::string section = SampleSection(n);
            if (!m_document.SectionExists(section)) {
                result.SamplesNotLoaded += static_cast<std::int32_t>(count - n + 1);
                return;
            }
            ReadSample(section, arranger, result);
        }
    }

private:
    std::int32_t Int(std::string_view section, std::string_view key, std::int32_t current) const
    {
        return m_document.ReadInteger(section, key, current);
    }

    bool Bool(std::string_view section, std::string_view key, bool current) const
    {
        return m_document.ReadBool(section, key, current);
    }

    /// The value when the key holds a number, else nothing.
    std::optional<std::int32_t> OptionalInt(std::string_view section, std::string_view key) const
    {
        if (!m_document.ValueExists(section, key))
            return std::nullopt;
        return ParseProfileInteger(m_document.ReadString(section, key));
    }

    void ReadSample(const std::string& section, TVxArranger& arranger, TVxProjectLoadResult& result)
    {
        TVxSample* sample = FreshSample(m_document.ReadString(section, "FileName"), arranger.WaveFormat());
        if (!sample) {
            ++result.SamplesNotLoaded;
            return;
        }
        ReadVolumeCurve(section, *sample);
        TVxFadeList loopFades;
        if (const std::int32_t count = Int(section, "NumLoopFades", 0); count >= 2)
            ReadPoints(section, [&] { ReadFadePoints(m_document, section, "LFades", count, loopFades); });
        ReadCutList(section, *sample);
        ReadSampleMarkers(section, *sample);
        const int trackNr = ApplySampleKeys(section, *sample);
        CheckWaveForm(*sample);
        sample->SetLoopFades(loopFades.Count() >= 2 ? &loopFades : nullptr);
        Place(*sample, trackNr, arranger, result);
    }

    /// The wave of one file, opened once per load: a pristine sample as a new file makes it (the
    /// whole wave from 0, fade-in at 0, fade-out at the end, the wave's default volume curve, not
    /// looped) and a scratch sample that each section of that file starts from.
    struct TWaveSamples {
        std::unique_ptr<TVxSample> pristine;
        std::unique_ptr<TVxSample> scratch;
    };

    /// The scratch sample of the file that `storedName` resolves to, reset to the pristine state;
    /// null when the file cannot be found or is not a wave the library reads (its header only is
    /// read). Projects use few waves for many samples, so each file is looked for and opened once.
    TVxSample* FreshSample(const std::string& storedName, const TVxWaveFormat& format)
    {
        auto [resolved, newName] = m_resolved.try_emplace(storedName);
        if (newName)
            resolved->second = m_finder.Find(storedName);
        if (!resolved->second)
            return nullptr;
        auto [entry, newFile] = m_waves.try_emplace(*resolved->second);
        TWaveSamples& samples = entry->second;
        if (newFile)
            samples = OpenWave(*resolved->second, format);
        if (!samples.pristine)
            return nullptr;
        // The scratch holds the same file, so this copies the state without reading the file again.
        samples.scratch->Assign(*samples.pristine);
        return samples.scratch.get();
    }

    static TWaveSamples OpenWave(const std::string& file, const TVxWaveFormat& format)
    {
        TWaveSamples samples;
        try {
            auto pristine = std::make_unique<TVxSample>();
            pristine->SetOutputFormat(format);
            pristine->SetFileName(file);
            if (!pristine->HasRecord())
                return samples;
            auto scratch = std::make_unique<TVxSample>();
            scratch->Assign(*pristine);
            samples.pristine = std::move(pristine);
            samples.scratch = std::move(scratch);
        } catch (const EVxError&) {
            samples = {};
        }
        return samples;
    }

    /// Fewer than two points describe no curve: the wave's default curve stays.
    void ReadVolumeCurve(const std::string& section, TVxSample& sample) const
    {
        const std::int32_t count = Int(section, "NumFades", 0);
        if (count < 2)
            return;
        TVxFadeList read;
        ReadPoints(section, [&] { ReadFadePoints(m_document, section, "Fades", count, read); });
        // The curve is looked up by position; points of equal position keep their file order.
        std::vector<TVxFadePoint> points(read.Items().begin(), read.Items().end());
        std::stable_sort(points.begin(), points.end(),
            [](const TVxFadePoint& a, const TVxFadePoint& b) { return a.position < b.position; });
        TVxFadeList& curve = sample.EnvelopeList();
        curve.BeginUpdate();
        curve.Clear();
        for (const TVxFadePoint& point : points)
            curve.Append(point);
        curve.EndUpdate();
    }

    void ReadCutList(const std::string& section, TVxSample& sample) const
    {
        const std::int32_t count = Int(section, "NumCuts", 0);
        if (count <= 0)
            return;
        TVxCutList read;
        ReadPoints(section, [&] { ReadCuts(m_document, section, "Cuts", count, read); });
        // One change of the sample's list: its play list is rebuilt once.
        sample.Cuts().Assign(read);
    }

    void ReadSampleMarkers(const std::string& section, TVxSample& sample) const
    {
        const std::int32_t count = Int(section, "NumMarkers", 0);
        if (count <= 0)
            return;
        const TVxMarkerList::ScopedUpdate update(sample.Markers());
        ReadMarkerSections(m_document, SampleMarkerPrefix(section), count, sample.Markers());
    }

    /// The sample's own keys, each through its setter in this order (start time before end time,
    /// and so on). Returns the stored track number.
    int ApplySampleKeys(const std::string& section, TVxSample& sample) const
    {
        sample.SetTitle(m_document.ReadText(section, "Title"));
        sample.SetUserTitle(Bool(section, "UserTitle", false));
        const int trackNr = Int(section, "TrackNr", -1);
        sample.SetLooped(Bool(section, "Looped", sample.Looped()));
        sample.SetStartTime(Int(section, "StartTime", sample.StartTime()));
        sample.SetStartPos(Int(section, "StartPos", sample.StartPos()));
        sample.SetEndPos(Int(section, "EndPos", sample.EndPos()));
        sample.SetEndTime(Int(section, "EndTime", sample.EndTime()));
        sample.SetFadeInTime(Int(section, "FadeInTime", sample.FadeInTime()));
        sample.SetFadeOutTime(Int(section, "FadeOutTime", sample.FadeOutTime()));
        sample.SetGroupIndex(static_cast<std::uint16_t>(Int(section, "GroupIndex", 0)));
        sample.SetVolume(Int(section, "Volume", sample.Volume()));
        sample.SetPanning(Int(section, "Panning", sample.Panning()));
        sample.SetMuted(Bool(section, "Muted", sample.Muted()));
        sample.SetSelected(Bool(section, "Selected", sample.Selected()));
        sample.SetFreezed(Bool(section, "Freezed", sample.Freezed()));
        sample.SetWaveForm(Bool(section, "WaveForm", sample.WaveForm()));
        return trackNr;
    }

    /// A wave form wanted without valid display data is switched off and marked pending: the
    /// program builds the data (Refresh) and switches it on. The display data of a wave is looked
    /// for once per load, however many samples use the wave.
    void CheckWaveForm(TVxSample& sample)
    {
        if (!sample.WaveForm())
            return;
        auto [entry, added] = m_displayData.try_emplace(sample.FileName());
        if (added)
            entry->second = FindDisplayData(sample);
        if (entry->second.empty()) {
            sample.SetWaveForm(false);
            sample.SetDisplayDataPending(true);
        } else {
            sample.SetDataFile(entry->second);
        }
    }

    /// The track keeps a copy, and a copy on a track starts unselected. A sample of no length on
    /// the time line (its whole wave cut away, or an empty wave) is not placed: it could be neither
    /// heard, seen nor selected, and any number of them could pile up at one position.
    static void Place(TVxSample& sample, int trackNr, TVxArranger& arranger, TVxProjectLoadResult& result)
    {
        sample.SetSelected(false);
        if (trackNr < 0 || trackNr >= arranger.NumTracks() || sample.EndTime() <= sample.StartTime()) {
            ++result.SamplesNotPlaced;
            return;
        }
        try {
            if (!arranger.Track(trackNr).AddSample(sample))
                ++result.SamplesNotPlaced;
        } catch (const EVxWaveError&) {
            ++result.SamplesNotLoaded; // the wave went away or changed since it was opened
        }
    }

    /// Runs `read`, naming the file and the section in the error of a malformed point list.
    template <class Read> void ReadPoints(const std::string& section, Read read) const
    {
        try {
            read();
        } catch (const EVxPointListError& error) {
            std::string source = "Project file";
            if (!m_sourceName.empty())
                source += " \"" + std::string(m_sourceName) + "\"";
            throw EVxProjectError(source + ", section [" + section + "]: " + error.what());
        }
    }

    const TVxIniFile& m_document;
    TVxStoredFileFinder m_finder;
    std::string_view m_sourceName;
    std::unordered_map<std::string, std::optional<std::string>> m_resolved; ///< stored name -> file
    std::unordered_map<std::string, TWaveSamples> m_waves; ///< file -> its samples
    std::unordered_map<std::string, std::string> m_displayData; ///< wave file -> valid display data
};

// ---- writing ------------------------------------------------------------------------------------

void CheckStorableFileName(const std::string& fileName)
{
    if (!IniValueReadsBack(fileName))
        throw EVxProjectError("The wave file name \"" + fileName
            + "\" cannot be stored in a project file: it would not read back as written");
}

/// The display data file the name rule gives for the sample's wave: the cache folder's name when
/// the sample's data lies there, else the name beside the wave.
std::string DerivedDataFile(const TVxSample& sample)
{
    if (sample.FileName().empty())
        return {};
    if (const std::string cached = DisplayDataCacheName(sample.FileName());
        !cached.empty() && sample.DataFile() == cached)
        return cached;
    return DisplayDataName(sample.FileName());
}

void WriteGeneral(TVxIniFile& document, const TVxArranger& arranger, const TVxProjectSettings& settings,
    std::int32_t sampleCount)
{
    document.WriteString(kGeneral, "Validate", kProjectFileValidate);
    document.WriteString(kGeneral, "Version", kProjectFileVersion);
    document.WriteInteger(kGeneral, "StatusClientSize", settings.StatusClientSize);
    const TVxViewSettings& view = settings.View;
    document.WriteInteger(kGeneral, "MasterVolume", arranger.MasterVolume());
    document.WriteInteger(kGeneral, "MasterPanning", arranger.MasterPanning());
    document.WriteBool(kGeneral, "EditMode", arranger.EditMode());
    document.WriteBool(kGeneral, "LoopMarkers", arranger.LoopMarkers());
    document.WriteBool(kGeneral, "Spikes", arranger.Spikes());
    document.WriteBool(kGeneral, "Alpin", arranger.Alpin());
    document.WriteBool(kGeneral, "DrawGrid", arranger.DrawGridX());
    document.WriteInteger(kGeneral, "SnapRange", arranger.SnapRange());
    document.WriteBool(kGeneral, "SnapToGrid", arranger.SnapToGrid());
    document.WriteBool(kGeneral, "SnapToMarker", arranger.SnapToMarker());
    document.WriteBool(kGeneral, "SnapToSample", arranger.SnapToSample());
    document.WriteInteger(kGeneral, "RangeMaxX", arranger.RangeMaxX());
    document.WriteInteger(kGeneral, "DispMaxX", view.DispMaxX.value_or(arranger.RangeMaxX()));
    document.WriteInteger(kGeneral, "DispMinX", view.DispMinX.value_or(0));
    document.WriteInteger(kGeneral, "NumTracks", arranger.NumTracks());
    document.WriteInteger(kGeneral, "DispMaxY", view.DispMaxY.value_or(arranger.NumTracks() - 1));
    document.WriteInteger(kGeneral, "DispMinY", view.DispMinY.value_or(0));
    document.WriteInteger(kGeneral, "NumSamples", sampleCount);
}

void WriteOptions(TVxIniFile& document, const TVxArranger& arranger, const TVxProjectOptions& options)
{
    document.WriteInteger(kOptions, "OutDevice", options.OutDevice);
    document.WriteInteger(kOptions, "OutBuffers", options.OutBuffers);
    document.WriteInteger(kOptions, "OutCache", options.OutCache);
    document.WriteInteger(kOptions, "OutBias", options.OutBias);
    document.WriteBool(kOptions, "OutInterpolate", options.OutInterpolate);
    document.WriteInteger(kOptions, "InDevice", options.InDevice);
    document.WriteInteger(kOptions, "InBuffers", options.InBuffers);
    document.WriteInteger(kOptions, "InCache", options.InCache);
    document.WriteInteger(kOptions, "InBias", options.InBias);
    document.WriteBool(kOptions, "InInterpolate", options.InInterpolate);
    document.WriteBool(kOptions, "Looping", options.Looping);
    document.WriteInteger(kOptions, "SampleRate", SampleRateToHz(arranger.SampleRate()));
}

void WriteWindow(
    TVxIniFile& document, std::string_view section, const TVxWindowSettings& window, bool withSize)
{
    document.WriteBool(section, "Visible", window.Visible);
    document.WriteInteger(section, "Left", window.Left);
    document.WriteInteger(section, "Top", window.Top);
    if (!withSize)
        return;
    document.WriteInteger(section, "Width", window.Width);
    document.WriteInteger(section, "Height", window.Height);
}

void WriteMarkers(TVxIniFile& document, const TVxArranger& arranger)
{
    document.WriteInteger(kMarkers, "Locator", arranger.Locator());
    document.WriteInteger(kMarkers, "MarkerA", arranger.MarkerA());
    document.WriteInteger(kMarkers, "MarkerB", arranger.MarkerB());
    document.WriteInteger(kMarkers, "NumMarkers", arranger.Markers().Count());
    WriteMarkerSections(document, kMarkerPrefix, arranger.Markers());
}

void WriteTrack(TVxIniFile& document, const TVxWavePanel& track, int index)
{
    const std::string section = TrackSection(index);
    document.WriteText(section, "Title", track.Title());
    document.WriteInteger(section, "Volume", track.Volume());
    document.WriteInteger(section, "Panning", track.Panning());
    document.WriteBool(section, "WaveForm", track.WaveForm());
    document.WriteBool(section, "VolumeCurve", track.VolumeCurve());
    document.WriteBool(section, "Muted", track.Muted());
    document.WriteBool(section, "Solo", track.Solo());
}

void WriteSampleLists(TVxIniFile& document, const std::string& section, const TVxSample& sample)
{
    document.WriteInteger(section, "NumFades", sample.EnvelopeList().Count());
    WriteFadePoints(document, section, "Fades", sample.EnvelopeList());
    const TVxFadeList* loopFades = sample.LoopFades();
    document.WriteInteger(section, "NumLoopFades", loopFades ? loopFades->Count() : 0);
    if (loopFades)
        WriteFadePoints(document, section, "LFades", *loopFades);
    if (sample.Cuts().Count() > 0) {
        document.WriteInteger(section, "NumCuts", sample.Cuts().Count());
        WriteCuts(document, section, "Cuts", sample.Cuts());
    }
    if (sample.Markers().Count() > 0) {
        document.WriteInteger(section, "NumMarkers", sample.Markers().Count());
        WriteMarkerSections(document, SampleMarkerPrefix(section), sample.Markers());
    }
}

void WriteSample(TVxIniFile& document, std::int32_t number, const TVxSample& sample, int trackNr)
{
    const std::string section = SampleSection(number);
    CheckStorableFileName(sample.FileName());
    document.WriteString(section, "FileName", sample.FileName());
    document.WriteString(section, "DataFile", DerivedDataFile(sample));
    WriteSampleLists(document, section, sample);
    document.WriteText(section, "Title", sample.Title());
    document.WriteBool(section, "UserTitle", sample.UserTitle());
    document.WriteInteger(section, "TrackNr", trackNr);
    document.WriteBool(section, "Looped", sample.Looped());
    document.WriteInteger(section, "StartTime", sample.StartTime());
    document.WriteInteger(section, "StartPos", sample.StartPos());
    document.WriteInteger(section, "EndPos", sample.EndPos());
    document.WriteInteger(section, "EndTime", sample.EndTime());
    document.WriteInteger(section, "FadeInTime", sample.FadeInTime());
    document.WriteInteger(section, "FadeOutTime", sample.FadeOutTime());
    document.WriteInteger(section, "GroupIndex", sample.GroupIndex());
    document.WriteInteger(section, "Volume", sample.Volume());
    document.WriteInteger(section, "Panning", sample.Panning());
    document.WriteBool(section, "Muted", sample.Muted());
    document.WriteBool(section, "Selected", sample.Selected());
    document.WriteBool(section, "Freezed", sample.Freezed());
    // A wave form that waits for its display data is still wanted.
    document.WriteBool(section, "WaveForm", sample.WaveForm() || sample.DisplayDataPending());
}

std::int32_t CountSamples(const TVxArranger& arranger)
{
    std::int32_t count = 0;
    for (int t = 0; t < arranger.NumTracks(); ++t)
        count += arranger.Track(t).SampleCount();
    return count;
}

// ---- the backup copy ----------------------------------------------------------------------------

[[noreturn]] void BackupFailed(const std::string& backup, const std::string& reason)
{
    throw EVxProjectError("Unable to keep the backup copy \"" + backup + "\": " + reason);
}

/// A name beside `target` that no file has yet, probably: "." + its name + "." + a random suffix.
std::string UnusedNameBeside(const fs::path& target, std::mt19937_64& random)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string leaf(1, '.');
    leaf.append(target.filename().string());
    leaf.push_back('.');
    for (int i = 0; i < 12; ++i)
        leaf.push_back(kDigits[random() & 15]);
    return (target.parent_path() / leaf).string();
}

/// Makes `backup` a second name of the file `source` (its old content stays there when a save
/// renames a new file over `source`). False when the file system has no hard links.
bool LinkBackup(const std::string& source, const std::string& backup)
{
    std::mt19937_64 random(std::random_device {}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = UnusedNameBeside(backup, random);
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (::rename(temporary.c_str(), backup.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            BackupFailed(backup, std::strerror(error));
        }
        return true;
    }
    return false;
}

/// Copies `source` to a new file beside `backup` and renames it over `backup`.
void CopyBackup(const std::string& source, const std::string& backup)
{
    TVxSafeFile copy(backup);
    if (!copy.IsOpen())
        BackupFailed(backup, copy.ErrorText());
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        BackupFailed(backup, std::strerror(errno));
    std::vector<char> buffer(65536);
    std::int64_t offset = 0;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(from);
            BackupFailed(backup, std::strerror(error));
        }
        if (got == 0)
            break;
        if (!copy.Write(offset, buffer.data(), static_cast<std::size_t>(got))) {
            ::close(from);
            BackupFailed(backup, copy.ErrorText());
        }
        offset += got;
    }
    ::close(from);
    if (!copy.Commit(TVxFileSync::Durable))
        BackupFailed(backup, copy.ErrorText());
}

/// Keeps the project file that a save is about to replace as its backup copy.
void KeepBackup(const std::string& fileName)
{
    struct stat status { };
    if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return; // nothing to keep; a target that is not a file fails the save itself
    const std::string backup = ProjectBackupName(fileName);
    if (backup == fileName)
        return;
    if (!LinkBackup(fileName, backup))
        CopyBackup(fileName, backup);
}

} // namespace

// ---- public -------------------------------------------------------------------------------------

std::string UnableToLoadSamplesText(std::int32_t count)
{
    return "Unable to load " + std::to_string(count) + " Samples";
}

TVxProjectLoadResult LoadProject(
    const std::string& fileName, TVxArranger& arranger, TVxProjectSettings& settings)
{
    std::error_code error;
    if (fs::status(fileName, error).type() == fs::file_type::not_found)
        return {};
    const TVxIniFile document = TVxIniFile::FromFile(fileName);
    return LoadProjectDocument(document, ProjectFolder(fileName), fileName, arranger, settings);
}

TVxProjectLoadResult LoadProjectDocument(const TVxIniFile& document, const std::string& projectFolder,
    std::string_view sourceName, TVxArranger& arranger, TVxProjectSettings& settings)
{
    TVxProjectLoadResult result;
    TProjectReader reader(document, projectFolder, sourceName);
    arranger.ClearSamples();
    if (!reader.Validates())
        return result;
    result.Loaded = true;
    reader.ReadSampleRate(arranger);
    reader.ReadGeneral(arranger, settings);
    reader.ReadOptions(settings.Options);
    reader.ReadWindow(kCommentsForm, settings.CommentsForm, true);
    reader.ReadWindow(kMarkerForm, settings.MarkerForm, false);
    reader.ReadWindow(kTrackMixer, settings.TrackMixer, false);
    reader.ReadMarkers(arranger);
    reader.ReadTracks(arranger);
    reader.ReadSamples(arranger, result);
    if (result.SamplesNotLoaded > 0)
        result.Message = UnableToLoadSamplesText(result.SamplesNotLoaded);
    return result;
}

TVxIniFile ProjectDocument(const TVxArranger& arranger, const TVxProjectSettings& settings)
{
    TVxIniFile document;
    WriteGeneral(document, arranger, settings, CountSamples(arranger));
    WriteOptions(document, arranger, settings.Options);
    WriteWindow(document, kCommentsForm, settings.CommentsForm, true);
    WriteWindow(document, kMarkerForm, settings.MarkerForm, false);
    WriteWindow(document, kTrackMixer, settings.TrackMixer, false);
    WriteMarkers(document, arranger);
    for (int t = 0; t < arranger.NumTracks(); ++t)
        WriteTrack(document, arranger.Track(t), t);
    std::int32_t number = 0;
    for (int t = 0; t < arranger.NumTracks(); ++t) {
        const TVxWavePanel& track = arranger.Track(t);
        for (std::int32_t i = 0; i < track.SampleCount(); ++i)
            WriteSample(document, ++number, track.Sample(i), t);
    }
    return document;
}

std::string ProjectBackupName(const std::string& fileName)
{
    return fs::path(fileName).replace_extension(kProjectBackupExtension).string();
}

void SaveProject(const std::string& fileName, const TVxArranger& arranger, const TVxProjectSettings& settings)
{
    const TVxIniFile document = ProjectDocument(arranger, settings);
    KeepBackup(fileName);
    document.SaveToFile(fileName);
}

void ResetProject(TVxArranger& arranger, TVxProjectSettings& settings)
{
    arranger.ClearSamples();
    arranger.Markers().Clear();
    arranger.SetMasterVolume(TVxSample::kUnityVolume);
    arranger.SetMasterPanning(0);
    arranger.SetEditMode(false);
    arranger.SetNumTracks(4);
    settings.View = { 0, arranger.RangeMaxX(), 0, arranger.NumTracks() - 1 };
    settings.Options.Looping = false;
    arranger.SetLocator(arranger.RangeMaxX() / 2);
    arranger.SetMarkerA(0);
    arranger.SetMarkerB(arranger.RangeMaxX());
    for (int i = 0; i < arranger.NumTracks(); ++i) {
        arranger.SetTrackTitle(i, "Track " + std::to_string(i + 1));
        arranger.SetTrackVolume(i, TVxSample::kUnityVolume);
        arranger.SetTrackPanning(i, 0);
        arranger.SetTrackWaveForm(i, true);
        arranger.SetTrackVolumeCurve(i, true);
        arranger.Track(i).SetMuted(false);
        arranger.Track(i).SetSolo(false);
    }
}

} // namespace vx
