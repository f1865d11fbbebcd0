/*
 * Builds the key tables of the project file, which pair each key with a getter for saving and a
 * setter for loading. The tables cover the arrangement, its settings, tracks, samples and windows.
 * Small helpers supply section names, clamp buffer counts, map sample rates, read and write fade
 * curves, and handle marker lists. Each table is built once, on first call, in a function-local
 * static and returned by reference, and its rows are chained in the order loading applies them.
 * Custom rows write and read a list's count key together with its entries. Setters filter stored
 * values the arranger must not take as they are.
 */
#include "app/ProjectKeys.h"

#include "arranger/VxMrkIni.h"
#include "core/VxPointList.h"
#include "core/VxRecordList.h"
#include "core/VxUtils.h"

#include <algorithm>
#include <vector>

namespace vx {
namespace {

/// Below this a stored buffer count is ignored (the devices and ring buffers ignore it too).
constexpr std::int32_t kMinBuffers = 2;

/// A stored buffer count: below kMinBuffers the current count stays, above `max` it is held there.
std::int32_t BufferCount(std::int32_t stored, std::int32_t current, std::int32_t max)
{
    // With max 16: a stored 1 keeps the current count, a stored 8 gives 8, and a stored 40 is held
    // at 16.
    if (stored < kMinBuffers)
        return current;
    return std::min(stored, max);
}

void ApplySampleRate(TVxArranger& arranger, std::int32_t hertz)
{
    // Only these three rates have an enum value. A file holding, say, 48000 leaves the arranger's
    // current rate in place.
    switch (hertz) {
    case 11025:
        arranger.SetSampleRate(TVxSampleRate::sr11025);
        break;
    case 22050:
        arranger.SetSampleRate(TVxSampleRate::sr22050);
        break;
    case 44100:
        arranger.SetSampleRate(TVxSampleRate::sr44100);
        break;
    default:
        break; // any other rate leaves the arranger's as it is
    }
}

/// Reads a fade curve of `count` points (fewer than two: nothing) as the fade list's Add takes
/// points one after the other in file order: kept sorted by position, and a point at a position
/// that already has one refused. Done in O(n log n) whatever the order of the file.
void ReadCurve(const TVxIniFile& document, std::string_view section, std::string_view prefix,
    std::int32_t count, TVxFadeList& curve)
{
    // A count of 0 or 1 returns before Clear, so the curve keeps the points it already had.
    if (count < 2)
        return;
    TVxFadeList read;
    ReadFadePoints(document, section, prefix, count, read);
    // The points are copied out because the fade list itself is not sorted in place here.
    std::vector<TVxFadePoint> points(read.Items().begin(), read.Items().end());
    const auto byPosition
        = [](const TVxFadePoint& a, const TVxFadePoint& b) { return a.position < b.position; };
    // stable_sort keeps equal positions in file order, so the unique below keeps the first of
    // them, as Add would. For example, file positions 5(a), 2, 5(b) sort to 2, 5(a), 5(b) and end
    // as 2, 5(a).
    std::stable_sort(points.begin(), points.end(), byPosition);
    const auto samePosition
        = [](const TVxFadePoint& a, const TVxFadePoint& b) { return a.position == b.position; };
    points.erase(std::unique(points.begin(), points.end(), samePosition), points.end());
    const TVxUpdateBatch update(curve);
    curve.Clear();
    // Append rather than Add: the points are already sorted and free of duplicates.
    for (const TVxFadePoint& point : points)
        curve.Append(point);
}

void WriteCurve(TVxIniFile& document, std::string_view section, std::string_view countKey,
    std::string_view prefix, const TVxFadeList& curve)
{
    // The count is written even for an empty curve, so such a curve writes 0.
    document.WriteInteger(section, countKey, curve.Count());
    WriteFadePoints(document, section, prefix, curve);
}

/// A list section's count key and its entries are written only for a list that holds something.
void WriteMarkerList(TVxIniFile& document, std::string_view section, std::string_view countKey,
    std::string_view prefix, const TVxMarkerList& markers)
{
    document.WriteInteger(section, countKey, markers.Count());
    WriteMarkerSections(document, prefix, markers);
}

void ReadMarkerList(const TVxIniFile& document, std::string_view section, std::string_view countKey,
    std::string_view prefix, TVxMarkerList& markers)
{
    // Clear runs before reading, so a missing count (read as 0) leaves the list empty rather than
    // keeping the previous project's markers.
    const TVxMarkerList::ScopedUpdate update(markers);
    markers.Clear();
    ReadMarkerSections(document, prefix, document.ReadInteger(section, countKey, 0), markers);
}

using TProjectKeys = TVxKeyTable<TVxProjectView, TVxProjectEdit>;
using TSampleKeys = TVxKeyTable<TVxSampleView, TVxSampleEdit>;

} // namespace

// Index 0 gives "Track_0".
std::string ProjectTrackSection(int index)
{
    return "Track_" + std::to_string(index);
}

std::string ProjectSampleSection(std::int64_t number)
{
    return "Sample_" + std::to_string(number);
}

// "Sample_3" gives "Sample_3_Marker_".
std::string ProjectSampleMarkerPrefix(std::string_view sampleSection)
{
    return std::string(sampleSection) + "_Marker_";
}

const TProjectKeys& ProjectGeneralKeys()
{
    using View = TVxProjectView;
    using Edit = TVxProjectEdit;
    // Row order matters on load: RangeMaxX comes before DispMinX and DispMaxX, and NumTracks
    // before DispMinY and DispMaxY. The last argument of an OptionalInteger row is used on save
    // for an unset value. For example, with 8 tracks and no view set, a save writes DispMinY 0 and
    // DispMaxY 7.
    static const auto table
        = TProjectKeys()
              .Integer(
                  "StatusClientSize", [](const View& p) { return p.settings.StatusClientSize; },
                  [](Edit& p, std::int32_t v) { p.settings.StatusClientSize = v; })
              .Integer(
                  "MasterVolume", [](const View& p) { return p.arranger.MasterVolume(); },
                  [](Edit& p, std::int32_t v) { p.arranger.SetMasterVolume(v); })
              .Integer(
                  "MasterPanning", [](const View& p) { return p.arranger.MasterPanning(); },
                  [](Edit& p, std::int32_t v) { p.arranger.SetMasterPanning(v); })
              .Boolean(
                  "EditMode", [](const View& p) { return p.arranger.EditMode(); },
                  [](Edit& p, bool v) { p.arranger.SetEditMode(v); })
              .Boolean(
                  "LoopMarkers", [](const View& p) { return p.arranger.LoopMarkers(); },
                  [](Edit& p, bool v) { p.arranger.SetLoopMarkers(v); })
              .Boolean(
                  "Spikes", [](const View& p) { return p.arranger.Spikes(); },
                  [](Edit& p, bool v) { p.arranger.SetSpikes(v); })
              .Boolean(
                  "Alpin", [](const View& p) { return p.arranger.Alpin(); },
                  [](Edit& p, bool v) { p.arranger.SetAlpin(v); })
              .Boolean(
                  "DrawGrid", [](const View& p) { return p.arranger.DrawGridX(); },
                  [](Edit& p, bool v) { p.arranger.SetDrawGridX(v); })
              .Integer(
                  "SnapRange", [](const View& p) { return p.arranger.SnapRange(); },
                  [](Edit& p, std::int32_t v) { p.arranger.SetSnapRange(v); })
              .Boolean(
                  "SnapToGrid", [](const View& p) { return p.arranger.SnapToGrid(); },
                  [](Edit& p, bool v) { p.arranger.SetSnapToGrid(v); })
              .Boolean(
                  "SnapToMarker", [](const View& p) { return p.arranger.SnapToMarker(); },
                  [](Edit& p, bool v) { p.arranger.SetSnapToMarker(v); })
              .Boolean(
                  "SnapToSample", [](const View& p) { return p.arranger.SnapToSample(); },
                  [](Edit& p, bool v) { p.arranger.SetSnapToSample(v); })
              .Integer(
                  "RangeMaxX", [](const View& p) { return p.arranger.RangeMaxX(); },
                  [](Edit& p, std::int32_t v) { p.arranger.SetRangeMaxX(v); })
              // The visible range belongs to the view: a load takes only what the file holds, and
              // a save writes a range the view never set as the whole time line and all tracks.
              .OptionalInteger(
                  "DispMinX", [](const View& p) { return p.settings.View.DispMinX; },
                  [](Edit& p, std::optional<std::int32_t> v) { p.settings.View.DispMinX = v; },
                  [](const View&) { return 0; })
              .OptionalInteger(
                  "DispMaxX", [](const View& p) { return p.settings.View.DispMaxX; },
                  [](Edit& p, std::optional<std::int32_t> v) { p.settings.View.DispMaxX = v; },
                  [](const View& p) { return p.arranger.RangeMaxX(); })
              .Integer(
                  "NumTracks", [](const View& p) { return p.arranger.NumTracks(); },
                  [](Edit& p, std::int32_t v) { p.arranger.SetNumTracks(v); })
              .OptionalInteger(
                  "DispMinY", [](const View& p) { return p.settings.View.DispMinY; },
                  [](Edit& p, std::optional<std::int32_t> v) { p.settings.View.DispMinY = v; },
                  [](const View&) { return 0; })
              .OptionalInteger(
                  "DispMaxY", [](const View& p) { return p.settings.View.DispMaxY; },
                  [](Edit& p, std::optional<std::int32_t> v) { p.settings.View.DispMaxY = v; },
                  [](const View& p) { return p.arranger.NumTracks() - 1; });
    // Every call returns the same object, built on the first call.
    return table;
}

const TProjectKeys& ProjectOptionsKeys()
{
    using View = TVxProjectView;
    using Edit = TVxProjectEdit;
    using Limits = TVxProjectOptions;
    // Buffer and cache counts go through BufferCount. SampleRate is written in hertz, defaults to
    // 44100 and is read through ApplySampleRate, so a rate it does not know changes nothing.
    static const auto table
        = TProjectKeys()
              .Integer(
                  "OutDevice", [](const View& p) { return p.settings.Options.OutDevice; },
                  [](Edit& p, std::int32_t v) { p.settings.Options.OutDevice = v; })
              .Integer(
                  "OutBuffers", [](const View& p) { return p.settings.Options.OutBuffers; },
                  [](Edit& p, std::int32_t v) {
                      auto& o = p.settings.Options;
                      // A stored 0 keeps the current OutBuffers, and a stored count above
                      // kMaxDeviceBuffers is held at that limit.
                      o.OutBuffers = BufferCount(v, o.OutBuffers, Limits::kMaxDeviceBuffers);
                  })
              .Integer(
                  "OutCache", [](const View& p) { return p.settings.Options.OutCache; },
                  [](Edit& p, std::int32_t v) {
                      auto& o = p.settings.Options;
                      // The same rule as the device buffers, but capped at kMaxCacheBuffers.
                      o.OutCache = BufferCount(v, o.OutCache, Limits::kMaxCacheBuffers);
                  })
              .Integer(
                  "OutBias", [](const View& p) { return p.settings.Options.OutBias; },
                  [](Edit& p, std::int32_t v) { p.settings.Options.OutBias = v; })
              .Boolean(
                  "OutInterpolate", [](const View& p) { return p.settings.Options.OutInterpolate; },
                  [](Edit& p, bool v) { p.settings.Options.OutInterpolate = v; })
              .Integer(
                  "InDevice", [](const View& p) { return p.settings.Options.InDevice; },
                  [](Edit& p, std::int32_t v) { p.settings.Options.InDevice = v; })
              .Integer(
                  "InBuffers", [](const View& p) { return p.settings.Options.InBuffers; },
                  [](Edit& p, std::int32_t v) {
                      auto& o = p.settings.Options;
                      // The input counts follow the same limits as the output counts.
                      o.InBuffers = BufferCount(v, o.InBuffers, Limits::kMaxDeviceBuffers);
                  })
              .Integer(
                  "InCache", [](const View& p) { return p.settings.Options.InCache; },
                  [](Edit& p, std::int32_t v) {
                      auto& o = p.settings.Options;
                      o.InCache = BufferCount(v, o.InCache, Limits::kMaxCacheBuffers);
                  })
              .Integer(
                  "InBias", [](const View& p) { return p.settings.Options.InBias; },
                  [](Edit& p, std::int32_t v) { p.settings.Options.InBias = v; })
              .Boolean(
                  "InInterpolate", [](const View& p) { return p.settings.Options.InInterpolate; },
                  [](Edit& p, bool v) { p.settings.Options.InInterpolate = v; })
              .Boolean(
                  "Looping", [](const View& p) { return p.settings.Options.Looping; },
                  [](Edit& p, bool v) { p.settings.Options.Looping = v; })
              .Integer(
                  "SampleRate", [](const View& p) { return SampleRateToHz(p.arranger.SampleRate()); },
                  [](Edit& p, std::int32_t v) { ApplySampleRate(p.arranger, v); }, 44100);
    return table;
}

const TVxKeyTable<TVxWindowSettings>& ProjectWindowKeys(bool withSize)
{
    using Window = TVxWindowSettings;
    // Each call builds a fresh table, so `position` and `sized` each start from their own copy of
    // the three shared rows. Visible defaults to false.
    const auto positioned = [] {
        return TVxKeyTable<Window>()
            .Boolean(
                "Visible", [](const Window& w) { return w.Visible; },
                [](Window& w, bool v) { w.Visible = v; }, false)
            .Integer(
                "Left", [](const Window& w) { return w.Left; }, [](Window& w, std::int32_t v) { w.Left = v; })
            .Integer(
                "Top", [](const Window& w) { return w.Top; }, [](Window& w, std::int32_t v) { w.Top = v; });
    };
    // Both statics are built on the first call, whichever `withSize` asks for.
    static const auto position = positioned();
    static const auto sized = positioned()
                                  .Integer(
                                      "Width", [](const Window& w) { return w.Width; },
                                      [](Window& w, std::int32_t v) { w.Width = v; })
                                  .Integer(
                                      "Height", [](const Window& w) { return w.Height; },
                                      [](Window& w, std::int32_t v) { w.Height = v; })
                                  .Custom(
                                      "Text",
                                      // Only a window with text writes the key: projects without
                                      // notes stay as they were.
                                      [](TVxIniFile& document, std::string_view section, const Window& w) {
                                          if (!w.Text.empty())
                                              document.WriteText(section, "Text", w.Text);
                                      },
                                      [](const TVxIniFile& document, std::string_view section, Window& w) {
                                          // A missing key reads as empty text, so a project
                                          // without notes clears any text left from before.
                                          w.Text = document.ReadText(section, "Text", "");
                                      });
    // MarkerForm and TrackMixer take the table without size; CommentsForm takes the one with size
    // and text.
    return withSize ? sized : position;
}

const TVxKeyTable<TVxArranger>& ProjectMarkerKeys()
{
    // Locator and the A and B markers are set before the marker list is read.
    static const auto table
        = TVxKeyTable<TVxArranger>()
              .Integer(
                  "Locator", [](const TVxArranger& a) { return a.Locator(); },
                  [](TVxArranger& a, std::int32_t v) { a.SetLocator(v); })
              .Integer(
                  "MarkerA", [](const TVxArranger& a) { return a.MarkerA(); },
                  [](TVxArranger& a, std::int32_t v) { a.SetMarkerA(v); })
              .Integer(
                  "MarkerB", [](const TVxArranger& a) { return a.MarkerB(); },
                  [](TVxArranger& a, std::int32_t v) { a.SetMarkerB(v); })
              .Custom(
                  "NumMarkers",
                  [](TVxIniFile& document, std::string_view section, const TVxArranger& a) {
                      // The arranger's list writes its count even when it is empty; the sample
                      // rows below skip empty lists.
                      WriteMarkerList(document, section, "NumMarkers", kProjectMarkerPrefix, a.Markers());
                  },
                  [](const TVxIniFile& document, std::string_view section, TVxArranger& a) {
                      // A missing NumMarkers reads as 0, and ReadMarkerList then leaves the
                      // arranger with no markers.
                      ReadMarkerList(document, section, "NumMarkers", kProjectMarkerPrefix, a.Markers());
                  });
    return table;
}

const TVxKeyTable<TVxTrackView, TVxTrackEdit>& ProjectTrackKeys()
{
    using View = TVxTrackView;
    using Edit = TVxTrackEdit;
    // Mute and solo are restored as stored, switch by switch: the rules that tie the tracks together
    // belong to the user's clicks, and replaying them track by track could change what was saved.
    static const auto table
        = TVxKeyTable<View, Edit>()
              .Text(
                  "Title", [](const View& t) { return t.arranger.TrackTitle(t.index); },
                  [](Edit& t, std::string v) { t.arranger.SetTrackTitle(t.index, std::move(v)); })
              .Integer(
                  "Volume", [](const View& t) { return t.arranger.TrackVolume(t.index); },
                  [](Edit& t, std::int32_t v) { t.arranger.SetTrackVolume(t.index, v); })
              .Integer(
                  "Panning", [](const View& t) { return t.arranger.TrackPanning(t.index); },
                  [](Edit& t, std::int32_t v) { t.arranger.SetTrackPanning(t.index, v); })
              .Boolean(
                  "WaveForm", [](const View& t) { return t.arranger.TrackWaveForm(t.index); },
                  [](Edit& t, bool v) { t.arranger.SetTrackWaveForm(t.index, v); })
              .Boolean(
                  "VolumeCurve", [](const View& t) { return t.arranger.TrackVolumeCurve(t.index); },
                  [](Edit& t, bool v) { t.arranger.SetTrackVolumeCurve(t.index, v); })
              .Boolean(
                  "Muted", [](const View& t) { return t.arranger.Track(t.index).Muted(); },
                  [](Edit& t, bool v) { t.arranger.Track(t.index).SetMuted(v); })
              .Boolean(
                  "Solo", [](const View& t) { return t.arranger.Track(t.index).Solo(); },
                  [](Edit& t, bool v) { t.arranger.Track(t.index).SetSolo(v); });
    // Mute and solo rows come last, so the other track values are applied before them.
    return table;
}

namespace {

/// The sample's lists: volume curve, loop fades, cuts and markers, each with its count key. Empty
/// cut and marker lists are not written (a missing count reads as 0), nor loop fades the sample
/// lays out by itself: what a file holds is what the user set.
void AddSampleLists(TSampleKeys& table)
{
    using View = TVxSampleView;
    using Edit = TVxSampleEdit;
    // ProjectSampleKeys adds these rows before the values, so a load reads the lists before the
    // sample's own values.
    table
        .Custom(
            "NumFades",
            [](TVxIniFile& document, std::string_view section, const View& s) {
                // The envelope is always written, so an empty one stores NumFades 0.
                WriteCurve(document, section, "NumFades", "Fades", s.sample.EnvelopeList());
            },
            [](const TVxIniFile& document, std::string_view section, Edit& s) {
                // Fewer than two stored points leave the envelope as it was.
                ReadCurve(document, section, "Fades", document.ReadInteger(section, "NumFades", 0),
                    s.sample.EnvelopeList());
            })
        .Custom(
            "NumLoopFades",
            [](TVxIniFile& document, std::string_view section, const View& s) {
                // A null result writes no loop-fade keys at all.
                if (const TVxFadeList* fades = s.sample.UserLoopFades())
                    WriteCurve(document, section, "NumLoopFades", "LFades", *fades);
            },
            [](const TVxIniFile& document, std::string_view section, Edit& s) {
                // The loop fades are read into the edit object, not into the sample.
                ReadCurve(document, section, "LFades", document.ReadInteger(section, "NumLoopFades", 0),
                    s.loopFades);
            })
        .Custom(
            "NumCuts",
            [](TVxIniFile& document, std::string_view section, const View& s) {
                // An empty cut list writes neither the count nor any entries.
                if (s.sample.Cuts().Count() == 0)
                    return;
                document.WriteInteger(section, "NumCuts", s.sample.Cuts().Count());
                WriteCuts(document, section, "Cuts", s.sample.Cuts());
            },
            [](const TVxIniFile& document, std::string_view section, Edit& s) {
                const std::int32_t count = document.ReadInteger(section, "NumCuts", 0);
                // A zero, negative or missing count leaves the sample's cuts unchanged.
                if (count <= 0)
                    return;
                TVxCutList read;
                // The cuts are read into a separate list, so if ReadCuts throws, the sample's cuts
                // have not been touched yet.
                ReadCuts(document, section, "Cuts", count, read);
                // One change of the sample's list: its play list is rebuilt once.
                s.sample.Cuts().Assign(read);
            })
        .Custom(
            "NumMarkers",
            [](TVxIniFile& document, std::string_view section, const View& s) {
                // Only a non-empty marker list is written, with marker sections named after this
                // sample's section.
                if (s.sample.Markers().Count() > 0)
                    WriteMarkerList(document, section, "NumMarkers", ProjectSampleMarkerPrefix(section),
                        s.sample.Markers());
            },
            [](const TVxIniFile& document, std::string_view section, Edit& s) {
                // Without a positive count the sample's markers are left as they are, not cleared.
                if (document.ReadInteger(section, "NumMarkers", 0) > 0)
                    ReadMarkerList(document, section, "NumMarkers", ProjectSampleMarkerPrefix(section),
                        s.sample.Markers());
            });
}

/// The sample's own values, each through its setter in this order (start time before end time,
/// and so on).
void AddSampleValues(TSampleKeys& table)
{
    using View = TVxSampleView;
    using Edit = TVxSampleEdit;
    // TrackNr goes into the edit object (default -1, no track), not into the sample. Looped is set
    // before EndTime, so the EndTime setter sees the loaded value.
    table
        .Text(
            "Title", [](const View& s) { return s.sample.Title(); },
            [](Edit& s, std::string v) { s.sample.SetTitle(std::move(v)); }, "")
        .Boolean(
            "UserTitle", [](const View& s) { return s.sample.UserTitle(); },
            [](Edit& s, bool v) { s.sample.SetUserTitle(v); }, false)
        .Integer(
            "TrackNr", [](const View& s) { return s.trackNr; },
            [](Edit& s, std::int32_t v) { s.trackNr = v; }, -1)
        .Boolean(
            "Looped", [](const View& s) { return s.sample.Looped(); },
            [](Edit& s, bool v) { s.sample.SetLooped(v); })
        .Integer(
            "StartTime", [](const View& s) { return s.sample.StartTime(); },
            [](Edit& s, std::int32_t v) { s.sample.SetStartTime(v); })
        .Integer(
            "StartPos", [](const View& s) { return s.sample.StartPos(); },
            [](Edit& s, std::int32_t v) { s.sample.SetStartPos(v); })
        .Integer(
            "EndPos", [](const View& s) { return s.sample.EndPos(); },
            [](Edit& s, std::int32_t v) { s.sample.SetEndPos(v); })
        // An unlooped sample ends where its play list ends: the stored end time follows from the
        // positions and cuts and must not move EndPos (files that counted the cut frames in it
        // would otherwise play audio that was cut away).
        .Integer(
            "EndTime", [](const View& s) { return s.sample.EndTime(); },
            [](Edit& s, std::int32_t v) {
                // Looped was applied earlier in the table, so this test uses the value from the
                // file, not the sample's previous one.
                if (s.sample.Looped() || s.sample.IsMissing())
                    s.sample.SetEndTime(v);
            })
        .Integer(
            "FadeInTime", [](const View& s) { return s.sample.FadeInTime(); },
            [](Edit& s, std::int32_t v) { s.sample.SetFadeInTime(v); })
        .Integer(
            "FadeOutTime", [](const View& s) { return s.sample.FadeOutTime(); },
            [](Edit& s, std::int32_t v) { s.sample.SetFadeOutTime(v); })
        .Integer(
            "GroupIndex", [](const View& s) { return s.sample.GroupIndex(); },
            [](Edit& s, std::int32_t v) { s.sample.SetGroupIndex(static_cast<std::uint16_t>(v)); }, 0)
        .Integer(
            "Volume", [](const View& s) { return s.sample.Volume(); },
            [](Edit& s, std::int32_t v) { s.sample.SetVolume(v); })
        .Integer(
            "Panning", [](const View& s) { return s.sample.Panning(); },
            [](Edit& s, std::int32_t v) { s.sample.SetPanning(v); })
        .Boolean(
            "Muted", [](const View& s) { return s.sample.Muted(); },
            [](Edit& s, bool v) { s.sample.SetMuted(v); })
        .Boolean(
            "Selected", [](const View& s) { return s.sample.Selected(); },
            [](Edit& s, bool v) { s.sample.SetSelected(v); })
        .Boolean(
            "Freezed", [](const View& s) { return s.sample.Freezed(); },
            [](Edit& s, bool v) { s.sample.SetFreezed(v); })
        // A wave form that waits for its display data is still wanted.
        .Boolean(
            "WaveForm", [](const View& s) { return s.sample.WaveForm() || s.sample.DisplayDataPending(); },
            [](Edit& s, bool v) { s.sample.SetWaveForm(v); });
}

} // namespace

// The lists are added before the values, so on load the lists come first.
const TSampleKeys& ProjectSampleKeys()
{
    // The lambda is run at once, so the table is built on the first call and only then.
    static const TSampleKeys table = [] {
        TSampleKeys keys;
        AddSampleLists(keys);
        AddSampleValues(keys);
        return keys;
    }();
    return table;
}

} // namespace vx
