/*
 * Loads FFmpeg's avutil, swresample and avcodec libraries at run time and fills a table of
 * function pointers with every function the layer names, once per process. Every routine here
 * reaches FFmpeg only through that table. The first call to FFmpeg() performs the load and caches
 * either the table or the failure text, so the layout methods, the error helper and the resampler
 * builder can each throw that cached failure.
 */
#include "core/VxACMFFmpeg.h"

#include <dlfcn.h>
#include <new>
#include <string>

namespace vx::acm {

namespace {

/// The library of the major version the layer was built against, as its package installs it.
std::string LibraryFile(const char* name, int majorVersion)
{
    // For the name avcodec and a major version N this gives libavcodec.so.N.
    return "lib" + std::string(name) + ".so." + std::to_string(majorVersion);
}

/// Loads the libraries and finds every function; the error text when something is missing.
std::string LoadFFmpeg(TFFmpegApi& api)
{
    // The handles are never closed: the functions are used until the process ends.
    void* libraries[3] = {};
    const std::string files[3] = { LibraryFile("avutil", LIBAVUTIL_VERSION_MAJOR),
        LibraryFile("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
        LibraryFile("avcodec", LIBAVCODEC_VERSION_MAJOR) };
    for (int i = 0; i < 3; ++i) {
        // RTLD_NOW resolves every symbol at load, so a broken library fails here and not at a
        // later call. RTLD_LOCAL keeps the symbols out of the global scope, which is why lookups
        // go through these handles.
        libraries[i] = ::dlopen(files[i].c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!libraries[i])
            return "Unable to load " + files[i] + " (FFmpeg's codecs)";
    }
    // Searches the handles in load order and stores the first match, cast to the member's own
    // pointer type.
    const auto find = [&](auto& function, const char* name) {
        for (void* library : libraries)
            if (void* found = ::dlsym(library, name)) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(found);
                return true;
            }
        return false;
    };
#define VX_FFMPEG_FIND(name)                                                                                 \
    if (!find(api.name, #name))                                                                              \
        return "FFmpeg's libraries lack " #name;
    VX_FFMPEG_FUNCTIONS(VX_FFMPEG_FIND)
#undef VX_FFMPEG_FIND
    // FFmpeg's own diagnostics would reach the user's terminal: the layer reports failures itself.
    api.av_log_set_level(AV_LOG_QUIET);
    return {};
}

} // namespace

const TFFmpegApi& FFmpeg()
{
    static TFFmpegApi api;
    // A function-local static is initialised once, even when first calls run at the same time. The
    // failure text is kept, so later calls throw it again without retrying the load.
    static const std::string failure = LoadFFmpeg(api);
    if (!failure.empty())
        throw EVxACMError(failure);
    return api;
}

void TChannelLayout::SetDefault(int channels)
{
    // Uninit first releases memory a custom-order layout may hold before it is overwritten.
    FFmpeg().av_channel_layout_uninit(&m_layout);
    FFmpeg().av_channel_layout_default(&m_layout, channels);
}

void TChannelLayout::CopyFrom(const AVChannelLayout& other)
{
    FFmpeg().av_channel_layout_uninit(&m_layout);
    if (FFmpeg().av_channel_layout_copy(&m_layout, &other) < 0)
        throw std::bad_alloc();
}

[[noreturn]] void ThrowFFmpeg(const std::string& what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    FFmpeg().av_strerror(code, text, sizeof text);
    throw EVxACMError(what + ": " + text);
}

SwrPtr MakeResampler(AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
    AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, std::span<const double> matrix,
    bool longFilter)
{
    SwrContext* raw = nullptr;
    if (const int rc = FFmpeg().swr_alloc_set_opts2(
            &raw, &outLayout, outFormat, outRate, &inLayout, inFormat, inRate, 0, nullptr);
        rc < 0)
        ThrowFFmpeg("Unable to set up the sample converter", rc);
    // Owned from here on, so a throw in the later set-up frees the context.
    SwrPtr swr(raw);
    // The matrix stride is the input channel count, matching the [i + o × input channels] layout.
    if (!matrix.empty() && FFmpeg().swr_set_matrix(raw, matrix.data(), inLayout.nb_channels) < 0)
        throw EVxACMError("Unable to set up the channel mix");
    if (longFilter)
        FFmpeg().av_opt_set_int(raw, "filter_size", 64, 0);
    if (const int rc = FFmpeg().swr_init(raw); rc < 0)
        ThrowFFmpeg("Unable to set up the sample converter", rc);
    return swr;
}

} // namespace vx::acm
