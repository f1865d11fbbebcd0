// Feeds arbitrary bytes to the RIFF WAVE parser as a memory block, then reads, positions and
// rereads the audio it found. Traps when a record claims audio outside the block or a read
// returns more than the record holds.

#include "core/VxWaveIO.h"

#include <array>
#include <cstdint>
#include <span>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void ReadToTheEnd(vx::TVxWaveIOInfo* info)
{
    std::array<std::uint8_t, 1000> block {};
    std::int64_t total = 0;
    for (std::int32_t n;
         (n = vx::ReadWave(info, block.data(), static_cast<std::int32_t>(block.size()))) >= 0;) {
        total += n;
        Check(total <= info->dataSize);
        if (n == 0)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vx;
    TVxWaveIOInfoPtr info;
    if (ReadWaveFileInfo(info, std::span(data, size), kFourCCWave, kWaveOpenMemory | kWaveOpenInfoOnly)
        == kWaveIOOk) {
        for (int i = 0; i < kInfoTagCount; ++i)
            Check(info->infoList.Text(i).size() <= size);
    }
    if (OpenWaveMemory(info, data, static_cast<std::int64_t>(size)) != kWaveIOOk)
        return 0;
    Check(info->dataSize >= 0 && info->dataOffset >= 0);
    Check(static_cast<std::uint64_t>(info->dataOffset) + static_cast<std::uint64_t>(info->dataSize) <= size);
    Check(info->dataSize % info->format->nBlockAlign == 0);
    if (OpenWaveForReading(info.get()) != kWaveIOOk)
        return 0;
    ReadToTheEnd(info.get());
    Check(SeekWave(info.get(), info->sampleCount / 2) == kWaveIOOk);
    ReadToTheEnd(info.get());
    Check(SeekWave(info.get(), 0x7FFFFFFF) == kWaveIOOk);
    ReadToTheEnd(info.get());
    Check(CloseWave(info.get()) == kWaveIOOk);
    return 0;
}
