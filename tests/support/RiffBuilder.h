#pragma once
// Builds RIFF files byte by byte for tests, including broken ones: every size field can be set
// to a wrong value and padding can be left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::test {

using Bytes = std::vector<std::uint8_t>;

inline void PutU16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void PutU32(Bytes& out, std::uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

inline void PutText(Bytes& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

inline std::uint32_t GetU32(const Bytes& in, std::size_t at)
{
    return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
}

/// A "fmt " body: the 16-byte header, then cbSize and `extra` when `withCbSize`.
inline Bytes FmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint32_t byteRate,
    std::uint16_t blockAlign, std::uint16_t bits, bool withCbSize = false, const Bytes& extra = {})
{
    Bytes out;
    PutU16(out, tag);
    PutU16(out, channels);
    PutU32(out, rate);
    PutU32(out, byteRate);
    PutU16(out, blockAlign);
    PutU16(out, bits);
    if (withCbSize) {
        PutU16(out, static_cast<std::uint32_t>(extra.size()));
        out.insert(out.end(), extra.begin(), extra.end());
    }
    return out;
}

inline Bytes PcmFmt(int bits, int channels, int rate)
{
    const int align = bits * channels / 8;
    return FmtBody(1, static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate),
        static_cast<std::uint32_t>(align * rate), static_cast<std::uint16_t>(align),
        static_cast<std::uint16_t>(bits));
}

/// 16-bit frames whose samples count up from `first` (left) and down from -`first` (right).
inline Bytes Ramp16(int frames, int channels, int first = 1)
{
    Bytes out;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            PutU16(out, static_cast<std::uint16_t>(c == 0 ? first + i : -(first + i)));
    return out;
}

/// A "LIST" "INFO" body (after the "LIST" header): "INFO", then each text with its zero, padded.
inline Bytes InfoBody(const std::vector<std::pair<std::string, std::string>>& texts)
{
    Bytes out;
    PutText(out, "INFO");
    for (const auto& [id, text] : texts) {
        PutText(out, id);
        PutU32(out, static_cast<std::uint32_t>(text.size() + 1));
        PutText(out, text);
        out.push_back(0);
        if ((text.size() + 1) & 1)
            out.push_back(0);
    }
    return out;
}

class RiffBuilder {
public:
    /// Appends a chunk. `sizeField` replaces the true size in its header; `pad` adds the pad byte
    /// after an odd body.
    RiffBuilder& Chunk(
        std::string_view id, const Bytes& body, std::optional<std::uint32_t> sizeField = {}, bool pad = true)
    {
        PutText(m_body, id);
        PutU32(m_body, sizeField.value_or(static_cast<std::uint32_t>(body.size())));
        m_body.insert(m_body.end(), body.begin(), body.end());
        if (pad && (body.size() & 1))
            m_body.push_back(0);
        return *this;
    }
    /// Appends raw bytes (junk or a hand-made header).
    RiffBuilder& Raw(const Bytes& bytes)
    {
        m_body.insert(m_body.end(), bytes.begin(), bytes.end());
        return *this;
    }
    /// "RIFF", the size (the true one unless given), the form type and the chunks.
    Bytes Build(std::optional<std::uint32_t> riffSize = {}, std::string_view form = "WAVE") const
    {
        Bytes out;
        PutText(out, "RIFF");
        PutU32(out, riffSize.value_or(static_cast<std::uint32_t>(m_body.size() + 4)));
        PutText(out, form);
        out.insert(out.end(), m_body.begin(), m_body.end());
        return out;
    }

private:
    Bytes m_body;
};

/// A plain PCM wave holding `audio`.
inline Bytes SimpleWave(int bits, int channels, int rate, const Bytes& audio)
{
    return RiffBuilder().Chunk("fmt ", PcmFmt(bits, channels, rate)).Chunk("data", audio).Build();
}

} // namespace vx::test
