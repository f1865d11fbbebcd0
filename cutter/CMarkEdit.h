#pragma once
// TCutMarkerEditor: the marker dialog (TMarkerEditor, MarkerEditor.h) on the Cutter document's
// marker list, in the time base of the wave being edited and limited to its length. What the
// dialog changes is one undo step of the document (kind 4), recorded only when it ends with OK,
// for a new marker and for an edited one alike.
//
// Threads: the GUI thread.

#include "app/MarkerEditor.h"
#include "cutter/CutterDocument.h"

#include <cstdint>

namespace vx {

/// The Cutter document's markers on the frames of its wave.
class TCutterMarkerTimeLine final : public TMarkerTimeLine {
public:
    explicit TCutterMarkerTimeLine(TCutterDocument& document)
        : m_document(document)
    {
    }
    TVxMarkerList& Markers() override { return m_document.Markers(); }
    /// Frames of the document's wave.
    std::int32_t Length() const override { return m_document.DataSize(); }
    /// Through the wave's format; 0 without a document.
    std::int32_t SamplesToMs(std::int32_t frames) const override;
    std::int32_t MsToSamples(std::int32_t ms) const override;

private:
    TCutterDocument& m_document;
};

/// Made on the stack of a method of `parent` (the dialog is a child of it).
class TCutMarkerEditor {
public:
    /// Edits the marker at `index` of the document's list, or a new marker at `locator` when
    /// `index` is −1. EVxListError for an index outside the list.
    TCutMarkerEditor(
        TCutterDocument& document, std::int32_t index, std::int32_t locator, QWidget* parent = nullptr);
    TCutMarkerEditor(const TCutMarkerEditor&) = delete;
    TCutMarkerEditor& operator=(const TCutMarkerEditor&) = delete;

    TMarkerEditor& Dialog() noexcept { return m_dialog; }
    /// Records the undo step, then applies the dialog (TMarkerEditor::Apply). Returns the new
    /// start record's index.
    std::int32_t Apply();
    /// Shows the dialog modally; on OK applies it. Returns the new index, −1 when cancelled (no
    /// step recorded).
    std::int32_t Edit();

private:
    TCutterDocument& m_document;
    TCutterMarkerTimeLine m_timeLine;
    TMarkerEditor m_dialog;
};

} // namespace vx
