#pragma once
// Shared pieces of tapedeck-cli: the parsed command line, error and usage reporting, and the
// progress bar that long work draws on standard error when it is a terminal.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

/// The command line after the verb: options ("--name value" or "--flag") and plain arguments.
class CliArgs {
public:
    /// Parses `args`; `flags` names the options that take no value. Throws CliUsageError for an
    /// option that lacks its value.
    CliArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags);

    const std::vector<std::string>& Positional() const { return m_positional; }
    bool Has(const std::string& option) const;
    std::optional<std::string> Value(const std::string& option) const;
    /// The option's value as a whole number; throws CliUsageError when it is not one.
    std::optional<std::int64_t> Number(const std::string& option) const;
    bool Quiet() const { return Has("--quiet"); }
    /// Options given that are not in `known` (the common ones are always known).
    std::vector<std::string> Unknown(const std::vector<std::string>& known) const;

private:
    std::vector<std::string> m_positional;
    std::vector<std::pair<std::string, std::string>> m_options;
};

struct CliUsageError {
    std::string message;
};

/// Prints "tapedeck-cli: <message>" on standard error.
void PrintError(const std::string& message);

/// Set by SIGINT/SIGTERM once InstallCancelHandler ran; long work polls it as its Cancel button.
std::atomic<bool>& CancelRequested();
void InstallCancelHandler();

/// A progress bar on standard error, drawn only when standard error is a terminal and the
/// command is not quiet. Erases itself when destroyed.
class ProgressBar {
public:
    ProgressBar(std::string label, bool quiet);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    /// `percent` 0..100; redraws only when the value changes.
    void Update(int percent);

private:
    std::string m_label;
    bool m_enabled;
    int m_shown = -1;
};

// The verbs. Each returns the process exit status.
int RunInfo(const CliArgs& args);
int RunExport(const CliArgs& args);
int RunPeaks(const CliArgs& args);

} // namespace vx::cli
