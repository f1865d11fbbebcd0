/*
 * Builds the properties dialog around a private copy of the sample. Every control edits m_copy;
 * the sample passed in is only read for the initial values and as the reference for FreeStartTime.
 * Start edits, the sliders and the wave form, frozen and muted boxes write to the copy at once.
 * The title reaches the copy only when Edited is called, and the looped box is only read through
 * Looped. Times are shown in milliseconds at the arrangement's rate.
 */
#include "app/SamplePropsForm.h"

#include "app/MarkerEditor.h"
#include "app/QtSupport.h"
#include "app/SampleCommands.h"
#include "core/VxUtils.h"
#include "core/VxWaveFormat.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace vx {

namespace {

QString TimeText(std::int32_t ms)
{
    return QString::fromStdString(TimeToString(ms, true));
}

} // namespace

TSamplePropsForm::TSamplePropsForm(const TVxSample& sample, const TVxArranger& arranger, QWidget* parent)
    : QDialog(parent)
    , m_sample(sample)
    , m_arranger(arranger)
    , m_copy(std::make_unique<TVxSample>())
{
    m_copy->Assign(sample);
    setWindowTitle("Sample Properties");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const auto text = [this, form](const char* caption, const QString& value) {
        auto* label = new QLabel(value, this);
        form->addRow(caption, label);
        return label;
    };
    m_title = new QLineEdit(QString::fromStdString(sample.Title()), this);
    form->addRow("&Title :", m_title);
    m_start = new TTimeEdit(this);
    // The start can go up to the track's RangeMaxX in milliseconds; without a track the maximum is
    // 0.
    m_start->SetMaximum(arranger.SamplesToMs(sample.Track() ? sample.Track()->RangeMaxX() : 0));
    form->addRow("&Start :", m_start);
    connect(m_start, &TTimeEdit::valueEdited, this, [this](std::int32_t ms) { MoveTo(ms); });
    m_end = text("End :", {});
    m_length = text("Length :", {});
    const TVxWavePanel* track = sample.Track();
    // The track number is shown 1-based: Tag 0 reads "1".
    text("Track :", track ? QString::number(track->Tag() + 1) : QString());
    text("File :", QString::fromStdString(sample.FileName()));
    // Integer division: 1536 bytes show "1 KB", and anything below 1024 shows "0 KB".
    text("Size :", QString::number(sample.FileSize() / 1024) + " KB");
    const TVxWaveFormat* format = sample.PWaveFormat();
    text("Format :", QString::fromStdString(format ? FormatTagName(*format) : std::string("Unknown")));
    // The empty caption puts the second format line directly under "Format :".
    text("", QString::fromStdString(format ? WaveFormatString(*format) : std::string("Unknown")));
    text("Group :", sample.GroupIndex() == 0 ? QString("None") : QString::number(sample.GroupIndex()));

    m_volume = AddSliderRow(this, *form, "&Volume :", 0, TVxSample::kMaxVolume, m_volumeText);
    m_panning = AddSliderRow(
        this, *form, "&Panning :", -TVxSample::kMaxPanning, TVxSample::kMaxPanning, m_panningText);
    layout->addLayout(form);
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        m_copy->SetVolume(value);
        ShowLevels();
    });
    connect(m_panning, &QSlider::valueChanged, this, [this](int value) {
        m_copy->SetPanning(value);
        ShowLevels();
    });

    const auto box = [this, layout](const char* caption, bool checked) {
        auto* control = new QCheckBox(caption, this);
        control->setChecked(checked);
        layout->addWidget(control);
        return control;
    };
    m_waveForm = box("&Wave Form", sample.WaveForm());
    // Wave form can only be switched when the track draws wave forms and the file is present.
    m_waveForm->setEnabled(track && track->WaveForm() && !sample.IsMissing());
    m_frozen = box("&Frozen", sample.Freezed());
    m_muted = box("&Muted", sample.Muted());
    m_looped = box("&Looped", sample.Looped());
    // A looped sample can always be unlooped, but looping can only be switched on when the sample
    // has no cuts.
    m_looped->setEnabled(sample.Looped() || sample.Cuts().Count() == 0);
    connect(m_waveForm, &QCheckBox::toggled, this, [this](bool on) { m_copy->SetWaveForm(on); });
    connect(m_frozen, &QCheckBox::toggled, this, [this](bool on) { m_copy->SetFreezed(on); });
    connect(m_muted, &QCheckBox::toggled, this, [this](bool on) { m_copy->SetMuted(on); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* reset = buttons->addButton("&Reset", QDialogButtonBox::ResetRole);
    connect(reset, &QPushButton::clicked, this, [this] { Reset(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Setting the sliders after connecting them routes the values through the handlers; ShowLevels
    // is still called, because setValue emits nothing when the value equals the slider's current
    // one.
    m_volume->setValue(m_copy->Volume());
    m_panning->setValue(m_copy->Panning());
    ShowLevels();
    ShowTimes();
}

TSamplePropsForm::~TSamplePropsForm() = default;

const TVxSample& TSamplePropsForm::Edited()
{
    // The start field is committed before the copy is read.
    m_start->Commit();
    m_copy->SetTitle(m_title->text().toStdString());
    return *m_copy;
}

bool TSamplePropsForm::Looped() const
{
    return m_looped->isChecked();
}

void TSamplePropsForm::Reset()
{
    // Reset goes through the sliders, so their handlers update the copy and the texts.
    m_volume->setValue(TVxSample::kUnityVolume);
    m_panning->setValue(0);
}

void TSamplePropsForm::MoveTo(std::int32_t ms)
{
    // The span is kept: with the copy at 1000..5000 frames and a free start of 3000, MoveBy(2000)
    // puts it at 3000..7000.
    const std::int32_t span = m_copy->EndTime() - m_copy->StartTime();
    m_copy->MoveBy(FreeStartTime(m_sample, span, m_arranger.MsToSamples(ms)) - m_copy->StartTime());
    ShowTimes();
}

void TSamplePropsForm::ShowTimes()
{
    // Writing the start back shows where the copy actually went after FreeStartTime held it.
    m_start->SetValue(m_arranger.SamplesToMs(m_copy->StartTime()));
    m_end->setText(TimeText(m_arranger.SamplesToMs(m_copy->EndTime())));
    m_length->setText(TimeText(m_arranger.SamplesToMs(m_copy->EndTime() - m_copy->StartTime())));
}

void TSamplePropsForm::ShowLevels()
{
    m_volumeText->setText(vx::VolumeText(m_copy->Volume()));
    m_panningText->setText(vx::PanningText(m_copy->Panning()));
}

} // namespace vx
