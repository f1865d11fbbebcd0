// Recording and the preferences in the main window on the offscreen platform. The input is the
// null driver playing a wave file of pseudo-random audio; the user's answers come from a scripted
// prompt and the dialogs are run by the tests. The checks look at the arrangement, the chain's
// objects and the files.

#include "app/ArrangerForm.h"
#include "app/ArrangerPanel.h"
#include "app/PreferencesForm.h"
#include "app/RecordForm.h"
#include "app/Recorder.h"
#include "app/Transport.h"
#include "engine/VxNullDevice.h"
#include "tests/app/ScriptedPrompt.h"
#include "tests/support/NoDevicesDriver.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace vx {
namespace {

using A = TPromptAnswer;
using test::Bytes;
// Builds a full TArrangerForm for each test and shows it on the offscreen platform. Its recorder's
// input is a null driver that reads eight seconds of generated audio at ten times real time, and
// the tests call the form's click handlers directly. Dialogs are replaced through the form's
// RunRecordForm and RunPreferences hooks, which receive the real dialog to set values on and
// return its result. File names and answers come from the ScriptedPrompt, whose asked and dialogs
// lists record what the form showed. QTest::qWaitFor keeps Qt events flowing while the input
// pushes bytes. TearDown scripts a No for whatever closing the window asks, then closes and
// destroys the form.
constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;
constexpr std::int64_t kSecondBytes = std::int64_t { kRate } * kFrameBytes;
// Every wait gives up after ten seconds.
constexpr int kPatienceMs = 10000;
// The message the prompt must record when a chosen file is already in the arrangement; one test
// counts how often it appears.
constexpr const char* kFileUsedText = "This file is used in the arrangement, please choose another filename";

class RecordingWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Eight seconds of input: 8 × 176400 = 1,411,200 bytes.
        m_input.resize(static_cast<std::size_t>(8 * kSecondBytes));
        std::uint32_t state = 777;
        for (std::uint8_t& byte : m_input) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        const std::string input = dir.File("input.wav");
        test::WriteBytes(input, test::SimpleWave(16, 2, kRate, m_input));
        // The form's settings file lies in the temporary folder, and all its questions go to the
        // scripted prompt.
        form = std::make_unique<TArrangerForm>(prompt, dir.File("tapedeck.ini"));
        form->resize(1200, 800);
        form->show();
        // Handles the events from showing the window before a test touches it.
        QApplication::processEvents();
        TVxNullDeviceOptions options;
        options.source = TVxNullDeviceOptions::TSource::File;
        options.inputFile = input;
        options.speed = 10;
        options.waitForBuffers = true;
        // Set after the form is built, so it replaces whatever driver the form's recorder started
        // with.
        WaveIn().SetDriver(std::make_shared<TVxNullDriver>(options));
        // By default the recording window is accepted unchanged, so RecordClick goes on to the
        // file question.
        form->RunRecordForm = [](TRecordForm&) { return int(QDialog::Accepted); };
    }
    void TearDown() override
    {
        prompt.answers = { A::No };
        form->close();
        form.reset();
    }

    TVxArranger& Arranger() { return form->Session().Arranger(); }
    TVxWaveIn& WaveIn() { return form->Recorder().WaveIn(); }
    QAction* Button(const char* caption)
    {
        // Finds an action by its caption on the "Transport" toolbar; the tests dereference the
        // result, so a caption that is not found crashes the test.
        for (QAction* action : form->findChild<QToolBar*>("Transport")->actions())
            if (action->text() == caption)
                return action;
        return nullptr;
    }
    bool OptionsMenuEnabled()
    {
        // The caption is matched with its ampersand, exactly as the menu bar holds it.
        for (QAction* top : form->menuBar()->actions())
            if (top->text() == "&Options")
                return top->isEnabled();
        return false;
    }
    std::vector<std::string> Files() { return test::FileNamesIn(dir.Path()); }

    /// Lets the input push `bytes` more.
    void RecordMore(std::int64_t bytes)
    {
        const std::int64_t until = WaveIn().RecordedBytes() + bytes;
        // Counted from the current total, so calls add up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return WaveIn().RecordedBytes() >= until; }, kPatienceMs));
    }
    /// Stops the take and waits until the window has taken it back.
    void Stop()
    {
        form->StopClick();
        // Waits only until Recording turns false, which is when the window has finished taking
        // back the take.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Recorder().Recording(); }, kPatienceMs));
    }
    /// Arms a take into `target` (the file question answered with it), records about a second of
    /// input after releasing the pause and stops.
    void RecordTake(const std::string& target)
    {
        // The next file question is answered with target.
        prompt.files = { target };
        form->RecordClick();
        // On failure, the last text the prompt was given is printed, which is normally the error
        // that was told.
        ASSERT_TRUE(form->Recorder().Recording()) << (prompt.asked.empty() ? "" : prompt.asked.back());
        RecordMore(kSecondBytes / 4);
        form->PauseClick();
        // A second of input after the release, so the take is at least 176400 bytes.
        RecordMore(kSecondBytes);
        Stop();
    }
    void ExpectSliceOfInput(const Bytes& take)
    {
        ASSERT_GE(take.size(), 16u);
        // If the take is longer than the input the loop never runs and the failure is added.
        for (std::size_t at = 0; at + take.size() <= m_input.size(); at += kFrameBytes)
            if (std::equal(take.begin(), take.end(), m_input.begin() + static_cast<std::ptrdiff_t>(at)))
                return;
        ADD_FAILURE() << "the take (" << take.size() << " bytes) is not one stretch of the input";
    }

    test::Watchdog watchdog;
    test::TempDir dir;
    test::ScriptedPrompt prompt;
    std::unique_ptr<TArrangerForm> form;
    Bytes m_input;
};

