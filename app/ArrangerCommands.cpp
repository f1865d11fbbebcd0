// The arrangement commands of the main window: the pop-up menus of the track strips and the track
// headers with the commands behind them, the find dialogs, the Cutter opened on a sample, the
// sample manager and the comments window. Part of TArrangerForm (ArrangerForm.h); the commands
// themselves, where they need no window, are in SampleCommands.h.

#include "app/ArrangerForm.h"
#include "app/ArrangerPanel.h"
#include "app/CommentsForm.h"
#include "app/DigitalMixerForm.h"
#include "app/FindForms.h"
#include "app/MarkerPanel.h"
#include "app/QtSupport.h"
#include "app/SampleCommands.h"
#include "app/SampleManagerForm.h"
#include "app/SamplePropsForm.h"
#include "app/SplitForm.h"
#include "app/TrackArea.h"
#include "app/TrackHeader.h"
#include "app/TrackPropsForm.h"
#include "cutter/Cutter.h"
#include "cutter/CutterDocument.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <optional>

namespace vx {
namespace {

// KeepCutterAudio asks this before anything is written. Any answer but Yes hands back a default
// hand-back, and the sample keeps its own file.
constexpr const char* kKeepCutterAudioText
    = "The edited audio is no longer the sample's own file.\nSave it as a new wave file for the sample ?";
// OpenCutter shows this in the status line when SettleEditedSample reports true, after the edit
// has already been applied and the track invalidated.
constexpr const char* kCutterShortenedText = "The edited sample now ends where the next sample starts";

} // namespace

// ---- the track strips' pop-up menus --------------------------------------------------------------

void TArrangerForm::ShowTrackMenu(QPoint globalPosition, int track, int sample)
{
    // While peaks are being built or a merge runs (m_busy is not None), a right click on a strip
    // opens no menu at all.
    if (m_busy != TBusyWork::None)
        return;
    TVxArranger& arranger = m_session->Arranger();
    QMenu menu(this);
    // The edit-mode action is the same object as the one in the Options menu and the tool bar, so
    // ticking it here switches edit mode everywhere.
    menu.addAction(m_editMode);
    // A negative sample means the click hit empty track space. On a sample, edit mode picks the
    // envelope commands over the sample commands.
    if (sample < 0)
        AddTrackSpaceMenuItems(menu, track);
    else if (!arranger.EditMode())
        AddSampleMenuItems(menu, arranger.Track(track).Sample(sample));
    else
        AddEnvelopeMenuItems(menu, track, arranger.Track(track).Sample(sample), globalPosition);
    // RunPopupMenu defaults to QMenu::exec, which blocks until the menu closes. The commands'
    // lambdas therefore fire inside this call, while `menu` and the arranger still exist.
    RunPopupMenu(menu, globalPosition);
}

// Each command captures raw pointers to the arranger and the clicked sample, never references to
// locals. Every action goes through AddMenuCommand, so after it runs the panel redraws and the
// mixer syncs.
void TArrangerForm::AddSampleMenuItems(QMenu& menu, TVxSample& sample)
{
    // The commands run after this returns, while the menu is shown: they hold pointers.
    TVxArranger* arranger = &m_session->Arranger();
    TVxSample* target = &sample;
    const TVxWavePanel& track = *sample.Track();
    // This wrapper only forwards to AddMenuCommand. Its sole purpose is to shorten the many calls
    // below.
    const auto command = [this, &menu](const char* caption, bool enabled, std::function<void()> run) {
        return AddMenuCommand(menu, caption, enabled, std::move(run));
    };
    // The tick is read now from the clicked sample through the switch's getter. Triggering hands
    // the arranger, the clicked sample and the switch to ToggleSamples, whose own rules decide
    // which samples change.
    const auto toggle = [&](const char* caption, bool enabled, TVxSampleSwitch which) {
        QAction* action = command(
            caption, enabled, [arranger, target, which] { ToggleSamples(*arranger, *target, which); });
        action->setCheckable(true);
        action->setChecked((sample.*which.get)());
        return action;
    };
    // Wave display can only be switched where the track draws wave forms and the sample's file is
    // present.
    QAction* waveForm = toggle("&Wave Display", track.WaveForm() && !sample.IsMissing(), kWaveFormSwitch);
    // This second slot was connected after the one AddMenuCommand made, and Qt calls slots in
    // connection order. ShowWaveForms therefore sees the samples after ToggleSamples has switched
    // them.
    connect(waveForm, &QAction::triggered, this,
        [this, arranger, target] { ShowWaveForms(AffectedSamples(*arranger, target)); });
    toggle("&Frozen", true, kFrozenSwitch);
    // On a muted track the per-sample mute is disabled.
    toggle("&Muted", !track.Muted(), kMutedSwitch);
    menu.addSeparator();
    // A group needs at least two selected samples.
    command("&Build Group", SelectedSamples(*arranger).size() > 1, [arranger] { BuildGroup(*arranger); });
    // GroupIndex 0 means the sample is in no group. The index is copied now, so the command
    // dissolves the group as it was when the menu opened.
    command("Dissolve &Group", sample.GroupIndex() > 0,
        [arranger, group = sample.GroupIndex()] { DissolveGroup(*arranger, group); });
    // The duplicate is not placed here. The view hangs it on the pointer, and a later click on a
    // track places it.
    command("&Duplicate", true, [this, target] {
        m_panel->View().AddSampleObject(*target);
        SetHint("Click on a track to place the sample (Esc: cancel)");
    });
    // Remove acts on the whole selection, not only on the sample under the mouse.
    command("&Remove", true, [this] { RemoveSelectedSamples(); });
    // CanSplit judges the locator against this sample. SplitAtLocator then asks for the details
    // and does the split.
    command("&Split", CanSplit(sample, arranger->Locator()), [this, target] { SplitAtLocator(*target); });
    AddMergeMenu(menu);
    // Looping acts on the sample under the mouse only.
    QAction* looped
        = command("&Looped", sample.Cuts().Count() == 0, [target] { target->SetLooped(!target->Looped()); });
    // Looping is only offered for a sample that has no cuts.
    looped->setCheckable(true);
    looped->setChecked(sample.Looped());
    menu.addSeparator();
    command("&Properties", true, [this, target] { SampleProperties(*target); });
    command("Open Cutter...", !sample.IsMissing(), [this, target] { OpenCutter(*target); });
}

// Every pop-up command goes through here. The triggered slot runs the command, redraws the panel
// and, if the mixer window exists, syncs it. The action is returned so that callers can make it
// checkable or connect more slots.
QAction* TArrangerForm::AddMenuCommand(
    QMenu& menu, const char* caption, bool enabled, std::function<void()> run)
{
    QAction* action = menu.addAction(caption);
    action->setEnabled(enabled);
    // The std::function is moved into the slot, so it lives as long as the connection, which ends
    // when the menu and its actions are destroyed.
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
        run();
        m_panel->Redraw();
        if (m_mixerWindow)
            m_mixerWindow->Sync();
    });
    return action;
}

