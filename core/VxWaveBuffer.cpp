/*
 * Implements the chain buffer record's accessors and its owner. The owner allocates one
 * zero-filled block, constructs the header record at its start and points lpData at the bytes
 * right after the header. The accessors then clamp every byte count to Capacity, so no span or
 * request reaches past that block.
 */
#include "core/VxWaveBuffer.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace vx {

static_assert(std::is_standard_layout_v<TVxWaveBuffer>);
// The record must fill exactly kHeaderSize bytes, or lpData would not sit directly after it.
static_assert(sizeof(TVxWaveBuffer) == TVxWaveBuffer::kHeaderSize);
static_assert(TVxWaveBuffer::kHeaderSize % alignof(std::max_align_t) == 0,
    "audio data must start on the block's alignment");

std::span<std::uint8_t> TVxWaveBuffer::Recorded() noexcept
{
    // A producer's count above Capacity still yields a span inside the block.
    return { lpData, std::min(dwBytesRecorded, Capacity) };
}

std::span<const std::uint8_t> TVxWaveBuffer::Recorded() const noexcept
{
    return { lpData, std::min(dwBytesRecorded, Capacity) };
}

void TVxWaveBuffer::RequestBytes(std::uint32_t bytes) noexcept
{
    dwBufferLength = std::min(bytes, Capacity);
    dwBytesRecorded = 0;
}

TVxWaveBufferBlock::TVxWaveBufferBlock(std::int32_t capacity)
{
    if (capacity < 0 || capacity > kMaxCapacity)
        throw std::length_error("wave buffer capacity out of range: " + std::to_string(capacity));
    const auto bytes = TVxWaveBuffer::kHeaderSize + static_cast<std::size_t>(capacity);
    m_block = std::make_unique<std::byte[]>(bytes); // value-initialised: all zero
    auto* record = ::new (m_block.get()) TVxWaveBuffer {};
    record->lpData = reinterpret_cast<std::uint8_t*>(m_block.get() + TVxWaveBuffer::kHeaderSize);
    record->dwBufferLength = static_cast<std::uint32_t>(capacity);
    record->Capacity = static_cast<std::uint32_t>(capacity);
}

TVxWaveBuffer* TVxWaveBufferBlock::Get() const noexcept
{
    return m_block ? std::launder(reinterpret_cast<TVxWaveBuffer*>(m_block.get())) : nullptr;
}

} // namespace vx
