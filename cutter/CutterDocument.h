#pragma once
// The Cutter's document, without any window: the wave being edited with its active span (markers
// A and B), cut list, marker list and volume envelope, the locator, Modified, the undo stack, the
// clip and the temporary files, and every command of the Cutter as an operation on them. The
// window wires its menus, dialogs and views to this class and draws what it holds.
//
// Design notes
// - One wave object for the document's whole life (the views keep a reference to it); opening
//   another file loads it into the same object. The wave refers to the document's cut list and
//   marker list; the envelope's points are copied into the wave's envelope list on every change,
//   so playback follows them.
// - Modified is set by every change of the lists (however made: a command here, or a panel that
//   edits a list directly), cleared by opening and by Save As Region; undo restores the value a
//   step recorded. OnChange tells the window after every change, OnOpen after every (re)open.
// - Undo: every command records its step; edits that the views make directly (dragging A or B, a
//   marker, a cut, an envelope point) call RecordUndo once before the edit. Recording is
//   suppressed while an undo or an open runs.
// - Destructive edits (Delete, Trim, Paste, Paste as New) and Copy, Export File and Export
//   Selection run as one render job at a time: Start... checks and starts it, the window calls
//   Step from a timer (showing Progress and Caption, Cancel from its button) until it returns
//   true, then looks at LastOutcome/LastError. Any other command while Busy() is refused with
//   EVxCutterError; a close request calls Cancel and closes when Step has returned true.
// - Temporary files: a destructive edit's result is a new temporary file (CutterFiles.h). A file
//   that neither the document, an undo step nor a running job refers to is deleted at once.
// - Files of the user are never overwritten by accident: Save As Region, Export File and Export
//   Selection refuse the document's own file, every file the arrangement uses (a test the owner
//   gives), the clip and the temporary files, all compared by device and inode, and write
//   through a temporary file beside the target renamed over it.
//
// Threads: main thread only.
#include "core/VxEnhWav.h"
#include "core/VxEnvelp.h"
#include "cutter/CutterEdits.h"
#include "cutter/CutterFiles.h"
#include "cutter/CutterRender.h"
#include "cutter/CutterUndo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx {

class TVxSample;

inline constexpr const char* kCutterNoUndoText = "No undo available !";
inline constexpr const char* kCutterRegionLoadText = "Unable to load region file !";
inline constexpr const char* kCutterOpenFileText = "You can't overwrite a open file !";
inline constexpr const char* kCutterSaveQuestionText = "Sample has been modified, save changes ?";
inline constexpr const char* kCutterOverwriteText = "File already exist, overwrite ?";
/// "The remaining file must contain at least " N " samples".
std::string CutterTooSmallText(int screenWidth);

/// The status bar's fields for an opened wave.
struct TCutterStatusTexts {
    std::string fileName; ///< upper case
    std::string rate; ///< "%d.%3.3d Hz": 44100 gives "44.100 Hz"
    std::string bits; ///< "%d Bit"
    std::string mode; ///< "Mono" or "Stereo"
    std::string length; ///< the file's length as a time text ("m:ss.mmm")
};
/// The status texts of `wave`; empty fields without a record.
TCutterStatusTexts CutterStatusTexts(const TVxWave& wave);

/// What the Edit menu (and the selection pop-up's Edit items) may offer.
struct TCutterMenuState {
    bool loaded = false; ///< a document is open
    bool busy = false; ///< a render job runs
    std::int32_t dataSize = 0; ///< frames of the document's file
    std::int32_t selStart = 0; ///< selection, frames; empty when selEnd ≤ selStart
    std::int32_t selEnd = 0;
    bool selectionInCut = false; ///< the selection starts inside a cut
    bool undoAvailable = false;
    bool clipLoaded = false;
    std::int32_t clipLength = 0; ///< frames
    int clipRate = 0; ///< frames per second
    int documentRate = 0;
    int screenWidth = 0; ///< pixels
};

struct TCutterMenuEnabling {
    bool undo = false;
    bool resetUndo = false;
    bool cut = false;
    bool copy = false;
    bool paste = false;
    bool pasteAsNew = false;
    bool mix = false; ///< never enabled
    bool del = false;
    bool trim = false;
    bool selectAll = false;
    bool skipSelection = false;
    bool skipChecked = false;
    friend bool operator==(const TCutterMenuEnabling&, const TCutterMenuEnabling&) = default;
};

