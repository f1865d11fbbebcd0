/*
 * Keeps marker records in a vector ordered by Offset, with range-checked access that throws
 * EVxListError and change notification through OnChanging and OnChange. Add, Insert, Delete and
 * Clear call Changing before and Changed after they act. BeginUpdate and EndUpdate, or
 * ScopedUpdate, nest a counter that holds back inner notifications so that one pair reports the
 * whole batch. AddMarker, FindMarker and IsFreePosition rely on FindInsertPos, which assumes
 * sorted items, while Add and Insert place records where told and Sort restores order. NewID draws
 * random positive IDs not used by any current record.
 */
#include "arranger/VxMrkLst.h"

#include "core/VxText.h"

#include <algorithm>
#include <random>
#include <utility>

namespace vx {

std::string CutText(std::string_view text, std::size_t maxChars)
{
    std::size_t end = 0;
    for (std::size_t chars = 0; chars < maxChars && end < text.size(); ++chars)
        end += std::max<std::size_t>(Utf8SequenceLength(text, end), 1); // a stray byte counts as one
    return std::string(text.substr(0, end));
}

TVxMarkerList::~TVxMarkerList()
{
    // The callbacks are cleared first so that Clear's notifications reach no listener during
    // destruction.
    OnChanging = nullptr;
    OnChange = nullptr;
    // The qualified call binds to this class's Clear whatever derived classes define.
    TVxMarkerList::Clear();
}

void TVxMarkerList::Error(std::int32_t value) const
{
    throw EVxListError("List index out of bounds (" + std::to_string(value) + ")");
}

void TVxMarkerList::CheckIndex(std::int32_t index) const
{
    if (index < 0 || index >= Count())
        Error(index);
}

void TVxMarkerList::SetCount(std::int32_t count)
{
    if (count < 0 || count >= kMaxListSize)
        Error(count);
    // m_capacity is this list's own count of reserved slots, kept apart from the vector's
    // capacity. It sets Grow's step and the limits checked here.
    if (count > m_capacity)
        SetCapacity(count);
    m_items.resize(static_cast<std::size_t>(count));
}

void TVxMarkerList::SetCapacity(std::int32_t capacity)
{
    if (capacity < Count() || capacity >= kMaxListSize)
        Error(capacity);
    m_capacity = capacity;
}

TVxMarker& TVxMarkerList::Items(std::int32_t index)
{
    CheckIndex(index);
    return m_items[static_cast<std::size_t>(index)];
}

const TVxMarker& TVxMarkerList::Items(std::int32_t index) const
{
    CheckIndex(index);
    return m_items[static_cast<std::size_t>(index)];
}

void TVxMarkerList::Grow()
{
    // Grows in steps of 4, 8 and then 16, so capacity goes 0, 4, 8, 16, 32 and so on, never past
    // kMaxListSize − 1.
    const std::int32_t delta = m_capacity > 8 ? 16 : m_capacity > 4 ? 8 : 4;
    SetCapacity(std::min(m_capacity + delta, kMaxListSize - 1));
}

void TVxMarkerList::MakeRoom()
{
    if (Count() == m_capacity)
        Grow();
}

std::int32_t TVxMarkerList::Add(const TVxMarker& marker)
{
    // The check comes before Changing, so a full list throws without sending OnChanging.
    if (Count() >= kMaxListSize - 1)
        Error(Count() + 1);
    Changing();
    MakeRoom();
    m_items.push_back(marker);
    Changed();
    return Count() - 1;
}

void TVxMarkerList::Insert(std::int32_t index, const TVxMarker& marker)
{
    if (index < 0 || index > Count())
        Error(index);
    if (Count() >= kMaxListSize - 1)
        Error(Count() + 1);
    Changing();
    MakeRoom();
    m_items.insert(m_items.begin() + index, marker);
    Changed();
}

std::int32_t TVxMarkerList::AddMarker(const TVxMarker& marker)
{
    // FindInsertPos gives -1 for an empty list and Count when the record belongs at the end; Add
    // handles both.
    const std::int32_t position = FindInsertPos(marker.Offset);
    if (position >= 0 && position < Count()) {
        Insert(position, marker);
        return position;
    }
    return Add(marker);
}

void TVxMarkerList::Delete(std::int32_t index)
{
    CheckIndex(index);
    Changing();
    m_items.erase(m_items.begin() + index);
    Changed();
}

void TVxMarkerList::Clear()
{
    Changing();
    m_items.clear();
    m_items.shrink_to_fit();
    m_capacity = 0;
    Changed();
}

void TVxMarkerList::Assign(const TVxMarkerList* source)
{
    // Without this check, assigning a list to itself would clear the source.
    if (source == this)
        return;
    ScopedUpdate update(*this);
    // Clearing inside the update means a null source empties the list with one notification pair.
    Clear();
    if (source == nullptr)
        return;
    for (const TVxMarker& marker : source->m_items)
        Add(marker);
    // The source's order is copied as it stands, so it is sorted again here.
    Sort();
}

void TVxMarkerList::BeginUpdate()
{
    // Only the outermost BeginUpdate sends OnChanging; nested calls only count.
    if (m_updateCount == 0)
        Changing();
    ++m_updateCount;
}

void TVxMarkerList::EndUpdate()
{
    // An unmatched EndUpdate is ignored, so the counter never goes below zero.
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0)
        Changed();
}

