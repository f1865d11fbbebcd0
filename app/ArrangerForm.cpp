/*
 * Runs the arranger's main window: it builds the menus, the transport tool bar and the status bar,
 * and hooks them to the project session's arranger through callbacks that BindArranger installs
 * again whenever the session replaces it. An application-wide event filter turns key presses into
 * locator and transport actions, and every mouse or key release starts a zero-interval timer that
 * commits an undo step once the action has been handled. Long work, either peak building on a
 * worker or a polled merge, sets m_busy, shows the gauge with its Cancel button and disables
 * controls until EndBusy. Recording arms the recorder, follows the take with the locator on a
 * timer, and finally hangs the finished take on the pointer for placing.
 */
#include "app/ArrangerForm.h"

#include "app/ArrangerPanel.h"
#include "app/CommentsForm.h"
#include "app/DigitalMixerForm.h"
#include "app/DisplayText.h"
#include "app/FindForms.h"
#include "app/FindMarkerForm.h"
#include "app/LedTime.h"
#include "app/MarkerCommands.h"
#include "app/MarkerEditor.h"
#include "app/MarkerPanel.h"
#include "app/MeterPanel.h"
#include "app/PreferencesForm.h"
#include "app/QtSupport.h"
#include "app/RecordForm.h"
#include "app/Recorder.h"
#include "app/SampleCommands.h"
#include "app/SampleManagerForm.h"
#include "app/SamplePropsForm.h"
#include "app/SplitForm.h"
#include "app/TrackArea.h"
#include "app/TrackHeader.h"
#include "app/TrackPropsForm.h"
#include "core/VxDispData.h"
#include "core/VxUtils.h"
#include "cutter/Cutter.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <cstdio>

namespace vx {

namespace {

// Each filter is a caption and its patterns separated by '|', in the form m_prompt's file dialogs
// take.
constexpr const char* kAudioFilter
    = "Audio-Files (*.wav;*.mp3)|*.wav;*.mp3|Wave-Files (*.wav)|*.wav|Mpeg-Files (*.mp3)|*.mp3";
// AskWaveTarget shows this when the chosen wave file is used by a sample, then asks again.
constexpr const char* kFileUsedText = "This file is used in the arrangement, please choose another filename";
// While a take runs, the locator and LED are updated every 50 ms, 20 times a second.
constexpr int kPositionInterval = 50; // ms
// The status word is emptied and refilled every 500 ms, so one on-off cycle lasts a second.
constexpr int kBlinkInterval = 500; // ms
const QColor kBrightRed(255, 0, 0);
const QColor kBrightGreen(0, 255, 0);

/// How often the gauge follows a merge.
constexpr int kMergePollMs = 50;

// The label is a sunken panel. Its minimum width fits its first text plus 12 pixels, so shorter
// texts set later do not make it narrower.
QLabel* StatusField(QWidget* parent, const QString& text, const char* tip)
{
    auto* label = new QLabel(text, parent);
    label->setToolTip(tip);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 12);
    return label;
}

} // namespace

TArrangerForm::TArrangerForm(TPrompt& prompt, const std::string& recentIni, QWidget* parent)
    : QMainWindow(parent)
    , m_prompt(prompt)
    , m_recent(recentIni)
    , m_session(std::make_unique<TProjectSession>(prompt, m_recent))
    , m_panel(std::make_unique<TArrangerPanel>(this))
    , m_recorder(std::make_unique<TRecorder>())
{
    // Every modal dialog and pop-up menu runs through one of these members. The defaults call the
    // real exec, and assigning another function changes how that dialog runs without touching the
    // commands that open it.
    RunMarkerEditor = [](TMarkerEditor& editor) { return editor.Edit(); };
    RunPopupMenu = [](QMenu& menu, QPoint at) { menu.exec(at); };
    RunSplitForm = [](TSplitForm& form) { return form.exec(); };
    RunCutterForm = [](TVxCutterForm& form) { return form.exec(); };
    RunFindTrackForm = [](TFindTrackForm& form) { return form.exec(); };
    RunFindSampleForm = [](TFindSampleForm& form) { return form.exec(); };
    RunSamplePropsForm = [](TSamplePropsForm& form) { return form.exec(); };
    RunTrackPropsForm = [](TTrackPropsForm& form) { return form.exec(); };
    RunPreferences = [](TPreferencesForm& form) { return form.exec(); };
    RunRecordForm = [](TRecordForm& form) { return form.exec(); };
    // The build order matters. BuildTransport adds m_editMode, which BuildMenus creates, and the
    // status fields must exist before BindArranger writes to them below.
    setCentralWidget(m_panel.get());
    BuildMenus();
    BuildTransport();
    BuildStatusBar();
    BuildPlayback();

    // The session reaches the window only through these callbacks. Replacing the arranger rebinds
    // it, loading settings applies them, and a project change rebuilds Reopen and the title.
    m_session->OnCollectSettings = [this](TVxProjectSettings& settings) { CollectSettings(settings); };
    m_session->OnArrangerReplaced = [this] { BindArranger(); };
    m_session->OnSettingsLoaded = [this] { ApplySettings(); };
    m_session->OnProjectChanged = [this] {
        RebuildReopenMenu();
        UpdateTitle();
    };
    m_session->OnRefresh = [this] { Refresh(); };
    // Peak progress moves the gauge. The finish links display data and ends the busy state.
    m_peaks.OnProgress = [this](int percent) { PeaksProgress(percent); };
    m_peaks.OnFinished = [this](const TPeakBuildResult& result) { PeaksFinished(result); };
    m_recorder->OnOpen = [this] { RecorderOpened(); };
    // A take's start runs both timers; StopClick and RecorderStopped stop them again.
    m_recorder->OnStart = [this] {
        m_positionTimer->start();
        m_peakTimer->start();
    };
    m_recorder->OnStop = [this](const TTakeResult& result) { RecorderStopped(result); };
    m_recorder->OnError
        = [this](const std::string& message) { ShowMessage(QString::fromStdString(message)); };
    m_positionTimer = new QTimer(this);
    m_positionTimer->setInterval(kPositionInterval);
    connect(m_positionTimer, &QTimer::timeout, this, [this] { RecordPositionTick(); });
    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setInterval(kBlinkInterval);
    connect(m_blinkTimer, &QTimer::timeout, this,
        [this] { m_statusWord->setText(m_statusWord->text().isEmpty() ? m_statusWordText : QString()); });
    m_mergeTimer = new QTimer(this);
    m_mergeTimer->setInterval(kMergePollMs);
    // A merge runs on this thread and is advanced by polling. Each tick calls Poll until it
    // reports the end.
    connect(m_mergeTimer, &QTimer::timeout, this, [this] { MergeProgress(); });

    connect(m_panel.get(), &TArrangerPanel::hintChanged, this, &TArrangerForm::SetHint);
    connect(m_panel.get(), &TArrangerPanel::markerMenuRequested, this,
        [this](QPoint at, int marker, int value) { ShowMarkerMenu(at, marker, value, false); });
    connect(m_panel.get(), &TArrangerPanel::trackMenuRequested, this,
        [this](QPoint at, int track, int sample) { ShowTrackMenu(at, track, sample); });
    connect(&m_panel->Headers(), &TTrackHeaderColumn::menuRequested, this,
        [this](QPoint at, int track) { ShowTrackHeaderMenu(at, track); });
    connect(m_panel.get(), &TArrangerPanel::markerEditRequested, this,
        [this](int marker) { EditMarker(marker); });
    connect(m_panel.get(), &TArrangerPanel::volumeInfo, this,
        [this](int volume) { m_statusVolume->setText(VolumeText(volume)); });

    // BindArranger is called once here for the session's first arranger, and later by
    // OnArrangerReplaced.
    BindArranger();
    // The first record format is the arrangement's own. The record dialog may change it per take.
    m_recordFormat = m_session->Arranger().WaveFormat();
    m_panel->SetHeaderWidth(150);
    SetLocator(0);
    ShowLEDTime(0);
    SyncOptionMenu();
    RebuildReopenMenu();
    UpdateTitle();
    resize(1280, 800);
    // The filter sees the events of every object in the application; the destructor removes it.
    qApp->installEventFilter(this);
}

