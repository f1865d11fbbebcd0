#include "app/ArrangerHistory.h"

#include "app/LoadSave.h"
#include "app/ProjectKeys.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace vx {
namespace {

// What the user looks at and how, as opposed to what the arrangement holds.
struct TViewState {
    bool editMode;
    bool loopMarkers;
    bool spikes;
    bool alpin;
    bool drawGrid;
    int snapRange;
    bool snapToGrid;
    bool snapToMarker;
    bool snapToSample;
    std::int32_t locator;
    std::int32_t markerA;
    std::int32_t markerB;

    static TViewState Of(const TVxArranger& a)
    {
        return { a.EditMode(), a.LoopMarkers(), a.Spikes(), a.Alpin(), a.DrawGridX(), a.SnapRange(),
            a.SnapToGrid(), a.SnapToMarker(), a.SnapToSample(), a.Locator(), a.MarkerA(), a.MarkerB() };
    }

    void ApplyTo(TVxArranger& a) const
    {
        a.SetEditMode(editMode);
        a.SetLoopMarkers(loopMarkers);
        a.SetSpikes(spikes);
        a.SetAlpin(alpin);
        a.SetDrawGridX(drawGrid);
        a.SetSnapRange(snapRange);
        a.SetSnapToGrid(snapToGrid);
        a.SetSnapToMarker(snapToMarker);
        a.SetSnapToSample(snapToSample);
        a.SetMarkerA(markerA);
        a.SetMarkerB(markerB);
        a.SetLocator(locator);
    }
};

constexpr std::array<std::string_view, 9> kGeneralViewKeys { "EditMode", "LoopMarkers", "Spikes", "Alpin",
    "DrawGrid", "SnapRange", "SnapToGrid", "SnapToMarker", "SnapToSample" };
constexpr std::array<std::string_view, 3> kMarkerViewKeys { "Locator", "MarkerA", "MarkerB" };

// "Sample_7", not "Sample_7_Marker_0".
bool IsSampleSection(std::string_view section)
{
    constexpr std::string_view prefix = "Sample_";
    return section.starts_with(prefix) && section.find('_', prefix.size()) == std::string_view::npos;
}

// Whether `key` of `section` is only looked at: a key of TViewState or a sample's selection.
bool IsViewKey(std::string_view section, std::string_view key)
{
    const auto in
        = [key](const auto& keys) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    if (section == kProjectGeneral)
        return in(kGeneralViewKeys);
    if (section == kProjectMarkers)
        return in(kMarkerViewKeys);
    return key == "Selected" && IsSampleSection(section);
}

// The document's text without the lines of its view keys. One pass over the text: a project of
// thousands of samples is compared after every user action.
std::string ContentText(std::string_view text)
{
    std::string content;
    content.reserve(text.size());
    std::string_view section;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        if (line.starts_with('[')) {
            section = line.substr(1, line.find(']') == std::string_view::npos ? 0 : line.find(']') - 1);
        } else if (const std::size_t equals = line.find('=');
                   equals != std::string_view::npos && IsViewKey(section, line.substr(0, equals))) {
            continue;
        }
        content += line;
    }
    return content;
}

// A load makes every sample unselected; the samples come back in the order the document
// numbers them (track by track, by start), so their selection can be read back in that order.
void RestoreSelection(const TVxIniFile& document, TVxArranger& arranger)
{
    std::int64_t number = 0;
    for (int t = 0; t < arranger.NumTracks(); ++t) {
        TVxWavePanel& track = arranger.Track(t);
        for (std::int32_t i = 0; i < track.SampleCount(); ++i)
            track.Sample(i).SetSelected(document.ReadBool(ProjectSampleSection(++number), "Selected", false));
    }
}

} // namespace

TArrangerHistory::TArrangerHistory(std::size_t maxSteps)
    : m_maxSteps(maxSteps == 0 ? 1 : maxSteps)
{
}

TArrangerHistory::TState TArrangerHistory::Capture(const TVxArranger& arranger)
{
    // Only the arrangement counts: the window's settings travel with the project file but are
    // not part of what an undo takes back.
    std::string text = ProjectDocument(arranger, TVxProjectSettings {}).ToText();
    std::string content = ContentText(text);
    return { std::move(text), std::move(content) };
}

void TArrangerHistory::Reset(const TVxArranger& arranger)
{
    m_undo.clear();
    m_redo.clear();
    m_current = Capture(arranger);
    m_savedContent = m_current.content;
}

void TArrangerHistory::Absorb(const TVxArranger& arranger)
{
    const bool saved = !Modified();
    m_current = Capture(arranger);
    if (saved)
        m_savedContent = m_current.content;
}

void TArrangerHistory::MarkSaved(const TVxArranger& arranger)
{
    Commit(arranger);
    m_savedContent = m_current.content;
}

void TArrangerHistory::Push(std::deque<std::string>& steps, std::string text)
{
    if (steps.size() == m_maxSteps)
        steps.pop_front();
    steps.push_back(std::move(text));
}

bool TArrangerHistory::Commit(const TVxArranger& arranger)
{
    TState now = Capture(arranger);
    if (now.content == m_current.content) {
        m_current = std::move(now);
        return false;
    }
    Push(m_undo, std::exchange(m_current, std::move(now)).text);
    m_redo.clear();
    return true;
}

void TArrangerHistory::Restore(
    TVxArranger& arranger, const std::string& text, const std::string& projectFolder)
{
    const TViewState view = TViewState::Of(arranger);
    TVxProjectSettings ignored;
    const TVxIniFile document = TVxIniFile::FromText(text);
    LoadProjectDocument(document, projectFolder, "undo", arranger, ignored);
    RestoreSelection(document, arranger);
    view.ApplyTo(arranger);
    m_current = Capture(arranger);
}

bool TArrangerHistory::Undo(TVxArranger& arranger, const std::string& projectFolder)
{
    Commit(arranger);
    if (m_undo.empty())
        return false;
    Step(m_undo, m_redo, arranger, projectFolder);
    return true;
}

bool TArrangerHistory::Redo(TVxArranger& arranger, const std::string& projectFolder)
{
    if (Commit(arranger) || m_redo.empty())
        return false;
    Step(m_redo, m_undo, arranger, projectFolder);
    return true;
}

void TArrangerHistory::Step(std::deque<std::string>& from, std::deque<std::string>& to, TVxArranger& arranger,
    const std::string& projectFolder)
{
    std::string text = std::move(from.back());
    from.pop_back();
    Push(to, m_current.text);
    Restore(arranger, text, projectFolder);
}

} // namespace vx
