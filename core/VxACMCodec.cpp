/*
 * Implements the buffers that link conversion steps and the PCM step that changes sample width,
 * channel count and rate through libswresample. TSourceQueue is filled by the caller through Space
 * and Commit and drained from the front by the first step; TStepInput refills its own buffer by
 * calling Read on the step before it only once emptied, so data is pulled a chunk at a time from
 * the end of the chain. TPCMStep keeps one output buffer: Read copies out of it and calls Refill
 * when it runs dry, and Refill converts at most one chunk of input per call.
 */
#include "core/VxACMCodec.h"

#include "core/VxACMFFmpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vx::acm {
namespace {

// Frames handed to libswresample per call.
constexpr int kChunkFrames = 4096;
// Extra output room for what the rate converter releases beyond the plain rate ratio.
constexpr int kResamplerSlack = 512;

// --- PCM step ------------------------------------------------------------------------------

class TPCMStep final : public TStep {
public:
    TPCMStep(const TVxWaveFormat& source, const TVxWaveFormat& dest, TVxConversionMode mode, TInput& input);

    std::size_t Read(std::span<std::uint8_t> dest) override;
    bool Finished() const noexcept override { return m_finished; }
    void Reset() override;

private:
    bool Refill();

    TInput& m_input;
    int m_inChannels, m_outChannels, m_inRate, m_outRate;
    AVSampleFormat m_inFormat, m_outFormat;
    std::size_t m_inFrameBytes, m_outFrameBytes;
    bool m_longFilter;
    int m_chunkFrames;
    int m_roomFrames;
    SwrPtr m_swr;
    std::vector<std::uint8_t> m_out;
    std::size_t m_outBegin = 0;
    std::size_t m_outEnd = 0;
    bool m_finished = false;
};

TPCMStep::TPCMStep(
    const TVxWaveFormat& source, const TVxWaveFormat& dest, TVxConversionMode mode, TInput& input)
    : m_input(input)
    , m_inChannels(source->nChannels)
    , m_outChannels(dest->nChannels)
    , m_inRate(static_cast<int>(source->nSamplesPerSec))
    , m_outRate(static_cast<int>(dest->nSamplesPerSec))
    , m_inFormat(source->wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16)
    , m_outFormat(dest->wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16)
    , m_inFrameBytes(source->nBlockAlign)
    , m_outFrameBytes(dest->nBlockAlign)
    , m_longFilter(mode == TVxConversionMode::NonRealTime)
{
    // Input per call such that its output fits the room whatever the rate ratio.
    const auto scaled = static_cast<std::int64_t>(kChunkFrames) * m_inRate / m_outRate;
    // Example: 44100 to 8000 Hz gives 4096 * 44100 / 8000 = 22579, clamped to 4096; 8000 to 44100
    // gives 743, whose output of about 4096 frames fits. The lower bound keeps at least one frame
    // for any ratio.
    m_chunkFrames = static_cast<int>(std::clamp<std::int64_t>(scaled, 1, kChunkFrames));
    // The slack leaves room for frames the resampler held back and releases later; Refill also
    // halves its input until swr_get_out_samples fits this room.
    m_roomFrames = kChunkFrames + kResamplerSlack;
    m_out.resize(static_cast<std::size_t>(m_roomFrames) * m_outFrameBytes);
    // Reset builds the resampler, so construction and a seek go through one path.
    Reset();
}

void TPCMStep::Reset()
{
    // Mono spreads to both sides at full level and stereo folds to mono as the mean, the way the
    // library's PCM routines treat channels; other counts take libswresample's default mix.
    static constexpr double kSpread[] = { 1.0, 1.0 };
    static constexpr double kFold[] = { 0.5, 0.5 };
    std::span<const double> matrix;
    if (m_inChannels == 1 && m_outChannels == 2)
        matrix = kSpread;
    else if (m_inChannels == 2 && m_outChannels == 1)
        matrix = kFold;
    TChannelLayout in, out;
    in.SetDefault(m_inChannels);
    out.SetDefault(m_outChannels);
    m_swr = MakeResampler(
        *out.Get(), m_outFormat, m_outRate, *in.Get(), m_inFormat, m_inRate, matrix, m_longFilter);
    // Output still buffered from before a seek is dropped together with the old resampler.
    m_outBegin = m_outEnd = 0;
    m_finished = false;
}

// audio thread: no allocation of its own, no blocking
std::size_t TPCMStep::Read(std::span<std::uint8_t> dest)
{
    // Only whole output frames are written: a 7-byte dest with 4-byte frames takes 4 bytes.
    const std::size_t want = dest.size() / m_outFrameBytes * m_outFrameBytes;
    std::size_t done = 0;
    while (done < want) {
        if (m_outBegin < m_outEnd) {
            const std::size_t n = std::min(want - done, m_outEnd - m_outBegin);
            std::memcpy(dest.data() + done, m_out.data() + m_outBegin, n);
            m_outBegin += n;
            done += n;
        } else if (m_finished || !Refill()) {
            break;
        }
    }
    return done;
}

bool TPCMStep::Refill()
{
    const auto in = m_input.Peek();
    int frames = static_cast<int>(
        std::min<std::size_t>(in.size() / m_inFrameBytes, static_cast<std::size_t>(m_chunkFrames)));
    std::uint8_t* out[1] = { m_out.data() };
    int produced = 0;
    if (frames > 0) {
        // Halving keeps the converted output within m_roomFrames, so swr_convert does not have to
        // hold the excess inside the resampler.
        while (frames > 1 && FFmpeg().swr_get_out_samples(m_swr.get(), frames) > m_roomFrames)
            frames /= 2;
        const std::uint8_t* source[1] = { in.data() };
        produced = FFmpeg().swr_convert(m_swr.get(), out, m_roomFrames, source, frames);
        // Consumed only after swr_convert has taken the frames, so the input may reuse their
        // bytes.
        m_input.Consume(static_cast<std::size_t>(frames) * m_inFrameBytes);
    } else if (m_input.Ended()) {
        m_input.Consume(in.size()); // a trailing part of a frame carries no sample
        // A null input flushes the frames the resampler holds, one buffer's room per call; the
        // step finishes only when a flush yields nothing, so a large tail comes out over several
        // calls.
        produced = FFmpeg().swr_convert(m_swr.get(), out, m_roomFrames, nullptr, 0);
        m_finished = produced == 0;
    } else {
        return false;
    }
    if (produced < 0)
        ThrowFFmpeg("Error converting PCM samples", produced);
    m_outBegin = 0;
    // Refill writes the buffer from its start, which Read allows by calling it only once
    // everything buffered was copied.
    m_outEnd = static_cast<std::size_t>(produced) * m_outFrameBytes;
    return true;
}

} // namespace

