/*
 * Turns a run of view columns into per-column peak values. Each column's time-line value goes
 * through WaveFrameAt to a wave frame, the frame is scaled to a column of the display data's
 * virtual width, and TPeakCache::Row supplies the entries for the whole range of columns hit. Rows
 * live in m_rows keyed by file and virtual width, while m_useOrder holds the same keys, newest
 * first. Each row's use iterator points at its own key in that list, so a hit moves it to the
 * front and eviction takes the back. Forget and Clear keep both containers in step.
 */
#include "app/WavePeaks.h"

#include "core/VxDispData.h"

#include <algorithm>

namespace vx {

namespace {

/// Widest row read at once, virtual columns.
constexpr std::int64_t kMaxRowColumns = 1 << 16;

} // namespace

// Works in offsets from the sample's start time. A looped sample folds the offset into one loop
// pass, then the offset walks the play list, subtracting each segment's length until it lands
// inside one. Example: segments of length 100 at frame 0 and of length 50 at frame 300, offset 120
// → 120 − 100 = 20 → frame 320.
std::int64_t WaveFrameAt(const TVxSample& sample, std::int32_t value) noexcept
{
    if (value < sample.StartTime() || value >= sample.EndTime())
        return -1;
    std::int64_t offset = std::int64_t { value } - sample.StartTime();
    if (sample.Looped())
        offset %= sample.LoopLength();
    const auto segments = sample.PlayList().Items();
    // Without a play list the wave plays straight on from StartFrame for PlayFrames frames.
    if (segments.empty())
        return offset < sample.PlayFrames() ? sample.StartFrame() + offset : -1;
    for (const TVxCutSegment& segment : segments) {
        if (offset < segment.length)
            return segment.start + offset;
        offset -= segment.length;
    }
    return -1;
}

bool TPeakCache::SamplePeaks(
    const TVxSample& sample, const TVxViewMapping& view, int x0, int x1, std::vector<TColumnPeak>& peaks)
{
    // Every requested column starts uncovered, so each early return leaves a vector of the right
    // size with nothing covered.
    peaks.assign(static_cast<std::size_t>(std::max(x1 - x0, 0)), TColumnPeak {});
    const std::optional<TVxDispLayout> layout = DisplayDataLayout(sample);
    if (!layout || peaks.empty() || view.width <= 0 || view.Span() <= 0 || layout->sampleCount <= 0)
        return false;
    // The whole wave at the view's samples per pixel, but never finer than the file's finest level.
    const std::int64_t frames = layout->sampleCount;
    // Example: 441000 frames in a view 1000 pixels wide spanning 44100 samples give 441000 × 1000
    // ÷ 44100 = 10000 virtual columns. Clamping to Entries() caps this when zoomed in past the
    // file's finest level, and clamping to 1 covers a wave narrower than a pixel.
    const std::int64_t virtualWidth
        = std::clamp<std::int64_t>(frames * view.width / view.Span(), 1, layout->Entries());
    std::vector<std::int64_t> columns(peaks.size(), -1);
    // first starts above any reachable column and last below it, so the min/max pair records only
    // the range actually hit; last < 0 afterwards means no column landed on the wave.
    std::int64_t first = virtualWidth;
    std::int64_t last = -1;
    for (int x = x0; x < x1; ++x) {
        const std::int64_t frame = WaveFrameAt(sample, view.PixelToValue(x));
        if (frame < 0 || frame >= frames)
            continue;
        // With the numbers above, frame 44100 lands in column 44100 × 10000 ÷ 441000 = 1000.
        const std::int64_t column = frame * virtualWidth / frames;
        columns[static_cast<std::size_t>(x - x0)] = column;
        first = std::min(first, column);
        last = std::max(last, column);
    }
    if (last < 0)
        return true;
    // A margin of one view on each side: a scroll that draws only the uncovered columns asks for a
    // few columns at a time, and the next steps need no read.
    const TRow* row = Row(sample, static_cast<std::int32_t>(virtualWidth), static_cast<std::int32_t>(first),
        static_cast<std::int32_t>(last), std::max<std::int64_t>(last - first + 1, view.width));
    // A failed read leaves every column uncovered.
    if (!row)
        return false;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        // Columns are held relative to the row's first column. A column outside the row, as when
        // the read was cut to kMaxRowColumns, stays uncovered.
        const std::int64_t column = columns[i] - row->first;
        if (columns[i] < 0 || column < 0 || column >= row->count)
            continue;
        const std::int16_t* value = row->values.data() + 4 * column;
        // Values 0 and 2 of an entry give the left range and 1 and 3 the right, each sorted into
        // min and max, so the order within a pair does not matter.
        peaks[i] = { std::min(value[0], value[2]), std::max(value[0], value[2]), std::min(value[1], value[3]),
            std::max(value[1], value[3]), true };
    }
    return true;
}

const TPeakCache::TRow* TPeakCache::Row(
    const TVxSample& sample, std::int32_t width, std::int32_t first, std::int32_t last, std::int64_t margin)
{
    const TKey key { sample.FileName(), width };
    auto found = m_rows.find(key);
    // A hit needs the same file, the same width and a stored row that already spans first..last. A
    // row for the key that misses the range is read again below and replaces the old one.
    if (found != m_rows.end() && first >= found->second.first
        && last < found->second.first + found->second.count) {
        // splice moves the key to the front without invalidating the row's iterator into the list.
        m_useOrder.splice(m_useOrder.begin(), m_useOrder, found->second.use);
        return &found->second;
    }
    // Widens the read by margin on each side, held within 0..width − 1. When that exceeds
    // kMaxRowColumns the margin is dropped and the row starts at first, cut to kMaxRowColumns
    // columns.
    std::int64_t from = std::max<std::int64_t>(std::int64_t { first } - margin, 0);
    std::int64_t to = std::min<std::int64_t>(std::int64_t { last } + margin, width - 1);
    if (to - from + 1 > kMaxRowColumns) {
        from = first;
        to = std::min<std::int64_t>(last, first + kMaxRowColumns - 1);
    }
    TRow row;
    row.first = static_cast<std::int32_t>(from);
    row.count = static_cast<std::int32_t>(to - from + 1);
    row.values.resize(static_cast<std::size_t>(row.count) * 4);
    // The read comes before any erasure or eviction, so a failing read leaves the cache as it was.
    try {
        ReadDisplayData(sample, row.first, row.count, width, row.values);
    } catch (const EVxError&) {
        return nullptr;
    }
    // The old row for this key is dropped only now, after its replacement has been read.
    if (found != m_rows.end()) {
        m_useOrder.erase(found->second.use);
        m_rows.erase(found);
    }
    // Evicts from the back of the use list until there is room. Each list entry names a stored
    // key, so erasing by key drops exactly that row.
    while (m_rows.size() >= kMaxRows) {
        m_rows.erase(m_useOrder.back());
        m_useOrder.pop_back();
    }
    m_useOrder.push_front(key);
    // The row keeps its own list position so later hits, replacements and Forget reach it without
    // searching the list.
    row.use = m_useOrder.begin();
    return &m_rows.emplace(key, std::move(row)).first->second;
}

void TPeakCache::Forget(const std::string& fileName)
{
    // erase returns the next iterator. The list entry goes first because it is found through the
    // row being erased.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it->first.first == fileName) {
            m_useOrder.erase(it->second.use);
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
}

void TPeakCache::Clear()
{
    m_rows.clear();
    m_useOrder.clear();
}

} // namespace vx
