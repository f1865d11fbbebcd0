/*
 * Tests TVxWaveBuffer, a record whose leading fields follow a wave header layout and whose audio
 * data follow the header in the same allocation, and TVxWaveBufferBlock, which allocates and owns
 * one such record.
 */
#include "core/VxWaveBuffer.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utility>

namespace vx {
namespace {

TEST(WaveBuffer, HeaderFieldsComeInTheirOrderFollowedByTheData)
{
    // The offsets must start at 0, rise in declaration order and all lie inside kHeaderSize,
    // because the data begin exactly kHeaderSize bytes after the record start.
    const std::size_t offsets[] = {
        offsetof(TVxWaveBuffer, lpData),
        offsetof(TVxWaveBuffer, dwBufferLength),
        offsetof(TVxWaveBuffer, dwBytesRecorded),
        offsetof(TVxWaveBuffer, dwUser),
        offsetof(TVxWaveBuffer, dwFlags),
        offsetof(TVxWaveBuffer, dwLoops),
        offsetof(TVxWaveBuffer, lpNext),
        offsetof(TVxWaveBuffer, reserved),
        offsetof(TVxWaveBuffer, Capacity),
        offsetof(TVxWaveBuffer, Spare),
        offsetof(TVxWaveBuffer, NextBuffer),
        offsetof(TVxWaveBuffer, LoopFlag),
        offsetof(TVxWaveBuffer, LoopCount),
        offsetof(TVxWaveBuffer, LoopsLeft),
        offsetof(TVxWaveBuffer, Wrapped),
    };
    EXPECT_EQ(offsets[0], 0u);
    EXPECT_TRUE(std::is_sorted(std::begin(offsets), std::end(offsets)));
    EXPECT_LT(offsets[std::size(offsets) - 1], TVxWaveBuffer::kHeaderSize);

    TVxWaveBufferBlock block(4096);
    const auto* start = reinterpret_cast<const std::uint8_t*>(block.Get());
    EXPECT_EQ(block->lpData, start + TVxWaveBuffer::kHeaderSize);
    EXPECT_EQ(block->Data().size(), 4096u);
}

TEST(WaveBuffer, ANewBlockIsZeroExceptItsDataPointerAndCapacity)
{
    // A new block has every field and data byte zeroed, except lpData and the two lengths, which
    // are set to the requested capacity.
    TVxWaveBufferBlock block(256);
    EXPECT_EQ(block->dwBufferLength, 256u);
    EXPECT_EQ(block->Capacity, 256u);
    EXPECT_EQ(block->dwBytesRecorded, 0u);
    EXPECT_EQ(block->dwUser, 0u);
    EXPECT_EQ(block->dwFlags, 0u);
    EXPECT_EQ(block->NextBuffer, nullptr);
    EXPECT_FALSE(block->LoopFlag || block->Wrapped);
    EXPECT_EQ(block->LoopCount, 0);
    EXPECT_EQ(block->LoopsLeft, 0);
    EXPECT_TRUE(
        std::all_of(block->Data().begin(), block->Data().end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(WaveBuffer, RequestsAndRecordedBytesNeverReachPastTheCapacity)
{
    // RequestBytes caps the request at Capacity and resets dwBytesRecorded to 0. Recorded()
    // likewise caps an oversized dwBytesRecorded at the capacity.
    TVxWaveBufferBlock block(100);
    block->dwBytesRecorded = 7;
    block->RequestBytes(1000);
    EXPECT_EQ(block->dwBufferLength, 100u);
    EXPECT_EQ(block->dwBytesRecorded, 0u);
    block->dwBytesRecorded = 5000; // a faulty producer
    EXPECT_EQ(block->Recorded().size(), 100u);
}

TEST(WaveBuffer, CapacitiesOutsideTheLimitsAreRefused)
{
    // A negative capacity or one above kMaxCapacity throws length_error. A capacity of 0 is
    // allowed and gives empty data.
    EXPECT_THROW(TVxWaveBufferBlock(-1), std::length_error);
    EXPECT_THROW(TVxWaveBufferBlock(TVxWaveBufferBlock::kMaxCapacity + 1), std::length_error);
    EXPECT_TRUE(TVxWaveBufferBlock(0)->Data().empty());
}

TEST(WaveBuffer, TheRecordKeepsItsAddressWhenItsOwnerMoves)
{
    // A move hands over the same record address, so pointers to the record stay valid, and leaves
    // the source block empty.
    TVxWaveBufferBlock first(64);
    TVxWaveBuffer* record = first.Get();
    TVxWaveBufferBlock second(std::move(first));
    EXPECT_EQ(second.Get(), record);
    EXPECT_TRUE(first.IsEmpty()); // NOLINT(bugprone-use-after-move): moved-from state is defined
}

} // namespace
} // namespace vx
