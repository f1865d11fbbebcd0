/*
 * Turns an ADPCM input stream into PCM for the components downstream, or passes the data through
 * unchanged. Every format or property change runs Recompute, which chooses among decoding,
 * pass-through and refusal, announces the resulting format and reopens the buffers if the
 * converter is open. Open sizes the source and decode buffers. Each BufferLoad then drains decoded
 * PCM and calls Refill for more, which pulls one source block from Input and decodes it. Open,
 * Close, Start and Stop all reset the shared read cursor and the IMA predictor state.
 */
#include "core/VxADCvt.h"

#include "core/VxPCMSup.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace vx {

TVxADPCMConverter::TVxADPCMConverter(std::string name)
    : TVxDSPComponent(TVxPorts::Both, std::move(name))
{
}

TVxADPCMConverter::~TVxADPCMConverter()
{
    MarkDestroying();
}

bool TVxADPCMConverter::PublishesProperty(std::string_view name) const
{
    // BitLength and Enabled are added to whatever the base component publishes.
    return name == "BitLength" || name == "Enabled" || TVxDSPComponent::PublishesProperty(name);
}

void TVxADPCMConverter::SetBitLength(TVxBits bits)
{
    // Returning early on an unchanged value avoids re-announcing the format and reallocating the
    // buffers of an open converter.
    if (bits == m_bitLength)
        return;
    m_bitLength = bits;
    Recompute();
}

void TVxADPCMConverter::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Recompute();
}

void TVxADPCMConverter::ChangePWaveFormat(const TVxWaveFormat& format)
{
    // An argument that is this component's own announced format, or its stored input, is ignored,
    // so a format echoed back does not trigger another recompute.
    if (&format == &PWaveFormat() || &format == &m_inputFormat)
        return;
    m_inputFormat = format.IsMissing() ? TVxWaveFormat {} : CopyWaveFormat(format.Header(), format.Extra());
    Recompute();
}

void TVxADPCMConverter::Recompute()
{
    // The output starts as the input format, so every pass-through case announces the input
    // unchanged.
    TVxWaveFormat output = m_inputFormat;
    m_converting = false;
    m_refused = false;
    // PCM input, a disabled converter, Microsoft ADPCM with other coefficients, and an IMA-style
    // tag with more than two channels or a zero rate all fall through to pass-through.
    if (m_enabled && m_inputFormat && m_inputFormat->wFormatTag != kWaveFormatPCM) {
        const auto& in = m_inputFormat.Header();
        const int bits = (static_cast<int>(m_bitLength) + 1) * 8;
        // Tag 3 is also IEEE float: its 32- and 64-bit samples decoded as ADPCM would be noise.
        const bool floatData = in.wFormatTag == kWaveFormatMediavisionADPCM && in.wBitsPerSample != 4;
        if (floatData) {
            // The output stays the input format; only Open reports the refusal.
            m_refused = true;
        } else if (IsValidMSADPCMFormat(m_inputFormat)) {
            output = BuildPCMFormatFromMSADPCM(in, bits);
            m_converting = true;
        } else if (IsIMAStyleTag(in.wFormatTag) && (in.nChannels == 1 || in.nChannels == 2)
            && in.nSamplesPerSec > 0) {
            output = BuildPCMFormat(bits, in.nChannels, static_cast<int>(in.nSamplesPerSec));
            m_converting = true;
        }
    }
    TVxDSPComponent::ChangePWaveFormat(output);
    // If the new format is refused, this reopening throws, so a format change on an open converter
    // can throw.
    if (Opened())
        Open(); // the buffers follow the new format
}

void TVxADPCMConverter::Open()
{
    // The check comes before the base Open, so a refused converter never opens.
    if (m_refused)
        throw EVxADPCMError("Unable to convert to destination format");
    TVxDSPComponent::Open();
    m_source = {};
    m_decoded = {};
    m_pcm = {};
    m_sourceBytes = 0;
    ResetStream();
    // Pass-through needs no buffers; m_source stays empty, which BufferLoad also relies on.
    if (!m_converting)
        return;
    std::size_t samples = 0;
    if (m_inputFormat->wFormatTag == kWaveFormatMSADPCM) {
        // Whole blocks only, and at least one even when a block is larger than the usual source
        // block (Microsoft ADPCM above 88 kHz stereo).
        const std::int32_t block = m_inputFormat->nBlockAlign;
        // Block 2048 gives 4096/2048 = 2 blocks (4096 bytes); block 8192 gives 0, raised to 1, so
        // 8192 bytes.
        const std::int32_t blocks = std::max(kSourceBlockBytes / block, 1);
        m_sourceBytes = blocks * block;
        // Two stereo blocks of 2036 frames need 2 × 2036 × 2 = 8144 int16 samples.
        samples
            = static_cast<std::size_t>(blocks * MSADPCMBlockFrames(m_inputFormat)) * m_inputFormat->nChannels;
    } else {
        m_sourceBytes = kSourceBlockBytes;
        // Each IMA-style byte holds two 4-bit codes, so 4096 bytes decode to 8192 samples.
        samples = 2 * static_cast<std::size_t>(kSourceBlockBytes);
    }
    try {
        m_source = TVxWaveBufferBlock(m_sourceBytes);
        m_decoded.resize(samples);
        // The 8-bit path narrows into a separate buffer with one byte per decoded sample.
        if (m_bitLength == TVxBits::b8Bit)
            m_pcm.resize(samples);
    } catch (const std::exception&) {
        m_source = {};
        m_decoded = {};
        m_pcm = {};
        throw EVxADPCMError("Unable to convert to destination format");
    }
}

