#pragma once
// The wave form of a sample as a track strip draws it: the lowest and highest value of each pixel
// column, taken from the peak display data file only (VxDispData.h), never from the audio, so
// that drawing never reads audio on the window's thread.
//
// Design notes
// - A column of the view covers a stretch of the time line; the sample maps it through its play
//   list (the wave without its cuts; a looped sample repeats it) to a frame of its wave. The
//   display data describes the whole wave spread over a virtual width (the wave's frames divided
//   by the view's samples per pixel); the column reads the entry that covers its frame. Zoomed in
//   beyond the finest level of the file (about one entry per millisecond), neighbouring columns
//   share an entry: the wave form is stretched rather than read from the audio.
// - TPeakCache keeps rows of entries already read, per wave file and virtual width, with a margin
//   of one view on each side, so that scrolling reads the file only now and then and repainting
//   does not read it at all. It is told to forget a file whose display data was rebuilt.
//
// Threads: the main thread (the display data registry is thread-safe; the cache is not).

#include "arranger/VxArrView.h"
#include "arranger/VxSample.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vx {

/// The values of one pixel column, in the 16-bit range. A mono wave has equal left and right.
struct TColumnPeak {
    std::int16_t minLeft = 0;
    std::int16_t maxLeft = 0;
    std::int16_t minRight = 0;
    std::int16_t maxRight = 0;
    bool covered = false; ///< the sample lies under the column; the values are meaningful
};

/// The wave frame of `sample` played at time-line value `value`, following its play list (and its
/// loop passes when looped); −1 when the sample does not play there.
std::int64_t WaveFrameAt(const TVxSample& sample, std::int32_t value) noexcept;

class TPeakCache {
public:
    /// Most rows kept; the least recently used goes first.
    static constexpr std::size_t kMaxRows = 256;

    /// The peaks of columns x0 .. x1 − 1 of `view` where `sample` lies (one value per column,
    /// `covered` false outside it). `sample` must be registered with the display data registry
    /// (LinkDisplayData). False, with nothing covered, when its display data is missing or
    /// unreadable.
    bool SamplePeaks(
        const TVxSample& sample, const TVxViewMapping& view, int x0, int x1, std::vector<TColumnPeak>& peaks);
    /// Drops every row of the wave file `fileName` (its display data was rebuilt).
    void Forget(const std::string& fileName);
    void Clear();
    std::size_t RowCount() const noexcept { return m_rows.size(); }

private:
    using TKey = std::pair<std::string, std::int32_t>; // wave file, virtual width
    struct TRow {
        std::int32_t first = 0; ///< first virtual column held
        std::int32_t count = 0;
        std::vector<std::int16_t> values; ///< 4 per column (ReadDisplayData's layout)
        std::list<TKey>::iterator use;
    };

    /// The row of `sample` at virtual width `width` that holds columns first .. last, read with
    /// `margin` more columns on each side when it must be read.
    const TRow* Row(const TVxSample& sample, std::int32_t width, std::int32_t first, std::int32_t last,
        std::int64_t margin);

    std::map<TKey, TRow> m_rows;
    std::list<TKey> m_useOrder; ///< most recently used first
};

} // namespace vx
