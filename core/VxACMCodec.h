#pragma once
// What a conversion chain (VxACMSup) is built from: the source queue the caller fills, the step
// interface with the link that feeds one step's output to the next, and the PCM step
// (libswresample: sample width, channels, rate). The decode step is in VxACMDecode. Used only by
// the codec layer.
//
// Every step pulls its input when it is read, so memory stays bounded whatever the ratio between
// compressed and decoded sizes: nothing is decoded before there is room for it.
//
// Threads: one thread at a time per object. Failures inside a step throw EVxACMError.

#include "core/VxACMSup.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx::acm {

/// Bytes on their way into a step.
class TInput {
public:
    virtual ~TInput() = default;
    /// The bytes available now, contiguous (may be empty).
    virtual std::span<const std::uint8_t> Peek() = 0;
    /// Removes the first `bytes` bytes of what Peek returned.
    virtual void Consume(std::size_t bytes) noexcept = 0;
    /// True when nothing beyond what Peek returns will ever arrive.
    virtual bool Ended() const noexcept = 0;
};

/// The chain's source buffer: the caller appends, the first step consumes from the front. An
/// unfinished block stays at the front until the rest arrives.
class TSourceQueue final : public TInput {
public:
    explicit TSourceQueue(std::size_t capacity);

    /// Free room after the held bytes (the held bytes are moved to the front first).
    std::span<std::uint8_t> Space() noexcept;
    /// Appends the first `bytes` bytes of Space(); throws std::out_of_range beyond it.
    void Commit(std::size_t bytes);
    void SetEnded() noexcept { m_ended = true; }
    void Clear() noexcept;

    std::span<const std::uint8_t> Peek() override;
    void Consume(std::size_t bytes) noexcept override;
    bool Ended() const noexcept override { return m_ended; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_ended = false;
};

/// One conversion step: reads from its input, writes its output format.
class TStep {
public:
    virtual ~TStep() = default;
    /// Writes whole output frames into `dest`; returns the bytes written. 0 means the input has
    /// nothing more for now, or the step is finished.
    virtual std::size_t Read(std::span<std::uint8_t> dest) = 0;
    /// True when the input ended and every output byte has been read.
    virtual bool Finished() const noexcept = 0;
    /// Drops all state (for a seek); the input is cleared by its owner.
    virtual void Reset() = 0;
};

/// The output of one step as the input of the next, through a buffer of its own.
class TStepInput final : public TInput {
public:
    TStepInput(TStep& step, std::size_t capacity);
    std::span<const std::uint8_t> Peek() override;
    void Consume(std::size_t bytes) noexcept override;
    bool Ended() const noexcept override;
    void Clear() noexcept { m_begin = m_end = 0; }

private:
    TStep& m_step;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

/// The format's tag for messages: name and number, e.g. "IMA ADPCM (format tag 0011h)".
std::string DescribeTag(const TVxWaveFormat& format);

/// A step converting library PCM into library PCM (IsLibraryPCM on both).
std::unique_ptr<TStep> MakePCMStep(
    const TVxWaveFormat& source, const TVxWaveFormat& dest, TVxConversionMode mode, TInput& input);

} // namespace vx::acm