void TVxADPCMConverter::Close()
{
    TVxDSPComponent::Close();
    m_source = {};
    m_decoded = {};
    m_pcm = {};
    ResetStream();
}

void TVxADPCMConverter::Start()
{
    TVxDSPComponent::Start();
    ResetStream();
}

void TVxADPCMConverter::Stop()
{
    TVxDSPComponent::Stop();
    ResetStream();
}

void TVxADPCMConverter::ResetStream() noexcept
{
    m_pcmFill = 0;
    m_pcmRead = 0;
    m_inputEnded = false;
    // The IMA predictor carries across Refill calls because these formats have no per-block
    // header; only these resets clear it.
    m_imaState = {};
}

std::int32_t TVxADPCMConverter::Decode(std::span<const std::uint8_t> source) noexcept
{
    const auto& in = m_inputFormat.Header();
    if (in.wFormatTag == kWaveFormatMSADPCM)
        return DecodeMSADPCM(m_inputFormat, source, m_decoded);
    return DecodeIMAStyle(in.wFormatTag, in.nChannels, m_imaState, source, m_decoded);
}

bool TVxADPCMConverter::Refill() noexcept
{
    // m_pcmFill and m_pcmRead count bytes, since BufferLoad offsets a byte pointer with them.
    m_pcmFill = 0;
    m_pcmRead = 0;
    TVxWaveBuffer& source = *m_source;
    source.RequestBytes(static_cast<std::uint32_t>(m_sourceBytes));
    bool sourceMore = true;
    if (Input())
        Input()->BufferLoad(source, sourceMore);
    else
        sourceMore = false;
    // Decode returns the bytes of 16-bit output. For example, 4096 IMA bytes give 16384; trailing
    // bytes of a partial Microsoft ADPCM block are dropped.
    const std::int32_t decoded = Decode(source.Recorded());
    // Data decoded from the final pull is still delivered; m_inputEnded only stops further pulls.
    if (decoded <= 0 || !sourceMore)
        m_inputEnded = true;
    if (decoded <= 0)
        return false;
    if (m_bitLength == TVxBits::b8Bit)
        m_pcmFill = ConvertPCMBits(8, m_pcm.data(), 16, m_decoded.data(), decoded);
    else
        m_pcmFill = decoded;
    return true;
}

void TVxADPCMConverter::BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers)
{
    if (!m_converting) {
        // Pass-through hands the whole pull to the base component.
        TVxDSPComponent::BufferLoad(buffer, moreBuffers);
        return;
    }
    if (OnBufferLoad)
        OnBufferLoad(*this, buffer, moreBuffers);
    // The hook runs before this reset, and the copies below start at offset 0, so anything the
    // hook recorded is overwritten.
    buffer.dwBytesRecorded = 0;
    // A converter that is not open delivers zero bytes and leaves moreBuffers as the caller set
    // it.
    if (m_source.IsEmpty())
        return;
    const std::uint32_t want = std::min(buffer.dwBufferLength, buffer.Capacity);
    const auto* pcm = m_bitLength == TVxBits::b8Bit ? m_pcm.data()
                                                    : reinterpret_cast<const std::uint8_t*>(m_decoded.data());
    std::uint32_t delivered = 0;
    while (delivered < want) {
        // A refill happens only once the current PCM is consumed; the loop ends when input has
        // ended or a refill decodes nothing.
        if (m_pcmRead >= m_pcmFill && (m_inputEnded || !Refill()))
            break;
        const auto n
            = std::min<std::uint32_t>(want - delivered, static_cast<std::uint32_t>(m_pcmFill - m_pcmRead));
        std::memcpy(buffer.lpData + delivered, pcm + m_pcmRead, n);
        delivered += n;
        m_pcmRead += static_cast<std::int32_t>(n);
    }
    buffer.dwBytesRecorded = delivered;
    // For example, with input ended and 100 of 300 PCM bytes still unread after a short pull,
    // moreBuffers stays true.
    moreBuffers = !(m_inputEnded && m_pcmRead >= m_pcmFill);
    if (OnBufferLoaded && delivered > 0)
        OnBufferLoaded(*this, buffer);
}

} // namespace vx
