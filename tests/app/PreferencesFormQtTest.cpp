// The preferences: the record read from the main window's objects, the dialog showing and editing
// it (slider and spin button of a row following each other), and the record written back. The
// values expected are worked out from the units: 32 KB steps of 4096-byte buffers, bias steps of
// 512 bytes (128 frames of 16-bit stereo), minutes of 60 × 44100 frames.

#include "app/PreferencesForm.h"
#include "arranger/VxArrang.h"
#include "engine/VxNullDevice.h"
#include "engine/VxRingBf.h"
#include "engine/VxWavIn.h"
#include "engine/VxWavOut.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace vx {
namespace {

// Frames per second at the 44100 Hz rate every wave here uses.
constexpr std::int32_t kSecond = 44100;
constexpr std::int32_t kMinute = 60 * kSecond;

/// Three devices per direction, named after their number; opens nothing.
class ThreeDevicesDriver final : public TVxAudioDriver {
public:
    std::string Name() const override { return "three"; }
    int DeviceCount(TVxDeviceDirection) override { return 3; }
    TVxDeviceResult GetCaps(TVxDeviceDirection direction, TVxDeviceId id, TVxDeviceCaps& caps) override
    {
        // Ids below kMapperId or from 3 up are rejected; kMapperId itself passes and is named
        // after its number like the rest.
        if (id < kMapperId || id >= 3)
            return kDevBadDeviceId;
        caps.name = (direction == TVxDeviceDirection::Output ? "out " : "in ") + std::to_string(id);
        caps.formats = kFormatAll;
        caps.channels = 2;
        return kDevOk;
    }
    TVxDeviceResult QueryFormat(TVxDeviceDirection, TVxDeviceId, const TVxWaveFormat&) override
    {
        return kDevOk;
    }
    TVxDeviceResult Open(
        TVxDeviceDirection, TVxDeviceId, const TVxWaveFormat&, std::unique_ptr<TVxAudioDevice>&) override
    {
        // Opening always fails, so no test here can start audio.
        return kDevError;
    }
};

class Preferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both directions share the driver and start on the default device with 32 buffers of 4096
        // bytes, which the defaults test reads as 4 steps.
        for (TVxWaveDevice* device :
            { static_cast<TVxWaveDevice*>(&waveOut), static_cast<TVxWaveDevice*>(&waveIn) }) {
            device->SetDriver(driver);
            device->SetDeviceID(kMapperId);
            device->SetBufferSize(4096);
            device->SetNumBuffers(32);
        }
        // 64 ring buffers of 4096 bytes give 256 KB, the default 8 preload steps.
        for (TVxRingBuffer* ring : { &playRing, &recordRing }) {
            ring->SetBufferSize(4096);
            ring->SetNumBuffers(64);
        }
        // Ten minutes is the time line the default record expects.
        arranger.SetRangeMaxX(10 * kMinute);
    }

    // The braced list fills TPreferenceTargets in order, so the pointers must keep this sequence.
    TPreferenceTargets Targets()
    {
        return { &arranger, &waveOut, &waveIn, &playRing, &recordRing, &playInterpolate, &recordInterpolate,
            &playBias, &recordBias };
    }

    std::string Wave(const std::string& name, std::int32_t frames)
    {
        const std::string path = dir.File(name);
        // Writes frames × 4 bytes of silence as 16-bit stereo at 44100 Hz.
        test::WriteBytes(
            path, test::SimpleWave(16, 2, 44100, test::Bytes(static_cast<std::size_t>(frames) * 4, 0)));
        return path;
    }
    void Place(int track, std::int32_t start, const std::string& file)
    {
        TVxSample& work = arranger.PrepareSample(file);
        work.SetStartTime(start);
        // A failed ASSERT here returns only from this helper; the calling test goes on.
        ASSERT_NE(arranger.InsertSample(work, track), nullptr);
    }

    test::TempDir dir;
    std::shared_ptr<TVxAudioDriver> driver = std::make_shared<ThreeDevicesDriver>();
    TVxArranger arranger { 4 };
    TVxWaveOut waveOut;
    TVxWaveIn waveIn;
    TVxRingBuffer playRing;
    TVxRingBuffer recordRing;
    bool playInterpolate = false;
    bool recordInterpolate = false;
    // The biases are held in frames; the record shows them in steps of 128.
    std::int32_t playBias = 0;
    std::int32_t recordBias = 0;
};

