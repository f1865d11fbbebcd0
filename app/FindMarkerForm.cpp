/*
 * Builds the marker list window over a TMarkerTimeLine and turns list events into the On…
 * callbacks. Bind sets the time line and calls Rebuild, which refills m_lines and the tree items
 * in the same order, so tree row i always stands for m_lines[i]; SelectedMarker, PlaySelected and
 * LinePressed rely on that match. m_filling is set while the code itself moves the selection, so
 * currentItemChanged then shows the comment but does not call OnLocate. Event filters on the list
 * and its viewport pass mouse presses to OnLinePressed and Delete, Space and Enter to
 * keyPressEvent.
 */
#include "app/FindMarkerForm.h"

#include "app/QtSupport.h"
#include "core/VxUtils.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

namespace vx {

TFindMarkerForm::TFindMarkerForm(QWidget* parent)
    : QDialog(parent, Qt::Tool)
{
    setWindowTitle("Marker");
    setModal(false);
    m_list = new QTreeWidget(this);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({ "Name", "Start", "End" });
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The filter on the list sees key presses before the tree acts on them; the one on the
    // viewport sees mouse presses, which arrive there rather than at the list.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_comment = new QLabel(this);
    m_comment->setWordWrap(true);
    // Two text lines of room are kept even while the comment is empty.
    m_comment->setMinimumHeight(m_comment->fontMetrics().lineSpacing() * 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_comment);
    auto* play = new QPushButton("&Play", this);
    // With auto-default off, Play does not become the dialog's default button, so Enter does not
    // press it.
    play->setAutoDefault(false);
    play->setToolTip("Play from the selected marker (a region to its end)");
    layout->addWidget(play, 0, Qt::AlignRight);
    connect(play, &QPushButton::clicked, this, [this] { PlaySelected(); });
    resize(360, 300);

    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] {
        ShowComment();
        const std::int32_t marker = SelectedMarker();
        // Only a selection the user makes moves the locator; Rebuild and FollowLocator set
        // m_filling around their own changes.
        if (!m_filling && marker >= 0 && OnLocate)
            OnLocate(m_timeLine->Markers().Items(marker).Offset);
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (const std::int32_t marker = SelectedMarker(); marker >= 0 && OnEdit)
            OnEdit(marker);
    });
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (OnMenu)
            OnMenu(m_list->viewport()->mapToGlobal(at), SelectedMarker());
    });
}

void TFindMarkerForm::PlaySelected()
{
    const std::int32_t marker = SelectedMarker();
    // Looks the line up by record index because OnPlay needs the whole line, its start and for a
    // region its end.
    for (const TVxMarkerLine& line : m_lines)
        if (line.Index == marker && OnPlay)
            OnPlay(line);
}

void TFindMarkerForm::Bind(TVxArranger* arranger)
{
    // m_timeLine is taken before `own` is moved, which keeps the same object; the previous owned
    // time line is freed only once m_timeLine no longer points at it.
    std::unique_ptr<TMarkerTimeLine> own;
    if (arranger)
        own = std::make_unique<TArrangerMarkerTimeLine>(*arranger);
    m_timeLine = own.get();
    m_ownTimeLine = std::move(own);
    Rebuild();
}

void TFindMarkerForm::Bind(TMarkerTimeLine* timeLine)
{
    m_timeLine = timeLine;
    // Drops any time line made for an arranger; the one passed here belongs to the caller.
    m_ownTimeLine.reset();
    Rebuild();
}

void TFindMarkerForm::Rebuild(std::int32_t selectMarker)
{
    // m_filling stays set through clear() and setCurrentItem, so their currentItemChanged signals
    // do not move the locator.
    m_filling = true;
    m_list->clear();
    m_lines = m_timeLine ? MarkerListLines(m_timeLine->Markers()) : std::vector<TVxMarkerLine> {};
    QTreeWidgetItem* selected = nullptr;
    for (const TVxMarkerLine& line : m_lines) {
        const auto time = [&](std::int32_t frames) {
            return QString::fromStdString(TimeToString(m_timeLine->SamplesToMs(frames), true));
        };
        auto* item = new QTreeWidgetItem(m_list, { ToDisplay(line.Name), time(line.Start), time(line.End) });
        // The first item is kept until the line of selectMarker appears: with selectMarker 5 on
        // the third line, the first line is chosen, then replaced by the third. With no lines,
        // selected stays null.
        if (line.Index == selectMarker || !selected)
            selected = item;
    }
    m_list->setCurrentItem(selected);
    m_filling = false;
    ShowComment();
}

