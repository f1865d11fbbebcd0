/*
 * Chooses an FFmpeg decoder for a wave format and runs it as a conversion step whose output is
 * 16-bit PCM at the source's rate and channel count. ChooseDecoder checks the header and maps the
 * format tag to a codec, resolving extensible formats through their subtype; OpenDecoder copies
 * the header fields into a codec context. TDecodeStep's Read alternates between receiving decoded
 * frames, copying them out through a per-layout libswresample converter, and sending more input:
 * whole blocks for block codecs, or frames found by FFmpeg's parser for MPEG audio. Once the input
 * has ended an empty packet drains the decoder, and AVERROR_EOF from it finishes the step.
 */
#include "core/VxACMDecode.h"

#include "core/VxACMFFmpeg.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace vx::acm {
namespace {

// --- Which decoder reads a format -----------------------------------------------------------

struct TDecoderChoice {
    AVCodecID codec = AV_CODEC_ID_NONE;
    bool parsed = false; ///< MPEG audio: frames are found by FFmpeg's parser
    bool passExtra = false; ///< the format's extra bytes are the codec's set-up data
    std::uint64_t channelMask = 0; ///< speaker positions of an extensible format (0: default)
};

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at)
{
    // Little-endian reads without bounds checks; the caller checks the span's length first.
    return std::uint16_t(b[at] | b[at + 1] << 8);
}
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(Le16(b, at)) | std::uint32_t(Le16(b, at + 2)) << 16;
}

// The tail shared by every KSDATAFORMAT_SUBTYPE GUID (the first four bytes hold the format tag).
constexpr std::uint8_t kSubtypeTail[12]
    = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

// Linear sample data: the block alignment must be exactly one frame, or the header lies.
std::optional<TDecoderChoice> ChooseLinear(const TWaveFormatEx& f, std::uint16_t tag, std::uint64_t mask)
{
    const int bits = f.wBitsPerSample;
    // Bytes per sample round up: 20 bits take 3 bytes, so a 20-bit stereo header must have
    // nBlockAlign 6.
    const int bytes = (bits + 7) / 8;
    if (bits < 1 || f.nBlockAlign != bytes * f.nChannels)
        return std::nullopt;
    TDecoderChoice choice;
    choice.channelMask = mask;
    // Float takes only 32 or 64 bits; other widths are refused below.
    if (tag == kWaveFormatIEEEFloat) {
        choice.codec = bits == 32 ? AV_CODEC_ID_PCM_F32LE
            : bits == 64          ? AV_CODEC_ID_PCM_F64LE
                                  : AV_CODEC_ID_NONE;
    } else {
        constexpr AVCodecID kByWidth[]
            = { AV_CODEC_ID_PCM_U8, AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S32LE };
        // Indexed by byte width, 1 to 4; a wider sample has no decoder.
        choice.codec = bytes <= 4 ? kByWidth[bytes - 1] : AV_CODEC_ID_NONE;
    }
    if (choice.codec == AV_CODEC_ID_NONE)
        return std::nullopt;
    return choice;
}

std::optional<TDecoderChoice> ChooseExtensible(const TVxWaveFormat& format)
{
    const auto extra = format.Extra();
    // The extra bytes must reach the 16-byte subtype at offset 6 (6 + 16 = 22), and bytes 10 to 21
    // must equal the shared tail, so the subtype's first four bytes name a format tag.
    if (extra.size() < 22
        || !std::equal(std::begin(kSubtypeTail), std::end(kSubtypeTail), extra.begin() + 10))
        return std::nullopt;
    const std::uint32_t subtype = Le32(extra, 6);
    if (subtype != kWaveFormatPCM && subtype != kWaveFormatIEEEFloat)
        return std::nullopt;
    // The channel mask is the 32 bits at offset 2. A mask whose set bits differ from the channel
    // count is dropped, e.g. mask 3 (two speakers) on a six-channel header, and the default layout
    // is used.
    std::uint64_t mask = Le32(extra, 2);
    if (std::popcount(mask) != format->nChannels)
        mask = 0;
    return ChooseLinear(*format, static_cast<std::uint16_t>(subtype), mask);
}