TEST_F(Preferences, TheRecordShowsTheObjectsInTheUsersUnits)
{
    // 25 minutes 30 seconds reads as 25, because part of a minute is dropped.
    arranger.SetRangeMaxX(25 * kMinute + 30 * kSecond);
    arranger.SetNumTracks(7);
    waveOut.SetDeviceID(2);
    waveIn.SetDeviceID(kMapperId);
    waveOut.SetNumBuffers(80); // 80 × 4096 bytes = 320 KB = 10 steps
    playRing.SetNumBuffers(200); // 200 × 4096 = 800 KB = 25 steps
    playInterpolate = true;
    // 647 frames divided by 128 gives 5 steps; the remaining 7 frames are dropped.
    playBias = 5 * 128 + 7; // a part of a step is dropped
    recordBias = -3 * 128;

    const TPreferences shown = ReadPreferences(Targets());
    EXPECT_EQ(shown.arrangerMinutes, 25);
    EXPECT_EQ(shown.tracks, 7);
    EXPECT_EQ(shown.playDevice, 2);
    EXPECT_EQ(shown.recordDevice, kMapperId);
    EXPECT_EQ(shown.bufferSteps, 10);
    EXPECT_EQ(shown.preloadSteps, 25);
    EXPECT_TRUE(shown.playInterpolate);
    EXPECT_FALSE(shown.recordInterpolate);
    EXPECT_EQ(shown.playBias, 5);
    EXPECT_EQ(shown.recordBias, -3);
}

TEST_F(Preferences, TheDefaultsShowTheDefaultRows)
{
    // 4096 × 32 device buffers are "128 Kb" (4 steps), 4096 × 64 ring buffers 256 KB (8 steps).
    EXPECT_EQ(ReadPreferences(Targets()), TPreferences {});
}

TEST_F(Preferences, WritingBackChangesDevicesBuffersAndPositions)
{
    const TPreferences before = ReadPreferences(Targets());
    TPreferences after = before;
    after.arrangerMinutes = 12;
    after.tracks = 6;
    after.playDevice = 1;
    after.recordDevice = 2;
    after.bufferSteps = 10;
    after.preloadSteps = 25;
    after.playInterpolate = true;
    after.recordInterpolate = true;
    after.playBias = 5;
    after.recordBias = -64;
    TPreferenceTargets targets = Targets();
    // Handing over the record as first read lets rows the user left alone be skipped, as the next
    // test shows for the time line and track count.
    WritePreferences(before, after, targets);

    EXPECT_EQ(arranger.RangeMaxX(), 12 * kMinute);
    EXPECT_EQ(arranger.NumTracks(), 6);
    EXPECT_EQ(waveOut.DeviceID(), 1);
    EXPECT_EQ(waveIn.DeviceID(), 2);
    // 10 steps of 32 KB in 4096-byte buffers: 80; 25 steps: 200.
    EXPECT_EQ(waveOut.NumBuffers(), 80);
    EXPECT_EQ(waveIn.NumBuffers(), 80);
    EXPECT_EQ(playRing.NumBuffers(), 200);
    EXPECT_EQ(recordRing.NumBuffers(), 200);
    EXPECT_TRUE(playInterpolate);
    EXPECT_TRUE(recordInterpolate);
    // Steps go back as frames: 5 × 128 and −64 × 128.
    EXPECT_EQ(playBias, 5 * 128);
    EXPECT_EQ(recordBias, -64 * 128);
    // Reading back after writing gives the written record unchanged.
    EXPECT_EQ(ReadPreferences(Targets()), after);
}

