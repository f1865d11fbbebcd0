/*
 * Extends the marker panel into a wave editor for one owned wave. LoadWave builds and opens the
 * wave's display (peak) file and sets the range and lines. ReadPeaks then fills four peak values
 * per column, and Peak scales them by an envelope that is observed, not owned. The editor keeps an
 * active span, a selection held between LowerLimit and UpperLimit, and a borrowed cut list whose
 * segments the selection can pick and resize. MouseDown picks a mode: delegate A/B to the panel,
 * zoom band, resize, move or new selection. MouseMove and MouseUp act on that mode through m_drag,
 * ending in OnSelectEnd and, for dragged cuts, OnCutChanging.
 */
#include "cutter/VxWEdit.h"

#include "core/VxDispBuild.h"
#include "core/VxDispData.h"
#include "core/VxMulDiv.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace vx {

// ---- free helpers ----------------------------------------------------------------------------------

std::int16_t ScalePeak(std::int32_t value, std::int32_t gain) noexcept
{
    // Gain 16384 leaves a peak unchanged; the division truncates toward zero. Example: 20000 at
    // gain 32768 gives 40000, held at 32767; at gain 8192 it gives 10000.
    const std::int64_t scaled = std::int64_t { value } * gain / 16384;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(scaled, -32768, 32767));
}

