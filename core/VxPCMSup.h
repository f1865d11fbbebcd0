#pragma once
// PCM routines: changing the sample width, clipping mixed values to 16 bits, and the extremes of a
// block for the peak display. Single passes without allocation; callable from any thread, the
// audio threads included.
//
// PCM data: 8-bit samples are unsigned with silence at 128, 16-bit samples are signed
// little-endian with silence at 0; stereo frames hold left then right.

#include "core/VxWaveFormat.h"

#include <cstdint>

namespace vx {

/// Converts `srcBytes` bytes of `srcBits`-bit samples at `src` into `dstBits`-bit samples at `dst`
/// and returns the number of bytes written. Equal widths copy the bytes unchanged (the blocks may
/// overlap). 8 → 16 writes (b − 128) × 256 and needs 2 × srcBytes bytes at `dst`; 16 → 8 writes
/// s ÷ 256 (cut toward zero) + 128 and needs srcBytes ÷ 2 bytes; an odd last byte of 16-bit data is
/// ignored. Other pairs of widths, or a negative count, write nothing and return 0. Channels are not
/// touched. Audio thread safe.
std::int32_t ConvertPCMBits(int dstBits, void* dst, int srcBits, const void* src, std::int32_t srcBytes);

namespace detail {
void RaiseClippingFlag() noexcept;
}

/// `x` limited to the 16-bit range. Values outside it also raise the process-wide clipping flag,
/// which only ClearClippingFlag or TakeClippingFlag lower again: clear it before a block and read it
/// after to learn whether the block clipped. Audio thread safe.
inline std::int16_t ClipSample16(std::int32_t x) noexcept
{
    if (x > 32767) {
        detail::RaiseClippingFlag();
        return 32767;
    }
    if (x < -32768) {
        detail::RaiseClippingFlag();
        return -32768;
    }
    return static_cast<std::int16_t>(x);
}

/// True when ClipSample16 has clipped since the flag was last cleared.
bool ClippingFlag() noexcept;
void ClearClippingFlag() noexcept;
/// Reads and clears the clipping flag in one step.
bool TakeClippingFlag() noexcept;

/// The smallest and largest sample per channel of the whole frames in `data` (`bytes` long), each
/// pair in the order the signal reached them: the maximum comes first only when it occurred in an
/// earlier frame than the minimum. Values are in the format's own range (0 .. 255 for 8 bits). Mono
/// data gives the left results also as the right ones. Less than one frame, or a format other than
/// 8/16-bit mono/stereo PCM layout, gives silence (0, or 128 for 8 bits). Audio thread safe.
void FindPCMMinMax(const TWaveFormatEx& format, const void* data, std::int32_t bytes, int& firstLeft,
    int& secondLeft, int& firstRight, int& secondRight);

} // namespace vx
