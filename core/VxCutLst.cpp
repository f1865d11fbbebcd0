/*
 * Keeps segments ordered by start: FindIndex finds the first segment starting after a position,
 * FindSegment tests only the one before it, and Add uses both to refuse starts inside a segment
 * and insert the rest in order.
 */
#include "core/VxCutLst.h"

#include <algorithm>

namespace vx {

bool TVxCutList::Add(const TVxCutSegment& segment)
{
    if (FindSegment(segment.start) >= 0)
        return false;
    // FindIndex gives −1 on an empty list, hence the clamp to 0. Example: with segments at 10
    // (length 5) and 30, start 20 goes to index 1, and start 12 is refused as inside 10..14.
    Insert(std::max(FindIndex(segment.start), 0), segment);
    return true;
}

bool TVxCutList::Add(std::int32_t start, std::int32_t length, std::int32_t user)
{
    TVxCutSegment segment;
    segment.start = start;
    segment.length = length;
    segment.user = user;
    return Add(segment);
}

void TVxCutList::SetStartLength(std::int32_t index, std::int32_t start, std::int32_t length)
{
    CheckIndex(index);
    TUpdateScope scope(*this);
    auto& segment = Records()[static_cast<std::size_t>(index)];
    segment.start = start;
    segment.length = length;
}

void TVxCutList::Assign(const TVxCutList& other)
{
    if (&other != this)
        ReplaceRecords(other.Items());
}

std::int32_t TVxCutList::FindIndex(std::int32_t position) const noexcept
{
    return FindFirstGreater(Items(), position, [](const TVxCutSegment& s) { return s.start; });
}

std::int32_t TVxCutList::FindSegment(std::int32_t position) const noexcept
{
    const std::int32_t index = FindIndex(position) - 1;
    if (index < 0)
        return -1;
    const auto& segment = Records()[static_cast<std::size_t>(index)];
    return segment.start <= position && position <= segment.Last() ? index : -1;
}

std::int64_t TVxCutList::TotalLength() const noexcept
{
    std::int64_t total = 0;
    for (const auto& segment : Items())
        total += segment.length;
    return total;
}

} // namespace vx
