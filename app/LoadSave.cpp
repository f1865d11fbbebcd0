#include "app/LoadSave.h"

#include "app/ProjectBackup.h"
#include "app/ProjectKeys.h"
#include "core/VxDispData.h"
#include "core/VxPointList.h"
#include "core/VxSafeFile.h"
#include "core/VxStoredFile.h"
#include "core/VxUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;

std::int32_t ClampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool SameKey(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

/// The keys of a missing sample that place it on the time line: written back moved as far as the
/// sample was moved.
constexpr std::array<std::string_view, 4> kTimeLineKeys
    = { "StartTime", "EndTime", "FadeInTime", "FadeOutTime" };

// ---- reading ------------------------------------------------------------------------------------

/// Runs work(0) .. work(count − 1) on this thread and one more, each index once, and returns when
/// all are done; rethrows what a call threw. A few run on this thread alone: a thread would cost
/// more than it saves.
template <class Work> void RunOnTwoThreads(std::size_t count, const Work& work)
{
    constexpr std::size_t kWorthAThread = 8;
    std::atomic<std::size_t> next { 0 };
    const auto drain = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    if (count < kWorthAThread) {
        drain();
        return;
    }
    std::exception_ptr helperError;
    std::thread helper([&] {
        try {
            drain();
        } catch (...) {
            helperError = std::current_exception();
            next = count; // this thread stops too
        }
    });
    try {
        drain();
    } catch (...) {
        next = count;
        helper.join();
        throw;
    }
    helper.join();
    if (helperError)
        std::rethrow_exception(helperError);
}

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
        return m_document.ReadString(kProjectGeneral, "Validate") == kProjectFileValidate
            && m_document.ReadString(kProjectGeneral, "Version") == kProjectFileVersion;
    }

    /// Everything but the samples. The rate comes first: the time line's limits depend on it, so a
    /// long time line stored at one rate must not be cut to the limits of the rate the arranger had
    /// before.
    void ReadSettings(TVxProjectEdit& project) const
    {
        ProjectOptionsKeys().ReadKey(m_document, kProjectOptions, "SampleRate", project);
        ProjectGeneralKeys().Read(m_document, kProjectGeneral, project);
        ProjectOptionsKeys().Read(m_document, kProjectOptions, project);
        ProjectWindowKeys(true).Read(m_document, kProjectCommentsForm, project.settings.CommentsForm);
        ProjectWindowKeys(false).Read(m_document, kProjectMarkerForm, project.settings.MarkerForm);
        ProjectWindowKeys(false).Read(m_document, kProjectTrackMixer, project.settings.TrackMixer);
        ProjectMarkerKeys().Read(m_document, kProjectMarkers, project.arranger);
        for (int i = 0; i < project.arranger.NumTracks(); ++i) {
            TVxTrackEdit track { project.arranger, i };
            ProjectTrackKeys().Read(m_document, ProjectTrackSection(i), track);
        }
    }

    /// Samples 1 .. NumSamples, up to the first section that is missing: the samples from there on
    /// count as not loaded without a loop over a count the file may have made up.
    void ReadSamples(TVxArranger& arranger, TVxProjectLoadResult& result)
    {
        const std::int64_t count = std::max(m_document.ReadInteger(kProjectGeneral, "NumSamples", 0), 0);
        std::vector<TSampleSection> samples;
        for (std::int64_t n = 1; n <= count; ++n) {
            std::string section = ProjectSampleSection(n);
            if (!m_document.SectionExists(section)) {
                result.SamplesNotLoaded += static_cast<std::int32_t>(count - n + 1);
                break;
            }
            std::string storedName = m_document.ReadString(section, "FileName");
            samples.push_back({ std::move(section), std::move(storedName) });
        }
        OpenWavesAhead(samples, arranger.WaveFormat());
        for (const TSampleSection& sample : samples)
            ReadSample(sample.section, sample.storedName, arranger, result);
    }

