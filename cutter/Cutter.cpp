/*
 * Hosts an audio cutting dialog that combines a whole-wave view, a zoomable cut view with time
 * rulers, a scroll bar, a volume-envelope view and a marker strip around one cutter document and
 * its player. Menu, toolbar and pop-up edits go through Command, which refuses them while busy and
 * reports errors. When an edit starts a document job, a timer advances it in fixed byte steps
 * behind a gauge and a Cancel button, and JobEnded tidies up. The document's open and change
 * callbacks reload the views, copy the A/B markers and the locator into every panel, and refresh
 * the status row and the menu enabling. The m_opening flag keeps panel echoes from being written
 * back, and m_closeRequested defers closing until a peak build or job has finished.
 */
#include "cutter/Cutter.h"

#include "app/QtSupport.h"
#include "arranger/VxArrView.h"
#include "arranger/VxSample.h"
#include "core/VxError.h"
#include "core/VxUtils.h"
#include "cutter/CFindMark.h"
#include "cutter/CMarkEdit.h"
#include "cutter/CutterMarkerStrip.h"
#include "cutter/CutterPlayer.h"
#include "cutter/VolumeView.h"
#include "cutter/WaveEditorWidget.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace vx {

namespace {

/// How often a running job is advanced, and how much it writes per tick.
constexpr int kJobInterval = 10;
// JobTick passes this to m_doc.Step on each tick. 1 << 20 is 1,048,576 bytes, so with 10 ms ticks
// a job is asked for at most about 100 MiB per second of timer time.
constexpr std::int64_t kJobStepBytes = 1 << 20;
/// How often the locator and the meters follow playback.
constexpr int kPlayInterval = 30;

// Each filter is a list of caption|pattern pairs joined by '|', handed to the prompt's file
// dialogs. The selection filter offers both wave and region targets.
const char* const kWaveFilter = "Wave-Files(*.wav)|*.wav";
const char* const kMpegFilter = "MPEG Audio Files (*.mp?)|*.mp2;*.mp3|Antex MPEG Files (*.atx)|*.atx";
const char* const kRegionFilter = "Region-Files(*.cut)|*.cut";
const char* const kSelectionFilter = "Wave-Files(*.wav)|*.wav|Region-Files(*.cut)|*.cut";

// Builds one sunken panel label for the status row. The fields start empty, so the tooltip is what
// identifies each one. The parent owns the label through Qt parenting.
QLabel* StatusField(QWidget* parent, const QString& text, const QString& tip)
{
    auto* label = new QLabel(text, parent);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setToolTip(tip);
    return label;
}

} // namespace

/// The time ruler above a view: ticks and time texts over the span the view shows.
class TCutterTimeRuler final : public QWidget {
public:
    // At 18 pixels high, the 6-pixel ticks sit at the bottom and the text baseline sits just above
    // them.
    explicit TCutterTimeRuler(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(18);
    }
    /// Shows min .. max frames of a wave at `rate` frames per second.
    void SetSpan(std::int32_t min, std::int32_t max, int rate)
    {
        m_min = min;
        m_max = max;
        m_rate = rate;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        // Without a rate, with an empty or reversed span, or in a widget narrower than 2 pixels,
        // only the background is painted. This also keeps m_rate out of the divisions below when
        // it is zero.
        if (m_rate <= 0 || m_max <= m_min || width() < 2)
            return;
        painter.setPen(palette().windowText().color());
        // A text at least every 100 pixels, at the arranger's ruler steps.
        const TVxViewMapping view { width(), m_min, m_max };
        const std::int64_t step = RulerStepMs(view, m_rate, 100);
        // The 64-bit multiply avoids overflow, because frames * 1000 leaves the int32 range past
        // about 2.1 million frames. At 44100 Hz, frame 441000 becomes 10000 ms.
        const std::int64_t firstMs = std::int64_t { m_min } * 1000 / m_rate;
        const std::int64_t lastMs = std::int64_t { m_max } * 1000 / m_rate;
        // Starts at the step multiple at or below the first visible millisecond. With a step of
        // 500 and firstMs of 1234, ticks are tried at 1000, 1500, 2000 and so on up to lastMs.
        for (std::int64_t ms = (firstMs / step) * step; ms <= lastMs; ms += step) {
            // Converts back to frames for the view mapping. 1500 ms at 44100 Hz gives frame 66150.
            const int x = view.ValueToPixel(static_cast<std::int32_t>(ms * m_rate / 1000));
            // The rounded-down first tick can fall left of the span; a negative pixel is skipped
            // instead of drawn.
            if (x < 0)
                continue;
            painter.drawLine(x, height() - 6, x, height());
            // The time text starts 2 pixels right of its tick, with its baseline at the top of the
            // tick.
            painter.drawText(x + 2, height() - 6,
                QString::fromStdString(TimeToString(static_cast<std::int32_t>(ms), true)));
        }
    }

private:
    std::int32_t m_min = 0;
    std::int32_t m_max = 0;
    // Stays zero until SetSpan gives a rate, so a fresh ruler paints only its background.
    int m_rate = 0;
};

