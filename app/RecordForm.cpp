/*
 * Builds the modal recording-settings dialog and ties it to a TRecorder. The format line shows
 * m_format, which Edit replaces through the Chooser function; by default that is a list dialog
 * over the PCM formats of RecordableFormats. The Monitor box starts and stops the recorder's
 * monitoring. Closing the dialog through done, and destroying it, both stop monitoring again.
 */
#include "app/RecordForm.h"

#include "app/Recorder.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vx {

namespace {

/// The default chooser: a list of the offered formats described in words.
int ChooseFromList(TVxFormatChoice& choice, QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromStdString(choice.title));
    auto* list = new QListWidget(&dialog);
    // Rows follow the order of choice.formats, so the selected row index maps straight back into
    // that vector. The current format, when set, is preselected.
    for (const TVxWaveFormat& format : choice.formats) {
        list->addItem(QString::fromStdString(FormatTagName(format) + " " + WaveFormatString(format)));
        if (!choice.format.IsMissing() && format == choice.format)
            list->setCurrentRow(list->count() - 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double click accepts like OK, with the clicked item already current.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    // Cancel, or OK with no row, leaves choice.format untouched. Success writes the format and
    // answers 0.
    if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0)
        return kACMChooseCancelled;
    choice.format = choice.formats[static_cast<std::size_t>(list->currentRow())];
    return 0;
}

QLineEdit* TimeEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    // Every mask position is a required digit shown as "_" until filled. The nine zeros fill the
    // nine digit positions, so the field starts at all zeros.
    edit->setInputMask("00:00:00:000;_");
    edit->setMaxLength(13);
    edit->setText("000000000");
    return edit;
}

} // namespace

TRecordForm::TRecordForm(
    const TVxWaveFormat& recordFormat, TRecorder& recorder, TPrompt& prompt, QWidget* parent)
    : QDialog(parent)
    , m_recorder(recorder)
    , m_prompt(prompt)
    , m_format(recordFormat)
{
    setWindowTitle("Recording Settings");
    setModal(true);
    // Set before any button exists, so ChooseFormat finds this chooser unless a caller replaces
    // it.
    Chooser = [this](TVxFormatChoice& choice) { return ChooseFromList(choice, this); };

    auto* attributes = new QGroupBox(" Attributes ", this);
    m_formatLabel = new QLabel("---", attributes);
    m_formatButton = new QPushButton("&Edit...", attributes);
    // Edit is usable only when ACMPresent answers true.
    m_formatButton->setEnabled(ACMPresent());
    auto* attributesLayout = new QHBoxLayout(attributes);
    attributesLayout->addWidget(m_formatLabel, 1);
    attributesLayout->addWidget(m_formatButton);
    connect(m_formatButton, &QPushButton::clicked, this, [this] { ChooseFormat(); });

    auto* punch = new QGroupBox(" Punch In/Out ", this);
    auto* punchLayout = new QGridLayout(punch);
    punchLayout->addWidget(new QCheckBox("Record from (&A)", punch), 0, 0);
    punchLayout->addWidget(TimeEdit(punch), 0, 1);
    punchLayout->addWidget(new QCheckBox("Stop at (&B)", punch), 1, 0);
    punchLayout->addWidget(TimeEdit(punch), 1, 1);

    auto* threshold = new QGroupBox(" Threshold ", this);
    auto* thresholdLayout = new QHBoxLayout(threshold);
    auto* thresholdBox = new QCheckBox("&Enabled", threshold);
    thresholdBox->setEnabled(false);
    auto* thresholdEdit = new QLineEdit("-80", threshold);
    thresholdEdit->setMaxLength(3);
    thresholdLayout->addWidget(thresholdBox);
    thresholdLayout->addWidget(thresholdEdit);
    thresholdLayout->addWidget(new QLabel("dB", threshold));
    thresholdLayout->addStretch(1);

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    m_mixer = new QPushButton("&Mixer...", this);
    m_mixer->setEnabled(false);
    m_mixer->setToolTip("The sound card's hardware mixer panel is not available in this program");
    m_monitor = new QCheckBox("&Monitor", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_monitor, &QCheckBox::clicked, this, [this](bool on) { MonitorClicked(on); });

    auto* buttonRow = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(m_monitor);
    buttons->addStretch(1);
    buttons->addWidget(m_mixer);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(attributes);
    layout->addWidget(punch);
    layout->addWidget(threshold);
    layout->addWidget(buttonRow);
    // Fixed at the size of the finished layout, so this must follow the creation of every widget.
    setFixedSize(sizeHint());
    // Replaces the "---" placeholder with the starting format.
    ShowFormat();
}

TRecordForm::~TRecordForm()
{
    // Covers a dialog destroyed without passing through done.
    m_recorder.StopMonitoring();
}

std::vector<TVxWaveFormat> TRecordForm::RecordableFormats()
{
    std::vector<TVxWaveFormat> formats;
    // Rate is outermost and channels innermost: 3 rates × 2 depths × 2 channel counts give 12
    // formats. The list starts 11025 Hz 8-bit mono, 11025 Hz 8-bit stereo, 11025 Hz 16-bit mono.
    for (const int rate : { 11025, 22050, 44100 })
        for (const int bits : { 8, 16 })
            for (const int channels : { 1, 2 })
                formats.push_back(BuildPCMFormat(bits, channels, rate));
    return formats;
}

QString TRecordForm::FormatText() const
{
    return m_formatLabel->text();
}

void TRecordForm::ShowFormat()
{
    m_formatLabel->setText(
        QString::fromStdString(FormatTagName(m_format) + " " + WaveFormatString(m_format)));
}

void TRecordForm::ChooseFormat()
{
    TVxFormatChoice choice;
    choice.title = "Select Format";
    choice.formats = RecordableFormats();
    choice.format = m_format;
    // A missing chooser, a non-zero answer or a format left missing keeps the current format.
    if (!Chooser || Chooser(choice) != 0 || choice.format.IsMissing())
        return;
    m_format = choice.format;
    ShowFormat();
}

void TRecordForm::MonitorClicked(bool on)
{
    if (!on) {
        m_recorder.StopMonitoring();
        return;
    }
    std::string error;
    // A successful start leaves the box checked as the user set it.
    if (m_recorder.StartMonitoring(error))
        return;
    // On failure the box is set back to what the recorder reports, with its signals blocked so the
    // correction reaches no connection as a change. An empty error text shows no box.
    const QSignalBlocker block(m_monitor);
    m_monitor->setChecked(m_recorder.Monitoring());
    if (!error.empty())
        m_prompt.ShowError(error);
}

void TRecordForm::done(int result)
{
    // OK, Cancel and Escape all end in done, so monitoring stops on each of them and the box
    // starts unchecked when the dialog is shown again.
    m_recorder.StopMonitoring();
    m_monitor->setChecked(false);
    QDialog::done(result);
}

} // namespace vx
