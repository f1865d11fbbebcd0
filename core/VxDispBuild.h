#pragma once
// Building a wave's peak display data file (the display data cache: VxDispData.h; the file
// layout: VxDispFormat.h).
//
// The audio is read once, in large blocks, through a private copy of the wave made by its
// NewOfSameKind and Assign, so that compressed and MPEG files are read as the decoded PCM the
// wave itself delivers. The copy reads the whole data without cuts, fades, volume curve or any
// other shaping: the display data describes the file, which any number of waves may share. Every
// finest block is reduced with FindPCMMinMax and the coarser levels are reduced from it on the
// fly, pair by pair, so the file is written front to back in one pass of large writes. The file
// is written under a temporary name beside its target, the header last, and renamed over the
// target only when complete.

#include "core/VxDispFormat.h"
#include "core/VxWave.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx {

// ---- building ------------------------------------------------------------------------------------

/// Progress of a build: `percent` 0 .. 100, called on the building thread each time the completed
/// percentage changes; setting `cancel` ends the build. `sender` is the wave being described.
using TVxGenerateEvent = std::function<void(const TVxWave& sender, int percent, bool& cancel)>;

enum class TVxGenerateResult {
    AlreadyValid, ///< EnsureDisplayData found a valid file and did nothing
    Built, ///< a new file was written
    Cancelled, ///< the progress callback cancelled; no valid file is left behind
};

struct TVxGenerateOutcome {
    TVxGenerateResult result = TVxGenerateResult::Cancelled;
    /// The display data file (Built, AlreadyValid); empty after Cancelled.
    std::string fileName;
    /// Largest absolute value seen per channel, left in the upper 16 bits and right in the lower
    /// (mono: both halves the same); only set by a build.
    std::uint32_t peakLevels = 0;
};

/// Builds the display data of `wave` (a wave that holds data and delivers processable PCM) and
/// returns where it was written. An existing file that is not valid is deleted first; a valid one
/// is kept until the new one replaces it. Open display data files of the wave are closed (their
/// registrations stay and open the new file when next read). The audio is read through
/// wave.NewOfSameKind(). EVxDispDataError "Unable to create Display Data" when the wave cannot be
/// described, read or the file cannot be written; the temporary file is removed.
TVxGenerateOutcome GenerateDisplayData(const TVxWave& wave, const TVxGenerateEvent& onProgress = {});
/// Returns AlreadyValid with the file when `wave`'s display data is valid, else builds it.
TVxGenerateOutcome EnsureDisplayData(const TVxWave& wave, const TVxGenerateEvent& onProgress = {});

} // namespace vx