TArrangerForm::~TArrangerForm()
{
    qApp->removeEventFilter(this);
    // Peak building is cancelled and then waited for, so no worker callback reaches a window that
    // is being destroyed.
    m_peaks.Cancel();
    m_peaks.Wait();
}

// ---- building the window --------------------------------------------------------------------------

void TArrangerForm::BuildMenus()
{
    m_fileMenu = menuBar()->addMenu("&File");
    m_fileMenu->addAction("&New", QKeySequence::New, this, [this] { m_session->NewProject(); });
    m_fileMenu->addAction("&Open...", QKeySequence::Open, this, [this] { m_session->OpenProjectDialog(); });
    m_reopenMenu = m_fileMenu->addMenu("&Reopen");
    m_fileMenu->addAction("&Save", QKeySequence::Save, this, [this] {
        m_session->SaveProject();
        UpdateTitle();
    });
    m_fileMenu->addAction(
        "Save &As...", QKeySequence("Ctrl+Shift+S"), this, [this] { m_session->SaveProjectAs(); });
    m_fileMenu->addSeparator();
    // Sample files are chosen with the dialog, checked, then hung on the pointer. A failure is
    // reported and nothing is placed.
    m_addSample = m_fileMenu->addAction("Add &Sample...", QKeySequence("Ctrl+I"), this, [this] {
        const std::optional<std::string> file = m_prompt.OpenFileName({ "", kAudioFilter, "", false });
        if (!file)
            return;
        // The dialog goes away before the sample hangs on the pointer.
        QElapsedTimer wait;
        wait.start();
        // For about 100 ms, events are processed in slices of up to 10 ms each.
        while (wait.elapsed() < 100)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        try {
            // A file whose sample rate the arrangement cannot take is refused with this message
            // before the view sees it.
            if (!m_session->Arranger().CanUseFile(*file)) {
                m_prompt.ShowError(
                    "Unable to use " + *file + ": the sample rate must be 11025, 22050 or 44100 Hz");
                return;
            }
            m_panel->View().AddSampleFile(*file);
            SetHint("Click on a track to place the sample (Esc: cancel)");
        } catch (const EVxError& error) {
            m_prompt.ShowError(error.what());
        }
    });
    // These actions are also shown in the pop-up menus' Merge sub-menu by AddMergeMenu.
    m_mergeMenu = m_fileMenu->addMenu("&Merge");
    m_mergeMenu->addAction("Merge &Selected Samples", this, [this] { Merge(TVxMergeMode::Selected); });
    m_mergeMenu->addAction("Merge &All Samples", this, [this] { Merge(TVxMergeMode::All); });
    m_mergeMenu->addAction("Merge &Arrangement", this, [this] { Merge(TVxMergeMode::Arrangement); });
    m_fileMenu->addSeparator();
    m_fileMenu->addAction("Re&fresh", QKeySequence::Refresh, this, [this] { Refresh(); });
    m_fileMenu->addSeparator();
    m_fileMenu->addAction("E&xit", QKeySequence::Quit, this, [this] { close(); });

    m_editMenu = menuBar()->addMenu("&Edit");
    m_undo = m_editMenu->addAction("&Undo", QKeySequence::Undo, this, [this] { UndoRedo(true); });
    m_redo = m_editMenu->addAction("&Redo", QKeySequence("Ctrl+Shift+Z"), this, [this] { UndoRedo(false); });
    // The menu shows what can be done now; closed, both stay enabled so that their keys reach the
    // handler, which checks again.
    connect(m_editMenu, &QMenu::aboutToShow, this, [this] {
        // A pending change is committed first, so an action that has just ended counts as an undo
        // step before CanUndo is checked.
        CommitHistory();
        const bool available = HistoryAvailable();
        m_undo->setEnabled(available && m_session->History().CanUndo());
        m_redo->setEnabled(available && m_session->History().CanRedo());
    });
    connect(m_editMenu, &QMenu::aboutToHide, this, [this] {
        m_undo->setEnabled(true);
        m_redo->setEnabled(true);
    });
    // Single-shot with zero delay: the commit runs when control returns to the event loop, after
    // the release has been handled. A restart before it fires merges into one commit.
    m_historyTimer = new QTimer(this);
    m_historyTimer->setSingleShot(true);
    m_historyTimer->setInterval(0);
    connect(m_historyTimer, &QTimer::timeout, this, [this] { CommitHistory(); });

    m_optionsMenu = menuBar()->addMenu("&Options");
    const auto snap = [this](const char* caption, void (TVxArranger::*set)(bool)) {
        QAction* action = m_optionsMenu->addAction(caption);
        action->setCheckable(true);
        // Only the toggled signal writes to the arranger. SyncOptionMenu blocks signals while it
        // sets the ticks from the arranger, so that write goes one way only.
        connect(action, &QAction::toggled, this, [this, set](bool on) { (m_session->Arranger().*set)(on); });
        return action;
    };
    m_snapGrid = snap("Snap to &Grid", &TVxArranger::SetSnapToGrid);
    m_snapMarker = snap("Snap to &Marker", &TVxArranger::SetSnapToMarker);
    m_snapSample = snap("Snap to &Sample", &TVxArranger::SetSnapToSample);
    m_optionsMenu->addSeparator();
    m_editMode = m_optionsMenu->addAction("&Edit Mode");
    m_editMode->setShortcut(QKeySequence("Ctrl+E"));
    m_editMode->setCheckable(true);
    m_editMode->setToolTip("Editmode");
    m_editMode->setStatusTip("Switch Editmode");
    connect(m_editMode, &QAction::toggled, this, [this](bool on) {
        m_session->Arranger().SetEditMode(on);
        // Merging is unavailable in edit mode, matching the pop-up menus' Merge entries.
        m_mergeMenu->setEnabled(!on);
    });
    m_optionsMenu->addAction("ZoomIn Full", this, [this] {
        TVxArrangerView& view = m_panel->View();
        // Full zoom-in is a range one unit wide from the current left edge.
        view.SetDisplayRangeX(view.DispMinX(), view.DispMinX() + 1);
    });
    m_optionsMenu->addAction("ZoomOut Full", this,
        [this] { m_panel->View().SetDisplayRangeX(0, m_session->Arranger().RangeMaxX()); });
    m_optionsMenu->addSeparator();
    m_preferences = m_optionsMenu->addAction("&Preferences...", this, [this] { PreferencesClick(); });

    m_viewMenu = menuBar()->addMenu("&View");
    m_viewMenu->addAction("&Comments", this, [this] { Comments(); });
    m_viewMenu->addAction("&Digital Mixer", this, [this] { DigitalMixer(); });
    m_viewMenu->addAction("&Sample Manager", this, [this] { SampleManager(); });
    m_viewMenu->addAction("&Marker", this, [this] { FindMarker(); });
    m_viewMenu->addAction("&Find Marker...", QKeySequence::Find, this, [this] { FindMarker(); });

    m_aboutMenu = menuBar()->addMenu("&About");
    m_aboutMenu->addAction("&About", this, [this] {
        m_prompt.Ask(
            TPromptKind::Information, "Tapedeck\nMultitrack audio recorder and arranger", TPromptButtons::Ok);
    });
}

