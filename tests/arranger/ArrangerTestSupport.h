#pragma once
// The arrangement the arranger and view tests work on: four tracks and silent waves placed on them.

#include "arranger/VxArrang.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace vx::test {

inline constexpr std::int32_t kSecond = 44100;
inline constexpr std::int32_t kMinute = 60 * kSecond;

class ArrangerFixture : public ::testing::Test {
protected:
    TempDir dir;
    TVxArranger arranger { 4 };

    /// A silent 16-bit stereo wave of `frames` frames.
    std::string Wave(const std::string& name, std::int32_t frames = kSecond, int rate = 44100)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, SimpleWave(16, 2, rate, Bytes(static_cast<std::size_t>(frames) * 4, 0)));
        return path;
    }

    /// Places the file on `track` starting at `start`; null when refused.
    TVxSample* Place(int track, std::int32_t start, const std::string& file)
    {
        TVxSample& work = arranger.PrepareSample(file);
        work.SetStartTime(start);
        work.SetFadeOutTime(work.EndTime());
        return arranger.InsertSample(work, track);
    }

    TVxSample& At(int track, std::int32_t index) { return arranger.Track(track).Sample(index); }
};

} // namespace vx::test