// Everything the commands need about the pointer is taken at menu time: the time value under it
// and the envelope point it hit. Moving the mouse while the menu is open changes neither.
void TArrangerForm::AddEnvelopeMenuItems(QMenu& menu, int track, TVxSample& sample, QPoint globalPosition)
{
    // The commands run after this returns, while the menu is shown: they hold pointers.
    TVxArrangerView* view = &m_panel->View();
    TVxSample* target = &sample;
    // HitAt and the view's pixel mapping work in track-area coordinates, so the global menu
    // position is mapped into that widget first.
    const QPoint at = m_panel->Tracks().mapFromGlobal(globalPosition);
    const std::int32_t value = view->View().PixelToValue(at.x());
    // envelopePoint is negative when no point lies under the pointer. That value decides whether
    // New or Delete is offered.
    const std::int32_t point = m_panel->Tracks().HitAt(at).envelopePoint;
    AddMenuCommand(menu, "&Select All", true, [view, target] { view->SelectAllEnvelopePoints(*target); });
    // New is offered only away from existing points, and the point goes at the time under the
    // pointer.
    AddMenuCommand(menu, "&New", point < 0,
        [view, track, target, value] { view->NewEnvelopePoint(track, *target, value); });
    // Delete also works with no point hit, as long as points of this sample are selected. In that
    // case the negative hit index is passed on to DeleteEnvelopePoints unchanged.
    AddMenuCommand(menu, "&Delete", point >= 0 || view->HasSelectedEnvelopePoints(sample),
        [view, track, target, point] { view->DeleteEnvelopePoints(track, *target, point); });
    AddMenuCommand(menu, "&Reset", true, [view, track, target] { view->ResetEnvelope(track, *target); });
    AddMenuCommand(menu, "&Clear", true, [view, track, target] { view->ClearEnvelope(track, *target); });
    AddMenuCommand(menu, "&Properties", true, [this, target] { SampleProperties(*target); });
}