TEST_F(Preferences, AnUnchangedTimeLineAndTrackCountAreLeftAsTheyAre)
{
    // Ten and a half minutes show as 10; confirming 10 must not cut the time line.
    arranger.SetRangeMaxX(10 * kMinute + 30 * kSecond);
    const TPreferences before = ReadPreferences(Targets());
    ASSERT_EQ(before.arrangerMinutes, 10);
    TPreferenceTargets targets = Targets();
    // Writing 10 would shrink the time line to exactly 10 minutes; equal before and after records
    // leave it at 10.5.
    WritePreferences(before, before, targets);
    EXPECT_EQ(arranger.RangeMaxX(), 10 * kMinute + 30 * kSecond);
    EXPECT_EQ(arranger.NumTracks(), 4);
}

TEST_F(Preferences, TheLastSampleSetsTheSmallestTimeLineAndTrackCount)
{
    struct TCase {
        std::int32_t end; // frames
        int track;
        int minutes;
        int tracks;
    };
    const TCase cases[] = {
        { 12 * kMinute, 2, 12, 3 }, // exactly 12 minutes: + 0.4999 rounds to 12
        { 12 * kMinute + 18 * kSecond, 3, 13, 4 }, // 12.3 minutes: 12.7999 rounds to 13
        { 12 * kMinute + kSecond / 10, 0, 13, 2 }, // any part of a minute gives the whole minute
        { 20 * kSecond, 0, 1, 2 }, // at least one minute, at least two tracks
    };
    // Each case starts from an empty arranger with a 30-minute time line, so only the one placed
    // sample sets the minimums. The minimum track count is the track index + 1, but never below 2:
    // track 2 needs 3, track 0 still needs 2.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.end);
        arranger.ClearSamples();
        arranger.SetRangeMaxX(30 * kMinute);
        // Starting the 10-second wave 10 seconds early makes it end exactly at `end`.
        Place(c.track, c.end - 10 * kSecond, Wave("w.wav", 10 * kSecond));
        const TPreferenceChoices choices = PreferenceChoices(Targets());
        EXPECT_EQ(choices.minMinutes, c.minutes);
        EXPECT_EQ(choices.minTracks, c.tracks);
    }
}

TEST_F(Preferences, TheDeviceListsOfferTheDefaultDeviceThenEachDevice)
{
    const TPreferenceChoices choices = PreferenceChoices(Targets());
    // The default device comes first, followed by the driver's three devices.
    ASSERT_EQ(choices.playDevices.size(), 4u);
    EXPECT_EQ(choices.playDevices[1], "out 0");
    EXPECT_EQ(choices.playDevices[3], "out 2");
    ASSERT_EQ(choices.recordDevices.size(), 4u);
    EXPECT_EQ(choices.recordDevices[2], "in 1");

    TPreferences values;
    values.playDevice = 2;
    values.recordDevice = kMapperId;
    TPreferencesForm form(values, choices);
    // A list index is the device number + 1: device 2 sits at 3 and kMapperId at 0, so choosing
    // index 1 selects device 0.
    EXPECT_EQ(form.DeviceList(TVxDeviceDirection::Output)->currentIndex(), 3);
    EXPECT_EQ(form.DeviceList(TVxDeviceDirection::Input)->currentIndex(), 0);
    form.DeviceList(TVxDeviceDirection::Input)->setCurrentIndex(1);
    EXPECT_EQ(form.Values().recordDevice, 0);
}

TEST(PreferencesDevice, ANumberTheDriverNoLongerOffersFallsBackToTheDefaultDevice)
{
    struct TCase {
        TVxDeviceId stored;
        int count;
        TVxDeviceId used;
        bool fellBack;
    };
    // Numbers from 0 to count − 1 and kMapperId are kept. Anything else falls back to kMapperId
    // with fellBack set: 3 of 3 is one past the end, and kInvalidId and negative numbers fall back
    // too.
    const TCase cases[] = {
        { kMapperId, 0, kMapperId, false },
        { 0, 1, 0, false },
        { 2, 3, 2, false },
        { 3, 3, kMapperId, true },
        { 0, 0, kMapperId, true },
        { kInvalidId, 3, kMapperId, true },
        { -7, 3, kMapperId, true },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " of " << c.count);
        const TDeviceChoice choice = AvailableDevice(c.stored, c.count);
        EXPECT_EQ(choice.id, c.used);
        EXPECT_EQ(choice.fellBack, c.fellBack);
    }
    EXPECT_EQ(DeviceFallbackNote(TVxDeviceDirection::Output, 3),
        "Playback device 3 is not available: the default device is used");
}