TEST_F(RecordingWindow, ATakeFromTheInputIsDroppedAsANewSample)
{
    // Three seconds in frames: 3 × 44100 = 132300.
    Arranger().SetLocator(3 * kRate);
    const std::string target = dir.File("take.wav");
    prompt.files = { target };
    form->RecordClick();
    ASSERT_TRUE(form->Recorder().Recording());
    // Exactly one file question was asked, with the wave filter.
    EXPECT_EQ(prompt.dialogs, (std::vector<std::string> { "Wave-Files(*.wav)|*.wav" }));
    EXPECT_TRUE(Button("Pause")->isChecked()) << "an armed take waits for the pause";
    EXPECT_TRUE(Button("Record")->isChecked());
    EXPECT_EQ(form->StatusWord(), "REC");
    EXPECT_FALSE(OptionsMenuEnabled());
    RecordMore(kSecondBytes / 4);
    // While armed the locator stays put; after the release (below) it has to pass its start.
    EXPECT_EQ(Arranger().Locator(), 3 * kRate) << "the locator moved while armed";

    form->PauseClick();
    EXPECT_FALSE(Button("Pause")->isChecked());
    RecordMore(kSecondBytes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Arranger().Locator() > 3 * kRate; }, kPatienceMs))
        << "the locator did not follow the take";
    Stop();

    // After Stop the locator is back where the take began.
    EXPECT_EQ(Arranger().Locator(), 3 * kRate) << "the locator did not return";
    EXPECT_EQ(form->StatusWord(), "");
    EXPECT_FALSE(Button("Record")->isChecked());
    EXPECT_FALSE(Button("Pause")->isChecked());
    EXPECT_TRUE(OptionsMenuEnabled());
    TVxArrangerView& view = form->Panel().View();
    // The finished take is left on the mouse, ready to be dropped as a new sample.
    ASSERT_TRUE(view.Dragging()) << "the take is not on the mouse";
    ASSERT_NE(view.DraggedSample(), nullptr);
    // Compared as paths, so differences in separators do not fail the check.
    EXPECT_EQ(std::filesystem::path(view.DraggedSample()->FileName()), std::filesystem::path(target));
    const Bytes take = test::ReadWaveAudio(target);
    EXPECT_GE(static_cast<std::int64_t>(take.size()), kSecondBytes);
    ExpectSliceOfInput(take);
    EXPECT_EQ(Files(), (std::vector<std::string> { "input.wav", "take.wav" }));
}

