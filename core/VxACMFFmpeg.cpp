#include "core/VxACMFFmpeg.h"

#include <mutex>
#include <new>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace vx::acm {

void TChannelLayout::SetDefault(int channels)
{
    av_channel_layout_uninit(&m_layout);
    av_channel_layout_default(&m_layout, channels);
}

void TChannelLayout::CopyFrom(const AVChannelLayout& other)
{
    av_channel_layout_uninit(&m_layout);
    if (av_channel_layout_copy(&m_layout, &other) < 0)
        throw std::bad_alloc();
}

[[noreturn]] void ThrowFFmpeg(const std::string& what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw EVxACMError(what + ": " + text);
}

// FFmpeg's own diagnostics would reach the user's terminal.
void QuietFFmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

SwrPtr MakeResampler(AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
    AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, std::span<const double> matrix,
    bool longFilter)
{
    SwrContext* raw = nullptr;
    if (const int rc
        = swr_alloc_set_opts2(&raw, &outLayout, outFormat, outRate, &inLayout, inFormat, inRate, 0, nullptr);
        rc < 0)
        ThrowFFmpeg("Unable to set up the sample converter", rc);
    SwrPtr swr(raw);
    if (!matrix.empty() && swr_set_matrix(raw, matrix.data(), inLayout.nb_channels) < 0)
        throw EVxACMError("Unable to set up the channel mix");
    if (longFilter)
        av_opt_set_int(raw, "filter_size", 64, 0);
    if (const int rc = swr_init(raw); rc < 0)
        ThrowFFmpeg("Unable to set up the sample converter", rc);
    return swr;
}

} // namespace vx::acm