// m_player is built on m_doc, so the document is constructed before the player in this initializer
// list.
TVxCutterForm::TVxCutterForm(TPrompt& prompt, QWidget* parent, std::string cacheFolder)
    : QDialog(parent)
    , m_prompt(prompt)
    , m_doc(std::move(cacheFolder))
    , m_player(std::make_unique<TCutterPlayer>(m_doc))
{
    // Both hooks are replaceable members. By default the menu runs modally at the given point and
    // the marker editor runs through its own Edit.
    RunPopupMenu = [](QMenu& menu, QPoint at) { menu.exec(at); };
    RunMarkerEditor = [](TCutMarkerEditor& editor) { return editor.Edit(); };
    setWindowTitle("Cutter");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    m_speedBar = new QToolBar(this);
    layout->addWidget(m_speedBar);
    auto* area = new QWidget(this);
    layout->addWidget(area, 1);
    auto* status = new QWidget(this);
    layout->addWidget(status);

    // BuildViews must come before BuildSpeedBar, whose Envelope toggle connects to m_volume.
    // HookViews needs both wave views, and the menus are built before the menu bar takes them.
    BuildViews(area);
    BuildMenus();
    menuBar->addMenu(m_fileMenu);
    menuBar->addMenu(m_editMenu);
    menuBar->addMenu(m_optionsMenu);
    BuildSpeedBar(m_speedBar);
    BuildStatusBar(status);
    HookViews();
    HookDocument();

    m_jobTimer = new QTimer(this);
    m_jobTimer->setInterval(kJobInterval);
    connect(m_jobTimer, &QTimer::timeout, this, &TVxCutterForm::JobTick);
    m_playTimer = new QTimer(this);
    m_playTimer->setInterval(kPlayInterval);
    connect(m_playTimer, &QTimer::timeout, this, &TVxCutterForm::PlayTick);
    // The play timer runs only during playback. On stop, ShowLevels runs once more, so the meters
    // drop to zero once the player no longer reports playing.
    m_player->OnPlayStart = [this] { m_playTimer->start(); };
    m_player->OnPlayStop = [this] {
        m_playTimer->stop();
        ShowLevels();
    };
    // Player errors are shown through the same prompt as every other error in the form.
    m_player->OnError = [this](const std::string& message) { m_prompt.ShowError(message); };

    // The width is capped at 1024 and the height is fixed at 600. A 1920-pixel screen gives
    // 1024x600, and an 800-pixel screen gives 800x600.
    const int width = ScreenWidth();
    resize(std::min(width, 1024), 600);
    // With no document yet, the panels start disabled, and the status and Edit menu show the empty
    // state.
    SetControlsEnabled(false);
    UpdateStatus();
    UpdateEditMenu();
}

TVxCutterForm::~TVxCutterForm()
{
    // The views refer to the document's lists: let go before the document goes.
    m_jobTimer->stop();
    // Both timers stop first so no JobTick or PlayTick runs during teardown, and the player closes
    // before the views drop their waves.
    m_playTimer->stop();
    m_player->Close();
    // Each wave view detaches the envelope and releases its wave before the document members they
    // point into are destroyed.
    for (TWaveEditorWidget* view : { m_fullView, m_cutView }) {
        view->Editor().SetEnvelope(nullptr);
        view->Editor().ReleaseWave();
    }
    m_volume->View().SetEnvelope(nullptr);
    m_locatorPanel->Panel().SetMarkerList(nullptr);
}

// ---- building ----------------------------------------------------------------------------------

void TVxCutterForm::BuildMenus()
{
    m_fileMenu = new QMenu("&File", this);
    m_fileMenu->addAction("Open &Wave File...", this, [this] { OpenWaveClick(false); })
        ->setObjectName("menOpenWave");
    m_fileMenu->addAction("Open &Mpeg File...", this, [this] { OpenWaveClick(true); })
        ->setObjectName("menOpenMpeg");
    m_fileMenu->addAction("Open &Region...", this, [this] { OpenRegionClick(); })
        ->setObjectName("menOpenRegion");
    m_fileMenu->addSeparator();
    // Routed through Command, so saving is refused while a job runs and any exception is shown as
    // an error.
    m_fileMenu->addAction("&Save As Region...", this, [this] { Command([this] { SaveAsRegion(); }); })
        ->setObjectName("menSaveAs");
    m_fileMenu->addAction("&Export File...", this, [this] { ExportFileClick(); })->setObjectName("menExport");
    m_fileMenu->addSeparator();
    m_fileMenu->addAction("E&xit", this, [this] { close(); })->setObjectName("menExit");

    m_editMenu = new QMenu("&Edit", this);
    // Adds an Edit action with a name and shortcut, registers it on the dialog as well, and
    // returns it so UpdateEditMenu can enable or disable it.
    auto item = [this](const char* caption, const char* name, const QKeySequence& key, auto slot) {
        QAction* action = m_editMenu->addAction(caption, this, slot);
        action->setObjectName(name);
        action->setShortcut(key);
        addAction(action); // the keys work while the menu is closed
        return action;
    };
    // Reset Undo gets an empty key sequence, so it has no shortcut.
    m_undo = item("&Undo", "menUndo", QKeySequence("Alt+Backspace"), [this] { UndoClick(); });
    m_resetUndo = item("&Reset Undo", "menResetUndo", QKeySequence(), [this] { ResetUndoClick(); });
    m_editMenu->addSeparator();
    // Cut, Delete and Trim pass the screen width along with the selection bounds; Copy needs only
    // the selection, and Paste inserts at the document's locator.
    m_cut = item("Cu&t", "menCut", QKeySequence("Ctrl+X"),
        [this] { Command([this] { m_doc.StartCut(m_selStart, m_selEnd, ScreenWidth()); }); });
    m_copy = item("&Copy", "menCopy", QKeySequence("Ctrl+C"),
        [this] { Command([this] { m_doc.StartCopy(m_selStart, m_selEnd); }); });
    m_paste = item("&Paste", "menPaste", QKeySequence("Ctrl+V"),
        [this] { Command([this] { m_doc.StartPaste(m_doc.Locator()); }); });
    m_pasteNew = item("Paste as &New", "menPasteNew", QKeySequence("Ctrl+Shift+V"),
        [this] { Command([this] { m_doc.StartPasteAsNew(); }); });
    m_mix = item("&Mix", "menMix", QKeySequence("Ctrl+M"), [] {});
    m_delete = item("&Delete", "menDelete", QKeySequence(Qt::Key_Delete),
        [this] { Command([this] { m_doc.StartDelete(m_selStart, m_selEnd, ScreenWidth()); }); });
    m_trim = item("T&rim", "menTrim", QKeySequence("Ctrl+Del"),
        [this] { Command([this] { m_doc.StartTrim(m_selStart, m_selEnd, ScreenWidth()); }); });
    m_editMenu->addSeparator();
    m_selectAll = item("Select &All", "menSelectAll", QKeySequence("Ctrl+A"), [this] { SelectAllClick(); });
    // Refreshes enabling just before the menu opens, because selection and job state change
    // between openings.
    connect(m_editMenu, &QMenu::aboutToShow, this, &TVxCutterForm::UpdateEditMenu);

    m_optionsMenu = new QMenu("&Options", this);
    // Both options are checked before their connections exist, so the initial state is never
    // pushed to the views here; only later toggles call SetShowGrid and SetSnapToGrid.
    m_showGrid = m_optionsMenu->addAction("Show &Grid");
    m_showGrid->setObjectName("menShowGrid");
    m_showGrid->setCheckable(true);
    m_showGrid->setChecked(true);
    connect(m_showGrid, &QAction::toggled, this, &TVxCutterForm::SetShowGrid);
    m_snapToGrid = m_optionsMenu->addAction("&Snap to Grid");
    m_snapToGrid->setObjectName("menSnapToGrid");
    m_snapToGrid->setCheckable(true);
    m_snapToGrid->setChecked(true);
    connect(m_snapToGrid, &QAction::toggled, this, &TVxCutterForm::SetSnapToGrid);
}