private:
    struct TSampleSection {
        std::string section;
        std::string storedName; ///< its FileName as stored
    };

    void ReadSample(const std::string& section, const std::string& storedName, TVxArranger& arranger,
        TVxProjectLoadResult& result)
    {
        std::unique_ptr<TVxSample> sample = NewSample(storedName, arranger.WaveFormat());
        if (!sample) {
            ++result.SamplesNotLoaded;
            KeepMissingSample(section, storedName, arranger, result);
            return;
        }
        TVxSampleEdit edit { *sample };
        ReadSampleKeys(section, edit);
        CheckWaveForm(*sample);
        Place(std::move(sample), edit.trackNr, arranger, result);
    }

    void ReadSampleKeys(const std::string& section, TVxSampleEdit& edit) const
    {
        ReadPoints(section, [&] { ProjectSampleKeys().Read(m_document, section, edit); });
        edit.sample.SetLoopFades(edit.loopFades.Count() >= 2 ? &edit.loopFades : nullptr);
    }

    /// A sample whose wave cannot be found or opened (a disk not mounted, a folder renamed) stays
    /// in the arrangement as a missing sample: it keeps its place, is never played, and is saved as
    /// it was read, so that opening and saving a project loses nothing. Only the user removes it.
    /// A section that names no file at all is no sample.
    void KeepMissingSample(const std::string& section, const std::string& storedName, TVxArranger& arranger,
        TVxProjectLoadResult& result) const
    {
        if (storedName.empty())
            return;
        auto sample = std::make_unique<TVxSample>();
        sample->SetOutputFormat(arranger.WaveFormat());
        sample->SetMissing(StoredSample(section, storedName));
        TVxSampleEdit edit { *sample };
        ReadSampleKeys(section, edit);
        // Without its wave the sample has only the length the file gives it; at least one frame,
        // so that it keeps a place the user can see and remove.
        if (sample->Length() == 0) {
            const std::int64_t span = std::int64_t { m_document.ReadInteger(section, "EndPos", 0) }
                - m_document.ReadInteger(section, "StartPos", 0);
            sample->SetEndTime(ClampToInt32(sample->StartTime() + std::max<std::int64_t>(span, 1)));
        }
        Place(std::move(sample), edit.trackNr, arranger, result);
    }

    /// The sample's section and its marker sections as read.
    std::shared_ptr<const TVxStoredSample> StoredSample(
        const std::string& section, const std::string& storedName) const
    {
        auto stored = std::make_shared<TVxStoredSample>();
        stored->fileName = storedName;
        stored->startTime = m_document.ReadInteger(section, "StartTime", 0);
        stored->keys = KeysOf(section);
        const std::string prefix = ProjectSampleMarkerPrefix(section);
        const std::int32_t markers = m_document.ReadInteger(section, "NumMarkers", 0);
        for (std::int32_t m = 0; m < markers; ++m) {
            const std::string markerSection = prefix + std::to_string(m);
            if (!m_document.SectionExists(markerSection))
                break;
            stored->markerSections.push_back(KeysOf(markerSection));
        }
        return stored;
    }

    TVxStoredSample::TKeys KeysOf(const std::string& section) const
    {
        TVxStoredSample::TKeys keys;
        for (std::string& name : m_document.KeyNames(section)) {
            if (!IniKeyNameReadsBack(name))
                continue; // no reader can ask for it by name
            std::string value = m_document.ReadString(section, name);
            keys.emplace_back(std::move(name), std::move(value));
        }
        return keys;
    }

    /// A wave file a load has opened: whether it is a wave the library reads, and a sample as a new
    /// file makes it (the whole wave from 0, fade-in at 0, fade-out at the end, the wave's default
    /// volume curve, not looped): `opened` until the first sample of the file takes it, `pristine`
    /// once a second sample uses the file.
    struct TOpenedWave {
        bool readable = false;
        std::unique_ptr<TVxSample> opened;
        std::unique_ptr<TVxSample> pristine;
    };

    /// The file `storedName` resolves to, if it is found; each stored name is looked for once.
    const std::optional<std::string>& Resolve(const std::string& storedName)
    {
        auto [resolved, newName] = m_resolved.try_emplace(storedName);
        if (newName)
            resolved->second = m_finder.Find(storedName);
        return resolved->second;
    }

    /// Opens the wave of each sample and looks for its display data, each file once, on two
    /// threads. For each file this is a dozen system calls (its header and that
    /// of its display data), most of what loading a project costs; the samples themselves are read
    /// on this thread afterwards, and take the waves opened here. The waves belong to no track yet,
    /// so any thread may open them.
    void OpenWavesAhead(const std::vector<TSampleSection>& samples, const TVxWaveFormat& format)
    {
        std::vector<std::pair<const std::string*, TOpenedWave*>> files;
        for (const TSampleSection& sample : samples) {
            const std::optional<std::string>& file = Resolve(sample.storedName);
            if (!file)
                continue;
            if (auto [entry, added] = m_waves.try_emplace(*file); added)
                files.emplace_back(&entry->first, &entry->second);
        }
        std::vector<std::string> displayData(files.size());
        RunOnTwoThreads(files.size(), [&](std::size_t i) {
            TOpenedWave& wave = *files[i].second;
            wave.opened = OpenSample(*files[i].first, format);
            wave.readable = wave.opened != nullptr;
            if (wave.readable)
                displayData[i] = FindDisplayData(*wave.opened);
        });
        for (std::size_t i = 0; i < files.size(); ++i)
            if (const TOpenedWave& wave = *files[i].second; wave.readable)
                m_displayData.emplace(wave.opened->FileName(), std::move(displayData[i]));
    }

    /// A new sample of the file that `storedName` resolves to, as a new file makes it; null when
    /// the file cannot be found or is not a wave the library reads. The first sample of a file
    /// takes the wave OpenWavesAhead opened; a second one of a file (projects that use one wave
    /// for many samples) reads its header once more and every further one copies it.
    std::unique_ptr<TVxSample> NewSample(const std::string& storedName, const TVxWaveFormat& format)
    {
        const std::optional<std::string>& resolved = Resolve(storedName);
        if (!resolved)
            return nullptr;
        const std::string& file = *resolved;
        TOpenedWave& wave = m_waves.at(file); // every sample's file was opened ahead
        if (wave.opened)
            return std::move(wave.opened);
        if (!wave.readable)
            return nullptr;
        if (!wave.pristine)
            wave.pristine = OpenSample(file, format);
        if (!wave.pristine)
            return nullptr; // changed on disk since its first use
        try {
            auto sample = std::make_unique<TVxSample>();
            sample->Assign(*wave.pristine);
            return sample;
        } catch (const EVxError&) {
            return nullptr;
        }
    }

    static std::unique_ptr<TVxSample> OpenSample(const std::string& file, const TVxWaveFormat& format)
    {
        try {
            auto sample = std::make_unique<TVxSample>();
            sample->SetOutputFormat(format);
            sample->SetFileName(file);
            return sample->HasRecord() ? std::move(sample) : nullptr;
        } catch (const EVxError&) {
            return nullptr;
        }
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

    /// The track takes the sample, unselected as a copy on a track starts. A sample of no length on
    /// the time line (its whole wave cut away, or an empty wave) is not placed: it could be neither
    /// heard, seen nor selected, and any number of them could pile up at one position.
    static void Place(
        std::unique_ptr<TVxSample> sample, int trackNr, TVxArranger& arranger, TVxProjectLoadResult& result)
    {
        sample->SetSelected(false);
        if (trackNr < 0 || trackNr >= arranger.NumTracks() || sample->EndTime() <= sample->StartTime()
            || !arranger.Track(trackNr).AdoptSample(std::move(sample)))
            ++result.SamplesNotPlaced;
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
    std::unordered_map<std::string, TOpenedWave> m_waves; ///< file -> what is known of it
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

/// A missing sample as it was read: its keys with the track it lies on now, its time-line keys
/// moved as far as the sample was moved, and its marker sections.
void WriteMissingSample(
    TVxIniFile& document, const std::string& section, const TVxSample& sample, int trackNr)
{
    const TVxStoredSample& stored = *sample.MissingWave();
    const std::int64_t moved = std::int64_t { sample.StartTime() } - stored.startTime;
    bool trackWritten = false;
    for (const auto& entry : stored.keys) {
        const std::string& key = entry.first;
        const std::string& value = entry.second;
        if (SameKey(key, "TrackNr")) {
            document.WriteInteger(section, key, trackNr);
            trackWritten = true;
            continue;
        }
        const bool timeLine = std::any_of(kTimeLineKeys.begin(), kTimeLineKeys.end(),
            [&](std::string_view name) { return SameKey(key, name); });
        const auto number = timeLine && moved != 0 ? ParseProfileInteger(value) : std::nullopt;
        if (number)
            document.WriteInteger(section, key, ClampToInt32(*number + moved));
        else
            document.WriteString(section, key, value);
    }
    if (!trackWritten)
        document.WriteInteger(section, "TrackNr", trackNr);
    const std::string prefix = ProjectSampleMarkerPrefix(section);
    for (std::size_t m = 0; m < stored.markerSections.size(); ++m)
        for (const auto& [key, value] : stored.markerSections[m])
            document.WriteString(prefix + std::to_string(m), key, value);
}

void WriteSample(TVxIniFile& document, std::int32_t number, const TVxSample& sample, int trackNr)
{
    const std::string section = ProjectSampleSection(number);
    if (sample.IsMissing()) {
        WriteMissingSample(document, section, sample, trackNr);
        return;
    }
    CheckStorableFileName(sample.FileName());
    document.WriteString(section, "FileName", sample.FileName());
    document.WriteString(section, "DataFile", DerivedDataFile(sample));
    ProjectSampleKeys().Write(document, section, TVxSampleView { sample, trackNr });
}

std::int32_t CountSamples(const TVxArranger& arranger)
{
    std::int32_t count = 0;
    for (int t = 0; t < arranger.NumTracks(); ++t)
        count += arranger.Track(t).SampleCount();
    return count;
}

/// The project's text, refused when a reader would refuse it.
std::string ProjectText(const TVxArranger& arranger, const TVxProjectSettings& settings)
{
    std::string text = ProjectDocument(arranger, settings).ToText();
    if (text.size() > TVxIniFile::kMaxSize)
        throw EVxProjectError("The project would take " + std::to_string(text.size() >> 20)
            + " MB, more than the " + std::to_string(TVxIniFile::kMaxSize >> 20)
            + " MB a project file may hold; it was not saved");
    return text;
}

bool IsRegularFile(const std::string& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// ---- public -------------------------------------------------------------------------------------

std::string UnableToLoadSamplesText(std::int32_t count)
{
    return "Unable to load " + std::to_string(count) + " Samples";
}

std::string UnableToPlaceSamplesText(std::int32_t count)
{
    return "Unable to place " + std::to_string(count)
        + " Samples (no such track, no room on their track, or no length); saving the project leaves "
          "them out";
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
    TVxProjectEdit project { arranger, settings };
    reader.ReadSettings(project);
    reader.ReadSamples(arranger, result);
    if (result.SamplesNotLoaded > 0)
        result.Message = UnableToLoadSamplesText(result.SamplesNotLoaded);
    if (result.SamplesNotPlaced > 0)
        result.Message
            += (result.Message.empty() ? "" : "\n") + UnableToPlaceSamplesText(result.SamplesNotPlaced);
    return result;
}

TVxIniFile ProjectDocument(const TVxArranger& arranger, const TVxProjectSettings& settings)
{
    TVxIniFile document;
    const TVxProjectView project { arranger, settings };
    document.WriteString(kProjectGeneral, "Validate", kProjectFileValidate);
    document.WriteString(kProjectGeneral, "Version", kProjectFileVersion);
    ProjectGeneralKeys().Write(document, kProjectGeneral, project);
    document.WriteInteger(kProjectGeneral, "NumSamples", CountSamples(arranger));
    ProjectOptionsKeys().Write(document, kProjectOptions, project);
    ProjectWindowKeys(true).Write(document, kProjectCommentsForm, settings.CommentsForm);
    ProjectWindowKeys(false).Write(document, kProjectMarkerForm, settings.MarkerForm);
    ProjectWindowKeys(false).Write(document, kProjectTrackMixer, settings.TrackMixer);
    ProjectMarkerKeys().Write(document, kProjectMarkers, arranger);
    for (int t = 0; t < arranger.NumTracks(); ++t)
        ProjectTrackKeys().Write(document, ProjectTrackSection(t), TVxTrackView { arranger, t });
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
    const std::string text = ProjectText(arranger, settings);
    TVxSafeFile file(fileName);
    if (!file.IsOpen() || !file.Write(0, text.data(), text.size()))
        throw EVxIniError("Unable to write \"" + file.Target() + "\": " + file.ErrorText());
    std::unique_ptr<TVxBackupCopy> backup;
    if (const std::string backupName = ProjectBackupName(fileName);
        IsRegularFile(fileName) && backupName != fileName)
        backup = std::make_unique<TVxBackupCopy>(fileName, backupName);
    if (!file.Commit(TVxFileSync::Durable))
        throw EVxIniError("Unable to write \"" + file.Target() + "\": " + file.ErrorText());
    if (backup)
        backup->Commit();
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
    settings.CommentsForm.Text.clear();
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