TEST_F(Preferences, ADeviceThatWentAwayIsShownAsTheDefaultDevice)
{
    waveOut.SetDeviceID(2);
    // The machine now has one device: the stored number 2 is no longer there.
    waveOut.SetDriver(std::make_shared<TVxNullDriver>());
    // The record shows the default device, not the stored 2.
    EXPECT_EQ(ReadPreferences(Targets()).playDevice, kMapperId);
}

TEST_F(Preferences, SliderSpinButtonAndLabelOfARowFollowEachOther)
{
    TPreferencesForm form(TPreferences {}, PreferenceChoices(Targets()));
    // 4 steps of 32 KB show as 128; 16 steps make 512 and 64 steps 2048.
    EXPECT_EQ(form.ValueLabel("buffer")->text(), "128 Kb");
    EXPECT_EQ(form.ValueLabel("preload")->text(), "256 Kb");
    form.Slider("buffer")->setValue(16);
    EXPECT_EQ(form.Spin("buffer")->value(), 16);
    EXPECT_EQ(form.ValueLabel("buffer")->text(), "512 Kb");
    // Linking works both ways: moving the spin button moves the slider, and moving the slider
    // moves the spin button.
    form.Spin("preload")->setValue(64);
    EXPECT_EQ(form.Slider("preload")->value(), 64);
    EXPECT_EQ(form.ValueLabel("preload")->text(), "2048 Kb");
    form.Spin("playBias")->setValue(-64);
    EXPECT_EQ(form.Slider("playBias")->value(), -64);
    // A bias label shows the bare step count with no unit.
    EXPECT_EQ(form.ValueLabel("playBias")->text(), "-64");
    EXPECT_EQ(form.Values().bufferSteps, 16);
    EXPECT_EQ(form.Values().preloadSteps, 64);
    EXPECT_EQ(form.Values().playBias, -64);
}

TEST_F(Preferences, TheRowsHoldTheirRangesAndMinimums)
{
    TPreferenceChoices choices = PreferenceChoices(Targets());
    choices.minMinutes = 13;
    choices.minTracks = 3;
    TPreferences values;
    values.arrangerMinutes = 10;
    values.tracks = 2;
    TPreferencesForm form(values, choices);
    // On construction the form raises values below the choices' minimums up to them.
    EXPECT_EQ(form.Values().arrangerMinutes, 13);
    EXPECT_EQ(form.Values().tracks, 3);
    // Entries out of range are clamped: minutes stop at 180, tracks at 16, buffer steps at 1, and
    // a bias of 65 is held to 64.
    form.Spin("minutes")->setValue(500);
    form.Spin("tracks")->setValue(40);
    form.Spin("buffer")->setValue(0);
    form.Spin("recordBias")->setValue(65);
    const TPreferences shown = form.Values();
    EXPECT_EQ(shown.arrangerMinutes, 180);
    EXPECT_EQ(shown.tracks, 16);
    EXPECT_EQ(shown.bufferSteps, 1);
    EXPECT_EQ(shown.recordBias, 64);
}

TEST_F(Preferences, TheDialogShowsAndGivesBackEveryRow)
{
    TPreferences values;
    values.arrangerMinutes = 33;
    values.tracks = 9;
    values.playDevice = 0;
    values.recordDevice = 2;
    values.bufferSteps = 3;
    values.preloadSteps = 40;
    values.playInterpolate = true;
    values.recordBias = 17;
    TPreferencesForm form(values, PreferenceChoices(Targets()));
    // Every field set here comes back unchanged from the widgets.
    EXPECT_EQ(form.Values(), values);
    EXPECT_EQ(form.windowTitle(), "Preferences");
}

} // namespace
} // namespace vx