std::optional<TDecoderChoice> ChooseDecoder(const TVxWaveFormat& format)
{
    if (!format)
        return std::nullopt;
    const TWaveFormatEx& f = *format;
    // The bounds apply before the tag is looked at, so even plain PCM outside the channel and rate
    // limits has no decoder.
    if (f.nChannels < 1 || f.nChannels > kACMMaxChannels || f.nSamplesPerSec < kACMMinRate
        || f.nSamplesPerSec > kACMMaxRate)
        return std::nullopt;
    TDecoderChoice choice;
    switch (f.wFormatTag) {
    case kWaveFormatPCM:
    case kWaveFormatIEEEFloat:
        return ChooseLinear(f, f.wFormatTag, 0);
    case kWaveFormatExtensible:
        return ChooseExtensible(format);
    case kWaveFormatALaw:
    case kWaveFormatMuLaw:
        // A-law and mu-law take one byte per sample, so a frame is exactly one byte per channel.
        if (f.wBitsPerSample != 8 || f.nBlockAlign != f.nChannels)
            return std::nullopt;
        choice.codec = f.wFormatTag == kWaveFormatALaw ? AV_CODEC_ID_PCM_ALAW : AV_CODEC_ID_PCM_MULAW;
        return choice;
    case kWaveFormatMSADPCM:
        choice.codec = AV_CODEC_ID_ADPCM_MS;
        break;
    case kWaveFormatIMAADPCM:
        choice.codec = AV_CODEC_ID_ADPCM_IMA_WAV;
        break;
    case kWaveFormatGSM610:
        choice.codec = AV_CODEC_ID_GSM_MS;
        break;
    case kWaveFormatMPEG:
    case kWaveFormatMPEGLayer3:
        // The layer comes from each frame header, so either decoder reads layers I to III alike.
        choice.codec = f.wFormatTag == kWaveFormatMPEG ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3;
        // Parsed input is split into frames by av_parser_parse2, not by nBlockAlign, so MPEG
        // returns before the block check below.
        choice.parsed = true;
        choice.passExtra = true;
        return choice;
    default:
        return std::nullopt;
    }
    // Block codecs: every block is decoded on its own, so a block must exist.
    if (f.nBlockAlign == 0)
        return std::nullopt;
    // The extra bytes of block codecs are handed to the decoder as its extradata.
    choice.passExtra = true;
    return choice;
}

CodecContextPtr OpenDecoder(const TVxWaveFormat& format, const TDecoderChoice& choice)
{
    const AVCodec* codec = FFmpeg().avcodec_find_decoder(choice.codec);
    if (!codec)
        throw EVxACMError("No decoder for " + DescribeTag(format));
    CodecContextPtr ctx(FFmpeg().avcodec_alloc_context3(codec));
    if (!ctx)
        throw std::bad_alloc();
    const TWaveFormatEx& f = *format;
    ctx->sample_rate = static_cast<int>(f.nSamplesPerSec);
    // The allocated context's default layout is cleared before a new one is written into it.
    FFmpeg().av_channel_layout_uninit(&ctx->ch_layout);
    // A mask FFmpeg rejects falls back to the default layout for the channel count, as a mask of 0
    // does.
    if (choice.channelMask == 0
        || FFmpeg().av_channel_layout_from_mask(&ctx->ch_layout, choice.channelMask) < 0)
        FFmpeg().av_channel_layout_default(&ctx->ch_layout, f.nChannels);
    ctx->block_align = f.nBlockAlign;
    ctx->bits_per_coded_sample = f.wBitsPerSample;
    ctx->bit_rate = static_cast<std::int64_t>(f.nAvgBytesPerSec) * 8;
    ctx->thread_count = 1;
    const auto extra = format.Extra();
    if (choice.passExtra && !extra.empty()) {
        ctx->extradata
            = static_cast<std::uint8_t*>(FFmpeg().av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata)
            throw std::bad_alloc();
        std::memcpy(ctx->extradata, extra.data(), extra.size());
        ctx->extradata_size = static_cast<int>(extra.size());
    }
    if (const int rc = FFmpeg().avcodec_open2(ctx.get(), codec, nullptr); rc < 0)
        ThrowFFmpeg("Unable to open the decoder for " + DescribeTag(format), rc);
    return ctx;
}

