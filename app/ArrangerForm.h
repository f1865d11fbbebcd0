#pragma once
// TArrangerForm: the main window. It owns the arrangement (through TProjectSession), the arranger
// area (TArrangerPanel), the menus, the status bar with the progress gauge and its Cancel button,
// the LED time display, the recent-file list, the marker list window and the peak builder.
//
// Design notes
// - Every question and message goes through the TPrompt the window is given; the marker editor is
//   run through RunMarkerEditor, which tests replace.
// - One busy guard for long work (peak building now; merges and renders later): while it is set
//   the menus and the arranger area are disabled and keys are ignored, the gauge and its Cancel
//   button show progress, and closing the window cancels the work and closes once it has ended,
//   so nothing is destroyed under running work. Peak building runs on a worker thread
//   (TPeakBuilder): the window stays responsive and Cancel works.
// - The keyboard handler sees every key of the window first (an application event filter) but
//   leaves keys alone while a text field has focus, so typing a space never starts playback.
// - A merge is a render (VxRender.h) run under the busy guard: a window timer polls it for the
//   gauge, Cancel stops it, and whatever happens the target is either the complete merge or left
//   as it was. Targets the arrangement plays are refused (same device and inode, not the name).
// - Playback runs through TTransport (Transport.h); its handlers, the position and peak timers
//   and the meters are in ArrangerTransport.cpp. Recording runs through TRecorder (Recorder.h).
//   The timers are main-thread timers: the audio threads never reach a widget or the arrangement.
//
// Threads: the GUI thread. Calls from workers arrive through the main-thread executor.

#include "app/FormKeys.h"
#include "app/PeakBuilder.h"
#include "app/ProjectSession.h"
#include "app/Prompt.h"
#include "app/RecentFiles.h"
#include "app/Transport.h"
#include "arranger/VxArrangView.h"
#include "core/VxWaveFormat.h"
#include "engine/VxRender.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QColor;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vx {

class TArrangerPanel;
class TCommentsForm;
class TCutterDocument;
class TVxCutterForm;
struct TCutterHandBack;
class TFindMarkerForm;
class TFindSampleForm;
class TFindTrackForm;
class TLedTime;
class TMarkerEditor;
class TSampleManagerForm;
class TSamplePropsForm;
class TSplitForm;
class TTrackPropsForm;
class TVxSample;
class TPreferencesForm;
class TRecordForm;
class TRecorder;
struct TTakeResult;
struct TPreferenceTargets;
class TMeterPanel;
struct TVxMarkerLine;
class TDigitalMixerForm;

/// What the busy guard is guarding.
enum class TBusyWork { None, Peaks, Merge };

class TArrangerForm final : public QMainWindow {
    Q_OBJECT
public:
    /// The main window as the program starts: a new arrangement, no file. `prompt` answers every
    /// question (it must outlive the window); the recent-file list is kept in `recentIni` (empty:
    /// not stored).
    TArrangerForm(TPrompt& prompt, const std::string& recentIni, QWidget* parent = nullptr);
    ~TArrangerForm() override;

    TProjectSession& Session() { return *m_session; }
    TArrangerPanel& Panel() { return *m_panel; }
    /// The marker list window, null until it was first opened.
    TFindMarkerForm* MarkerWindow() { return m_markerWindow.get(); }
    TLedTime& Led() { return *m_led; }
    TTransport& Transport() { return *m_transport; }
    TMeterPanel& Meters() { return *m_meters; }
    /// The digital mixer window, null until it was first opened.
    TDigitalMixerForm* MixerWindow() { return m_mixerWindow.get(); }
    /// View / Digital Mixer: opens (or brings up) the digital mixer window.
    void DigitalMixer();

