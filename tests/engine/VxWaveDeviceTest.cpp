// The base of the wave output and input, through a small device built on it: the property rules,
// the checks before an open, where the done handler runs in each notification mode (each buffer
// once, in order) and the stop asked for from a handler, which completes on the main thread and
// takes the records nobody handled itself.

#include "engine/VxWaveDevice.h"

#include "core/VxMainThread.h"
#include "engine/VxNullDevice.h"
#include "tests/support/NoDevicesDriver.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {
namespace {

using namespace std::chrono_literals;

// The error the probe's Raise throws, so each failure can be caught through
// TextNumberOf<EProbeError> and compared by its text number.
VX_DECLARE_ERROR(EProbeError);

/// A minimal output on the base: queues its buffers once and notes what comes back.
class TProbeDevice final : public TVxWaveDevice {
public:
    TProbeDevice()
        : TVxWaveDevice(TVxDeviceDirection::Output, TVxPorts::Both, "Probe")
    {
    }
    // Closes the device when a probe is destroyed while still open; the tests also close each
    // probe themselves before it goes out of scope.
    ~TProbeDevice() override
    {
        MarkDestroying();
        CloseDevice();
    }

    void Open() override
    {
        // The checks run before anything is opened, so a refused open throws before any device,
        // notifier or buffers exist; the prefix starts ErrorText, as in "ProbeOpen:\n\rInvalid
        // wave format".
        CheckOpenable("ProbeOpen:", kWaveTextCannotPlayFormat, kWaveCannotPlayFormatText);
        OpenDevice("ProbeOpen:");
        TVxCustomSoundComponent::Open();
        // The notifier calls HandleDone for each returned buffer: on the main thread in cmWindow
        // mode and on another thread in cmThread mode, as the mode test checks.
        StartNotifier("Probe:");
        AllocateBuffers(NumBuffers(), BufferSize());
        SetState(kStateOpen);
        Fire(OnOpen);
    }
    void Start() override
    {
        // Resets the gate that Stop and HandleDone share, so a stop asked for in an earlier run
        // does not carry into this one.
        Gate().Reset();
        // Each buffer is queued once and never again, so each can come back only once: 40 records
        // in the mode test, 8 in the stop test.
        for (TVxWaveBufferBlock& buffer : Buffers()) {
            Device()->Prepare(*buffer);
            Device()->AddBuffer(*buffer);
        }
        // Started is set before the device runs, so a Stop reached from the first handlers on the
        // main thread already finds IsStarted true.
        AddState(kStateStarted);
        Device()->Start();
    }
    void Stop() override
    {
        // Off the main thread a stop is only asked for, and the message is posted only when
        // RequestStop returns true; the device work below waits for the main thread.
        if (!IsMainThread()) {
            if (Gate().RequestStop())
                PostStopMessage();
            return;
        }
        // Returns at once when not started or when RequestStop returns false; the stop test sees a
        // single OnStop however the stop was asked for.
        if (!IsStarted() || !Gate().RequestStop())
            return;
        // After the reset, the records that no handler saw are collected here: with 8 buffers and
        // a stop at the second, 2 are in done and the other 6 land in taken.
        Device()->Reset();
        TakeDone([this](const TVxDoneRecord& record) { taken.push_back(record.buffer); });
        ClearState(kStateStarted);
        ++stops;
        Fire(OnStop);
    }
    void Close() override
    {
        CloseDevice();
        FreeBuffers();
        SetState(kStateClosed);
        TVxCustomSoundComponent::Close();
        Fire(OnClose);
    }

    using TVxWaveDevice::Buffers;

    // Locks because in cmThread mode the notifier appends to done while the main thread polls this
    // count from RunUntil.
    std::size_t DoneCount()
    {
        std::lock_guard lock(mutex);
        return done.size();
    }

    std::mutex mutex; ///< guards done and threads, written by the notifier in thread mode
    std::vector<TVxWaveBuffer*> done;
    std::vector<TVxWaveBuffer*> taken; ///< records the stop took itself (main thread)
    std::vector<std::thread::id> threads;
    // When set, the handler of the second record asks for a stop from inside itself.
    bool stopInHandler = false;
    int stops = 0;

protected:
    // The base fires OnError before calling this, so a failure reaches the test as an EProbeError
    // carrying its text number; the open test counts 4 OnError calls for 4 failures.
    void Raise(int textNumber, const std::string& message) override
    {
        throw EProbeError(textNumber, message);
    }
    void HandleDone(const TVxDoneRecord& record) override
    {
        // Records the gate refuses are not noted; in the stop test no record after the second is
        // handled.
        if (!Gate().Enter())
            return;
        // The count is copied under the lock, so the check below uses the number this record
        // reached even while another thread appends.
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex);
            done.push_back(record.buffer);
            threads.push_back(std::this_thread::get_id());
            count = done.size();
        }
        if (stopInHandler && count == 2)
            Stop();
        // A true Leave also posts the stop message, which the main loop then turns into the
        // main-thread stop.
        if (Gate().Leave())
            PostStopMessage();
    }
};

