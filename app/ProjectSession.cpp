/*
 * Carries out the session's project commands on an arrangement it owns and may swap. Every save
 * goes through SaveTo, which lets the window fill the settings, writes, and marks the history
 * saved. Open loads into a fresh arrangement that copies the current one's settings and has its
 * own TNewTrackLooks listener. Only when the load succeeds does it swap both in, then call
 * OnArrangerReplaced, OnSettingsLoaded, OnProjectChanged (through AddToRecent) and OnRefresh, in
 * that order. New, the open dialog and Open with Ask first pass QuerySaveProject, and its false
 * answer stops the command.
 */
#include "app/ProjectSession.h"

#include "core/VxError.h"

#include <exception>
#include <utility>

namespace vx {

namespace {

// One description serves both Open and Save: no title, the project filter, "mff" added to a name
// typed without extension, and an overwrite question that only a save dialog uses.
TFileDialog ProjectDialog()
{
    return { "", kProjectFilter, "mff", true };
}

/// The arranger's settings at creation of the main window.
void SetUpNewArranger(TVxArranger& arranger)
{
    arranger.SetNumTracks(4);
    arranger.SetRangeMaxX(arranger.MsToSamples(600000));
    arranger.SetUseMarkers(true);
    arranger.SetLoopMarkers(true);
    arranger.SetDrawGridX(true);
    arranger.SetGridWidthX(1323000.0f);
    arranger.SetSnapToGrid(true);
    arranger.SetSnapToMarker(true);
    arranger.SetSnapToSample(true);
    arranger.SetLocator(0);
    arranger.SetMarkerA(0);
    // Marker B reads back the range set above, so SetRangeMaxX must come first.
    arranger.SetMarkerB(arranger.RangeMaxX());
    // The tracks show what File New shows.
    for (int i = 0; i < arranger.NumTracks(); ++i) {
        // The listener began counting at these four tracks, so it never switches them on itself.
        arranger.SetTrackWaveForm(i, true);
        arranger.SetTrackVolumeCurve(i, true);
    }
}

} // namespace

std::string UnableToOpenText(const std::string& fileName)
{
    return "Unable to open project " + fileName + " !";
}

void CopyArrangerSettings(const TVxArranger& from, TVxArranger& to)
{
    to.SetSampleRate(from.SampleRate());
    to.SetUseMarkers(from.UseMarkers());
    to.SetRangeMaxX(from.RangeMaxX());
    // The count is set before the loop that writes each track's values by index.
    to.SetNumTracks(from.NumTracks());
    for (int i = 0; i < from.NumTracks(); ++i) {
        to.SetTrackTitle(i, from.TrackTitle(i));
        to.SetTrackVolume(i, from.TrackVolume(i));
        to.SetTrackPanning(i, from.TrackPanning(i));
        to.SetTrackWaveForm(i, from.TrackWaveForm(i));
        to.SetTrackVolumeCurve(i, from.TrackVolumeCurve(i));
        to.Track(i).SetMuted(from.TrackMuted(i));
        to.Track(i).SetSolo(from.TrackSolo(i));
    }
    to.SetMasterVolume(from.MasterVolume());
    to.SetMasterPanning(from.MasterPanning());
    to.SetEditMode(from.EditMode());
    to.SetLoopMarkers(from.LoopMarkers());
    to.SetSpikes(from.Spikes());
    to.SetAlpin(from.Alpin());
    to.SetDrawGridX(from.DrawGridX());
    to.SetGridWidthX(from.GridWidthX());
    to.SetSnapRange(from.SnapRange());
    to.SetSnapToGrid(from.SnapToGrid());
    to.SetSnapToMarker(from.SnapToMarker());
    to.SetSnapToSample(from.SnapToSample());
    to.SetHelpLocatorColor(from.HelpLocatorColor());
    to.SetLocatorColor(from.LocatorColor());
    to.SetMarkerAColor(from.MarkerAColor());
    to.SetMarkerBColor(from.MarkerBColor());
    to.SetGridColor(from.GridColor());
    to.SetLocator(from.Locator());
    to.SetMarkerA(from.MarkerA());
    to.SetMarkerB(from.MarkerB());
}

/// Gives the tracks that an arrangement gains the drawing switches of a new project's tracks. A
/// bare track strip draws neither wave forms nor volume curves, so without this a track added by
/// raising the count would show its samples as empty boxes.
class TProjectSession::TNewTrackLooks final : public TVxArrangerListener {
public:
    // Starts from the present count, so only tracks added later get the switches. Registers itself
    // to hear track changes.
    explicit TNewTrackLooks(TVxArranger& arranger)
        : m_arranger(arranger)
        , m_known(arranger.NumTracks())
    {
        m_arranger.AddListener(this);
    }
    // Unregisters from the arrangement, which therefore must still be alive when this listener is
    // destroyed.
    ~TNewTrackLooks() { m_arranger.RemoveListener(this); }
    TNewTrackLooks(const TNewTrackLooks&) = delete;
    TNewTrackLooks& operator=(const TNewTrackLooks&) = delete;

