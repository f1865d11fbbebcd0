#pragma once
// TMarkerEditor: the dialog that adds or edits a marker or region of a marker list (the arranger's,
// or the Cutter's through TMarkerTimeLine), on the rules of TVxMarkerEditModel (VxMrkEdit.h). Name, comment,
// type Marker or Region, Fixed, Visible, and the time fields Start, End and Length in hours, minutes, seconds
// and milliseconds (masked, with spin buttons limited to the time line's length). A time field takes effect
// when it is left or Enter is pressed; a field the user did not change keeps its exact frame.
//
// Threads: the GUI thread.

#include "arranger/VxArrang.h"
#include "arranger/VxMrkEdit.h"

#include <QAbstractSpinBox>
#include <QDialog>
#include <cstdint>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace vx {

/// A time field: "hh:mm:ss:mmm" (the seconds and milliseconds are the milliseconds within the
/// minute), stepped a second at a time by its spin buttons within 0 .. Maximum().
class TTimeEdit final : public QAbstractSpinBox {
    Q_OBJECT
public:
    /// The edit mask of the field.
    inline static const char* const kMask = "99:99:99:999;_";

    explicit TTimeEdit(QWidget* parent = nullptr);
    std::int32_t Value() const noexcept { return m_value; }
    /// Shows `ms` (held to the range) without reporting it as an edit.
    void SetValue(std::int32_t ms);
    std::int32_t Maximum() const noexcept { return m_maximum; }
    void SetMaximum(std::int32_t ms);
    /// Takes the typed text as the value (held to the range) and reports it when it changed.
    void Commit();
    void stepBy(int steps) override;
    /// The field's text editor (typing goes there).
    QLineEdit* Editor() const { return lineEdit(); }

signals:
    /// The user changed the value (typed and left the field, pressed Enter, or stepped).
    void valueEdited(std::int32_t ms);

protected:
    StepEnabled stepEnabled() const override;

private:
    std::int32_t m_value = 0;
    std::int32_t m_maximum = 0;
};

/// What the marker dialogs work on: a marker list on a time line of frames, with its owner's time
/// base (the arranger's format, or the wave the Cutter edits).
class TMarkerTimeLine {
public:
    virtual ~TMarkerTimeLine() = default;
    virtual TVxMarkerList& Markers() = 0;
    /// Frames of the whole time line: the limit of the time fields.
    virtual std::int32_t Length() const = 0;
    virtual std::int32_t SamplesToMs(std::int32_t frames) const = 0;
    virtual std::int32_t MsToSamples(std::int32_t ms) const = 0;
};

/// The arranger's markers on its range.
class TArrangerMarkerTimeLine final : public TMarkerTimeLine {
public:
    explicit TArrangerMarkerTimeLine(TVxArranger& arranger)
        : m_arranger(arranger)
    {
    }
    TVxMarkerList& Markers() override { return m_arranger.Markers(); }
    std::int32_t Length() const override { return m_arranger.RangeMaxX(); }
    std::int32_t SamplesToMs(std::int32_t frames) const override { return m_arranger.SamplesToMs(frames); }
    std::int32_t MsToSamples(std::int32_t ms) const override { return m_arranger.MsToSamples(ms); }

private:
    TVxArranger& m_arranger;
};

class TMarkerEditor final : public QDialog {
    Q_OBJECT
public:
    /// Edits the record at `index` of the time line's marker list, or a new marker at `locator`
    /// when `index` is −1. EVxListError for an index outside the list. `timeLine` outlives the
    /// dialog.
    TMarkerEditor(
        TMarkerTimeLine& timeLine, std::int32_t index, std::int32_t locator, QWidget* parent = nullptr);
    /// The same on the arranger's marker list.
    TMarkerEditor(TVxArranger& arranger, std::int32_t index, std::int32_t locator, QWidget* parent = nullptr);

    /// Takes the fields as they stand and, as one change of the list, replaces the edited record
    /// (and its partner) by what the dialog shows. Returns the new start record's index.
    std::int32_t Apply();
    /// Shows the dialog modally; on OK applies it. Returns the new index, −1 when cancelled.
    std::int32_t Edit();

    const TVxMarkerEditModel& EditModel() const noexcept { return m_model; }
    QLineEdit& NameField() { return *m_name; }
    QPlainTextEdit& CommentField() { return *m_comment; }
    QRadioButton& MarkerChoice() { return *m_marker; }
    QRadioButton& RegionChoice() { return *m_region; }
    QCheckBox& FixedBox() { return *m_fixed; }
    QCheckBox& VisibleBox() { return *m_visible; }
    TTimeEdit& StartField() { return *m_start; }
    TTimeEdit& EndField() { return *m_end; }
    TTimeEdit& LengthField() { return *m_length; }

private:
    TMarkerEditor(std::unique_ptr<TMarkerTimeLine> own, TMarkerTimeLine* timeLine, std::int32_t index,
        std::int32_t locator, QWidget* parent);
    void ShowTimes();
    void TakeTexts();

    std::unique_ptr<TMarkerTimeLine> m_ownTimeLine; ///< the arranger's, when made for it
    TMarkerTimeLine& m_timeLine;
    TVxMarkerEditModel m_model;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_comment = nullptr;
    QRadioButton* m_marker = nullptr;
    QRadioButton* m_region = nullptr;
    QCheckBox* m_fixed = nullptr;
    QCheckBox* m_visible = nullptr;
    TTimeEdit* m_start = nullptr;
    TTimeEdit* m_end = nullptr;
    TTimeEdit* m_length = nullptr;
};

} // namespace vx