// The commands for empty track space, where no sample is under the mouse.
void TArrangerForm::AddTrackSpaceMenuItems(QMenu& menu, int track)
{
    TVxArranger* arranger = &m_session->Arranger();
    const auto command = [this, &menu](const char* caption, bool enabled, std::function<void()> run) {
        AddMenuCommand(menu, caption, enabled, std::move(run));
    };
    command("&Select All", arranger->SampleCount() > 0, [arranger] { arranger->SelectAll(true); });
    command("&Remove Selected", !SelectedSamples(*arranger).empty(), [this] { RemoveSelectedSamples(); });
    // The File menu's Add Sample action is re-triggered, so the same file dialog, rate check and
    // placing hint run.
    command("&Add Sample", true, [this] { m_addSample->trigger(); });
    command("&Find Sample", arranger->SampleCount() > 0, [this, track] { FindSample(track); });
    command("Find &Track", true, [this, track] { FindTrack(track); });
    AddMergeMenu(menu);
    // Properties in empty space opens the project preferences, not the track's properties.
    command("&Properties", true, [this] { PreferencesClick(); });
}

// The sub-menu shows the File menu's merge actions themselves; addActions shares them without
// taking ownership. It is disabled in edit mode, just as m_mergeMenu is.
void TArrangerForm::AddMergeMenu(QMenu& menu)
{
    QMenu* merge = menu.addMenu("&Merge");
    merge->setEnabled(!m_session->Arranger().EditMode());
    merge->addActions(m_mergeMenu->actions());
}

// Only samples that show wave forms and whose display data CheckDisplayData accepts are linked at
// once. The others are left for Refresh.
void TArrangerForm::ShowWaveForms(const std::vector<TVxSample*>& samples)
{
    for (TVxSample* sample : samples)
        if (sample->WaveForm() && sample->CheckDisplayData())
            sample->LinkDisplayData();
    Refresh(); // builds the display data of the samples left pending
}

// RemoveQuestion returns an empty text when there is nothing to remove, and then no question is
// asked. Only Yes removes; No and Cancel both keep the samples.
void TArrangerForm::RemoveSelectedSamples()
{
    TVxArranger& arranger = m_session->Arranger();
    const std::string question = RemoveQuestion(SelectedSamples(arranger));
    if (question.empty())
        return;
    if (m_prompt.Ask(TPromptKind::Confirmation, question, TPromptButtons::YesNoCancel) != TPromptAnswer::Yes)
        return;
    arranger.RemoveSelected();
    m_panel->Redraw();
}

void TArrangerForm::SplitAtLocator(TVxSample& sample)
{
    TVxArranger& arranger = m_session->Arranger();
    const std::int32_t locator = arranger.Locator();
    // The split form shows where the locator lies inside the sample, as the distance from
    // StartTime converted by SamplesToMs. A locator before the start gives a negative offset.
    TSplitForm form(sample.Title(), arranger.SamplesToMs(locator - sample.StartTime()), this);
    if (RunSplitForm(form) != QDialog::Accepted)
        return;
    // SplitSample reports EmptyPart when the split point lies at either end. The panel is redrawn
    // whatever the outcome.
    if (SplitSample(arranger, sample, locator, form.Request()) == TVxSplitOutcome::EmptyPart)
        ShowMessage("A split at the start or the end of a sample would leave an empty part");
    m_panel->Redraw();
}