class WaveDevice : public testing::Test {
protected:
    WaveDevice()
    {
        // Every test runs against the null driver, whose device 0 is named "Null output"; the
        // destructor removes it again.
        TVxNullDeviceOptions options;
        options.speed = 20.0;
        SetCurrentAudioDriver(std::make_shared<TVxNullDriver>(options));
    }
    ~WaveDevice() override { SetCurrentAudioDriver(nullptr); }

    /// A probe for 16-bit stereo 44100 Hz in `mode` with `buffers` buffers of 4096 bytes.
    static void Configure(TProbeDevice& probe, TVxCBMode mode, int buffers)
    {
        probe.SetCallBackMode(mode);
        probe.SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
        probe.SetBufferSize(4096);
        probe.SetNumBuffers(buffers);
    }

    test::Watchdog m_watchdog { 60s };
    // Handlers in cmWindow mode and posted stop messages run only while a test drives this loop
    // with RunUntil or RunFor.
    TVxMainLoop m_loop;
    TVxMainExecutorBinding m_binding { m_loop };
};

TEST_F(WaveDevice, PropertiesAreClampedAndTheDeviceNumberNamesTheProduct)
{
    TProbeDevice probe;
    EXPECT_EQ(probe.DeviceID(), 0);
    EXPECT_EQ(probe.ProductName(), "Null output");
    // Out-of-range values are clamped, not refused: 1 buffer becomes 10, 1000 become 500 and a
    // 10-byte buffer becomes 32.
    probe.SetNumBuffers(1);
    EXPECT_EQ(probe.NumBuffers(), 10);
    probe.SetNumBuffers(1000);
    EXPECT_EQ(probe.NumBuffers(), 500);
    probe.SetBufferSize(10);
    EXPECT_EQ(probe.BufferSize(), 32);
    // Device 1 does not exist on the null driver, so the number turns into kInvalidId and the name
    // into the no-device text; kMapperId is kept and names the null output again.
    probe.SetDeviceID(1);
    EXPECT_EQ(probe.DeviceID(), kInvalidId);
    EXPECT_EQ(probe.ProductName(), "No wave audio playing device found");
    probe.SetDeviceID(kMapperId);
    EXPECT_EQ(probe.DeviceID(), kMapperId);
    EXPECT_EQ(probe.ProductName(), "Null output");
}

TEST_F(WaveDevice, CallbackModeIsRefusedThroughOnErrorAndTheModeStays)
{
    TProbeDevice probe;
    probe.SetCallBackMode(TVxCBMode::cmThread);
    int errors = 0;
    probe.OnError = [&](TVxWaveDevice&) { ++errors; };
    // The refused mode goes through OnError once and leaves cmThread in place, with the
    // callback-mode text in ErrorText.
    probe.SetCallBackMode(TVxCBMode::cmCallback);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(probe.CallBackMode(), TVxCBMode::cmThread);
    EXPECT_EQ(probe.ErrorText(), kWaveCallBackModeText);
}

TEST_F(WaveDevice, OpenChecksTheDeviceTheNumberAndTheFormatInThatOrder)
{
    TProbeDevice probe;
    int errors = 0;
    probe.OnError = [&](TVxWaveDevice&) { ++errors; };
    // No format.
    EXPECT_EQ(test::TextNumberOf<EProbeError>([&] { probe.Open(); }), kWaveTextInvalidFormat);
    EXPECT_EQ(probe.ErrorText(), "ProbeOpen:\n\rInvalid wave format");
    // A format the device refuses.
    probe.SetPWaveFormat(BuildPCMFormat(24, 2, 44100));
    EXPECT_EQ(test::TextNumberOf<EProbeError>([&] { probe.Open(); }), kWaveTextCannotPlayFormat);
    EXPECT_EQ(probe.ErrorText(), "ProbeOpen:\n\rThe actual device can't play this format");
    // An invalid number.
    probe.SetDeviceID(7);
    // The refused format is still set, yet the bad number is reported, so the number is checked
    // before the format.
    EXPECT_EQ(test::TextNumberOf<EProbeError>([&] { probe.Open(); }), kWaveTextInvalidDeviceId);
    // No device at all comes first.
    probe.SetDriver(std::make_shared<test::NoDevicesDriver>());
    EXPECT_EQ(probe.ProductName(), "No wave audio playing device found");
    // Device 7 is still set, yet the missing device is reported first, and this ErrorText carries
    // no "ProbeOpen:" prefix.
    EXPECT_EQ(test::TextNumberOf<EProbeError>([&] { probe.Open(); }), kWaveTextNoPlayingDevice);
    EXPECT_EQ(probe.ErrorText(), "No wave audio playing device found");
    EXPECT_EQ(errors, 4) << "OnError fires before each failure is raised";
}

