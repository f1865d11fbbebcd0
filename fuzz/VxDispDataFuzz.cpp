// The display data reader on hostile bytes: the input is a whole ".SDD" file. The wave it is
// checked against is taken from the file itself (frame count and time stamp from the header, the
// channel count and rate chosen by the reserved field's low bytes), so that well-formed inputs get
// through the validity test and on into the column reader at several widths. Whatever the bytes,
// the reader must stay inside its source and fail only with EVxDispDataError.

#include "core/VxDispFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vx;
    const std::span<const std::uint8_t> file(data, size);
    std::array<std::uint8_t, kDispHeaderSize> headerBytes {};
    std::copy_n(file.begin(), std::min<std::size_t>(size, kDispHeaderSize), headerBytes.begin());
    const TVxDispHeader header = DecodeDispHeader(headerBytes);

    static constexpr std::int32_t kRates[] = { 4000, 11025, 44100, 100000 };
    const int channels = (header.reserved & 1) ? 2 : 1;
    const std::int32_t rate = kRates[(header.reserved >> 8) & 3];
    const TVxDispLayout layout = DispLayout(header.sampleCount, rate, channels);
    const TVxDispState state
        = CheckDispHeader(header, static_cast<std::int64_t>(size), { layout, header.timeStamp });

    const TVxDispReadAt readAt = [file](std::int64_t offset, std::span<std::uint8_t> dst) -> std::int64_t {
        if (offset < 0 || offset >= static_cast<std::int64_t>(file.size()))
            return 0;
        const std::size_t n = std::min(dst.size(), file.size() - static_cast<std::size_t>(offset));
        std::memcpy(dst.data(), file.data() + offset, n);
        return static_cast<std::int64_t>(n);
    };
    const std::int64_t entries = layout.Entries();
    const std::int32_t widths[]
        = { 1, 2, 3, static_cast<std::int32_t>(std::min<std::int64_t>(entries / 2 + 1, entries)),
              static_cast<std::int32_t>(entries), 1000 };
    TVxDispWindow window;
    std::vector<std::int16_t> peaks(4 * 300);
    for (const std::int32_t width : widths) {
        if (state != TVxDispState::Valid && width > 3)
            break; // an invalid file is read only a little, to prove the reader stays inside it
        if (width > entries)
            continue;
        const std::int32_t first = width / 2;
        try {
            ReadDispLevel(
                layout, window, readAt, first, std::min<std::int32_t>(width - first + 2, 300), width, peaks);
        } catch (const EVxDispDataError&) {
            if (state == TVxDispState::Valid)
                __builtin_trap(); // a valid file is always readable
        }
    }
    return 0;
}