/// The Edit menu's rules: Undo and Reset Undo with steps on the stack; Copy with a selection; Cut,
/// Delete, Trim and Skip Selection with a selection that is not the whole file; Paste with a
/// document and a non-empty clip of the same rate; Paste as New with a clip of at least as many
/// frames as the screen is wide; Select All with a document. Nothing while busy.
TCutterMenuEnabling CutterMenuEnabling(const TCutterMenuState& state);

/// The envelope of a document opened with `fades` (a wave's fade list, frames) over `dataSize`
/// frames: two end points at 0 and dataSize; with at least two fade points, the start point takes
/// the first one's value, the end point the last one's, and the points between come in between.
TCutterPoints EnvelopeFromFades(const TCutterPoints& fades, std::int32_t dataSize);

/// What the window does with the sample the Cutter was opened on when it closes.
struct TCutterHandBack {
    enum class TAction {
        Nothing, ///< nothing to apply (no document, or nothing changed)
        ApplyLists, ///< apply the lists and span to the sample (same file)
        AskSaveOrDiscard, ///< the document is another file: ask to save it as a wave or discard
        ReplaceFile, ///< the sample takes `fileName`, then the lists and span
    };
    TAction action = TAction::Nothing;
    std::string fileName; ///< ReplaceFile only; never a temporary file
    TCutterSnapshot edits; ///< span and lists
};

/// Applies a hand-back to `sample`: the file (ReplaceFile), cut list, markers, volume curve and
/// span; a looped sample's default loop fades are laid out again. Nothing for Nothing and
/// AskSaveOrDiscard. EVxWaveError when the new file cannot be loaded (the sample is unchanged).
void ApplyHandBack(const TCutterHandBack& handBack, TVxSample& sample);

class TCutterDocument {
public:
    /// Test for files the arrangement uses (exports must not overwrite them).
    using TFileInUse = std::function<bool(const std::string& fileName)>;

    /// `cacheFolder`: where temporary files and the clip live; empty: the per-user cache folder.
    explicit TCutterDocument(std::string cacheFolder = {});
    /// Abandons a running job and deletes every temporary file.
    ~TCutterDocument();
    TCutterDocument(const TCutterDocument&) = delete;
    TCutterDocument& operator=(const TCutterDocument&) = delete;

    std::function<void()> OnChange; ///< after every change of content, span, locator or Modified
    std::function<void()> OnOpen; ///< after every (re)open: views take the wave again
    /// After an undo, with the kind of the step undone (kind 6: the views clear their selections).
    std::function<void(TCutterUndoKind)> OnUndone;

    // ---- state ----
    bool Loaded() const noexcept;
    TVxEnhancedWave& Wave() noexcept { return m_wave; }
    const TVxEnhancedWave& Wave() const noexcept { return m_wave; }
    TVxCutList& Cuts() noexcept { return m_cuts; }
    TVxMarkerList& Markers() noexcept { return m_markers; }
    TVxEnvelope& Envelope() noexcept { return m_envelope; }
    const std::string& FileName() const noexcept { return m_wave.FileName(); }
    /// Frames of the file; 0 without document.
    std::int32_t DataSize() const;
    /// Marker A and B: the active span, frames.
    std::int32_t StartPos() const noexcept { return m_wave.StartFrame(); }
    std::int32_t EndPos() const noexcept { return m_wave.EndFrame(); }
    std::int32_t Locator() const noexcept { return m_locator; }
    void SetLocator(std::int32_t frame);
    bool Modified() const noexcept { return m_modified; }
    void SetModified(bool modified);
    /// The document's file is one of this Cutter's temporary files.
    bool IsTemporary() const;
    TCutterLists Lists() const;
    TCutterSnapshot Snapshot() const;
    TCutterMenuState MenuState(std::int32_t selStart, std::int32_t selEnd, int screenWidth);

