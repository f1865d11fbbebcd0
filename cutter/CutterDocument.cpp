/*
 * The Cutter's document: it loads a wave from a wave file, a region file or an arranger sample,
 * together with its cut, marker and envelope lists, and keeps the active span and the locator.
 * Non-destructive edits change those lists in place after pushing an undo record. Destructive
 * edits and exports become render jobs: a Start method builds pieces of source audio and calls
 * StartJob, and the caller calls Step until it returns true. When a job is done, its apply
 * callback opens the rendered file. m_quiet silences change notices and the modified flag while
 * loading, and CollectTemps frees temporary files that neither the undo stack, the open document
 * nor a running job still uses.
 */
#include "cutter/CutterDocument.h"

#include "arranger/VxSample.h"
#include "core/VxSafeFile.h"
#include "cutter/RegionFile.h"
#include "cutter/RegionWave.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

namespace vx {

namespace {

// Envelope value given to both end points of a fresh envelope, and the default that LoadWave
// passes with the value range 0..32768.
constexpr std::int32_t kUnity = 16384;

// Keeps only the position and the value of each fade point.
TCutterPoints PointsOf(const TVxFadeList& fades)
{
    TCutterPoints points;
    for (const TVxFadePoint& point : fades.Items())
        points.push_back({ point.position, point.value });
    return points;
}

TCutterMarkers MarkersOf(const TVxMarkerList& list)
{
    TCutterMarkers markers;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        markers.push_back(list.Items(i));
    return markers;
}

// Keeps start, length and user of each segment and writes 0 into the other two fields; FillCutList
// rebuilds segments in the same shape.
TCutterCuts CutsOf(const TVxCutList& list)
{
    TCutterCuts cuts;
    for (const TVxCutSegment& cut : list.Items())
        cuts.push_back({ cut.start, 0, cut.length, 0, cut.user });
    return cuts;
}

// The list is cleared and refilled between BeginUpdate and EndUpdate, so the whole refill is one
// update of the list.
void FillCutList(TVxCutList& list, const TCutterCuts& cuts)
{
    list.BeginUpdate();
    list.Clear();
    for (const TVxCutSegment& cut : cuts)
        list.Append({ cut.start, 0, cut.length, 0, cut.user });
    list.EndUpdate();
}

// Builds the markers in a separate list and hands them over with one Assign, instead of clearing
// and adding into the target.
void FillMarkerList(TVxMarkerList& list, const TCutterMarkers& markers)
{
    TVxMarkerList source;
    for (const TVxMarker& marker : markers)
        source.Add(marker);
    list.Assign(&source);
}

// Each point's value goes into all three value fields, and the last field is 0.
void FillFadeList(TVxFadeList& list, const TCutterPoints& points)
{
    list.BeginUpdate();
    list.Clear();
    for (const TCutterPoint& point : points)
        list.Append({ point.position, point.value, point.value, point.value, 0 });
    list.EndUpdate();
}

/// Cuts sorted by start, overlapping ones joined.
TCutterCuts JoinOverlapping(TCutterCuts cuts)
{
    // A stable sort keeps equal starts in their given order. A cut is merged into the previous one
    // when it starts at or before that one's Last(); the merged length is the larger Last() + 1 −
    // start. So 10/len 5 and 12/len 10 join into 10/len 12, but a cut that starts right after
    // Last() stays separate.
    std::stable_sort(cuts.begin(), cuts.end(),
        [](const TVxCutSegment& a, const TVxCutSegment& b) { return a.start < b.start; });
    TCutterCuts joined;
    for (const TVxCutSegment& cut : cuts) {
        if (!joined.empty() && cut.start <= joined.back().Last()) {
            TVxCutSegment& last = joined.back();
            last.length = static_cast<std::int32_t>(std::max(last.Last(), cut.Last()) + 1 - last.start);
            continue;
        }
        joined.push_back(cut);
    }
    return joined;
}

// Compares the lowercased extension, dot included, so `extension` must be given lowercase with its
// dot, as ".cut".
bool HasExtension(const std::string& name, std::string_view extension)
{
    std::string ending = std::filesystem::path(name).extension().string();
    std::transform(
        ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
    return ending == extension;
}

// False when the file cannot be opened or has fewer than four bytes.
bool IsRiffFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string_view(magic, 4) == "RIFF";
}

/// Writes the region file `fileName` for `audio`; EVxCutterError (disk full text) when it fails.
void WriteRegion(const std::string& audio, std::int32_t start, std::int32_t end, std::int32_t position,
    const TCutterLists& lists, const std::string& fileName)
{
    // Any EVxError from writing is reported as the disk-full text, whatever its cause.
    TVxRegionData data;
    data.FileName = audio;
    data.StartPos = start;
    data.EndPos = end;
    data.Position = position;
    FillFadeList(data.Fades, lists.envelope);
    FillCutList(data.Cuts, lists.cuts);
    FillMarkerList(data.Markers, lists.markers);
    try {
        WriteRegionFile(data, fileName);
    } catch (const EVxError&) {
        throw EVxCutterError(kCutterDiskFullText);
    }
}

} // namespace

std::string CutterTooSmallText(int screenWidth)
{
    return "The remaining file must contain at least " + std::to_string(screenWidth) + " samples";
}

// All texts stay empty when the wave has no record. The rate is printed as kHz with three
// decimals: 44100 gives "44.100 Hz" and 8000 gives "8.000 Hz". The length is computed in 64 bits
// as frames × 1000 / rate, so 88200 frames at 44100 Hz give 2000 ms; it is clamped to the int32
// range, and a rate of 0 gives 0.
TCutterStatusTexts CutterStatusTexts(const TVxWave& wave)
{
    TCutterStatusTexts texts;
    if (!wave.HasRecord())
        return texts;
    texts.fileName = wave.FileName();
    std::transform(texts.fileName.begin(), texts.fileName.end(), texts.fileName.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const int rate = wave.SampleRate();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d.%3.3d Hz", rate / 1000, rate % 1000);
    texts.rate = buffer;
    texts.bits = std::to_string(wave.BitLength()) + " Bit";
    texts.mode = wave.Mode() == TVxMode::mStereo ? "Stereo" : "Mono";
    const std::int64_t ms = rate > 0 ? std::int64_t { wave.DataSize() } * 1000 / rate : 0;
    texts.length = TimeToString(static_cast<std::int32_t>(std::min<std::int64_t>(ms, 0x7FFFFFFF)), true);
    return texts;
}

TCutterMenuEnabling CutterMenuEnabling(const TCutterMenuState& state)
{
    TCutterMenuEnabling enabling;
    // While a job runs, every item stays disabled.
    if (state.busy)
        return enabling;
    const bool selection = state.loaded && state.selEnd > state.selStart;
    // A selection covering 0..dataSize would leave nothing, so it allows Copy but no Cut, Delete,
    // Trim or Skip.
    const bool wholeFile = state.selStart <= 0 && state.selEnd >= state.dataSize;
    enabling.undo = enabling.resetUndo = state.undoAvailable;
    enabling.copy = selection;
    enabling.cut = enabling.del = enabling.trim = selection && !wholeFile;
    enabling.skipSelection = selection && !wholeFile;
    enabling.skipChecked = selection && state.selectionInCut;
    // Paste needs a loaded document whose sample rate equals the clip's. Paste as New needs no
    // document, but needs a clip of at least screenWidth frames.
    enabling.paste
        = state.loaded && state.clipLoaded && state.clipLength > 0 && state.clipRate == state.documentRate;
    enabling.pasteAsNew = state.clipLoaded && state.clipLength > 0 && state.clipLength >= state.screenWidth;
    enabling.selectAll = state.loaded;
    return enabling;
}

// The result always starts at 0 and ends at dataSize. With fewer than two fades, both ends get
// kUnity. Otherwise the ends take the first and last fade's values but not their positions, and
// the inner fades are kept as they are.
TCutterPoints EnvelopeFromFades(const TCutterPoints& fades, std::int32_t dataSize)
{
    TCutterPoints envelope { { 0, kUnity }, { dataSize, kUnity } };
    if (fades.size() < 2)
        return envelope;
    envelope.front().value = fades.front().value;
    envelope.back().value = fades.back().value;
    envelope.insert(envelope.begin() + 1, fades.begin() + 1, fades.end() - 1);
    return envelope;
}

void ApplyHandBack(const TCutterHandBack& handBack, TVxSample& sample)
{
    using TAction = TCutterHandBack::TAction;
    // Only ApplyLists and ReplaceFile change the sample; any other action leaves it untouched.
    if (handBack.action != TAction::ApplyLists && handBack.action != TAction::ReplaceFile)
        return;
    if (handBack.action == TAction::ReplaceFile)
        sample.SetFileName(handBack.fileName);
    const TCutterSnapshot& edits = handBack.edits;
    FillCutList(sample.Cuts(), edits.lists.cuts);
    sample.CutListChanged();
    FillMarkerList(sample.Markers(), edits.lists.markers);
    FillFadeList(sample.EnvelopeList(), edits.lists.envelope);
    // Start is set to 0 before the end, so the new end is never set while the old start lies
    // beyond it; the real start follows.
    sample.SetStartPos(0);
    sample.SetEndPos(edits.endPos);
    sample.SetStartPos(edits.startPos);
    // A looped sample without loop fades of its own gets the default ones.
    if (sample.Looped() && sample.UserLoopFades() == nullptr)
        sample.MakeDefaultLoopFades();
}

// ---- the document ----

TCutterDocument::TCutterDocument(std::string cacheFolder)
    : m_temps(std::move(cacheFolder))
    , m_clip(m_temps.Folder())
{
    // The wave works on the document's own cut and marker lists through these pointers.
    m_wave.SetCutList(&m_cuts);
    m_wave.SetMarkerList(&m_markers);
    HookLists();
}

TCutterDocument::~TCutterDocument()
{
    // The job goes first because its pieces point at m_wave. The list callbacks are cleared before
    // the wave closes, so none of them runs into the half-destroyed document.
    m_job.reset();
    m_cuts.OnChange = nullptr;
    m_markers.OnChange = nullptr;
    m_envelope.OnChange = nullptr;
    m_wave.CloseFile();
}

void TCutterDocument::HookLists()
{
    // The wave is told about the new cuts before listeners hear of the change.
    m_cuts.OnChange = [this] {
        m_wave.CutListChanged();
        ListsChanged();
    };
    m_markers.OnChange = [this](TVxMarkerList&) { ListsChanged(); };
    // The wave gets the points on every notice, but only a change in the position/value pairs
    // counts as an edit that sets the modified flag.
    m_envelope.OnChange = [this](TVxEnvelope&) {
        m_wave.SetEnvelopePoints(m_envelope.Points());
        // Selecting points or setting the ranges changes no volume: not an edit.
        TCutterPoints points = EnvelopePoints();
        if (points == m_envelopeSeen) {
            Changed();
            return;
        }
        m_envelopeSeen = std::move(points);
        ListsChanged();
    };
}

// While m_quiet is above 0 (loading or undoing), list changes neither mark the document modified
// nor notify.
void TCutterDocument::ListsChanged()
{
    if (m_quiet == 0)
        m_modified = true;
    Changed();
}

void TCutterDocument::Changed()
{
    if (m_quiet == 0 && OnChange)
        OnChange();
}

bool TCutterDocument::Loaded() const noexcept
{
    return m_wave.HasData();
}

std::int32_t TCutterDocument::DataSize() const
{
    return m_wave.HasRecord() ? m_wave.DataSize() : 0;
}

void TCutterDocument::SetLocator(std::int32_t frame)
{
    // The locator is clamped to 0..DataSize; with no record, that is 0.
    m_locator = std::clamp(frame, 0, std::max(DataSize(), 0));
    Changed();
}

void TCutterDocument::SetModified(bool modified)
{
    m_modified = modified;
    Changed();
}

bool TCutterDocument::IsCurrentFile(const std::string& fileName) const
{
    return Loaded() && IsSameFile(fileName, FileName());
}

bool TCutterDocument::IsTemporary() const
{
    return Loaded() && m_temps.Contains(FileName());
}

TCutterPoints TCutterDocument::EnvelopePoints() const
{
    TCutterPoints points;
    for (const TVxEnvelopePoint& point : m_envelope.Points().Points())
        points.push_back({ point.Position(), point.Value() });
    return points;
}

TCutterLists TCutterDocument::Lists() const
{
    TCutterLists lists;
    lists.markers = MarkersOf(m_markers);
    lists.envelope = EnvelopePoints();
    lists.cuts = CutsOf(m_cuts);
    return lists;
}

TCutterSnapshot TCutterDocument::Snapshot() const
{
    return { FileName(), StartPos(), EndPos(), m_locator, Lists() };
}

// CutAt(selStart) ≥ 0 means the selection starts inside a cut, which shows Skip Selection as
// checked. Clip() refreshes the clip before its fields are read through m_clip.
TCutterMenuState TCutterDocument::MenuState(std::int32_t selStart, std::int32_t selEnd, int screenWidth)
{
    TCutterMenuState state;
    state.loaded = Loaded();
    state.busy = Busy();
    state.dataSize = DataSize();
    state.selStart = selStart;
    state.selEnd = selEnd;
    state.selectionInCut = CutAt(selStart) >= 0;
    state.undoAvailable = !m_undo.Empty();
    state.clipLoaded = Clip().Loaded();
    state.clipLength = m_clip.Length();
    state.clipRate = m_clip.Loaded() ? m_clip.Wave().SampleRate() : 0;
    state.documentRate = Loaded() ? m_wave.SampleRate() : 0;
    state.screenWidth = screenWidth;
    return state;
}

// Each call refreshes the clip before returning it.
TCutterClip& TCutterDocument::Clip()
{
    m_clip.Refresh();
    return m_clip;
}

// ---- opening ----

void TCutterDocument::LoadWave(const std::string& fileName)
{
    // On a failed load the wave gets an empty name and the lists are emptied, so no old lists are
    // left against a missing wave; the error is rethrown.
    m_wave.CloseFile();
    try {
        m_wave.SetFileName(fileName);
    } catch (const EVxError&) {
        m_wave.SetFileName({});
        SetLists({});
        throw;
    }
    m_wave.SetTimeFormat(TVxTimeFormats::tfSample);
    const std::int32_t size = DataSize();
    m_envelope.SetRange(0, size, 0, 32768, kUnity);
}

void TCutterDocument::SetLists(const TCutterLists& lists)
{
    FillMarkerList(m_markers, lists.markers);
    FillCutList(m_cuts, lists.cuts);
    SetEnvelopePoints(lists.envelope);
}

void TCutterDocument::SetEnvelopePoints(const TCutterPoints& points)
{
    TVxEnvelopePointList& list = m_envelope.Points();
    list.BeginUpdate();
    list.Clear();
    for (const TCutterPoint& point : points)
        list.Add(point.position, point.value);
    list.EndUpdate();
}

// m_quiet is raised for the whole load and lowered on both the normal path and the failure path.
// Loading therefore neither sets the modified flag nor notifies, and it leaves that flag as it
// was.
void TCutterDocument::OpenSnapshot(const TCutterSnapshot& snapshot)
{
    ++m_quiet;
    try {
        LoadWave(snapshot.fileName);
        SetLists(snapshot.lists);
        SetSpan(snapshot.startPos, snapshot.endPos);
        m_locator = std::clamp(snapshot.position, 0, DataSize());
    } catch (...) {
        --m_quiet;
        throw;
    }
    --m_quiet;
}

// m_opened is the snapshot that HandBack compares against. Temps are collected here, so files only
// the old document used go away. OnOpen runs before the general change notice.
void TCutterDocument::FinishOpen()
{
    m_modified = false;
    m_opened = Snapshot();
    CollectTemps();
    if (OnOpen)
        OnOpen();
    Changed();
}

void TCutterDocument::OpenFile(const std::string& fileName)
{
    // Ignored while a job runs.
    if (Busy())
        return;
    TCutterUndoStack::TSuppress suppress(m_undo);
    TCutterSnapshot snapshot;
    snapshot.fileName = fileName;
    try {
        ++m_quiet;
        LoadWave(fileName);
        --m_quiet;
    } catch (...) {
        --m_quiet;
        ResetUndo();
        FinishOpen();
        throw;
    }
    // The file is loaded once to learn its size; OpenSnapshot then loads it again with the full
    // span and a default two-point envelope.
    snapshot.endPos = DataSize();
    snapshot.lists.envelope = EnvelopeFromFades({}, DataSize());
    OpenSnapshot(snapshot);
    m_undo.Clear();
    FinishOpen();
}

void TCutterDocument::OpenRegion(const std::string& fileName)
{
    if (Busy())
        return;
    std::unique_ptr<TVxSourceWave> source;
    // Any failure to open, a file that is not a region file, or a region without data all become
    // the same region-load error.
    try {
        source = OpenSourceWave(fileName);
    } catch (const EVxError&) {
        throw EVxCutterError(kCutterRegionLoadText);
    }
    if (!source->FromRegionFile || !source->Wave.HasData())
        throw EVxCutterError(kCutterRegionLoadText);
    TCutterSnapshot snapshot;
    snapshot.fileName = source->Wave.FileName();
    snapshot.startPos = source->Wave.StartFrame();
    snapshot.endPos = source->Wave.EndFrame();
    snapshot.position = snapshot.startPos;
    snapshot.lists.markers = MarkersOf(source->Markers);
    snapshot.lists.cuts = CutsOf(source->Cuts);
    snapshot.lists.envelope
        = EnvelopeFromFades(PointsOf(source->Wave.EnvelopeList()), source->Wave.DataSize());
    // The source wave is released before the document opens the audio it names.
    source.reset();
    TCutterUndoStack::TSuppress suppress(m_undo);
    OpenSnapshot(snapshot);
    m_undo.Clear();
    FinishOpen();
}

void TCutterDocument::OpenSample(const TVxSample& sample)
{
    if (Busy())
        return;
    TCutterSnapshot snapshot;
    snapshot.fileName = sample.FileName();
    snapshot.startPos = sample.StartFrame();
    snapshot.endPos = sample.EndFrame();
    // The position is relative to the start, and a negative PositionFrames counts as 0.
    snapshot.position = sample.StartFrame() + std::max(sample.PositionFrames(), 0);
    snapshot.lists.markers = MarkersOf(sample.Markers());
    snapshot.lists.cuts = CutsOf(sample.Cuts());
    snapshot.lists.envelope = EnvelopeFromFades(PointsOf(sample.EnvelopeList()), sample.DataSize());
    TCutterUndoStack::TSuppress suppress(m_undo);
    OpenSnapshot(snapshot);
    m_undo.Clear();
    FinishOpen();
}

// ---- undo ----

TCutterUndoRecord TCutterDocument::MakeRecord(TCutterUndoKind kind) const
{
    // Every record keeps the modified flag and the span, so StartPos, EndPos and Span records need
    // nothing else. Only the list of the record's kind is copied, and Document copies a whole
    // snapshot.
    TCutterUndoRecord record;
    record.kind = kind;
    record.modified = m_modified;
    record.startPos = StartPos();
    record.endPos = EndPos();
    switch (kind) {
    case TCutterUndoKind::Markers:
        record.lists.markers = MarkersOf(m_markers);
        break;
    case TCutterUndoKind::Envelope:
        record.lists.envelope = Lists().envelope;
        break;
    case TCutterUndoKind::Cuts:
        record.lists.cuts = CutsOf(m_cuts);
        break;
    case TCutterUndoKind::Document:
        record.document = Snapshot();
        break;
    default:
        break;
    }
    return record;
}

// Does nothing while no wave is loaded. Temps are collected afterwards against the files the stack
// now references.
void TCutterDocument::Push(TCutterUndoKind kind)
{
    if (!Loaded())
        return;
    m_undo.Push(MakeRecord(kind));
    CollectTemps();
}

void TCutterDocument::RecordUndo(TCutterUndoKind kind)
{
    // Document records come only from FinishEdit after a job, so the views cannot push them.
    if (Busy() || kind == TCutterUndoKind::Document)
        return;
    Push(kind);
}

void TCutterDocument::Undo()
{
    if (Busy())
        return;
    std::optional<TCutterUndoRecord> record = m_undo.Pop();
    // An empty stack raises the no-undo error.
    if (!record)
        throw EVxCutterError(kCutterNoUndoText);
    TCutterUndoStack::TSuppress suppress(m_undo);
    ++m_quiet;
    try {
        // StartPos and EndPos restore only their own side of the span; the other side stays as it
        // is now.
        switch (record->kind) {
        case TCutterUndoKind::StartPos:
            SetSpan(record->startPos, EndPos());
            break;
        case TCutterUndoKind::EndPos:
            SetSpan(StartPos(), record->endPos);
            break;
        case TCutterUndoKind::Span:
            SetSpan(record->startPos, record->endPos);
            break;
        case TCutterUndoKind::Markers:
            FillMarkerList(m_markers, record->lists.markers);
            break;
        case TCutterUndoKind::Envelope:
            SetEnvelopePoints(record->lists.envelope);
            break;
        case TCutterUndoKind::Cuts:
            FillCutList(m_cuts, record->lists.cuts);
            break;
        case TCutterUndoKind::Document:
            OpenSnapshot(record->document);
            break;
        }
    } catch (...) {
        --m_quiet;
        throw;
    }
    --m_quiet;
    // The modified flag comes back as it was when the record was taken, and a Document undo
    // reports OnOpen because the file itself changed.
    m_modified = record->modified;
    CollectTemps();
    if (record->kind == TCutterUndoKind::Document && OnOpen)
        OnOpen();
    if (OnUndone)
        OnUndone(record->kind);
    Changed();
}

void TCutterDocument::ResetUndo()
{
    m_undo.Clear();
    CollectTemps();
    Changed();
}

void TCutterDocument::CollectTemps()
{
    // The files still in use are those referenced by undo records, the document's current file and
    // a running job's output; the temp store collects against this set.
    std::set<std::string> inUse = m_undo.ReferencedFiles();
    inUse.insert(FileName());
    if (m_job)
        inUse.insert(m_job->FileName());
    m_temps.Collect(inUse);
}

// ---- non-destructive edits ----

void TCutterDocument::SetSpan(std::int32_t start, std::int32_t end)
{
    // Without a record this does nothing. The end is clamped to 0..size and the start to 0..end:
    // with size 1000, asking for 1200..1500 gives an empty span 1000..1000.
    if (!m_wave.HasRecord())
        return;
    const std::int32_t size = DataSize();
    end = std::clamp(end, 0, size);
    start = std::clamp(start, 0, end);
    m_wave.SetStartPos(0);
    m_wave.SetEndPos(end);
    m_wave.SetStartPos(start);
    ListsChanged();
}

void TCutterDocument::SetStartMarker(std::int32_t samplesPerPixel)
{
    if (Busy() || !Loaded())
        return;
    Push(TCutterUndoKind::StartPos);
    // The start moves to the locator but stays at least samplesPerPixel before the end and never
    // below 0. With end 10000, 100 frames per pixel and the locator at 9950, the start becomes
    // 9900. A negative samplesPerPixel counts as 0.
    SetSpan(std::max(0, std::min(m_locator, EndPos() - std::max(samplesPerPixel, 0))), EndPos());
}

void TCutterDocument::SetEndMarker(std::int32_t samplesPerPixel)
{
    if (Busy() || !Loaded())
        return;
    Push(TCutterUndoKind::EndPos);
    // The end moves to the locator but stays at least samplesPerPixel after the start and never
    // beyond DataSize. With start 500, 100 frames per pixel and the locator at 550, the end
    // becomes 600.
    SetSpan(StartPos(), std::min(DataSize(), std::max(m_locator, StartPos() + std::max(samplesPerPixel, 0))));
}

bool TCutterDocument::SkipSelection(std::int32_t s, std::int32_t e)
{
    // Returns false, with no undo record, for an empty selection or one covering the whole file.
    if (Busy() || !Loaded() || e <= s || (s <= 0 && e >= DataSize()))
        return false;
    Push(TCutterUndoKind::Cuts);
    // When s falls inside an existing cut, that cut is removed whatever e is; otherwise a cut
    // clamped to 0..DataSize is added and merged with those it overlaps.
    const std::int32_t index = m_cuts.FindSegment(s);
    if (index >= 0) {
        m_cuts.Delete(index);
        return true;
    }
    TCutterCuts cuts = CutsOf(m_cuts);
    cuts.push_back({ std::max(s, 0), 0, std::min(e, DataSize()) - std::max(s, 0), 0, 0 });
    FillCutList(m_cuts, JoinOverlapping(std::move(cuts)));
    return true;
}

std::int32_t TCutterDocument::AddMarker(TVxMarker marker)
{
    if (Busy() || !Loaded())
        return -1;
    Push(TCutterUndoKind::Markers);
    // An ID below 1 is replaced by a fresh one from the list. The returned index is the marker's
    // place in the list.
    if (marker.ID < 1)
        marker.ID = m_markers.NewID();
    return m_markers.AddMarker(marker);
}

void TCutterDocument::EditMarker(std::int32_t index, const TVxMarker& marker)
{
    if (Busy() || !Loaded())
        return;
    Push(TCutterUndoKind::Markers);
    TVxMarkerList::ScopedUpdate update(m_markers);
    m_markers.Items(index) = marker;
    // The list is sorted again after the replace, so the edited marker may end up at another
    // index.
    m_markers.Sort();
}

void TCutterDocument::DeleteMarker(std::int32_t index)
{
    if (Busy() || !Loaded())
        return;
    Push(TCutterUndoKind::Markers);
    // The higher index is deleted first, so the lower one still names the same marker. With index
    // 3 and partner 5, 5 goes and then 3; with no partner, only `index` goes.
    const std::int32_t partner = m_markers.FindPartner(index);
    TVxMarkerList::ScopedUpdate update(m_markers);
    if (partner > index)
        m_markers.Delete(partner);
    m_markers.Delete(index);
    if (partner >= 0 && partner < index)
        m_markers.Delete(partner);
}

void TCutterDocument::EditEnvelope(const std::function<void(TVxEnvelope&)>& edit)
{
    if (Busy() || !Loaded())
        return;
    // Each call is one undo step, however many points `edit` changes.
    Push(TCutterUndoKind::Envelope);
    edit(m_envelope);
}

// ---- destructive edits ----

const TVxWaveFormat& TCutterDocument::DocumentFormat() const
{
    return *m_wave.PWaveFormat();
}

void TCutterDocument::CheckRemaining(std::int32_t remaining, int screenWidth) const
{
    // A document needs at least one frame, whatever the screen.
    if (remaining < std::max(screenWidth, 1))
        throw EVxCutterError(CutterTooSmallText(std::max(screenWidth, 1)));
}

void TCutterDocument::StartJob(std::vector<TCutterPiece> pieces, std::string fileName, std::string caption,
    std::function<void(const std::string& file)> apply, bool replacing, const TVxWaveFormat* format)
{
    // The output is written in the document's format unless another format is given, as Paste as
    // New does.
    const TVxWaveFormat& written = format ? *format : DocumentFormat();
    if (replacing)
        m_job = TCutterRenderJob::Replacing(std::move(pieces), written, fileName, std::move(caption));
    else
        m_job = std::make_unique<TCutterRenderJob>(
            std::move(pieces), written, std::move(fileName), std::move(caption));
    if (m_diskFree)
        m_job->SetDiskFreeQuery(m_diskFree);
    m_jobApply = std::move(apply);
    // The outcome and error of the previous job are reset, and Changed lets listeners see that a
    // job runs.
    m_lastOutcome = TCutterRenderJob::TOutcome::Running;
    m_lastError.clear();
    Changed();
}

bool TCutterDocument::Step(std::int64_t bytes)
{
    // With no job there is nothing to step, so it reports done.
    if (!m_job)
        return true;
    if (!m_job->Step(bytes))
        return false;
    const TCutterRenderJob::TOutcome outcome = m_job->Outcome();
    const std::string file = m_job->FileName();
    const std::string error = m_job->Error();
    // The callback and the job's results are taken out and m_job is reset before apply runs, so
    // apply can start a new job, as Cut does with its Delete.
    auto apply = std::move(m_jobApply);
    m_jobApply = nullptr;
    m_job.reset();
    m_lastOutcome = outcome;
    m_lastError = error;
    if (outcome == TCutterRenderJob::TOutcome::Done && apply) {
        try {
            apply(file);
        } catch (const EVxError& failure) {
            m_lastOutcome = TCutterRenderJob::TOutcome::Failed;
            m_lastError = failure.what();
        }
    }
    CollectTemps();
    Changed();
    // False when apply started another job, so the caller keeps stepping.
    return !m_job; // Cut goes on with the Delete its Copy started
}

void TCutterDocument::RunToEnd()
{
    // Loops until Step reports that no job is left, follow-on jobs included.
    while (!Step()) { }
}

void TCutterDocument::Cancel()
{
    // Only asks the job to stop; its outcome shows up at the next Step.
    if (m_job)
        m_job->Cancel();
}

void TCutterDocument::FinishEdit(const std::string& file, const TCutterLists& lists)
{
    // The record is taken before the rendered file replaces the document and pushed after it, so
    // the whole edit is one Document undo step.
    const TCutterUndoRecord previous = MakeRecord(TCutterUndoKind::Document);
    TCutterSnapshot result { file, 0, 0, 0, lists };
    {
        TCutterUndoStack::TSuppress suppress(m_undo);
        TVxEnhancedWave probe;
        probe.SetFileName(file);
        // The new span covers the rendered file in full; its size is read from a probe wave.
        result.endPos = probe.DataSize();
    }
    OpenSnapshot(result);
    m_undo.Push(previous);
    // The modified flag is set after the open, because OpenSnapshot leaves it unchanged.
    m_modified = true;
    CollectTemps();
    if (OnOpen)
        OnOpen();
    Changed();
}

void TCutterDocument::StartDelete(std::int32_t s, std::int32_t e, int screenWidth)
{
    const std::int32_t size = DataSize();
    // Out-of-range or empty selections are ignored without an error, while too small a remainder
    // throws.
    if (Busy() || !Loaded() || s < 0 || e > size || e <= s)
        return;
    CheckRemaining(size - (e - s), screenWidth);
    const TCutterLists lists = DeleteRange(Lists(), size, s, e);
    // Only the parts around the selection are rendered. With size 1000 and 200..300 selected, the
    // pieces are 0..200 and 300..1000, 900 frames in all.
    std::vector<TCutterPiece> pieces;
    if (s > 0)
        pieces.push_back({ &m_wave, 0, s });
    if (e < size)
        pieces.push_back({ &m_wave, e, size });
    StartJob(std::move(pieces), m_temps.Create("cut"), "Deleting...",
        [this, lists](const std::string& file) { FinishEdit(file, lists); });
}

void TCutterDocument::StartTrim(std::int32_t s, std::int32_t e, int screenWidth)
{
    if (Busy() || !Loaded() || s < 0 || e > DataSize() || e <= s)
        return;
    CheckRemaining(e - s, screenWidth);
    const TCutterLists lists = KeepRange(Lists(), s, e);
    // Renders only s..e into a new temporary file, with the lists cut down to that range.
    StartJob({ { &m_wave, s, e } }, m_temps.Create("cut"), "Triming...",
        [this, lists](const std::string& file) { FinishEdit(file, lists); });
}

void TCutterDocument::StartCopy(std::int32_t s, std::int32_t e)
{
    StartCopyThen(s, e, nullptr);
}

void TCutterDocument::StartCut(std::int32_t s, std::int32_t e, int screenWidth)
{
    if (Busy() || !Loaded() || s < 0 || e > DataSize() || e <= s)
        return;
    // The remainder is checked before copying, so a Cut whose Delete would fail does not replace
    // the clip first.
    CheckRemaining(DataSize() - (e - s), screenWidth);
    StartCopyThen(s, e, [this, s, e, screenWidth] { StartDelete(s, e, screenWidth); });
}

void TCutterDocument::StartCopyThen(std::int32_t s, std::int32_t e, std::function<void()> then)
{
    if (Busy() || !Loaded() || s < 0 || e > DataSize() || e <= s)
        return;
    TCutterLists lists = KeepRange(Lists(), s, e);
    // The clip keeps the markers and envelope of the range but none of its cuts.
    lists.cuts.clear();
    StartJob({ { &m_wave, s, e } }, m_temps.Create("clip"), "Copy...",
        [this, lists, then = std::move(then)](const std::string& file) {
            // The file is taken out of the temp store because it now belongs to the clip. If the
            // clip refuses it, the file and its peaks are deleted and the error reaches Step.
            m_temps.Forget(file);
            try {
                m_clip.Replace(file, lists);
            } catch (...) {
                DeleteWaveAndPeaks(file);
                throw;
            }
            if (then)
                then();
        });
}

void TCutterDocument::StartPaste(std::int32_t position)
{
    // A clip whose sample rate differs from the document's is ignored silently, as the menu has
    // already disabled Paste.
    if (Busy() || !Loaded() || !Clip().Loaded() || m_clip.Wave().SampleRate() != m_wave.SampleRate())
        return;
    const std::int32_t size = DataSize();
    const std::int32_t p = std::clamp(position, 0, size);
    const std::int32_t length = m_clip.Length();
    const TCutterLists lists = InsertClip(Lists(), m_clip.Lists(), length, p);
    // Example: size 1000, position 400 and a clip of 250 give the pieces 0..400, the clip's 0..250
    // and 400..1000, 1250 frames in all.
    std::vector<TCutterPiece> pieces;
    if (p > 0)
        pieces.push_back({ &m_wave, 0, p });
    pieces.push_back({ &m_clip.Wave(), 0, length });
    if (p < size)
        pieces.push_back({ &m_wave, p, size });
    StartJob(std::move(pieces), m_temps.Create("cut"), "Insert...",
        [this, lists](const std::string& file) { FinishEdit(file, lists); });
}

void TCutterDocument::StartPasteAsNew()
{
    if (Busy() || !Clip().Loaded())
        return;
    // The format is copied from the clip, because the new document takes the clip's format and no
    // document need be loaded.
    const TVxWaveFormat clipFormat = *m_clip.Wave().PWaveFormat();
    StartJob(
        { { &m_clip.Wave(), 0, m_clip.Length() } }, m_temps.Create("new"), "Insert...",
        [this](const std::string& file) {
            TCutterSnapshot snapshot;
            snapshot.fileName = file;
            TCutterUndoStack::TSuppress suppress(m_undo);
            // The result opens as a fresh document: full span, default envelope and an empty undo
            // stack.
            OpenSnapshot(snapshot);
            SetSpan(0, DataSize());
            SetEnvelopePoints(EnvelopeFromFades({}, DataSize()));
            m_undo.Clear();
            FinishOpen();
        },
        false, &clipFormat);
}

// ---- saving and export ----

std::string TCutterDocument::RefusalFor(const std::string& target) const
{
    // A target is refused when it is the current file, the clip's audio or region file, a
    // temporary file, a file that the m_fileInUse query reports, or any file an undo record
    // references. An empty result means the target is allowed.
    const auto same = [&](const std::string& file) { return !file.empty() && IsSameFile(target, file); };
    bool refused = same(FileName()) || same(m_clip.AudioFile()) || same(m_clip.RegionFile())
        || m_temps.Contains(target) || (m_fileInUse && m_fileInUse(target));
    for (const std::string& file : m_undo.ReferencedFiles())
        refused = refused || same(file);
    return refused ? kCutterOpenFileText : std::string();
}

std::string TCutterDocument::RegionAudioName(const std::string& regionFile)
{
    // Example: "song.cut" gives "song.wav".
    return std::filesystem::path(regionFile).replace_extension(".wav").string();
}

bool TCutterDocument::RegionTargetsExist(const std::string& regionFile)
{
    std::error_code error;
    // An error while checking counts as the file not existing.
    return std::filesystem::exists(regionFile, error)
        || std::filesystem::exists(RegionAudioName(regionFile), error);
}

bool TCutterDocument::CopyAudioTo(const std::string& target)
{
    // A file that is not RIFF is rendered into the target in the document's format, synchronously,
    // before this returns.
    if (!IsRiffFile(FileName())) {
        auto job = TCutterRenderJob::Replacing(
            { { &m_wave, 0, DataSize() } }, DocumentFormat(), target, "Export...");
        if (m_diskFree)
            job->SetDiskFreeQuery(m_diskFree);
        return job->RunToEnd() == TCutterRenderJob::TOutcome::Done;
    }
    TVxSafeFile file(target);
    std::ifstream in(FileName(), std::ios::binary);
    if (!file.IsOpen() || !in)
        return false;
    // A RIFF file is copied byte for byte in 1 MiB blocks at growing offsets, and committed only
    // when reading reached the end of the file.
    std::vector<char> buffer(1 << 20);
    std::int64_t offset = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0 && !file.Write(offset, buffer.data(), static_cast<std::size_t>(got)))
            return false;
        offset += got;
    }
    return in.eof() && file.Commit(TVxFileSync::Durable);
}

