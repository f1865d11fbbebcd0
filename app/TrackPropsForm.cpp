/*
 * Moves a track's settings between the arranger and the Track Properties dialog. TrackProps reads
 * them from the arranger into a TTrackProps, the dialog starts from one, Props reads the dialog's
 * controls back into a new one, and ApplyTrackProps writes one to the arranger. The two sliders
 * keep their value labels current through ShowLevels. Reset moves only the sliders and leaves the
 * name and the switches as they are.
 */
#include "app/TrackPropsForm.h"

#include "app/QtSupport.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace vx {

TTrackProps TrackProps(const TVxArranger& arranger, int track)
{
    TTrackProps props;
    props.title = arranger.TrackTitle(track);
    props.volume = arranger.TrackVolume(track);
    props.panning = arranger.TrackPanning(track);
    props.waveForm = arranger.TrackWaveForm(track);
    props.volumeCurve = arranger.TrackVolumeCurve(track);
    props.muted = arranger.TrackMuted(track);
    props.solo = arranger.TrackSolo(track);
    return props;
}

void ApplyTrackProps(TVxArranger& arranger, int track, const TTrackProps& props)
{
    arranger.SetTrackTitle(track, props.title);
    arranger.SetTrackVolume(track, props.volume);
    arranger.SetTrackPanning(track, props.panning);
    arranger.SetTrackWaveForm(track, props.waveForm);
    // Muted is set before solo, and the volume-curve switch last, in the order the header
    // documents.
    arranger.SetTrackMuted(track, props.muted);
    arranger.SetTrackSolo(track, props.solo);
    arranger.SetTrackVolumeCurve(track, props.volumeCurve);
}

TTrackPropsForm::TTrackPropsForm(const TTrackProps& props, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("Track Properties");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The title goes through fromStdString here and toStdString in Props, both UTF-8, so a title
    // that is not edited comes back unchanged.
    m_name = new QLineEdit(QString::fromStdString(props.title), this);
    form->addRow("Name :", m_name);
    m_volume = AddSliderRow(this, *form, "Volume", 0, TVxSample::kMaxVolume, m_volumeText);
    m_panning = AddSliderRow(
        this, *form, "Panorama", -TVxSample::kMaxPanning, TVxSample::kMaxPanning, m_panningText);
    // Either slider refreshes both labels, whichever one moved.
    for (QSlider* slider : { m_volume, m_panning })
        connect(slider, &QSlider::valueChanged, this, [this] { ShowLevels(); });
    layout->addLayout(form);
    // Each check box is added to the vertical layout below the form, in the order of the calls.
    const auto box = [this, layout](const char* caption, bool checked) {
        auto* control = new QCheckBox(caption, this);
        control->setChecked(checked);
        layout->addWidget(control);
        return control;
    };
    m_waveForm = box("&Wave Display", props.waveForm);
    m_volumeCurve = box("&Fade Curve", props.volumeCurve);
    m_muted = box("&Muted", props.muted);
    m_solo = box("&Solo", props.solo);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A ResetRole button emits neither accepted nor rejected, so Reset runs and the dialog stays
    // open.
    QPushButton* reset = buttons->addButton("&Reset", QDialogButtonBox::ResetRole);
    connect(reset, &QPushButton::clicked, this, [this] { Reset(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The initial values are set after the connections, so a change of value already updates the
    // labels.
    m_volume->setValue(props.volume);
    m_panning->setValue(props.panning);
    // Called directly because setValue emits nothing when the value equals what the slider already
    // holds, for example a panning of 0.
    ShowLevels();
}

TTrackProps TTrackPropsForm::Props() const
{
    TTrackProps props;
    props.title = m_name->text().toStdString();
    props.volume = m_volume->value();
    props.panning = m_panning->value();
    props.waveForm = m_waveForm->isChecked();
    props.volumeCurve = m_volumeCurve->isChecked();
    props.muted = m_muted->isChecked();
    props.solo = m_solo->isChecked();
    return props;
}

void TTrackPropsForm::Reset()
{
    m_volume->setValue(TVxSample::kUnityVolume);
    m_panning->setValue(0);
}

void TTrackPropsForm::ShowLevels()
{
    m_volumeText->setText(vx::VolumeText(m_volume->value()));
    m_panningText->setText(vx::PanningText(m_panning->value()));
}

} // namespace vx
