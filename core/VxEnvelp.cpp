/*
 * Keeps an envelope's gain points in a vector together with its ranges, and reads and writes their
 * binary stored form through a bounds-checked little-endian reader and a matching writer. Every
 * mutating method of the point list ends in Changed. Changed either fires OnChange at once or,
 * inside a BeginUpdate/EndUpdate batch, marks the change so that EndUpdate fires it once.
 * TVxEnvelope routes the list's OnChange to its Notify, so each list change reaches the envelope's
 * own OnChange and then its observers. Its destructor cuts that link before telling observers that
 * it is going away.
 */
#include "core/VxEnvelp.h"

#include "core/VxError.h"
#include "core/VxRecordList.h"

#include <algorithm>
#include <string>

namespace vx {

namespace {

// The first four bytes of every stored point list; ReadFromStream refuses data that does not start
// with them.
constexpr std::uint8_t kSignature[4] = { 'E', 'N', 'V', 0 };
// The point count is stored in 16 bits, so this is the largest count WriteToStream can write.
constexpr std::size_t kMaxStoredPoints = 65535;

[[noreturn]] void RaiseInvalidStream()
{
    throw EVxError("Invalid Object stream");
}

/// Reads little-endian values from a byte span; running past its end is an invalid stream.
class TStreamReader {
public:
    explicit TStreamReader(std::span<const std::uint8_t> data)
        : m_data(data)
    {
    }

