/*
 * A dialog that adds or edits one marker through a TVxMarkerEditModel, with TTimeEdit spin fields
 * for start, end and length in milliseconds. It works on a marker time line it is given, or on one
 * it creates over an arranger and owns. Each field edit goes to the model in samples, and
 * ShowTimes then writes all three times back from the model. The marker list changes only in
 * Apply, which Edit calls only for an accepted dialog.
 */
#include "app/MarkerEditor.h"

#include "app/QtSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace vx {

// ---- time field ---------------------------------------------------------------------------------

TTimeEdit::TTimeEdit(QWidget* parent)
    : QAbstractSpinBox(parent)
{
    // The mask shapes what is typed; Commit strips its separators before parsing.
    lineEdit()->setInputMask(kMask);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setMinimumWidth(fontMetrics().horizontalAdvance("00:00:00:000") + 40);
    connect(this, &QAbstractSpinBox::editingFinished, this, &TTimeEdit::Commit);
    SetValue(0);
}

void TTimeEdit::SetValue(std::int32_t ms)
{
    // Every shown value is clamped to 0 .. m_maximum; setting the text emits no valueEdited, so
    // ShowTimes can refresh the fields without re-entering the edit handlers.
    m_value = std::clamp(ms, 0, m_maximum);
    lineEdit()->setText(QString::fromStdString(MarkerTimeText(m_value)));
}

void TTimeEdit::SetMaximum(std::int32_t ms)
{
    // A negative maximum becomes 0, and the current value is clamped again to the new bound.
    m_maximum = std::max(ms, 0);
    SetValue(m_value);
}

void TTimeEdit::Commit()
{
    // The ':' separators are dropped and any '_' becomes a blank before ParseMarkerTimeText reads
    // the digits; the result is clamped like a set value.
    QString digits = lineEdit()->displayText();
    digits.remove(':');
    digits.replace('_', ' ');
    const std::int32_t typed = std::clamp(ParseMarkerTimeText(digits.toStdString()), 0, m_maximum);
    // Compared before SetValue, which rewrites the text even for an unchanged value; valueEdited
    // fires only on a real change.
    const bool changed = typed != m_value;
    SetValue(typed);
    if (changed)
        emit valueEdited(m_value);
}

void TTimeEdit::stepBy(int steps)
{
    // Each step is 1000 ms, summed in 64 bits so a large step count cannot overflow: value 500
    // stepped down once gives −500, clamped to 0; at a bound nothing changes and nothing is
    // emitted.
    const std::int32_t stepped = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t { m_value } + std::int64_t { steps } * 1000, 0, m_maximum));
    if (stepped == m_value)
        return;
    SetValue(stepped);
    emit valueEdited(m_value);
}

QAbstractSpinBox::StepEnabled TTimeEdit::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    // The arrows are disabled at 0 and at the maximum, matching the clamping in stepBy.
    if (m_value > 0)
        enabled |= StepDownEnabled;
    if (m_value < m_maximum)
        enabled |= StepUpEnabled;
    return enabled;
}

// ---- dialog -------------------------------------------------------------------------------------

namespace {

TVxMarkerEditModel ModelFor(TMarkerTimeLine& timeLine, std::int32_t index, std::int32_t locator)
{
    // A negative index means a new marker at the locator (at least 0); otherwise the existing
    // marker with that index.
    return index < 0 ? TVxMarkerEditModel::ForNewMarker(std::max(locator, 0), timeLine.Length())
                     : TVxMarkerEditModel::ForExisting(timeLine.Markers(), index, timeLine.Length());
}

} // namespace

TMarkerEditor::TMarkerEditor(
    TMarkerTimeLine& timeLine, std::int32_t index, std::int32_t locator, QWidget* parent)
    : TMarkerEditor(nullptr, &timeLine, index, locator, parent)
{
}

TMarkerEditor::TMarkerEditor(TVxArranger& arranger, std::int32_t index, std::int32_t locator, QWidget* parent)
    : TMarkerEditor(std::make_unique<TArrangerMarkerTimeLine>(arranger), nullptr, index, locator, parent)
{
}