    /// Runs the marker editor; by default modally (TMarkerEditor::Edit). Tests replace it.
    std::function<std::int32_t(TMarkerEditor& editor)> RunMarkerEditor;
    /// Runs a pop-up menu at `at` (screen coordinates); by default QMenu::exec. Tests replace it to
    /// look at the items and pick one.
    std::function<void(QMenu& menu, QPoint at)> RunPopupMenu;
    /// Runs the "Split Sample" dialog; by default modally. Tests replace it.
    std::function<int(TSplitForm& form)> RunSplitForm;
    /// Runs the Cutter on a sample (default: modally).
    std::function<int(TVxCutterForm& form)> RunCutterForm;
    std::function<int(TFindTrackForm& form)> RunFindTrackForm;
    std::function<int(TFindSampleForm& form)> RunFindSampleForm;
    /// Runs the sample properties dialog; by default modally. Tests replace it.
    std::function<int(TSamplePropsForm& form)> RunSamplePropsForm;
    /// Runs the "Track Properties" dialog; by default modally. Tests replace it.
    std::function<int(TTrackPropsForm& form)> RunTrackPropsForm;
    /// Runs the preferences dialog; by default modally (exec). Tests replace it.
    std::function<int(TPreferencesForm& form)> RunPreferences;

    /// Runs the recording window; by default modally (exec). Tests replace it.
    std::function<int(TRecordForm& form)> RunRecordForm;

    /// The recording chain.
    TRecorder& Recorder() { return *m_recorder; }
    /// The format takes are recorded in (the recording window's choice).
    const TVxWaveFormat& RecordFormat() const noexcept { return m_recordFormat; }
    /// The status word of the transport ("PLAY" while playing, "REC" while recording), empty when
    /// idle; and whether the blink shows it now.
    QString StatusWord() const;
    bool StatusWordLit() const;

    // ---- transport ----

    /// The record button: while recording it acts as pause; otherwise the recording window, the
    /// file question and arming the take.
    void RecordClick();
    /// While recording: releases or presses the pause of the take.
    void PauseClick();
    /// Stops recording or monitoring; while idle rewinds the locator to 0.
    void StopClick();

    // ---- operations other windows and the program call ----

    /// Sets the locator and tells the marker list window which marker is at or before it.
    void SetLocator(std::int32_t position);
    /// Shows a time (milliseconds) on the LED display and in the status bar's time field.
    void ShowLEDTime(std::int32_t ms);
    /// The keyboard handler (see FormKeys.h). Answers whether the key was used.
    bool HandleKey(TFormKey key);
    /// Opens `fileName` without asking to save (the project named on the command line).
    bool OpenProjectAtStart(const std::string& fileName);
    /// Builds the display data the samples want (File Refresh), on the worker.
    void Refresh();
    /// Waits until running work (peak building, a merge) has ended, keeping the window alive.
    void WaitForWork();
    /// Options / Preferences: shows the objects' settings and writes them back on OK.
    void PreferencesClick();
    /// The Merge commands: renders the range of `mode` into a wave file the user names.
    void Merge(TVxMergeMode mode);
    /// Plays from `start` (−1: the locator) to `end`; an explicit range loops back to `start`,
    /// otherwise loops go between markers A and B. Restarts a paused playback.
    void PlayRange(std::int32_t start, std::int32_t end, bool explicitRange);
    /// The marker list window's play: from the line's start to a region's end, or to the end of
    /// the time line for a plain marker, looping back to the start.
    void PlayMarker(const TVxMarkerLine& line);

    // ---- the track strips' pop-up menus and their sample commands ----

    /// The pop-up menu of a track strip: over sample `sample` of `track` (outside edit mode) the
    /// sample menu, over empty space the track-space menu.
    void ShowTrackMenu(QPoint globalPosition, int track, int sample);
    /// The pop-up menu of the header of track `track`.
    void ShowTrackHeaderMenu(QPoint globalPosition, int track);
    /// Asks "Remove Sample TITLE ?" or "Remove N Samples ?" and on Yes removes the selected samples;
    /// nothing is asked when none is selected. The files stay on disk.
    void RemoveSelectedSamples();
    /// The "Split Sample" dialog for `sample` at the locator, and the split on OK.
    void SplitAtLocator(TVxSample& sample);

