#pragma once
// Markers and regions on a time axis. A marker is a named, coloured position; two markers that name
// each other through NextID form a region, the one with the smaller Offset being its start. The
// arranger, every sample and the Cutter's wave each own one TVxMarkerList; panels and windows draw
// and edit a list they are given but do not own.
//
// The list keeps its records sorted by Offset (Add and Insert excepted: they place where they are
// told) and tells its owner before and after every change through OnChanging and OnChange. Changes
// between BeginUpdate and EndUpdate are reported as one pair.
//
// Threads: a list belongs to the main thread; nothing in it is guarded.

#include "core/VxError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

/// Most characters a marker name and comment hold where the system builds or loads a record.
inline constexpr std::size_t kMarkerNameLength = 80;
inline constexpr std::size_t kMarkerCommentLength = 255;

/// Colours (blue, green, red bytes from high to low) the system gives new markers.
inline constexpr std::uint32_t kMarkerColor = 65535; // yellow, 0x00FFFF
inline constexpr std::uint32_t kRegionColor = 16776960; // cyan, 0xFFFF00

/// One marker, held by value in its list.
struct TVxMarker {
    std::int32_t ID = 0; ///< positive, unique within its list
    std::int32_t NextID = 0; ///< ID of the partner of a region end; below 1 for a plain marker
    std::int32_t Offset = 0; ///< position in frames of the owner's time base
    std::string Name; ///< hint text; at most kMarkerNameLength characters when built by the system
    std::string Comment; ///< free text; at most kMarkerCommentLength characters likewise
    bool Fixed = false; ///< cannot be dragged with the mouse
    bool Visible = false; ///< drawn and hit by the mouse only when set
    std::uint32_t Color = 0; ///< drawing colour
    std::uint32_t Flags = 0; ///< stored and loaded, not interpreted; 0 for new markers

    friend bool operator==(const TVxMarker&, const TVxMarker&) = default;
};

/// `text` cut to at most `maxChars` characters. A character is a whole UTF-8 sequence, so a cut never
/// splits one; bytes that are not valid UTF-8 (8-bit text from old files) count one each.
std::string CutText(std::string_view text, std::size_t maxChars);

class TVxMarkerList {
public:
    using TNotifyEvent = std::function<void(TVxMarkerList& sender)>;

    /// Count and Capacity stay below this.
    static constexpr std::int32_t kMaxListSize = 134217728;

    /// Fired before every change, while no BeginUpdate is open. May throw to veto: the list is
    /// then unchanged.
    TNotifyEvent OnChanging;
    /// Fired after every change, while no BeginUpdate is open.
    TNotifyEvent OnChange;

    TVxMarkerList() = default;
    /// Drops both events first, so that destruction fires nothing.
    virtual ~TVxMarkerList();
    TVxMarkerList(const TVxMarkerList&) = delete;
    TVxMarkerList& operator=(const TVxMarkerList&) = delete;

    std::int32_t Count() const { return static_cast<std::int32_t>(m_items.size()); }
    /// Negative or kMaxListSize and above: EVxListError. A larger count first raises Capacity to it
    /// and appends zeroed records (unsorted, as Add would). Fires no events.
    void SetCount(std::int32_t count);

    /// The list's reserved record count: grows by Grow's steps as records are added. Memory itself is
    /// taken as records arrive, so a large Capacity costs nothing.
    std::int32_t Capacity() const { return m_capacity; }
    /// Below Count or kMaxListSize and above: EVxListError.
    void SetCapacity(std::int32_t capacity);

    /// The stored record, 0 <= index < Count, else EVxListError. Changing Offset in place breaks the
    /// order: use SetOffset.
    TVxMarker& Items(std::int32_t index);
    const TVxMarker& Items(std::int32_t index) const;

    /// Appends a copy without sorting; returns its index.
    std::int32_t Add(const TVxMarker& marker);
    /// Stores a copy at 0 <= index <= Count (else EVxListError), the records from index moving up.
    void Insert(std::int32_t index, const TVxMarker& marker);
    /// The normal way to add: a copy goes after every record with an Offset not above its own.
    /// Returns its index.
    std::int32_t AddMarker(const TVxMarker& marker);
    /// Removes the record at 0 <= index < Count, else EVxListError.
    void Delete(std::int32_t index);
    /// Removes every record; Count and Capacity become 0.
    virtual void Clear();
    /// Makes this list a sorted copy of `source`'s records, as one change; nullptr empties it; the
    /// list itself leaves it unchanged. Events are not copied.
    virtual void Assign(const TVxMarkerList* source);

    /// Nestable. The first BeginUpdate fires OnChanging, the matching EndUpdate fires OnChange; in
    /// between no event fires. An EndUpdate without BeginUpdate does nothing.
    void BeginUpdate();
    void EndUpdate();

    /// Fire OnChanging / OnChange (with this list) when no update is open and the event is set.
    virtual void Changing();
    virtual void Changed();

    /// Moves the record at `index` (EVxListError when out of range) to `offset` and re-sorts, as one
    /// change. Used when a marker is dropped at a new place.
    void SetOffset(std::int32_t index, std::int32_t offset);

    /// Restores ascending Offset order (the order among equal offsets is not kept). Fires nothing.
    void Sort();

    /// A positive ID that no record of the list carries.
    std::int32_t NewID() const;

    /// -1 for an empty list, else the index of the first record whose Offset is above `offset`, or
    /// Count when none is.
    std::int32_t FindInsertPos(std::int32_t offset) const;
    /// Index of the last record at exactly `offset`, -1 when there is none.
    std::int32_t FindMarker(std::int32_t offset) const;
    /// True when no record lies at exactly `offset`.
    bool IsFreePosition(std::int32_t offset) const;
    /// Index of the first record whose ID is the NextID of the record at `index` (EVxListError when
    /// out of range); -1 when that NextID is below 1 or names no record.
    std::int32_t FindPartner(std::int32_t index) const;

    /// Keeps BeginUpdate/EndUpdate paired when the work between them throws.
    class ScopedUpdate {
    public:
        explicit ScopedUpdate(TVxMarkerList& list)
            : m_list(list)
        {
            m_list.BeginUpdate();
        }
        ~ScopedUpdate() { m_list.EndUpdate(); }
        ScopedUpdate(const ScopedUpdate&) = delete;
        ScopedUpdate& operator=(const ScopedUpdate&) = delete;

    private:
        TVxMarkerList& m_list;
    };

protected:
    /// Raises EVxListError "List index out of bounds (value)".
    [[noreturn]] virtual void Error(std::int32_t value) const;
    /// Raises Capacity by 16 above 8, by 8 above 4, else by 4 (never past the list's limit).
    virtual void Grow();
    /// One draw of the random source, 0 .. 2147483646; NewID rejects what it cannot use.
    virtual std::int32_t DrawRandom() const;

private:
    void CheckIndex(std::int32_t index) const;
    void MakeRoom();

    std::vector<TVxMarker> m_items;
    std::int32_t m_capacity = 0;
    int m_updateCount = 0;
};

} // namespace vx