void TArrangerForm::BuildTransport()
{
    QToolBar* bar = addToolBar("Transport");
    bar->setObjectName("Transport");
    bar->setMovable(false);
    // Playback (BuildPlayback) and recording connect their buttons; merging is not wired yet.
    m_play = bar->addAction("Play");
    m_stop = bar->addAction("Stop");
    m_pause = bar->addAction("Pause");
    m_loop = bar->addAction("Loop");
    m_record = bar->addAction("Record");
    // Stop is the only plain button. Play, Pause, Loop and Record show state through their check
    // mark.
    for (QAction* action : { m_play, m_pause, m_loop, m_record })
        action->setCheckable(true);
    // Play and Loop start disabled and are enabled elsewhere. RecorderOpened disables them again
    // when a take opens the input.
    for (QAction* action : { m_play, m_loop })
        action->setEnabled(false);
    connect(m_record, &QAction::triggered, this, [this] { RecordClick(); });
    connect(m_pause, &QAction::triggered, this, [this] { PauseClick(); });
    connect(m_stop, &QAction::triggered, this, [this] { StopClick(); });
    bar->addSeparator();
    m_led = new TLedTime(bar);
    bar->addWidget(m_led);
    m_statusWord = new QLabel(bar);
    // The width fits "MERGE", the longer of the two words set here, so blinking to empty text does
    // not move the widgets after it.
    m_statusWord->setMinimumWidth(m_statusWord->fontMetrics().horizontalAdvance("MERGE") + 12);
    QFont bold = m_statusWord->font();
    bold.setBold(true);
    m_statusWord->setFont(bold);
    bar->addWidget(m_statusWord);
    bar->addSeparator();
    bar->addAction(m_editMode);
}

void TArrangerForm::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    m_message = new QLabel(bar);
    m_message->setTextFormat(Qt::PlainText);
    m_gaugeCaption = new QLabel(bar);
    m_gauge = new QProgressBar(bar);
    m_gauge->setRange(0, 100);
    m_gauge->setMaximumWidth(220);
    m_cancel = new QPushButton("Cancel", bar);
    connect(m_cancel, &QPushButton::clicked, this, [this] { CancelWork(); });
    bar->addWidget(m_message, 1);
    bar->addWidget(m_gaugeCaption);
    bar->addWidget(m_gauge);
    bar->addWidget(m_cancel);
    // The gauge parts stay hidden until BeginBusy shows them.
    for (QWidget* part : std::initializer_list<QWidget*> { m_gaugeCaption, m_gauge, m_cancel })
        part->hide();
    m_statusRate = StatusField(bar, "44.100 Hz", "Sample rate");
    m_statusSamples = StatusField(bar, " Samples: 0", "Samples in the arrangement");
    m_statusTime = StatusField(bar, "0:00:00.000", "Time");
    m_statusVolume = StatusField(bar, "0.0 dB", "Volume");
    m_statusBits = StatusField(bar, "16-bit", "Sample size");
    for (QLabel* field : { m_statusRate, m_statusSamples, m_statusTime, m_statusVolume, m_statusBits })
        bar->addPermanentWidget(field);
}

// ---- the arrangement ------------------------------------------------------------------------------

void TArrangerForm::BindArranger()
{
    // This runs at construction and after each arranger replacement. The callbacks are set on the
    // new arranger, and every window that exists is bound to it.
    TVxArranger& arranger = m_session->Arranger();
    m_transport->SetArranger(&arranger);
    m_panel->SetModel(arranger);
    arranger.OnTimeInfo
        = [this](std::int32_t ms) { m_statusTime->setText(QString::fromStdString(TimeToString(ms, true))); };
    arranger.OnLocatorChanged = [this](std::int32_t value) {
        // The locator arrives in samples and the LED shows milliseconds.
        ShowLEDTime(m_session->Arranger().SamplesToMs(value));
        if (m_markerWindow)
            m_markerWindow->FollowLocator(value);
    };
    arranger.OnMarkerlistChanged = [this] {
        if (!m_markerWindow)
            return;
        // The marker under the pointer when it is over the marker strip, else the first.
        TMarkerPanel& panel = m_panel->LocatorPanel();
        const QPoint at = panel.mapFromGlobal(QCursor::pos());
        const TVxPanelHit hit = panel.rect().contains(at)
            ? m_panel->View().PanelHitTest(panel.Mapping(), at.x())
            : TVxPanelHit {};
        m_markerWindow->Rebuild(hit.marker);
    };
    arranger.OnCountChanged = [this] {
        // "%3.3d" pads to three digits, so 7 samples read " Samples:  007", while 1234 stays
        // "1234".
        m_statusSamples->setText(QString::asprintf(" Samples:  %3.3d", m_session->Arranger().SampleCount()));
    };
    // A sample dropped on a track that draws wave forms wants its peak file: built on the worker
    // once the drop has ended.
    arranger.OnDisplayDataWanted = [this](int) {
        // The call is queued so that Refresh runs after the drop has returned to the event loop,
        // not inside it.
        QMetaObject::invokeMethod(
            this, [this] { Refresh(); }, Qt::QueuedConnection);
    };
    TVxArrangerView& view = m_panel->View();
    view.OnVolumeInfo = [this](std::int32_t volume) { m_statusVolume->setText(VolumeText(volume)); };
    // The Cutter opens once the press that asked for it has been handled.
    view.OnDblClick = [this](int track, std::int32_t sample) {
        // Double clicks on empty space or in edit mode open nothing.
        if (sample < 0 || m_session->Arranger().EditMode())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, track, sample] {
                TVxArranger& model = m_session->Arranger();
                // The indices are checked again when the queued call runs, because tracks or
                // samples may have gone in between.
                if (track < model.NumTracks() && sample < model.Track(track).SampleCount())
                    OpenCutter(model.Track(track).Sample(sample));
            },
            Qt::QueuedConnection);
    };
    if (m_markerWindow)
        m_markerWindow->Bind(&arranger);
    if (m_mixerWindow)
        m_mixerWindow->Bind(&arranger);
    if (m_sampleManager)
        m_sampleManager->Bind(&arranger);
    // The rate label is rebuilt from the new arranger's wave format, with digits grouped and " Hz"
    // appended.
    m_statusRate->setText(QString::fromStdString(GroupDigits(arranger.WaveFormat()->nSamplesPerSec) + " Hz"));
    // Calling the handler directly fills the sample count for the new arranger without waiting for
    // a change.
    arranger.OnCountChanged();
}