TEST_F(RecordingWindow, MonitoringOnAndOffThenCancelLeavesTheTakeAndTheFormat)
{
    const std::string target = dir.File("take.wav");
    // A first take provides both a target file and a record format to compare against.
    RecordTake(target);
    // Drops the take from the mouse so the next RecordClick starts from an idle view.
    form->Panel().View().CancelDrag();
    const Bytes take = test::ReadBytes(target);
    const std::vector<std::string> files = Files();
    const TVxWaveFormat format = form->RecordFormat();

    bool monitored = false;
    form->RunRecordForm = [&](TRecordForm& dialog) {
        // The chooser picks 8-bit mono at 22050 Hz, so Cancel has a changed format to throw away.
        dialog.Chooser = [](TVxFormatChoice& choice) {
            choice.format = BuildPCMFormat(8, 1, 22050);
            return 0;
        };
        dialog.ChooseFormat();
        dialog.MonitorBox()->click();
        monitored = form->Recorder().Monitoring();
        // Input flows only while monitoring is on, so this RecordMore waits on monitoring itself.
        RecordMore(kSecondBytes / 4);
        dialog.MonitorBox()->click();
        EXPECT_FALSE(form->Recorder().Monitoring());
        return int(QDialog::Rejected);
    };
    prompt.files = { target };
    form->RecordClick();
    EXPECT_TRUE(monitored);
    EXPECT_FALSE(form->Recorder().Recording());
    EXPECT_FALSE(WaveIn().IsOpen());
    // Neither the monitoring nor the cancel touched the earlier take or the folder.
    EXPECT_EQ(test::ReadBytes(target), take);
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(form->RecordFormat(), format) << "Cancel changed the record format";
    // The one queued file name is still unused, so a rejected window asked no file question.
    EXPECT_EQ(prompt.files.size(), 1u) << "a cancelled recording window asked for a file";
}

TEST_F(RecordingWindow, ATakeThatNeverLeftPauseKeepsTheOldFileAndOffersNothing)
{
    const std::string target = dir.File("take.wav");
    // An old target of 400 bytes, all 9, must be left exactly as it was.
    const Bytes old = test::SimpleWave(16, 2, kRate, Bytes(400, 9));
    test::WriteBytes(target, old);
    prompt.files = { target };
    form->RecordClick();
    ASSERT_TRUE(form->Recorder().Recording());
    RecordMore(kSecondBytes / 2);
    Stop();
    EXPECT_EQ(test::ReadBytes(target), old);
    // A take with no frames puts nothing on the mouse.
    EXPECT_FALSE(form->Panel().View().Dragging());
    EXPECT_EQ(Files(), (std::vector<std::string> { "input.wav", "take.wav" }));
}

TEST_F(RecordingWindow, AFileTheArrangementUsesIsRefusedAndAskedAgain)
{
    const std::string used = dir.File("used.wav");
    // One second of audio, all bytes 1, placed on track 0 at time 0 so the arrangement uses the
    // file.
    test::WriteBytes(used, test::SimpleWave(16, 2, kRate, Bytes(kSecondBytes, 1)));
    TVxSample& work = Arranger().PrepareSample(used);
    work.SetStartTime(0);
    ASSERT_NE(Arranger().InsertSample(work, 0), nullptr);
    const std::string link = dir.File("link.wav");
    // A symlink to the used file; it is refused as well, so the check goes by the file it reaches
    // and not just by its name.
    std::filesystem::create_symlink(used, link);
    const Bytes usedBytes = test::ReadBytes(used);

    // The first two answers are refused and the form asks again, so the third name is armed.
    prompt.files = { used, link, dir.File("other.wav") };
    form->RecordClick();
    ASSERT_TRUE(form->Recorder().Recording());
    EXPECT_EQ(form->Recorder().Target(), dir.File("other.wav"));
    // The refusal message was shown once for each refused name, and three file dialogs were opened
    // in all.
    EXPECT_EQ(std::count(prompt.asked.begin(), prompt.asked.end(), kFileUsedText), 2);
    EXPECT_EQ(prompt.dialogs.size(), 3u);
    form->PauseClick();
    RecordMore(kSecondBytes / 4);
    Stop();
    // The used file is not touched by the take that went to other.wav.
    EXPECT_EQ(test::ReadBytes(used), usedBytes);
}

