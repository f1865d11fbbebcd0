#pragma once
// Small helpers shared by the tests: a scratch folder that removes itself, running a command and
// capturing what it prints, and writing small byte fixtures.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::test {

/// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

struct CommandResult {
    int exitCode = -1;
    std::string output; ///< standard output and standard error together
};

/// Runs `command` through /bin/sh and captures its output.
CommandResult RunCommand(const std::string& command);

/// A command prefix that sends SIGINT before the program starts, blocked so that it stays pending
/// across exec until the program unblocks it: the program's work begins cancelled, however fast or
/// slow the machine, instead of racing a timer.
inline constexpr const char* kInterruptedFromTheStart
    = "perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGINT)) && kill(\"INT\", $$) && exec "
      "@ARGV' -- ";

/// Runs `program verb FILE...` (each file shell-quoted) as one shell command group, with
/// `redirect` (e.g. " 2>/dev/null") applied inside the group, and captures its output.
CommandResult RunOnFiles(const std::string& program, const std::string& verb,
    const std::vector<std::string>& files, const std::string& redirect = "");

/// True when `program` is on the PATH.
bool HaveProgram(const std::string& program);

/// Single-quotes `text` for /bin/sh.
std::string ShellQuote(const std::string& text);

/// The names of the entries of `folder`, sorted.
std::vector<std::string> FileNamesIn(const std::filesystem::path& folder);

/// The library text number of the `Error` that `action` throws; 0 when it throws nothing.
template <class Error, class Action> int TextNumberOf(Action&& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.TextNumber();
    }
    return 0;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

/// The audio data of the wave file `path` as read through the wave reader; empty when the file
/// cannot be parsed or opened, short when reading stops early.
std::vector<std::uint8_t> ReadWaveAudio(const std::string& path);

} // namespace vx::test
