// The meter connector (see VxConnector.h).

#include "engine/VxConnector.h"

namespace vx {

TVxConnector::TVxConnector(std::string name)
    : TVxDSPComponent(TVxPorts::Both, std::move(name))
{
}

TVxConnector::~TVxConnector()
{
    MarkDestroying();
}

void TVxConnector::BufferReady(TVxWaveBuffer& buffer)
{
    // Incoming buffers are measured before the base passes them on.
    Measure(buffer);
    TVxDSPComponent::BufferReady(buffer);
}

void TVxConnector::BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers)
{
    // Loaded buffers are measured after the base fills them.
    TVxDSPComponent::BufferLoad(buffer, moreBuffers);
    Measure(buffer);
}

void TVxConnector::ChangePWaveFormat(const TVxWaveFormat& format)
{
    TVxDSPComponent::ChangePWaveFormat(format);
    // The meter takes the format back from PWaveFormat after the base has stored it.
    m_levels.SetFormat(PWaveFormat());
}

void TVxConnector::Measure(const TVxWaveBuffer& buffer) noexcept
{
    // Measuring happens only when enabled and bytes were recorded; otherwise the levels stay
    // unchanged.
    if (Enabled() && buffer.dwBytesRecorded > 0)
        m_levels.Measure(buffer.Recorded());
}

} // namespace vx