    // ---- opening (each asks nothing: call SaveQuestionNeeded first) ----
    /// True when `fileName` is the document's file (same device and inode): Open Wave File and
    /// Open Mpeg File then do nothing.
    bool IsCurrentFile(const std::string& fileName) const;
    /// True when closing or opening another document must ask kCutterSaveQuestionText.
    bool SaveQuestionNeeded() const noexcept { return Loaded() && m_modified; }
    /// A wave or MPEG file as a new document (no cuts, markers; a flat envelope); undo reset.
    /// EVxWaveError when it cannot be loaded (the document is then empty).
    void OpenFile(const std::string& fileName);
    /// A region file; undo reset. EVxCutterError kCutterRegionLoadText when it cannot be loaded.
    void OpenRegion(const std::string& fileName);
    /// The sample's wave with its cuts, markers, volume curve and span; undo reset.
    void OpenSample(const TVxSample& sample);

    // ---- undo ----
    /// Records a step of `kind` (1 to 6) with the current state, before an edit made elsewhere.
    void RecordUndo(TCutterUndoKind kind);
    /// Undoes the newest step; EVxCutterError kCutterNoUndoText when there is none.
    void Undo();
    /// Drops every step and the temporary files only they referred to.
    void ResetUndo();
    const TCutterUndoStack& UndoStack() const noexcept { return m_undo; }

    // ---- non-destructive edits ----
    /// Set A Marker: A := the locator, at most B − samplesPerPixel (kind 1).
    void SetStartMarker(std::int32_t samplesPerPixel);
    /// Set B Marker: B := the locator, at least A + samplesPerPixel (kind 2).
    void SetEndMarker(std::int32_t samplesPerPixel);
    /// Sets A and B without a step (a drag: RecordUndo(Span) once before it).
    void SetSpan(std::int32_t start, std::int32_t end);
    /// Skip Selection: removes the cut the selection starts in, or adds the cut s .. e (kind 6).
    /// Refused (false) for an empty selection or one that covers the whole file.
    bool SkipSelection(std::int32_t s, std::int32_t e);
    /// Index of the cut containing `frame`, −1 for none.
    std::int32_t CutAt(std::int32_t frame) const noexcept { return m_cuts.FindSegment(frame); }
    /// Adds a marker (kind 4); an ID below 1 gets a fresh one. Returns its index.
    std::int32_t AddMarker(TVxMarker marker);
    /// Replaces the marker at `index` (kind 4).
    void EditMarker(std::int32_t index, const TVxMarker& marker);
    /// Deletes the marker at `index` and its partner (kind 4).
    void DeleteMarker(std::int32_t index);
    /// Runs `edit` on the envelope after recording a kind-5 step (the envelope pop-up's items).
    void EditEnvelope(const std::function<void(TVxEnvelope&)>& edit);

    // ---- destructive edits and jobs ----
    /// Delete / Trim of s .. e (frames, e exclusive). EVxCutterError CutterTooSmallText when
    /// fewer than `screenWidth` frames would remain, the disk-full text when no temporary file can
    /// be made.
    void StartDelete(std::int32_t s, std::int32_t e, int screenWidth);
    void StartTrim(std::int32_t s, std::int32_t e, int screenWidth);
    /// Copy s .. e to the clip.
    void StartCopy(std::int32_t s, std::int32_t e);
    /// Cut: Copy, then Delete (one job after the other; Step returns true after both). The size
    /// rule is checked before the copy.
    void StartCut(std::int32_t s, std::int32_t e, int screenWidth);
    /// Paste the clip at `position`.
    void StartPaste(std::int32_t position);
    /// The clip as a new document (no markers, a flat envelope); undo reset.
    void StartPasteAsNew();
    bool Busy() const noexcept { return m_job != nullptr; }
    /// While a job runs every other command is ignored (the window's busy guard).
    /// Advances the running job by up to `bytes`; true when none runs any more (finished now or
    /// before). A job that is done is applied here.
    bool Step(std::int64_t bytes = 1 << 20);
    /// Runs the job to its end (tests, the command-line tool).
    void RunToEnd();
    void Cancel();
    int Progress() const noexcept { return m_job ? m_job->Progress() : 0; }
    std::string Caption() const { return m_job ? m_job->Caption() : std::string(); }
    /// How the last job ended; its error text ("" unless it failed, also when applying failed).
    TCutterRenderJob::TOutcome LastOutcome() const noexcept { return m_lastOutcome; }
    const std::string& LastError() const noexcept { return m_lastError; }
    /// The clip, read again when its file changed on disk.
    TCutterClip& Clip();
    TCutterTempFiles& TempFiles() noexcept { return m_temps; }
    /// Replaces the free-space query of the next jobs (tests).
    void SetDiskFreeQuery(TVxWave::TDiskFreeQuery query) { m_diskFree = std::move(query); }

