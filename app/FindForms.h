#pragma once
// The "Find Track" and "Find Sample" dialogs of the main window. Both only choose: the window
// scrolls to what was chosen.
//
// - Find Track lists the track titles with the current track selected.
// - Find Sample offers "All Tracks" and each track title (the current track preselected) and lists
//   the samples of the chosen track, or of all tracks in track order (FindSampleList); the first
//   entry is selected. Beside the list stand the selected sample's track number (1-based), track
//   title, start and end time. OK is enabled only while a sample is selected.
//
// Threads: the GUI thread.

#include "app/SampleCommands.h"

#include <QDialog>
#include <optional>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;

namespace vx {

class TFindTrackForm final : public QDialog {
    Q_OBJECT
public:
    /// Over the tracks of `arranger` (read while the dialog runs), `current` selected.
    TFindTrackForm(const TVxArranger& arranger, int current, QWidget* parent = nullptr);
    /// The selected track, −1 for none.
    int ChosenTrack() const;
    QListWidget& Tracks() { return *m_tracks; }

private:
    QListWidget* m_tracks = nullptr;
};

class TFindSampleForm final : public QDialog {
    Q_OBJECT
public:
    /// Over the samples of `arranger` (read while the dialog runs), track `current` preselected.
    TFindSampleForm(const TVxArranger& arranger, int current, QWidget* parent = nullptr);
    /// The selected sample; none while no sample is selected.
    std::optional<TVxFoundSample> ChosenSample() const;

    /// Index 0 is "All Tracks", index t + 1 track t.
    QComboBox& TrackChoice() { return *m_trackChoice; }
    QListWidget& Samples() { return *m_samples; }
    QDialogButtonBox& Buttons() { return *m_buttons; }
    /// The texts beside the list: track number, track title, start and end.
    QString Details() const;

private:
    void FillSamples();
    void ShowDetails();

    const TVxArranger& m_arranger;
    std::vector<TVxFoundSample> m_found;
    QComboBox* m_trackChoice = nullptr;
    QListWidget* m_samples = nullptr;
    QLabel* m_trackNumber = nullptr;
    QLabel* m_trackTitle = nullptr;
    QLabel* m_start = nullptr;
    QLabel* m_end = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace vx