void TVxCutterForm::BuildSpeedBar(QToolBar* bar)
{
    m_play = bar->addAction("Play", this, &TVxCutterForm::PlayClick);
    m_play->setObjectName("btnPlay");
    m_stop = bar->addAction("Stop", this, &TVxCutterForm::StopClick);
    m_stop->setObjectName("btnStop");
    m_loop = bar->addAction("Loop");
    m_loop->setObjectName("btnLoop");
    m_loop->setCheckable(true);
    connect(m_loop, &QAction::toggled, this, &TVxCutterForm::LoopClick);
    bar->addSeparator();
    m_envelopeView = bar->addAction("Envelope");
    m_envelopeView->setObjectName("btnEnvelope");
    m_envelopeView->setCheckable(true);
    m_envelopeView->setChecked(true);
    // The Envelope button shows or hides the volume view directly, which is why m_volume must
    // already exist.
    connect(m_envelopeView, &QAction::toggled, m_volume, &QWidget::setVisible);
    m_spikes = bar->addAction("Spikes");
    m_spikes->setObjectName("btnSpikes");
    m_spikes->setCheckable(true);
    connect(m_spikes, &QAction::toggled, this, &TVxCutterForm::SetSpikes);
    bar->addSeparator();
    // Zoom In halves the cut view's visible span and Zoom Out doubles it, both around its middle.
    bar->addAction("Zoom In", this, [this] { Zoom(0.5); })->setObjectName("btnZoomIn");
    bar->addAction("Zoom Out", this, [this] { Zoom(2.0); })->setObjectName("btnZoomOut");
    bar->addSeparator();
    m_leftMeter = new QProgressBar(bar);
    m_rightMeter = new QProgressBar(bar);
    for (QProgressBar* meter : { m_leftMeter, m_rightMeter }) {
        // The meters share the level scale's full-scale value, so a peak reading can be shown as
        // it is.
        meter->setRange(0, kLevelFullScale);
        meter->setValue(0);
        meter->setTextVisible(false);
        meter->setMaximumSize(120, 8);
    }
    // The two meters are stacked in a small column widget so they fit into a single toolbar slot.
    auto* meters = new QWidget(bar);
    auto* column = new QVBoxLayout(meters);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    column->addWidget(m_leftMeter);
    column->addWidget(m_rightMeter);
    bar->addWidget(meters);
}

void TVxCutterForm::BuildViews(QWidget* area)
{
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(1);
    m_fullRuler = new TCutterTimeRuler(area);
    m_fullView = new TWaveEditorWidget(area);
    // Only the full view is set to zoom mode; HookViews routes its OnZoomEnd into the cut view's
    // display range.
    m_fullView->Editor().SetZoom(true);
    m_cutRuler = new TCutterTimeRuler(area);
    m_cutView = new TWaveEditorWidget(area);
    m_scroll = new QScrollBar(Qt::Horizontal, area);
    m_volume = new TVolumeView(area);
    m_locatorPanel = new TCutterMarkerStrip(area);
    column->addWidget(m_fullRuler);
    // With stretch factors 1, 2 and 1, the cut view gets twice the height of the full view and of
    // the volume view.
    column->addWidget(m_fullView, 1);
    column->addWidget(m_cutRuler);
    column->addWidget(m_cutView, 2);
    column->addWidget(m_scroll);
    column->addWidget(m_volume, 1);
    column->addWidget(m_locatorPanel);
    // The scroll value is the first frame shown in the cut view; ScrollTo keeps the page width.
    connect(m_scroll, &QScrollBar::valueChanged, this, &TVxCutterForm::ScrollTo);
}

void TVxCutterForm::BuildStatusBar(QWidget* bar)
{
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 0, 2, 2);
    m_statusBits = StatusField(bar, "", "Bits and channels");
    m_statusVolume = StatusField(bar, "", "Volume");
    m_statusFile = StatusField(bar, "", "File");
    m_statusRate = StatusField(bar, "", "Sample rate");
    m_statusTime = StatusField(bar, "", "Length");
    m_statusSelection = StatusField(bar, "", "Selection");
    m_message = new QLabel(bar);
    // Hints are shown literally, never as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_gaugeCaption = new QLabel(bar);
    m_gauge = new QProgressBar(bar);
    m_gauge->setRange(0, 100);
    m_gauge->setMaximumWidth(200);
    m_cancel = new QPushButton("Cancel", bar);
    m_cancel->setObjectName("btnCancel");
    // One Cancel serves both cases: it flags a running peak build to stop and cancels any document
    // job.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancelPeaks = true;
        m_doc.Cancel();
    });
    for (QLabel* field :
        { m_statusBits, m_statusVolume, m_statusFile, m_statusRate, m_statusTime, m_statusSelection })
        row->addWidget(field);
    row->addWidget(m_message, 1);
    row->addWidget(m_gaugeCaption);
    row->addWidget(m_gauge);
    row->addWidget(m_cancel);
    // The gauge parts stay hidden until a job or a peak build shows them.
    for (QWidget* part : std::initializer_list<QWidget*> { m_gaugeCaption, m_gauge, m_cancel })
        part->hide();
}