    /// The busy guard: what runs, and whether Cancel was pressed.
    TBusyWork Busy() const noexcept { return m_busy; }
    bool Cancelled() const noexcept { return m_cancelled; }

    // ---- the marker pop-up menu's commands ----

    /// Adds a marker at `position` through the marker editor.
    void AddMarker(std::int32_t position);
    /// Edits marker `index` through the marker editor.
    void EditMarker(std::int32_t index);
    /// Asks "Delete Marker "name" ?" and on Yes deletes it with its region partner.
    void DeleteMarker(std::int32_t index);
    /// Opens (or brings up) the marker list window.
    void FindMarker();
    /// The "Find Track" and "Find Sample" dialogs, `current` preselected.
    void FindTrack(int current);
    void FindSample(int current);
    void ScrollToTrack(int track);
    void GoToSample(int track, std::int32_t index);
    /// "Open Cutter..." and a double click on a sample: the Cutter edits it, and what it changed
    /// comes back to the sample when it closes.
    void OpenCutter(TVxSample& sample);
    TCutterHandBack KeepCutterAudio(TCutterDocument& document);
    void SampleManager();
    void Comments();
    void CollectCommentsSettings(TVxWindowSettings& settings);
    void ApplyCommentsSettings(const TVxWindowSettings& settings);
    void SetMarkerAAt(std::int32_t position);
    void SetMarkerBAt(std::int32_t position);

    /// The text of the status bar fields, for tests and the screenshot.
    QString StatusText() const;
    QString StatusTime() const;
    QString StatusSamples() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void BuildTransport();
    void BuildStatusBar();
    void BindArranger();
    void ApplySettings();
    void CollectSettings(TVxProjectSettings& settings);
    void ApplyDeviceSettings(const TVxProjectOptions& options);
    TPreferenceTargets PreferenceTargets();
    void RebuildReopenMenu();
    void UpdateTitle();
    void CommitHistory();
    void ArrangementChanged();
    bool HistoryAvailable() const;
    void UndoRedo(bool undo);
    void ShowMessage(const QString& text);
    void SetHint(const QString& hint);
    void SyncOptionMenu();

    void BeginBusy(TBusyWork work, const QString& caption);
    void EndBusy();
    void SetControlsEnabled(bool enabled);
    void PeaksProgress(int percent);
    void PeaksFinished(const TPeakBuildResult& result);
    void CancelWork();
    void MergeProgress();
    void MergeFinished();

    void RecorderOpened();
    void RecorderStopped(const TTakeResult& result);
    void RecordPositionTick();
    /// The "Save Wave File" dialog of recording and merging, asked again until the user names a
    /// file the arrangement does not play.
    std::optional<std::string> AskWaveTarget();
    void SetStatusWord(const QString& word, const QColor& color);
    void KeepInView(std::int32_t position, bool tracking);
    // Transport (ArrangerTransport.cpp).
    void BuildPlayback();
    void ChooseAudioDriver();
    void BtnPlayClick();
    void BtnStopClick();
    void BtnPauseClick();
    void BtnLoopClick();
    void WaveOutOpen();
    void WaveOutStart();
    void WaveOutStop();
    void WaveOutClose();
    void WaveOutLooped();
    void LocatorTimerTimer();
    void PeakTimerTimer();
    void SetTimers(bool on);
    void ShowPosition(std::int32_t samples);
    void DisableControls(bool keepTransport);
    void EnableControls();
    void MessageClicked();
    void CollectMixerSettings(TVxWindowSettings& settings);
    void ApplyMixerSettings(const TVxWindowSettings& settings);

