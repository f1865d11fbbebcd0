#pragma once
// The cut list: segments of a wave, sorted by start. As an editor's cut list it names the regions
// left out of playback (only start, length in frames and the user value count there; region and
// project files store those three in that order); as a wave's play list it names the segments that
// are played, with the byte fields filled from the wave's format.
//
// Main thread only (see TVxRecordList for events, growth and limits).

#include "core/VxRecordList.h"

#include <cstdint>

namespace vx {

/// One segment, 5 × 32 bits in this order.
struct TVxCutSegment {
    std::int32_t start = 0; ///< first frame
    std::int32_t startBytes = 0; ///< first frame in bytes (play lists only)
    std::int32_t length = 0; ///< frames
    std::int32_t lengthBytes = 0; ///< length in bytes (play lists only)
    std::int32_t user = 0; ///< free value of the editor (0 for cuts made in the Cutter)

    /// Last frame inside the segment (start + length − 1), without 32-bit overflow.
    std::int64_t Last() const noexcept { return std::int64_t { start } + length - 1; }
    friend bool operator==(const TVxCutSegment&, const TVxCutSegment&) = default;
};
static_assert(sizeof(TVxCutSegment) == 20);

class TVxCutList : public TVxRecordList<TVxCutSegment> {
public:
    /// Inserts `segment` where its start belongs. Refused (false, list unchanged) when its start
    /// lies inside an existing segment.
    bool Add(const TVxCutSegment& segment);
    /// Convenience form of Add for a cut: start and length in frames and the user value.
    bool Add(std::int32_t start, std::int32_t length, std::int32_t user = 0);

    /// Sets start and length (frames) of the segment at `index` as one change; EVxListError
    /// outside the list. The order of the list is not checked.
    void SetStartLength(std::int32_t index, std::int32_t start, std::int32_t length);

    /// Copies every segment of `other` (one change).
    void Assign(const TVxCutList& other);

    /// Index of the first segment whose start is greater than `position`; Count() when the last
    /// segment starts at or before it; −1 for an empty list.
    std::int32_t FindIndex(std::int32_t position) const noexcept;
    /// Index of the segment with start ≤ position ≤ start + length − 1, or −1.
    std::int32_t FindSegment(std::int32_t position) const noexcept;

    /// Sum of the lengths in frames (64 bits: it cannot overflow).
    std::int64_t TotalLength() const noexcept;
};

} // namespace vx