void TCutterDocument::SaveAsRegion(const std::string& regionFile)
{
    if (Busy() || !Loaded())
        return;
    const std::string audio = RegionAudioName(regionFile);
    // When the region's audio name is the document's own file, the audio is neither copied nor
    // checked against the refusals.
    const bool ownAudio = IsSameFile(audio, FileName());
    std::string refusal = RefusalFor(regionFile);
    if (refusal.empty() && !ownAudio)
        refusal = RefusalFor(audio);
    if (!refusal.empty())
        throw EVxCutterError(refusal);
    if (!ownAudio && !CopyAudioTo(audio))
        throw EVxCutterError(kCutterDiskFullText);
    const std::string audioName = ownAudio ? FileName() : std::filesystem::absolute(audio).string();
    // The region stores the locator relative to the start of the span.
    WriteRegion(audioName, StartPos(), EndPos(), m_locator - StartPos(), Lists(), regionFile);
    TCutterSnapshot snapshot = Snapshot();
    snapshot.fileName = audioName;
    {
        TCutterUndoStack::TSuppress suppress(m_undo);
        // The document is reopened on the audio the region names, so a temporary document now
        // stands on the permanent copy. FinishOpen then marks it unmodified.
        OpenSnapshot(snapshot);
    }
    m_undo.Clear();
    FinishOpen();
}