// --- Source queue and links -----------------------------------------------------------------

TSourceQueue::TSourceQueue(std::size_t capacity)
    : m_bytes(capacity)
{
}

std::span<std::uint8_t> TSourceQueue::Space() noexcept
{
    if (m_begin > 0) {
        // Compacting keeps the free room contiguous, so an unfinished block at the front is
        // completed in place by the next Commit.
        std::memmove(m_bytes.data(), m_bytes.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    return std::span(m_bytes).subspan(m_end);
}

void TSourceQueue::Commit(std::size_t bytes)
{
    // The caller writes through a span it got earlier; the room checked is exactly what Space
    // returned.
    if (bytes > m_bytes.size() - m_end)
        throw std::out_of_range("More source bytes committed than there is room for");
    m_end += bytes;
}

void TSourceQueue::Clear() noexcept
{
    m_begin = m_end = 0;
    m_ended = false;
}

std::span<const std::uint8_t> TSourceQueue::Peek()
{
    return std::span<const std::uint8_t>(m_bytes).subspan(m_begin, m_end - m_begin);
}

void TSourceQueue::Consume(std::size_t bytes) noexcept
{
    m_begin += std::min(bytes, m_end - m_begin);
    // Rewinding when empty lets the next Space skip the memmove.
    if (m_begin == m_end)
        m_begin = m_end = 0;
}

TStepInput::TStepInput(TStep& step, std::size_t capacity)
    : m_step(step)
    , m_bytes(capacity)
{
}

std::span<const std::uint8_t> TStepInput::Peek()
{
    // The step before is read only once every byte here was consumed; a Read of 0 leaves an empty
    // span, which the next step takes as nothing for now unless Ended is true.
    if (m_begin == m_end) {
        m_begin = 0;
        m_end = m_step.Read(m_bytes);
    }
    return std::span<const std::uint8_t>(m_bytes).subspan(m_begin, m_end - m_begin);
}

void TStepInput::Consume(std::size_t bytes) noexcept
{
    m_begin += std::min(bytes, m_end - m_begin);
}

bool TStepInput::Ended() const noexcept
{
    return m_step.Finished();
}

std::string DescribeTag(const TVxWaveFormat& format)
{
    char hex[16];
    // A null format prints its tag as 0000.
    std::snprintf(hex, sizeof hex, "%04X", format ? format->wFormatTag : 0u);
    return FormatTagName(format) + " (format tag " + hex + "h)";
}

std::unique_ptr<TStep> MakePCMStep(
    const TVxWaveFormat& source, const TVxWaveFormat& dest, TVxConversionMode mode, TInput& input)
{
    // TPCMStep maps 8 bits to unsigned and every other width to 16-bit signed, so only formats
    // IsLibraryPCM accepts on both sides may reach it.
    if (!IsLibraryPCM(source) || !IsLibraryPCM(dest))
        throw EVxACMError("Unable to convert " + WaveFormatString(source) + " to " + WaveFormatString(dest));
    return std::make_unique<TPCMStep>(source, dest, mode, input);
}

} // namespace vx::acm
