#pragma once
// The peak display data cache: one ".SDD" file per wave holding min/max pairs at about one entry
// per millisecond and a pyramid of coarser levels (layout: VxDispFormat.h), so that long waves
// draw quickly at any zoom.
//
// Design notes
// - Where the file lies. Beside the wave, named by DisplayDataName: the file-name part upper-cased,
//   ".WAV" replaced by ".SDD", any other extension's first three letters kept before ".SDD"
//   (take1.wav → TAKE1.SDD, SONG.MP2 → SONGMP2.SDD); folders keep their case. When the wave's
//   folder is not writable or has no room for the size estimate, the file goes to the per-user
//   cache folder (UserCacheFolder, VxUserFiles.h) under
//   DisplayDataCacheName, which adds a hash of the wave's folder so that waves of the same name in
//   different folders never share a file. A valid file in either place is used.
// - Validity: version 2000, the wave's frame count, the wave file's modification time (DOS date
//   and time), resolution 1, L equal to the layout of the wave (so a crafted L is refused before
//   anything is read) and at least 24 + 2 × L bytes. Anything else is rebuilt.
// - Building reads the audio once, in large blocks, through a private copy of the wave of its own
//   kind (its whole data as the wave decodes it, without cuts or fades) and reduces every finest
//   block with FindPCMMinMax; the coarser levels are reduced on the fly, pair by pair, so the
//   file is written in one pass. The whole file is written under a temporary name beside its
//   target, header last, and renamed over the target only when complete: a cancelled or failed
//   build never leaves a file that passes the validity test, and never leaves the temporary file
//   behind.
// - Registry. Displays register the wave file names they show (a reference count per name). At
//   most 25 display data files are open at a time; opening one more closes the least recently
//   used and takes over its 64 KB read window.
// - Threads. Every function may be called from any thread; the registry is guarded by one lock.
//   A build runs on the caller's thread (the progress callback too) and holds no lock while it
//   reads and writes.

#include "core/VxDispBuild.h"
#include "core/VxDispFormat.h"
#include "core/VxWave.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vx {

// ---- names ---------------------------------------------------------------------------------------

/// The display data file beside the wave `waveFileName` (expanded to a full name first).
std::string DisplayDataName(const std::string& waveFileName);
/// The display data file of `waveFileName` in the cache folder: the name DisplayDataName gives,
/// with "-" and 16 hex digits (FNV-1a 64 of the wave's full folder name) before ".SDD", e.g.
/// TAKE1-3f0c9d8e2a4b7c61.SDD. Nothing is created; empty when there is no cache folder.
std::string DisplayDataCacheName(const std::string& waveFileName);

/// Decides whether display data of `bytes` bytes may be written into `folder`.
using TVxDispFolderTest = std::function<bool(const std::string& folder, std::int64_t bytes)>;
/// Replaces the test of the wave's folder (default: writable, and room for `bytes`); an empty
/// test restores the default. For media that report themselves in their own way, and for tests.
void SetDisplayDataFolderTest(TVxDispFolderTest test);

/// Where the display data of `wave` is written: beside the wave when its folder passes the folder
/// test for the size estimate, else the cache name (empty when neither is possible).
std::string DisplayDataFileName(const TVxWave& wave);

/// The modification time of `path` as the packed DOS date (high 16 bits) and time (low 16 bits)
/// in local time; nothing when the file does not exist.
std::optional<std::uint32_t> PackedFileTime(const std::string& path);
/// `time` packed as above; years before 1980 give 1980-01-01 00:00:00, years after 2107 give the
/// last moment of 2107. The seconds are halved (two-second steps).
std::uint32_t PackDosDateTime(std::time_t time);

// ---- the wave's display data -----------------------------------------------------------------------

