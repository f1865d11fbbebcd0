#pragma once
// The files a Cutter makes for itself: the temporary waves of destructive edits, and the clip.
//
// Temporary files
// - Every one is created exclusively in the per-user cache folder with the process id in its name
//   (VxUserFiles.h), so two Cutters or two running programs never share one, and files left by a
//   crash are recognised and removed at the next start.
// - A temporary file lives as long as something refers to it: the open document, an undo step, a
//   job writing it. The owner lists what is still in use and Collect deletes the rest at once,
//   with their peak files (the peak files of the user's own waves are never touched).
//
// The clip
// - Two files in the cache folder shared by every Cutter of the user: the audio "clip.tmp" and
//   the region file "clipcut.tmp" holding the clip's markers and volume curve.
// - Both are outside input (another program of the user's wrote them): the clip's audio is always
//   "clip.tmp", whatever file name the region file holds, and its markers and points are held to
//   the clip's length. A new clip is renamed over "clip.tmp" (never deleted first), so a reader
//   finds the old clip or the new one.
//
// Threads: main thread.
#include "core/VxEnhWav.h"
#include "core/VxWaveFormat.h"
#include "cutter/CutterEdits.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class TCutterTempFiles {
public:
    /// Uses `folder`; empty: the per-user cache folder. Removes the temporary files there whose
    /// process no longer runs.
    explicit TCutterTempFiles(std::string folder = {});
    /// Deletes every listed file.
    ~TCutterTempFiles();
    TCutterTempFiles(const TCutterTempFiles&) = delete;
    TCutterTempFiles& operator=(const TCutterTempFiles&) = delete;

    /// The folder; empty when there is no usable cache folder.
    const std::string& Folder() const noexcept { return m_folder; }
    /// Creates and lists a new empty file; EVxCutterError "Unable to write to file, disk full ?"
    /// when it cannot be made.
    std::string Create(std::string_view stem);
    /// True when `fileName` is one of the listed files (same device and inode, or the same name).
    bool Contains(const std::string& fileName) const;
    /// Deletes every listed file that is not in `inUse` (compared by name), with its peak files.
    void Collect(const std::set<std::string>& inUse);
    /// Deletes one listed file with its peak files and forgets it.
    void Remove(const std::string& fileName);
    /// Forgets a listed file without deleting it (it was renamed elsewhere).
    void Forget(const std::string& fileName);
    const std::vector<std::string>& Names() const noexcept { return m_names; }

private:
    std::string m_folder;
    std::vector<std::string> m_names;
};

/// Deletes `waveFile` with the peak files made for it (beside it and in the cache folder).
void DeleteWaveAndPeaks(const std::string& waveFile) noexcept;

/// The clip: its audio, its lists and the length they are held to.
class TCutterClip {
public:
    static constexpr std::string_view kAudioName = "clip.tmp";
    static constexpr std::string_view kRegionName = "clipcut.tmp";

    /// The clip files in `folder`; nothing is read yet.
    explicit TCutterClip(std::string folder);
    TCutterClip(const TCutterClip&) = delete;
    TCutterClip& operator=(const TCutterClip&) = delete;

    const std::string& AudioFile() const noexcept { return m_audio; }
    const std::string& RegionFile() const noexcept { return m_region; }
    /// Reads the clip again when its audio changed on disk since the last read (or was never
    /// read). True when a clip is loaded.
    bool Refresh();
    /// Loaded: the audio file exists and is a wave the library reads.
    bool Loaded() const noexcept { return m_wave != nullptr; }
    /// Frames of the clip; 0 when none is loaded.
    std::int32_t Length() const noexcept;
    /// The clip's audio; only while Loaded().
    const TVxEnhancedWave& Wave() const { return *m_wave; }
    /// Markers and envelope, held to the clip's length; no cuts.
    const TCutterLists& Lists() const noexcept { return m_lists; }
    /// Makes the rendered file `audio` (in the same folder) the clip: renames it over the clip's
    /// audio and writes the clip's region file with `lists` (held to the length). Throws
    /// EVxCutterError (disk full text) when either step fails; the old clip then stays.
    void Replace(const std::string& audio, const TCutterLists& lists);

private:
    struct TStamp {
        std::int64_t device = -1, inode = -1, size = -1, mtime = -1;
        bool operator==(const TStamp&) const = default;
    };
    static TStamp StampOf(const std::string& file);
    void Load();

    std::string m_audio;
    std::string m_region;
    std::unique_ptr<TVxEnhancedWave> m_wave;
    TCutterLists m_lists;
    TStamp m_stamp;
};

} // namespace vx
