#pragma once
// A driver that finds no device in either direction: what a machine without sound hardware offers.

#include "engine/VxAudioDevice.h"

#include <memory>
#include <string>

namespace vx::test {

class NoDevicesDriver final : public TVxAudioDriver {
public:
    std::string Name() const override { return "none"; }
    int DeviceCount(TVxDeviceDirection) override { return 0; }
    TVxDeviceResult GetCaps(TVxDeviceDirection, TVxDeviceId, TVxDeviceCaps&) override
    {
        return kDevBadDeviceId;
    }
    TVxDeviceResult QueryFormat(TVxDeviceDirection, TVxDeviceId, const TVxWaveFormat&) override
    {
        return kDevBadDeviceId;
    }
    TVxDeviceResult Open(
        TVxDeviceDirection, TVxDeviceId, const TVxWaveFormat&, std::unique_ptr<TVxAudioDevice>&) override
    {
        return kDevBadDeviceId;
    }
};

} // namespace vx::test
