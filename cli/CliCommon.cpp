/*
 * Holds the command line's shared pieces: error lines on standard error, project loading that
 * reports why it failed, flattening of device messages, cancelling by SIGINT/SIGTERM, and a
 * redrawn status line with a progress bar. The signal handlers only set the shared CancelRequested
 * flag, which long work polls. ProgressBar owns a StatusLine and hands each changed bar to its
 * Show, which draws only when the line is enabled.
 */
#include "cli/CliCommon.h"

#include "app/LoadSave.h"
#include "arranger/VxArrang.h"
#include "cli/CliVerbs.h"
#include "core/VxError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <unistd.h>

namespace vx::cli {

namespace {

// Runs as a signal handler, so it does nothing but store to the atomic flag.
void OnCancelSignal(int)
{
    CancelRequested().store(true);
}

} // namespace

TVxDriverKind CliDriverKind(const TCommonOptions& common)
{
    // A driver name that is not recognised falls back to PortAudio.
    return DriverKindFromName(common.driver).value_or(TVxDriverKind::PortAudio);
}

void PrintError(const std::string& message)
{
    std::fprintf(stderr, "tapedeck-cli: %s\n", message.c_str());
}

bool LoadCliProject(const std::string& path, TVxArranger& arranger, TVxProjectLoadResult& result)
{
    // Set before loading so that a project that leaves out these settings keeps them; 600000 ms is
    // 10 minutes.
    arranger.SetNumTracks(4);
    arranger.SetRangeMaxX(arranger.MsToSamples(600000));
    TVxProjectSettings settings;
    try {
        result = LoadProject(path, arranger, settings);
    } catch (const EVxError& error) {
        // Flushing stdout first keeps facts that were already printed ahead of the error when both
        // streams share one output.
        std::fflush(stdout);
        PrintError(path + ": " + error.what());
        return false;
    }
    if (!result.Loaded) {
        std::fflush(stdout);
        // A file that exists is named as not a project; a missing one gets the "no such file"
        // text.
        PrintError(path + ": "
            + (std::filesystem::exists(path) ? "not a Tapedeck project file" : std::strerror(ENOENT)));
        return false;
    }
    return true;
}

std::string DeviceMessageLine(std::string text)
{
    // Each "\n\r" pair becomes one space, and the search resumes at that space, so "wave:\n\rbusy"
    // gives "wave: busy".
    for (std::size_t at = text.find("\n\r"); at != std::string::npos; at = text.find("\n\r", at))
        text.replace(at, 2, " ");
    return text;
}

void ReportLeftOutSamples(const std::string& path, const TVxProjectLoadResult& result)
{
    if (result.SamplesNotLoaded > 0)
        PrintError(path + ": " + UnableToLoadSamplesText(result.SamplesNotLoaded) + "; they are left out");
    if (result.SamplesNotPlaced > 0)
        PrintError(path + ": " + UnableToPlaceSamplesText(result.SamplesNotPlaced));
}

std::atomic<bool>& CancelRequested()
{
    static std::atomic<bool> requested { false };
    return requested;
}

void InstallCancelHandler()
{
    std::signal(SIGINT, OnCancelSignal);
    std::signal(SIGTERM, OnCancelSignal);
    // The signal mask survives exec: a parent that runs us with these signals blocked would make
    // Ctrl-C and kill unable to cancel. One that is already pending arrives now.
    sigset_t cancelSignals;
    sigemptyset(&cancelSignals);
    sigaddset(&cancelSignals, SIGINT);
    sigaddset(&cancelSignals, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &cancelSignals, nullptr);
}

StatusLine::StatusLine(bool quiet)
    : m_enabled(!quiet && isatty(STDERR_FILENO))
{
}

void StatusLine::Show(const std::string& text)
{
    if (!m_enabled)
        return;
    // "\r" returns to the start of the line and "\033[K" erases to its end before the new text is
    // written.
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    m_drawn = true;
}

void StatusLine::Clear()
{
    if (m_drawn)
        std::fputs("\r\033[K", stderr);
    m_drawn = false;
}

ProgressBar::ProgressBar(std::string label, bool quiet)
    : m_label(std::move(label))
    , m_line(quiet)
{
}

void ProgressBar::Update(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // m_shown starts at -1, so the first update always draws.
    if (!m_line.Enabled() || percent == m_shown)
        return;
    m_shown = percent;
    constexpr int kWidth = 40;
    // For example, 37 gives 37*40/100 = 14 '#' and 26 '-', followed by "]  37%".
    const int filled = percent * kWidth / 100;
    char tail[16];
    std::snprintf(tail, sizeof tail, "] %3d%%", percent);
    m_line.Show(m_label + " [" + std::string(static_cast<std::size_t>(filled), '#')
        + std::string(static_cast<std::size_t>(kWidth - filled), '-') + tail);
}

} // namespace vx::cli
