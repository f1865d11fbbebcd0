/*
 * Resolves the frame range that project commands work on, and opens and trims file sources for the
 * command line. LoadProjectRange loads the project and reports left-out samples, then ProjectRange
 * fills in any missing --from/--to from the merge range of the chosen mode and checks the result.
 * OpenCliSource turns wave, region and ini errors into TCliError and refuses audio that cannot be
 * decoded. ApplyWaveRange narrows an opened wave to the requested frames.
 */
#include "cli/CliSources.h"

#include "app/LoadSave.h"
#include "cli/CliCommon.h"
#include "core/VxEnhWav.h"
#include "core/VxIniFile.h"
#include "core/VxWave.h"
#include "cutter/RegionFile.h"
#include "cutter/RegionWave.h"

#include <limits>

namespace vx::cli {

namespace {

std::optional<TVxFrameRange> ProjectRange(const std::string& project, const TVxArranger& arranger,
    TVxMergeMode mode, const TCliRange& range, const std::string& work)
{
    const TVxFrameRange merged = MergeRange(arranger, mode);
    const std::int64_t from = range.from.value_or(merged.from);
    const std::int64_t to = range.to.value_or(merged.to);
    // TVxFrameRange holds int32 frames, so any bound above this limit is rejected before the casts
    // below.
    constexpr std::int64_t kLast = std::numeric_limits<std::int32_t>::max();
    if (from < 0 || to > kLast || to <= from) {
        // The message depends on whether the user gave a bound: --from 100 --to 100 fails as a bad
        // range, while an empty merge range with no bounds means nothing plays in that mode.
        if (range.from || range.to)
            PrintError("bad range --from " + std::to_string(from) + " --to " + std::to_string(to)
                + ": it must run forward from frame 0 or later");
        else
            PrintError(project + ": nothing to " + work + " (no sample plays in this mode)");
        return std::nullopt;
    }
    return TVxFrameRange { static_cast<std::int32_t>(from), static_cast<std::int32_t>(to) };
}

} // namespace

std::optional<TVxFrameRange> LoadProjectRange(const std::string& project, TVxArranger& arranger,
    TVxMergeMode mode, const TCliRange& range, const std::string& work)
{
    TVxProjectLoadResult loaded;
    if (!LoadCliProject(project, arranger, loaded))
        return std::nullopt;
    ReportLeftOutSamples(project, loaded);
    return ProjectRange(project, arranger, mode, range, work);
}

std::unique_ptr<TVxSourceWave> OpenCliSource(const std::string& path)
{
    // Only wave errors get the path prefixed; region and ini errors pass their own text through.
    if (!WaveFileExists(path))
        throw TCliError { path + ": no such file" };
    std::unique_ptr<TVxSourceWave> source;
    try {
        source = OpenSourceWave(path);
    } catch (const EVxWaveError& error) {
        throw TCliError { path + ": " + error.what() };
    } catch (const EVxRegionError& error) {
        throw TCliError { error.what() };
    } catch (const EVxIniError& error) {
        throw TCliError { error.what() };
    }
    // Audio the codec layer cannot decode is refused: its bytes are not PCM.
    const TVxEnhancedWave& wave = source->Wave;
    if (wave.Decoding() == TVxWaveDecoding::Unreadable)
        throw TCliError { wave.FileName() + ": the format \"" + FormatTagName(*wave.FileFormat()) + "\" (tag "
            + std::to_string(wave.FormatTag()) + ") cannot be decoded" };
    return source;
}

void ApplyWaveRange(TVxWave& wave, const TCliRange& range)
{
    const std::int64_t frames = wave.EndFrame() - wave.StartFrame();
    const std::int64_t from = range.from.value_or(0);
    const std::int64_t to = range.to.value_or(frames);
    const bool explicitRange = range.from || range.to;
    // An empty range is accepted only when no bound was given; with 1000 frames, --from 200 alone
    // gives 200 to 1000.
    if (from < 0 || to > frames || from > to || (explicitRange && from == to))
        throw TCliError { "bad range --from " + std::to_string(from) + " --to " + std::to_string(to)
            + ": the source holds frames 0 to " + std::to_string(frames) };
    const std::int32_t start = wave.StartFrame();
    // The bounds are relative to the wave's current start frame, so with start 500, --from 200 and
    // --to 800 the wave becomes 700 to 1300.
    wave.SetEndPos(static_cast<std::int32_t>(start + to));
    wave.SetStartPos(static_cast<std::int32_t>(start + from));
}

} // namespace vx::cli
