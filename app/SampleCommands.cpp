/*
 * Provides commands on the arranger's samples: choosing the samples a command acts on, grouping,
 * the removal question, splitting at the locator, placement between neighbours, settling a sample
 * after an edit, applying edited properties and listing samples. ForEachSample and Selected walk
 * all tracks in order and keep the arranger's constness, so one traversal serves both const and
 * mutable callers. The split helpers move a sample's start or end and then drop the cuts that fall
 * outside its new range. Group index 0 means "no group" throughout.
 */
#include "app/SampleCommands.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

namespace vx {

namespace {

/// Visits every sample in track order; `Arranger` is const or not, and so are the samples.
template <class Arranger, class Visit> void ForEachSample(Arranger& arranger, Visit visit)
{
    for (int t = 0; t < arranger.NumTracks(); ++t) {
        auto& track = arranger.Track(t);
        for (std::int32_t i = 0; i < track.SampleCount(); ++i)
            visit(track.Sample(i));
    }
}

/// The selected samples in track order, as pointers of the arranger's constness.
template <class Arranger> auto Selected(Arranger& arranger)
{
    // The element type is a pointer to what Sample returns, so a const arranger yields const
    // pointers.
    std::vector<decltype(&arranger.Track(0).Sample(0))> samples;
    ForEachSample(arranger, [&samples](auto& sample) {
        if (sample.Selected())
            samples.push_back(&sample);
    });
    return samples;
}

/// Keeps the cuts of `sample` that lie in its range: the part of a split gives up the others to
/// its partner.
void DropCutsOutsideRange(TVxSample& sample)
{
    TVxCutList& cuts = sample.Cuts();
    const TVxUpdateBatch batch(cuts);
    // Walks backward, so Delete does not shift the cuts still to be visited.
    for (std::int32_t i = cuts.Count() - 1; i >= 0; --i) {
        const TVxCutSegment& cut = cuts.Item(i);
        // A cut stays if it overlaps the sample's frames. Example: frames 100 to 200: a cut ending
        // at 99 is dropped, and one from 190 to 250 stays.
        if (cut.Last() < sample.StartFrame() || cut.start >= sample.EndFrame())
            cuts.Delete(i);
    }
}

/// The sample starts `delta` play-list frames later, its end staying where it is.
void MoveStartInto(TVxSample& sample, std::int32_t delta, std::int32_t fadeIn)
{
    const std::int32_t start = sample.StartTime() + delta;
    // The fade-out may not lie before the new start.
    const std::int32_t fadeOut = std::max(sample.FadeOutTime(), start);
    // The frame lies inside the wave, whose frames count in 32 bits.
    const auto frame = static_cast<std::int32_t>(sample.ShiftedStartFrame(delta));
    sample.SetStartPos(sample.SamplesToTimeFormat(frame));
    // The end is passed as -1 and stays; the fade-in is kept no earlier than the new start.
    sample.SetTimes(start, std::max(fadeIn, start), -1, fadeOut);
}

/// The sample ends at `locator`.
void CutBackEnd(TVxSample& sample, std::int32_t locator, std::int32_t fadeOut)
{
    // The end is set first; the fades are then clamped to it. Example: end 1000, fade-out at 900,
    // cut at 600: the caller passes 900-400=500, and min(500,600) keeps 500.
    sample.SetTimes(-1, -1, locator, -1);
    const std::int32_t end = sample.EndTime();
    sample.SetTimes(-1, std::min(sample.FadeInTime(), end), -1, std::min(fadeOut, end));
}

int TrackIndex(const TVxArranger& arranger, const TVxWavePanel& track)
{
    // Returns NumTracks when the track is not in the arranger.
    int index = 0;
    while (index < arranger.NumTracks() && &arranger.Track(index) != &track)
        ++index;
    return index;
}

void Rename(TVxSample& sample, const std::string& title)
{
    sample.SetTitle(title);
    sample.SetUserTitle(true);
}

} // namespace

std::vector<TVxSample*> AffectedSamples(TVxArranger& arranger, TVxSample* underMouse)
{
    // Two or more selected samples act together; otherwise only the sample under the mouse does,
    // even when one other sample is selected.
    std::vector<TVxSample*> selected = Selected(arranger);
    if (selected.size() >= 2)
        return selected;
    if (underMouse == nullptr)
        return {};
    return { underMouse };
}

void ToggleSamples(TVxArranger& arranger, TVxSample& underMouse, TVxSampleSwitch which)
{
    // Every affected sample gets the inverse of the mouse sample's value, so a mixed selection
    // becomes uniform.
    const bool value = !(underMouse.*which.get)();
    for (TVxSample* sample : AffectedSamples(arranger, &underMouse))
        (sample->*which.set)(value);
}

std::uint16_t FreeGroupIndex(const TVxArranger& arranger)
{
    std::set<std::uint16_t> used;
    ForEachSample(arranger, [&used](const TVxSample& sample) { used.insert(sample.GroupIndex()); });
    // The search starts at 1 because 0 means "no group". Example: used {0,1,3} gives 2.
    std::uint16_t group = 1;
    while (used.count(group) != 0)
        ++group;
    return group;
}

std::uint16_t BuildGroup(TVxArranger& arranger)
{
    const std::vector<TVxSample*> selected = Selected(arranger);
    if (selected.size() < 2)
        return 0;
    const std::uint16_t group = FreeGroupIndex(arranger);
    for (TVxSample* sample : selected)
        sample->SetGroupIndex(group);
    return group;
}

void DissolveGroup(TVxArranger& arranger, std::uint16_t group)
{
    if (group == 0)
        return;
    // A dissolved group's members are also deselected.
    ForEachSample(arranger, [group](TVxSample& sample) {
        if (sample.GroupIndex() == group) {
            sample.SetGroupIndex(0);
            sample.SetSelected(false);
        }
    });
}

std::string RemoveQuestion(const std::vector<const TVxSample*>& samples)
{
    if (samples.empty())
        return {};
    if (samples.size() == 1)
        return "Remove Sample " + samples.front()->Title() + " ?";
    return "Remove " + std::to_string(samples.size()) + " Samples ?";
}

std::vector<const TVxSample*> SelectedSamples(const TVxArranger& arranger)
{
    return Selected(arranger);
}

bool CanSplit(const TVxSample& sample, std::int32_t locator) noexcept
{
    // Both ends are inclusive here; SplitSample refuses the ends themselves as EmptyPart.
    return !sample.Looped() && sample.StartTime() <= locator && locator <= sample.EndTime();
}

TVxSplitOutcome SplitSample(
    TVxArranger& arranger, TVxSample& sample, std::int32_t locator, const TVxSplitRequest& request)
{
    TVxWavePanel* track = sample.Track();
    // Removing both parts is refused.
    if (track == nullptr || !CanSplit(sample, locator) || (request.removeLeft && request.removeRight))
        return TVxSplitOutcome::NotSplittable;
    const std::int32_t left = locator - sample.StartTime();
    // Example: start 1000, locator 1000 gives left 0, so EmptyPart.
    if (left <= 0 || locator >= sample.EndTime())
        return TVxSplitOutcome::EmptyPart;

    if (request.removeLeft) {
        // The fade-in moves with the start. Example: start 1000, fade-in 1100, locator 1500: the
        // new start is 1500 and the fade-in 1600.
        MoveStartInto(sample, left, sample.FadeInTime() + left);
        DropCutsOutsideRange(sample);
        // Only the right part stays, and it takes the new name when the left part was to keep the
        // old one.
        if (request.leftKeepsName)
            Rename(sample, request.newName);
        return TVxSplitOutcome::Done;
    }
    if (request.removeRight) {
        // The fade-out moves by as much as the end does.
        CutBackEnd(sample, locator, sample.FadeOutTime() + (locator - sample.EndTime()));
        DropCutsOutsideRange(sample);
        if (!request.leftKeepsName)
            Rename(sample, request.newName);
        return TVxSplitOutcome::Done;
    }

    // The right part is a copy of the sample that starts at the locator, without a fade-in.
    TVxSample right;
    right.Assign(sample);
    MoveStartInto(right, left, locator);
    DropCutsOutsideRange(right);
    // The left part ends at the locator with its fade-out there, which means no fade-out.
    CutBackEnd(sample, locator, locator);
    DropCutsOutsideRange(sample);
    // The part that keeps the name keeps it as it is: the arranger would number a copy's title.
    if (request.leftKeepsName) {
        Rename(right, request.newName);
    } else {
        Rename(right, sample.Title());
        Rename(sample, request.newName);
    }
    // The copy goes onto the sample's own track.
    arranger.InsertSample(right, TrackIndex(arranger, *track));
    return TVxSplitOutcome::Done;
}

std::int32_t FreeStartTime(const TVxSample& placed, std::int32_t span, std::int32_t wanted) noexcept
{
    std::int64_t lowest = 0;
    // With no track, any start keeps the end within 32 bits.
    std::int64_t highest = std::int64_t { std::numeric_limits<std::int32_t>::max() } - span;
    if (const TVxWavePanel* track = placed.Track()) {
        const std::int32_t index = track->IndexOf(&placed);
        // The samples of a track are ordered by start and never overlap: only the two beside it
        // can be in the way.
        if (index > 0)
            lowest = track->Sample(index - 1).EndTime();
        // The end must stay before the track's range limit and the next sample's start.
        highest = std::int64_t { track->RangeMaxX() } - 1 - span;
        if (index >= 0 && index + 1 < track->SampleCount())
            highest = std::min<std::int64_t>(
                highest, std::int64_t { track->Sample(index + 1).StartTime() } - span);
    }
    if (highest < lowest)
        return placed.StartTime(); // no room to move (cannot happen for a sample that fits)
    // Example: previous end 1000, next start 5000, span 1500 give the range 1000 to 3500; wanted
    // 4000 gives 3500.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, lowest, highest));
}

bool SettleEditedSample(TVxSample& sample, std::int32_t previousLength)
{
    if (sample.Looped()) {
        // A sample with cuts cannot loop and loses the loop; otherwise its loop fades are rebuilt.
        if (sample.Cuts().Count() > 0)
            sample.SetLooped(false);
        else
            sample.MakeDefaultLoopFades();
    }
    bool held = false;
    if (const TVxWavePanel* track = sample.Track()) {
        std::int32_t limit = track->RangeMaxX() - 1;
        if (const std::int32_t next = track->NextSampleStart(sample); next >= 0)
            limit = std::min(limit, next);
        if (sample.EndTime() > limit) {
            // The end is held at the limit, but the sample keeps at least one frame.
            sample.SetEndTime(std::max(limit, sample.StartTime() + 1));
            held = true;
        }
    }
    if (sample.Length() != previousLength)
        sample.SetTimes(-1, sample.StartTime(), -1, sample.EndTime());
    sample.RebuildShaping();
    return held;
}

void ApplySampleProperties(TVxSample& sample, const TVxSample& edited, bool looped)
{
    // Compared before Assign overwrites the title.
    const bool retitled = edited.Title() != sample.Title();
    TVxWavePanel* track = sample.Track();
    // During playback only these properties change; times, cuts and the loop stay as they are.
    if (track && track->InPlayback()) {
        sample.SetTitle(edited.Title());
        sample.SetVolume(edited.Volume());
        sample.SetPanning(edited.Panning());
        sample.SetMuted(edited.Muted());
        sample.SetFreezed(edited.Freezed());
        sample.SetWaveForm(edited.WaveForm());
    } else {
        const std::int32_t oldFrom = sample.StartTime();
        const std::int32_t oldTo = sample.EndTime();
        sample.Assign(edited);
        // The track re-sorts the sample from its old range.
        if (track)
            track->RepositionSample(track->IndexOf(&sample), oldFrom, oldTo);
        // Looping is switched only off, or on when there are no cuts, as in SettleEditedSample;
        // the repositioning covers the larger of the two ends.
        if (looped != sample.Looped() && (!looped || sample.Cuts().Count() == 0)) {
            const std::int32_t before = sample.EndTime();
            sample.SetLooped(looped);
            if (track)
                track->RepositionSample(
                    track->IndexOf(&sample), sample.StartTime(), std::max(before, sample.EndTime()));
        }
    }
    if (retitled)
        sample.SetUserTitle(true);
    sample.SetSelected(true);
}

bool HoldsSample(const TVxArranger& arranger, const TVxSample& sample) noexcept
{
    for (int t = 0; t < arranger.NumTracks(); ++t)
        if (arranger.Track(t).IndexOf(&sample) >= 0)
            return true;
    return false;
}

std::vector<TVxFoundSample> FindSampleList(const TVxArranger& arranger, int track)
{
    // A track out of range lists every track.
    const bool all = track < 0 || track >= arranger.NumTracks();
    std::vector<TVxFoundSample> found;
    for (int t = all ? 0 : track; t < (all ? arranger.NumTracks() : track + 1); ++t) {
        const TVxWavePanel& panel = arranger.Track(t);
        for (std::int32_t i = 0; i < panel.SampleCount(); ++i) {
            char number[16];
            // Numbers are 1-based and padded to three digits: the fourth sample gives "[004] ".
            std::snprintf(number, sizeof number, "[%.3d] ", i + 1);
            found.push_back({ t, i, number + panel.Sample(i).Title() });
        }
    }
    return found;
}

} // namespace vx
