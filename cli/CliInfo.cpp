// tapedeck-cli info: one "key: value" line per fact of each file, a blank line between files.

#include "cli/CliCommon.h"
#include "core/VxUtils.h"
#include "core/VxWaveIO.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::cli {

namespace {

/// The first 12 bytes of `path`, or the reason they cannot be read.
bool ReadRiffHeader(const std::string& path, std::array<char, 12>& header, std::string& reason)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        reason = std::strerror(EISDIR);
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    const ssize_t n = ::read(fd, header.data(), header.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(header.size()) || std::memcmp(header.data(), "RIFF", 4) != 0 ||
        std::memcmp(header.data() + 8, "WAVE", 4) != 0) {
        reason = "not a RIFF WAVE file";
        return false;
    }
    return true;
}

/// Why ReadWaveFileInfo refused `path` with `code`, in words.
std::string FailureReason(const std::string& path, int code)
{
    std::array<char, 12> header{};
    std::string reason;
    if (!ReadRiffHeader(path, header, reason))
        return reason;
    switch (code) {
    case kWaveIOBadFormat:
        return "no usable wave format";
    case kWaveIONoMemory:
        return "out of memory";
    default:
        return "damaged RIFF WAVE file (no audio data or a broken chunk)";
    }
}

/// Line breaks in a text shown as \n and \r, so that every fact stays on one line.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

/// Milliseconds of `frames` at `rate`, rounded half up and held to what a time text can show.
std::int32_t DurationMs(std::int64_t frames, std::int64_t rate)
{
    const std::int64_t ms = (frames * 2000 + rate) / (2 * rate);
    return static_cast<std::int32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

void PrintAudioInfo(const std::string& path, const TVxWaveIOInfo& info)
{
    const TWaveFormatEx& f = info.format.Header();
    std::printf("file: %s\n", path.c_str());
    std::printf("format: %s\n", FormatTagName(info.format).c_str());
    std::printf("description: %s\n", WaveFormatString(info.format).c_str());
    std::printf("channels: %u\n", static_cast<unsigned>(f.nChannels));
    std::printf("rate: %u\n", static_cast<unsigned>(f.nSamplesPerSec));
    std::printf("bits: %u\n", static_cast<unsigned>(f.wBitsPerSample));
    std::printf("block-align: %u\n", static_cast<unsigned>(f.nBlockAlign));
    std::printf("frames: %d\n", static_cast<int>(info.sampleCount));
    std::printf("duration: %s\n", TimeToString(DurationMs(info.sampleCount, f.nSamplesPerSec), true).c_str());
    for (int i = 0; i < kInfoTagCount; ++i) {
        const std::string text = info.infoList.Text(i);
        if (!text.empty())
            std::printf("info.%s: %s\n", std::string(InfoTags()[i].id).c_str(), OneLine(text).c_str());
    }
}

} // namespace

int RunInfo(const CliArgs& args)
{
    if (args.Positional().empty())
        throw CliUsageError{"info needs at least one file"};
    if (const auto unknown = args.Unknown({}); !unknown.empty())
        throw CliUsageError{"unknown option " + unknown.front()};
    int status = kExitOk;
    bool first = true;
    for (const std::string& path : args.Positional()) {
        TVxWaveIOInfoPtr info;
        const int code = ReadWaveFileInfo(info, path);
        if (code != kWaveIOOk) {
            std::fflush(stdout);
            PrintError(path + ": " + FailureReason(path, code));
            status = kExitFailure;
            continue;
        }
        if (!first)
            std::printf("\n");
        first = false;
        PrintAudioInfo(path, *info);
    }
    std::fflush(stdout);
    return status;
}

} // namespace vx::cli