void TCutterDocument::StartExportFile(const std::string& target)
{
    if (Busy() || !Loaded())
        return;
    if (const std::string refusal = RefusalFor(target); !refusal.empty())
        throw EVxCutterError(refusal);
    // Renders the active span, Shaped, over the target, with no apply step.
    StartJob({ { &m_wave, StartPos(), EndPos(), TCutterPiece::TRead::Shaped } }, target, "Export...", nullptr,
        true);
}

void TCutterDocument::StartExportSelection(const std::string& target, std::int32_t s, std::int32_t e)
{
    if (Busy() || !Loaded() || s < 0 || e > DataSize() || e <= s)
        return;
    if (const std::string refusal = RefusalFor(target); !refusal.empty())
        throw EVxCutterError(refusal);
    // Targets other than .cut get the selection's audio rendered with ShapedNoCuts.
    if (!HasExtension(target, ".cut")) {
        StartJob(
            { { &m_wave, s, e, TCutterPiece::TRead::ShapedNoCuts } }, target, "Export...", nullptr, true);
        return;
    }
    TCutterLists lists = Lists();
    lists.cuts.clear();
    if (!IsTemporary()) {
        // A permanent file is referenced directly, and the region is written at once with no job.
        WriteRegion(FileName(), s, e, 0, lists, target);
        return;
    }
    // A temporary file goes when the Cutter closes: the region gets audio of its own.
    const std::string audio = RegionAudioName(target);
    if (const std::string refusal = RefusalFor(audio); !refusal.empty())
        throw EVxCutterError(refusal);
    TCutterLists kept = KeepRange(lists, s, e);
    kept.cuts.clear();
    const std::string audioName = std::filesystem::absolute(audio).string();
    // The selection's audio is rendered first; the apply step then writes a region spanning
    // 0..length of that audio with the lists kept to the range.
    StartJob(
        { { &m_wave, s, e } }, audio, "Export...",
        [target, audioName, kept, length = e - s](
            const std::string&) { WriteRegion(audioName, 0, length, 0, kept, target); },
        true);
}

