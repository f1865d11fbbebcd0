/*
 * A flat 11-digit LED display, green on black, showing a position as h:mm:ss.mmm.
 */
#include "app/LedTime.h"

#include <QPalette>
#include <QString>
#include <algorithm>

namespace vx {

TLedTime::TLedTime(QWidget* parent)
    : QLCDNumber(11, parent)
{
    setSegmentStyle(QLCDNumber::Flat);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, QColor(0x3C, 0xFF, 0x50));
    setPalette(colours);
    setMinimumSize(170, 30);
    setToolTip("Position");
    ShowTime(0);
}

void TLedTime::ShowTime(std::int32_t ms)
{
    ms = std::max(ms, 0);
    // Hours are capped at 0xFFFE, never the cache's starting 0xFFFF. For example 3723004 ms gives
    // 1, 2, 3 and 4 and shows 1:02:03.004.
    const std::array<std::uint16_t, 4> fields { static_cast<std::uint16_t>(std::min(ms / 3600000, 0xFFFE)),
        static_cast<std::uint16_t>(ms / 60000 % 60), static_cast<std::uint16_t>(ms / 1000 % 60),
        static_cast<std::uint16_t>(ms % 1000) };
    // No field can equal the cache's starting 0xFFFF, so the first call, ShowTime(0) from the
    // constructor, always writes.
    if (fields == m_cache)
        return;
    m_cache = fields;
    display(QString("%1:%2:%3.%4")
                .arg(fields[0])
                .arg(fields[1], 2, 10, QChar('0'))
                .arg(fields[2], 2, 10, QChar('0'))
                .arg(fields[3], 3, 10, QChar('0')));
}

} // namespace vx