void TArrangerForm::CollectSettings(TVxProjectSettings& settings)
{
    const TVxArrangerView& view = m_panel->View();
    // The header column's width is stored in the StatusClientSize field.
    settings.StatusClientSize = m_panel->HeaderWidth();
    settings.View = { view.DispMinX(), view.DispMaxX(), view.DispMinY(), view.DispMaxY() };
    CollectMixerSettings(settings.TrackMixer);
    CollectCommentsSettings(settings.CommentsForm);
    // Only visibility and position are stored for the marker window, never its size.
    settings.MarkerForm.Visible = m_markerWindow && m_markerWindow->isVisible();
    if (m_markerWindow) {
        settings.MarkerForm.Left = m_markerWindow->x();
        settings.MarkerForm.Top = m_markerWindow->y();
    }
    m_transport->CollectOptions(settings.Options);
    TVxProjectOptions& options = settings.Options;
    TVxWaveIn& waveIn = m_recorder->WaveIn();
    // An input device with no valid id is saved as the mapper id.
    options.InDevice = waveIn.DeviceID() == kInvalidId ? kMapperId : waveIn.DeviceID();
    options.InBuffers = waveIn.NumBuffers();
    options.InCache = m_recorder->RecRingBuffer().NumBuffers();
    options.InBias = m_recordBias;
    options.InInterpolate = m_recordInterpolate;
}

void TArrangerForm::ApplyDeviceSettings(const TVxProjectOptions& options)
{
    TVxWaveIn& waveIn = m_recorder->WaveIn();
    // An open input keeps its device and buffers. All of these settings are skipped while
    // recording or monitoring.
    if (waveIn.IsOpen())
        return;
    // A project from another machine, or a device unplugged since: the default device records.
    const TDeviceChoice device = AvailableDevice(options.InDevice, waveIn.DeviceCount());
    waveIn.SetDeviceID(device.id);
    if (device.fellBack)
        ShowMessage(QString::fromStdString(DeviceFallbackNote(TVxDeviceDirection::Input, options.InDevice)));
    waveIn.SetNumBuffers(options.InBuffers);
    m_recorder->RecRingBuffer().SetNumBuffers(options.InCache);
    m_recordBias = options.InBias;
    m_recordInterpolate = options.InInterpolate;
}

void TArrangerForm::ApplySettings()
{
    const TVxProjectSettings& settings = m_session->Settings();
    TVxArrangerView& view = m_panel->View();
    // A stored width of zero or less keeps the current header width.
    if (settings.StatusClientSize > 0)
        m_panel->SetHeaderWidth(settings.StatusClientSize);
    const TVxViewSettings& shown = settings.View;
    // A bound missing from the settings keeps the view's current value. For example, DispMinX 1000
    // with no DispMaxX gives 1000 to the current maximum.
    if (shown.DispMinX || shown.DispMaxX)
        view.SetDisplayRangeX(
            shown.DispMinX.value_or(view.DispMinX()), shown.DispMaxX.value_or(view.DispMaxX()));
    if (shown.DispMinY || shown.DispMaxY)
        view.SetDisplayRangeY(
            shown.DispMinY.value_or(view.DispMinY()), shown.DispMaxY.value_or(view.DispMaxY()));
    ApplyMixerSettings(settings.TrackMixer);
    ApplyCommentsSettings(settings.CommentsForm);
    if (settings.MarkerForm.Visible) {
        // FindMarker creates, binds and shows the window before it is moved to the stored place.
        FindMarker();
        m_markerWindow->move(settings.MarkerForm.Left, settings.MarkerForm.Top);
    } else if (m_markerWindow) {
        m_markerWindow->hide();
    }
    // ApplyOptions returns false when the output device had to fall back, and the note names the
    // device the project asked for.
    if (!m_transport->ApplyOptions(settings.Options))
        ShowMessage(QString::fromStdString(
            DeviceFallbackNote(TVxDeviceDirection::Output, settings.Options.OutDevice)));
    m_loop->setChecked(settings.Options.Looping);
    ApplyDeviceSettings(settings.Options);
    SyncOptionMenu();
    TVxArranger& arranger = m_session->Arranger();
    SetLocator(arranger.Locator());
    // A negative locator shows as 0 on the LED.
    ShowLEDTime(arranger.SamplesToMs(std::max(arranger.Locator(), 0)));
    m_statusRate->setText(QString::fromStdString(GroupDigits(arranger.WaveFormat()->nSamplesPerSec) + " Hz"));
    arranger.OnCountChanged();
}

void TArrangerForm::SyncOptionMenu()
{
    const TVxArranger& arranger = m_session->Arranger();
    // The blockers keep the toggled handlers from writing the same values back to the arranger.
    const QSignalBlocker grid(m_snapGrid), marker(m_snapMarker), sample(m_snapSample), edit(m_editMode);
    m_snapGrid->setChecked(arranger.SnapToGrid());
    m_snapMarker->setChecked(arranger.SnapToMarker());
    m_snapSample->setChecked(arranger.SnapToSample());
    m_editMode->setChecked(arranger.EditMode());
    m_mergeMenu->setEnabled(!arranger.EditMode());
}

void TArrangerForm::RebuildReopenMenu()
{
    m_reopenMenu->clear();
    if (m_recent.Items().empty()) {
        // An empty list still shows one disabled entry, so Reopen never opens empty.
        m_reopenMenu->addAction("(no file)")->setEnabled(false);
        return;
    }
    for (const std::string& item : m_recent.Items()) {
        // The caption shows the name; the bytes of the path itself travel beside it.
        QAction* action = m_reopenMenu->addAction(QString::fromStdString(MenuCaption(item)));
        action->setData(QByteArray::fromStdString(item));
        connect(action, &QAction::triggered, this,
            [this, action] { m_session->OpenProject(action->data().toByteArray().toStdString()); });
    }
}

void TArrangerForm::UpdateTitle()
{
    const std::string& file = m_session->ProjectFileName();
    // Qt replaces "[*]" with an asterisk when windowModified is true, and hides it otherwise.
    setWindowTitle(file.empty() ? QString("Tapedeck[*]") : "Tapedeck - " + ToDisplay(file) + "[*]");
    setWindowModified(m_session->History().Modified());
}

// ---- undo and redo ----------------------------------------------------------------------------------

