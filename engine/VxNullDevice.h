#pragma once
// The null device: a sound device without hardware, paced by the steady clock (optionally faster
// than real time). What tests and headless machines play to and record from. An output may write
// what it plays from its buffers to a wave file; an input hears silence, a sine or a wave file.
//
// Its clock thread stands in for the hardware: every few milliseconds it moves the frames that are
// due through the shared queue core (VxDeviceQueue.h), exactly as a driver's callback does, and
// then does what the hardware would (writing the capture, reading the source file) outside it.
// Zeros an output plays for lack of buffers (an underrun) are not written to the capture. An input's
// source advances only while it records: a file source is heard from its start.

#include "engine/VxAudioDevice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx {

struct TVxWaveIOInfo;

/// One open null device.
class TVxNullDevice final : public TVxAudioDevice {
public:
    /// Frames the clock thread moves at most in one go.
    static constexpr std::uint32_t kChunkFrames = 4096;
    /// How often the clock thread wakes.
    static constexpr std::chrono::milliseconds kTick { 5 };

    /// Opens the capture or source file and starts the clock. kDevCaptureFailed or
    /// kDevSourceFailed when the file cannot be used; kDevBadFormat for formats it does not take.
    static TVxDeviceResult Create(TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format,
        const TVxNullDeviceOptions& options, std::unique_ptr<TVxAudioDevice>& device);
    ~TVxNullDevice() override;

private:
    TVxNullDevice(TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format,
        const TVxNullDeviceOptions& options);
    TVxDeviceResult OpenFiles();
    TVxDeviceResult CloseStream() noexcept override;
    void Run() noexcept;
    void MoveFrames(std::uint32_t frames) noexcept;
    void FillSource(std::uint32_t bytes) noexcept;

    TVxNullDeviceOptions m_options;
    std::vector<std::uint8_t> m_scratch;
    std::unique_ptr<TVxWaveIOInfo> m_file; // capture (output) or source (input)
    bool m_sourceEnded = false;
    /// Source audio at the front of m_scratch that was taken from the source but not recorded (a
    /// stop came between): it is recorded first when recording goes on, so the source moves on
    /// only by what was recorded.
    std::uint32_t m_sourceHeld = 0;
    double m_phase = 0.0;
    std::atomic<bool> m_fileFailed { false };

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    std::thread m_thread;
};

/// The null driver: one output and one input device (number 0, also the default).
class TVxNullDriver final : public TVxAudioDriver {
public:
    explicit TVxNullDriver(TVxNullDeviceOptions options = {});

    /// Settings for the devices opened from now on.
    TVxNullDeviceOptions& Options() noexcept { return m_options; }

    std::string Name() const override { return "null"; }
    int DeviceCount(TVxDeviceDirection direction) override;
    TVxDeviceResult GetCaps(TVxDeviceDirection direction, TVxDeviceId id, TVxDeviceCaps& caps) override;
    /// PCM with 8 or 16 bits, 1 or 2 channels, 1000 .. 192000 Hz.
    TVxDeviceResult QueryFormat(
        TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format) override;
    TVxDeviceResult Open(TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format,
        std::unique_ptr<TVxAudioDevice>& device) override;

private:
    TVxNullDeviceOptions m_options;
};

} // namespace vx