std::int32_t EnvelopeValueAt(const TVxEnvelopePointList& points, std::int32_t position) noexcept
{
    const std::span<const TVxEnvelopePoint> list = points.Points();
    const auto count = static_cast<std::int32_t>(list.size());
    // Finds the first point strictly after position.
    const auto after = std::upper_bound(list.begin(), list.end(), position,
        [](std::int32_t p, const TVxEnvelopePoint& point) { return p < point.Position(); });
    const auto i = static_cast<std::int32_t>(after - list.begin());
    // Before the first point, or with no points, the gain is 0.
    if (i < 1)
        return 0;
    // Past the last point, the last pair is used, so the line of the final segment continues.
    const std::int32_t j = std::min(i, count - 1);
    if (j < 1)
        return 0;
    const TVxEnvelopePoint& a = list[static_cast<std::size_t>(j - 1)];
    const TVxEnvelopePoint& b = list[static_cast<std::size_t>(j)];
    // A single point, or two points at one position, also gives 0.
    if (b.Position() <= a.Position())
        return 0;
    // Linear interpolation in 64 bits. Example: points (0, 16384) and (1000, 0) at position 250
    // give 16384 − 16384·250/1000 = 12288.
    const std::int64_t value = a.Value()
        + (std::int64_t { b.Value() } - a.Value()) * (std::int64_t { position } - a.Position())
            / (std::int64_t { b.Position() } - a.Position());
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// ---- construction and the wave -----------------------------------------------------------------------

TVxWaveEditor::TVxWaveEditor()
    : m_wave(std::make_unique<TVxEnhancedWave>())
{
}

TVxWaveEditor::~TVxWaveEditor()
{
    DetachEnvelope();
    // The lines are not cleared, so no line event fires from a half-destroyed editor.
    CloseDisplayData(false);
}

void TVxWaveEditor::SetColor(std::uint32_t& member, std::uint32_t color)
{
    member = color;
    Redraw();
}

void TVxWaveEditor::SetKind(TVxWaveEditKind kind)
{
    m_kind = kind;
    Redraw();
}

void TVxWaveEditor::SetDrawMidLine(bool draw)
{
    m_drawMidLine = draw;
    Redraw();
}

void TVxWaveEditor::SetCutList(TVxCutList* cuts)
{
    m_cuts = cuts;
    m_selectedCut = -1;
    // Indices into the previous list would be meaningless.
    m_pressedCut = -1;
    Redraw();
}

void TVxWaveEditor::SetEnvelope(TVxEnvelope* envelope)
{
    if (envelope == m_envelope)
        return;
    DetachEnvelope();
    m_envelope = envelope;
    if (m_envelope) {
        m_envelopeObserver = m_envelope->AddObserver([this](TVxEnvelope&, TVxEnvelopeNotification what) {
            if (what == TVxEnvelopeNotification::enDestroyed) {
                // The envelope removes its observers itself as it goes.
                m_envelope = nullptr;
                m_envelopeObserver = 0;
            }
            Redraw();
        });
        // The envelope's range is set to the wave's frames only when display data is open;
        // LoadWave sets it otherwise.
        if (!m_dataWave.empty())
            m_envelope->SetRange(RangeMinX(), RangeMaxX(), 0, 32768, TVxEnhancedWave::kUnityGain);
    }
    Redraw();
}

void TVxWaveEditor::DetachEnvelope() noexcept
{
    if (m_envelope && m_envelopeObserver != 0)
        m_envelope->RemoveObserver(m_envelopeObserver);
    m_envelope = nullptr;
    m_envelopeObserver = 0;
}

void TVxWaveEditor::CloseDisplayData(bool clearLines)
{
    if (!m_dataWave.empty()) {
        // The display file is deleted or kept according to m_deleteDisplayFile.
        ReleaseDisplayData(
            m_dataWave, m_deleteDisplayFile ? TVxDispRelease::DeleteFile : TVxDispRelease::KeepFile);
        m_dataWave.clear();
    }
    m_peaks.clear();
    if (!clearLines)
        return;
    m_activeStart = m_activeEnd = -1;
    m_selStart = m_selEnd = -1;
    m_selectedCut = m_pressedCut = -1;
    m_drag = {};
    // Cleared through the setters, so the line events fire.
    SetMarkerA(-1);
    SetMarkerB(-1);
    SetLocator(-1);
}

void TVxWaveEditor::SetWave(const TVxEnhancedWave& source)
{
    m_wave->Assign(source);
    SetCutList(m_wave->CutList());
    // A wave without a marker list keeps the list currently shown.
    if (m_wave->MarkerList() != nullptr)
        SetMarkerList(m_wave->MarkerList());
    // May throw EVxWaveEditError; the wave is already assigned by then.
    LoadWave();
}

void TVxWaveEditor::ReleaseWave()
{
    CloseDisplayData(true);
    m_wave = std::make_unique<TVxEnhancedWave>();
    SetCutList(nullptr);
    SetRange(0, 0);
    Redraw();
}

void TVxWaveEditor::LoadWave()
{
    // Guards against re-entry from events fired during loading. m_loading also keeps
    // GeometryChanged from reading peaks mid-load.
    if (m_loading)
        return;
    m_loading = true;
    struct TGuard {
        bool& flag;
        // Resets the flag on every exit, including the throws below.
        ~TGuard() { flag = false; }
    } guard { m_loading };

    CloseDisplayData(true);
    Redraw();
    if (!m_wave->HasData()) {
        SetRange(0, 0);
        return;
    }
    const std::int32_t frames = m_wave->DataSize();
    // A wave shorter than m_screenWidth frames is refused after the range is emptied.
    if (frames < m_screenWidth) {
        SetRange(0, 0);
        throw EVxWaveEditError("File must contain at least " + std::to_string(m_screenWidth) + " Samples");
    }
    // SetRange also resets the shown span, so it is skipped when the length is unchanged.
    if (frames != RangeMaxX())
        SetRange(0, frames);
    SetMarkerA(m_wave->StartFrame());
    SetLocator(m_wave->StartFrame() + m_wave->PositionFrames());
    SetMarkerB(m_wave->EndFrame());

    const std::string name = m_wave->FileName();
    // m_dataWave is set right after registration, so CloseDisplayData releases the data from here
    // on.
    RegisterDisplayData(name);
    m_dataWave = name;
    bool built = false;
    try {
        const TVxGenerateOutcome outcome
            = EnsureDisplayData(*m_wave, [this](const TVxWave&, int percent, bool& cancel) {
                  if (OnGenerate)
                      OnGenerate(percent, cancel);
              });
        built = outcome.result != TVxGenerateResult::Cancelled && OpenDisplayData(*m_wave);
    } catch (const EVxError&) {
        built = false;
    }
    if (!built) {
        // A build that failed or was cancelled left no file of its own; the user's file, if any,
        // is not ours to delete.
        ReleaseDisplayData(name, TVxDispRelease::KeepFile);
        // Cleared before CloseDisplayData, so the data is not released a second time with the
        // delete option.
        m_dataWave.clear();
        CloseDisplayData(true);
        SetRange(0, 0);
        throw EVxWaveEditError("Unable to create Display Data");
    }
    // The selection from before the load is dropped; the active span starts at A .. B.
    m_selStart = m_selEnd = -1;
    SetActiveSpan(MarkerA(), MarkerB());
    if (m_envelope)
        m_envelope->SetRange(RangeMinX(), RangeMaxX(), 0, 32768, TVxEnhancedWave::kUnityGain);
    // Peaks are read here, because GeometryChanged skipped them while m_loading was set.
    ReadPeaks();
    Redraw();
}

// ---- active span and selection -------------------------------------------------------------------

void TVxWaveEditor::SetActiveSpan(std::int32_t first, std::int32_t last)
{
    first = ClampLine(first);
    last = ClampLine(last);
    // Swapped only when both ends are set, so a hidden end stays −1.
    if (first >= 0 && last >= 0 && last < first)
        std::swap(first, last);
    m_activeStart = first;
    m_activeEnd = last;
    // Re-applies the selection so it follows the new limits.
    SetSelection(m_selStart, m_selEnd);
    Redraw();
}

std::int32_t TVxWaveEditor::LowerLimit() const noexcept
{
    // With corralling on and A set, the selection cannot start before A.
    if (CorralLocator() && MarkerA() >= 0)
        return std::max(MarkerA(), RangeMinX());
    return RangeMinX();
}

std::int32_t TVxWaveEditor::UpperLimit() const noexcept
{
    if (CorralLocator() && MarkerB() >= 0)
        return std::min(MarkerB(), RangeMaxX());
    return RangeMaxX();
}

void TVxWaveEditor::SetSelection(std::int32_t start, std::int32_t end)
{
    if (start < 0 || end < 0) {
        m_selStart = m_selEnd = -1;
    } else {
        const std::int32_t lo = LowerLimit();
        // hi is never below lo, so std::clamp gets a valid pair even when B lies before A.
        const std::int32_t hi = std::max(UpperLimit(), lo);
        start = std::clamp(start, lo, hi);
        end = std::clamp(end, lo, hi);
        if (end < start)
            std::swap(start, end);
        // A selection shorter than one frame becomes none.
        if (end - start < 1)
            start = end = -1;
        m_selStart = start;
        m_selEnd = end;
    }
    // Recomputed on every change, so m_selectedCut names a cut only while the selection matches it
    // exactly.
    m_selectedCut = FindCoincidingCut();
    Redraw();
}

void TVxWaveEditor::Selecting(std::int32_t start, std::int32_t end)
{
    SetSelection(start, end);
    // Passes on the selection after clamping, not the requested ends.
    if (OnSelecting)
        OnSelecting(m_selStart, m_selEnd);
}

void TVxWaveEditor::SelectEnd()
{
    if (OnSelectEnd)
        OnSelectEnd(m_selStart, m_selEnd);
}

void TVxWaveEditor::Zooming(std::int32_t start, std::int32_t end)
{
    if (OnZooming)
        OnZooming(start, end);
}

void TVxWaveEditor::ZoomEnd(std::int32_t start, std::int32_t end)
{
    // Normalised like any shown span; the event gets the normalised pair even when auto zoom is
    // off.
    CheckDisplayRange(start, end);
    if (m_autoZoom)
        SetDisplayRange(start, end);
    if (OnZoomEnd)
        OnZoomEnd(start, end);
}

std::int32_t TVxWaveEditor::FindCoincidingCut() const noexcept
{
    if (m_cuts == nullptr || m_selStart < 0)
        return -1;
    const std::int32_t index = m_cuts->FindSegment(m_selStart);
    if (index < 0)
        return -1;
    const TVxCutSegment& cut = m_cuts->Item(index);
    // 64-bit sum, so a cut ending near the int32 limit cannot overflow.
    return cut.start == m_selStart && std::int64_t { cut.start } + cut.length == m_selEnd ? index : -1;
}

// ---- mouse ---------------------------------------------------------------------------------------

bool TVxWaveEditor::OnEdge(std::int32_t value, int x, int outsideLeft, int outsideRight) const noexcept
{
    const int edge = View().ValueToPixel(value);
    // The tolerance is asymmetric: outsideLeft pixels to the left of the edge, outsideRight to the
    // right.
    return x >= edge - outsideLeft && x <= edge + outsideRight;
}

void TVxWaveEditor::SelectCutUnder(std::int32_t position)
{
    m_pressedCut = m_cuts != nullptr ? m_cuts->FindSegment(position) : -1;
    if (m_pressedCut < 0)
        return;
    const TVxCutSegment& cut = m_cuts->Item(m_pressedCut);
    // A press inside a cut selects the whole cut; its end is held at the int32 maximum.
    SetSelection(cut.start,
        static_cast<std::int32_t>(std::min<std::int64_t>(
            std::int64_t { cut.start } + cut.length, std::numeric_limits<std::int32_t>::max())));
}

void TVxWaveEditor::LimitToNeighbours(std::int32_t cut)
{
    // The cuts before and after `cut` (the list is sorted and free of overlaps).
    if (cut > 0) {
        const TVxCutSegment& before = m_cuts->Item(cut - 1);
        // Starts after the previous cut's last frame, computed in 64 bits.
        m_drag.lo = static_cast<std::int32_t>(std::max<std::int64_t>(m_drag.lo, before.Last() + 1));
    }
    if (cut + 1 < m_cuts->Count())
        m_drag.hi = std::min(m_drag.hi, m_cuts->Item(cut + 1).start);
    // Keeps hi at least lo, so later clamps stay valid.
    m_drag.hi = std::max(m_drag.hi, m_drag.lo);
}

TVxWaveDrag TVxWaveEditor::MouseDown(int x)
{
    m_drag = {};
    if (DrawableWidth() <= 0 || x < 0 || x >= DrawableWidth() || RangeMaxX() <= RangeMinX())
        return TVxWaveDrag::None;
    // A panel drag still in progress blocks a new press.
    if (PanelDragItem() != TVxPanelItem::None)
        return TVxWaveDrag::None;
    if (UseMarkers()) {
        const TVxPanelHit hit = PanelHitTest(x);
        if (hit.item == TVxPanelItem::MarkerA || hit.item == TVxPanelItem::MarkerB) {
            // A and B are dragged by the base panel; this editor only forwards moves and the
            // release.
            PanelMouseDown(x);
            m_drag.mode = TVxWaveDrag::PanelLine;
            return m_drag.mode;
        }
    }
    const TVxViewMapping view = View();
    m_drag.downX = m_drag.lastX = x;
    m_drag.lo = LowerLimit();
    m_drag.hi = std::max(UpperLimit(), m_drag.lo);
    // Zoom mode draws a band from the press column and never touches the selection.
    if (m_zoom) {
        m_drag.mode = TVxWaveDrag::ZoomBand;
        m_drag.anchor = view.PixelToValue(x);
        Redraw();
        return m_drag.mode;
    }
    const std::int32_t value = std::clamp(view.PixelToValue(x), RangeMinX(), RangeMaxX());
    // Runs before the mode is chosen, so a press inside a cut has that cut selected and usually
    // drags or resizes it as a whole.
    SelectCutUnder(value);
    m_drag.startAtPress = m_selStart;
    m_drag.endAtPress = m_selEnd;
    m_drag.downValue = value;
    m_drag.cutIndex = m_selectedCut;
    // The start edge is tested first, so it wins when both edges lie within reach.
    if (HasSelection() && OnEdge(m_selStart, x, kEdgeOutside, kEdgeInside)) {
        m_drag.mode = TVxWaveDrag::ResizeStart;
        // The opposite end is the anchor, so the pointer moves the start.
        m_drag.anchor = m_selEnd;
    } else if (HasSelection() && OnEdge(m_selEnd, x, kEdgeInside, kEdgeOutside)) {
        m_drag.mode = TVxWaveDrag::ResizeEnd;
        m_drag.anchor = m_selStart;
    } else if (HasSelection() && x > view.ValueToPixel(m_selStart) && x < view.ValueToPixel(m_selEnd)) {
        m_drag.mode = TVxWaveDrag::MoveSelection;
    } else {
        m_drag.mode = TVxWaveDrag::NewSelection;
        m_drag.cutIndex = -1;
        m_drag.anchor = std::clamp(SnapPosition(x), m_drag.lo, m_drag.hi);
        // A one-frame selection stands for the press; MouseUp drops it if it is never widened.
        Selecting(m_drag.anchor, m_drag.anchor + 1);
    }
    // A dragged cut never reaches into its neighbours: the list stays free of overlaps.
    if (m_drag.cutIndex >= 0)
        LimitToNeighbours(m_drag.cutIndex);
    Redraw();
    return m_drag.mode;
}

std::int32_t TVxWaveEditor::PointerValue(int x) const
{
    const TVxViewMapping view = View();
    const int left = view.ValueToPixel(m_drag.lo);
    const int right = view.ValueToPixel(m_drag.hi);
    // The column is clamped to the pixels of lo .. hi before snapping, and the value after it.
    return std::clamp(SnapPosition(std::clamp(x, left, std::max(left, right))), m_drag.lo, m_drag.hi);
}

void TVxWaveEditor::MoveSelection(std::int32_t value)
{
    // The shift is limited so both ends stay inside lo .. hi. Example: lo 0, selection 100 .. 300
    // pressed at 500, pointer at 350: a delta of −150 is cut to −100, giving 0 .. 200.
    std::int64_t delta = std::int64_t { value } - m_drag.downValue;
    if (m_drag.startAtPress + delta < m_drag.lo)
        delta = std::int64_t { m_drag.lo } - m_drag.startAtPress;
    if (m_drag.endAtPress + delta > m_drag.hi)
        delta = std::int64_t { m_drag.hi } - m_drag.endAtPress;
    Selecting(static_cast<std::int32_t>(m_drag.startAtPress + delta),
        static_cast<std::int32_t>(m_drag.endAtPress + delta));
}

void TVxWaveEditor::MouseMove(int x)
{
    switch (m_drag.mode) {
    case TVxWaveDrag::None:
        return;
    case TVxWaveDrag::PanelLine:
        PanelMouseMove(x);
        return;
    case TVxWaveDrag::ZoomBand:
        // The band end is kept on the drawable columns.
        m_drag.lastX = std::clamp(x, 0, std::max(DrawableWidth() - 1, 0));
        Zooming(m_drag.anchor, View().PixelToValue(m_drag.lastX));
        Redraw();
        return;
    case TVxWaveDrag::MoveSelection:
        m_drag.lastX = x;
        MoveSelection(PointerValue(x));
        return;
    case TVxWaveDrag::NewSelection:
    case TVxWaveDrag::ResizeStart:
    case TVxWaveDrag::ResizeEnd:
        m_drag.lastX = x;
        // The anchor is the fixed end; SetSelection puts the two ends in order.
        Selecting(m_drag.anchor, PointerValue(x));
        return;
    }
}

void TVxWaveEditor::StoreDraggedCut(std::int32_t index)
{
    if (index < 0 || m_cuts == nullptr || index >= m_cuts->Count() || !HasSelection())
        return;
    const TVxCutSegment& cut = m_cuts->Item(index);
    const std::int32_t length = m_selEnd - m_selStart;
    // An unchanged cut is not rewritten and fires no OnCutChanging.
    if (cut.start == m_selStart && cut.length == length)
        return;
    if (OnCutChanging)
        OnCutChanging(index);
    m_cuts->SetStartLength(index, m_selStart, length);
    m_selectedCut = FindCoincidingCut();
}

void TVxWaveEditor::MouseUp(int x)
{
    // A copy, because m_drag is cleared before the events below.
    const TDrag drag = m_drag;
    switch (drag.mode) {
    case TVxWaveDrag::None:
        return;
    case TVxWaveDrag::PanelLine:
        // Cleared first, so the editor shows no drag while the panel finishes its own.
        m_drag = {};
        PanelMouseUp(x);
        return;
    case TVxWaveDrag::ZoomBand: {
        m_drag = {};
        const int last = std::clamp(x, 0, std::max(DrawableWidth() - 1, 0));
        ZoomEnd(drag.anchor, View().PixelToValue(last));
        Redraw();
        return;
    }
    default:
        break;
    }
    MouseMove(x);
    m_drag = {};
    // A bare click that only produced the one-frame press selection leaves no selection.
    if (HasSelection() && m_selEnd - m_selStart == 1)
        SetSelection(-1, -1);
    // A new selection never writes back into a cut.
    if (drag.mode != TVxWaveDrag::NewSelection)
        StoreDraggedCut(drag.cutIndex);
    SelectEnd();
    // A move that ended where it started was a click inside the selection, which opens the popup.
    if (drag.mode == TVxWaveDrag::MoveSelection && m_selStart == drag.startAtPress && OnSelectPopup)
        OnSelectPopup(x);
    Redraw();
}

std::string TVxWaveEditor::HintAt(int x) const
{
    if (HasSelection()) {
        // Edges win over the inside of the selection, and the selection wins over a cut under the
        // pointer.
        if (OnEdge(m_selStart, x, kEdgeOutside, kEdgeInside)
            || OnEdge(m_selEnd, x, kEdgeInside, kEdgeOutside))
            return kResizeHint;
        const TVxViewMapping view = View();
        if (x > view.ValueToPixel(m_selStart) && x < view.ValueToPixel(m_selEnd))
            return kMoveHint;
    }
    if (m_cuts != nullptr && m_cuts->FindSegment(View().PixelToValue(x)) >= 0)
        return kSkippedHint;
    return TVxMarkerPanel::HintAt(x);
}

TVxWaveCursor TVxWaveEditor::CursorAt(int x) const
{
    switch (m_drag.mode) {
    case TVxWaveDrag::ZoomBand:
        return TVxWaveCursor::Magnifier;
    case TVxWaveDrag::MoveSelection:
        return TVxWaveCursor::Move;
    case TVxWaveDrag::NewSelection:
    case TVxWaveDrag::ResizeStart:
    case TVxWaveDrag::ResizeEnd:
        return TVxWaveCursor::SizeHorizontal;
    case TVxWaveDrag::PanelLine:
        return TVxWaveCursor::Default;
    case TVxWaveDrag::None:
        break;
    }
    if (m_zoom)
        return TVxWaveCursor::Magnifier;
    const std::string hint = HintAt(x);
    // Matched by comparing hint strings, so the cursor and the hint cannot disagree.
    if (hint == kResizeHint)
        return TVxWaveCursor::SizeHorizontal;
    if (hint == kMoveHint)
        return TVxWaveCursor::Move;
    return TVxWaveCursor::Default;
}

std::vector<std::int32_t> TVxWaveEditor::SnapTargets() const
{
    const bool selectionDrag = m_drag.mode != TVxWaveDrag::None && m_drag.mode != TVxWaveDrag::PanelLine;
    // While the selection itself is dragged, its own edges are not snap targets; other drags, such
    // as A or B, snap to them.
    if (selectionDrag || !SnapToGrid() || !HasSelection())
        return {};
    return { m_selStart, m_selEnd };
}

// ---- drawing -------------------------------------------------------------------------------------

void TVxWaveEditor::GeometryChanged()
{
    // During LoadWave the peaks are read once at its end.
    if (!m_loading)
        ReadPeaks();
}

void TVxWaveEditor::SetRawPeaks(std::vector<std::int16_t> peaks)
{
    m_peaks = std::move(peaks);
    Redraw();
}

void TVxWaveEditor::SetPeakResolution(int columnsPerPixel)
{
    // One to four peak columns per pixel.
    columnsPerPixel = std::clamp(columnsPerPixel, 1, 4);
    if (columnsPerPixel == m_peakResolution)
        return;
    m_peakResolution = columnsPerPixel;
    ReadPeaks();
}

TVxViewMapping TVxWaveEditor::PeakView() const noexcept
{
    TVxViewMapping view = View();
    view.width *= m_peakResolution;
    return view;
}

void TVxWaveEditor::ReadPeaks()
{
    m_peaks.clear();
    const TVxViewMapping view = PeakView();
    if (m_dataWave.empty() || view.width <= 0 || view.Span() <= 0)
        return;
    // Zero-filled at four values per column, so a missing layout or a failed read leaves flat
    // peaks.
    m_peaks.assign(static_cast<std::size_t>(view.width) * 4, 0);
    const std::optional<TVxDispLayout> layout = DisplayDataLayout(*m_wave);
    if (!layout || layout->sampleCount <= 0)
        return;
    // The whole wave at the view's frames per pixel, never finer than the file's finest level:
    // drawing reads the peak file only, never the audio.
    const std::int64_t frames = layout->sampleCount;
    // The number of columns the whole wave would have at the view's density, held to the file's
    // entries. Example: 1,000,000 frames, 1000 columns showing 100,000 frames give 10,000.
    const std::int64_t virtualWidth
        = std::clamp<std::int64_t>(frames * view.width / view.Span(), 1, layout->Entries());
    auto columnOf = [&](int x) {
        return std::clamp<std::int64_t>(
            std::int64_t { view.PixelToValue(x) } * virtualWidth / frames, 0, virtualWidth - 1);
    };
    const std::int64_t first = columnOf(0);
    // The shown columns are read as one contiguous run.
    const std::int64_t count = columnOf(view.width - 1) - first + 1;
    std::vector<std::int16_t> row(static_cast<std::size_t>(count) * 4);
    try {
        ReadDisplayData(*m_wave, static_cast<std::int32_t>(first), static_cast<std::int32_t>(count),
            static_cast<std::int32_t>(virtualWidth), row);
    } catch (const EVxError&) {
        return;
    }
    for (int x = 0; x < view.width; ++x) {
        const std::size_t at = static_cast<std::size_t>(columnOf(x) - first) * 4;
        std::int16_t* out = m_peaks.data() + static_cast<std::size_t>(x) * 4;
        // Folds the four read values per column: the first and third give the left minimum and
        // maximum, the second and fourth the right.
        out[0] = std::min(row[at], row[at + 2]);
        out[1] = std::max(row[at], row[at + 2]);
        out[2] = std::min(row[at + 1], row[at + 3]);
        out[3] = std::max(row[at + 1], row[at + 3]);
    }
}

TVxColumnPeaks TVxWaveEditor::Peak(int x) const noexcept
{
    // A column outside the peaks gives default peaks.
    if (x < 0 || x >= PeakColumns())
        return {};
    const std::int16_t* v = m_peaks.data() + static_cast<std::size_t>(x) * 4;
    TVxColumnPeaks peaks { v[0], v[1], v[2], v[3] };
    if (m_envelope == nullptr || m_dataWave.empty())
        return peaks;
    // The gain is taken at the column's frame, so peaks follow the envelope between its points.
    const std::int32_t gain = EnvelopeValueAt(m_envelope->Points(), PeakView().PixelToValue(x));
    return { ScalePeak(peaks.minLeft, gain), ScalePeak(peaks.maxLeft, gain), ScalePeak(peaks.minRight, gain),
        ScalePeak(peaks.maxRight, gain) };
}

bool TVxWaveEditor::ColumnActive(int x) const noexcept
{
    if (m_activeStart < 0 || m_activeEnd < 0)
        return false;
    // x is a peak column of PeakView, not a pixel.
    const std::int32_t value = PeakView().PixelToValue(x);
    if (value < m_activeStart || value > m_activeEnd)
        return false;
    // Frames inside a cut are shown as not active.
    return m_cuts == nullptr || m_cuts->FindSegment(value) < 0;
}

bool TVxWaveEditor::Stereo() const noexcept
{
    const TVxWaveFormat* format = m_wave->PWaveFormat();
    return format != nullptr && format->Header().nChannels == 2;
}

} // namespace vx
