/*
 * Connects the generic marker list window to the Cutter document and player. The constructor
 * routes each window callback either to the document (locator, deletion) or to the player (playing
 * from a line). It binds the window to a time line over the document's markers. The callbacks
 * capture this object, so the destructor clears them.
 */
#include "cutter/CFindMark.h"

#include "cutter/CutterDocument.h"
#include "cutter/CutterPlayer.h"

namespace vx {

TCutFindMarkerForm::TCutFindMarkerForm(TCutterDocument& document, TCutterPlayer& player, QWidget* parent)
    : m_document(document)
    , m_player(player)
    , m_timeLine(document)
    , m_window(std::make_unique<TFindMarkerForm>(parent))
{
    m_window->setWindowTitle("Marker");
    // Selecting a line only moves the document's locator; the list is not rebuilt here.
    m_window->OnLocate = [this](std::int32_t position) { m_document.SetLocator(position); };
    m_window->OnEdit = [this](std::int32_t marker) {
        if (OnEdit)
            OnEdit(marker);
    };
    m_window->OnDelete = [this](std::int32_t marker) {
        // A delete request is dropped while the document is busy.
        if (!m_document.Busy())
            m_document.DeleteMarker(marker);
    };
    m_window->OnLinePressed = [this](const TVxMarkerLine& line, bool right) {
        // Presses are ignored while the player is playing; an unset IsBusy counts as not busy.
        if (!m_player.Playing())
            m_player.PlayMarker(line, right, IsBusy && IsBusy());
    };
    // "&Play" under the list: as a press with the left button.
    m_window->OnPlay = [this](const TVxMarkerLine& line) {
        if (!m_player.Playing())
            m_player.PlayMarker(line, false, IsBusy && IsBusy());
    };
    m_window->Bind(&m_timeLine);
}

TCutFindMarkerForm::~TCutFindMarkerForm()
{
    // The callbacks capture this, and m_window is destroyed after this body runs; clearing them
    // first keeps the window from calling into a half-destroyed form.
    m_window->OnLocate = nullptr;
    m_window->OnEdit = nullptr;
    m_window->OnDelete = nullptr;
    m_window->OnLinePressed = nullptr;
    m_window->OnPlay = nullptr;
}

void TCutFindMarkerForm::Refresh()
{
    // Rebuilding with the currently selected marker keeps that line selected when the marker still
    // exists.
    m_window->Rebuild(m_window->SelectedMarker());
    m_window->FollowLocator(m_document.Locator());
}

void TCutFindMarkerForm::Show()
{
    Refresh();
    m_window->show();
    m_window->raise();
}

} // namespace vx