// Every user action ends in a mouse or key release; the step is taken once the action has been
// handled, and not while a dialog, a menu or a drag is still open (their release ends nothing).
void TArrangerForm::CommitHistory()
{
    // A release inside a dialog or menu, a button still held, or a drag in progress commits
    // nothing. The next release that qualifies does.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()
        || QGuiApplication::mouseButtons() != Qt::NoButton || m_panel->View().Dragging())
        return;
    if (m_session->History().Commit(m_session->Arranger()))
        ArrangementChanged();
}

// What shows the arrangement outside its own panel follows every recorded change.
void TArrangerForm::ArrangementChanged()
{
    UpdateTitle();
    if (m_sampleManager)
        m_sampleManager->Refresh();
}

// Undo makes the samples anew: not while the engine reads them (playing, recording, merging) or a
// sample hangs on the pointer. Peak building works on copies of the waves and links the result to
// whatever samples there are when it ends, so it does not stand in the way.
bool TArrangerForm::HistoryAvailable() const
{
    // Only merge among the busy kinds blocks undo. Open output, recording and dragging do too.
    return m_busy != TBusyWork::Merge && !m_transport->Playing() && !m_transport->WaveOut().IsOpen()
        && !m_recorder->Recording() && !m_panel->View().Dragging();
}

void TArrangerForm::UndoRedo(bool undo)
{
    // Nothing changes when history is unavailable or the session had no step to undo or redo.
    if (!HistoryAvailable() || !(undo ? m_session->Undo() : m_session->Redo()))
        return;
    TVxArranger& arranger = m_session->Arranger();
    // The samples are new objects after undo, so the view drops what it held, the mixer is
    // rebound, the marker list is rebuilt and peaks are rebuilt.
    m_panel->View().SamplesReplaced();
    m_panel->Redraw();
    arranger.OnCountChanged();
    if (m_mixerWindow)
        m_mixerWindow->Bind(&arranger);
    if (m_markerWindow)
        m_markerWindow->Rebuild();
    ArrangementChanged();
    Refresh();
}

// ---- locator, keys, hints ---------------------------------------------------------------------------

void TArrangerForm::SetLocator(std::int32_t position)
{
    // The marker window is told too, because this path does not go through the arranger's
    // OnLocatorChanged.
    m_session->Arranger().SetLocator(position);
    if (m_markerWindow)
        m_markerWindow->FollowLocator(position);
}

void TArrangerForm::ShowLEDTime(std::int32_t ms)
{
    m_led->ShowTime(ms);
}

std::int32_t TArrangerForm::PanelPixelSamples()
{
    // The result is how many arrangement units one pixel of the locator strip covers, and never
    // less than 1. If pixel 0 maps to 0 and pixel 1 maps to 441, it is 441; zoomed in so both map
    // to one value, it is 1.
    const TVxViewMapping mapping = m_panel->LocatorPanel().Mapping();
    return std::max(mapping.PixelToValue(1) - mapping.PixelToValue(0), 1);
}

bool TArrangerForm::HandleKey(TFormKey key)
{
    // During busy work no key is taken, so it passes on unhandled.
    if (m_busy != TBusyWork::None)
        return false;
    TVxArranger& arranger = m_session->Arranger();
    const bool playing = m_play->isChecked();
    switch (FormKeyAction(key, playing)) {
    case TFormKeyAction::None:
        return false;
    case TFormKeyAction::PlayStop:
        // Play is only triggered while it is enabled. Stop always is.
        if (playing)
            m_stop->trigger();
        else if (m_play->isEnabled())
            m_play->trigger();
        return true;
    case TFormKeyAction::QuickMarker:
        // A quick marker is only set when the locator is non-negative, but the key is consumed
        // either way.
        if (arranger.Locator() >= 0)
            QuickAddMarker(arranger.Markers(), arranger.Locator());
        return true;
    case TFormKeyAction::MoveLocator:
        break;
    }
    // LocatorAfterKey gets the locator, marker A, the pixel step, the bounds 0 and RangeMaxX, and
    // the play state. No value means the key moves nothing and is left to others.
    const std::optional<std::int32_t> target = LocatorAfterKey(key,
        { arranger.Locator(), arranger.MarkerA(), PanelPixelSamples(), 0, arranger.RangeMaxX(), playing });
    if (!target)
        return false;
    TMarkerPanel& panel = m_panel->LocatorPanel();
    // The view is scrolled before the locator moves, as in GoToSample.
    m_panel->View().TrackPosition(
        panel.width(), panel.Mapping().ValueToPixel(*target), *target, TVxTracking::UserDrag);
    SetLocator(*target);
    const std::int32_t ms = arranger.SamplesToMs(*target);
    ShowLEDTime(ms);
    // The status time is set here as well as the LED, both from the same millisecond value.
    m_statusTime->setText(QString::fromStdString(TimeToString(ms, true)));
    return true;
}

TFormKey TArrangerForm::KeyOf(int qtKey)
{
    // Keys that move the locator or drive the transport get their own value. Everything else
    // becomes Other.
    switch (qtKey) {
    case Qt::Key_Space:
        return TFormKey::Space;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
        return TFormKey::PlayPause;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return TFormKey::Enter;
    case Qt::Key_Backspace:
        return TFormKey::Backspace;
    case Qt::Key_PageUp:
        return TFormKey::PageUp;
    case Qt::Key_PageDown:
        return TFormKey::PageDown;
    case Qt::Key_End:
        return TFormKey::End;
    case Qt::Key_Home:
        return TFormKey::Home;
    case Qt::Key_Left:
        return TFormKey::Left;
    case Qt::Key_Right:
        return TFormKey::Right;
    default:
        return TFormKey::Other;
    }
}

bool TArrangerForm::IsTextField(const QObject* object)
{
    if (!object)
        return false;
    // Spin boxes count as text fields because they take typed digits. A combo box counts only when
    // editable.
    if (qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object)
        || qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(object);
    return combo && combo->isEditable();
}

bool TArrangerForm::TextFieldHasFocus(const QObject* receiver)
{
    // The receiver and the focus widget are both checked, because a key may arrive at a parent of
    // the focused field.
    return IsTextField(receiver) || IsTextField(QApplication::focusWidget());
}

