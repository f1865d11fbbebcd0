#pragma once
// The project file (".mff", the "Tapedeck Data-File"): the whole arrangement without its audio. An
// INI document (VxIniFile.h) with the sections
//
//   [General]        Validate=Tapedeck Data-File, Version=1.00, the arranger's view and editing
//                    settings, NumTracks, NumSamples, and the width of the track header column
//   [Options]        the main window's audio device settings and the arranger's SampleRate (Hz)
//   [CommentsForm], [MarkerForm], [TrackMixer]   whether the auxiliary windows are open, and where
//   [Markers]        Locator, MarkerA, MarkerB, NumMarkers; [Marker_i] one per marker (from 0)
//   [Track_i]        title, volume, panning, display switches, mute and solo of track i (from 0)
//   [Sample_n]       one per sample (from 1): file, place, fades, loop fades, cuts, flags, title;
//                    [Sample_n_Marker_m] the sample's markers (from 0)
//
// Fades and cuts are point lists (VxPointList.h), markers marker sections (VxMrkIni.h). Titles,
// marker names and comments are text fields (a line break kept as "\n"); paths and all other
// values are stored exactly as they are. Positions are frames of the arranger's format, those
// inside a wave (StartPos, EndPos, fades, cuts, sample markers) frames of the wave.
//
// Design notes
// - The arranger is the model that a project loads into and saves from. What belongs to the main
//   window (device settings, the auxiliary windows, the header column width) travels as the plain
//   record TVxProjectSettings: the program fills it from its current state before a load (a
//   missing key leaves a setting as it is) and applies it afterwards, and fills it before a save.
//   The visible range of the arranger's view travels there too (TVxViewSettings).
// - One key table per section (ProjectKeys.h) drives both saving and loading. A save writes what
//   the user set: empty cut and marker lists and the loop fades a looped sample lays out by itself
//   are left out, so that loading and saving a project does not make it grow.
// - Loading never trusts the counts a file states: sample, marker and point-list reading is bounded
//   by the sections and keys that exist, and nothing is reserved for a stated count. A wave is
//   opened by its header only; its audio is not read.
// - Nothing is lost by opening and saving: a sample whose wave cannot be found or opened (a disk not
//   mounted, a folder renamed) stays on its track as a missing sample (TVxSample::IsMissing): never
//   played, listed, and saved back with the keys it was read with. Only the user removes samples.
// - An unlooped sample's end time follows from its positions and cuts; the stored "EndTime" is
//   applied to looped (and missing) samples only, so that it never moves "EndPos".
// - Moved waves: a sample file that is not where the project says is looked for in the project's
//   folder (VxStoredFile.h): under its bare file name (the text after the last "/" or "\", so
//   "C:\Music\take1.wav" from a Windows project is found as take1.wav beside the project), through
//   the Windows code page ("Caf\xe9.wav" finds "Café.wav") and without regard to letter case
//   ("TAKE1.WAV" finds "take1.wav" when no other file matches). A relative path is taken relative
//   to the project's folder.
// - The "DataFile" key is outside input and never decides which file is read, written or deleted:
//   a sample's display data is always the file that the display-data name rule gives for its wave
//   (beside it, or in the per-user cache folder, VxDispData.h). Loading ignores the key; saving
//   writes the name the rule gives.
// - Saving builds the whole text first and refuses one that a load would refuse (a sample file name
//   that would not read back as written, a text larger than TVxIniFile::kMaxSize) before any file
//   is touched. Only then is the new file written beside the target, the previous version made
//   ready as the backup copy (".~mf", see ProjectBackupName, ProjectBackup.h), the new file renamed
//   over the target and the backup put in place: a failed save leaves the project file and its
//   backup as they were.
//
// Threads: the main thread, like the arranger.

#include "arranger/VxArrang.h"
#include "core/VxError.h"
#include "core/VxIniFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

/// A project that cannot be read (a malformed number in a point list) or written (a sample file
/// name that would not read back, a backup copy that cannot be made). The message names the file
/// and the cause.
VX_DECLARE_ERROR(EVxProjectError);

inline constexpr std::string_view kProjectFileValidate = "Tapedeck Data-File";
inline constexpr std::string_view kProjectFileVersion = "1.00";
/// The extension of the backup copy kept on every save.
inline constexpr std::string_view kProjectBackupExtension = ".~mf";

/// The main window's audio settings (section "Options"). Counts are buffers, biases samples.
struct TVxProjectOptions {
    /// Most playback and recording ring buffers a load accepts (the preferences' largest preload,
    /// 2 MB of 4096-byte buffers); a larger stored count is held here, so that a damaged file
    /// cannot make the program allocate without bound.
    static constexpr std::int32_t kMaxCacheBuffers = 512;
    /// Most device buffers a load accepts (what the wave devices take at most).
    static constexpr std::int32_t kMaxDeviceBuffers = 500;

    std::int32_t OutDevice = -1; ///< output device number, -1 = the system's default device
    std::int32_t OutBuffers = 32; ///< output device buffers
    std::int32_t OutCache = 64; ///< playback ring buffers
    std::int32_t OutBias = 0; ///< play position bias, samples
    bool OutInterpolate = false; ///< play position interpolation
    std::int32_t InDevice = -1; ///< input device number
    std::int32_t InBuffers = 32; ///< input device buffers
    std::int32_t InCache = 64; ///< recording ring buffers
    std::int32_t InBias = 0; ///< record position bias, samples
    bool InInterpolate = false; ///< record position interpolation
    bool Looping = false; ///< output looping (the loop button follows)
};

