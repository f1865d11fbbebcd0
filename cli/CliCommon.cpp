#include "cli/CliCommon.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace vx::cli {

namespace {

const std::vector<std::string> kCommonOptions = { "--quiet", "--driver" };

bool IsOption(const std::string& arg)
{
    return arg.size() > 2 && arg.rfind("--", 0) == 0;
}

void OnCancelSignal(int)
{
    CancelRequested().store(true);
}

} // namespace

CliArgs::CliArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!IsOption(arg)) {
            m_positional.push_back(arg);
            continue;
        }
        const bool isFlag = arg == "--quiet" || std::find(flags.begin(), flags.end(), arg) != flags.end();
        if (isFlag) {
            m_options.emplace_back(arg, "");
        } else if (i + 1 < args.size()) {
            m_options.emplace_back(arg, args[++i]);
        } else {
            throw CliUsageError { "option " + arg + " needs a value" };
        }
    }
}

bool CliArgs::Has(const std::string& option) const
{
    return std::any_of(m_options.begin(), m_options.end(), [&](const auto& o) { return o.first == option; });
}

std::optional<std::string> CliArgs::Value(const std::string& option) const
{
    // The last occurrence wins, as with most command-line tools.
    for (auto it = m_options.rbegin(); it != m_options.rend(); ++it)
        if (it->first == option)
            return it->second;
    return std::nullopt;
}

std::optional<std::int64_t> CliArgs::Number(const std::string& option) const
{
    const auto text = Value(option);
    if (!text)
        return std::nullopt;
    try {
        std::size_t used = 0;
        const long long value = std::stoll(*text, &used, 10);
        if (used == text->size())
            return value;
    } catch (const std::exception&) {
    }
    throw CliUsageError { "option " + option + " needs a whole number, not \"" + *text + "\"" };
}

std::vector<std::string> CliArgs::Unknown(const std::vector<std::string>& known) const
{
    std::vector<std::string> unknown;
    for (const auto& [name, value] : m_options) {
        const bool isKnown = std::find(known.begin(), known.end(), name) != known.end()
            || std::find(kCommonOptions.begin(), kCommonOptions.end(), name) != kCommonOptions.end();
        if (!isKnown)
            unknown.push_back(name);
    }
    return unknown;
}

void PrintError(const std::string& message)
{
    std::fprintf(stderr, "tapedeck-cli: %s\n", message.c_str());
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
}

ProgressBar::ProgressBar(std::string label, bool quiet)
    : m_label(std::move(label))
    , m_enabled(!quiet && isatty(STDERR_FILENO))
{
}

ProgressBar::~ProgressBar()
{
    if (m_enabled && m_shown >= 0)
        std::fprintf(stderr, "\r\033[K");
}

void ProgressBar::Update(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (!m_enabled || percent == m_shown)
        return;
    m_shown = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", m_label.c_str(), std::string(filled, '#').c_str(),
        std::string(kWidth - filled, '-').c_str(), percent);
    std::fflush(stderr);
}

} // namespace vx::cli