bool TArrangerForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A click on the message label calls MessageClicked, and the press still goes on to its
        // receiver.
        if (watched == m_message)
            MessageClicked();
        // Hints are ignored from press to release, so the view's hints do not overwrite the status
        // line while a button is held.
        m_hintsEnabled = false;
        break;
    case QEvent::MouseButtonDblClick:
        m_hintsEnabled = false;
        break;
    case QEvent::MouseButtonRelease:
        m_hintsEnabled = true;
        // Every mouse release anywhere starts the commit timer. CommitHistory then decides whether
        // the moment is right.
        m_historyTimer->start();
        break;
    case QEvent::KeyRelease:
        // Typing into a text field (the comments) changes nothing until the field is left.
        if (!TextFieldHasFocus(watched))
            m_historyTimer->start();
        break;
    case QEvent::KeyPress: {
        // Only keys for this window (its dialogs and the marker list window pass keys themselves),
        // and never from a text field.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Keys aimed at other top-level windows or at a text field are left alone.
        if (!widget || widget->window() != this || TextFieldHasFocus(widget))
            break;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys with Ctrl, Alt or Meta are left for the menus' shortcuts.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            break;
        // A handled key is consumed and its receiver never sees it.
        if (HandleKey(KeyOf(key->key())))
            return true;
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TArrangerForm::SetHint(const QString& hint)
{
    // Hints are dropped while a button is held or work runs. The status line then keeps its
    // message.
    if (m_hintsEnabled && m_busy == TBusyWork::None)
        m_message->setText(hint);
}

void TArrangerForm::ShowMessage(const QString& text)
{
    // Messages are shown whatever the hint state, unlike SetHint.
    m_message->setText(text);
}

QString TArrangerForm::StatusText() const
{
    return m_message->text();
}

QString TArrangerForm::StatusTime() const
{
    return m_statusTime->text();
}

QString TArrangerForm::StatusSamples() const
{
    return m_statusSamples->text();
}

// ---- project and peak building ------------------------------------------------------------------------

bool TArrangerForm::OpenProjectAtStart(const std::string& fileName)
{
    // A project opened at start skips the question about saving the current one.
    return m_session->OpenProject(fileName, TSaveQuestion::Skip);
}

void TArrangerForm::Refresh()
{
    if (m_busy != TBusyWork::None)
        return;
    if (m_transport->Playing() || m_transport->WaveOut().IsOpen()) {
        // Building would take the transport's buttons away while it plays: it waits for the stop.
        m_refreshAfterPlay = true;
        return;
    }
    // WantedWaves picks the waves that need peaks. With none, no busy state is entered.
    std::vector<std::unique_ptr<TVxWave>> waves = TPeakBuilder::WantedWaves(m_session->Arranger());
    if (waves.empty())
        return;
    BeginBusy(TBusyWork::Peaks, "Building Peaks...");
    m_peaks.Start(std::move(waves));
}

void TArrangerForm::PeaksProgress(int percent)
{
    m_gauge->setValue(percent);
}

void TArrangerForm::PeaksFinished(const TPeakBuildResult& result)
{
    TVxArranger& arranger = m_session->Arranger();
    // Any pending user change is committed first. The linking below is then handed to
    // History().Absorb instead of Commit.
    m_session->History().Commit(arranger);
    // The panel's cached peaks of each rebuilt file are forgotten, so the new ones are read.
    for (const std::string& file : result.built)
        m_panel->Peaks().Forget(file);
    for (int t = 0; t < arranger.NumTracks(); ++t) {
        TVxWavePanel& track = arranger.Track(t);
        for (std::int32_t i = 0; i < track.SampleCount(); ++i) {
            TVxSample& sample = track.Sample(i);
            // A sample is linked if it shows wave forms or was left pending, and only once its
            // display data checks out.
            if ((sample.WaveForm() || sample.DisplayDataPending()) && sample.CheckDisplayData())
                sample.LinkDisplayData();
        }
    }
    m_session->History().Absorb(arranger);
    EndBusy();
    // The waiting pointer is cleared whatever happens. The Cutter is queued only when the
    // arrangement still holds the sample, and is checked once more when the call runs.
    if (TVxSample* waiting = std::exchange(m_cutterAfterPeaks, nullptr);
        waiting && HoldsSample(arranger, *waiting))
        QMetaObject::invokeMethod(
            this,
            [this, waiting] {
                if (HoldsSample(m_session->Arranger(), *waiting))
                    OpenCutter(*waiting);
            },
            Qt::QueuedConnection);
    m_panel->Redraw();
    if (result.failed > 0)
        ShowMessage(QString("Display data could not be built for %1 file(s)").arg(result.failed));
    // A close that waited for this work is retried now. closeEvent skips the save question because
    // m_closePending is set.
    if (m_closePending)
        close();
}

void TArrangerForm::WaitForWork()
{
    // The worker is waited on directly. The merge ends only through MergeFinished, which resets
    // m_merge.
    m_peaks.Wait();
    // A merge finishes on this thread: its pump hands its stop to the event loop.
    while (m_merge)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, kMergePollMs);
}

void TArrangerForm::CancelWork()
{
    // Both kinds are cancelled. Only the running one has any effect, and EndBusy clears the flag.
    m_cancelled = true;
    m_peaks.Cancel();
    if (m_merge)
        m_merge->Cancel();
}

// ---- merging --------------------------------------------------------------------------------------

void TArrangerForm::Merge(TVxMergeMode mode)
{
    if (m_busy != TBusyWork::None)
        return;
    TVxArranger& arranger = m_session->Arranger();
    TVxRenderOptions options;
    // An empty range ends the command before any dialog.
    options.range = MergeRange(arranger, mode);
    if (options.range.IsEmpty())
        return;
    const std::optional<std::string> target = AskWaveTarget();
    if (!target)
        return;
    options.selectedOnly = mode == TVxMergeMode::Selected;
    options.progress = [this](std::int64_t done, std::int64_t total) {
        // The total is taken as at least 1 and the product is computed in 64 bits. For example,
        // done 250 of total 1000 gives 25.
        m_gauge->setValue(static_cast<int>(done * 100 / std::max<std::int64_t>(total, 1)));
        return false; // Cancel stops the job itself (CancelWork)
    };
    BeginBusy(TBusyWork::Merge, "Merging...");
    SetStatusWord("MERGE", kBrightGreen);
    m_merge = std::make_unique<TVxRenderJob>(arranger, *target, std::move(options));
    // If the job cannot start, MergeFinished runs at once, so the busy state and status word are
    // undone and its result reported.
    if (!m_merge->Start()) {
        MergeFinished();
        return;
    }
    m_mergeTimer->start();
}

void TArrangerForm::MergeProgress()
{
    if (m_merge && m_merge->Poll())
        MergeFinished();
}

void TArrangerForm::MergeFinished()
{
    m_mergeTimer->stop();
    // The result is copied before the job is destroyed.
    const TVxRenderResult result = m_merge->Result();
    m_merge.reset();
    SetStatusWord({}, {});
    EndBusy();
    m_panel->Redraw();
    if (result.outcome == TVxRenderResult::TOutcome::Failed)
        m_prompt.ShowError(result.error);
    else if (!result.leftOut.empty())
        ShowMessage(QString("%1 sample(s) left out of the merge: their files could not be read")
                        .arg(result.leftOut.size()));
    if (m_closePending)
        close();
}

// ---- preferences --------------------------------------------------------------------------------------

TPreferenceTargets TArrangerForm::PreferenceTargets()
{
    // The targets point at live objects and at this window's own fields, so WritePreferences
    // changes them in place.
    TPreferenceTargets targets;
    targets.arranger = &m_session->Arranger();
    targets.waveOut = &m_transport->WaveOut();
    targets.playRing = &m_transport->PlayRingBuffer();
    targets.waveIn = &m_recorder->WaveIn();
    targets.recordRing = &m_recorder->RecRingBuffer();
    targets.playInterpolate = &m_playInterpolate;
    targets.recordInterpolate = &m_recordInterpolate;
    targets.playBias = &m_playBias;
    targets.recordBias = &m_recordBias;
    return targets;
}

