/*
 * Keeps the Cutter's own files on disk: a list of temporary waves it made, and the clip with its
 * region file. Temporary names come from CreateTempFile in the chosen folder, and
 * RemoveStaleTempFiles runs there when the list is made. A listed file is deleted together with
 * its peak files when Collect finds it unused, when Remove is called or when the list is
 * destroyed. The clip is read again only when the stat stamp of its audio changes. Its lists pass
 * through ClampClipLists on every read and write, so they always fit the wave's length.
 */
#include "cutter/CutterFiles.h"

#include "core/VxDispData.h"
#include "core/VxSafeFile.h"
#include "core/VxUserFiles.h"
#include "cutter/CutterRender.h"
#include "cutter/RegionFile.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

// Removes both the peak file beside the wave and the one in the cache folder. Failed unlinks are
// ignored, so a missing peak file is no error.
void DeletePeaks(const std::string& waveFile) noexcept
{
    try {
        const std::string beside = DisplayDataName(waveFile);
        const std::string cached = DisplayDataCacheName(waveFile);
        if (!beside.empty())
            ::unlink(beside.c_str());
        if (!cached.empty())
            ::unlink(cached.c_str());
    } catch (...) {
        // A name that cannot be formed has no peak file to delete.
    }
}

} // namespace

// The wave's unlink result is not checked, so peak files are removed even when the wave itself was
// already gone.
void DeleteWaveAndPeaks(const std::string& waveFile) noexcept
{
    ::unlink(waveFile.c_str());
    DeletePeaks(waveFile);
}

// When the folder is empty and UserCacheFolder() also gives an empty name, no cleanup runs and
// every Create throws.
TCutterTempFiles::TCutterTempFiles(std::string folder)
    : m_folder(folder.empty() ? UserCacheFolder() : std::move(folder))
{
    // What a Cutter of a crashed run left behind nobody will ever refer to again.
    if (!m_folder.empty())
        RemoveStaleTempFiles(m_folder);
}

TCutterTempFiles::~TCutterTempFiles()
{
    for (const std::string& name : m_names)
        DeleteWaveAndPeaks(name);
}

std::string TCutterTempFiles::Create(std::string_view stem)
{
    std::string name;
    // Only the name filled in by CreateTempFile is kept. The descriptor is closed at once, and
    // callers reopen the file by name. When there is no folder or the result is negative, nothing
    // is listed.
    const int fd = m_folder.empty() ? -1 : CreateTempFile(m_folder, stem, name);
    if (fd < 0)
        throw EVxCutterError(kCutterDiskFullText);
    ::close(fd);
    m_names.push_back(name);
    return name;
}

bool TCutterTempFiles::Contains(const std::string& fileName) const
{
    // Names are compared first; IsSameFile also matches a different spelling of the same file.
    return std::any_of(m_names.begin(), m_names.end(),
        [&](const std::string& name) { return name == fileName || IsSameFile(name, fileName); });
}

void TCutterTempFiles::Collect(const std::set<std::string>& inUse)
{
    std::vector<std::string> kept;
    for (const std::string& name : m_names) {
        // Names must match exactly: a listed file given in `inUse` under another spelling counts
        // as unused and is deleted.
        if (inUse.contains(name))
            kept.push_back(name);
        else
            DeleteWaveAndPeaks(name);
    }
    m_names = std::move(kept);
}

void TCutterTempFiles::Remove(const std::string& fileName)
{
    // A name that is not listed is ignored, so a user's own wave passed here is never deleted.
    if (std::find(m_names.begin(), m_names.end(), fileName) == m_names.end())
        return;
    DeleteWaveAndPeaks(fileName);
    Forget(fileName);
}

void TCutterTempFiles::Forget(const std::string& fileName)
{
    std::erase(m_names, fileName);
}

TCutterClip::TCutterClip(std::string folder)
    : m_audio(folder.empty() ? std::string() : folder + "/" + std::string(kAudioName))
    , m_region(folder.empty() ? std::string() : folder + "/" + std::string(kRegionName))
{
}

std::int32_t TCutterClip::Length() const noexcept
{
    return m_wave ? m_wave->DataSize() : 0;
}

TCutterClip::TStamp TCutterClip::StampOf(const std::string& file)
{
    // A missing file or empty name gives the default stamp, with every field at −1. mtime is in
    // nanoseconds: 5 s and 20 ns give 5000000020.
    struct stat info { };
    if (file.empty() || ::stat(file.c_str(), &info) != 0)
        return {};
    return { static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
        static_cast<std::int64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec };
}

bool TCutterClip::Refresh()
{
    const TStamp stamp = StampOf(m_audio);
    // Nothing is reread when the stamp is unchanged and either a wave is loaded or the file is
    // absent (inode −1). An existing file that failed to load is tried again on every call.
    if (stamp == m_stamp && (m_wave || stamp.inode < 0))
        return Loaded();
    m_stamp = stamp;
    Load();
    return Loaded();
}

void TCutterClip::Load()
{
    // Everything is cleared first, so any early return below leaves the clip unloaded with empty
    // lists.
    m_wave.reset();
    m_lists = {};
    if (m_stamp.inode < 0)
        return;
    auto wave = std::make_unique<TVxEnhancedWave>();
    try {
        wave->SetFileName(m_audio);
    } catch (const EVxError&) {
        return;
    }
    if (!wave->HasData())
        return;
    TVxRegionData data;
    try {
        // A missing or unreadable region file only leaves the lists empty; the audio still loads.
        if (ReadRegionFile(data, m_region)) {
            TCutterLists read;
            for (const TVxFadePoint& point : data.Fades.Items())
                read.envelope.push_back({ point.position, point.value });
            for (std::int32_t i = 0; i < data.Markers.Count(); ++i)
                read.markers.push_back(data.Markers.Items(i));
            m_lists = ClampClipLists(read, wave->DataSize());
        }
    } catch (const EVxError&) {
        m_lists = {};
    }
    // Without points the clip gets a flat unity curve from frame 0 to its last frame.
    if (m_lists.envelope.empty())
        m_lists.envelope = { { 0, 16384 }, { wave->DataSize(), 16384 } };
    m_wave = std::move(wave);
}

void TCutterClip::Replace(const std::string& audio, const TCutterLists& lists)
{
    // The rename comes first. If it fails, nothing else has changed and the old clip stays loaded.
    if (m_audio.empty() || std::rename(audio.c_str(), m_audio.c_str()) != 0)
        throw EVxCutterError(kCutterDiskFullText);
    DeletePeaks(m_audio); // they describe the old clip
    // The stamp is taken right after the rename, so the next Refresh sees this write as unchanged
    // and does not reload.
    const TStamp stamp = StampOf(m_audio);
    auto wave = std::make_unique<TVxEnhancedWave>();
    try {
        wave->SetFileName(m_audio);
        TVxRegionData data;
        data.FileName = m_audio;
        data.StartPos = 0;
        data.EndPos = wave->DataSize();
        const TCutterLists clamped = ClampClipLists(lists, wave->DataSize());
        for (const TCutterPoint& point : clamped.envelope)
            data.Fades.Append(TVxFadePoint { point.position, point.value, 0, 0, 0 });
        for (const TVxMarker& marker : clamped.markers)
            data.Markers.AddMarker(marker);
        WriteRegionFile(data, m_region);
        // The lists are replaced only after the region file was written.
        m_lists = clamped;
    } catch (const EVxError&) {
        throw EVxCutterError(kCutterDiskFullText);
    }
    m_wave = std::move(wave);
    m_stamp = stamp;
}

} // namespace vx