// A cancelled form returns before the redraw. An EVxWaveError, from building the form or from
// applying its values, goes to the status line and still reaches the redraw.
void TArrangerForm::SampleProperties(TVxSample& sample)
{
    try {
        TSamplePropsForm form(sample, m_session->Arranger(), this);
        if (RunSamplePropsForm(form) != QDialog::Accepted)
            return;
        ApplySampleProperties(sample, form.Edited(), form.Looped());
    } catch (const EVxWaveError& error) {
        ShowMessage(error.what());
    }
    m_panel->Redraw();
}

// ---- the track header's pop-up menu --------------------------------------------------------------

void TArrangerForm::ShowTrackHeaderMenu(QPoint globalPosition, int track)
{
    // The header menu follows the same rule as the strips: no menu during busy work.
    if (m_busy != TBusyWork::None)
        return;
    TVxArranger* arranger = &m_session->Arranger();
    QMenu menu(this);
    menu.addAction(m_editMode);
    // The commands run after this returns, while the menu is shown.
    const auto command = [this](QMenu& in, const char* caption, bool enabled, std::function<void()> run) {
        return AddMenuCommand(in, caption, enabled, std::move(run));
    };
    // Each toggle is a getter and setter member-pointer pair. The tick is read when the menu is
    // built, and triggering flips whatever value the track has at that moment.
    const auto toggle
        = [&](const char* caption, bool (TVxArranger::*get)(int) const, void (TVxArranger::*set)(int, bool)) {
              QAction* action = command(menu, caption, true,
                  [arranger, track, get, set] { (arranger->*set)(track, !(arranger->*get)(track)); });
              action->setCheckable(true);
              action->setChecked((arranger->*get)(track));
          };
    toggle("&Wave Display", &TVxArranger::TrackWaveForm, &TVxArranger::SetTrackWaveForm);
    toggle("&Volume Curve", &TVxArranger::TrackVolumeCurve, &TVxArranger::SetTrackVolumeCurve);
    toggle("&Muted", &TVxArranger::TrackMuted, &TVxArranger::SetTrackMuted);
    toggle("&Solo", &TVxArranger::TrackSolo, &TVxArranger::SetTrackSolo);
    menu.addSeparator();
    command(menu, "&Find Track", true, [this, track] { FindTrack(track); });
    QMenu* samples = menu.addMenu("&Samples");
    // Whether the track has samples is read once. It enables the whole Samples sub-menu apart from
    // Remove's extra rule.
    const bool any = arranger->Track(track).SampleCount() > 0;
    command(*samples, "&Find", any, [this, track] { FindSample(track); });
    // Selection is only added here. Samples on other tracks keep their current selection.
    command(*samples, "&Select", any, [arranger, track] {
        TVxWavePanel& strip = arranger->Track(track);
        for (std::int32_t i = 0; i < strip.SampleCount(); ++i)
            strip.Sample(i).SetSelected(true);
    });
    // Freeze only sets the flag. It never unfreezes a sample.
    command(*samples, "&Freeze", any, [arranger, track] {
        TVxWavePanel& strip = arranger->Track(track);
        for (std::int32_t i = 0; i < strip.SampleCount(); ++i)
            strip.Sample(i).SetFreezed(true);
    });
    // A playing track keeps its samples until it stops.
    command(*samples, "&Remove", any && !arranger->Track(track).InPlayback(),
        [this, track] { RemoveTrackSamples(track); });
    menu.addSeparator();
    command(menu, "&Properties", true, [this, track] { TrackProperties(track); });
    RunPopupMenu(menu, globalPosition);
}

// ---- the Cutter ---------------------------------------------------------------------------------------