TEST_F(RecordingWindow, ACancelledFileQuestionArmsNothing)
{
    // nullopt answers the file question as cancelled.
    prompt.files = { std::nullopt };
    form->RecordClick();
    EXPECT_FALSE(form->Recorder().Recording());
    EXPECT_FALSE(Button("Record")->isChecked());
    EXPECT_FALSE(WaveIn().IsOpen());
}

TEST_F(RecordingWindow, AFailedDeviceOpenLeavesRecordingFalse)
{
    // Replaces the input with a driver that has no devices, so opening the device fails after the
    // file question.
    WaveIn().SetDriver(std::make_shared<test::NoDevicesDriver>());
    const std::string target = dir.File("take.wav");
    prompt.files = { target };
    form->RecordClick();
    EXPECT_FALSE(form->Recorder().Recording());
    EXPECT_FALSE(Button("Record")->isChecked());
    EXPECT_FALSE(Button("Pause")->isChecked());
    EXPECT_EQ(form->StatusWord(), "");
    EXPECT_TRUE(OptionsMenuEnabled());
    // The one question asked is the failure message.
    EXPECT_EQ(prompt.asked.size(), 1u) << "the failure was not told";
    EXPECT_FALSE(std::filesystem::exists(target));
    // No take file is created when the device does not open.
    EXPECT_EQ(Files(), (std::vector<std::string> { "input.wav" }));
}

TEST_F(RecordingWindow, SpaceWhileRecordingDoesNothing)
{
    prompt.files = { dir.File("take.wav") };
    form->RecordClick();
    ASSERT_TRUE(form->Recorder().Recording());
    form->PauseClick();
    // Space does not start playback while recording; Play stays unchecked and disabled.
    QTest::keyClick(form.get(), Qt::Key_Space);
    EXPECT_TRUE(form->Recorder().Recording());
    EXPECT_FALSE(Button("Play")->isChecked());
    EXPECT_FALSE(Button("Play")->isEnabled());
    Stop();
}

TEST_F(RecordingWindow, TheRecordButtonWhileRecordingActsAsPause)
{
    prompt.files = { dir.File("take.wav") };
    form->RecordClick();
    ASSERT_TRUE(form->Recorder().Recording());
    ASSERT_FALSE(form->Recorder().Passing());
    // While recording, each Record click flips Passing, and Record stays checked.
    form->RecordClick();
    EXPECT_TRUE(form->Recorder().Passing());
    EXPECT_TRUE(Button("Record")->isChecked());
    form->RecordClick();
    EXPECT_FALSE(form->Recorder().Passing());
    EXPECT_TRUE(form->Recorder().Recording());
    Stop();
}

TEST_F(RecordingWindow, StopWhileIdleRewindsTheLocator)
{
    Arranger().SetLocator(5 * kRate);
    // Stop while idle puts the locator back to 0.
    form->StopClick();
    EXPECT_EQ(Arranger().Locator(), 0);
}

