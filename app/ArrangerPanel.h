#pragma once
// The arranger area of the main window: the time ruler and a marker strip above the track strips,
// a second marker strip below them, the track header column on the left (behind a splitter), the
// horizontal and vertical scroll panels. It owns the view (TVxArrangerView) of the arrangement it
// shows and binds every part to it; the main window gives it the arrangement and takes its
// requests (menus, hints).
//
// A scroll of the time line and nothing else moves the pixels the track strips have drawn and
// draws only the uncovered columns (TimeCanvas.h). The locator and the help locator moving (in
// playback, with the pointer) draw the columns they left and reached. Every other change draws
// everything again on the view's own columns; during a scroll the drawn columns are within one of
// the view's, which the mouse works with.
//
// Threads: the GUI thread.

#include "app/TimeCanvas.h"
#include "app/WavePeaks.h"
#include "arranger/VxArrangView.h"

#include <QPoint>
#include <QWidget>
#include <memory>

class QSplitter;

namespace vx {

class TMarkerPanel;
class TTrackArea;
class TTrackHeaderColumn;
class THorScrollPanel;
class TVertScrollPanel;

class TArrangerPanel final : public QWidget {
    Q_OBJECT
public:
    explicit TArrangerPanel(QWidget* parent = nullptr);
    ~TArrangerPanel() override;

    /// Shows `model` (which must outlive the binding or be replaced first): a new view of it that
    /// shows the whole time line and all tracks. Binds the model's redraw events.
    void SetModel(TVxArranger& model);
    TVxArrangerView& View() { return *m_view; }
    TVxArranger& Model() { return m_view->Model(); }

    /// The marker strip above the tracks (LocatorPanel1): its pixel width decides the keyboard's
    /// locator steps.
    TMarkerPanel& LocatorPanel() { return *m_locatorPanel1; }
    TTrackArea& Tracks() { return *m_tracks; }
    TTrackHeaderColumn& Headers() { return *m_headers; }
    THorScrollPanel& HorizontalScroll() { return *m_horizontal; }
    TVertScrollPanel& VerticalScroll() { return *m_vertical; }
    /// The wave form rows read from peak files; forget a file after its display data was rebuilt.
    TPeakCache& Peaks() { return m_peaks; }

    /// Width of the track header column, pixels (the project's "StatusClientSize"), held to
    /// 119 .. the panel's width − 219 while the panel is shown; a width set before the panel is
    /// shown waits until it is laid out.
    int HeaderWidth() const;
    void SetHeaderWidth(int pixels);

    /// Enables or disables the time-line parts (time ruler, marker strips, track strips) while the
    /// track header column and the scroll panels stay as they are (playback keeps those usable).
    void SetClientEnabled(bool enabled);

    /// Redraws every part (after a change of the model or the view).
    void Redraw();
    /// Follows a change of the view: a scroll of the time line moves what is drawn, anything
    /// else redraws every part.
    void ViewChanged();
    /// The canvas the time-line parts draw on.
    const TTimeCanvas& Canvas() const noexcept { return m_canvas; }
    /// Redraws the stretch `from` .. `to` (samples) of `track`.
    void RedrawTrack(int track, std::int32_t from, std::int32_t to);
    /// Redraws the columns of a line across the tracks at `from` and at `to` (samples; −1: none).
    void RedrawLine(std::int32_t from, std::int32_t to);

signals:
    void hintChanged(const QString& hint);
    /// The marker pop-up menu is wanted at `globalPosition` (marker under the mouse or −1, value).
    void markerMenuRequested(QPoint globalPosition, int marker, int value);
    void markerEditRequested(int marker);
    /// The pop-up menu of a track strip is wanted at `globalPosition`: over sample `sample` of
    /// `track`, or over empty space (sample −1).
    void trackMenuRequested(QPoint globalPosition, int track, int sample);
    void volumeInfo(int volume);
    void trackChanged(int track);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// What decides where the strips lie, besides the time line.
    struct TShownTracks {
        std::int32_t dispMinX = 0;
        int dispMinY = 0;
        int dispMaxY = 0;
        int clientHeight = 0;
    };

    void HoldSplitter();
    TShownTracks ShownTracks() const;
    /// Whether the last change of the view moved only the time line, with nothing drawn that
    /// follows the pointer, so that the drawn pixels can be moved.
    bool OnlyTimeLineMoved() const;
    /// The scroll panels and headers follow once per pass of the event loop, not per change.
    void SyncLater();

    TPeakCache m_peaks;
    TTimeCanvas m_canvas;
    TShownTracks m_shownTracks;
    std::unique_ptr<TVxArrangerView> m_view;
    QSplitter* m_splitter = nullptr;
    TMarkerPanel* m_ruler = nullptr;
    TMarkerPanel* m_locatorPanel1 = nullptr;
    TMarkerPanel* m_locatorPanel2 = nullptr;
    TTrackArea* m_tracks = nullptr;
    TTrackHeaderColumn* m_headers = nullptr;
    THorScrollPanel* m_horizontal = nullptr;
    TVertScrollPanel* m_vertical = nullptr;
    bool m_redrawPending = false;
    /// A header width asked for before the panel was shown; applied once it is laid out.
    int m_wantedHeaderWidth = 0;
};

} // namespace vx