    // ---- saving and export ----
    void SetFileInUseTest(TFileInUse test) { m_fileInUse = std::move(test); }
    /// kCutterOpenFileText when `target` must not be written (see the class notes), else "".
    std::string RefusalFor(const std::string& target) const;
    /// The wave file Save As Region writes beside `regionFile`: its name with ".wav".
    static std::string RegionAudioName(const std::string& regionFile);
    /// True when the region file or its wave exists (ask kCutterOverwriteText first).
    static bool RegionTargetsExist(const std::string& regionFile);
    /// Save As Region: copies the audio to RegionAudioName (unless it is the document's file),
    /// makes it the document's file, writes the region file; undo reset; Modified false.
    /// EVxCutterError with the refusal or the disk-full text.
    void SaveAsRegion(const std::string& regionFile);
    /// Export File: the span A..B through the cuts and envelope as a new wave `target`.
    void StartExportFile(const std::string& target);
    /// Export Selection: s .. e without cuts; a region file for a ".cut" name (for a temporary
    /// document also its audio, beside it with ".wav"), else a wave file.
    void StartExportSelection(const std::string& target, std::int32_t s, std::int32_t e);

    // ---- hand-back ----
    /// What closing hands back to `sample` (see TCutterHandBack).
    TCutterHandBack HandBack(const TVxSample& sample) const;
    /// Saves the document's whole file as the permanent wave `target` (refusals as the exports;
    /// the document's own file when it is not temporary is taken as it is) and returns the
    /// hand-back that gives the sample that file with the lists.
    TCutterHandBack SaveForHandBack(const std::string& target);

private:
    void HookLists();
    TCutterPoints EnvelopePoints() const;
    void ListsChanged();
    void Changed();
    TCutterUndoRecord MakeRecord(TCutterUndoKind kind) const;
    void Push(TCutterUndoKind kind);
    void SetLists(const TCutterLists& lists);
    void SetEnvelopePoints(const TCutterPoints& points);
    void LoadWave(const std::string& fileName);
    void OpenSnapshot(const TCutterSnapshot& snapshot);
    void FinishOpen();
    void CollectTemps();
    bool CopyAudioTo(const std::string& target);
    void CheckRemaining(std::int32_t remaining, int screenWidth) const;
    /// Starts a job writing `pieces` in `format` (the document's unless given).
    void StartJob(std::vector<TCutterPiece> pieces, std::string target, std::string caption,
        std::function<void(const std::string& file)> apply, bool replacing = false,
        const TVxWaveFormat* format = nullptr);
    void FinishEdit(const std::string& file, const TCutterLists& lists);
    void StartCopyThen(std::int32_t s, std::int32_t e, std::function<void()> then);
    const TVxWaveFormat& DocumentFormat() const;

    TCutterTempFiles m_temps;
    TCutterClip m_clip;
    TVxCutList m_cuts;
    TVxMarkerList m_markers;
    TVxEnvelope m_envelope;
    TVxEnhancedWave m_wave; ///< after the lists it refers to
    TCutterUndoStack m_undo;
    std::int32_t m_locator = 0;
    bool m_modified = false;
    int m_quiet = 0; ///< list changes while loading do not count as edits
    std::unique_ptr<TCutterRenderJob> m_job;
    std::function<void(const std::string&)> m_jobApply;
    TCutterRenderJob::TOutcome m_lastOutcome = TCutterRenderJob::TOutcome::Done;
    std::string m_lastError;
    TFileInUse m_fileInUse;
    TCutterSnapshot m_opened; ///< the document as opened, to tell whether anything changed
    TCutterPoints m_envelopeSeen; ///< the envelope's points at its last change
    TVxWave::TDiskFreeQuery m_diskFree;
};

} // namespace vx