// --- Decode step ------------------------------------------------------------------------------

class TDecodeStep final : public TStep {
public:
    TDecodeStep(const TVxWaveFormat& source, const TDecoderChoice& choice, TInput& input);

    std::size_t Read(std::span<std::uint8_t> dest) override;
    bool Finished() const noexcept override { return m_finished; }
    void Reset() override;

private:
    bool ReceiveFrame();
    bool SendPacket();
    bool SendParsed();
    bool SendBlocks();
    void Send(const std::uint8_t* data, std::size_t size, bool lastPiece);
    void SendEnd();
    int CopyFrame(std::uint8_t* dest, int room);
    void MatchConverter();

    TVxWaveFormat m_source;
    TDecoderChoice m_choice;
    TInput& m_input;
    int m_channels;
    int m_rate;
    std::size_t m_blockBytes;
    CodecContextPtr m_ctx;
    CodecContextPtr m_parserCtx; ///< the parser writes what it finds here, not into the decoder
    ParserPtr m_parser;
    PacketPtr m_packet;
    FramePtr m_frame;
    SwrPtr m_swr;
    int m_swrFormat = AV_SAMPLE_FMT_NONE;
    TChannelLayout m_swrLayout;
    std::vector<const std::uint8_t*> m_planes;
    int m_frameOffset = 0;
    bool m_frameReady = false;
    bool m_endSent = false;
    bool m_finished = false;
};

TDecodeStep::TDecodeStep(const TVxWaveFormat& source, const TDecoderChoice& choice, TInput& input)
    : m_source(source)
    , m_choice(choice)
    , m_input(input)
    , m_channels(source->nChannels)
    , m_rate(static_cast<int>(source->nSamplesPerSec))
    , m_blockBytes(std::max<std::size_t>(source->nBlockAlign, 1))
    , m_planes(static_cast<std::size_t>(m_channels))
{
    m_packet.reset(FFmpeg().av_packet_alloc());
    m_frame.reset(FFmpeg().av_frame_alloc());
    if (!m_packet || !m_frame)
        throw std::bad_alloc();
    Reset();
}

void TDecodeStep::Reset()
{
    // A seek reopens the decoder and parser rather than flushing them, dropping any frames they
    // held.
    m_ctx = OpenDecoder(m_source, m_choice);
    if (m_choice.parsed) {
        m_parser.reset(FFmpeg().av_parser_init(m_choice.codec));
        m_parserCtx.reset(FFmpeg().avcodec_alloc_context3(nullptr));
        if (!m_parser || !m_parserCtx)
            throw EVxACMError("Unable to set up the MPEG frame parser");
    }
    FFmpeg().av_frame_unref(m_frame.get());
    m_frameOffset = 0;
    m_frameReady = m_endSent = m_finished = false;
}

// audio thread: no allocation of its own, no blocking
std::size_t TDecodeStep::Read(std::span<std::uint8_t> dest)
{
    // Output is always interleaved 16-bit, 2 bytes per sample, matching DecodedFormat.
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(m_channels);
    // Capped at 2^24 frames so the count fits the int that swr_convert takes.
    const int room = static_cast<int>(std::min<std::size_t>(dest.size() / frameBytes, 1 << 24));
    int done = 0;
    while (done < room && !m_finished) {
        if (m_frameReady)
            done += CopyFrame(dest.data() + static_cast<std::size_t>(done) * frameBytes, room - done);
        else if (!ReceiveFrame() && (m_finished || !SendPacket()))
            break;
    }
    return static_cast<std::size_t>(done) * frameBytes;
}