void TFindMarkerForm::FollowLocator(std::int32_t locator)
{
    // While the user works in the window, its selection is left alone.
    if (isActiveWindow())
        return;
    const std::int32_t line = LineAtLocator(m_lines, locator);
    // A negative line means no line was found, and the selection stays as it is.
    if (line < 0)
        return;
    // Without m_filling this move would call OnLocate with the marker's offset and move the
    // locator away from where it stands.
    m_filling = true;
    m_list->setCurrentItem(m_list->topLevelItem(line));
    m_filling = false;
}

std::int32_t TFindMarkerForm::SelectedMarker() const
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    // A null current item gives row −1; the bounds check keeps any row outside m_lines at −1 as
    // well.
    return row >= 0 && row < static_cast<int>(m_lines.size()) ? m_lines[static_cast<std::size_t>(row)].Index
                                                              : -1;
}

void TFindMarkerForm::SelectMarker(std::int32_t marker)
{
    // m_filling is not set, so the change reaches OnLocate as a user's selection would; a marker
    // without a line selects nothing.
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].Index == marker)
            m_list->setCurrentItem(m_list->topLevelItem(static_cast<int>(i)));
}

void TFindMarkerForm::ShowComment()
{
    const std::int32_t marker = SelectedMarker();
    // The comment is read from the time line's record, not from m_lines; with no selection the
    // label is emptied.
    m_comment->setText(marker >= 0 ? ToDisplay(m_timeLine->Markers().Items(marker).Comment) : QString());
}

void TFindMarkerForm::keyPressEvent(QKeyEvent* event)
{
    // Delete is consumed even with nothing selected. Without OnDelete the record and its region
    // partner are deleted from the list directly.
    if (event->key() == Qt::Key_Delete && m_timeLine) {
        if (const std::int32_t marker = SelectedMarker(); marker >= 0) {
            if (OnDelete)
                OnDelete(marker);
            else
                DeleteMarkerAndPartner(m_timeLine->Markers(), marker);
        }
        return;
    }
    // Keys OnKey reports as handled stop here; the rest, Escape among them, get QDialog's
    // handling.
    if (OnKey && OnKey(event))
        return;
    QDialog::keyPressEvent(event);
}

void TFindMarkerForm::LinePressed(QPoint at, bool right)
{
    // `at` is in viewport coordinates, as itemAt expects. Without an OnLinePressed handler the
    // line is not selected either.
    const int row = m_list->indexOfTopLevelItem(m_list->itemAt(at));
    if (row < 0 || row >= static_cast<int>(m_lines.size()) || !OnLinePressed)
        return;
    // Selecting first lets the handler see the pressed line as the current one; this selection
    // goes through currentItemChanged and moves the locator.
    m_list->setCurrentItem(m_list->topLevelItem(row));
    OnLinePressed(m_lines[static_cast<std::size_t>(row)], right);
}

bool TFindMarkerForm::eventFilter(QObject* watched, QEvent* event)
{
    // The press is not consumed: it falls through to QDialog::eventFilter, so the tree still
    // handles it.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress && OnLinePressed) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton || press->button() == Qt::RightButton)
            LinePressed(press->position().toPoint(), press->button() == Qt::RightButton);
    }
    // The list's own keys (arrows, Home, End) select lines; Delete and the keys the main window
    // handles (Space, Enter) reach the window's handler first.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Space || key->key() == Qt::Key_Return
            || key->key() == Qt::Key_Enter) {
            // Swallowed after keyPressEvent, so the tree does not act on these keys itself.
            keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vx
