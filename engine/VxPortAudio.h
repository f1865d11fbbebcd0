#pragma once
// The PortAudio binding of the device layer. Devices are PortAudio's devices that have channels in
// the direction asked for, numbered from 0 in PortAudio's order; kMapperId is PortAudio's default
// device of that direction.
//
// The stream always runs in 32-bit float (PortAudio's JACK host API is not safe with 16-bit samples
// on every path) through PortAudio's callback: the callback converts between the buffers' 8- or
// 16-bit PCM and float through a scratch block taken at open, and otherwise only moves bytes
// through the queue core (VxDeviceQueue.h): no lock, no allocation, no logging, no call back into
// PortAudio or the chain.
//
// Starting the library makes ALSA and JACK print what they probe on standard error; the driver
// silences both (and stops JACK from starting a server of its own) so that users see only the
// program's messages.

#include "engine/VxAudioDevice.h"

#include <string>
#include <vector>

namespace vx {

class TVxPortAudioDriver final : public TVxAudioDriver {
public:
    /// Starts PortAudio; without it (or without devices) every count is 0.
    TVxPortAudioDriver();
    ~TVxPortAudioDriver() override;
    TVxPortAudioDriver(const TVxPortAudioDriver&) = delete;
    TVxPortAudioDriver& operator=(const TVxPortAudioDriver&) = delete;

    std::string Name() const override { return "portaudio"; }
    int DeviceCount(TVxDeviceDirection direction) override;
    TVxDeviceResult GetCaps(TVxDeviceDirection direction, TVxDeviceId id, TVxDeviceCaps& caps) override;
    /// PortAudio's texts for its negative codes, this layer's for the others.
    bool GetErrorText(TVxDeviceResult code, std::string& text) override;
    TVxDeviceResult QueryFormat(
        TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format) override;
    TVxDeviceResult Open(TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format,
        std::unique_ptr<TVxAudioDevice>& device) override;

private:
    /// PortAudio's index of device `id`, or -1.
    int DeviceIndex(TVxDeviceDirection direction, TVxDeviceId id) const;
    const std::vector<int>& Devices(TVxDeviceDirection direction) const;

    bool m_initialized = false;
    std::vector<int> m_outputs;
    std::vector<int> m_inputs;
};

} // namespace vx
