#pragma once
// The key tables of the project file (VxIniKeys.h): for every section, each key with how the saved
// value comes from the arrangement and where a loaded one goes, and its default. Saving and loading
// both run through these tables (LoadSave.cpp), so a key cannot be written and then forgotten on
// reading. The order of the rows is the order in which loading applies the keys.
//
// Left outside the tables, as the file's frame rather than values of the arrangement: "Validate"
// and "Version" (checked before anything is read), "NumSamples" (the count of the sample sections)
// and a sample's "FileName" and "DataFile" (the file is looked for and opened before its section is
// read; the display data name is derived from the wave, never taken from the file).
//
// Threads: the main thread, like the arrangement.

#include "app/LoadSave.h"
#include "core/VxFade.h"
#include "core/VxIniKeys.h"

#include <string>
#include <string_view>

namespace vx {

inline constexpr std::string_view kProjectGeneral = "General";
inline constexpr std::string_view kProjectOptions = "Options";
inline constexpr std::string_view kProjectCommentsForm = "CommentsForm";
inline constexpr std::string_view kProjectMarkerForm = "MarkerForm";
inline constexpr std::string_view kProjectTrackMixer = "TrackMixer";
inline constexpr std::string_view kProjectMarkers = "Markers";
/// The arranger's marker sections: "Marker_0", "Marker_1", ...
inline constexpr std::string_view kProjectMarkerPrefix = "Marker_";

/// "Track_" and the track's index from 0.
std::string ProjectTrackSection(int index);
/// "Sample_" and the sample's number from 1.
std::string ProjectSampleSection(std::int64_t number);
/// The prefix of a sample's marker sections: its section and "_Marker_".
std::string ProjectSampleMarkerPrefix(std::string_view sampleSection);

/// The arrangement as a save reads it.
struct TVxProjectView {
    const TVxArranger& arranger;
    const TVxProjectSettings& settings;
};

/// The arrangement as a load changes it.
struct TVxProjectEdit {
    TVxArranger& arranger;
    TVxProjectSettings& settings;

    operator TVxProjectView() const { return { arranger, settings }; }
};

/// Track `index` of the arrangement.
struct TVxTrackView {
    const TVxArranger& arranger;
    int index;
};
struct TVxTrackEdit {
    TVxArranger& arranger;
    int index;

    operator TVxTrackView() const { return { arranger, index }; }
};

/// A sample with the track it lies on (-1 for none).
struct TVxSampleView {
    const TVxSample& sample;
    int trackNr;
};
/// A sample being loaded: the track it is to go on, and its loop fades, which are given to the
/// sample after all its other keys.
struct TVxSampleEdit {
    explicit TVxSampleEdit(TVxSample& edited)
        : sample(edited)
    {
    }

    TVxSample& sample;
    int trackNr = -1;
    TVxFadeList loopFades;

    operator TVxSampleView() const { return { sample, trackNr }; }
};

/// "General" (after "Validate" and "Version", before "NumSamples").
const TVxKeyTable<TVxProjectView, TVxProjectEdit>& ProjectGeneralKeys();
/// "Options"; its "SampleRate" is also read on its own before anything else.
const TVxKeyTable<TVxProjectView, TVxProjectEdit>& ProjectOptionsKeys();
/// "MarkerForm" and "TrackMixer" (position only), "CommentsForm" (`withSize`: also its size and
/// its text, empty when the key is missing).
const TVxKeyTable<TVxWindowSettings>& ProjectWindowKeys(bool withSize);
/// "Markers" with the arranger's marker sections.
const TVxKeyTable<TVxArranger>& ProjectMarkerKeys();
/// "Track_i".
const TVxKeyTable<TVxTrackView, TVxTrackEdit>& ProjectTrackKeys();
/// "Sample_n" (after "FileName" and "DataFile"), with the sample's marker sections. Point lists
/// raise EVxPointListError for a malformed number.
const TVxKeyTable<TVxSampleView, TVxSampleEdit>& ProjectSampleKeys();

} // namespace vx
