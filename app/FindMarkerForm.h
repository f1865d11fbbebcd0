#pragma once
// TFindMarkerForm: the marker list window, of the arranger's markers or of any marker list on a
// time line (TMarkerTimeLine, MarkerEditor.h: the Cutter's). One line per plain marker and per
// region (at its start) with Name, Start and End; the selected marker's comment below. Selecting a line moves
// the locator to it, a double click edits it, Delete deletes it with its region partner; other keys go to the
// main window's keyboard handler; "&Play" plays from the selected marker. The window rebuilds its lines when
// the list changes and, while the user is not working in it, follows the locator.
//
// Threads: the GUI thread.

#include "app/MarkerEditor.h"
#include "arranger/VxArrang.h"
#include "arranger/VxMrkEdit.h"

#include <QDialog>
#include <QPoint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTreeWidget;

namespace vx {

class TFindMarkerForm final : public QDialog {
    Q_OBJECT
public:
    explicit TFindMarkerForm(QWidget* parent = nullptr);

    /// The arranger whose markers the window lists (null lists none). Not owned.
    void Bind(TVxArranger* arranger);
    /// The time line whose markers the window lists (null lists none). Not owned.
    void Bind(TMarkerTimeLine* timeLine);
    /// Fills the lines again from the list; `selectMarker` (a record index) is selected when it
    /// has a line, else the first line.
    void Rebuild(std::int32_t selectMarker = -1);
    /// Selects the line of the last marker at or before `locator` unless the window is active.
    void FollowLocator(std::int32_t locator);
    /// The record index of the selected line, −1 for none.
    std::int32_t SelectedMarker() const;
    /// Selects the line whose record is `marker` as the user would (the locator follows).
    void SelectMarker(std::int32_t marker);
    const std::vector<TVxMarkerLine>& Lines() const noexcept { return m_lines; }

    /// The user selected a marker: move the locator to `position`.
    std::function<void(std::int32_t position)> OnLocate;
    /// Edit the record `marker` (a double click).
    std::function<void(std::int32_t marker)> OnEdit;
    /// The marker pop-up menu for the selected record at `globalPosition`.
    std::function<void(QPoint globalPosition, std::int32_t marker)> OnMenu;
    /// Play from the line `line` ("&Play"): its start, to its end for a region.
    std::function<void(const TVxMarkerLine& line)> OnPlay;
    /// What "&Play" does: plays from the selected line; nothing without a selection.
    void PlaySelected();
    /// Delete the record `marker` with its partner (the Delete key); unset: deleted from the list
    /// directly.
    std::function<void(std::int32_t marker)> OnDelete;
    /// A mouse button went down on the line `line` (`right`: the right button), after the line
    /// was selected.
    std::function<void(const TVxMarkerLine& line, bool right)> OnLinePressed;
    /// A key the window does not use itself; answers whether it was handled.
    std::function<bool(QKeyEvent* event)> OnKey;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowComment();
    void LinePressed(QPoint at, bool right);

    std::unique_ptr<TMarkerTimeLine> m_ownTimeLine; ///< the arranger's, when bound to one
    TMarkerTimeLine* m_timeLine = nullptr;
    std::vector<TVxMarkerLine> m_lines;
    QTreeWidget* m_list = nullptr;
    QLabel* m_comment = nullptr;
    bool m_filling = false;
};

} // namespace vx
