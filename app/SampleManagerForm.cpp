/*
 * Builds the Sample Manager's tree from the arrangement. Refresh groups every sample by file name
 * in a std::map, so files appear in name order, and each file becomes a top-level row. Under a
 * file stand its samples in track order, and under each sample one row per region. Sample rows
 * carry their track and index in two item data roles. The double-click handler reads these back
 * and passes them to OnSampleChosen, and it ignores rows without them (file, format and region
 * rows).
 */
#include "app/SampleManagerForm.h"

#include "app/QtSupport.h"
#include "core/VxMulDiv.h"
#include "core/VxUtils.h"
#include "core/VxWaveFormat.h"

#include <QAction>
#include <QMenuBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <utility>
#include <vector>

namespace vx {
namespace {

// Where a tree row points to: a sample (track, index) or nothing.
constexpr int kTrackRole = Qt::UserRole;
// Only sample rows set these two roles, so a valid kTrackRole is what marks a row as a sample.
constexpr int kIndexRole = Qt::UserRole + 1;

// Converts frames to time text at the arrangement's rate (SamplesToMs), not the wave's own rate.
QString Time(const TVxArranger& arranger, std::int32_t samples)
{
    return QString::fromStdString(TimeToString(arranger.SamplesToMs(samples), true));
}

QString SampleText(const TVxArranger& arranger, int track, const TVxSample& sample)
{
    // Tracks are shown 1-based: track index 0 reads "Track 1".
    QString text = QString("Track %1: %2  %3 - %4")
                       .arg(track + 1)
                       .arg(ToDisplay(sample.Title()), Time(arranger, sample.StartTime()),
                           Time(arranger, sample.EndTime()));
    // The tags are appended in a fixed order: frozen, muted, missing.
    if (sample.Freezed())
        text += "  [frozen]";
    if (sample.Muted())
        text += "  [muted]";
    if (sample.IsMissing())
        text += "  [missing]";
    return text;
}

// A region is a pair of markers; its end names its start through NextID.
void AddRegions(QTreeWidgetItem& parent, const TVxMarkerList& markers, std::int32_t rate)
{
    // Every marker is tried as a region end; FindPartner gives the start's index or a negative
    // value, and markers that end no region are skipped, so regions are listed in the order of
    // their ends.
    for (std::int32_t i = 0; i < markers.Count(); ++i) {
        const std::int32_t start = markers.FindPartner(i);
        if (start < 0)
            continue;
        const TVxMarker& from = markers.Items(start);
        const TVxMarker& to = markers.Items(i);
        // Offsets are converted at the wave's own rate: 22050 frames at 44100 give 500 ms.
        const auto ms = [rate](std::int32_t frames) {
            return QString::fromStdString(TimeToString(MulDivRound(frames, 1000, rate), true));
        };
        new QTreeWidgetItem(
            &parent, { ToDisplay(from.Name) + "  " + ms(from.Offset) + " - " + ms(to.Offset) });
    }
}

} // namespace

TSampleManagerForm::TSampleManagerForm(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setWindowTitle("Sample Manager");
    auto* layout = new QVBoxLayout(this);
    auto* menus = new QMenuBar(this);
    QMenu* view = menus->addMenu("&View");
    m_showInfos = view->addAction("Show File &Infos");
    m_showInfos->setCheckable(true);
    // Info rows exist only as built by Refresh, so switching them rebuilds the whole tree.
    connect(m_showInfos, &QAction::toggled, this, [this] { Refresh(); });
    m_showRegions = view->addAction("&Show All Rgions", this, [this] { ExpandSamples(true); });
    m_hideRegions = view->addAction("&Hide All Regions", this, [this] { ExpandSamples(false); });
    layout->setMenuBar(menus);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Rows without the track role (file, format, region) do nothing on a double click.
        const QVariant track = item->data(0, kTrackRole);
        if (track.isValid() && OnSampleChosen)
            OnSampleChosen(track.toInt(), item->data(0, kIndexRole).toInt());
    });
    layout->addWidget(m_tree);
    resize(420, 360);
}

void TSampleManagerForm::Bind(const TVxArranger* arranger)
{
    m_arranger = arranger;
    // Binding refreshes at once; binding null leaves the tree empty.
    Refresh();
}

void TSampleManagerForm::Refresh()
{
    // Clearing deletes every item, so nothing from the previous arrangement state survives a
    // refresh.
    m_tree->clear();
    if (!m_arranger)
        return;
    // One row per file, in name order; the samples under it in track order.
    std::map<std::string, std::vector<std::pair<int, std::int32_t>>> files;
    for (int t = 0; t < m_arranger->NumTracks(); ++t)
        for (std::int32_t i = 0; i < m_arranger->Track(t).SampleCount(); ++i)
            files[m_arranger->Track(t).Sample(i).FileName()].emplace_back(t, i);
    for (const auto& [name, samples] : files) {
        auto* file = new QTreeWidgetItem(m_tree, { ToDisplay(name) });
        for (const auto& [t, i] : samples) {
            const TVxSample& sample = m_arranger->Track(t).Sample(i);
            const TVxWaveFormat* format = sample.PWaveFormat();
            // The info row is added only while the file row has no children, that is, for the
            // file's first sample and only if that sample has a format; it then stands above the
            // sample rows.
            if (m_showInfos->isChecked() && format && file->childCount() == 0)
                new QTreeWidgetItem(file,
                    { QString::fromStdString(FormatTagName(*format) + ", " + WaveFormatString(*format)) });
            auto* row = new QTreeWidgetItem(file, { SampleText(*m_arranger, t, sample) });
            row->setData(0, kTrackRole, t);
            row->setData(0, kIndexRole, i);
            // Regions need a rate to be shown, so samples without a format get no region rows.
            if (format)
                AddRegions(*row, sample.Markers(), static_cast<std::int32_t>((*format)->nSamplesPerSec));
        }
        // File rows open on every rebuild; sample rows stay closed until "Show All" opens them.
        file->setExpanded(true);
    }
}

void TSampleManagerForm::ExpandSamples(bool expand)
{
    // Only the second level is opened or closed (sample rows and the info row), which shows or
    // hides the regions; file rows stay as they are.
    for (int f = 0; f < m_tree->topLevelItemCount(); ++f) {
        QTreeWidgetItem* file = m_tree->topLevelItem(f);
        for (int s = 0; s < file->childCount(); ++s)
            file->child(s)->setExpanded(expand);
    }
}

} // namespace vx