TMarkerEditor::TMarkerEditor(std::unique_ptr<TMarkerTimeLine> own, TMarkerTimeLine* timeLine,
    std::int32_t index, std::int32_t locator, QWidget* parent)
    : QDialog(parent)
    , m_ownTimeLine(std::move(own))
    , m_timeLine(timeLine ? *timeLine : *m_ownTimeLine)
    , m_model(ModelFor(m_timeLine, index, locator))
{
    setWindowTitle(index < 0 ? "Add Marker" : "Edit Marker");
    m_name = new QLineEdit(ToDisplay(m_model.Name()), this);
    m_name->setMaxLength(static_cast<int>(kMarkerNameLength));
    m_comment = new QPlainTextEdit(ToDisplay(m_model.Comment()), this);
    m_comment->setTabChangesFocus(true);
    m_comment->setFixedHeight(m_comment->fontMetrics().lineSpacing() * 3 + 12);
    m_marker = new QRadioButton("&Marker", this);
    m_region = new QRadioButton("&Region", this);
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(m_marker);
    kinds->addButton(m_region);
    (m_model.Kind() == TVxMarkerKind::Region ? m_region : m_marker)->setChecked(true);
    m_fixed = new QCheckBox("&Fixed", this);
    m_fixed->setChecked(m_model.Fixed());
    m_visible = new QCheckBox("&Visible", this);
    m_visible->setChecked(m_model.Visible());
    m_start = new TTimeEdit(this);
    m_end = new TTimeEdit(this);
    m_length = new TTimeEdit(this);
    const std::int32_t maximum = m_timeLine.SamplesToMs(m_timeLine.Length());
    for (TTimeEdit* field : { m_start, m_end, m_length })
        field->SetMaximum(maximum);

    auto* form = new QFormLayout;
    form->addRow("&Name:", m_name);
    form->addRow("&Comment:", m_comment);
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(m_marker);
    kindRow->addWidget(m_region);
    kindRow->addStretch();
    kindRow->addWidget(m_fixed);
    kindRow->addWidget(m_visible);
    form->addRow("Type:", kindRow);
    form->addRow("&Start:", m_start);
    form->addRow("&End:", m_end);
    form->addRow("&Length:", m_length);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(m_region, &QRadioButton::toggled, this, [this](bool region) {
        m_model.SetKind(region ? TVxMarkerKind::Region : TVxMarkerKind::Marker);
        ShowTimes();
    });
    connect(m_start, &TTimeEdit::valueEdited, this, [this](std::int32_t ms) {
        // Field values are ms and the model works in samples, so each edit is converted and
        // ShowTimes shows the model's result.
        m_model.SetStart(m_timeLine.MsToSamples(ms));
        ShowTimes();
    });
    connect(m_end, &TTimeEdit::valueEdited, this, [this](std::int32_t ms) {
        m_model.SetEnd(m_timeLine.MsToSamples(ms));
        ShowTimes();
    });
    connect(m_length, &TTimeEdit::valueEdited, this, [this](std::int32_t ms) {
        m_model.SetLength(m_timeLine.MsToSamples(ms));
        ShowTimes();
    });
    ShowTimes();
}

void TMarkerEditor::ShowTimes()
{
    m_start->SetValue(m_timeLine.SamplesToMs(m_model.Start()));
    m_end->SetValue(m_timeLine.SamplesToMs(m_model.End()));
    m_length->SetValue(m_timeLine.SamplesToMs(m_model.Length()));
    // End and Length are editable only when the model allows an end.
    m_end->setEnabled(m_model.EndEnabled());
    m_length->setEnabled(m_model.EndEnabled());
}

void TMarkerEditor::TakeTexts()
{
    // A time typed but not yet left takes effect now, in the order of the fields.
    for (TTimeEdit* field : { m_start, m_end, m_length })
        if (field->isEnabled())
            field->Commit();
    m_model.SetName(FromQt(m_name->text()));
    m_model.SetComment(FromQt(m_comment->toPlainText()));
    m_model.SetFixed(m_fixed->isChecked());
    m_model.SetVisible(m_visible->isChecked());
}

std::int32_t TMarkerEditor::Apply()
{
    // TakeTexts first, so typed but uncommitted times and the texts reach the model before it is
    // applied to the markers.
    TakeTexts();
    return m_model.Apply(m_timeLine.Markers());
}

std::int32_t TMarkerEditor::Edit()
{
    // Returns −1 when cancelled, with the markers untouched; otherwise what the model's Apply
    // returns.
    return exec() == QDialog::Accepted ? Apply() : -1;
}

} // namespace vx
