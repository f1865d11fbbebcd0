/*
 * Converts between the library's plain values and Qt's. Byte texts and file names go to and from
 * QString, colour references become QColor, and mouse modifiers and buttons become shift-state
 * flags. Strip cursors become pointer shapes, and volume and panning become display text. A
 * labelled slider row is also built for forms. Each function stands alone, with no shared state.
 */
#include "app/QtSupport.h"

#include "app/DisplayText.h"
#include "arranger/VxSample.h"
#include "core/VxUtils.h"

#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

namespace vx {

QString ToDisplay(std::string_view bytes)
{
    const std::string text = DisplayText(bytes);
    // The size is passed explicitly, so the whole converted text is used, embedded zero bytes
    // included.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text)
{
    return text.toStdString();
}

std::string FileNameFromQt(const QString& fileName)
{
    // encodeName gives the local file-system bytes of the name rather than its UTF-8 form.
    return QFile::encodeName(fileName).toStdString();
}

QString FileNameToQt(const std::string& fileName)
{
    return QFile::decodeName(QByteArray::fromStdString(fileName));
}

QColor ColorOf(std::uint32_t colorRef)
{
    // Red is the lowest byte and blue the third; the top byte is ignored. Example: 0x00336699
    // gives red 0x99, green 0x66, blue 0x33.
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
        static_cast<int>((colorRef >> 16) & 0xFF));
}

TVxShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick)
{
    TVxShiftState state = TVxShiftState::None;
    // Each true test ORs its flag in; with no test true the state stays None.
    const auto add = [&](bool on, TVxShiftState flag) {
        if (on)
            state = state | flag;
    };
    add(modifiers.testFlag(Qt::ShiftModifier), TVxShiftState::Shift);
    add(modifiers.testFlag(Qt::ControlModifier), TVxShiftState::Ctrl);
    add(modifiers.testFlag(Qt::AltModifier), TVxShiftState::Alt);
    add(buttons.testFlag(Qt::LeftButton), TVxShiftState::Left);
    add(buttons.testFlag(Qt::RightButton), TVxShiftState::Right);
    add(buttons.testFlag(Qt::MiddleButton), TVxShiftState::Middle);
    add(doubleClick, TVxShiftState::Double);
    return state;
}

QCursor CursorOf(TVxArrCursor cursor)
{
    switch (cursor) {
    case TVxArrCursor::Move:
        return Qt::SizeAllCursor;
    case TVxArrCursor::TrimStart:
    case TVxArrCursor::TrimEnd:
        return Qt::SplitHCursor;
    case TVxArrCursor::FadeIn:
        return Qt::SizeBDiagCursor;
    case TVxArrCursor::FadeOut:
        return Qt::SizeFDiagCursor;
    case TVxArrCursor::FadeInOut:
    case TVxArrCursor::CrossFade:
    case TVxArrCursor::Locator:
        return Qt::SizeHorCursor;
    case TVxArrCursor::EnvelopePoint:
        return Qt::PointingHandCursor;
    case TVxArrCursor::NoDrop:
        return Qt::ForbiddenCursor;
    case TVxArrCursor::Default:
        break;
    }
    // Default, and any value the switch does not list, falls through to the arrow.
    return Qt::ArrowCursor;
}

QString VolumeText(std::int32_t volume)
{
    return QString::fromStdString(LevelToDBStringWithUnit(volume, TVxSample::kUnityVolume, 1));
}

QString PanningText(std::int32_t panning)
{
    return QString::fromStdString(PanToString(panning, TVxSample::kMaxPanning));
}

QSlider* AddSliderRow(
    QWidget* owner, QFormLayout& form, const QString& caption, int low, int high, QLabel*& value)
{
    auto* row = new QHBoxLayout;
    auto* slider = new QSlider(Qt::Horizontal, owner);
    slider->setRange(low, high);
    value = new QLabel(owner);
    // The minimum width keeps the slider from shifting as the value text changes length. The
    // stretch factor above gives the slider alone the free width.
    value->setMinimumWidth(70);
    row->addWidget(slider, 1);
    row->addWidget(value);
    // The form takes the row layout over, so the caller keeps only the slider and the label.
    form.addRow(caption, row);
    return slider;
}

} // namespace vx