void TVxCutterForm::HookViews()
{
    for (TWaveEditorWidget* widget : { m_fullView, m_cutView }) {
        TVxWaveEditor& editor = widget->Editor();
        // A selection finished in either view goes through SetSelection, so both views and the
        // status end up with the cut view's values.
        editor.OnSelectEnd = [this](std::int32_t s, std::int32_t e) { SetSelection(s, e); };
        // The pop-up opens at the click's x, shifted by the widget bevel, and at the widget's
        // vertical middle, in global coordinates.
        editor.OnSelectPopup = [this, widget](int x) {
            SelectionPopup(widget->mapToGlobal(QPoint(x + TWaveEditorWidget::kBevel, widget->height() / 2)));
        };
        // Dragging a cut records one Cuts undo step before the change.
        editor.OnCutChanging = [this](std::int32_t) { m_doc.RecordUndo(TCutterUndoKind::Cuts); };
        // Peak-building progress drives the gauge. processEvents lets the gauge repaint and Cancel
        // be clicked in the middle of the build, and the cancel result copies m_cancelPeaks.
        editor.OnGenerate = [this](int percent, bool& cancel) {
            m_gaugeCaption->setText("Building Peaks...");
            m_gauge->setValue(percent);
            QCoreApplication::processEvents();
            cancel = m_cancelPeaks;
        };
        connect(widget, &TWaveEditorWidget::hintChanged, m_message, &QLabel::setText);
        // Maps the global press back to the editor's x, minus the bevel. Only a hit on a marker
        // passes its index; anything else passes -1.
        connect(widget, &TWaveEditorWidget::rightPressed, this, [this, widget](QPoint at, int value) {
            const int x = widget->mapFromGlobal(at).x() - TWaveEditorWidget::kBevel;
            const TVxPanelHit hit = widget->Editor().PanelHitTest(x);
            MarkerPopup(at, hit.item == TVxPanelItem::Marker ? hit.marker : -1, value);
        });
    }
    m_fullView->Editor().OnZoomEnd
        = [this](std::int32_t s, std::int32_t e) { m_cutView->Editor().SetDisplayRange(s, e); };
    // Whenever the cut view's range changes, the strip, the volume view, the ruler and the scroll
    // bar follow. The signal blocker stops setValue from calling ScrollTo back. For example, with
    // 100000 frames and 20000..30000 shown, the page is 10000, the range is 0..90000, the single
    // step is 1000 and the value is 20000.
    m_cutView->Editor().OnRangeChanged = [this](std::int32_t min, std::int32_t max) {
        m_locatorPanel->Panel().SetDisplayRange(min, max);
        m_volume->View().SetDisplayRange(min, max);
        m_cutRuler->SetSpan(min, max, m_doc.Loaded() ? m_doc.Wave().SampleRate() : 0);
        const QSignalBlocker block(m_scroll);
        const std::int32_t page = max - min;
        m_scroll->setRange(0, std::max(0, m_doc.DataSize() - page));
        m_scroll->setPageStep(std::max(1, page));
        m_scroll->setSingleStep(std::max(1, page / 10));
        m_scroll->setValue(min);
    };

    // Lines dragged in any panel: the document and every other panel follow.
    std::vector<TVxMarkerPanel*> panels { &m_fullView->Editor(), &m_cutView->Editor(),
        &m_locatorPanel->Panel() };
    // A drag records one undo step chosen by what is dragged: Span for the A or B line, Markers
    // for a marker; locator drags record nothing.
    for (TVxMarkerPanel* panel : panels) {
        panel->OnTrackBegin = [this, panel] {
            const TVxPanelItem item = panel->PanelDragItem();
            if (item == TVxPanelItem::MarkerA || item == TVxPanelItem::MarkerB)
                m_doc.RecordUndo(TCutterUndoKind::Span);
            else if (item == TVxPanelItem::Marker)
                m_doc.RecordUndo(TCutterUndoKind::Markers);
        };
        // While m_opening is set, these changes are echoes of SyncLines or of opening and must not
        // be written back to the document.
        panel->OnLocatorChanged = [this](std::int32_t value) {
            if (!m_opening)
                m_doc.SetLocator(value);
        };
        // Moving A changes only the span start and keeps the current end; moving B does the
        // reverse.
        panel->OnMarkerAChanged = [this](std::int32_t value) {
            if (!m_opening)
                m_doc.SetSpan(value, m_doc.EndPos());
        };
        panel->OnMarkerBChanged = [this](std::int32_t value) {
            if (!m_opening)
                m_doc.SetSpan(m_doc.StartPos(), value);
        };
    }
    connect(m_locatorPanel, &TCutterMarkerStrip::markerMenuRequested, this, &TVxCutterForm::MarkerPopup);
    connect(m_locatorPanel, &TCutterMarkerStrip::markerEditRequested, this, &TVxCutterForm::EditMarkerClick);
    connect(m_locatorPanel, &TCutterMarkerStrip::hintChanged, m_message, &QLabel::setText);

    // One undo step per envelope edit; the pop-up's items fire OnEditing themselves.
    m_volume->View().OnEditing = [this] { m_doc.RecordUndo(TCutterUndoKind::Envelope); };
    // The status row shows the gain currently reported by the envelope view.
    m_volume->View().OnVolumeInfo = [this](std::int32_t gain) { m_statusVolume->setText(VolumeText(gain)); };
    connect(m_volume, &TVolumeView::popupRequested, this, &TVxCutterForm::EnvelopePopup);
    // The filter on the volume view keeps the Delete shortcut from being taken by the Edit menu
    // (see eventFilter).
    m_volume->installEventFilter(this);
}

void TVxCutterForm::HookDocument()
{
    m_doc.OnOpen = [this] { DocumentOpened(); };
    m_doc.OnChange = [this] { DocumentChanged(); };
    // When a Cuts step is undone, the selection in both views is cleared.
    m_doc.OnUndone = [this](TCutterUndoKind kind) {
        if (kind == TCutterUndoKind::Cuts)
            SetSelection(-1, -1);
    };
}

// ---- the document ------------------------------------------------------------------------------

int TVxCutterForm::ScreenWidth() const
{
    // Falls back to the primary screen and then to 1024 pixels when the form has no screen yet.
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    return shown ? shown->size().width() : 1024;
}

std::int32_t TVxCutterForm::SamplesPerPixel() const
{
    const TVxWaveEditor& editor = m_cutView->Editor();
    const int width = std::max(1, editor.DrawableWidth());
    // Frames per pixel in the cut view, at least 1. For 0..88200 shown across 882 pixels this
    // gives 100.
    return std::max<std::int32_t>(1, (editor.DispMaxX() - editor.DispMinX()) / width);
}

