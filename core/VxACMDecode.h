#pragma once
// The decode step of a conversion chain: libavcodec turns a compressed or wide wave format into
// 16-bit PCM of its own channels and rate (its decoded format). Used by VxACMSup only.

#include "core/VxACMCodec.h"

#include <memory>

namespace vx::acm {

/// True when libavcodec decodes `format` (see vx::CanDecode); the decoder is opened and closed.
bool CanDecodeFormat(const TVxWaveFormat& format);
/// 16-bit PCM with the channels and rate of `format`.
TVxWaveFormat DecodedFormat(const TVxWaveFormat& format);
/// Number of format tags (other than plain PCM) whose decoder is available.
int AvailableCodecTags();
/// A step decoding `source` into DecodedFormat(source). Throws EVxACMError when the format is
/// not decoded.
std::unique_ptr<TStep> MakeDecodeStep(const TVxWaveFormat& source, TInput& input);

} // namespace vx::acm