void TArrangerForm::OpenCutter(TVxSample& sample)
{
    // Peak building that runs goes first: the Cutter opens when it has ended.
    if (m_busy == TBusyWork::Peaks) {
        // Only the latest request is remembered. PeaksFinished clears the pointer and opens the
        // Cutter later, provided the arrangement still holds this sample.
        m_cutterAfterPeaks = &sample;
        return;
    }
    // The Cutter hands new lists to the sample: not while the engine reads them.
    if (!HistoryAvailable() || sample.IsMissing() || !sample.Track())
        return;
    TVxArranger& arranger = m_session->Arranger();
    // What the Cutter hands back is one step of its own.
    m_session->History().Commit(arranger);
    // The sample's extent before editing is kept. Together with its new end it bounds the range to
    // invalidate, and the old length is what SettleEditedSample compares against.
    const std::int32_t from = sample.StartTime();
    const std::int32_t to = sample.EndTime();
    const std::int32_t length = sample.Length();
    TVxCutterForm cutter(m_prompt, this);
    // The test captures the arranger by reference. It stays valid because the Cutter form lives
    // only until this function returns.
    cutter.Document().SetFileInUseTest(
        [&arranger](const std::string& file) { return arranger.UsesFile(file); });
    cutter.OpenSample(sample);
    // A Cutter that could not load the sample (it said why) has nothing to hand back.
    if (!cutter.Document().Loaded())
        return;
    RunCutterForm(cutter);
    TCutterHandBack handBack = cutter.Document().HandBack(sample);
    // AskSaveOrDiscard means the edits now describe a file other than the sample's own.
    // KeepCutterAudio turns that into a saved file or nothing.
    if (handBack.action == TCutterHandBack::TAction::AskSaveOrDiscard)
        handBack = KeepCutterAudio(cutter.Document());
    if (handBack.action == TCutterHandBack::TAction::Nothing)
        return;
    try {
        // If applying fails, the error is shown and the function returns. The track is then
        // neither invalidated nor committed.
        ApplyHandBack(handBack, sample);
    } catch (const EVxError& error) {
        m_prompt.ShowError(error.what());
        return;
    }
    if (SettleEditedSample(sample, length))
        ShowMessage(kCutterShortenedText);
    // The track's index is found by comparing addresses. The range runs from the old start to the
    // later of the old and new ends; for example, an end of 1000 shortened to 800 invalidates up
    // to 1000.
    for (int t = 0; t < arranger.NumTracks(); ++t)
        if (&arranger.Track(t) == sample.Track())
            arranger.InvalidateTrack(t, from, std::max(to, sample.EndTime()));
    m_panel->Redraw();
    // Commit returns true only when it recorded a change. Only then are the title and the sample
    // manager updated.
    if (m_session->History().Commit(arranger))
        ArrangementChanged();
    Refresh(); // a new file wants its peak file
}

// The edits describe another file than the sample's (a destructive edit made a new one, or
// another file was opened): the sample takes it only as a permanent wave the user names.
TCutterHandBack TArrangerForm::KeepCutterAudio(TCutterDocument& document)
{
    if (m_prompt.Ask(TPromptKind::Confirmation, kKeepCutterAudioText, TPromptButtons::YesNo)
        != TPromptAnswer::Yes)
        return {};
    // AskWaveTarget has already refused any file the arrangement uses, so the save never
    // overwrites a sample's audio.
    while (const std::optional<std::string> target = AskWaveTarget()) {
        try {
            return document.SaveForHandBack(*target);
        } catch (const EVxError& error) {
            m_prompt.ShowError(error.what());
        }
    }
    return {};
}

void TArrangerForm::FindTrack(int current)
{
    TFindTrackForm form(m_session->Arranger(), current, this);
    // The view scrolls only for an accepted dialog with a real choice. A negative ChosenTrack
    // means none was picked.
    if (RunFindTrackForm(form) == QDialog::Accepted && form.ChosenTrack() >= 0)
        ScrollToTrack(form.ChosenTrack());
}

void TArrangerForm::FindSample(int current)
{
    TFindSampleForm form(m_session->Arranger(), current, this);
    if (RunFindSampleForm(form) != QDialog::Accepted)
        return;
    // An accepted dialog with no chosen sample does nothing.
    if (const std::optional<TVxFoundSample> chosen = form.ChosenSample())
        GoToSample(chosen->track, chosen->index);
}

