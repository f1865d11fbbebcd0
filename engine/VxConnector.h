#pragma once
// The meter connector: a chain component that passes every buffer on unchanged, in both
// directions, and measures the audio on its way for the level meters.
//
// In the program it sits behind the wave output (playback: its `Input` is the wave output, which
// pushes every played buffer down) and between the wave input and the recording ring buffer
// (recording: pushed buffers pass on to `Output`). Pulled through, it measures what its `Input`
// delivered. The meters read `Levels()` from the main thread on their timer; nothing here waits
// for them or allocates.

#include "core/VxDSPObj.h"
#include "core/VxError.h"
#include "engine/VxLevels.h"

#include <atomic>
#include <string>

namespace vx {

VX_DECLARE_ERROR(EVxConnectorError);

class TVxConnector : public TVxDSPComponent {
public:
    explicit TVxConnector(std::string name = {});
    ~TVxConnector() override;

    /// The levels of the audio that passed. The main thread reads them; the thread driving the
    /// chain measures into them.
    TVxLevels& Levels() noexcept { return m_levels; }
    const TVxLevels& Levels() const noexcept { return m_levels; }

    /// When false, buffers pass without being measured. Any thread.
    bool Enabled() const noexcept { return m_enabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool enabled) noexcept { m_enabled.store(enabled, std::memory_order_relaxed); }

    /// Measures the buffer's recorded bytes, fires `OnBufferReady` and hands the buffer to `Output`.
    // audio thread: no allocation, no blocking
    void BufferReady(TVxWaveBuffer& buffer) override;
    /// Pulls through `Input`, then measures what was delivered.
    // audio thread: no allocation, no blocking
    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override;

protected:
    /// Measures audio of the new format from now on (and clears the levels).
    void ChangePWaveFormat(const TVxWaveFormat& format) override;

private:
    void Measure(const TVxWaveBuffer& buffer) noexcept;

    TVxLevels m_levels;
    std::atomic<bool> m_enabled { true };
};

} // namespace vx