bool TDecodeStep::ReceiveFrame()
{
    const int rc = FFmpeg().avcodec_receive_frame(m_ctx.get(), m_frame.get());
    // EAGAIN: the decoder needs another packet before it can give a frame.
    if (rc == AVERROR(EAGAIN))
        return false;
    if (rc == AVERROR_EOF) {
        m_finished = true;
        return false;
    }
    if (rc < 0)
        ThrowFFmpeg("Error decoding " + DescribeTag(m_source), rc);
    // Every frame is checked, since the converter keeps the source rate and Read writes m_channels
    // samples per frame; a stream that changes inside the data is an error, not a new format.
    if (m_frame->ch_layout.nb_channels != m_channels || m_frame->sample_rate != m_rate)
        throw EVxACMError("The decoded data of " + DescribeTag(m_source) + " does not match its wave format");
    m_frameOffset = 0;
    // A frame with no samples is received but not copied; the loop then asks for the next.
    m_frameReady = m_frame->nb_samples > 0;
    return true;
}

bool TDecodeStep::SendPacket()
{
    // Once the end was sent, only ReceiveFrame can make progress, until it reports AVERROR_EOF.
    if (m_endSent)
        return false;
    return m_choice.parsed ? SendParsed() : SendBlocks();
}

// Whole blocks go to the decoder; an unfinished block waits for its rest, except at the end of the
// data, where it is tried as it is.
bool TDecodeStep::SendBlocks()
{
    const auto data = m_input.Peek();
    // Example: 1000 bytes with 256-byte blocks sends 768 in one packet and leaves 232 for later.
    const std::size_t whole = data.size() / m_blockBytes * m_blockBytes;
    if (whole > 0) {
        Send(data.data(), whole, false);
        m_input.Consume(whole);
        return true;
    }
    if (!m_input.Ended())
        return false;
    if (!data.empty()) {
        Send(data.data(), data.size(), true);
        m_input.Consume(data.size());
        return true;
    }
    SendEnd();
    return true;
}

bool TDecodeStep::SendParsed()
{
    auto data = m_input.Peek();
    for (;;) {
        // An empty span with ended input is a flush call of the parser, which may release a last
        // buffered frame.
        const bool flushing = data.empty();
        if (flushing && !m_input.Ended())
            return false;
        std::uint8_t* frame = nullptr;
        int frameSize = 0;
        const int used = FFmpeg().av_parser_parse2(m_parser.get(), m_parserCtx.get(), &frame, &frameSize,
            data.data(), static_cast<int>(data.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0)
            ThrowFFmpeg("Error reading the MPEG frames of " + DescribeTag(m_source), used);
        m_input.Consume(static_cast<std::size_t>(used));
        data = data.subspan(static_cast<std::size_t>(used));
        // One frame per call; the loop goes on only while the parser takes bytes without
        // completing a frame. At the end each flush call gives at most one frame, and SendEnd
        // follows only when a flush finds none.
        if (frameSize > 0) {
            Send(frame, static_cast<std::size_t>(frameSize), false);
            return true;
        }
        if (flushing) {
            SendEnd();
            return true;
        }
    }
}

// FFmpeg copies a packet that does not own its buffer, so `data` may be reused at once.
void TDecodeStep::Send(const std::uint8_t* data, std::size_t size, bool lastPiece)
{
    // The packet borrows the bytes and is emptied after the call, so it points at no buffer memory
    // once Consume may reuse it.
    m_packet->data = const_cast<std::uint8_t*>(data);
    m_packet->size = static_cast<int>(size);
    const int rc = FFmpeg().avcodec_send_packet(m_ctx.get(), m_packet.get());
    m_packet->data = nullptr;
    m_packet->size = 0;
    // A truncated last block is tried, but a decoder that refuses it ends the data cleanly.
    if (rc < 0 && !lastPiece)
        ThrowFFmpeg("Error decoding " + DescribeTag(m_source), rc);
}

void TDecodeStep::SendEnd()
{
    m_endSent = true;
    const int rc = FFmpeg().avcodec_send_packet(m_ctx.get(), nullptr);
    // AVERROR_EOF means the decoder already had its end, which is not treated as an error here.
    if (rc < 0 && rc != AVERROR_EOF)
        ThrowFFmpeg("Error decoding " + DescribeTag(m_source), rc);
}

int TDecodeStep::CopyFrame(std::uint8_t* dest, int room)
{
    MatchConverter();
    // A frame larger than the room is copied in parts; m_frameOffset counts the samples already
    // given.
    const int count = std::min(m_frame->nb_samples - m_frameOffset, room);
    const auto format = static_cast<AVSampleFormat>(m_frame->format);
    const int sampleBytes = FFmpeg().av_get_bytes_per_sample(format);
    // Planar frames need one pointer per channel, each advanced by the offset; packed frames need
    // one pointer advanced by whole frames, e.g. offset 100 of 16-bit stereo is 400 bytes.
    if (FFmpeg().av_sample_fmt_is_planar(format)) {
        for (int c = 0; c < m_channels; ++c)
            m_planes[static_cast<std::size_t>(c)] = m_frame->extended_data[c] + m_frameOffset * sampleBytes;
    } else {
        m_planes[0] = m_frame->extended_data[0] + m_frameOffset * sampleBytes * m_channels;
    }
    std::uint8_t* out[1] = { dest };
    // Rates match on both sides, so the converter only changes sample format and must give exactly
    // `count` frames; any other result throws.
    const int converted = FFmpeg().swr_convert(m_swr.get(), out, count, m_planes.data(), count);
    if (converted != count)
        throw EVxACMError("Error converting the decoded samples of " + DescribeTag(m_source));
    m_frameOffset += count;
    m_frameReady = m_frameOffset < m_frame->nb_samples;
    return count;
}

// The converter follows the decoder's sample layout; it is rebuilt only if that ever changes.
void TDecodeStep::MatchConverter()
{
    // Rebuilt when there is no converter yet or the frame's format or layout differs from the last
    // one.
    if (m_swr && m_swrFormat == m_frame->format
        && FFmpeg().av_channel_layout_compare(&m_swrLayout.Value(), &m_frame->ch_layout) == 0)
        return;
    m_swrLayout.CopyFrom(m_frame->ch_layout);
    const auto format = static_cast<AVSampleFormat>(m_frame->format);
    m_swr = MakeResampler(
        *m_swrLayout.Get(), AV_SAMPLE_FMT_S16, m_rate, *m_swrLayout.Get(), format, m_rate, {}, false);
    m_swrFormat = m_frame->format;
}

} // namespace

