#pragma once
// FFmpeg as the codec layer uses it: owning handles for every FFmpeg object, an owned channel
// layout, and the set-up of libswresample. Included only by the codec layer's sources.

#include "core/VxACMSup.h"

#include <memory>
#include <span>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace vx::acm {

struct CodecContextDeleter {
    void operator()(AVCodecContext* p) const noexcept { avcodec_free_context(&p); }
};
struct ParserDeleter {
    void operator()(AVCodecParserContext* p) const noexcept { av_parser_close(p); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* p) const noexcept { av_frame_free(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext* p) const noexcept { swr_free(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

/// An owned channel layout (a custom-order layout holds memory).
class TChannelLayout {
public:
    TChannelLayout() = default;
    ~TChannelLayout() { av_channel_layout_uninit(&m_layout); }
    TChannelLayout(const TChannelLayout&) = delete;
    TChannelLayout& operator=(const TChannelLayout&) = delete;

    void SetDefault(int channels);
    /// Throws std::bad_alloc when the copy needs memory it cannot get.
    void CopyFrom(const AVChannelLayout& other);
    AVChannelLayout* Get() noexcept { return &m_layout; }
    const AVChannelLayout& Value() const noexcept { return m_layout; }

private:
    AVChannelLayout m_layout {};
};

/// Throws EVxACMError with `what` and FFmpeg's text for the error `code`.
[[noreturn]] void ThrowFFmpeg(const std::string& what, int code);

/// Silences FFmpeg's own log once per process: the layer reports failures itself.
void QuietFFmpeg();

/// A set-up sample converter. `matrix` (may be empty: FFmpeg's default mix) holds the weight of
/// input channel i in output channel o at [i + o × input channels]. `longFilter` selects the
/// longer rate-conversion filter for off-line work. Throws EVxACMError on failure.
SwrPtr MakeResampler(AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
    AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, std::span<const double> matrix,
    bool longFilter);

} // namespace vx::acm
