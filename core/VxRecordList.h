#pragma once
// The growable array of plain records behind the cut list and the fade list: records held by value,
// a capacity that grows in small steps, a hard size limit, range-checked access, and change events
// that can be batched.
//
// Design notes
// - Capacity is the list's own figure (it grows by 4 while below 5, by 8 while below 9, otherwise by
//   16, and is what `Capacity()` reports); the storage underneath grows geometrically, so building a
//   long list stays linear. `SetCapacity` reserves real storage.
// - Count and capacity are limited to kMaxListSize records; indexes outside [0, Count()) and a
//   capacity below the count raise EVxListError with the list texts.
// - Events: `OnChanging` fires on the first BeginUpdate, `OnChange` on the last EndUpdate; every
//   single change runs inside its own pair, so outside a batch it sends both.
// - Not thread-safe: the owner (the main thread) edits a list; a reader on an audio thread needs the
//   owner's protection.

#include "core/VxError.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <vector>

namespace vx {

/// Largest count and capacity of a record list (2^27 records).
inline constexpr std::int32_t kMaxListSize = 134217728;

/// The capacity after growing a full list of `capacity` records (never beyond kMaxListSize).
std::int32_t GrowListCapacity(std::int32_t capacity) noexcept;

/// Raise EVxListError "List index out of bounds (%d)", "List capacity out of bounds (%d)" and
/// "List count out of bounds (%d)".
[[noreturn]] void RaiseListIndexError(std::int32_t index);
[[noreturn]] void RaiseListCapacityError(std::int32_t capacity);
[[noreturn]] void RaiseListCountError(std::int32_t count);

/// Index of the first of `items` whose key (`key(item)`) is greater than `position`; the count when
/// none is; −1 for an empty list. A binary search: the items must be sorted by key.
template <class T, class Key>
std::int32_t FindFirstGreater(std::span<const T> items, std::int64_t position, Key key) noexcept
{
    if (items.empty())
        return -1;
    std::size_t low = 0;
    std::size_t high = items.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (static_cast<std::int64_t>(key(items[mid])) > position)
            high = mid;
        else
            low = mid + 1;
    }
    return static_cast<std::int32_t>(low);
}

/// Keeps a list's BeginUpdate/EndUpdate paired while a change of it may throw: BeginUpdate on
/// construction, EndUpdate on destruction. An event handler that throws while the scope unwinds for
/// another exception is ignored, so the first failure is the one reported. Works for any list with
/// BeginUpdate()/EndUpdate() (record lists, the marker list).
template <class List> class TVxUpdateBatch {
public:
    explicit TVxUpdateBatch(List& list)
        : m_list(list)
        , m_exceptions(std::uncaught_exceptions())
    {
        m_list.BeginUpdate();
    }
    ~TVxUpdateBatch() noexcept(false)
    {
        if (std::uncaught_exceptions() == m_exceptions) {
            m_list.EndUpdate();
            return;
        }
        try {
            m_list.EndUpdate();
        } catch (...) {
        }
    }
    TVxUpdateBatch(const TVxUpdateBatch&) = delete;
    TVxUpdateBatch& operator=(const TVxUpdateBatch&) = delete;

private:
    List& m_list;
    int m_exceptions;
};

template <class T> class TVxRecordList {
public:
    /// Called on the main thread before the first change of a batch and after its last change.
    std::function<void()> OnChanging;
    std::function<void()> OnChange;

    TVxRecordList() = default;
    TVxRecordList(const TVxRecordList&) = delete;
    TVxRecordList& operator=(const TVxRecordList&) = delete;
    virtual ~TVxRecordList() = default;

    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(m_items.size()); }
    std::int32_t Capacity() const noexcept { return m_capacity; }
    /// Reserves room for `capacity` records. Below the count or above kMaxListSize: EVxListError.
    void SetCapacity(std::int32_t capacity)
    {
        if (capacity < Count() || capacity > kMaxListSize)
            RaiseListCapacityError(capacity);
        m_items.reserve(static_cast<std::size_t>(capacity));
        m_capacity = capacity;
    }

    /// The record at `index` (0 .. Count() − 1; otherwise EVxListError).
    const T& Item(std::int32_t index) const
    {
        CheckIndex(index);
        return m_items[static_cast<std::size_t>(index)];
    }
    const T& operator[](std::int32_t index) const { return Item(index); }
    /// All records, valid until the next change of the list.
    std::span<const T> Items() const noexcept { return m_items; }

    /// Replaces the record at `index` (EVxListError outside the list).
    void SetItem(std::int32_t index, const T& item)
    {
        CheckIndex(index);
        TUpdateScope scope(*this);
        m_items[static_cast<std::size_t>(index)] = item;
    }

    /// Inserts `item` before `index` (0 .. Count(); otherwise EVxListError), growing as needed.
    void Insert(std::int32_t index, const T& item)
    {
        if (index < 0 || index > Count())
            RaiseListIndexError(index);
        Grow();
        TUpdateScope scope(*this);
        m_items.insert(m_items.begin() + index, item);
    }

    /// Appends `item`; returns its index.
    std::int32_t Append(const T& item)
    {
        const std::int32_t index = Count();
        Insert(index, item);
        return index;
    }

    /// Removes the record at `index` (EVxListError outside the list).
    void Delete(std::int32_t index)
    {
        CheckIndex(index);
        TUpdateScope scope(*this);
        m_items.erase(m_items.begin() + index);
    }

    /// Removes every record; count and capacity become 0.
    void Clear()
    {
        TUpdateScope scope(*this);
        std::vector<T>().swap(m_items);
        m_capacity = 0;
    }

    void BeginUpdate()
    {
        if (m_updateCount++ == 0 && OnChanging)
            OnChanging();
    }
    /// Ends a batch; an unmatched call does nothing.
    void EndUpdate()
    {
        if (m_updateCount == 0)
            return;
        if (--m_updateCount == 0 && OnChange)
            OnChange();
    }
    int UpdateCount() const noexcept { return m_updateCount; }

protected:
    /// Runs one change inside BeginUpdate/EndUpdate (see TVxUpdateBatch), telling Modifying first.
    class TUpdateScope {
    public:
        explicit TUpdateScope(TVxRecordList& list)
            : m_batch(Modified(list))
        {
        }

    private:
        static TVxRecordList& Modified(TVxRecordList& list) noexcept
        {
            list.Modifying();
            return list;
        }

        TVxUpdateBatch<TVxRecordList> m_batch;
    };

    /// Called before every change of the records, inside or outside a batch.
    virtual void Modifying() noexcept { }

    void CheckIndex(std::int32_t index) const
    {
        if (index < 0 || index >= Count())
            RaiseListIndexError(index);
    }

    /// Direct access for the derived lists; the caller sends the change events.
    std::vector<T>& Records() noexcept { return m_items; }
    const std::vector<T>& Records() const noexcept { return m_items; }

    /// Replaces all records at once (assign); the capacity becomes the count.
    void ReplaceRecords(std::span<const T> items)
    {
        if (items.size() > static_cast<std::size_t>(kMaxListSize))
            RaiseListCountError(static_cast<std::int32_t>(items.size()));
        TUpdateScope scope(*this);
        m_items.assign(items.begin(), items.end());
        m_capacity = std::max(Count(), m_capacity);
    }

private:
    void Grow()
    {
        if (Count() < m_capacity)
            return;
        if (m_capacity >= kMaxListSize)
            RaiseListCountError(Count() + 1);
        m_capacity = GrowListCapacity(m_capacity);
    }

    std::vector<T> m_items;
    std::int32_t m_capacity = 0;
    int m_updateCount = 0;
};

} // namespace vx