bool CanDecodeFormat(const TVxWaveFormat& format)
{
    // Both the header check and an actual decoder open must succeed, so a codec the loaded FFmpeg
    // lacks reports false.
    const auto choice = ChooseDecoder(format);
    if (!choice)
        return false;
    try {
        OpenDecoder(format, *choice);
        return true;
    } catch (const EVxACMError&) {
        return false;
    }
}

TVxWaveFormat DecodedFormat(const TVxWaveFormat& format)
{
    // Every decodable format comes out as 16-bit PCM with the source's channels and rate, whatever
    // its coded width.
    return BuildPCMFormat(16, format->nChannels, static_cast<int>(format->nSamplesPerSec));
}

int AvailableCodecTags()
{
    // One decoder stands for each tag (the wide PCM of the extensible format for tag FFFEh).
    constexpr AVCodecID kDecoderOfTag[] = {
        AV_CODEC_ID_ADPCM_MS, // 0002h
        AV_CODEC_ID_PCM_F32LE, // 0003h
        AV_CODEC_ID_PCM_ALAW, // 0006h
        AV_CODEC_ID_PCM_MULAW, // 0007h
        AV_CODEC_ID_ADPCM_IMA_WAV, // 0011h
        AV_CODEC_ID_GSM_MS, // 0031h
        AV_CODEC_ID_MP2, // 0050h
        AV_CODEC_ID_MP3, // 0055h
        AV_CODEC_ID_PCM_S24LE, // FFFEh
    };
    // Counts the listed decoders present in the loaded FFmpeg, nine at most.
    return static_cast<int>(std::count_if(std::begin(kDecoderOfTag), std::end(kDecoderOfTag),
        [](AVCodecID id) { return FFmpeg().avcodec_find_decoder(id) != nullptr; }));
}

std::unique_ptr<TStep> MakeDecodeStep(const TVxWaveFormat& source, TInput& input)
{
    const auto choice = ChooseDecoder(source);
    if (!choice)
        throw EVxACMError("Unable to decode " + DescribeTag(source));
    return std::make_unique<TDecodeStep>(source, *choice, input);
}

} // namespace vx::acm
