// A pull of the mix engine allocates nothing: this program counts every operator new made on any
// thread (the engine's offline fill helper included) while a pull runs.

#include "engine/VxMixEng.h"
#include "tests/engine/MixTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <vector>

namespace vx {
namespace {

using test::Constant;
using test::Ramp;

using MixEngineAllocation = test::MixFixture;

TEST_F(MixEngineAllocation, AWholeRenderAllocatesNothingInsideItsPulls)
{
    // Plain, converted (mono, 8 bits, another rate), looped and faded samples on four tracks,
    // played across a loop between markers (positioning every reader again) to the end.
    Place(0, 0, Wave("plain.wav", Ramp(20000)));
    Place(0, 30000, Wave("later.wav", Ramp(5000)));
    {
        const std::string mono = dir.File("mono.wav");
        test::WriteBytes(mono, test::SimpleWave(8, 1, 22050, test::Bytes(10000, 200)));
        Place(1, 1000, mono);
    }
    TVxSample& looped = Place(2, 500, Wave("loop.wav", Constant(3000, 900, -900)));
    looped.SetLooped(true);
    looped.SetTimes(-1, 2500, 30000, 25000);
    TVxSample& faded = Place(3, 100, Wave("fade.wav", Ramp(15000)));
    faded.SetTimes(-1, 3000, -1, 12000);
    faded.SetVolume(9000);
    arranger.SetTrackPanning(3, -5000);
    arranger.SetUseMarkers(true);
    arranger.SetMarkerA(2000);
    arranger.SetMarkerB(33000);
    arranger.SetLoopMarkers(true);
    engine.SetPlayEnd(36000);
    engine.SetDetectPeaks(true);

    arranger.SetLocator(0);
    engine.Open();
    engine.Start();
    ASSERT_TRUE(engine.SkippedSamples().empty());
    TVxWaveBufferBlock block(4096);
    block->LoopFlag = true;
    block->LoopCount = 1;
    block->LoopsLeft = 1;
    {
        const test::AllocationWindow window;
        const std::vector<char> probe(block->Capacity);
        ASSERT_EQ(window.Count(), 1u) << "the count works";
    }
    std::int64_t frames = 0;
    std::size_t allocations = 0;
    for (bool more = true; more;) {
        block->RequestBytes(4096);
        more = false;
        {
            const test::AllocationWindow window;
            engine.BufferLoad(*block, more);
            allocations += window.Count();
        }
        frames += block->dwBytesRecorded / 4;
    }
    EXPECT_EQ(frames, 33000 + 31000) << "the loop plays twice";
    EXPECT_EQ(allocations, 0u);
}

} // namespace
} // namespace vx
