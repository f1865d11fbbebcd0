#pragma once
// The "Sample Manager" window: the wave files the arrangement plays as a tree. Under each file
// stand the samples that play it (track, title, start and end, frozen and muted), under each
// sample its regions. "Show File &Infos" adds each file's format and length under it; "&Show All
// Rgions" and "&Hide All Regions" open and close every sample's regions. A double click on a
// sample asks the main window to go to it.
//
// The window only shows: it is rebuilt whenever the main window tells it (Refresh) after a change
// of the samples, so it never holds a sample between two refreshes.
//
// Threads: the GUI thread.

#include "arranger/VxArrang.h"

#include <QWidget>
#include <functional>

class QAction;
class QTreeWidget;

namespace vx {

class TSampleManagerForm final : public QWidget {
    Q_OBJECT
public:
    explicit TSampleManagerForm(QWidget* parent = nullptr);

    /// The arrangement shown (not owned, read at every refresh); null shows nothing.
    void Bind(const TVxArranger* arranger);
    /// Rebuilds the tree from the arrangement.
    void Refresh();

    /// The user double-clicked sample `index` of `track`.
    std::function<void(int track, std::int32_t index)> OnSampleChosen;

    QTreeWidget& Tree() { return *m_tree; }
    QAction& ShowFileInfos() { return *m_showInfos; }
    QAction& ShowAllRegions() { return *m_showRegions; }
    QAction& HideAllRegions() { return *m_hideRegions; }

private:
    void ExpandSamples(bool expand);

    const TVxArranger* m_arranger = nullptr;
    QTreeWidget* m_tree = nullptr;
    QAction* m_showInfos = nullptr;
    QAction* m_showRegions = nullptr;
    QAction* m_hideRegions = nullptr;
};

} // namespace vx
