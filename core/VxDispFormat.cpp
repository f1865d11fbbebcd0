#include "core/VxDispFormat.h"

#include "core/VxPCMSup.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vx {

static_assert(std::endian::native == std::endian::little, "display data entries are stored little-endian");

namespace {

void PutU32(std::uint8_t* out, std::uint32_t value) noexcept
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* in) noexcept
{
    return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

/// Largest n with 2^n × E ≤ 2^31: L stays an unsigned 32-bit value and a level offset stays small.
int MaxLevels(int entrySize) noexcept
{
    return 31 - std::countr_zero(static_cast<unsigned>(entrySize));
}

} // namespace

void RaiseDispCreateError()
{
    throw EVxDispDataError(kDispCreateText);
}
void RaiseDispReadError()
{
    throw EVxDispDataError(kDispReadText);
}

std::array<std::uint8_t, kDispHeaderSize> EncodeDispHeader(const TVxDispHeader& header)
{
    std::array<std::uint8_t, kDispHeaderSize> bytes {};
    PutU32(&bytes[0], static_cast<std::uint32_t>(header.version));
    PutU32(&bytes[4], static_cast<std::uint32_t>(header.sampleCount));
    PutU32(&bytes[8], header.timeStamp);
    PutU32(&bytes[12], header.finestBytes);
    PutU32(&bytes[16], static_cast<std::uint32_t>(header.resolution));
    PutU32(&bytes[20], static_cast<std::uint32_t>(header.reserved));
    return bytes;
}

TVxDispHeader DecodeDispHeader(std::span<const std::uint8_t, kDispHeaderSize> bytes)
{
    TVxDispHeader header;
    header.version = static_cast<std::int32_t>(GetU32(&bytes[0]));
    header.sampleCount = static_cast<std::int32_t>(GetU32(&bytes[4]));
    header.timeStamp = GetU32(&bytes[8]);
    header.finestBytes = GetU32(&bytes[12]);
    header.resolution = static_cast<std::int32_t>(GetU32(&bytes[16]));
    header.reserved = static_cast<std::int32_t>(GetU32(&bytes[20]));
    return header;
}

TVxDispLayout DispLayout(std::int32_t sampleCount, std::int32_t sampleRate, int channels)
{
    TVxDispLayout layout;
    layout.sampleCount = std::max(sampleCount, 0);
    layout.channels = channels == 2 ? 2 : 1;
    // 2^n ≤ (F + 1) × 1000 ÷ (rate × resolution), without the rounding of a floating-point log2.
    const std::int64_t budget = (std::int64_t { layout.sampleCount } + 1) * 1000;
    const std::int64_t step = std::int64_t { std::max(sampleRate, 1) } * kDispDataResolution;
    const int limit = MaxLevels(layout.EntrySize());
    while (layout.levels < limit && (step << (layout.levels + 1)) <= budget)
        ++layout.levels;
    return layout;
}

std::int64_t DispSizeEstimate(const TVxDispLayout& layout)
{
    return 2 * layout.FinestBytes();
}

const char* DispStateName(TVxDispState state) noexcept
{
    switch (state) {
    case TVxDispState::Valid:
        return "valid";
    case TVxDispState::Missing:
        return "missing";
    case TVxDispState::ShortHeader:
        return "short header";
    case TVxDispState::BadVersion:
        return "unknown version";
    case TVxDispState::OtherLength:
        return "built for another length";
    case TVxDispState::Stale:
        return "stale";
    case TVxDispState::BadResolution:
        return "unknown resolution";
    case TVxDispState::BadLayout:
        return "damaged level table";
    case TVxDispState::Truncated:
        return "truncated";
    }
    return "unknown";
}

TVxDispState CheckDispHeader(
    const TVxDispHeader& header, std::int64_t fileSize, const TVxDispExpectation& expected)
{
    if (fileSize < kDispHeaderSize)
        return TVxDispState::ShortHeader;
    if (header.version != kDispDataVersion)
        return TVxDispState::BadVersion;
    if (header.sampleCount != expected.layout.sampleCount)
        return TVxDispState::OtherLength;
    if (header.timeStamp != expected.timeStamp)
        return TVxDispState::Stale;
    if (header.resolution != kDispDataResolution)
        return TVxDispState::BadResolution;
    if (header.finestBytes != expected.layout.FinestBytes())
        return TVxDispState::BadLayout;
    if (fileSize < expected.layout.FileSize())
        return TVxDispState::Truncated;
    return TVxDispState::Valid;
}

// ---- reading ------------------------------------------------------------------------------------

