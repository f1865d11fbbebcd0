/*
 * Checks that TVxConnector passes buffers between two components unchanged while metering them. In
 * push use, BufferReady hands each buffer from its input to its output. In pull use, BufferLoad
 * fetches from its input. Both feed per-channel peak levels that Levels().Take() reads out.
 * SignalSource and KeepingSink are the two ends. Received bytes are compared with Signal(n), and
 * peaks with PeaksOf, which recomputes them. The format set on the input also reaches the output
 * and sets the meters' channel count, and moving buffers through must allocate nothing.
 */
#include "engine/VxConnector.h"

#include "tests/support/AllocationCounter.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// Byte `index` of a 16-bit stereo test signal: a prime period so that no buffer lines up with it.
std::uint8_t SignalByte(std::int64_t index)
{
    // Values run 0 to 250 and repeat every 251 bytes. 251 is prime, so no power-of-two buffer size
    // lines up with the period.
    return static_cast<std::uint8_t>((index * 7) % 251);
}

/// Delivers the signal in pulls; the last pull after `total` bytes says no more buffers.
class SignalSource : public TVxDSPComponent {
public:
    explicit SignalSource(std::int64_t total)
        : TVxDSPComponent(TVxPorts::Output, "source")
        , m_total(total)
    {
        SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
    }
    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override
    {
        // Each pull copies up to dwBufferLength bytes. For 2500 bytes in 1024-byte pulls that
        // gives 1024, 1024 and 452, and moreBuffers turns false after the third.
        const std::int64_t count = std::min<std::int64_t>(buffer.dwBufferLength, m_total - m_position);
        for (std::int64_t i = 0; i < count; ++i)
            buffer.lpData[i] = SignalByte(m_position + i);
        buffer.dwBytesRecorded = static_cast<std::uint32_t>(count);
        m_position += count;
        moreBuffers = m_position < m_total;
    }

private:
    std::int64_t m_total;
    std::int64_t m_position = 0;
};

/// Keeps every byte pushed to it and the buffers it saw.
class KeepingSink : public TVxDSPComponent {
public:
    KeepingSink()
        : TVxDSPComponent(TVxPorts::Input, "sink")
    {
    }
    void BufferReady(TVxWaveBuffer& buffer) override
    {
        const auto recorded = buffer.Recorded();
        bytes.insert(bytes.end(), recorded.begin(), recorded.end());
        // Pointers are kept to show the very block passed in arrived, not a copy.
        buffers.push_back(&buffer);
    }
    Bytes bytes;
    std::vector<const TVxWaveBuffer*> buffers;
};

void Fill(TVxWaveBuffer& buffer, std::int64_t from, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        buffer.lpData[i] = SignalByte(from + i);
    buffer.dwBytesRecorded = count;
}

Bytes Signal(std::int64_t count)
{
    Bytes bytes;
    for (std::int64_t i = 0; i < count; ++i)
        bytes.push_back(SignalByte(i));
    return bytes;
}

/// The largest magnitude of each channel of 16-bit stereo bytes, by the meters' rule.
std::vector<std::int32_t> PeaksOf(const Bytes& audio)
{
    std::vector<std::int32_t> peaks(2, 0);
    // Samples are little-endian 16-bit and alternate between channels, so sample k belongs to
    // channel k % 2. The i + 1 < size check skips a trailing odd byte.
    for (std::size_t i = 0; i + 1 < audio.size(); i += 2) {
        const auto value = static_cast<std::int16_t>(audio[i] | (audio[i + 1] << 8));
        auto& peak = peaks[(i / 2) % 2];
        // Taking abs in 32 bits turns -32768 into 32768 without overflow.
        peak = std::max<std::int32_t>(peak, std::abs(std::int32_t { value }));
    }
    return peaks;
}

/// A device pushing buffers through the connector into a sink that keeps them.
struct ConnectorPush : testing::Test {
    ConnectorPush()
    {
        connector.SetInput(&device);
        connector.SetOutput(&sink);
    }

    TVxDSPComponent device { TVxPorts::Output, "device" };
    TVxConnector connector;
    KeepingSink sink;
};