void TVxCutterForm::DocumentOpened()
{
    // Playback is stopped and the meters are zeroed before the views swap waves.
    m_player->Close();
    m_playTimer->stop();
    ShowLevels();
    // Suppresses panel callbacks and DocumentChanged while the views are rebuilt.
    m_opening = true;
    m_selStart = m_selEnd = -1;
    m_cancelPeaks = false;
    const bool loaded = m_doc.Loaded();
    // The gauge is shown and later hidden here only if it was hidden on entry; when a job already
    // shows it, the job keeps control of it.
    const bool showGauge = m_gauge->isHidden();
    if (showGauge && loaded) {
        m_gaugeCaption->show();
        m_gauge->show();
        m_cancel->show();
    }
    // Building peaks lets the gauge and Cancel work; nothing else may act meanwhile.
    m_buildingPeaks = true;
    SetControlsEnabled(false);
    UpdateEditMenu();
    for (TWaveEditorWidget* widget : { m_fullView, m_cutView }) {
        TVxWaveEditor& editor = widget->Editor();
        // Both views drop the old envelope and wave first. Without a loaded document they stay
        // empty.
        editor.SetEnvelope(nullptr);
        editor.ReleaseWave();
        if (!loaded)
            continue;
        editor.SetScreenWidth(ScreenWidth());
        // Only the document's own temporary files may lose their peak files with the view.
        editor.SetDeleteDisplayFile(false);
        // Only the full view reports a load error, and not after Cancel, so a failed load produces
        // one message.
        try {
            editor.SetWave(m_doc.Wave());
            editor.SetEnvelope(&m_doc.Envelope());
        } catch (const EVxError& error) {
            if (widget == m_fullView && !m_cancelPeaks)
                m_prompt.ShowError(error.what());
        }
    }
    m_buildingPeaks = false;
    if (showGauge) {
        m_gaugeCaption->hide();
        m_gauge->hide();
        m_cancel->hide();
    }
    TVxMarkerPanel& strip = m_locatorPanel->Panel();
    // The strip gets the document's marker list only when a wave is loaded; otherwise it gets
    // null.
    strip.SetMarkerList(loaded ? &m_doc.Markers() : nullptr);
    strip.SetRange(0, m_doc.DataSize());
    m_volume->View().SetEnvelope(loaded ? &m_doc.Envelope() : nullptr);
    m_volume->View().SetDisplayRange(0, m_doc.DataSize());
    const int rate = loaded ? m_doc.Wave().SampleRate() : 0;
    m_fullRuler->SetSpan(0, m_doc.DataSize(), rate);
    m_cutRuler->SetSpan(m_cutView->Editor().DispMinX(), m_cutView->Editor().DispMaxX(), rate);
    // Calls the range handler directly, so the strip, volume view, ruler and scroll bar match the
    // cut view's range even if that range did not change.
    m_cutView->Editor().OnRangeChanged(m_cutView->Editor().DispMinX(), m_cutView->Editor().DispMaxX());
    SyncLines();
    m_opening = false;
    // Controls are enabled only when a document is loaded, after m_opening has been cleared.
    SetControlsEnabled(loaded);
    UpdateStatus();
    UpdateEditMenu();
    if (m_findMarker)
        m_findMarker->Refresh();
    // A close asked for during the peak build (see reject) is carried out now. The single shot
    // runs it after this callback has returned.
    if (m_closeRequested && !Busy()) {
        m_closeRequested = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TVxCutterForm::SyncLines()
{
    if (!m_doc.Loaded())
        return;
    // Saves and restores the flag, so calling this from DocumentOpened leaves m_opening set.
    const bool opening = m_opening;
    m_opening = true; // the panels' echoes are not edits
    std::vector<TVxMarkerPanel*> panels { &m_fullView->Editor(), &m_cutView->Editor(),
        &m_locatorPanel->Panel() };
    for (TVxMarkerPanel* panel : panels) {
        panel->SetMarkerA(m_doc.StartPos());
        panel->SetMarkerB(m_doc.EndPos());
        panel->SetLocator(m_doc.Locator());
    }
    // Both wave views also get the A..B span as their active span.
    for (TWaveEditorWidget* widget : { m_fullView, m_cutView })
        widget->Editor().SetActiveSpan(m_doc.StartPos(), m_doc.EndPos());
    m_opening = opening;
}

void TVxCutterForm::DocumentChanged()
{
    // While opening, DocumentOpened does all of this itself once the views are ready.
    if (m_opening)
        return;
    SyncLines();
    for (TWaveEditorWidget* widget : { m_fullView, m_cutView })
        widget->update();
    m_locatorPanel->update();
    m_volume->update();
    if (m_findMarker)
        m_findMarker->Refresh();
    UpdateStatus();
    UpdateEditMenu();
}

void TVxCutterForm::UpdateStatus()
{
    // The texts are computed even without a document but are shown only when one is loaded.
    const TCutterStatusTexts texts = CutterStatusTexts(m_doc.Wave());
    const bool loaded = m_doc.Loaded();
    m_statusBits->setText(loaded ? QString::fromStdString(texts.bits + " " + texts.mode) : QString());
    m_statusFile->setText(loaded ? QString::fromStdString(texts.fileName) : QString());
    m_statusRate->setText(loaded ? QString::fromStdString(texts.rate) : QString());
    m_statusTime->setText(loaded ? QString::fromStdString(texts.length) : QString());
    QString selection;
    // A selection is shown only when it is non-empty. At 48000 Hz, 96000..144000 becomes 2000 ms
    // and 3000 ms, formatted by TimeToString.
    if (loaded && m_selStart >= 0 && m_selEnd > m_selStart) {
        // The floor of 1 keeps a zero rate from dividing by zero.
        const int rate = std::max(1, m_doc.Wave().SampleRate());
        auto time = [rate](std::int32_t frames) {
            return QString::fromStdString(TimeToString(
                static_cast<std::int32_t>(static_cast<std::int64_t>(frames) * 1000 / rate), true));
        };
        selection = time(m_selStart) + " - " + time(m_selEnd);
    }
    m_statusSelection->setText(selection);
    setWindowTitle(loaded ? "Cutter - " + QString::fromStdString(texts.fileName) : QString("Cutter"));
}

void TVxCutterForm::SetControlsEnabled(bool enabled)
{
    for (QWidget* panel :
        std::initializer_list<QWidget*> { m_fullView, m_cutView, m_volume, m_locatorPanel, m_scroll })
        panel->setEnabled(enabled);
    // The speed bar is disabled only when controls are disabled during a job; with no document and
    // no job it stays usable.
    m_speedBar->setEnabled(enabled || !Busy());
}

void TVxCutterForm::UpdateEditMenu()
{
    // Every enabling flag comes from the document's menu state for the current selection and
    // screen width.
    const TCutterMenuEnabling on = CutterMenuEnabling(m_doc.MenuState(m_selStart, m_selEnd, ScreenWidth()));
    m_undo->setEnabled(on.undo);
    m_resetUndo->setEnabled(on.resetUndo);
    m_cut->setEnabled(on.cut);
    m_copy->setEnabled(on.copy);
    m_paste->setEnabled(on.paste);
    m_pasteNew->setEnabled(on.pasteAsNew);
    m_mix->setEnabled(false);
    m_delete->setEnabled(on.del);
    m_trim->setEnabled(on.trim);
    m_selectAll->setEnabled(on.selectAll);
    // While a job runs, all three menus, every File item and the speed bar are disabled. Because
    // this runs after SetControlsEnabled in DocumentOpened, its speed bar setting wins.
    const bool idle = !Busy();
    for (QMenu* menu : { m_fileMenu, m_editMenu, m_optionsMenu })
        menu->menuAction()->setEnabled(idle);
    for (QAction* action : m_fileMenu->actions())
        action->setEnabled(idle);
    m_speedBar->setEnabled(idle);
}

bool TVxCutterForm::AskSave()
{
    // Returns true when the caller may go on. Yes goes on only if the save succeeded, No goes on
    // without saving, and Cancel or closing the prompt stops.
    if (!m_doc.SaveQuestionNeeded())
        return true;
    switch (m_prompt.Ask(TPromptKind::Confirmation, kCutterSaveQuestionText, TPromptButtons::YesNoCancel)) {
    case TPromptAnswer::Yes:
        return SaveAsRegion();
    case TPromptAnswer::No:
        return true;
    default:
        return false;
    }
}

bool TVxCutterForm::SaveAsRegion()
{
    // Returns false without a document, while busy, when the file dialog is cancelled, when
    // overwriting is declined, or when saving throws.
    if (!m_doc.Loaded() || Busy())
        return false;
    const std::optional<std::string> target
        = m_prompt.SaveFileName({ "Save As Region", kRegionFilter, "cut", false });
    if (!target)
        return false;
    // When the region's target files already exist, the user must confirm overwriting them.
    if (TCutterDocument::RegionTargetsExist(*target)
        && m_prompt.Ask(TPromptKind::Confirmation, kCutterOverwriteText, TPromptButtons::YesNo)
            != TPromptAnswer::Yes)
        return false;
    try {
        m_doc.SaveAsRegion(*target);
    } catch (const std::exception& error) {
        m_prompt.ShowError(error.what());
        return false;
    }
    return true;
}

void TVxCutterForm::OpenSample(const TVxSample& sample)
{
    if (Busy())
        return;
    try {
        m_doc.OpenSample(sample);
    } catch (const std::exception& error) {
        m_prompt.ShowError(error.what());
    }
    // The loop button is set from the sample after the open attempt, whether or not it threw.
    m_loop->setChecked(sample.Looped());
}

bool TVxCutterForm::OpenFile(const std::string& fileName)
{
    return OpenDocument([&] { m_doc.OpenFile(fileName); });
}

bool TVxCutterForm::OpenRegion(const std::string& fileName)
{
    return OpenDocument([&] { m_doc.OpenRegion(fileName); });
}

bool TVxCutterForm::OpenDocument(const std::function<void()>& open)
{
    // Opening is refused during a job and when the user declines to continue past the save
    // question.
    if (Busy() || !AskSave())
        return false;
    try {
        open();
    } catch (const std::exception& error) {
        m_prompt.ShowError(error.what());
        return false;
    }
    return true;
}

// ---- commands ----------------------------------------------------------------------------------

void TVxCutterForm::Command(const std::function<void()>& command)
{
    // Every command goes through this gate, which refuses to run while busy and shows any
    // exception as an error.
    if (Busy())
        return;
    try {
        command();
    } catch (const std::exception& error) {
        m_prompt.ShowError(error.what());
        return;
    }
    // A command that started a document job leaves the form busy, so the gauge and job timer
    // start; commands that finish at once skip this.
    if (Busy())
        StartJobGauge();
}

void TVxCutterForm::StartJobGauge()
{
    m_gaugeCaption->setText(QString::fromStdString(m_doc.Caption()));
    m_gauge->setValue(0);
    for (QWidget* part : std::initializer_list<QWidget*> { m_gaugeCaption, m_gauge, m_cancel })
        part->show();
    UpdateEditMenu();
    // From here on JobTick advances the job every kJobInterval milliseconds.
    m_jobTimer->start();
}

void TVxCutterForm::JobTick()
{
    if (m_buildingPeaks)
        return; // the job is applying its result: the views build their peaks
    // Step returns true once the job has ended, whether it finished, failed or was cancelled.
    const bool ended = m_doc.Step(kJobStepBytes);
    m_gaugeCaption->setText(QString::fromStdString(m_doc.Caption()));
    m_gauge->setValue(m_doc.Progress());
    if (ended)
        JobEnded();
}

void TVxCutterForm::JobEnded()
{
    m_jobTimer->stop();
    for (QWidget* part : std::initializer_list<QWidget*> { m_gaugeCaption, m_gauge, m_cancel })
        part->hide();
    // A failure is reported only when the window is not closing, so a cancel-and-close shows no
    // error.
    if (m_doc.LastOutcome() == TCutterRenderJob::TOutcome::Failed && !m_closeRequested)
        m_prompt.ShowError(m_doc.LastError());
    UpdateEditMenu();
    // Carries out a close that reject deferred because the job was running.
    if (m_closeRequested) {
        m_closeRequested = false;
        close();
    }
}

void TVxCutterForm::OpenWaveClick(bool mpeg)
{
    if (Busy())
        return;
    const std::optional<std::string> name = m_prompt.OpenFileName(
        { mpeg ? "Open Mpeg File" : "Open Wave File", mpeg ? kMpegFilter : kWaveFilter, "", false });
    // Picking the file that is already open does nothing.
    if (!name || m_doc.IsCurrentFile(*name))
        return;
    OpenFile(*name);
}

void TVxCutterForm::OpenRegionClick()
{
    if (Busy())
        return;
    const std::optional<std::string> name
        = m_prompt.OpenFileName({ "Open Region", kRegionFilter, "", false });
    if (name)
        OpenRegion(*name);
}

void TVxCutterForm::ExportFileClick()
{
    if (Busy() || !m_doc.Loaded())
        return;
    const std::optional<std::string> target
        = m_prompt.SaveFileName({ "Export File", kWaveFilter, "wav", true });
    if (target)
        Command([&] { m_doc.StartExportFile(*target); });
}

void TVxCutterForm::ExportSelectionClick()
{
    // Exporting needs a non-empty selection.
    if (Busy() || m_selStart < 0 || m_selEnd <= m_selStart)
        return;
    const std::optional<std::string> target
        = m_prompt.SaveFileName({ "Export Selection", kSelectionFilter, "wav", true });
    if (target)
        Command([&] { m_doc.StartExportSelection(*target, m_selStart, m_selEnd); });
}

void TVxCutterForm::UndoClick()
{
    if (Busy())
        return;
    // With an empty undo stack, an information prompt replaces the undo.
    if (m_doc.UndoStack().Empty()) {
        m_prompt.Ask(TPromptKind::Information, kCutterNoUndoText, TPromptButtons::Ok);
        return;
    }
    Command([this] { m_doc.Undo(); });
}

void TVxCutterForm::ResetUndoClick()
{
    Command([this] { m_doc.ResetUndo(); });
    // Refreshed here because Command updates the menu only when a job starts.
    UpdateEditMenu();
}

void TVxCutterForm::SetSelection(std::int32_t s, std::int32_t e)
{
    TVxWaveEditor& cutter = m_cutView->Editor();
    // The cut view decides the stored selection; its SelStart and SelEnd are copied into the form
    // and mirrored to the full view. Passing -1, -1 clears it.
    cutter.SetSelection(s, e);
    m_selStart = cutter.SelStart();
    m_selEnd = cutter.SelEnd();
    m_fullView->Editor().SetSelection(m_selStart, m_selEnd);
    UpdateStatus();
    UpdateEditMenu();
}

void TVxCutterForm::SelectAllClick()
{
    if (Busy() || !m_doc.Loaded())
        return;
    SetSelection(0, m_doc.DataSize());
}

void TVxCutterForm::SkipSelectionClick()
{
    Command([this] { m_doc.SkipSelection(m_selStart, m_selEnd); });
}

void TVxCutterForm::ZoomSelectionClick()
{
    // Only a non-empty selection changes the range.
    if (m_selStart >= 0 && m_selEnd > m_selStart)
        m_cutView->Editor().SetDisplayRange(m_selStart, m_selEnd);
}

void TVxCutterForm::SetShowGrid(bool show)
{
    m_fullView->Editor().SetShowGrid(show);
    m_cutView->Editor().SetShowGrid(show);
    m_locatorPanel->Panel().SetShowGrid(show);
}

void TVxCutterForm::SetSnapToGrid(bool snap)
{
    m_fullView->Editor().SetSnapToGrid(snap);
    m_cutView->Editor().SetSnapToGrid(snap);
    m_locatorPanel->Panel().SetSnapToGrid(snap);
}

void TVxCutterForm::SetSpikes(bool spikes)
{
    // Switches both wave views between the spike and the line drawing kind.
    const TVxWaveEditKind kind = spikes ? TVxWaveEditKind::ekSpikes : TVxWaveEditKind::ekLines;
    m_fullView->Editor().SetKind(kind);
    m_cutView->Editor().SetKind(kind);
}

void TVxCutterForm::Zoom(double factor)
{
    TVxWaveEditor& editor = m_cutView->Editor();
    const std::int64_t min = editor.DispMinX();
    const std::int64_t max = editor.DispMaxX();
    const std::int64_t middle = (min + max) / 2;
    const std::int64_t half
        = std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(max - min) * factor / 2));
    const std::int64_t size = m_doc.DataSize();
    editor.SetDisplayRange(static_cast<std::int32_t>(std::clamp<std::int64_t>(middle - half, 0, size)),
        static_cast<std::int32_t>(std::clamp<std::int64_t>(middle + half, 0, size)));
}

