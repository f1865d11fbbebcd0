#pragma once
// What the Cutter's tests share: the samples of the 16-bit mono ramp waves they write, read back
// and worked out from the rule.

#include "tests/support/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::test {

/// The 16-bit mono samples of a wave file.
inline std::vector<std::int16_t> Samples(const std::string& file)
{
    const std::vector<std::uint8_t> bytes = ReadWaveAudio(file);
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return samples;
}

/// The values first .. last (inclusive) of a ramp wave whose frame i holds i + 1.
inline std::vector<std::int16_t> RampValues(int first, int last)
{
    std::vector<std::int16_t> values;
    for (int v = first; v <= last; ++v)
        values.push_back(static_cast<std::int16_t>(v));
    return values;
}

} // namespace vx::test
