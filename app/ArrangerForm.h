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
// - Playback, recording and merging are not wired yet: the transport actions exist (disabled) so
//   that the keyboard rules and the busy guard already treat them as the window will.
//
// Threads: the GUI thread. Calls from workers arrive through the main-thread executor.

#include "app/FormKeys.h"
#include "app/PeakBuilder.h"
#include "app/ProjectSession.h"
#include "app/Prompt.h"
#include "app/RecentFiles.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace vx {

class TArrangerPanel;
class TFindMarkerForm;
class TLedTime;
class TMarkerEditor;

/// What the busy guard is guarding.
enum class TBusyWork { None, Peaks };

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

    /// Runs the marker editor; by default modally (TMarkerEditor::Edit). Tests replace it.
    std::function<std::int32_t(TMarkerEditor& editor)> RunMarkerEditor;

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
    /// Waits until running work (peak building) has ended, keeping the window alive.
    void WaitForWork();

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
    void RebuildReopenMenu();
    void UpdateTitle();
    void ShowMessage(const QString& text);
    void SetHint(const QString& hint);
    void SyncOptionMenu();

    void BeginBusy(TBusyWork work, const QString& caption);
    void EndBusy();
    void SetControlsEnabled(bool enabled);
    void PeaksProgress(int percent);
    void PeaksFinished(const TPeakBuildResult& result);

    void ShowMarkerMenu(QPoint globalPosition, int marker, int value, bool fromList);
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
    TPeakBuilder m_peaks;

    TLedTime* m_led = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_optionsMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_aboutMenu = nullptr;
    QMenu* m_reopenMenu = nullptr;
    QMenu* m_mergeMenu = nullptr;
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

    QLabel* m_message = nullptr;
    QLabel* m_gaugeCaption = nullptr;
    QProgressBar* m_gauge = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_statusRate = nullptr;
    QLabel* m_statusSamples = nullptr;
    QLabel* m_statusTime = nullptr;
    QLabel* m_statusVolume = nullptr;
    QLabel* m_statusBits = nullptr;

    bool m_hintsEnabled = true;
    TBusyWork m_busy = TBusyWork::None;
    bool m_cancelled = false;
    bool m_closePending = false;
    QString m_savedMessage;
};

} // namespace vx