// ---- hand-back ----

TCutterHandBack TCutterDocument::HandBack(const TVxSample& sample) const
{
    TCutterHandBack handBack;
    // With nothing loaded, the default action is returned.
    if (!Loaded())
        return handBack;
    handBack.edits = Snapshot();
    if (!IsSameFile(FileName(), sample.FileName())) {
        handBack.action = TCutterHandBack::TAction::AskSaveOrDiscard;
        return handBack;
    }
    TCutterSnapshot opened = m_opened;
    // The locator is ignored in the comparison: a document where only the locator moved hands back
    // no ApplyLists.
    opened.position = handBack.edits.position;
    if (opened != handBack.edits)
        handBack.action = TCutterHandBack::TAction::ApplyLists;
    return handBack;
}

TCutterHandBack TCutterDocument::SaveForHandBack(const std::string& target)
{
    TCutterHandBack handBack;
    if (Busy() || !Loaded())
        return handBack;
    // A permanent file of the document's own (opened, or saved as a region) is kept as it is.
    const bool ownFile = IsCurrentFile(target) && !IsTemporary();
    if (const std::string refusal = RefusalFor(target); !refusal.empty() && !ownFile)
        throw EVxCutterError(refusal);
    if (!ownFile && !CopyAudioTo(target))
        throw EVxCutterError(kCutterDiskFullText);
    TCutterSnapshot snapshot = Snapshot();
    snapshot.fileName = std::filesystem::absolute(target).string();
    {
        TCutterUndoStack::TSuppress suppress(m_undo);
        // The document is reopened under the target's absolute name. FinishOpen is not called, so
        // the modified flag and m_opened stay as they were, while the undo stack is cleared and
        // temps are collected.
        OpenSnapshot(snapshot);
    }
    m_undo.Clear();
    CollectTemps();
    handBack.action = TCutterHandBack::TAction::ReplaceFile;
    handBack.fileName = snapshot.fileName;
    handBack.edits = Snapshot();
    return handBack;
}

} // namespace vx
