#pragma once
// The project commands of the main window without the window: New, Open, Reopen, Save and Save As
// on the arrangement the program holds, with their questions and error texts asked through a
// TPrompt, the recent-file list and the project file's backup copy.
//
// Design notes
// - The session owns the arrangement (TVxArranger) and the window's project settings. Open loads
//   into a fresh arrangement that starts with the current settings (so that keys a file lacks keep
//   what the program had), and swaps it in only when the load succeeded: a file that is missing,
//   fails validation or cannot be read leaves the current arrangement and its file name as they
//   were, so that a later Save cannot overwrite a good project with an empty one.
// - Save writes through the library's safe save (LoadSave.h: backup ".~mf" kept, written beside and
//   renamed over): a failed save leaves the project file as it was. Save As takes the new name and
//   adds it to the recent list only after the save succeeded.
// - The window takes part through events: it fills the settings it owns before a save or load
//   (OnCollectSettings), rebinds its views to a new arrangement (OnArrangerReplaced), applies the
//   loaded settings (OnSettingsLoaded) and follows the file name and the recent list
//   (OnProjectChanged); after an open it builds the missing peak files (OnRefresh).
// - Tracks added to an arrangement of the session, however the count grows (a project file with
//   more tracks than track sections, a later change of the count), draw wave forms and volume
//   curves as the tracks of a new project do; a track section read after the growth still decides.
//
// Threads: the main thread.

#include "app/ArrangerHistory.h"
#include "app/LoadSave.h"
#include "app/Prompt.h"
#include "app/RecentFiles.h"

#include <functional>
#include <memory>
#include <string>

namespace vx {

inline constexpr const char* kSaveChangesText = "Save changes to current project ?";
inline constexpr const char* kUnableToSaveText = "Unable to save project !";
inline constexpr const char* kProjectFilter = "Tapedeck Project Files(*.mff)|*.mff";

/// "Unable to open project " + name + " !".
std::string UnableToOpenText(const std::string& fileName);

/// Copies what a project file stores of the arranger apart from samples and markers (format,
/// time line, tracks with their header values, master values, switches, colours, locator and
/// markers A and B) from `from` to `to`.
void CopyArrangerSettings(const TVxArranger& from, TVxArranger& to);

/// Whether a command asks "Save changes to current project ?" first.
enum class TSaveQuestion { Ask, Skip };

class TProjectSession {
    class TNewTrackLooks;

public:
    /// An arrangement as the main window creates it (4 tracks, 10 minutes, markers used and
    /// looping, grid of 30 s shown, every snap switch on, locator at 0, marker B at the end) and no
    /// file name. `prompt` and `recent` must outlive the session.
    TProjectSession(TPrompt& prompt, TRecentFiles& recent);
    ~TProjectSession();
    TProjectSession(const TProjectSession&) = delete;
    TProjectSession& operator=(const TProjectSession&) = delete;

    TVxArranger& Arranger() noexcept { return *m_arranger; }
    TVxProjectSettings& Settings() noexcept { return m_settings; }
    /// The current project file; empty for a new project.
    const std::string& ProjectFileName() const noexcept { return m_fileName; }
    TRecentFiles& Recent() noexcept { return m_recent; }
    /// The undo history of the arrangement: started afresh by New and Open, marked saved by a
    /// successful save. The window commits to it after every user action.
    TArrangerHistory& History() noexcept { return m_history; }
    /// Undoes or redoes the last change of the arrangement in place (the arranger object stays,
    /// its samples are made anew); sample files are looked for beside the project. False when
    /// there is nothing to undo or redo.
    bool Undo();
    bool Redo();

    /// Before a save or load: the window writes what it owns into the settings.
    std::function<void(TVxProjectSettings& settings)> OnCollectSettings;
    /// A loaded arrangement replaced the previous one, which is still alive during the call and
    /// freed after it: the window binds its views to Arranger().
    std::function<void()> OnArrangerReplaced;
    /// After an open or New: the window applies Settings() (visible ranges, header width, ...).
    std::function<void()> OnSettingsLoaded;
    /// The file name or the recent list changed.
    std::function<void()> OnProjectChanged;
    /// After a successful open: build the display data that samples want.
    std::function<void()> OnRefresh;

    /// Asks "Save changes to current project ?" (Yes, No, Cancel): Yes saves and answers whether
    /// that succeeded, No answers true, Cancel false.
    bool QuerySaveProject();
    /// Saves to the current file, or asks for one when there is none (a cancelled dialog answers
    /// false). A failed save shows "Unable to save project !" and answers false.
    bool SaveProject();
    /// Asks for a file and saves to it; the file name and the recent list change only when the
    /// save succeeded.
    bool SaveProjectAs();
    /// Asks for a project file and opens it (after the save question).
    bool OpenProjectDialog();
    /// Opens `fileName` (after the save question unless Skip). Failure: "Unable to open project "
    /// + name + " !" and nothing changes. Success: the new arrangement, its file name in front of
    /// the recent list, "Unable to load %d Samples" when sample files were missing, then OnRefresh.
    bool OpenProject(const std::string& fileName, TSaveQuestion question = TSaveQuestion::Ask);
    /// After the save question: the empty arrangement of File New, no file name.
    bool NewProject();

private:
    bool SaveTo(const std::string& fileName);
    void AddToRecent(const std::string& fileName);

    TPrompt& m_prompt;
    TRecentFiles& m_recent;
    std::unique_ptr<TVxArranger> m_arranger;
    /// Follows m_arranger's track count; swapped with it.
    std::unique_ptr<TNewTrackLooks> m_newTrackLooks;
    TVxProjectSettings m_settings;
    std::string m_fileName;
    TArrangerHistory m_history;
};

} // namespace vx
