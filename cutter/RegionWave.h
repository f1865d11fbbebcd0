#pragma once
// Opening a source of audio by name: a wave file (PCM or any format the codec layer decodes), an
// MPEG audio file (".mp1", ".mp2", ".mp3") or a region file (".cut"), each as an enhanced wave
// with the cut list, volume curve and markers that belong to it. The Cutter, the command-line tool
// and anything else that reads "a sample the user named" go through here.
//
// Design notes
// - A region file is loaded into an enhanced wave by the mapping described in RegionFile.h: the
//   wave file it names, its active span, its fade points as the wave's envelope list (positions in
//   file frames), its cuts into the caller's cut list (the wave's cut list from then on) and its
//   markers into the caller's marker list (the wave's marker list). Reading the wave then delivers
//   the span with the cuts left out and the envelope applied along the play list (VxEnhWav.h).
// - Moved waves: a wave file that is not where the region file says is looked for beside the region
//   file as projects look for theirs (VxStoredFile.h): under its bare file name, through the Windows
//   code page, without regard to letter case. A relative name is taken relative to the region
//   file's folder.
// - Reading a region file reads the header of its wave file again, even when the wave holds that
//   file already: the audio may have changed on disk since.
// - Region files are recognised by their ending ".cut" (any case) or, under any other name, by a
//   text document whose General/Validate is the region file's: a wave or MPEG file is never read
//   as a document (only its first bytes are looked at).
//
// Threads: the main thread, like the waves and lists involved.

#include "arranger/VxMrkLst.h"
#include "core/VxCutLst.h"
#include "core/VxEnhWav.h"
#include "cutter/RegionFile.h"

#include <memory>
#include <optional>
#include <string>

namespace vx {

/// True when `path` names a region file (see the design notes). Never throws; false for a file
/// that cannot be read.
bool IsRegionFile(const std::string& path);

/// The wave file of a region file `regionFile` that stores `storedName`, found as VxStoredFile.h
/// says with the region file's folder; nothing when it is found nowhere.
std::optional<std::string> ResolveRegionWaveFile(
    const std::string& storedName, const std::string& regionFile);

/// Loads the region file `regionFile` into `wave` (closed first), `cuts` and `markers`:
/// - a missing file: false, nothing else changes;
/// - a file that does not validate: false; `cuts`, `markers` and the envelope list are emptied,
///   the wave keeps its file and span;
/// - otherwise true: the wave holds the named wave file (found as ResolveRegionWaveFile says; an
///   empty name drops the wave's file), the span StartPos .. EndPos in frames (missing keys keep
///   the span the wave had, the whole file for a newly loaded one), the fade points as its envelope
///   list, and refers to `cuts` and `markers`, which hold the region's cuts and markers.
/// `cuts` and `markers` must outlive their use by `wave` (or be replaced in it).
/// Throws EVxRegionError when the named wave file is found nowhere (naming it) and for a malformed
/// number in the file (the wave and lists then hold what was read before it), EVxIniError when the
/// file exists but cannot be read, EVxWaveError when the wave file cannot be loaded.
bool LoadRegionWave(
    const std::string& regionFile, TVxEnhancedWave& wave, TVxCutList& cuts, TVxMarkerList& markers);

/// A source opened for reading: the enhanced wave with the cut list and marker list it refers to.
/// Not copyable or movable (the wave refers to the lists); hold it by the pointer OpenSourceWave
/// gives.
struct TVxSourceWave {
    TVxSourceWave() = default;
    TVxSourceWave(const TVxSourceWave&) = delete;
    TVxSourceWave& operator=(const TVxSourceWave&) = delete;

    TVxCutList Cuts; ///< empty for wave and MPEG files
    TVxMarkerList Markers; ///< empty for wave and MPEG files
    TVxEnhancedWave Wave; ///< declared after the lists it refers to, so it goes first
    bool FromRegionFile = false;
};

/// Opens `path` as a source: a region file (IsRegionFile) through LoadRegionWave, anything else
/// as the enhanced wave's file (wave or MPEG audio). The wave is loaded, not opened; its range is
/// the source's active span. Throws EVxWaveError when the file (or the region's wave file) is
/// missing or not audio the library reads ("Error reading wave file", "Invalid wave file..."),
/// EVxRegionError when a region file does not validate, names no wave file, names one that is
/// found nowhere or holds a malformed number, EVxIniError when a region file cannot be read.
std::unique_ptr<TVxSourceWave> OpenSourceWave(const std::string& path);

} // namespace vx