void TVxCutterForm::ScrollTo(int first)
{
    TVxWaveEditor& editor = m_cutView->Editor();
    // Keeps the page width. A page of 10000 scrolled to 5000 shows 5000..15000.
    const std::int32_t page = editor.DispMaxX() - editor.DispMinX();
    editor.SetDisplayRange(first, first + page);
}

bool TVxCutterForm::eventFilter(QObject* watched, QEvent* event)
{
    // The Edit menu's Del would otherwise take the key from the panel and delete audio.
    if (watched == m_volume && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Accepting the override lets Delete reach the volume view as an ordinary key press.
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TVxCutterForm::reject()
{
    // Qt routes both Escape and window closing to reject. Closes that JobEnded and DocumentOpened
    // trigger later come back here idle, so the save question still runs.
    if (m_buildingPeaks) {
        // The views are loading: stop the peak build and close once they have let go.
        m_cancelPeaks = true;
        m_closeRequested = true;
        return;
    }
    if (Busy()) {
        // The job ends at its next step; JobEnded closes the window then.
        m_closeRequested = true;
        m_doc.Cancel();
        return;
    }
    // Asks about unsaved changes before closing; Cancel keeps the window open.
    if (!AskSave())
        return;
    m_player->Close();
    QDialog::reject();
}

// ---- pop-ups -----------------------------------------------------------------------------------

void TVxCutterForm::SelectionPopup(QPoint at)
{
    if (Busy())
        return;
    // Refreshes the main Edit actions first, so the pop-up's copies take their current enabling.
    UpdateEditMenu();
    const TCutterMenuEnabling on = CutterMenuEnabling(m_doc.MenuState(m_selStart, m_selEnd, ScreenWidth()));
    QMenu menu(this);
    QAction* skip = menu.addAction("Skip Selection", this, [this] { SkipSelectionClick(); });
    skip->setObjectName("SkipSelection");
    skip->setCheckable(true);
    skip->setChecked(on.skipChecked);
    skip->setEnabled(on.skipSelection);
    menu.addAction("Zoom Selection", this, [this] { ZoomSelectionClick(); })->setObjectName("menZoom");
    QAction* play = menu.addAction("Play Selection", this, &TVxCutterForm::PlaySelectionClick);
    play->setObjectName("PlaySelection");
    play->setEnabled(m_selStart >= 0 && m_selEnd > m_selStart);
    menu.addAction("Export Selection...", this, [this] { ExportSelectionClick(); })
        ->setObjectName("ExportSelection");
    QMenu* edit = menu.addMenu("Edit");
    edit->menuAction()->setObjectName("menEdit2");
    // The pop-up's Edit submenu mirrors each main action under its name plus "2" and forwards
    // triggers to it. Only Paste differs.
    for (QAction* item : { m_cut, m_copy, m_paste, m_mix, m_delete, m_trim }) {
        QAction* copy = edit->addAction(item->text());
        copy->setObjectName(item->objectName() + "2");
        copy->setEnabled(item->isEnabled());
        if (item == m_paste) // the pop-up pastes at the selection's start
            connect(copy, &QAction::triggered, this,
                [this] { Command([this] { m_doc.StartPaste(std::max(0, m_selStart)); }); });
        else
            connect(copy, &QAction::triggered, item, &QAction::trigger);
    }
    RunPopupMenu(menu, at);
}

void TVxCutterForm::MarkerPopup(QPoint at, int marker, int value)
{
    if (Busy() || !m_doc.Loaded())
        return;
    // During playback a right click adds a marker at the clicked position at once, without a menu.
    if (m_player->Playing()) {
        QuickAddMarker(value);
        return;
    }
    QMenu menu(this);
    menu.addAction("Add Marker...", this, [this, value] { AddMarkerClick(value); })
        ->setObjectName("AddMarker1");
    QAction* edit = menu.addAction("Edit Marker...", this, [this, marker] { EditMarkerClick(marker); });
    edit->setObjectName("EditMarker1");
    edit->setEnabled(marker >= 0);
    QAction* remove = menu.addAction(
        "Delete Marker", this, [this, marker] { Command([&] { m_doc.DeleteMarker(marker); }); });
    remove->setObjectName("DeleteMarker1");
    remove->setEnabled(marker >= 0);
    menu.addAction("Find Marker...", this, [this] { FindMarkerClick(); })->setObjectName("FindMarker1");
    menu.addSeparator();
    // A and B are set with the cut view's frames per pixel as the document's scale.
    menu.addAction(
            "Set A Marker", this, [this] { Command([this] { m_doc.SetStartMarker(SamplesPerPixel()); }); })
        ->setObjectName("SetAMarker1");
    menu.addAction(
            "Set B Marker", this, [this] { Command([this] { m_doc.SetEndMarker(SamplesPerPixel()); }); })
        ->setObjectName("SetBMarker1");
    RunPopupMenu(menu, at);
}

void TVxCutterForm::EnvelopePopup(QPoint at, int x, int y)
{
    if (Busy() || !m_doc.Loaded())
        return;
    TVxEnvelopeView& view = m_volume->View();
    QMenu menu(this);
    menu.setObjectName("VolumePopup");
    // The menu items act at the view coordinates of the right click.
    menu.addAction("New", this, [&view, x, y] { view.NewPoint(x, y); });
    menu.addAction("Delete", this, [&view, x, y] { view.DeleteAt(x, y); });
    menu.addAction("Reset", this, [&view] { view.Reset(); });
    menu.addAction("Clear", this, [&view] { view.Clear(); });
    menu.addAction("Scale Up", this, [&view] { view.ScaleUp(); });
    menu.addAction("Scale Down", this, [&view] { view.ScaleDown(); });
    RunPopupMenu(menu, at);
}

void TVxCutterForm::AddMarkerClick(std::int32_t position)
{
    if (Busy() || !m_doc.Loaded())
        return;
    // Index -1 opens the editor for a new marker, clamped to 0..DataSize.
    TCutMarkerEditor editor(m_doc, -1, std::clamp(position, 0, m_doc.DataSize()), this);
    RunMarkerEditor(editor);
}

void TVxCutterForm::EditMarkerClick(int index)
{
    // Out-of-range indexes, including -1 from the pop-up, are ignored; the editor starts at the
    // locator.
    if (Busy() || index < 0 || index >= m_doc.Markers().Count())
        return;
    TCutMarkerEditor editor(m_doc, index, m_doc.Locator(), this);
    RunMarkerEditor(editor);
}

void TVxCutterForm::FindMarkerClick()
{
    // The find form is created once and kept; its edit and busy hooks call back into this form.
    if (!m_findMarker) {
        m_findMarker = std::make_unique<TCutFindMarkerForm>(m_doc, *m_player, this);
        m_findMarker->OnEdit = [this](std::int32_t marker) { EditMarkerClick(marker); };
        m_findMarker->IsBusy = [this] { return Busy(); };
    }
    m_findMarker->Show();
}

void TVxCutterForm::QuickAddMarker(std::int32_t position)
{
    // Rejects positions outside 0..DataSize and positions already taken by a marker.
    if (position < 0 || position > m_doc.DataSize() || !m_doc.Markers().IsFreePosition(position))
        return;
    TVxMarker marker;
    marker.Name = "Marker";
    marker.Offset = position;
    marker.Visible = true;
    marker.Color = kMarkerColor;
    Command([&] { m_doc.AddMarker(marker); });
}

// ---- playback -----------------------------------------------------------------------------------

void TVxCutterForm::PlayClick()
{
    // The player gets the busy state, so it can decide what to do during a job.
    m_player->Play(Busy());
}

void TVxCutterForm::StopClick()
{
    // Stop is ignored while a job runs.
    if (!Busy())
        m_player->Stop();
}

void TVxCutterForm::LoopClick(bool on)
{
    m_player->SetLooping(on);
}

void TVxCutterForm::PlaySelectionClick()
{
    m_player->PlaySelection(m_selStart, m_selEnd, Busy());
}

void TVxCutterForm::PlayTick()
{
    m_player->UpdatePosition();
    ShowLevels();
}

void TVxCutterForm::ShowLevels()
{
    const TVxLevelReading levels = m_player->Connector().Levels().Take();
    const bool playing = m_player->Playing() && levels.channels > 0;
    m_leftMeter->setValue(playing ? levels.channel[0].peak : 0);
    // A mono reading shows channel 0 on both meters; both read zero when the player is not playing
    // or reports no channels.
    m_rightMeter->setValue(playing ? levels.channel[levels.channels > 1 ? 1 : 0].peak : 0);
}

} // namespace vx
