#pragma once
// The sample commands of the main window without the window: which samples a command acts on, the
// toggle rule, groups, the question before removing, and splitting a sample at the locator.
//
// - Which samples: with two or more samples selected a command acts on every selected sample of
//   the arrangement, otherwise on the sample under the mouse.
// - A toggle takes its new value from the sample under the mouse (the opposite of its own) and
//   gives it to every sample it acts on, so that a mixed selection ends up alike.
// - Split works in the sample's play list: the locator is a play-list position, which the cut list
//   maps into the wave. The two parts divide the cuts between them and together play exactly what
//   the sample played. A part of no length is never made.
//
// Threads: the main thread (the arrangement's).

#include "arranger/VxArrang.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

/// The samples a sample command acts on (see above); empty when there are none.
std::vector<TVxSample*> AffectedSamples(TVxArranger& arranger, TVxSample* underMouse);

/// A sample switch such as Muted or Freezed, as the toggle commands use it.
struct TVxSampleSwitch {
    bool (TVxSample::*get)() const noexcept;
    void (TVxSample::*set)(bool) noexcept;
};
inline constexpr TVxSampleSwitch kMutedSwitch { &TVxSample::Muted, &TVxSample::SetMuted };
inline constexpr TVxSampleSwitch kFrozenSwitch { &TVxSample::Freezed, &TVxSample::SetFreezed };
inline constexpr TVxSampleSwitch kWaveFormSwitch { &TVxSample::WaveForm, &TVxSample::SetWaveForm };

/// The toggle rule: every affected sample gets the opposite of `underMouse`'s value.
void ToggleSamples(TVxArranger& arranger, TVxSample& underMouse, TVxSampleSwitch which);

/// The smallest positive group number no sample of the arrangement uses.
std::uint16_t FreeGroupIndex(const TVxArranger& arranger);
/// Gives every selected sample a new group number; needs two or more selected samples. Returns
/// the number, or 0 when nothing was grouped.
std::uint16_t BuildGroup(TVxArranger& arranger);
/// Every sample of group `group` leaves it and is unselected; group 0 is no group (nothing).
void DissolveGroup(TVxArranger& arranger, std::uint16_t group);

/// The question before removing `samples`: "Remove Sample TITLE ?" for one, "Remove N Samples ?"
/// for more; empty for none (nothing is asked then).
std::string RemoveQuestion(const std::vector<const TVxSample*>& samples);
/// Whether `sample` is (still) one of the arrangement's samples.
bool HoldsSample(const TVxArranger& arranger, const TVxSample& sample) noexcept;
/// The selected samples of the arrangement, in track order.
std::vector<const TVxSample*> SelectedSamples(const TVxArranger& arranger);

/// One line of the "Find Sample" list: sample `index` of `track` and the text the list shows.
struct TVxFoundSample {
    int track = -1;
    std::int32_t index = -1;
    std::string text; ///< "[%.3d] %s": the sample's 1-based position on its track and its title
};
/// The samples of `track`, or of every track in track order when `track` is −1 (or outside the
/// tracks), each in order of its start.
std::vector<TVxFoundSample> FindSampleList(const TVxArranger& arranger, int track);

/// The menu's rule: the locator lies within the sample (start ≤ locator ≤ end) and the sample is
/// not looped.
bool CanSplit(const TVxSample& sample, std::int32_t locator) noexcept;

/// What the "Split Sample" dialog asks.
struct TVxSplitRequest {
    /// The side whose radio button is checked keeps the sample's name ("Keep Name"); the other
    /// takes `newName`.
    bool leftKeepsName = true;
    bool removeLeft = false;
    bool removeRight = false;
    std::string newName;
};

enum class TVxSplitOutcome { Done, EmptyPart, NotSplittable };

/// Splits `sample` (on a track of `arranger`) at `locator` as `request` says. Refused, changing
/// nothing, when the sample cannot be split (CanSplit, both parts removed) or a part would have no
/// length.
TVxSplitOutcome SplitSample(
    TVxArranger& arranger, TVxSample& sample, std::int32_t locator, const TVxSplitRequest& request);

/// Where the properties dialog may put a sample `span` frames long in place of `placed` (on its
/// track) when asked for `wanted` (frames): held to the free space between `placed`'s neighbours,
/// so that it starts no earlier than the previous sample ends, ends no later than the next one
/// starts and before the end of the time line. Without a track it is held to 0 only.
std::int32_t FreeStartTime(const TVxSample& placed, std::int32_t span, std::int32_t wanted) noexcept;

/// After the Cutter handed its edits back to `sample` (on its track), whose time-line length was
/// `previousLength` frames: a looped sample with cuts is looped no longer, one without gets its
/// default loop fades again; an end that now runs into the next sample or past the time line is
/// held before it (the span shortens, the wave and its lists stay); when the length changed, the
/// fade-in returns to the start and the fade-out to the end. The new volume curve takes effect.
/// Returns true when the end had to be held back.
bool SettleEditedSample(TVxSample& sample, std::int32_t previousLength);

/// The properties dialog's OK: `sample` takes everything from `edited` (its copy, looped as
/// `sample` is), is put at its new place on its track, then is looped as `looped` says (so that a
/// loop ends before the next sample, as on the track it always does), is selected, and is marked
/// as titled by the user when the title changed. While its track plays, the times, the looping
/// and the file stay as they are and only the values playback follows by itself change (title,
/// volume, panning, mute, freeze, wave form). EVxWaveError when the file cannot be read again.
void ApplySampleProperties(TVxSample& sample, const TVxSample& edited, bool looped);

} // namespace vx