void TVxMarkerList::Changing()
{
    if (m_updateCount == 0 && OnChanging)
        OnChanging(*this);
}

void TVxMarkerList::Changed()
{
    if (m_updateCount == 0 && OnChange)
        OnChange(*this);
}

void TVxMarkerList::SetOffset(std::int32_t index, std::int32_t offset)
{
    CheckIndex(index);
    ScopedUpdate update(*this);
    m_items[static_cast<std::size_t>(index)].Offset = offset;
    // After sorting, the moved record may sit at another index.
    Sort();
}

void TVxMarkerList::Sort()
{
    // Shell sort with Knuth's gaps 1, 4, 13, 40, ...
    const std::size_t count = m_items.size();
    std::size_t gap = 1;
    // Picks the largest Knuth gap not above count/9. For 100 items the gaps are 13, 4 and 1. Shell
    // sort does not keep records with equal offsets in their previous order.
    while (gap <= count / 9)
        gap = 3 * gap + 1;
    for (; gap > 0; gap /= 3) {
        for (std::size_t i = gap; i < count; ++i) {
            TVxMarker taken = std::move(m_items[i]);
            std::size_t j = i;
            while (j >= gap && m_items[j - gap].Offset > taken.Offset) {
                m_items[j] = std::move(m_items[j - gap]);
                j -= gap;
            }
            m_items[j] = std::move(taken);
        }
    }
}

std::int32_t TVxMarkerList::DrawRandom() const
{
    // One engine per thread, seeded once from random_device.
    thread_local std::mt19937 engine { std::random_device {}() };
    return std::uniform_int_distribution<std::int32_t>(0, 2147483646)(engine);
}

std::int32_t TVxMarkerList::NewID() const
{
    const auto inUse = [this](std::int32_t id) {
        return std::any_of(m_items.begin(), m_items.end(), [id](const TVxMarker& m) { return m.ID == id; });
    };
    std::int32_t id = 0;
    do
        id = DrawRandom();
    while (id <= 0 || inUse(id));
    return id;
}

std::int32_t TVxMarkerList::FindInsertPos(std::int32_t offset) const
{
    const std::int32_t count = Count();
    if (count == 0)
        return -1;
    // Fast path for adding in Offset order, which ReadMarkerSections' pre-sort relies on.
    if (m_items.back().Offset <= offset)
        return count;
    // Upper bound: a new record goes after every record at the same offset.
    std::int32_t lo = 0;
    // Past the fast path the last Offset is above offset, so count − 1 is a valid answer. For
    // offsets 10, 20, 20, 30 and offset 20, lo moves to 2 and then 3, and the result is 3, after
    // both 20s.
    std::int32_t hi = count - 1;
    std::int32_t mid = hi / 2;
    while (hi > lo) {
        if (m_items[static_cast<std::size_t>(mid)].Offset > offset)
            hi = mid;
        else
            lo = mid + 1;
        mid = (lo + hi) / 2;
    }
    return mid;
}

std::int32_t TVxMarkerList::FindMarker(std::int32_t offset) const
{
    const std::int32_t position = FindInsertPos(offset);
    // A match can only be the record just before the insert position, which is the last record at
    // that offset.
    if (position >= 1 && position <= Count())
        return m_items[static_cast<std::size_t>(position - 1)].Offset == offset ? position - 1 : -1;
    if (position == 0)
        return m_items.front().Offset == offset ? 0 : -1;
    return -1;
}

bool TVxMarkerList::IsFreePosition(std::int32_t offset) const
{
    return FindMarker(offset) == -1;
}

std::int32_t TVxMarkerList::FindPartner(std::int32_t index) const
{
    const std::int32_t nextID = Items(index).NextID;
    // A NextID below 1 is no link. The first record with that ID wins, and the result may be index
    // itself.
    if (nextID < 1)
        return -1;
    const auto found = std::find_if(
        m_items.begin(), m_items.end(), [nextID](const TVxMarker& m) { return m.ID == nextID; });
    return found == m_items.end() ? -1 : static_cast<std::int32_t>(found - m_items.begin());
}

} // namespace vx
