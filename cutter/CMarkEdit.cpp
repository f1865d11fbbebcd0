/*
 * Adapts the marker dialog to the Cutter document: frame and millisecond conversions use the
 * wave's format, and an accepted edit becomes one undo step.
 */
#include "cutter/CMarkEdit.h"

#include "core/VxWaveFormat.h"

namespace vx {

std::int32_t TCutterMarkerTimeLine::SamplesToMs(std::int32_t frames) const
{
    const TVxWaveFormat* format = m_document.Wave().PWaveFormat();
    // A wave with no format, or a missing one, converts every value to 0 rather than dividing by
    // an absent rate.
    return format && !format->IsMissing() ? SamplesToTime(format->Header(), frames) : 0;
}

std::int32_t TCutterMarkerTimeLine::MsToSamples(std::int32_t ms) const
{
    const TVxWaveFormat* format = m_document.Wave().PWaveFormat();
    return format && !format->IsMissing() ? TimeToSamples(format->Header(), ms) : 0;
}

TCutMarkerEditor::TCutMarkerEditor(
    TCutterDocument& document, std::int32_t index, std::int32_t locator, QWidget* parent)
    : m_document(document)
    , m_timeLine(document)
    , m_dialog(m_timeLine, index, locator, parent)
{
}

std::int32_t TCutMarkerEditor::Apply()
{
    // The undo step is recorded before the dialog applies, so it holds the markers as they were.
    m_document.RecordUndo(TCutterUndoKind::Markers);
    return m_dialog.Apply();
}

std::int32_t TCutMarkerEditor::Edit()
{
    // A cancelled dialog returns -1 without recording an undo step.
    return m_dialog.exec() == QDialog::Accepted ? Apply() : -1;
}

} // namespace vx
