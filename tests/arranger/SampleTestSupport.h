#pragma once
// Small waves and readers shared by the sample and track tests.

#include "arranger/VxSample.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vx::test {

/// 16-bit stereo audio whose samples differ from frame to frame, all below 16000 in size so that a
/// gain of up to 2 stays in range: left 6000 .. 14999, right −(3000 .. 10999).
inline Bytes SampleAudio(int frames)
{
    Bytes out;
    for (int i = 0; i < frames; ++i) {
        PutU16(out, static_cast<std::uint16_t>(6000 + (i * 37) % 9000));
        PutU16(out, static_cast<std::uint16_t>(-(3000 + (i * 53) % 8000)));
    }
    return out;
}

/// Writes a 44100 Hz 16-bit stereo wave of `frames` frames of SampleAudio into `dir`.
inline std::string WriteSampleWave(const TempDir& dir, const std::string& name, int frames)
{
    const std::string path = dir.File(name);
    WriteBytes(path, SimpleWave(16, 2, 44100, SampleAudio(frames)));
    return path;
}

/// Sample `index` (left or right, 16 bits) of interleaved stereo data.
inline std::int16_t Channel(const Bytes& pcm, std::size_t frame, int channel)
{
    std::int16_t value;
    std::memcpy(&value, pcm.data() + 4 * frame + 2 * static_cast<std::size_t>(channel), 2);
    return value;
}

/// Reads `frames` frames of a sample's time line from the current position the way the mix engine
/// does: whenever a pass of a looped sample is used up, the next pass starts.
inline Bytes ReadTimeLine(TVxSample& sample, int frames, std::int32_t chunk = 1000)
{
    Bytes out(static_cast<std::size_t>(frames) * 4);
    std::size_t done = 0;
    while (done < out.size()) {
        const auto want = static_cast<std::int32_t>(
            std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(chunk)));
        const std::int32_t got = sample.ReadData(out.data() + done, want);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (!sample.Looped())
            break;
        sample.NextLoopPass();
    }
    out.resize(done);
    return out;
}

} // namespace vx::test