TEST_F(ConnectorPush, PassesEveryBufferOnUnchangedAndMeasuresIt)
{
    device.SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
    TVxWaveBufferBlock block(1000);
    std::int64_t sent = 0;
    // The sizes include a single 4-byte frame and an empty buffer. Together they make 2000 bytes
    // of one continuous signal.
    for (const std::uint32_t size : { 1000u, 4u, 0u, 996u }) {
        Fill(*block, sent, size);
        connector.BufferReady(*block);
        sent += size;
    }
    EXPECT_EQ(sink.bytes, Signal(sent));
    EXPECT_EQ(sink.buffers.size(), 4u);
    EXPECT_EQ(sink.buffers.front(), block.Get());
    const TVxLevelReading reading = connector.Levels().Take();
    ASSERT_EQ(reading.channels, 2);
    const std::vector<std::int32_t> peaks = PeaksOf(Signal(sent));
    EXPECT_EQ(reading.channel[0].peak, peaks[0]);
    EXPECT_EQ(reading.channel[1].peak, peaks[1]);
}

TEST(ConnectorPull, DeliversWhatItsInputDeliveredAndMeasuresIt)
{
    constexpr std::int64_t kTotal = 2500;
    SignalSource source(kTotal);
    TVxConnector connector;
    connector.SetInput(&source);
    TVxWaveBufferBlock block(1024);
    Bytes pulled;
    bool more = true;
    int pulls = 0;
    while (more && pulls < 10) {
        // Each pull asks anew for a full 1024 bytes.
        block->RequestBytes(1024);
        connector.BufferLoad(*block, more);
        const auto recorded = block->Recorded();
        pulled.insert(pulled.end(), recorded.begin(), recorded.end());
        ++pulls;
    }
    // Exactly three pulls: the third brings the last 452 bytes and ends the stream.
    EXPECT_EQ(pulls, 3);
    EXPECT_FALSE(more);
    EXPECT_EQ(pulled, Signal(kTotal));
    const TVxLevelReading reading = connector.Levels().Take();
    const std::vector<std::int32_t> peaks = PeaksOf(Signal(kTotal));
    EXPECT_EQ(reading.channel[0].peak, peaks[0]);
    EXPECT_EQ(reading.channel[1].peak, peaks[1]);
}

TEST_F(ConnectorPush, PassesTheFormatDownAndMeasuresByIt)
{
    device.SetPWaveFormat(BuildPCMFormat(8, 1, 11025));
    // The format set on the device reaches the sink through the connector, and the meters switch
    // to its channel count.
    EXPECT_EQ(sink.PWaveFormat(), BuildPCMFormat(8, 1, 11025));
    EXPECT_EQ(connector.Levels().Channels(), 1);

    TVxWaveBufferBlock block(4);
    block->lpData[0] = 128;
    block->lpData[1] = 64; // (64 - 128) × 256
    block->dwBytesRecorded = 2;
    connector.BufferReady(*block);
    // 64 below the 8-bit midpoint of 128, scaled by 256, gives a peak of 16384.
    EXPECT_EQ(connector.Levels().Take().channel[0].peak, 64 * 256);

    // An empty format leaves the sink without one and the meters with no channels.
    device.SetPWaveFormat(TVxWaveFormat {});
    EXPECT_TRUE(sink.PWaveFormat().IsMissing());
    EXPECT_EQ(connector.Levels().Channels(), 0);
}

TEST_F(ConnectorPush, WhenDisabledPassesBuffersWithoutMeasuring)
{
    device.SetPWaveFormat(BuildPCMFormat(16, 2, 44100));
    connector.SetEnabled(false);
    TVxWaveBufferBlock block(400);
    Fill(*block, 0, 400);
    connector.BufferReady(*block);
    EXPECT_EQ(sink.bytes, Signal(400));
    // Disabled, the connector still forwards the bytes but records no level.
    EXPECT_EQ(connector.Levels().Take().channel[0].peak, 0);
}

TEST(ConnectorAllocation, MovingBuffersThroughAllocatesNothing)
{
    // 1 << 20 bytes never run out in 50 pulls of 4096 (204800 bytes), so every pull is full.
    SignalSource source(1 << 20);
    TVxConnector connector;
    TVxConnector second;
    connector.SetInput(&source);
    connector.SetOutput(&second);
    TVxWaveBufferBlock block(4096);
    bool more = true;
    // Allocations are counted from here on, including Take's reading of the levels.
    test::AllocationWindow window;
    for (int i = 0; i < 50; ++i) {
        block->RequestBytes(4096);
        connector.BufferLoad(*block, more);
        connector.BufferReady(*block);
        (void)connector.Levels().Take();
    }
    EXPECT_EQ(window.Count(), 0u);
}

} // namespace
} // namespace vx
