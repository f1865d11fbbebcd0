#pragma once
// The volume envelope: an editable list of gain points over a wave, and the data side of the
// envelope panel (drawing and mouse editing belong to the editor windows).
//
// Positions are frames of the wave; values are gains in fixed point, 16384 = unity (×1.0),
// 0 = silence, up to 32768 (×2.0) in the ranges the wave file gives. Point lists are stored in form
// files in a small binary form (signature "ENV" and a zero byte); reading it treats the bytes as
// hostile input.
//
// Main thread only. A point's `Selected` is editing state: it is cleared by every copy and load.

#include "core/VxUtils.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

class TVxEnvelopePoint {
public:
    /// The class name written before every point of the stored form.
    static constexpr std::string_view kClassName = "TVxEnvelopePoint";

    TVxEnvelopePoint() = default;
    TVxEnvelopePoint(std::int32_t position, std::int32_t value, bool selected = false)
        : m_position(position)
        , m_value(value)
        , m_selected(selected)
    {
    }

    /// Frames.
    std::int32_t Position() const noexcept { return m_position; }
    void SetPosition(std::int32_t position) noexcept { m_position = position; }
    /// Gain, 16384 = unity.
    std::int32_t Value() const noexcept { return m_value; }
    void SetValue(std::int32_t value) noexcept { m_value = value; }
    bool Selected() const noexcept { return m_selected; }
    void SetSelected(bool selected) noexcept { m_selected = selected; }

    friend bool operator==(const TVxEnvelopePoint&, const TVxEnvelopePoint&) = default;

private:
    std::int32_t m_position = 0;
    std::int32_t m_value = 0;
    bool m_selected = false;
};

/// Position range (frames) and value range (gain) of an envelope.
struct TVxEnvelopeRange {
    std::int32_t minPosition = 0;
    std::int32_t maxPosition = 0;
    std::int32_t minValue = 0;
    std::int32_t maxValue = 32768;
    friend bool operator==(const TVxEnvelopeRange&, const TVxEnvelopeRange&) = default;
};

/// The points of an envelope with the envelope's ranges, and their stored form. Points keep the
/// order they were given (Add inserts by position; Insert and loading keep what they are given).
class TVxEnvelopePointList {
public:
    /// Fired after every change of points or ranges (once per BeginUpdate/EndUpdate batch).
    std::function<void()> OnChange;

    TVxEnvelopePointList() = default;
    TVxEnvelopePointList(const TVxEnvelopePointList&) = delete;
    TVxEnvelopePointList& operator=(const TVxEnvelopePointList&) = delete;

    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(m_points.size()); }
    /// The point at `index` (0 .. Count() − 1; otherwise EVxListError).
    const TVxEnvelopePoint& Item(std::int32_t index) const;
    const TVxEnvelopePoint& operator[](std::int32_t index) const { return Item(index); }
    std::span<const TVxEnvelopePoint> Points() const noexcept { return m_points; }

    /// Inserts a point after every point at or before `position`; returns its index.
    std::int32_t Add(std::int32_t position, std::int32_t value, bool selected = false);
    /// Inserts before `index` (0 .. Count(); otherwise EVxListError).
    void Insert(std::int32_t index, const TVxEnvelopePoint& point);
    void Delete(std::int32_t index);
    void Clear();
    /// Moves the point at `index` and sets its value (EVxListError outside the list).
    void SetPoint(std::int32_t index, std::int32_t position, std::int32_t value);
    void SetSelected(std::int32_t index, bool selected);
    void SelectAll(bool selected);
    /// Deletes every selected point; returns how many went.
    std::int32_t DeleteSelected();

    /// Copies points (not selected) and ranges of `other`.
    void Assign(const TVxEnvelopePointList& other);

    const TVxEnvelopeRange& Range() const noexcept { return m_range; }
    void SetRange(const TVxEnvelopeRange& range);

    void BeginUpdate() noexcept { ++m_updateCount; }
    /// Ends a batch; fires OnChange once when something changed in it.
    void EndUpdate();

    /// Reads the stored form at the start of `data`: signature "ENV" and a zero byte, a list flag
    /// byte, the ranges (four little-endian 32-bit values), a 16-bit point count and per point its
    /// class name (a length byte and the characters), position (32 bits), value (32 bits) and
    /// selected (1 byte). Returns the bytes used. Any fault (wrong signature, unknown class name,
    /// data that ends early) raises EVxError "Invalid Object stream" and leaves the list as it was.
    /// Points are read not selected.
    std::size_t ReadFromStream(std::span<const std::uint8_t> data);
    /// Appends the stored form to `out`. More than 65535 points cannot be stored: EVxError.
    void WriteToStream(std::vector<std::uint8_t>& out) const;
    std::vector<std::uint8_t> SaveToBytes() const;