void TArrangerForm::PreferencesClick()
{
    // Playback interpolation and bias go through fields of this window. They are copied from the
    // transport before the dialog and written back after it.
    m_playInterpolate = m_transport->PlayInterpolate();
    m_playBias = m_transport->PlayBias();
    TPreferenceTargets targets = PreferenceTargets();
    // The values as shown are kept and passed to WritePreferences beside the edited ones.
    const TPreferences shown = ReadPreferences(targets);
    TPreferencesForm form(shown, PreferenceChoices(targets), this);
    if (RunPreferences(form) != QDialog::Accepted)
        return;
    try {
        WritePreferences(shown, form.Values(), targets);
    } catch (const EVxError& error) {
        m_prompt.ShowError(error.what());
    }
    // The mixer is synced and the playback fields written back even when writing the preferences
    // failed.
    if (m_mixerWindow)
        m_mixerWindow->Sync(); // the track count may have changed
    m_transport->SetPlayInterpolate(m_playInterpolate);
    m_transport->SetPlayBias(m_playBias);
}

void TArrangerForm::BeginBusy(TBusyWork work, const QString& caption)
{
    m_busy = work;
    m_cancelled = false;
    // The current message is saved so EndBusy can restore it when the work ends.
    m_savedMessage = m_message->text();
    m_message->clear();
    m_gaugeCaption->setText(caption);
    m_gauge->setValue(0);
    for (QWidget* part : std::initializer_list<QWidget*> { m_gaugeCaption, m_gauge, m_cancel })
        part->show();
    // The controls stay disabled until EndBusy.
    SetControlsEnabled(false);
}

void TArrangerForm::EndBusy()
{
    m_busy = TBusyWork::None;
    for (QWidget* part : std::initializer_list<QWidget*> { m_gaugeCaption, m_gauge, m_cancel })
        part->hide();
    m_message->setText(m_savedMessage);
    SetControlsEnabled(true);
    m_cancelled = false;
}

void TArrangerForm::SetControlsEnabled(bool enabled)
{
    if (enabled)
        EnableControls();
    else
        DisableControls(false);
}

void TArrangerForm::closeEvent(QCloseEvent* event)
{
    // The save question is asked only on the first close. Later closes, from work that has ended,
    // go straight on.
    if (!m_closePending) {
        // The questions come first; running work is stopped only when the window may close.
        if (!m_session->QuerySaveProject()) {
            event->ignore();
            return;
        }
        m_closePending = true;
    }
    // Running work is cancelled and the close waits. PeaksFinished or MergeFinished calls close
    // again.
    if (m_busy != TBusyWork::None) {
        CancelWork();
        event->ignore(); // closes when the work has ended
        return;
    }
    m_transport->Close();
    if (m_markerWindow)
        m_markerWindow->close();
    // A take running now is finished and kept; nothing is placed in a window that goes away.
    m_recorder->OnStop = nullptr;
    m_recorder->Stop();
    event->accept();
}

// ---- recording --------------------------------------------------------------------------------------

QString TArrangerForm::StatusWord() const
{
    return m_statusWordText;
}

void TArrangerForm::SetStatusWord(const QString& word, const QColor& color)
{
    // Blinking empties and refills the text: the label keeps its place in the tool bar.
    m_statusWordText = word;
    m_statusWord->setText(word);
    // The colour is set through a style sheet and cleared when the word is empty.
    m_statusWord->setStyleSheet(word.isEmpty() ? QString() : QString("color: %1").arg(color.name()));
    if (word.isEmpty())
        m_blinkTimer->stop();
    else
        m_blinkTimer->start();
}

void TArrangerForm::KeepInView(std::int32_t position, bool tracking)
{
    TMarkerPanel& panel = m_panel->LocatorPanel();
    // Playback tracking is used while a take runs, UserDrag otherwise.
    m_panel->View().TrackPosition(panel.width(), panel.Mapping().ValueToPixel(position), position,
        tracking ? TVxTracking::Playback : TVxTracking::UserDrag);
}

std::optional<std::string> TArrangerForm::AskWaveTarget()
{
    // Writing over a file a sample plays would change that sample under the arrangement.
    for (;;) {
        // The loop ends on cancel, which returns an empty optional, or on a file the arrangement
        // does not use.
        std::optional<std::string> file
            = m_prompt.SaveFileName({ "Save Wave File", "Wave-Files(*.wav)|*.wav", "wav", true });
        if (!file || !m_session->Arranger().UsesFile(*file))
            return file;
        m_prompt.Ask(TPromptKind::Information, kFileUsedText, TPromptButtons::Ok);
    }
}

void TArrangerForm::RecordClick()
{
    // During a take, Record works as Pause and stays checked.
    if (m_recorder->Recording()) {
        PauseClick();
        m_record->setChecked(true);
        return;
    }
    // During busy work or monitoring, the click only removes the check that the click itself set.
    if (m_busy != TBusyWork::None || m_recorder->Monitoring()) {
        m_record->setChecked(false);
        return;
    }
    TVxArranger& arranger = m_session->Arranger();
    // Monitoring listens in the arrangement's format; the take is recorded in the chosen one.
    m_recorder->SetInputFormat(arranger.WaveFormat());
    // The check is removed until arming succeeds. Every early return below leaves Record
    // unchecked.
    m_record->setChecked(false);
    {
        // The record form lives in this block, so it is gone before the save dialog opens.
        TRecordForm form(m_recordFormat, *m_recorder, m_prompt, this);
        if (RunRecordForm(form) != QDialog::Accepted)
            return;
        m_recordFormat = form.Format();
    }
    const std::optional<std::string> target = AskWaveTarget();
    if (!target)
        return;
    // The take starts at the locator, or at 0 if the locator is negative. RecorderStopped returns
    // there.
    m_startPos = std::max(arranger.Locator(), 0);
    // An empty string means the recorder is armed.
    const std::string error = m_recorder->Arm(*target, m_recordFormat);
    if (!error.empty()) {
        m_prompt.ShowError(error);
        return;
    }
    m_pause->setChecked(true); // armed: the take waits for the pause to be released
    KeepInView(m_startPos, false);
    SetStatusWord("REC", kBrightRed);
    ShowLEDTime(0);
    m_record->setChecked(true);
}

void TArrangerForm::PauseClick()
{
    // Without a take, the button is playback's pause.
    if (!m_recorder->Recording()) {
        BtnPauseClick();
        return;
    }
    if (m_recorder->Passing()) {
        m_recorder->SetPaused(true);
        m_pause->setChecked(true);
        return;
    }
    // The bias is applied on resume only when record interpolation is on.
    m_recorder->SetPaused(false, m_recordInterpolate ? m_recordBias : 0);
    m_pause->setChecked(false);
    SetStatusWord("REC", kBrightRed);
}