/// The layout of `wave`'s display data: its frame count (the record's sample count), rate and
/// channel count as delivered by ReadData. Nothing when the wave holds no data or does not deliver
/// processable PCM (8 or 16 bits, mono or stereo, 4000 .. 100000 Hz).
std::optional<TVxDispLayout> DisplayDataLayout(const TVxWave& wave);
/// The size estimate of `wave`'s display data (2^n × 2 × entry size); 0 when it has none.
std::int64_t DisplayDataSizeEstimate(const TVxWave& wave);

/// The state of the file `dataFileName` as display data of `wave` (Missing when the wave has no
/// layout or no file on disk).
TVxDispState DisplayDataState(const TVxWave& wave, const std::string& dataFileName);
/// The valid display data file of `wave` (beside it, else in the cache folder); empty for none.
std::string FindDisplayData(const TVxWave& wave);
/// True when `wave` has a valid display data file.
bool IsDisplayDataValid(const TVxWave& wave);

// ---- registry of display data files in use -------------------------------------------------------

/// How a release treats the display data file when the last reference goes.
enum class TVxDispRelease { KeepFile, DeleteFile };

/// Maximum number of display data files open at a time.
inline constexpr int kMaxOpenDisplayData = 25;

/// Adds a reference to the wave file name `waveFileName` (expanded); the first makes its record.
void RegisterDisplayData(const std::string& waveFileName);
/// Drops one reference; the last closes the file, frees the window, removes the record and, with
/// DeleteFile, deletes the display data file the record used. Unknown names are ignored.
void ReleaseDisplayData(const std::string& waveFileName, TVxDispRelease release = TVxDispRelease::KeepFile);
/// Drops every reference to the name, as the last ReleaseDisplayData would.
void ReleaseAllDisplayData(
    const std::string& waveFileName, TVxDispRelease release = TVxDispRelease::KeepFile);
/// References held to the name (0 for none).
int DisplayDataReferences(const std::string& waveFileName);
/// True while the display data file of the registered wave name is open.
bool IsDisplayDataOpen(const std::string& waveFileName);
/// Display data files open now (0 .. kMaxOpenDisplayData).
int OpenDisplayDataCount();
/// Opens the registered `wave`'s valid display data file, recycling the least recently used open
/// file's window when 25 are open; false when the wave is not registered or has no valid file.
bool OpenDisplayData(const TVxWave& wave);

// ---- reading for display -------------------------------------------------------------------------

/// Fills the peaks of pixel columns firstColumn .. firstColumn + columns − 1 of a display that
/// spreads the whole of `wave` over `virtualWidth` columns (≥ 1). `peaks` gets 4 values per column
/// (first left, first right, second left, second right, in the 16-bit range; mono waves repeat the
/// left values on the right) and must hold at least 4 × columns values; all of it is cleared first,
/// and columns at or beyond the virtual width stay 0.
/// When the view is finer than the display data (virtualWidth > B) the peaks are computed from the
/// wave's samples (PCM files only; for others nothing is filled and the result is false) and the
/// result is true. Otherwise they come from the level of the registered wave's display data file
/// (opened as OpenDisplayData does) and the result is false.
/// EVxDispDataError "Could not read Display Data" when the file cannot be read, the wave is not
/// registered or has no valid display data, or the arguments are out of range.
bool ReadDisplayData(const TVxWave& wave, std::int32_t firstColumn, std::int32_t columns,
    std::int32_t virtualWidth, std::span<std::int16_t> peaks);

namespace detail {
/// Closes the open display data file of the wave file name `waveFileName` and makes `dataFileName`
/// the file its record deletes on request (a build replaced it); its references stay.
void DisplayDataReplaced(const std::string& waveFileName, const std::string& dataFileName);
/// The state of the display data file `dataFileName` against `expected`.
TVxDispState CheckDisplayDataFile(const std::string& dataFileName, const TVxDispExpectation& expected);
/// What `wave`'s display data is checked against; nothing without layout or file.
std::optional<TVxDispExpectation> ExpectationOf(const TVxWave& wave);
} // namespace detail

} // namespace vx
