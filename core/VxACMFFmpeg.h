#pragma once
// FFmpeg as the codec layer uses it: its libraries loaded on first use, owning handles for every
// FFmpeg object, an owned channel layout, and the set-up of libswresample. Included only by the
// codec layer's sources.
//
// The program does not link FFmpeg: its libraries pull in about a hundred others, whose loading
// costs every start of the program and of tapedeck-cli some 50 ms, most of them never needing a
// codec. The layer reaches FFmpeg's functions through FFmpeg(), which loads the libraries the
// first time a codec is asked for.

#include "core/VxACMSup.h"

#include <memory>
#include <span>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace vx::acm {

// Every FFmpeg function the layer calls.
#define VX_FFMPEG_FUNCTIONS(X)                                                                               \
    X(av_channel_layout_compare)                                                                             \
    X(av_channel_layout_copy)                                                                                \
    X(av_channel_layout_default)                                                                             \
    X(av_channel_layout_from_mask)                                                                           \
    X(av_channel_layout_uninit)                                                                              \
    X(av_frame_alloc)                                                                                        \
    X(av_frame_free)                                                                                         \
    X(av_frame_unref)                                                                                        \
    X(av_get_bytes_per_sample)                                                                               \
    X(av_log_set_level)                                                                                      \
    X(av_mallocz)                                                                                            \
    X(av_opt_set_int)                                                                                        \
    X(av_packet_alloc)                                                                                       \
    X(av_packet_free)                                                                                        \
    X(av_parser_close)                                                                                       \
    X(av_parser_init)                                                                                        \
    X(av_parser_parse2)                                                                                      \
    X(av_sample_fmt_is_planar)                                                                               \
    X(av_strerror)                                                                                           \
    X(avcodec_alloc_context3)                                                                                \
    X(avcodec_find_decoder)                                                                                  \
    X(avcodec_free_context)                                                                                  \
    X(avcodec_open2)                                                                                         \
    X(avcodec_receive_frame)                                                                                 \
    X(avcodec_send_packet)                                                                                   \
    X(swr_alloc_set_opts2)                                                                                   \
    X(swr_convert)                                                                                           \
    X(swr_free)                                                                                              \
    X(swr_get_out_samples)                                                                                   \
    X(swr_init)                                                                                              \
    X(swr_set_matrix)

/// FFmpeg's functions, each under its own name.
struct TFFmpegApi {
#define VX_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
    VX_FFMPEG_FUNCTIONS(VX_FFMPEG_MEMBER)
#undef VX_FFMPEG_MEMBER
};

/// FFmpeg, its libraries loaded (and its own log silenced) on the first call from any thread.
/// Throws EVxACMError when a library or a function cannot be found; every later call throws the
/// same. The libraries stay loaded until the process ends.
const TFFmpegApi& FFmpeg();

struct CodecContextDeleter {
    void operator()(AVCodecContext* p) const noexcept { FFmpeg().avcodec_free_context(&p); }
};
struct ParserDeleter {
    void operator()(AVCodecParserContext* p) const noexcept { FFmpeg().av_parser_close(p); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const noexcept { FFmpeg().av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* p) const noexcept { FFmpeg().av_frame_free(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext* p) const noexcept { FFmpeg().swr_free(&p); }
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
    ~TChannelLayout()
    {
        // Only a custom-order layout holds memory, and only FFmpeg makes one: an unused layout
        // never loads the libraries.
        if (m_layout.order == AV_CHANNEL_ORDER_CUSTOM)
            FFmpeg().av_channel_layout_uninit(&m_layout);
    }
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

/// A set-up sample converter. `matrix` (may be empty: FFmpeg's default mix) holds the weight of
/// input channel i in output channel o at [i + o × input channels]. `longFilter` selects the
/// longer rate-conversion filter for off-line work. Throws EVxACMError on failure.
SwrPtr MakeResampler(AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
    AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, std::span<const double> matrix,
    bool longFilter);

} // namespace vx::acm