TEST_F(RecordingWindow, ThePreferencesChangeDevicesBuffersAndPositionsOnlyOnOk)
{
    struct TCase {
        int answer;
        TVxDeviceId device;
        int deviceBuffers;
        std::int32_t ringBuffers;
        bool interpolate;
        std::int32_t playBias;
        std::int32_t recordBias;
    };
    // Ten steps of 32 KB in 4096-byte buffers are 80 buffers, 25 steps 200; a bias step of
    // 16-bit stereo is 512 bytes, 128 frames.
    const TCase cases[] = {
        { QDialog::Rejected, kMapperId, 32, 64, false, 0, 0 },
        { QDialog::Accepted, 0, 80, 200, true, -2 * 128, 3 * 128 },
    };
    // The same dialog edits are made in both cases; only the answer decides whether they take
    // effect.
    for (const TCase& c : cases) {
        // The trace shows the answer, so a failure names the case.
        SCOPED_TRACE(c.answer);
        form->RunPreferences = [&](TPreferencesForm& dialog) {
            TPreferences values = dialog.Values();
            values.playDevice = 0;
            values.recordDevice = 0;
            values.bufferSteps = 10;
            values.preloadSteps = 25;
            values.playInterpolate = true;
            values.recordInterpolate = true;
            values.playBias = -2;
            values.recordBias = 3;
            dialog.SetValues(values);
            // The case's answer decides whether the edited values are applied.
            return c.answer;
        };
        form->PreferencesClick();
        TTransport& transport = form->Transport();
        EXPECT_EQ(transport.WaveOut().DeviceID(), c.device);
        EXPECT_EQ(WaveIn().DeviceID(), c.device);
        EXPECT_EQ(transport.WaveOut().NumBuffers(), c.deviceBuffers);
        EXPECT_EQ(WaveIn().NumBuffers(), c.deviceBuffers);
        EXPECT_EQ(transport.PlayRingBuffer().NumBuffers(), c.ringBuffers);
        EXPECT_EQ(form->Recorder().RecRingBuffer().NumBuffers(), c.ringBuffers);
        EXPECT_EQ(transport.PlayInterpolate(), c.interpolate);
        EXPECT_EQ(transport.PlayBias(), c.playBias);
        // A second preferences dialog reads back what is now stored; record bias is checked
        // through the dialog, scaled by 128 frames a step.
        form->RunPreferences = [&](TPreferencesForm& dialog) {
            EXPECT_EQ(dialog.Values().recordInterpolate, c.interpolate);
            EXPECT_EQ(dialog.Values().recordBias * 128, c.recordBias);
            EXPECT_EQ(dialog.Values().playBias * 128, c.playBias);
            return int(QDialog::Rejected);
        };
        form->PreferencesClick();
    }
}

TEST_F(RecordingWindow, TheRecordingWindowOffersRecordableFormatsAndKeepsCancelFromTheFormat)
{
    // Built directly on the form's recorder and the scripted prompt, outside RecordClick.
    TRecordForm dialog(BuildPCMFormat(16, 2, 44100), form->Recorder(), prompt);
    EXPECT_EQ(dialog.windowTitle(), "Recording Settings");
    EXPECT_FALSE(dialog.MixerButton()->isEnabled());
    EXPECT_FALSE(dialog.MixerButton()->toolTip().isEmpty());
    EXPECT_EQ(dialog.FormatText().toStdString(),
        FormatTagName(BuildPCMFormat(16, 2, 44100)) + " " + WaveFormatString(BuildPCMFormat(16, 2, 44100)));

    std::vector<TVxWaveFormat> offered;
    std::string title;
    // The fake chooser records what it was offered, checks the preselected format and picks 8-bit
    // mono at 11025 Hz.
    dialog.Chooser = [&](TVxFormatChoice& choice) {
        offered = choice.formats;
        title = choice.title;
        EXPECT_EQ(choice.format, BuildPCMFormat(16, 2, 44100)) << "the dialog's format is not preselected";
        choice.format = BuildPCMFormat(8, 1, 11025);
        return 0;
    };
    dialog.ChooseFormat();
    EXPECT_EQ(title, "Select Format");
    // Twelve formats are offered, each valid PCM at 11025, 22050 or 44100 Hz.
    ASSERT_EQ(offered.size(), 12u);
    for (const TVxWaveFormat& format : offered) {
        EXPECT_TRUE(IsValidPCMFormat(format));
        const int rate = static_cast<int>(format->nSamplesPerSec);
        EXPECT_TRUE(rate == 11025 || rate == 22050 || rate == 44100) << rate;
    }
    EXPECT_EQ(dialog.Format(), BuildPCMFormat(8, 1, 11025));
    EXPECT_EQ(dialog.FormatText().toStdString(),
        FormatTagName(BuildPCMFormat(8, 1, 11025)) + " " + WaveFormatString(BuildPCMFormat(8, 1, 11025)));

    // A cancelled choice has to leave the format chosen before it.
    dialog.Chooser = [](TVxFormatChoice&) { return kACMChooseCancelled; };
    dialog.ChooseFormat();
    EXPECT_EQ(dialog.Format(), BuildPCMFormat(8, 1, 11025)) << "a cancelled choice changed the format";
}