    void ShowMarkerMenu(QPoint globalPosition, int marker, int value, bool fromList);
    /// A pop-up menu item that runs `run`, then redraws the arrangement and the mixer.
    QAction* AddMenuCommand(QMenu& menu, const char* caption, bool enabled, std::function<void()> run);
    void AddSampleMenuItems(QMenu& menu, TVxSample& sample);
    void AddEnvelopeMenuItems(QMenu& menu, int track, TVxSample& sample, QPoint globalPosition);
    /// The sample properties dialog for `sample`; writes the copy back on OK.
    void SampleProperties(TVxSample& sample);
    /// The "Track Properties" dialog for track `track`; writes it back on OK.
    void TrackProperties(int track);
    /// The track menu's "&Samples" / "&Remove": asks, then removes every sample of the track.
    void RemoveTrackSamples(int track);
    void AddTrackSpaceMenuItems(QMenu& menu, int track);
    void AddMergeMenu(QMenu& menu);
    /// After switching wave forms on: links the display data that exists and builds what is missing.
    void ShowWaveForms(const std::vector<TVxSample*>& samples);
    std::int32_t PanelPixelSamples();
    static TFormKey KeyOf(int qtKey);
    static bool IsTextField(const QObject* object);
    /// True when `receiver` (the widget a key goes to) or the focus widget takes text.
    static bool TextFieldHasFocus(const QObject* receiver);

    TPrompt& m_prompt;
    TRecentFiles m_recent;
    std::unique_ptr<TProjectSession> m_session;
    // Freed before the session: they refer to its arrangement.
    std::unique_ptr<TArrangerPanel> m_panel;
    std::unique_ptr<TFindMarkerForm> m_markerWindow;
    std::unique_ptr<TDigitalMixerForm> m_mixerWindow;
    std::unique_ptr<TSampleManagerForm> m_sampleManager;
    /// A sample whose Cutter waits for the running peak building; checked to be still there.
    TVxSample* m_cutterAfterPeaks = nullptr;
    std::unique_ptr<TCommentsForm> m_comments;
    TPeakBuilder m_peaks;
    std::unique_ptr<TRecorder> m_recorder;
    // Freed before the session: it plays its arrangement.
    std::unique_ptr<TVxRenderJob> m_merge;
    QTimer* m_mergeTimer = nullptr;
    std::unique_ptr<TTransport> m_transport;

    TLedTime* m_led = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_optionsMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_aboutMenu = nullptr;
    QMenu* m_reopenMenu = nullptr;
    QMenu* m_mergeMenu = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    /// Records an undo step once the event that made a change has been handled.
    QTimer* m_historyTimer = nullptr;
    QAction* m_snapGrid = nullptr;
    QAction* m_snapMarker = nullptr;
    QAction* m_snapSample = nullptr;
    QAction* m_editMode = nullptr;
    QAction* m_play = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_pause = nullptr;
    QAction* m_loop = nullptr;
    QAction* m_record = nullptr;
    QAction* m_addSample = nullptr;
    QAction* m_preferences = nullptr;

    QLabel* m_message = nullptr;
    QLabel* m_gaugeCaption = nullptr;
    QProgressBar* m_gauge = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_statusRate = nullptr;
    QLabel* m_statusSamples = nullptr;
    QLabel* m_statusTime = nullptr;
    QLabel* m_statusVolume = nullptr;
    QLabel* m_statusBits = nullptr;
    TMeterPanel* m_meters = nullptr;
    bool m_refreshAfterPlay = false; ///< display data was wanted while playing
    QTimer* m_locatorTimer = nullptr; ///< 50 ms: the locator follows playback
    QTimer* m_peakTimer = nullptr; ///< 30 ms: meters and track peaks

    bool m_hintsEnabled = true;
    // Position interpolation of the devices that report their position late or early.
    bool m_playInterpolate = false;
    bool m_recordInterpolate = false;
    std::int32_t m_playBias = 0; ///< samples
    std::int32_t m_recordBias = 0; ///< samples
    TVxWaveFormat m_recordFormat;
    std::int32_t m_startPos = 0; ///< the locator when the take was armed
    QTimer* m_positionTimer = nullptr; ///< moves the locator while recording
    QTimer* m_blinkTimer = nullptr; ///< blinks the status word
    QLabel* m_statusWord = nullptr;
    QString m_statusWordText; ///< what the status word says while it blinks
    TBusyWork m_busy = TBusyWork::None;
    bool m_cancelled = false;
    bool m_closePending = false;
    QString m_savedMessage;
};

} // namespace vx
