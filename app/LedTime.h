#pragma once
// The LED time display of the main window: hours, minutes, seconds and milliseconds of a position.
// Only the fields whose values changed since the last time shown are written again.
//
// Threads: the GUI thread.

#include <QLCDNumber>
#include <array>
#include <cstdint>

namespace vx {

class TLedTime final : public QLCDNumber {
    Q_OBJECT
public:
    explicit TLedTime(QWidget* parent = nullptr);
    /// Shows `ms` (negative shows 0) as "h:mm:ss.mmm".
    void ShowTime(std::int32_t ms);
    /// The hours, minutes, seconds and milliseconds last written.
    const std::array<std::uint16_t, 4>& Cache() const noexcept { return m_cache; }

private:
    std::array<std::uint16_t, 4> m_cache { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF };
};

} // namespace vx
