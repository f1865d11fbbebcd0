#pragma once
// What the verbs that read a source share: the range of a project to render or play (--from/--to
// or a Merge command's range), and opening a wave, MPEG or region file with a range of its frames.

#include "engine/VxRender.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vx {
class TVxArranger;
class TVxWave;
struct TVxSourceWave;
} // namespace vx

namespace vx::cli {

/// A failure that ends a verb with one line on standard error.
struct TCliError {
    std::string message;
};

/// The frames --from and --to name, when given.
struct TCliRange {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
};

/// Loads `project` into `arranger` (warning of samples that will not be heard) and gives the frames
/// of its time line that `work` ("render", "play") covers: --from and --to where given, else the
/// range of the Merge command `mode`. Prints why and returns nothing when the project cannot be
/// loaded, for a range that does not run forward from frame 0, or when no sample plays.
std::optional<TVxFrameRange> LoadProjectRange(const std::string& project, TVxArranger& arranger,
    TVxMergeMode mode, const TCliRange& range, const std::string& work);

/// Opens a wave the codec layer reads, an MPEG audio file or a region file. TCliError when it is
/// missing, unreadable, or its audio cannot be decoded.
std::unique_ptr<TVxSourceWave> OpenCliSource(const std::string& path);

/// Narrows the wave's span to the range (frames of the wave counted from the span's start; frames
/// inside cut regions count too, so a range means the same with or without cuts); the whole span
/// without one. TCliError for a range outside the span.
void ApplyWaveRange(TVxWave& wave, const TCliRange& range);

} // namespace vx::cli
