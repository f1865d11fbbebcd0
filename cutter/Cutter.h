#pragma once
// TVxCutterForm: the Cutter's window, the single-sample editor. It shows a TCutterDocument
// (CutterDocument.h) in a full view and a zoomed cutter view (each with a time ruler), a scroll
// bar for the zoomed range, the volume envelope panel and the marker panel, and wires the menus,
// pop-ups, speed bar and status bar to the document's commands. Every question and error goes
// through a TPrompt.
//
// Design notes
// - A dialog, so that the arranger can run it modally with exec() and hand the edits back to its
//   sample afterwards (TCutterDocument::HandBack); it can also run on its own (OpenFile).
// - Long jobs (Delete, Trim, Cut, Copy, Paste, Paste as New, the exports) are stepped by a timer
//   with the gauge and Cancel in the status bar. While one runs every other command returns at
//   once; a close request cancels the job and closes the window when it has ended.
// - The selection is the form's: whichever view ends a selection, both views show it.
// - The views edit the document's lists directly; the undo step of such an edit is recorded by
//   the hooks here (one per drag of A or B, one before a dragged cut, one per envelope edit).
//
// Threads: the GUI thread.

#include "app/Prompt.h"
#include "cutter/CutterDocument.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolBar;

namespace vx {

class TCutFindMarkerForm;
class TCutMarkerEditor;
class TCutterMarkerStrip;
class TCutterPlayer;
class TCutterTimeRuler;
class TVolumeView;
class TVxSample;
class TWaveEditorWidget;

class TVxCutterForm final : public QDialog {
    Q_OBJECT
public:
    /// `cacheFolder`: where the document keeps its temporary files and the clip; empty for the
    /// per-user cache folder.
    explicit TVxCutterForm(TPrompt& prompt, QWidget* parent = nullptr, std::string cacheFolder = {});
    ~TVxCutterForm() override;

    TCutterDocument& Document() noexcept { return m_doc; }
    TCutterPlayer& Player() noexcept { return *m_player; }

    /// Opens the sample's wave with its edits (no save question: the arranger opens a fresh
    /// window) and sets the loop button from the sample's loop flag.
    void OpenSample(const TVxSample& sample);
    /// Opens a wave or MPEG file as a new document after the save question; false when it was not
    /// opened (the question was cancelled or the file could not be loaded; the error was shown).
    bool OpenFile(const std::string& fileName);
    /// Opens a region file as OpenFile opens a wave.
    bool OpenRegion(const std::string& fileName);

    /// Shows a pop-up menu (tests replace it to pick an item).
    std::function<void(QMenu& menu, QPoint at)> RunPopupMenu;
    /// Runs the marker dialog (default: its Edit); returns the marker's index, −1 when cancelled.
    std::function<std::int32_t(TCutMarkerEditor& editor)> RunMarkerEditor;

    /// The views, for the owner's tests.
    TWaveEditorWidget& FullView() noexcept { return *m_fullView; }
    TWaveEditorWidget& CutterView() noexcept { return *m_cutView; }
    TVolumeView& VolumeView() noexcept { return *m_volume; }
    TCutterMarkerStrip& LocatorPanel() noexcept { return *m_locatorPanel; }
    /// The selection both views show, frames (−1/−1: none).
    std::int32_t SelStart() const noexcept { return m_selStart; }
    std::int32_t SelEnd() const noexcept { return m_selEnd; }
    /// Selects s .. e in both views (clamped to the active span as a drag would be).
    void SetSelection(std::int32_t s, std::int32_t e);
    /// Enables the Edit menu's items for the present state (done before the menu opens).
    void UpdateEditMenu();

public slots:
    void reject() override;

protected:
    /// The Delete key in the envelope panel deletes its points, not the selection's audio.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void JobTick();
    void PlayClick();
    void StopClick();
    void LoopClick(bool on);
    void PlaySelectionClick();
    void PlayTick();

private:
    void BuildMenus();
    void BuildSpeedBar(QToolBar* bar);
    void BuildViews(QWidget* area);
    void BuildStatusBar(QWidget* bar);
    void BuildPopups();
    void HookViews();
    void HookDocument();