    // The test subtracts from the size instead of adding to the offset, so a huge count cannot
    // wrap around and pass; the offset never exceeds the size.
    std::span<const std::uint8_t> Take(std::size_t count)
    {
        if (count > m_data.size() - m_offset)
            RaiseInvalidStream();
        const auto bytes = m_data.subspan(m_offset, count);
        m_offset += count;
        return bytes;
    }
    std::uint8_t Byte() { return Take(1)[0]; }
    // Low byte first: bytes 0x34 0x12 give 0x1234.
    std::uint16_t Word()
    {
        const auto b = Take(2);
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    // Assembled unsigned and then cast, so bytes FF FF FF FF read as −1.
    std::int32_t Int32()
    {
        const auto b = Take(4);
        const std::uint32_t value = std::uint32_t { b[0] } | (std::uint32_t { b[1] } << 8)
            | (std::uint32_t { b[2] } << 16) | (std::uint32_t { b[3] } << 24);
        return static_cast<std::int32_t>(value);
    }
    std::size_t Remaining() const noexcept { return m_data.size() - m_offset; }
    std::size_t Offset() const noexcept { return m_offset; }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_offset = 0;
};

// Writes the low byte first, the same order TStreamReader::Int32 reads.
void PutInt32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

} // namespace

// Point list

const TVxEnvelopePoint& TVxEnvelopePointList::Item(std::int32_t index) const
{
    CheckIndex(index);
    return m_points[static_cast<std::size_t>(index)];
}

void TVxEnvelopePointList::CheckIndex(std::int32_t index) const
{
    if (index < 0 || index >= Count())
        RaiseListIndexError(index);
}

// While a batch is open, only the flag is set; EndUpdate fires once if any change was flagged.
void TVxEnvelopePointList::Changed()
{
    if (m_updateCount > 0) {
        m_changed = true;
        return;
    }
    m_changed = false;
    if (OnChange)
        OnChange();
}

// An EndUpdate with no open batch is ignored, so the count cannot go negative.
void TVxEnvelopePointList::EndUpdate()
{
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && m_changed)
        Changed();
}

// upper_bound places the new point after every point at an equal position. For positions 0, 10,
// 10, 20, adding 10 gives index 3.
std::int32_t TVxEnvelopePointList::Add(std::int32_t position, std::int32_t value, bool selected)
{
    const auto at = std::upper_bound(m_points.begin(), m_points.end(), position,
        [](std::int32_t p, const TVxEnvelopePoint& point) { return p < point.Position(); });
    const auto index = static_cast<std::int32_t>(at - m_points.begin());
    Insert(index, TVxEnvelopePoint(position, value, selected));
    return index;
}

// An index equal to Count() appends. The size check runs before the insert, so a full list stays
// unchanged.
void TVxEnvelopePointList::Insert(std::int32_t index, const TVxEnvelopePoint& point)
{
    if (index < 0 || index > Count())
        RaiseListIndexError(index);
    if (Count() >= kMaxListSize)
        RaiseListCountError(Count() + 1);
    m_points.insert(m_points.begin() + index, point);
    Changed();
}

void TVxEnvelopePointList::Delete(std::int32_t index)
{
    CheckIndex(index);
    m_points.erase(m_points.begin() + index);
    Changed();
}

void TVxEnvelopePointList::Clear()
{
    m_points.clear();
    Changed();
}

void TVxEnvelopePointList::SetPoint(std::int32_t index, std::int32_t position, std::int32_t value)
{
    CheckIndex(index);
    auto& point = m_points[static_cast<std::size_t>(index)];
    point.SetPosition(position);
    point.SetValue(value);
    Changed();
}

void TVxEnvelopePointList::SetSelected(std::int32_t index, bool selected)
{
    CheckIndex(index);
    m_points[static_cast<std::size_t>(index)].SetSelected(selected);
    Changed();
}

void TVxEnvelopePointList::SelectAll(bool selected)
{
    for (auto& point : m_points)
        point.SetSelected(selected);
    Changed();
}

// Fires OnChange only when at least one point was removed.
std::int32_t TVxEnvelopePointList::DeleteSelected()
{
    const auto removed = std::erase_if(m_points, [](const TVxEnvelopePoint& p) { return p.Selected(); });
    if (removed > 0)
        Changed();
    return static_cast<std::int32_t>(removed);
}

// Assigning a list to itself returns without firing OnChange. The copy is made and deselected
// before it replaces m_points.
void TVxEnvelopePointList::Assign(const TVxEnvelopePointList& other)
{
    if (&other == this)
        return;
    std::vector<TVxEnvelopePoint> points(other.m_points);
    for (auto& point : points)
        point.SetSelected(false);
    m_points = std::move(points);
    m_range = other.m_range;
    m_listFlag = other.m_listFlag;
    Changed();
}

void TVxEnvelopePointList::SetRange(const TVxEnvelopeRange& range)
{
    m_range = range;
    Changed();
}

// All fields are parsed into locals and committed only after the last point is read, so a throw at
// any step leaves points, range and flag unchanged.
std::size_t TVxEnvelopePointList::ReadFromStream(std::span<const std::uint8_t> data)
{
    TStreamReader reader(data);
    if (!std::ranges::equal(reader.Take(sizeof kSignature), kSignature))
        RaiseInvalidStream();
    const std::uint8_t listFlag = reader.Byte();
    TVxEnvelopeRange range;
    range.minPosition = reader.Int32();
    range.maxPosition = reader.Int32();
    range.minValue = reader.Int32();
    range.maxValue = reader.Int32();
    const std::size_t count = reader.Word();
    // Every point takes at least its class name and 9 bytes: a count the data cannot hold is
    // refused before any memory is taken for it.
    constexpr std::size_t kPointBytes = 1 + TVxEnvelopePoint::kClassName.size() + 9;
    // With a 16-character class name, kPointBytes is 26. If 52 bytes remain, a count above 2 is
    // refused before reserve.
    if (count > reader.Remaining() / kPointBytes)
        RaiseInvalidStream();
    std::vector<TVxEnvelopePoint> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The length byte is read first. Take then throws if that many bytes are not left, and a
        // name of the wrong length fails the comparison.
        const auto name = reader.Take(reader.Byte());
        if (!std::ranges::equal(name, TVxEnvelopePoint::kClassName,
                [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
            RaiseInvalidStream();
        const std::int32_t position = reader.Int32();
        const std::int32_t value = reader.Int32();
        reader.Byte(); // the stored selection is editing state and is not restored
        points.emplace_back(position, value, false);
    }
    m_points = std::move(points);
    m_range = range;
    m_listFlag = listFlag;
    Changed();
    // Only the bytes of this list are consumed; any data after it is left for the caller.
    return reader.Offset();
}

void TVxEnvelopePointList::WriteToStream(std::vector<std::uint8_t>& out) const
{
    // Checked before anything is appended, so a refused list leaves `out` untouched.
    if (m_points.size() > kMaxStoredPoints)
        throw EVxError("Too many envelope points to store (" + std::to_string(m_points.size()) + ")");
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
    out.push_back(m_listFlag);
    PutInt32(out, m_range.minPosition);
    PutInt32(out, m_range.maxPosition);
    PutInt32(out, m_range.minValue);
    PutInt32(out, m_range.maxValue);
    // The 16-bit count, low byte first.
    out.push_back(static_cast<std::uint8_t>(m_points.size()));
    out.push_back(static_cast<std::uint8_t>(m_points.size() >> 8));
    for (const auto& point : m_points) {
        out.push_back(static_cast<std::uint8_t>(TVxEnvelopePoint::kClassName.size()));
        out.insert(out.end(), TVxEnvelopePoint::kClassName.begin(), TVxEnvelopePoint::kClassName.end());
        PutInt32(out, point.Position());
        PutInt32(out, point.Value());
        out.push_back(point.Selected() ? 1 : 0);
    }
}

std::vector<std::uint8_t> TVxEnvelopePointList::SaveToBytes() const
{
    std::vector<std::uint8_t> out;
    WriteToStream(out);
    return out;
}

// Envelope

TVxEnvelope::TVxEnvelope()
{
    // Every change of the point list, including the batched one from EndUpdate, becomes an
    // enChanged notification.
    m_points.OnChange = [this] { Notify(TVxEnvelopeNotification::enChanged); };
}

TVxEnvelope::~TVxEnvelope()
{
    // Unhooked first, so nothing from the list can reach Notify on an envelope being destroyed.
    m_points.OnChange = nullptr;
    try {
        Notify(TVxEnvelopeNotification::enDestroyed);
    } catch (...) {
        // An observer that fails while the envelope goes away cannot be helped any more.
    }
}

void TVxEnvelope::SetRange(std::int32_t minPosition, std::int32_t maxPosition, std::int32_t minValue,
    std::int32_t maxValue, std::int32_t defaultValue)
{
    m_defaultValue = defaultValue;
    m_points.SetRange({ minPosition, maxPosition, minValue, maxValue });
}

void TVxEnvelope::Reset()
{
    // Clear does not change the range, so this reference still holds the same ranges when the two
    // points are added.
    const auto& range = m_points.Range();
    m_points.BeginUpdate();
    m_points.Clear();
    // Inside the batch, the clear and both adds reach observers as one enChanged.
    m_points.Add(range.minPosition, m_defaultValue);
    m_points.Add(range.maxPosition, m_defaultValue);
    m_points.EndUpdate();
}

// Ids start at 1 and only increase, so a removed id is never handed out again.
int TVxEnvelope::AddObserver(TObserver observer)
{
    const int id = m_nextObserverId++;
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

void TVxEnvelope::RemoveObserver(int id)
{
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

// The plain OnChange hears only enChanged; observers hear both kinds.
void TVxEnvelope::Notify(TVxEnvelopeNotification notification)
{
    if (notification == TVxEnvelopeNotification::enChanged && OnChange)
        OnChange(*this);
    // A copy, so that observers may remove themselves (or others) while being told.
    const auto observers = m_observers;
    // Observers added during this pass are not in the copy, so they are first told on the next
    // notification.
    for (const auto& entry : observers) {
        const int id = entry.first;
        // Skips an entry removed by an earlier observer in this same pass.
        const bool stillRegistered
            = std::ranges::any_of(m_observers, [id](const auto& e) { return e.first == id; });
        if (stillRegistered && entry.second)
            entry.second(*this, notification);
    }
}

} // namespace vx
