#pragma once
// TCutFindMarkerForm: the Cutter's marker list window, the marker list window of the arranger
// (TFindMarkerForm, FindMarkerForm.h) on the Cutter document's markers and the wave's time base.
// Selecting a line moves the document's locator; Delete deletes the marker and its partner as an
// undo step of the document; a press on a line while stopped plays from the marker through the
// Cutter's player: the left button to the next marker (a region: to its end), the right button to
// the end of the wave. A double click asks the owner to edit the marker (OnEdit).
//
// Threads: the GUI thread.

#include "app/FindMarkerForm.h"
#include "cutter/CMarkEdit.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace vx {

class TCutterDocument;
class TCutterPlayer;

class TCutFindMarkerForm {
public:
    /// The window is made at once (hidden), a child of `parent`.
    TCutFindMarkerForm(TCutterDocument& document, TCutterPlayer& player, QWidget* parent = nullptr);
    ~TCutFindMarkerForm();
    TCutFindMarkerForm(const TCutFindMarkerForm&) = delete;
    TCutFindMarkerForm& operator=(const TCutFindMarkerForm&) = delete;

    TFindMarkerForm& Window() noexcept { return *m_window; }
    /// Lists the document's markers again (after a change of the document), keeping the selected
    /// marker's line selected when it still exists.
    void Refresh();
    /// Shows the window on top, its selection at the locator.
    void Show();

    /// Edit the record `marker` (a double click on its line).
    std::function<void(std::int32_t marker)> OnEdit;
    /// Answers true while playing must be refused (the window's gauge shows).
    std::function<bool()> IsBusy;

private:
    TCutterDocument& m_document;
    TCutterPlayer& m_player;
    TCutterMarkerTimeLine m_timeLine;
    std::unique_ptr<TFindMarkerForm> m_window;
};

} // namespace vx