    void TracksChanged() override
    {
        // Example: known 4, count now 6 switches on tracks 4 and 5. A shrink runs no pass but
        // lowers m_known, so tracks regained later are switched on again.
        for (int i = m_known; i < m_arranger.NumTracks(); ++i) {
            m_arranger.SetTrackWaveForm(i, true);
            m_arranger.SetTrackVolumeCurve(i, true);
        }
        m_known = m_arranger.NumTracks();
    }
    void TimeLineChanged() override { }
    void SamplesChanged() override { }
    void EditModeChanged() override { }

private:
    TVxArranger& m_arranger;
    int m_known; ///< tracks the arrangement had at the last change
};

TProjectSession::TProjectSession(TPrompt& prompt, TRecentFiles& recent)
    : m_prompt(prompt)
    , m_recent(recent)
    , m_arranger(std::make_unique<TVxArranger>(4))
    , m_newTrackLooks(std::make_unique<TNewTrackLooks>(*m_arranger))
{
    SetUpNewArranger(*m_arranger);
    // The history starts from the set-up arrangement, not from the bare one built above.
    m_history.Reset(*m_arranger);
}

// Members go in reverse order: the listener leaves the arrangement before the arrangement goes.
TProjectSession::~TProjectSession() = default;

bool TProjectSession::QuerySaveProject()
{
    // Yes answers with the save's own result, which is false after a cancelled Save As dialog or a
    // failed write.
    switch (m_prompt.Ask(TPromptKind::Confirmation, kSaveChangesText, TPromptButtons::YesNoCancel)) {
    case TPromptAnswer::Yes:
        return SaveProject();
    case TPromptAnswer::No:
        return true;
    default:
        return false;
    }
}

bool TProjectSession::SaveTo(const std::string& fileName)
{
    if (OnCollectSettings)
        OnCollectSettings(m_settings);
    try {
        // Qualified to reach the library's writer rather than this class's SaveProject. Any
        // std::exception becomes the error box and false. The history is marked saved only after
        // the write returned.
        vx::SaveProject(fileName, *m_arranger, m_settings);
        m_history.MarkSaved(*m_arranger);
        return true;
    } catch (const std::exception&) {
        m_prompt.ShowError(kUnableToSaveText);
        return false;
    }
}

bool TProjectSession::SaveProject()
{
    if (m_fileName.empty())
        return SaveProjectAs();
    return SaveTo(m_fileName);
}

bool TProjectSession::SaveProjectAs()
{
    const std::optional<std::string> chosen = m_prompt.SaveFileName(ProjectDialog());
    // A cancel or a failed save returns before the name is taken, so the file name and the recent
    // list stay as they were.
    if (!chosen || !SaveTo(*chosen))
        return false;
    m_fileName = *chosen;
    AddToRecent(m_fileName);
    return true;
}

void TProjectSession::AddToRecent(const std::string& fileName)
{
    try {
        m_recent.Add(fileName);
    } catch (const EVxError&) {
        // The list in memory is right; a configuration folder that cannot be written costs only
        // the list of the next run, which is no reason to fail a command that succeeded.
    }
    if (OnProjectChanged)
        OnProjectChanged();
}

bool TProjectSession::OpenProjectDialog()
{
    if (!QuerySaveProject())
        return false;
    const std::optional<std::string> chosen = m_prompt.OpenFileName(ProjectDialog());
    // Skip, because the question was already asked above.
    return chosen && OpenProject(*chosen, TSaveQuestion::Skip);
}

bool TProjectSession::OpenProject(const std::string& fileName, TSaveQuestion question)
{
    if (question == TSaveQuestion::Ask && !QuerySaveProject())
        return false;
    // Whatever the file does not set keeps the current values. The listener exists before the
    // load, so tracks the file adds get the drawing switches.
    auto fresh = std::make_unique<TVxArranger>(m_arranger->NumTracks());
    CopyArrangerSettings(*m_arranger, *fresh);
    auto freshLooks = std::make_unique<TNewTrackLooks>(*fresh);
    // The load fills a copy, so a failed open leaves m_settings unchanged.
    TVxProjectSettings settings = m_settings;
    if (OnCollectSettings)
        OnCollectSettings(settings);
    TVxProjectLoadResult result;
    try {
        result = LoadProject(fileName, *fresh, settings);
    } catch (const std::exception&) {
        // A throwing load is handled like one that reported failure: error box, false, nothing
        // swapped.
        result.Loaded = false;
    }
    if (!result.Loaded) {
        m_prompt.ShowError(UnableToOpenText(fileName));
        return false;
    }
    // The previous pair stays alive through OnArrangerReplaced so the window can still leave it.
    std::unique_ptr<TNewTrackLooks> previousLooks = std::exchange(m_newTrackLooks, std::move(freshLooks));
    std::unique_ptr<TVxArranger> previous = std::exchange(m_arranger, std::move(fresh));
    m_settings = std::move(settings);
    if (OnArrangerReplaced)
        OnArrangerReplaced();
    // The listener goes first because its destructor calls RemoveListener on the previous
    // arrangement.
    previousLooks.reset();
    previous.reset();
    m_fileName = fileName;
    m_history.Reset(*m_arranger);
    if (OnSettingsLoaded)
        OnSettingsLoaded();
    AddToRecent(fileName);
    // A load message is shown only once the project is in place; the open still answers true.
    if (!result.Message.empty())
        m_prompt.ShowError(result.Message);
    if (OnRefresh)
        OnRefresh();
    return true;
}

bool TProjectSession::NewProject()
{
    if (!QuerySaveProject())
        return false;
    // Reset happens on the same arranger object, so no OnArrangerReplaced is needed.
    ResetProject(*m_arranger, m_settings);
    m_fileName.clear();
    m_history.Reset(*m_arranger);
    if (OnSettingsLoaded)
        OnSettingsLoaded();
    if (OnProjectChanged)
        OnProjectChanged();
    return true;
}

bool TProjectSession::Undo()
{
    return m_history.Undo(*m_arranger, ProjectFolder(m_fileName));
}

bool TProjectSession::Redo()
{
    return m_history.Redo(*m_arranger, ProjectFolder(m_fileName));
}

} // namespace vx