/// Whether an auxiliary window is open and where it stands, pixels. Width and Height are stored for
/// the comments window only. Values are passed on as stored; the program keeps windows on screen.
struct TVxWindowSettings {
    bool Visible = false;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    /// The comments window's text: the project's notes (stored for that window only, as a text
    /// field, so that line breaks survive).
    std::string Text;
};

/// The visible part of the arrangement, as a window's view (VxArrangView.h) shows it: DispMinX ..
/// DispMaxX of the time line (samples), DispMinY .. DispMaxY of the tracks. A load sets what the
/// file holds and leaves the others empty, so that the view keeps what it shows after the load
/// (the whole time line after a new RangeMaxX, all tracks after a new NumTracks). A save writes
/// an empty value as the whole time line or all tracks.
struct TVxViewSettings {
    std::optional<std::int32_t> DispMinX;
    std::optional<std::int32_t> DispMaxX;
    std::optional<std::int32_t> DispMinY;
    std::optional<std::int32_t> DispMaxY;
};

/// What a project holds of the main window besides the arranger.
struct TVxProjectSettings {
    std::int32_t StatusClientSize = 0; ///< width of the track header column, pixels
    TVxViewSettings View; ///< what the arranger's view shows
    TVxProjectOptions Options;
    TVxWindowSettings CommentsForm; ///< the comments window
    TVxWindowSettings MarkerForm; ///< the marker list window
    TVxWindowSettings TrackMixer; ///< the digital mixer window
};

/// The outcome of a load.
struct TVxProjectLoadResult {
    /// The file exists and is a "Tapedeck Data-File" of version "1.00" (even when some samples
    /// could not be loaded). False for a missing file (nothing changed) and for one that fails
    /// validation (the arrangement has lost its samples, nothing else changed).
    bool Loaded = false;
    /// Samples whose wave file was found neither where the project says nor beside the project,
    /// or could not be opened as a wave, or whose section is missing. Those of them that name a
    /// file are in the arrangement as missing samples (when they could be placed).
    std::int32_t SamplesNotLoaded = 0;
    /// Samples read but not placed: a track number outside the tracks, no length on the time line
    /// (the whole wave cut away, or an empty wave), or no room on the track (overlapping another
    /// sample or ending past the time line).
    std::int32_t SamplesNotPlaced = 0;
    /// What the program shows after the load; empty when every sample was loaded and placed.
    /// "Unable to load %d Samples" with SamplesNotLoaded, then a line with
    /// UnableToPlaceSamplesText when samples were not placed.
    std::string Message;
};

/// "Unable to load %d Samples" with `count`.
std::string UnableToLoadSamplesText(std::int32_t count);
/// Says that `count` samples were left out and that saving would drop them: a sample the project
/// holds but the arrangement could not take must not vanish without the user hearing of it.
std::string UnableToPlaceSamplesText(std::int32_t count);

/// The folder in which a project `fileName` looks for sample files given without a folder or
/// not found where the project says: the project file's folder, made absolute ("." for a name
/// without a folder, so an unsaved project looks in the working folder).
std::string ProjectFolder(const std::string& fileName);
/// Loads the project file `fileName` into `arranger` and `settings` (which hold the current values
/// on entry). Returns Loaded false, with nothing changed, when the file does not exist. Throws
/// EVxIniError (naming the file and the reason) when it exists but cannot be read, and
/// EVxProjectError for a malformed number in a point list; the arrangement then holds the samples
/// loaded before it.
TVxProjectLoadResult LoadProject(
    const std::string& fileName, TVxArranger& arranger, TVxProjectSettings& settings);

/// Loads a project document, as LoadProject does after reading the file: removes every sample,
/// validates, then applies the settings, markers, tracks and samples. Sample files are looked for
/// as FindStoredFile does with `projectFolder`. `sourceName` names the document in error
/// messages.
TVxProjectLoadResult LoadProjectDocument(const TVxIniFile& document, const std::string& projectFolder,
    std::string_view sourceName, TVxArranger& arranger, TVxProjectSettings& settings);

/// The project of `arranger` and `settings` as a new document (what SaveProject writes): every key
/// of every section; NumCuts, NumMarkers and their keys only for non-empty lists, NumLoopFades and
/// its keys only for loop fades the user set; a missing sample as it was read. Samples are
/// numbered track by track, in order of their start. Throws EVxProjectError when a sample's file
/// name holds a line break or ends in a blank or tab (it would not read back as written).
TVxIniFile ProjectDocument(const TVxArranger& arranger, const TVxProjectSettings& settings);

/// The backup copy of project `fileName`: its extension replaced by ".~mf" ("song.mff" gives
/// "song.~mf"; a name without extension gets ".~mf" added).
std::string ProjectBackupName(const std::string& fileName);

/// Writes the project to `fileName`. The text is built first (EVxProjectError as ProjectDocument,
/// and for a text larger than a load accepts; nothing touched). The new project is then written
/// beside the target (EVxIniError when that fails), the present project file made ready as the
/// backup copy (EVxProjectError when that fails), the new file renamed over the target
/// (EVxIniError when that fails) and the backup put in place (EVxProjectError when that fails: the
/// project is saved then, the old backup stays). Whatever fails, no temporary file is left, and
/// before the rename the target and its backup hold what they held.
void SaveProject(
    const std::string& fileName, const TVxArranger& arranger, const TVxProjectSettings& settings);

/// The empty arrangement of File New: no samples, no markers, master volume 16384 and panning 0,
/// edit mode off, the whole time line shown, 4 tracks ("Track 1" .. "Track 4", volume 16384,
/// panning 0, wave forms and volume curves shown, not muted, not solo) all shown (settings.View),
/// output looping off, no comments, the locator in the middle of the time line, marker A at 0 and marker B at
/// its end.
void ResetProject(TVxArranger& arranger, TVxProjectSettings& settings);

} // namespace vx
