/*
 * Grows a record list's capacity in small steps capped at kMaxListSize, and raises EVxListError
 * with the list texts, each followed by the offending value in parentheses.
 */
#include "core/VxRecordList.h"

#include <string>

namespace vx {

std::int32_t GrowListCapacity(std::int32_t capacity) noexcept
{
    std::int32_t delta = 16;
    if (capacity < 5)
        delta = 4;
    else if (capacity < 9)
        delta = 8;
    // Comparing against kMaxListSize - delta before adding keeps the sum from overflowing: 3 grows
    // to 7, 6 to 14, 20 to 36.
    return capacity > kMaxListSize - delta ? kMaxListSize : capacity + delta;
}

namespace {

[[noreturn]] void RaiseListError(const char* text, std::int32_t value)
{
    throw EVxListError(std::string(text) + " (" + std::to_string(value) + ")");
}

} // namespace

void RaiseListIndexError(std::int32_t index)
{
    RaiseListError("List index out of bounds", index);
}

void RaiseListCapacityError(std::int32_t capacity)
{
    RaiseListError("List capacity out of bounds", capacity);
}

void RaiseListCountError(std::int32_t count)
{
    RaiseListError("List count out of bounds", count);
}

} // namespace vx
