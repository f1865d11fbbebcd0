#pragma once
// The ADPCM converter: a chain component that sits between a source delivering ADPCM wave data
// (Microsoft ADPCM, tag 2, or the IMA-style tags 3, 51 and 518) and the consumers that want PCM.
// It announces the decoded PCM format downstream, pulls source blocks from its `Input` and hands
// out PCM. Tag 3 counts as ADPCM at 4 bits only; at any other width it is IEEE float, which the
// converter refuses to open. Any other format (PCM included), a Microsoft ADPCM format with
// non-standard coefficients, or a disabled converter passes the data through unchanged.
//
// Threads: properties, links and lifecycle on the main thread; `BufferLoad` on the thread that
// drives the chain (no allocation, no blocking: the buffers are taken at Open).

#include "core/VxADPCM.h"
#include "core/VxDSPObj.h"
#include "core/VxError.h"
#include "core/VxUtils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

VX_DECLARE_ERROR(EVxADPCMError);

class TVxADPCMConverter : public TVxDSPComponent {
public:
    /// Source bytes asked from `Input` per pull (for Microsoft ADPCM: whole blocks, at least one).
    static constexpr std::int32_t kSourceBlockBytes = 4096;

    explicit TVxADPCMConverter(std::string name = {});
    ~TVxADPCMConverter() override;

    /// Width of the PCM delivered: b8Bit (unsigned) or b16Bit (default). A change recomputes the
    /// output format and announces it.
    TVxBits BitLength() const noexcept { return m_bitLength; }
    void SetBitLength(TVxBits bits);
    /// When false the data passes through unchanged (default true).
    bool Enabled() const noexcept { return m_enabled; }
    void SetEnabled(bool enabled);

    /// True while the input's format is one this converter decodes (and it is enabled).
    bool Converting() const noexcept { return m_converting; }
    /// The format arriving from `Input` (missing when none).
    const TVxWaveFormat& InputFormat() const noexcept { return m_inputFormat; }

    bool PublishesProperty(std::string_view name) const override;

    /// Takes the source and PCM buffers; EVxADPCMError "Unable to convert to destination format"
    /// when they cannot be had, or when the input is IEEE float (tag 3 at another width than 4
    /// bits); the converter then stays closed.
    void Open() override;
    void Close() override;
    void Start() override;
    void Stop() override;

    /// Pull: delivers up to `dwBufferLength` bytes of PCM, refilling from `Input` one source
    /// block at a time. `moreBuffers` becomes false once the input has ended and no PCM remains.
    // audio thread: no allocation, no blocking
    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override;

protected:
    /// Receives the input's format and announces the decoded one.
    void ChangePWaveFormat(const TVxWaveFormat& format) override;

private:
    void Recompute();
    void ResetStream() noexcept;
    /// Pulls one source block and decodes it into the PCM buffer; false when nothing came.
    bool Refill() noexcept;
    std::int32_t Decode(std::span<const std::uint8_t> source) noexcept;

    TVxBits m_bitLength = TVxBits::b16Bit;
    bool m_enabled = true;
    bool m_converting = false;
    bool m_refused = false; ///< tag 3 at another width than 4 bits: IEEE float, which is no ADPCM
    TVxWaveFormat m_inputFormat;

    TVxWaveBufferBlock m_source;
    std::int32_t m_sourceBytes = 0;
    std::vector<std::int16_t> m_decoded;
    std::vector<std::uint8_t> m_pcm;
    std::int32_t m_pcmFill = 0;
    std::int32_t m_pcmRead = 0;
    bool m_inputEnded = false;
    TVxIMAState m_imaState;
};

} // namespace vx
