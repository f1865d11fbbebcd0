// Feeds arbitrary bytes to the MPEG audio decoder as a memory block: the probe that every MPEG
// file goes through when it is loaded (scan, format, first audio), then reads a few frames from the
// start, from the middle and past the end. Traps when an accepted stream breaks what the decoder
// promises about it.

#include "core/VxMpegDec.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

/// Reads a few frames' worth of PCM in pieces of an odd size.
void ReadSome(vx::TVxMpegDecoder& decoder)
{
    std::array<std::uint8_t, 3 * 1152 + 1> block {};
    for (int i = 0; i < 4; ++i) {
        const std::int32_t got = decoder.Read(block.data(), static_cast<std::int32_t>(block.size()));
        Check(got >= 0 && got <= static_cast<std::int32_t>(block.size()));
        if (got == 0)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vx;
    std::string error;
    auto decoder = TVxMpegDecoder::Open(std::make_unique<TVxMemoryStream>(std::span(data, size)), &error);
    if (!decoder) {
        Check(!error.empty());
        return 0;
    }
    const TVxMpegStreamInfo& info = decoder->Info();
    Check(info.frames >= 2 && info.samples > 0);
    Check(info.layer >= 1 && info.layer <= 3 && (info.channels == 1 || info.channels == 2) && info.rate > 0);
    const TVxWaveFormat format = decoder->SourceFormat(16000);
    Check(format.Extra().size() == kMpegFormatExtraBytes && format->nChannels == info.channels);
    Check(decoder->PCMFormat()->nBlockAlign == 2 * info.channels);
    ReadSome(*decoder);
    Check(decoder->Seek(info.samples / 2));
    ReadSome(*decoder);
    Check(decoder->Seek(info.samples));
    ReadSome(*decoder);
    Check(!decoder->Seek(-1));
    return 0;
}