const std::uint8_t* TVxDispWindow::Fetch(std::int64_t offset, int size, const TVxDispReadAt& readAt)
{
    if (offset < 0 || size <= 0 || size > static_cast<int>(m_bytes.size()))
        return nullptr;
    const bool inside = m_position >= 0 && offset >= m_position
        && offset + size <= m_position + static_cast<std::int64_t>(m_length);
    if (!inside) {
        Invalidate();
        const std::int64_t got = readAt(offset, m_bytes);
        if (got < size)
            return nullptr;
        m_position = offset;
        m_length = static_cast<std::size_t>(
            std::min<std::int64_t>(got, static_cast<std::int64_t>(m_bytes.size())));
    }
    return m_bytes.data() + (offset - m_position);
}

void TVxDispWindow::Invalidate() noexcept
{
    m_position = -1;
    m_length = 0;
}

int DispLevelForWidth(const TVxDispLayout& layout, std::int32_t width) noexcept
{
    // 2^k ≤ width + 0.5 holds exactly when 2^k ≤ width, for whole widths.
    if (width < 1)
        return 0;
    const int k = static_cast<int>(std::bit_width(static_cast<std::uint32_t>(width))) - 1;
    return std::min(k, layout.levels);
}

std::int64_t DispEntryForColumn(
    const TVxDispLayout& layout, int k, std::int64_t column, std::int32_t width) noexcept
{
    const std::int64_t frames = layout.sampleCount;
    const std::int64_t count = std::int64_t { 1 } << k;
    if (frames <= 0 || width < 1 || column <= 0)
        return 0;
    const std::int64_t frame = column * frames / width;
    // Entry j starts at (j × F) div 2^k; the last start not after `frame` belongs to the largest j
    // with j × F < (frame + 1) × 2^k.
    return std::min(((frame + 1) * count - 1) / frames, count - 1);
}

void ReadDispLevel(const TVxDispLayout& layout, TVxDispWindow& window, const TVxDispReadAt& readAt,
    std::int32_t firstColumn, std::int32_t columns, std::int32_t width, std::span<std::int16_t> peaks)
{
    if (width < 1 || firstColumn < 0 || columns <= 0)
        return;
    const int k = DispLevelForWidth(layout, width);
    const int entrySize = layout.EntrySize();
    const std::int64_t end = std::min<std::int64_t>(std::int64_t { firstColumn } + columns, width);
    const std::int64_t fitting = static_cast<std::int64_t>(peaks.size() / 4);
    for (std::int64_t column = firstColumn; column < end && column - firstColumn < fitting; ++column) {
        const std::int64_t entry = DispEntryForColumn(layout, k, column, width);
        const std::uint8_t* bytes
            = window.Fetch(layout.LevelOffset(k) + entry * entrySize, entrySize, readAt);
        if (!bytes)
            RaiseDispReadError();
        std::int16_t values[4];
        std::memcpy(values, bytes, static_cast<std::size_t>(entrySize));
        std::int16_t* out = &peaks[static_cast<std::size_t>(column - firstColumn) * 4];
        if (layout.channels == 2) {
            std::copy(values, values + 4, out);
        } else {
            out[0] = out[1] = values[0];
            out[2] = out[3] = values[1];
        }
    }
}

namespace {

/// FindPCMMinMax's rule for 16-bit data over the four values of one channel, in order: the first
/// of the smallest and the first of the largest value, in the order they came. Without branches:
/// this runs for every entry of every coarser level, on values no branch predictor can guess.
void ReduceChannel(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d, std::int16_t& first,
    std::int16_t& second) noexcept
{
    const auto firstAt = [&](int value) { return a == value ? 0 : b == value ? 1 : c == value ? 2 : 3; };
    const int min = std::min({ int { a }, int { b }, int { c }, int { d } });
    // The scan starts from the limits and moves only past them: a largest value of −32768 reads as
    // −32767, and a limit that is never passed counts as met at the first value.
    const int max = std::max({ -32767, int { a }, int { b }, int { c }, int { d } });
    const int minAt = min == 32767 ? 0 : firstAt(min);
    const int maxAt = max == -32767 ? 0 : firstAt(max);
    const bool maxFirst = maxAt < minAt;
    first = static_cast<std::int16_t>(maxFirst ? max : min);
    second = static_cast<std::int16_t>(maxFirst ? min : max);
}

} // namespace

// The rule spelt out for four values: this runs for every entry of every coarser level.
void ReduceDispEntries(
    int channels, const std::int16_t* first, const std::int16_t* second, std::int16_t* out) noexcept
{
    if (channels == 2) {
        std::int16_t left[2];
        std::int16_t right[2];
        ReduceChannel(first[0], first[2], second[0], second[2], left[0], left[1]);
        ReduceChannel(first[1], first[3], second[1], second[3], right[0], right[1]);
        out[0] = left[0];
        out[1] = right[0];
        out[2] = left[1];
        out[3] = right[1];
    } else {
        ReduceChannel(first[0], first[1], second[0], second[1], out[0], out[1]);
    }
}

} // namespace vx