TEST_F(WaveDevice, PropertiesCannotChangeWhileOpen)
{
    TProbeDevice probe;
    probe.SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
    probe.Open();
    // Each of the four setters raises kWaveTextPropertyWhileOpen while open; after Close the same
    // kind of change is accepted.
    for (const auto& change : std::vector<std::function<void()>> { [&] { probe.SetNumBuffers(4); },
             [&] { probe.SetBufferSize(4096); }, [&] { probe.SetDeviceID(kMapperId); },
             [&] { probe.SetCallBackMode(TVxCBMode::cmThread); } })
        EXPECT_EQ(test::TextNumberOf<EProbeError>(change), kWaveTextPropertyWhileOpen);
    probe.Close();
    probe.SetNumBuffers(4);
    EXPECT_EQ(probe.NumBuffers(), 4);
}

TEST_F(WaveDevice, EachModeRunsTheDoneHandlerOnItsThreadOnceForEveryBufferInOrder)
{
    for (const TVxCBMode mode : { TVxCBMode::cmWindow, TVxCBMode::cmThread }) {
        TProbeDevice probe;
        Configure(probe, mode, 40);
        probe.Open();
        probe.Start();
        // RunUntil drives the loop that runs the cmWindow handlers; the extra 20 ms lets a stray
        // or repeated record show up before the count is checked for exactly 40.
        ASSERT_TRUE(m_loop.RunUntil([&] { return probe.DoneCount() >= 40; }, 30s));
        m_loop.RunFor(20ms);
        ASSERT_EQ(probe.done.size(), 40u);
        for (std::size_t i = 0; i < 40; ++i)
            EXPECT_EQ(probe.done[i], probe.Buffers()[i].Get()) << i;
        for (const std::thread::id id : probe.threads) {
            if (mode == TVxCBMode::cmWindow)
                EXPECT_EQ(id, std::this_thread::get_id());
            else
                EXPECT_NE(id, std::this_thread::get_id());
        }
        probe.Close();
    }
}

TEST_F(WaveDevice, AStopFromInsideAHandlerCompletesOnTheMainThreadOnce)
{
    for (const TVxCBMode mode : { TVxCBMode::cmWindow, TVxCBMode::cmThread }) {
        TProbeDevice probe;
        Configure(probe, mode, 8);
        probe.stopInHandler = true;
        std::thread::id stopThread;
        int stopEvents = 0;
        probe.OnStop = [&](TVxWaveDevice&) {
            ++stopEvents;
            stopThread = std::this_thread::get_id();
        };
        probe.Open();
        probe.Start();
        // The loop has to run for the posted stop to complete; the 50 ms afterwards leaves room
        // for a second OnStop, which must not come.
        ASSERT_TRUE(m_loop.RunUntil([&] { return stopEvents > 0; }, 30s));
        m_loop.RunFor(50ms);
        EXPECT_EQ(stopEvents, 1);
        // In both modes the stop completes on the test's thread, even in cmThread mode, where it
        // was asked for on the notifier's thread.
        EXPECT_EQ(stopThread, std::this_thread::get_id());
        EXPECT_FALSE(probe.IsStarted());
        EXPECT_EQ(probe.done.size(), 2u) << "no buffer is handled once the stop was asked for";
        // The records nobody handled wait for the stop: every buffer comes back once, in order.
        std::vector<TVxWaveBuffer*> all = probe.done;
        all.insert(all.end(), probe.taken.begin(), probe.taken.end());
        ASSERT_EQ(all.size(), probe.Buffers().size());
        for (std::size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(all[i], probe.Buffers()[i].Get()) << i;
        probe.Close();
    }
}

} // namespace
} // namespace vx