// The locator goes to the sample's start, which the view keeps in sight, and its track is shown.
void TArrangerForm::GoToSample(int track, std::int32_t index)
{
    const std::int32_t start = m_session->Arranger().Track(track).Sample(index).StartTime();
    TMarkerPanel& panel = m_panel->LocatorPanel();
    // The view is scrolled with UserDrag tracking before the locator moves, so the sample's start
    // is in sight when the locator arrives there.
    m_panel->View().TrackPosition(
        panel.width(), panel.Mapping().ValueToPixel(start), start, TVxTracking::UserDrag);
    SetLocator(start);
    ScrollToTrack(track);
}

void TArrangerForm::Comments()
{
    // The window is created once and kept. Opening it again shows the same window with its text.
    if (!m_comments)
        m_comments = std::make_unique<TCommentsForm>(this);
    m_comments->show();
    m_comments->raise();
}

void TArrangerForm::CollectCommentsSettings(TVxWindowSettings& settings)
{
    // Visible is always written. Geometry and text are written only if the window exists, so
    // without one the settings keep whatever they held.
    settings.Visible = m_comments && m_comments->isVisible();
    if (!m_comments)
        return;
    settings.Left = m_comments->x();
    settings.Top = m_comments->y();
    settings.Width = m_comments->width();
    settings.Height = m_comments->height();
    settings.Text = m_comments->Text();
}

// The text goes into the window whether it is shown or not: it is the project's until saved.
void TArrangerForm::ApplyCommentsSettings(const TVxWindowSettings& settings)
{
    // A window is made only when it must show or has text to hold. A hidden, empty comment creates
    // nothing.
    if (!m_comments && (settings.Visible || !settings.Text.empty()))
        m_comments = std::make_unique<TCommentsForm>(this);
    if (!m_comments)
        return;
    m_comments->SetText(settings.Text);
    // A stored size of zero keeps the window's own geometry.
    if (settings.Width > 0 && settings.Height > 0)
        m_comments->setGeometry(settings.Left, settings.Top, settings.Width, settings.Height);
    m_comments->setVisible(settings.Visible);
}

void TArrangerForm::SampleManager()
{
    // The window and its callback are made once. Bind runs on every call because the session may
    // have replaced the arranger since.
    if (!m_sampleManager) {
        m_sampleManager = std::make_unique<TSampleManagerForm>(this);
        // Choosing a sample in the manager moves the locator there and scrolls to its track,
        // exactly as Find Sample does.
        m_sampleManager->OnSampleChosen = [this](int track, std::int32_t index) { GoToSample(track, index); };
    }
    m_sampleManager->Bind(&m_session->Arranger());
    m_sampleManager->show();
    m_sampleManager->raise();
}

// The track becomes the first one shown, as many tracks shown as before; near the last track the
// view stops at the end rather than show fewer.
void TArrangerForm::ScrollToTrack(int track)
{
    TVxArrangerView& view = m_panel->View();
    // For example, with 20 tracks and a view showing 0..8 (shown = 8), track 15 clamps to max(0,
    // 20-1-8) = 11, giving range 11..19. With only 5 tracks, first becomes 0.
    const int shown = view.DispMaxY() - view.DispMinY();
    const int first = std::clamp(track, 0, std::max(0, m_session->Arranger().NumTracks() - 1 - shown));
    view.SetDisplayRangeY(first, first + shown);
}

void TArrangerForm::RemoveTrackSamples(int track)
{
    TVxWavePanel& strip = m_session->Arranger().Track(track);
    // Pointers to every sample on the strip are gathered only to build the question. ClearSamples
    // then removes them all at once.
    std::vector<const TVxSample*> samples;
    for (std::int32_t i = 0; i < strip.SampleCount(); ++i)
        samples.push_back(&strip.Sample(i));
    const std::string question = RemoveQuestion(samples);
    if (question.empty())
        return;
    if (m_prompt.Ask(TPromptKind::Confirmation, question, TPromptButtons::YesNoCancel) != TPromptAnswer::Yes)
        return;
    strip.ClearSamples();
}

void TArrangerForm::TrackProperties(int track)
{
    // The form starts from the track's current properties. They are written back only when the
    // form is accepted.
    TTrackPropsForm form(TrackProps(m_session->Arranger(), track), this);
    if (RunTrackPropsForm(form) != QDialog::Accepted)
        return;
    ApplyTrackProps(m_session->Arranger(), track, form.Props());
}

} // namespace vx
