// The main window's transport: the play, stop, pause and loop buttons, the handlers of the playback
// chain's events, the position, meter and blink timers and the level meters.

#include "app/ArrangerForm.h"
#include "app/ArrangerPanel.h"
#include "app/DigitalMixerForm.h"
#include "app/FindMarkerForm.h"
#include "app/LedTime.h"
#include "app/MarkerPanel.h"
#include "app/MeterPanel.h"
#include "app/Recorder.h"
#include "app/TrackHeader.h"
#include "core/VxUtils.h"
#include "engine/VxNullDevice.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <array>
#include <utility>

namespace vx {

namespace {

constexpr int kLocatorInterval = 50;
constexpr int kPeakInterval = 30;
/// Track peaks the mix engine is asked for.
constexpr std::size_t kTrackPeaks = 64;

const QColor kPlayWord { 0x00, 0xFF, 0x00 };

} // namespace

// Falls back to the null driver only when the current driver is not already null and has no output
// and no input device. The message then shows whenever the driver ends up null, including when
// null was already chosen.
void TArrangerForm::ChooseAudioDriver()
{
    // Without any sound device the program still plays and records, through the null device.
    std::shared_ptr<TVxAudioDriver> driver = CurrentAudioDriver();
    if (driver->Name() != "null" && driver->DeviceCount(TVxDeviceDirection::Output) == 0
        && driver->DeviceCount(TVxDeviceDirection::Input) == 0) {
        driver = CreateAudioDriver(TVxDriverKind::Null);
        SetCurrentAudioDriver(driver);
    }
    if (driver->Name() == "null")
        ShowMessage("No sound card: playing and recording through the null device");
}

// The audio driver is settled before the transport is made. The transport's events are routed to
// the WaveOut handlers below. The two timers are made here but left stopped until WaveOutStart.
void TArrangerForm::BuildPlayback()
{
    ChooseAudioDriver();
    m_transport = std::make_unique<TTransport>();
    TTransport& transport = *m_transport;
    transport.OnSetLocator = [this](std::int32_t position) { SetLocator(position); };
    transport.OnPlayOpen = [this] { WaveOutOpen(); };
    transport.OnPlayStart = [this] { WaveOutStart(); };
    // Pause and restart come from the transport, so the buttons follow its state rather than the
    // other way round.
    transport.OnPlayPause = [this] { m_pause->setChecked(true); };
    transport.OnPlayRestart = [this] {
        m_pause->setChecked(false);
        m_play->setChecked(true);
    };
    transport.OnLooped = [this] { WaveOutLooped(); };
    transport.OnPlayStop = [this] { WaveOutStop(); };
    transport.OnPlayClose = [this] { WaveOutClose(); };
    transport.OnError = [this](const std::string& message) { m_prompt.ShowError(message); };

    // Stop and pause serve recording too: their buttons go to StopClick and PauseClick.
    connect(m_play, &QAction::triggered, this, [this] { BtnPlayClick(); });
    // This listens to toggled, not triggered, so a programmatic setChecked also reaches
    // BtnLoopClick; EnableControls blocks the signal when it restores the check.
    connect(m_loop, &QAction::toggled, this, [this] { BtnLoopClick(); });
    for (QAction* action : { m_play, m_stop, m_pause, m_loop })
        action->setEnabled(true);
    m_play->setToolTip("Play (Space)");

    // Precise timers keep the 50 ms locator and 30 ms meter ticks close to millisecond accuracy.
    m_locatorTimer = new QTimer(this);
    m_locatorTimer->setInterval(kLocatorInterval);
    m_locatorTimer->setTimerType(Qt::PreciseTimer);
    connect(m_locatorTimer, &QTimer::timeout, this, [this] { LocatorTimerTimer(); });
    m_peakTimer = new QTimer(this);
    m_peakTimer->setInterval(kPeakInterval);
    m_peakTimer->setTimerType(Qt::PreciseTimer);
    connect(m_peakTimer, &QTimer::timeout, this, [this] { PeakTimerTimer(); });

    // The meters go at the end of the toolbar named "Transport", after a separator.
    auto* bar = findChild<QToolBar*>("Transport");
    m_meters = new TMeterPanel(bar);
    bar->addSeparator();
    bar->addWidget(m_meters);
    // The meter panel shows either playback or recording levels, so one clip reset clears both
    // connectors.
    connect(m_meters, &TMeterPanel::clipReset, this, [this] {
        m_transport->PlayConnector().Levels().ResetClip();
        m_recorder->RecConnector().Levels().ResetClip();
    });
}

// ---- buttons ----------------------------------------------------------------------------------------------

void TArrangerForm::PlayRange(std::int32_t start, std::int32_t end, bool explicitRange)
{
    // The play button mirrors what the transport actually did: if it did not start, the button
    // stays unchecked.
    m_transport->PlayRange(start, end, explicitRange);
    m_play->setChecked(m_transport->Playing());
}

void TArrangerForm::PlayMarker(const TVxMarkerLine& line)
{
    // A region marker (End > Start) plays exactly its span. A point marker plays from Start to
    // RangeMaxX: for example, Start 1000 and End 1000 is not a region.
    const bool region = line.End > line.Start;
    PlayRange(line.Start, region ? line.End : m_session->Arranger().RangeMaxX(), true);
}

void TArrangerForm::BtnPlayClick()
{
    // Unlike PlayMarker, the start is −1 and the range is not explicit; WaveOutOpen reads the
    // start the transport took from StartPos.
    PlayRange(-1, m_session->Arranger().RangeMaxX(), false);
}

void TArrangerForm::BtnStopClick()
{
    // Idle means no timer running, no playback and the wave output closed; only then does Stop
    // rewind view, locator and time to 0. Otherwise the timers stop first, and the transport's
    // stop and close events follow through OnPlayStop and OnPlayClose.
    const bool timersRunning = m_locatorTimer->isActive() || m_peakTimer->isActive();
    if (!timersRunning && !m_transport->Playing() && !m_transport->WaveOut().IsOpen()) {
        // Stop while idle rewinds.
        KeepInView(0, false);
        SetLocator(0);
        ShowPosition(0);
        return;
    }
    SetTimers(false);
    m_transport->Stop();
}

void TArrangerForm::BtnPauseClick()
{
    m_transport->Pause();
    m_pause->setChecked(m_transport->Paused());
}

void TArrangerForm::BtnLoopClick()
{
    m_transport->SetLooping(m_loop->isChecked());
}

// ---- the chain's events -------------------------------------------------------------------------------

void TArrangerForm::WaveOutOpen()
{
    // Disabling with keepTransport true leaves the transport buttons and the track headers usable
    // during playback; only recording is switched off here.
    const std::int32_t start = m_transport->StartPos();
    KeepInView(start, false);
    ShowPosition(start);
    SetStatusWord("PLAY", kPlayWord);
    m_record->setEnabled(false);
    DisableControls(true);
}

void TArrangerForm::WaveOutStart()
{
    // The timers start when output really starts, not at open, so no position is polled before
    // samples play.
    SetTimers(true);
}

void TArrangerForm::WaveOutLooped()
{
    // On each loop pass the view and time jump back to the start position.
    KeepInView(m_transport->StartPos(), false);
    ShowPosition(m_transport->StartPos());
}

void TArrangerForm::WaveOutStop()
{
    SetTimers(false);
    // The transport has put the locator back where playback began.
    const std::int32_t locator = std::max(m_session->Arranger().Locator(), 0);
    KeepInView(locator, false);
    ShowPosition(locator);
    m_play->setChecked(false);
    m_pause->setChecked(false);
    m_loop->setEnabled(true);
    m_record->setEnabled(true);
    // Meters in the headers, the mixer window (if any) and the toolbar all fall to silence.
    m_panel->Headers().ResetPeaks();
    if (m_mixerWindow)
        m_mixerWindow->ResetPeaks();
    m_meters->ResetPeaks();
}

void TArrangerForm::WaveOutClose()
{
    SetStatusWord({}, {});
    EnableControls();
    m_meters->ResetClip();
    // A refresh asked for during playback runs once, here; exchange clears the flag before Refresh
    // runs.
    if (std::exchange(m_refreshAfterPlay, false))
        Refresh();
}

// ---- timers
// -------------------------------------------------------------------------------------------------

void TArrangerForm::SetTimers(bool on)
{
    for (QTimer* timer : { m_locatorTimer, m_peakTimer }) {
        if (on)
            timer->start();
        else
            timer->stop();
    }
}

void TArrangerForm::LocatorTimerTimer()
{
    // A tick with no position changes nothing.
    const std::optional<TPlayPosition> position = m_transport->UpdatePosition();
    if (!position)
        return;
    KeepInView(position->currentPos, true);
    // The text comparison keeps the overflow message from being set again on every 50 ms tick;
    // MessageClicked clears both the flag and the text.
    if (position->overflow && m_message->text() != kOverflowText)
        ShowMessage(kOverflowText);
    // The LEDs only: the status bar's time follows the help locator (the mixing position) already.
    ShowLEDTime(m_session->Arranger().SamplesToMs(position->currentPos));
}

void TArrangerForm::PeakTimerTimer()
{
    // Recording or monitoring takes precedence: the meters show the recorder's levels and no track
    // peaks are read.
    if (m_recorder->Recording() || m_recorder->Monitoring()) {
        m_meters->Show(m_recorder->RecConnector().Levels().Take());
        return;
    }
    if (!m_transport->Playing())
        return;
    m_meters->Show(m_transport->PlayConnector().Levels().Take());
    // The array starts zeroed and is filled for at most 64 tracks. The peaks go to the mixer
    // window while it is visible, otherwise to the headers, never to both.
    std::array<std::int32_t, kTrackPeaks> peaks {};
    m_transport->TrackPeaks(peaks);
    if (m_mixerWindow && m_mixerWindow->isVisible())
        m_mixerWindow->ShowPeaks(peaks);
    else
        m_panel->Headers().ShowPeaks(peaks);
}

// ---- display
// --------------------------------------------------------------------------------------------------

bool TArrangerForm::StatusWordLit() const
{
    // True only when a non-empty word has been set and the label shows exactly that text now.
    return !m_statusWordText.isEmpty() && m_statusWord->text() == m_statusWordText;
}

void TArrangerForm::ShowPosition(std::int32_t samples)
{
    // Negative positions clamp to 0; the LEDs and the status bar time get the same milliseconds.
    const std::int32_t ms = m_session->Arranger().SamplesToMs(std::max(samples, 0));
    ShowLEDTime(ms);
    m_statusTime->setText(QString::fromStdString(TimeToString(ms, true)));
}

void TArrangerForm::MessageClicked()
{
    m_transport->ClearOverflow();
    m_message->clear();
}

// ---- disabling and enabling
// -----------------------------------------------------------------------------------

void TArrangerForm::DisableControls(bool keepTransport)
{
    // Menus, edit mode and preferences are always disabled. With keepTransport, only the panel's
    // time-line parts go, so playback controls stay live. Without it, every transport action and
    // the whole panel are disabled.
    for (QMenu* menu : { m_fileMenu, m_optionsMenu, m_viewMenu, m_aboutMenu })
        menu->menuAction()->setEnabled(false);
    m_editMode->setEnabled(false);
    m_preferences->setEnabled(false);
    if (keepTransport) {
        m_panel->SetClientEnabled(false);
        return;
    }
    for (QAction* action : { m_record, m_loop, m_play, m_pause, m_stop })
        action->setEnabled(false);
    m_panel->setEnabled(false);
}

// Undoes both forms of DisableControls: the panel and its time-line parts are enabled separately.
void TArrangerForm::EnableControls()
{
    for (QMenu* menu : { m_fileMenu, m_optionsMenu, m_viewMenu, m_aboutMenu })
        menu->menuAction()->setEnabled(true);
    m_editMode->setEnabled(true);
    m_preferences->setEnabled(true);
    m_panel->setEnabled(true);
    m_panel->SetClientEnabled(true);
    for (QAction* action : { m_record, m_loop, m_play, m_pause, m_stop })
        action->setEnabled(true);
    {
        // Blocked signals let the checks be restored from the model and transport without calling
        // their handlers back; the inner scope drops the edit blocker before the loop one.
        const QSignalBlocker edit(m_editMode);
        m_editMode->setChecked(m_session->Arranger().EditMode());
    }
    const QSignalBlocker loop(m_loop);
    m_loop->setChecked(m_transport->Looping());
}

// ---- the digital mixer window
// ------------------------------------------------------------------------------

void TArrangerForm::DigitalMixer()
{
    // The window and its connections are made once; every call binds it again to the current
    // arranger, which may differ after a load, then shows and raises it.
    if (!m_mixerWindow) {
        m_mixerWindow = std::make_unique<TDigitalMixerForm>(this);
        m_mixerWindow->OnTrackChanged = [this](int) {
            m_panel->Headers().Sync();
            m_panel->Redraw();
        };
        m_mixerWindow->OnKey = [this](QKeyEvent* key) { return HandleKey(KeyOf(key->key())); };
        connect(m_panel.get(), &TArrangerPanel::trackChanged, this, [this] { m_mixerWindow->Sync(); });
    }
    m_mixerWindow->Bind(&m_session->Arranger());
    m_mixerWindow->show();
    m_mixerWindow->raise();
}

void TArrangerForm::CollectMixerSettings(TVxWindowSettings& settings)
{
    // Without a window, Visible is false and Left and Top keep whatever the settings held.
    settings.Visible = m_mixerWindow && m_mixerWindow->isVisible();
    if (m_mixerWindow) {
        settings.Left = m_mixerWindow->x();
        settings.Top = m_mixerWindow->y();
    }
}

void TArrangerForm::ApplyMixerSettings(const TVxWindowSettings& settings)
{
    // Showing creates the window if needed before moving it; hiding never creates one.
    if (settings.Visible) {
        DigitalMixer();
        m_mixerWindow->move(settings.Left, settings.Top);
    } else if (m_mixerWindow) {
        m_mixerWindow->hide();
    }
}

} // namespace vx
