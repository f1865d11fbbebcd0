#pragma once
// The buffer record that travels along a processing chain: a fixed header followed directly by the
// audio data, one zero-initialised block per buffer. The first part of the header is the device
// header the output and input drivers work with, so the same record is handed to a device.
//
// Memory is taken once, when a component opens or starts (`TVxWaveBufferBlock`); moving a buffer
// through the chain copies nothing and allocates nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vx {

/// Device header flags (`dwFlags`).
inline constexpr std::uint32_t kWaveHdrDone = 0x00000001; ///< the device has finished with it
inline constexpr std::uint32_t kWaveHdrPrepared = 0x00000002; ///< prepared for a device
inline constexpr std::uint32_t kWaveHdrInQueue = 0x00000010; ///< queued on a device

/// The header of a chain buffer. Fields are in this order and the audio data starts right after
/// the header (`lpData` == `this` + `kHeaderSize`). Only a `TVxWaveBufferBlock` creates one.
struct TVxWaveBuffer {
    // The device header.
    /// Start of the audio data, inside the same block.
    std::uint8_t* lpData = nullptr;
    /// Bytes: the capacity on allocation; a consumer sets it to the number of bytes it asks for
    /// before a pull (never more than `Capacity`).
    std::uint32_t dwBufferLength = 0;
    /// Bytes of valid audio, set by the producer; a pull that delivers nothing leaves 0.
    std::uint32_t dwBytesRecorded = 0;
    /// A value a ring buffer stores with the data and hands on; 0 otherwise.
    std::uintptr_t dwUser = 0;
    /// `kWaveHdr...` bits.
    std::uint32_t dwFlags = 0;
    /// Device field, 0.
    std::uint32_t dwLoops = 0;
    /// Device field, null.
    void* lpNext = nullptr;
    /// Device field.
    std::uintptr_t reserved = 0;

    // The chain's own fields.
    /// Bytes of audio data the block holds (fixed at allocation). One of the two spare words of
    /// the record's layout; the components use it to check `dwBufferLength`.
    std::uint32_t Capacity = 0;
    /// Spare word, unused.
    std::uint32_t Spare = 0;
    /// Set by a wave output before it pushes a just-played buffer down: the buffer playing now
    /// (a display that follows the sound shows it instead of the finished one). Not owned.
    TVxWaveBuffer* NextBuffer = nullptr;
    /// True when the consumer loops.
    bool LoopFlag = false;
    /// Loops requested; 0 = endless.
    std::int32_t LoopCount = 0;
    /// Decremented by the producer at each wrap; the consumer reads it back after the pull.
    std::int32_t LoopsLeft = 0;
    /// Set by the producer in the pull that wrapped round to the loop start; the consumer clears it
    /// when the buffer is played and then fires its looping event.
    bool Wrapped = false;

    /// The audio data: `Capacity` bytes.
    std::span<std::uint8_t> Data() noexcept { return { lpData, Capacity }; }
    std::span<const std::uint8_t> Data() const noexcept { return { lpData, Capacity }; }
    /// The valid audio: the first `dwBytesRecorded` bytes (clamped to `Capacity`).
    std::span<std::uint8_t> Recorded() noexcept;
    std::span<const std::uint8_t> Recorded() const noexcept;
    /// Prepares a pull of `bytes` (clamped to `Capacity`): `dwBufferLength` = bytes,
    /// `dwBytesRecorded` = 0. Audio thread: no allocation.
    void RequestBytes(std::uint32_t bytes) noexcept;

    /// Bytes before the audio data (80 on 64-bit systems).
    static constexpr std::size_t kHeaderSize = 80;
};

/// The owner of one buffer record: one block of `kHeaderSize` + capacity bytes, zero-initialised,
/// with `lpData` pointing into it and `dwBufferLength` = `Capacity` = capacity. Movable; the record
/// keeps its address when the owner moves.
class TVxWaveBufferBlock {
public:
    /// Largest capacity accepted, in bytes (16 MiB).
    static constexpr std::int32_t kMaxCapacity = 1 << 24;

    TVxWaveBufferBlock() = default;
    /// Throws std::length_error for a capacity outside 0 .. kMaxCapacity, std::bad_alloc when out
    /// of memory. Not for per-buffer code.
    explicit TVxWaveBufferBlock(std::int32_t capacity);

    bool IsEmpty() const noexcept { return !m_block; }
    TVxWaveBuffer& operator*() const noexcept { return *Get(); }
    TVxWaveBuffer* operator->() const noexcept { return Get(); }
    /// The record, or null for an empty owner.
    TVxWaveBuffer* Get() const noexcept;

private:
    std::unique_ptr<std::byte[]> m_block;
};

} // namespace vx
