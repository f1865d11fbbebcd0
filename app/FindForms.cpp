/*
 * Two find dialogs over an arrangement. The track finder lists every track title and returns the
 * current row. The sample finder lists the samples found on the chosen track or on all of them,
 * and shows the chosen one's track, title, start and end. OK stays disabled until a sample is
 * chosen.
 */
#include "app/FindForms.h"

#include "app/QtSupport.h"
#include "core/VxUtils.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vx {
namespace {

QDialogButtonBox* OkCancel(QDialog& dialog)
{
    // OK accepts and Cancel rejects the given dialog.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

QString TimeText(const TVxArranger& arranger, std::int32_t samples)
{
    // Samples become milliseconds, then display text.
    return QString::fromStdString(TimeToString(arranger.SamplesToMs(samples), true));
}

} // namespace

TFindTrackForm::TFindTrackForm(const TVxArranger& arranger, int current, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("Find Track");
    auto* layout = new QVBoxLayout(this);
    m_tracks = new QListWidget(this);
    for (int t = 0; t < arranger.NumTracks(); ++t)
        m_tracks->addItem(ToDisplay(arranger.Track(t).Title()));
    // An out-of-range current leaves no row, and ChosenTrack then returns −1.
    if (current >= 0 && current < arranger.NumTracks())
        m_tracks->setCurrentRow(current);
    connect(m_tracks, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(m_tracks);
    layout->addWidget(OkCancel(*this));
}

int TFindTrackForm::ChosenTrack() const
{
    return m_tracks->currentRow();
}

TFindSampleForm::TFindSampleForm(const TVxArranger& arranger, int current, QWidget* parent)
    : QDialog(parent)
    , m_arranger(arranger)
{
    setWindowTitle("Find Sample");
    auto* layout = new QVBoxLayout(this);
    m_trackChoice = new QComboBox(this);
    // Entry 0 is All Tracks, so entry i+1 is track i; FillSamples passes index − 1, which is −1
    // for all.
    m_trackChoice->addItem("All Tracks");
    for (int t = 0; t < arranger.NumTracks(); ++t)
        m_trackChoice->addItem(ToDisplay(arranger.Track(t).Title()));
    layout->addWidget(m_trackChoice);

    auto* middle = new QHBoxLayout;
    m_samples = new QListWidget(this);
    middle->addWidget(m_samples, 1);
    auto* details = new QFormLayout;
    m_trackNumber = new QLabel(this);
    m_trackTitle = new QLabel(this);
    m_start = new QLabel(this);
    m_end = new QLabel(this);
    details->addRow("Track :", m_trackNumber);
    details->addRow("Title :", m_trackTitle);
    details->addRow("Start :", m_start);
    details->addRow("End :", m_end);
    middle->addLayout(details);
    layout->addLayout(middle);
    m_buttons = OkCancel(*this);
    layout->addWidget(m_buttons);

    connect(m_trackChoice, &QComboBox::currentIndexChanged, this, [this] { FillSamples(); });
    connect(m_samples, &QListWidget::currentRowChanged, this, [this] { ShowDetails(); });
    connect(m_samples, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // Changing the index fills the list through the signal. The explicit call covers index 0,
    // which emits nothing because the combo already stands there.
    m_trackChoice->setCurrentIndex(current >= 0 && current < arranger.NumTracks() ? current + 1 : 0);
    FillSamples();
}

void TFindSampleForm::FillSamples()
{
    m_found = FindSampleList(m_arranger, m_trackChoice->currentIndex() - 1);
    m_samples->clear();
    for (const TVxFoundSample& found : m_found)
        m_samples->addItem(ToDisplay(found.text));
    // An empty list leaves no row, so ShowDetails clears the labels and disables OK.
    m_samples->setCurrentRow(m_found.empty() ? -1 : 0);
    ShowDetails();
}

void TFindSampleForm::ShowDetails()
{
    const std::optional<TVxFoundSample> chosen = ChosenSample();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(chosen.has_value());
    if (!chosen) {
        for (QLabel* label : { m_trackNumber, m_trackTitle, m_start, m_end })
            label->clear();
        return;
    }
    const TVxWavePanel& track = m_arranger.Track(chosen->track);
    const TVxSample& sample = track.Sample(chosen->index);
    m_trackNumber->setText(QString::number(chosen->track + 1));
    m_trackTitle->setText(ToDisplay(track.Title()));
    m_start->setText(TimeText(m_arranger, sample.StartTime()));
    m_end->setText(TimeText(m_arranger, sample.EndTime()));
}

std::optional<TVxFoundSample> TFindSampleForm::ChosenSample() const
{
    const int row = m_samples->currentRow();
    // A row counts only when it is in range and its item is selected; a current but unselected row
    // gives none.
    if (row < 0 || row >= static_cast<int>(m_found.size()) || !m_samples->currentItem()->isSelected())
        return std::nullopt;
    return m_found[static_cast<std::size_t>(row)];
}

QString TFindSampleForm::Details() const
{
    // Track number, title, start and end, joined by " | ".
    return QStringList { m_trackNumber->text(), m_trackTitle->text(), m_start->text(), m_end->text() }.join(
        " | ");
}

} // namespace vx
