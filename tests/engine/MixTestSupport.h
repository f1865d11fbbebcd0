#pragma once
// An arrangement to play through the mix engine in tests: waves written into a scratch folder,
// samples placed on tracks, and a consumer that pulls fixed-size buffers from the engine the way
// a ring buffer or the render pump does.

#include "arranger/VxArrang.h"
#include "core/VxDSPThread.h"
#include "core/VxWaveBuffer.h"
#include "engine/VxMixEng.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx::test {

/// One stereo frame of 16-bit values.
struct Frame {
    std::int16_t left = 0;
    std::int16_t right = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Frame& frame)
{
    return out << '(' << frame.left << ", " << frame.right << ')';
}

inline std::vector<Frame> Frames(const Bytes& pcm)
{
    std::vector<Frame> out(pcm.size() / 4);
    if (!out.empty()) // an empty vector's data() may be null, which memcpy must never get
        std::memcpy(out.data(), pcm.data(), out.size() * 4);
    return out;
}

inline Bytes Pcm(const std::vector<Frame>& frames)
{
    Bytes out(frames.size() * 4);
    if (!out.empty())
        std::memcpy(out.data(), frames.data(), out.size());
    return out;
}

/// `count` frames of one value pair.
inline std::vector<Frame> Constant(int count, std::int16_t left, std::int16_t right)
{
    return std::vector<Frame>(static_cast<std::size_t>(count), Frame { left, right });
}

/// Frames that differ from frame to frame: left 1, 2, 3, ..., right −1, −2, ... (`first` shifts both).
inline std::vector<Frame> Ramp(int count, int first = 1)
{
    return Frames(Ramp16(count, 2, first));
}

/// What a consumer got from the engine.
struct Pulled {
    std::vector<Frame> frames;
    int pulls = 0;
    std::vector<std::size_t> wrapsAt; ///< frame index after each pull that wrapped
    bool ended = false; ///< the last pull left MoreBuffers false
};

/// The loop request a consumer puts on its buffer (none by default).
struct LoopRequest {
    bool loop = false;
    std::int32_t count = 0;
};

/// Pulls buffers of `bufferBytes` from `engine` until it reports its end or `maxFrames` arrived.
inline Pulled Pull(
    TVxMixEngine& engine, std::int32_t bufferBytes, std::size_t maxFrames, LoopRequest loop = {})
{
    TVxWaveBufferBlock block(bufferBytes);
    block->LoopFlag = loop.loop;
    block->LoopCount = loop.count;
    block->LoopsLeft = loop.count;
    Pulled out;
    while (out.frames.size() < maxFrames) {
        block->RequestBytes(static_cast<std::uint32_t>(bufferBytes));
        block->Wrapped = false;
        bool more = false;
        engine.BufferLoad(*block, more);
        ++out.pulls;
        const auto got = Frames(Bytes(block->lpData, block->lpData + block->dwBytesRecorded));
        out.frames.insert(out.frames.end(), got.begin(), got.end());
        if (block->Wrapped)
            out.wrapsAt.push_back(out.frames.size());
        if (!more || block->dwBytesRecorded == 0) {
            out.ended = true;
            break;
        }
    }
    return out;
}

/// An arranger of four tracks at 44100 Hz and a mix engine playing it.
class MixFixture : public ::testing::Test {
protected:
    MixFixture()
    {
        arranger.SetRangeMaxX(10 * 60 * 44100);
        engine.SetArranger(&arranger);
    }
    ~MixFixture() override { engine.Close(); }

    /// Writes a wave of `frames` (16-bit stereo at `rate`) and returns its path.
    std::string Wave(const std::string& name, const std::vector<Frame>& frames, int rate = 44100)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, SimpleWave(16, 2, rate, Pcm(frames)));
        return path;
    }

    /// Places `file` on `track` at `start` (no fades, unity volume, centre); returns the track's
    /// sample.
    TVxSample& Place(int track, std::int32_t start, const std::string& file)
    {
        TVxSample& work = arranger.PrepareSample(file);
        work.SetStartTime(start);
        work.SetFadeOutTime(work.EndTime());
        TVxSample* placed = arranger.InsertSample(work, track);
        if (!placed)
            throw std::runtime_error("sample refused at " + std::to_string(start));
        return *placed;
    }

    /// Opens and starts the engine at `locator` and pulls.
    Pulled Play(std::int32_t locator, std::int32_t bufferBytes, std::size_t maxFrames, LoopRequest loop = {})
    {
        arranger.SetLocator(locator);
        engine.Open();
        engine.Start();
        return Pull(engine, bufferBytes, maxFrames, loop);
    }

    TVxEngineSleepScope noSleep { kOfflineSleepMs }; // the tests play off line
    TempDir dir;
    TVxArranger arranger { 4 };
    TVxMixEngine engine;
};

} // namespace vx::test