    // ---- the document ----
    bool AskSave();
    bool SaveAsRegion();
    void DocumentOpened();
    void DocumentChanged();
    void UpdateStatus();
    void SetControlsEnabled(bool enabled);
    int ScreenWidth() const;
    std::int32_t SamplesPerPixel() const;
    void SyncLines();

    // ---- commands ----
    void OpenWaveClick(bool mpeg);
    void OpenRegionClick();
    /// Runs `open` after the save question, showing what it raised; false when nothing was opened.
    bool OpenDocument(const std::function<void()>& open);
    void ExportFileClick();
    void ExportSelectionClick();
    void UndoClick();
    void ResetUndoClick();
    void SelectAllClick();
    void SkipSelectionClick();
    void ZoomSelectionClick();
    void SetShowGrid(bool show);
    void SetSnapToGrid(bool snap);
    void SetSpikes(bool spikes);
    void Zoom(double factor);
    void ScrollTo(int first);
    /// Runs `command` unless a job runs; shows its error; starts the gauge when it began a job.
    void Command(const std::function<void()>& command);
    void StartJobGauge();
    void JobEnded();
    bool Busy() const { return m_doc.Busy() || m_buildingPeaks; }

    // ---- pop-ups ----
    void SelectionPopup(QPoint at);
    void MarkerPopup(QPoint at, int marker, int value);
    void EnvelopePopup(QPoint at, int x, int y);
    void AddMarkerClick(std::int32_t position);
    void EditMarkerClick(int marker);
    void FindMarkerClick();
    /// Drops a marker at `position` while playing (when no marker stands there).
    void QuickAddMarker(std::int32_t position);
    void ShowLevels();

    TPrompt& m_prompt;
    TCutterDocument m_doc;
    std::unique_ptr<TCutterPlayer> m_player; ///< after the document it plays
    std::unique_ptr<TCutFindMarkerForm> m_findMarker; ///< made on first use
    std::int32_t m_selStart = -1;
    std::int32_t m_selEnd = -1;
    bool m_closeRequested = false;
    bool m_cancelPeaks = false;
    bool m_buildingPeaks = false;
    bool m_opening = false;

    // Parent-owned widgets.
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_optionsMenu = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_resetUndo = nullptr;
    QAction* m_cut = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_paste = nullptr;
    QAction* m_pasteNew = nullptr;
    QAction* m_mix = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_trim = nullptr;
    QAction* m_selectAll = nullptr;
    QAction* m_showGrid = nullptr;
    QAction* m_snapToGrid = nullptr;
    QAction* m_play = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_loop = nullptr;
    QAction* m_envelopeView = nullptr;
    QAction* m_spikes = nullptr;
    QToolBar* m_speedBar = nullptr;
    QProgressBar* m_leftMeter = nullptr;
    QProgressBar* m_rightMeter = nullptr;
    TWaveEditorWidget* m_fullView = nullptr;
    TWaveEditorWidget* m_cutView = nullptr;
    TCutterTimeRuler* m_fullRuler = nullptr;
    TCutterTimeRuler* m_cutRuler = nullptr;
    QScrollBar* m_scroll = nullptr;
    TVolumeView* m_volume = nullptr;
    TCutterMarkerStrip* m_locatorPanel = nullptr;
    QLabel* m_statusBits = nullptr;
    QLabel* m_statusVolume = nullptr;
    QLabel* m_statusFile = nullptr;
    QLabel* m_statusRate = nullptr;
    QLabel* m_statusTime = nullptr;
    QLabel* m_statusSelection = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_gaugeCaption = nullptr;
    QProgressBar* m_gauge = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_jobTimer = nullptr;
    QTimer* m_playTimer = nullptr;
};

} // namespace vx
