#pragma once
// Shared pieces of tapedeck-cli: exit statuses, error reporting, cancelling by signal, and the
// progress bar that long work draws on standard error when it is a terminal.

#include "engine/VxAudioDevice.h"

#include <atomic>
#include <string>

namespace vx {
class TVxArranger;
struct TVxProjectLoadResult;
} // namespace vx

namespace vx::cli {

struct TCommonOptions;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

/// The audio driver the command line chose (--driver, whose default comes from
/// TAPEDECK_AUDIO_DRIVER).
TVxDriverKind CliDriverKind(const TCommonOptions& common);

/// Prints "tapedeck-cli: <message>" on standard error.
void PrintError(const std::string& message);

/// Set by SIGINT/SIGTERM once InstallCancelHandler ran; long work polls it as its Cancel button.
std::atomic<bool>& CancelRequested();
void InstallCancelHandler();

/// A wave device's message on one line: its "prefix:\n\rtext" becomes "prefix: text".
std::string DeviceMessageLine(std::string text);

/// Loads the project file `path` into `arranger`, set up first as the program starts (4 tracks, a
/// time line of 10 minutes; a project that leaves out a setting keeps that value). Prints the
/// loader's error, or why the file is no project, and returns false when it cannot be read.
bool LoadCliProject(const std::string& path, TVxArranger& arranger, TVxProjectLoadResult& result);
/// Warns on standard error about samples of a loaded project that will not be heard: those not
/// loaded and those not placed on a track.
void ReportLeftOutSamples(const std::string& path, const TVxProjectLoadResult& result);

/// One line on standard error that is drawn over again (progress, running time, levels), shown
/// only when standard error is a terminal and the command is not quiet. Erases itself when
/// destroyed.
class StatusLine {
public:
    explicit StatusLine(bool quiet);
    ~StatusLine() { Clear(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    bool Enabled() const noexcept { return m_enabled; }
    /// Replaces the line with `text`.
    void Show(const std::string& text);
    /// Takes the line away, so that a message can be printed on a line of its own.
    void Clear();

private:
    bool m_enabled;
    bool m_drawn = false;
};

/// A progress bar on a status line.
class ProgressBar {
public:
    ProgressBar(std::string label, bool quiet);

    /// `percent` 0..100; redraws only when the value changes.
    void Update(int percent);

private:
    std::string m_label;
    StatusLine m_line;
    int m_shown = -1;
};

} // namespace vx::cli
