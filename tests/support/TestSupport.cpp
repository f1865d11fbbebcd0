/*
 * Implements the shared test helpers: a scratch folder made with mkdtemp and removed with
 * everything in it, shell commands run through popen with their output captured, and small file
 * readers and writers. HaveProgram and RunOnFiles build their command lines with ShellQuote and
 * run them through RunCommand.
 */
#include "tests/support/TestSupport.h"

#include "core/VxWaveIO.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace vx::test {

TempDir::TempDir()
{
    // mkdtemp rewrites the XXXXXX in place, so it works on the string's own buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "tapedeck-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Owner rights are added back before removal, so a folder a test made unreadable or unwritable
    // can still be removed; errors are ignored so the destructor never throws.
    std::filesystem::permissions(
        m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    // When popen fails, the result keeps exitCode -1 and empty output.
    if (!pipe)
        return result;
    std::array<char, 4096> chunk {};
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
        result.output.append(chunk.data(), n);
    const int status = pclose(pipe);
    // A command ended by a signal reports -1 instead of an exit status.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool HaveProgram(const std::string& program)
{
    return RunCommand("command -v " + ShellQuote(program)).exitCode == 0;
}

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> FileNamesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted because directory_iterator gives no order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file yields an empty vector.
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadWaveAudio(const std::string& path)
{
    TVxWaveIOInfoPtr info;
    if (ReadWaveFileInfo(info, path) != kWaveIOOk || OpenWaveForReading(info.get()) != kWaveIOOk)
        return {};
    std::vector<std::uint8_t> audio(static_cast<std::size_t>(info->dataSize));
    const std::int32_t got = ReadWave(info.get(), audio.data(), info->dataSize);
    // A negative result from ReadWave leaves no bytes, and a short read shrinks the vector to what
    // was read.
    audio.resize(static_cast<std::size_t>(std::max(got, 0)));
    return audio;
}

CommandResult RunOnFiles(const std::string& program, const std::string& verb,
    const std::vector<std::string>& files, const std::string& redirect)
{
    std::string command = program + " " + verb;
    for (const auto& file : files)
        command += " " + ShellQuote(file);
    // The redirect sits inside the braces, so it binds to the program before RunCommand adds 2>&1
    // to the group; " 2>/dev/null" thus keeps the program's errors out of the captured output.
    return RunCommand("{ " + command + redirect + "; }");
}

} // namespace vx::test