TEST_F(RecordingWindow, ClosingTheWindowWhileRecordingKeepsTheTake)
{
    const std::string target = dir.File("take.wav");
    prompt.files = { target };
    form->RecordClick();
    ASSERT_TRUE(form->Recorder().Recording());
    form->PauseClick();
    RecordMore(kSecondBytes / 2);
    // Whatever closing the window asks is answered No.
    prompt.answers = { A::No };
    form->close();
    // Closing ends the take and closes the device; the file keeps at least the half second
    // recorded after the release.
    EXPECT_FALSE(form->Recorder().Recording());
    EXPECT_FALSE(WaveIn().IsOpen());
    const Bytes take = test::ReadWaveAudio(target);
    EXPECT_GE(static_cast<std::int64_t>(take.size()), kSecondBytes / 2);
    ExpectSliceOfInput(take);
}

TEST_F(RecordingWindow, AFullDiskEndsTheTakeTellsItAndStillOffersWhatWasWritten)
{
    int queries = 0;
    form->Recorder().RecWaveFile().Wave().SetDiskFreeQuery(
        [&queries](const std::string&) -> std::int64_t { return ++queries > 3 ? 0 : -1; });
    const std::string target = dir.File("take.wav");
    prompt.files = { target };
    form->RecordClick();
    ASSERT_TRUE(form->Recorder().Recording());
    form->PauseClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Recorder().Recording(); }, kPatienceMs))
        << "the take did not end at the full disk";
    // The only question asked is the disk message, and afterwards the window is idle again.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_NE(prompt.asked[0].find("disk"), std::string::npos) << prompt.asked[0];
    EXPECT_TRUE(OptionsMenuEnabled());
    EXPECT_EQ(form->StatusWord(), "");
    // The part written before the disk filled is still put on the mouse as a sample.
    ASSERT_TRUE(form->Panel().View().Dragging());
    ExpectSliceOfInput(test::ReadWaveAudio(target));
}

TEST_F(RecordingWindow, AProjectsRecordingSettingsApplyAndAMissingDeviceFallsBack)
{
    struct TCase {
        int device; // as stored
        TVxDeviceId used;
        bool noted;
    };
    // Device 0 is used as stored; device 5 does not exist on the null driver, so the mapper is
    // used and the status text notes it.
    const TCase cases[] = { { 0, 0, false }, { 5, kMapperId, true } };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.device);
        const std::string project = dir.File("song.mff");
        prompt.files = { project };
        // Saves the current project to song.mff, whose file name the scripted prompt supplies.
        ASSERT_TRUE(form->Session().SaveProjectAs());
        std::string text;
        // Reads the saved file one byte per character, so the edits below keep its line endings.
        for (const std::uint8_t byte : test::ReadBytes(project))
            text += static_cast<char>(byte);
        for (const auto& [key, value] : { std::pair { "InDevice=", std::to_string(c.device) },
                 std::pair { "InBuffers=", std::string("48") },
                 std::pair { "InCache=", std::string("96") } }) {
            const std::size_t at = text.find(key);
            ASSERT_NE(at, std::string::npos) << key;
            // Replaces everything from the key to the end of its line with the key and the new
            // value.
            text.replace(at, text.find_first_of("\r\n", at) - at, key + value);
        }
        test::WriteBytes(project, Bytes(text.begin(), text.end()));
        // Opening the edited project applies its input device, input buffers and input cache to
        // the recorder.
        ASSERT_TRUE(form->OpenProjectAtStart(project));
        EXPECT_EQ(WaveIn().DeviceID(), c.used);
        EXPECT_EQ(WaveIn().NumBuffers(), 48);
        EXPECT_EQ(form->Recorder().RecRingBuffer().NumBuffers(), 96);
        // The missing-device note has to start the status text, and only in the fallback case.
        EXPECT_EQ(form->StatusText().toStdString().find("Recording device 5 is not available") == 0, c.noted)
            << form->StatusText().toStdString();
    }
}

} // namespace
} // namespace vx
