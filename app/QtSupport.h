#pragma once
// Small bridges between the library's values and Qt's: texts, colours, mouse modifiers, cursors,
// and the slider rows the dialogs share.
//
// Threads: the main thread (Qt's objects).

#include "arranger/VxArrView.h"
#include "arranger/VxArrangView.h"

#include <QColor>
#include <QCursor>
#include <QString>
#include <Qt>
#include <cstdint>
#include <string>
#include <string_view>

class QFormLayout;
class QLabel;
class QSlider;
class QWidget;

namespace vx {

/// Bytes from a file or the library shown as text (DisplayText: UTF-8, else code page 1252).
QString ToDisplay(std::string_view bytes);
/// What the user typed, as the library keeps text (UTF-8).
std::string FromQt(const QString& text);
/// A file name as the library keeps it (the file system's bytes) and back.
std::string FileNameFromQt(const QString& fileName);
QString FileNameToQt(const std::string& fileName);

/// A colour reference (blue, green, red bytes from high to low) as a QColor.
QColor ColorOf(std::uint32_t colorRef);

/// The modifiers and buttons of a mouse event, and whether it is the second press of a double click.
TVxShiftState ShiftStateOf(
    Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick = false);

/// The pointer shape of a strip zone.
QCursor CursorOf(TVxArrCursor cursor);

/// A volume (16384 = unity) as the program shows it ("-6.0 dB").
QString VolumeText(std::int32_t volume);
/// A panning (−kMaxPanning .. kMaxPanning) as the program shows it.
QString PanningText(std::int32_t panning);

/// Adds a row "caption: slider value" to `form`: a horizontal slider from `low` to `high` and, in
/// `value`, the label beside it that shows its value. The widgets belong to `owner`.
QSlider* AddSliderRow(
    QWidget* owner, QFormLayout& form, const QString& caption, int low, int high, QLabel*& value);

} // namespace vx