private:
    void CheckIndex(std::int32_t index) const;
    void Changed();

    std::vector<TVxEnvelopePoint> m_points;
    TVxEnvelopeRange m_range;
    std::uint8_t m_listFlag = 1;
    int m_updateCount = 0;
    bool m_changed = false;
};

/// How the envelope panel draws its points.
enum class TVxEnvelopeKind { ekRectangle, ekCircle, ekOwnerDraw };

template <> struct TVxEnumNames<TVxEnvelopeKind> {
    static constexpr std::array<std::string_view, 3> kNames { "ekRectangle", "ekCircle", "ekOwnerDraw" };
};

/// What an observer of an envelope is told.
enum class TVxEnvelopeNotification {
    enChanged, ///< points or ranges changed
    enDestroyed ///< the envelope is going away: drop every reference to it
};

/// The envelope component without its drawing: the points, the ranges with a default value, and
/// the display properties the panel uses. Colours are 0xRRGGBB.
class TVxEnvelope {
public:
    using TObserver = std::function<void(TVxEnvelope&, TVxEnvelopeNotification)>;

    /// Fired after every change of the points or ranges.
    std::function<void(TVxEnvelope&)> OnChange;

    TVxEnvelope();
    ~TVxEnvelope();
    TVxEnvelope(const TVxEnvelope&) = delete;
    TVxEnvelope& operator=(const TVxEnvelope&) = delete;

    TVxEnvelopePointList& Points() noexcept { return m_points; }
    const TVxEnvelopePointList& Points() const noexcept { return m_points; }
    /// Copies the points and ranges of `points` (none selected).
    void SetPoints(const TVxEnvelopePointList& points) { m_points.Assign(points); }

    /// Sets the position range (frames), the value range and the value new points and Reset use.
    /// The points themselves are not touched.
    void SetRange(std::int32_t minPosition, std::int32_t maxPosition, std::int32_t minValue,
        std::int32_t maxValue, std::int32_t defaultValue);
    const TVxEnvelopeRange& Range() const noexcept { return m_points.Range(); }
    std::int32_t DefaultValue() const noexcept { return m_defaultValue; }

    /// Two points of the default value, at the minimum and the maximum position.
    void Reset();
    /// No points.
    void Clear() { m_points.Clear(); }

    TVxEnvelopeKind Kind() const noexcept { return m_kind; }
    void SetKind(TVxEnvelopeKind kind) noexcept { m_kind = kind; }
    /// Pixels, at least 1.
    int PointSize() const noexcept { return m_pointSize; }
    void SetPointSize(int size) noexcept { m_pointSize = size < 1 ? 1 : size; }
    std::uint32_t MidLineColor() const noexcept { return m_midLineColor; }
    void SetMidLineColor(std::uint32_t color) noexcept { m_midLineColor = color; }
    std::uint32_t LineColor() const noexcept { return m_lineColor; }
    void SetLineColor(std::uint32_t color) noexcept { m_lineColor = color; }
    std::uint32_t PointColor() const noexcept { return m_pointColor; }
    void SetPointColor(std::uint32_t color) noexcept { m_pointColor = color; }
    std::uint32_t SelectedColor() const noexcept { return m_selectedColor; }
    void SetSelectedColor(std::uint32_t color) noexcept { m_selectedColor = color; }
    bool DrawMidLine() const noexcept { return m_drawMidLine; }
    void SetDrawMidLine(bool draw) noexcept { m_drawMidLine = draw; }
    /// Whether the first and the last point may be dragged (both true by default).
    bool MoveFirstPoint() const noexcept { return m_moveFirstPoint; }
    void SetMoveFirstPoint(bool move) noexcept { m_moveFirstPoint = move; }
    bool MoveLastPoint() const noexcept { return m_moveLastPoint; }
    void SetMoveLastPoint(bool move) noexcept { m_moveLastPoint = move; }

    /// Registers an observer, told after every change and once when the envelope is destroyed;
    /// returns its id for RemoveObserver. An observer may remove itself while being told.
    int AddObserver(TObserver observer);
    void RemoveObserver(int id);

private:
    void Notify(TVxEnvelopeNotification notification);

    TVxEnvelopePointList m_points;
    std::int32_t m_defaultValue = 16384;
    TVxEnvelopeKind m_kind = TVxEnvelopeKind::ekRectangle;
    int m_pointSize = 4;
    std::uint32_t m_midLineColor = 0x808080;
    std::uint32_t m_lineColor = 0x000080;
    std::uint32_t m_pointColor = 0x000000;
    std::uint32_t m_selectedColor = 0xFF0000;
    bool m_drawMidLine = true;
    bool m_moveFirstPoint = true;
    bool m_moveLastPoint = true;
    std::vector<std::pair<int, TObserver>> m_observers;
    int m_nextObserverId = 1;
};

} // namespace vx