void TArrangerForm::StopClick()
{
    // Both timers stop before the recorder does. RecorderStopped stops them again.
    if (m_recorder->Recording() || m_recorder->Monitoring()) {
        m_positionTimer->stop();
        m_peakTimer->stop();
        m_recorder->Stop();
        return;
    }
    BtnStopClick(); // playback's stop, or the rewind while idle
}

void TArrangerForm::RecorderOpened()
{
    // Monitoring leaves playback's controls as they are.
    if (m_recorder->Monitoring())
        return;
    m_play->setEnabled(false);
    m_loop->setEnabled(false);
    DisableControls(true);
}

void TArrangerForm::RecordPositionTick()
{
    if (!m_recorder->Passing())
        return;
    // Advance returns how many frames the take moved since the last tick.
    const std::int64_t delta = m_recorder->Advance(m_recordInterpolate ? m_recordBias : 0);
    TVxArranger& arranger = m_session->Arranger();
    const TVxWaveFormat& format = m_recorder->Format();
    // A missing format counts as 44100 Hz. A rate of at least 1 keeps the divisions below from
    // dividing by zero.
    const std::int64_t rate = format.IsMissing() ? 44100 : std::max<std::int64_t>(format->nSamplesPerSec, 1);
    // The take's frames on the arrangement's time line, which may run at another rate.
    const std::int64_t moved = delta * arranger.WaveFormat()->nSamplesPerSec / rate;
    const auto locator = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t { std::max(arranger.Locator(), 0) } + moved, 0, arranger.RangeMaxX()));
    KeepInView(locator, true);
    SetLocator(locator);
    // The LED shows the take's own length: 44100 frames at 44100 Hz read 1000 ms.
    ShowLEDTime(static_cast<std::int32_t>(m_recorder->CurrentPos() * 1000 / rate));
}

void TArrangerForm::RecorderStopped(const TTakeResult& result)
{
    m_positionTimer->stop();
    m_peakTimer->stop();
    m_meters->ResetPeaks();
    m_meters->ResetClip();
    SetStatusWord({}, {});
    // A monitoring session ends here, with no locator change and no take.
    if (result.monitoring)
        return;
    TVxArranger& arranger = m_session->Arranger();
    ShowLEDTime(arranger.SamplesToMs(m_startPos));
    SetLocator(m_startPos);
    KeepInView(m_startPos, false);
    m_record->setChecked(false);
    m_pause->setChecked(false);
    EnableControls();
    // An error is shown, but a file that was written is still placed.
    if (!result.error.empty())
        m_prompt.ShowError(result.error);
    if (result.file.empty())
        return;
    try {
        // A take at a rate the arrangement cannot use stays on disk and is not placed.
        if (!arranger.CanUseFile(result.file)) {
            ShowMessage(QString("The take %1 cannot be placed: its rate is not one of the arrangement's")
                            .arg(ToDisplay(result.file)));
            return;
        }
        m_panel->View().AddSampleFile(result.file);
        SetHint("Click on a track to place the take (Esc: cancel)");
    } catch (const EVxError& error) {
        m_prompt.ShowError(error.what());
    }
}

// ---- markers ------------------------------------------------------------------------------------------

void TArrangerForm::AddMarker(std::int32_t position)
{
    // Index -1 makes the editor create a new marker at the given position.
    TMarkerEditor editor(m_session->Arranger(), -1, position, this);
    RunMarkerEditor(editor);
}

void TArrangerForm::EditMarker(std::int32_t index)
{
    // An index out of range opens nothing.
    if (index < 0 || index >= m_session->Arranger().Markers().Count())
        return;
    TMarkerEditor editor(m_session->Arranger(), index, m_session->Arranger().Locator(), this);
    RunMarkerEditor(editor);
}

void TArrangerForm::DeleteMarker(std::int32_t index)
{
    TVxMarkerList& markers = m_session->Arranger().Markers();
    if (index < 0 || index >= markers.Count())
        return;
    if (m_prompt.Ask(
            TPromptKind::Confirmation, DeleteMarkerQuestion(markers.Items(index).Name), TPromptButtons::YesNo)
        == TPromptAnswer::Yes)
        DeleteMarkerAndPartner(markers, index);
}

void TArrangerForm::FindMarker()
{
    if (!m_markerWindow) {
        m_markerWindow = std::make_unique<TFindMarkerForm>(this);
        // A locator set from the list moves the LED but not the view.
        m_markerWindow->OnLocate = [this](std::int32_t position) {
            SetLocator(position);
            ShowLEDTime(m_session->Arranger().SamplesToMs(position));
        };
        m_markerWindow->OnEdit = [this](std::int32_t marker) { EditMarker(marker); };
        m_markerWindow->OnPlay = [this](const TVxMarkerLine& line) { PlayMarker(line); };
        m_markerWindow->OnMenu = [this](QPoint at, std::int32_t marker) {
            ShowMarkerMenu(at, marker, m_session->Arranger().Locator(), true);
        };
        m_markerWindow->OnKey
            = [this](QKeyEvent* key) { return !TextFieldHasFocus(nullptr) && HandleKey(KeyOf(key->key())); };
    }
    m_markerWindow->Bind(&m_session->Arranger());
    m_markerWindow->FollowLocator(m_session->Arranger().Locator());
    m_markerWindow->show();
    m_markerWindow->raise();
}

void TArrangerForm::SetMarkerAAt(std::int32_t position)
{
    TVxArranger& arranger = m_session->Arranger();
    // The new A position is worked out from the clicked value, the current B and the pixel step.
    arranger.MarkerAMoved(MarkerAForValue(position, arranger.MarkerB(), PanelPixelSamples()));
}

void TArrangerForm::SetMarkerBAt(std::int32_t position)
{
    TVxArranger& arranger = m_session->Arranger();
    arranger.MarkerBMoved(MarkerBForValue(position, arranger.MarkerA(), PanelPixelSamples()));
}

void TArrangerForm::ShowMarkerMenu(QPoint globalPosition, int marker, int value, bool fromList)
{
    if (m_busy != TBusyWork::None)
        return;
    // MarkerMenuItems decides which entries exist from where the menu was opened and whether a
    // marker was hit.
    const TMarkerMenuItems items = MarkerMenuItems(
        fromList ? TMarkerMenuPlace::MarkerList : TMarkerMenuPlace::MarkerStrip, marker >= 0);
    QMenu menu(this);
    const auto item = [&](bool shown, const char* caption, std::function<void()> command) {
        // Entries not wanted are left out, not disabled as in the track menus.
        if (shown)
            connect(menu.addAction(caption), &QAction::triggered, this, std::move(command));
    };
    item(items.add, "&Add Marker...", [this, value] { AddMarker(value); });
    item(items.edit, "&Edit Marker...", [this, marker] { EditMarker(marker); });
    item(items.remove, "&Delete Marker", [this, marker] { DeleteMarker(marker); });
    item(items.find, "&Find Marker...", [this] { FindMarker(); });
    item(items.setA, "Set &A Marker", [this, value] { SetMarkerAAt(value); });
    item(items.setB, "Set &B Marker", [this, value] { SetMarkerBAt(value); });
    RunPopupMenu(menu, globalPosition);
}

} // namespace vx
