#pragma once
// The track header column beside the arranger: one header per track strip with the track's title,
// mute and solo switches, volume and panning, laid out at the heights of the strips. Changes go to
// the arranger's per-track setters (so the mute and solo rules hold); the column reads them back
// whenever the arrangement is redrawn. While the arrangement plays, each header shows its track's
// peak level in a thin meter along its bottom edge. A right click on a header asks the window for
// the track's pop-up menu.
//
// Threads: the GUI thread.

#include "arranger/VxArrangView.h"

#include <QWidget>
#include <memory>
#include <span>
#include <vector>

namespace vx {

class TTrackHeader;

class TTrackHeaderColumn final : public QWidget {
    Q_OBJECT
public:
    explicit TTrackHeaderColumn(QWidget* parent = nullptr);
    ~TTrackHeaderColumn() override;
    /// The view whose tracks the column shows; null shows none. Not owned.
    void Bind(TVxArrangerView* view);
    /// Brings the headers in line with the tracks (count, values, heights).
    void Sync();
    TVxArrangerView* BoundView() const noexcept { return m_view; }
    /// One refresh of the track meters: peaks[i] (0 .. 32768) for track i; tracks beyond the
    /// span show silence.
    void ShowPeaks(std::span<const std::int32_t> peaks);
    /// Every track meter falls to silence.
    void ResetPeaks();
    /// The level the meter of `track` shows, dB (its scale's bottom for silence).
    double PeakDb(int track) const;

signals:
    /// A header changed a value of track `track` (the digital mixer would be told).
    void trackChanged(int track);
    /// The header of track `track` asks for its pop-up menu at `globalPosition`.
    void menuRequested(QPoint globalPosition, int track);
    /// A volume to show in the status bar while a volume slider moves.
    void volumeInfo(int volume);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QSize minimumSizeHint() const override;

private:
    void Layout();

    TVxArrangerView* m_view = nullptr;
    std::vector<std::unique_ptr<TTrackHeader>> m_headers; // children, freed before the column
};

} // namespace vx
