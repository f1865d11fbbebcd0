/*
 * Names, finds, checks and reads the peak display data of waves. A shared registry, keyed by
 * expanded wave file name, counts how often displays registered each wave and keeps a limited
 * number of display data files open, each with its own read window; the least recently used open
 * file gives up its window when the limit is reached. Every open file is checked against an
 * expectation built from the wave's layout and its file's packed modification time, and is
 * reopened whenever that expectation changes. When a display asks for more columns than the file
 * has entries, peaks are computed straight from the wave's samples instead.
 */
#include "core/VxDispData.h"

#include "core/VxMulDiv.h"
#include "core/VxPCMSup.h"
#include "core/VxRiffStream.h"
#include "core/VxUserFiles.h"
#include "core/VxUtils.h"
#include "core/VxWaveIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vx {

namespace {

namespace fs = std::filesystem;

// ---- small file helpers ----------------------------------------------------------------------------

/// A file descriptor closed on destruction.
class TFd {
public:
    // Holds -1 when empty; Reset and the destructor close only descriptors that are zero or
    // greater.
    explicit TFd(int fd = -1) noexcept
        : m_fd(fd)
    {
    }
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    // The self test matters: without it Reset would close this object's own descriptor and then
    // take the -1 left by the exchange.
    TFd& operator=(TFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int Get() const noexcept { return m_fd; }
    // Hands the descriptor to the caller, which must close it; OpenRecord stores it in a record,
    // and TRegistry::Close closes it from there.
    int Release() noexcept { return std::exchange(m_fd, -1); }
    void Reset() noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

/// The validity test on an open file: its own header and size, so that what is checked is what is
/// read.
TVxDispState CheckOpenFile(int fd, const TVxDispExpectation& expected)
{
    // fstat on the open descriptor, not stat by name, so the size compared is that of the very
    // file whose header is read; anything other than a regular file counts as Missing.
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return TVxDispState::Missing;
    std::array<std::uint8_t, kDispHeaderSize> bytes {};
    // A file shorter than the header cannot be decoded and is reported as ShortHeader before any
    // field is looked at.
    if (ReadFileAt(fd, 0, bytes) != kDispHeaderSize)
        return TVxDispState::ShortHeader;
    return CheckDispHeader(DecodeDispHeader(bytes), status.st_size, expected);
}

TFd OpenForReading(const std::string& name)
{
    // An empty name gives -1 without calling open, so an empty cache name simply reads as a
    // missing file.
    return TFd(name.empty() ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC));
}

// Changes only the ASCII letters a to z; every other byte, including non-ASCII ones, is left as it
// is.
std::string UpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

/// The display data file name (no folder) of the wave file name `fileName`.
std::string DataFileLeaf(const fs::path& fileName)
{
    const std::string stem = fileName.stem().string();
    const std::string extension = fileName.extension().string(); // with its dot, or empty
    if (UpperAscii(extension) == ".WAV")
        return UpperAscii(stem) + ".SDD";
    // Other extensions keep up to three characters after the dot in the name: "song.aiff" has stem
    // "song" and extension ".aiff", giving "SONGAIF.SDD"; with no extension the substring is empty
    // and "song" gives "SONG.SDD".
    return UpperAscii(stem + extension.substr(std::min<std::size_t>(1, extension.size()), 3)) + ".SDD";
}

// 64-bit FNV-1a over the bytes, using the standard offset basis and prime; used only to make cache
// names differ between folders.
std::uint64_t Fnv1a64(const std::string& text) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The folder must be writable and searchable and must have room for `bytes`.
bool DefaultFolderTest(const std::string& folder, std::int64_t bytes)
{
    return ::access(folder.c_str(), W_OK | X_OK) == 0 && HasFreeSpace(folder, bytes);
}

// Guards g_folderTest, which SetDisplayDataFolderTest replaces; an empty function means the
// default test is used.
std::mutex g_folderTestLock;
TVxDispFolderTest g_folderTest;

bool FolderUsable(const std::string& folder, std::int64_t bytes)
{
    // The test is copied under the lock and called outside it, so a slow test does not hold the
    // lock and may itself call SetDisplayDataFolderTest.
    TVxDispFolderTest test;
    {
        const std::lock_guard lock(g_folderTestLock);
        test = g_folderTest;
    }
    return test ? test(folder, bytes) : DefaultFolderTest(folder, bytes);
}

// ---- registry ------------------------------------------------------------------------------------

/// One wave file name in use by displays.
struct TDataFile {
    std::string waveName; ///< expanded wave file name
    std::string dataName; ///< display data file opened last; empty before
    // Registrations minus releases; the record is removed when this falls to zero.
    int references = 0;
    int handle = -1; ///< open display data file, -1 when closed
    std::uint64_t lastUse = 0; ///< access sequence number: larger is more recent
    std::unique_ptr<TVxDispWindow> window; ///< 64 KB read window, moved on when recycled
    TVxDispExpectation opened; ///< what the open file was checked against
};

// The registry's members are not guarded by themselves: every public function below holds `lock`
// while it calls them.
class TRegistry {
public:
    std::mutex lock;
    std::vector<std::unique_ptr<TDataFile>> records;
    std::uint64_t clock = 0;

    // Exact string comparison, so callers must pass names that went through ExpandWaveFileName.
    TDataFile* Find(const std::string& waveName)
    {
        for (const auto& record : records)
            if (record->waveName == waveName)
                return record.get();
        return nullptr;
    }
    int OpenCount() const
    {
        return static_cast<int>(
            std::count_if(records.begin(), records.end(), [](const auto& r) { return r->handle >= 0; }));
    }
    // The clock only grows, so the open record with the smallest lastUse is the one used least
    // recently.
    void Touch(TDataFile& record) { record.lastUse = ++clock; }
    /// Closes the record's file and frees its window (a closed record holds none).
    static void Close(TDataFile& record)
    {
        if (record.handle >= 0)
            ::close(record.handle);
        record.handle = -1;
        record.window.reset();
    }
    /// A window for a file about to be opened: a new one while fewer than the limit are open,
    /// else the least recently used open record's, whose file is closed.
    std::unique_ptr<TVxDispWindow> TakeWindow()
    {
        if (OpenCount() < kMaxOpenDisplayData)
            return std::make_unique<TVxDispWindow>();
        TDataFile* oldest = nullptr;
        for (const auto& record : records)
            if (record->handle >= 0 && (!oldest || record->lastUse < oldest->lastUse))
                oldest = record.get();
        // The window is moved out before Close, which would otherwise free it, and Invalidate then
        // drops what it held of the old file.
        std::unique_ptr<TVxDispWindow> window = std::move(oldest->window);
        Close(*oldest);
        window->Invalidate();
        return window;
    }
    void Remove(TDataFile& record, TVxDispRelease release)
    {
        Close(record);
        // The data file is deleted only if one was ever opened for the record; after erase_if the
        // record is destroyed and the reference must not be used.
        if (release == TVxDispRelease::DeleteFile && !record.dataName.empty())
            ::unlink(record.dataName.c_str());
        std::erase_if(records, [&](const auto& r) { return r.get() == &record; });
    }
};

TRegistry& Registry()
{
    // Created on first use and shared by all threads.
    static TRegistry registry;
    return registry;
}

/// Opens the first valid one of the places for a wave's display data, beside it, then in the cache
/// folder; an invalid fd when neither holds it. The cache's name is made only when it is needed:
/// a load asks this of every wave.
TFd OpenValidData(const TVxWave& wave, const TVxDispExpectation& expected, std::string& name)
{
    // `name` is set only when a candidate opens and passes the check, so it stays empty when
    // neither place holds valid data.
    const auto open = [&](std::string candidate) {
        TFd fd = OpenForReading(candidate);
        if (fd.Get() < 0 || CheckOpenFile(fd.Get(), expected) != TVxDispState::Valid)
            return TFd();
        name = std::move(candidate);
        return fd;
    };
    if (TFd fd = open(DisplayDataName(wave.FileName())); fd.Get() >= 0)
        return fd;
    // The cache name is empty when there is no user cache folder, and then only the file beside
    // the wave is tried.
    if (std::string cached = DisplayDataCacheName(wave.FileName()); !cached.empty())
        return open(std::move(cached));
    return TFd();
}

bool SameExpectation(const TVxDispExpectation& a, const TVxDispExpectation& b)
{
    // Only the time stamp and the sample count, channels and levels of the layout are compared.
    return a.timeStamp == b.timeStamp && a.layout.sampleCount == b.layout.sampleCount
        && a.layout.channels == b.layout.channels && a.layout.levels == b.layout.levels;
}

/// Algorithm of the open handles: the record gets an open, checked file or stays closed.
bool OpenRecord(TRegistry& registry, TDataFile& record, const TVxWave& wave)
{
    // Touched even when the open then fails, so a read attempt always counts as use.
    registry.Touch(record);
    const std::optional<TVxDispExpectation> expected = detail::ExpectationOf(wave);
    if (!expected)
        return false;
    // An open file checked against the same expectation is reused without touching the disk.
    if (record.handle >= 0 && SameExpectation(record.opened, *expected))
        return true;
    // The wave changed since the file was opened (or it never was): look again.
    TRegistry::Close(record);
    std::string name;
    TFd fd = OpenValidData(wave, *expected, name);
    if (fd.Get() < 0)
        return false;
    // Taken after this record was closed, so it is never its own candidate; at the limit another
    // record's file is closed to supply the window.
    record.window = registry.TakeWindow();
    record.handle = fd.Release();
    record.dataName = std::move(name);
    record.opened = *expected;
    return true;
}

// ---- reading from the samples ------------------------------------------------------------------------

/// A private record of the wave's file for reading its samples; null when it is not plain PCM.
TVxWaveIOInfoPtr OpenSampleRecord(const TVxWave& wave)
{
    // Only a wave whose I/O record has a valid PCM format is read; the source of the private
    // record, memory, resource or plain file, follows the wave's open flags.
    const TVxWaveIOInfo* source = wave.IOInfo();
    if (!source || !IsValidPCMFormat(source->format))
        return nullptr;
    TVxWaveIOInfoPtr info;
    int code = kWaveIOFileError;
    if (source->openFlags & kWaveOpenMemory)
        code = ReadWaveFileInfo(info, source->memory);
    else if (source->openFlags & kWaveOpenResource)
        code = ReadWaveFileInfo(info, source->fileName, kFourCCWave, kWaveOpenResource);
    else
        code = ReadWaveFileInfo(info, source->fileName);
    // Once the wave looked readable, any failure here is raised as a read error rather than
    // returned as null; the code is tested first so a failed read never touches a null info.
    if (code != kWaveIOOk || !IsValidPCMFormat(info->format) || OpenWaveForReading(info.get()) != kWaveIOOk)
        RaiseDispReadError();
    return info;
}

/// Columns finer than the display data: each column's frames (Interpolate over the wave's frames,
/// at least one frame) reduced with FindPCMMinMax, through a window refilled only when a column
/// leaves it.
bool ReadFromSamples(const TVxWave& wave, const TVxDispLayout& layout, std::int32_t firstColumn,
    std::int32_t columns, std::int32_t width, std::span<std::int16_t> peaks)
{
    const TVxWaveIOInfoPtr info = OpenSampleRecord(wave);
    if (!info)
        return false;
    const TWaveFormatEx& format = info->format.Header();
    const std::int32_t frameBytes = format.nBlockAlign;
    // Bounded by both the layout's count and the count actually in the file, so reads never pass
    // the real end.
    const std::int32_t frames = std::min(layout.sampleCount, info->sampleCount);
    const bool eightBit = format.wBitsPerSample == 8;
    std::vector<std::uint8_t> window(kDispWindowSize);
    const std::int32_t windowFrames = kDispWindowSize / frameBytes;
    std::int32_t windowStart = 0;
    std::int32_t windowLength = 0;
    const std::int32_t end
        = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t { firstColumn } + columns, width));
    for (std::int32_t column = firstColumn; column < end; ++column) {
        const std::int32_t start = Interpolate(column, 0, width, 0, layout.sampleCount);
        // Every column spans at least one frame and at most one window, so a single window always
        // holds the whole column.
        std::int32_t stop = std::max(Interpolate(column + 1, 0, width, 0, layout.sampleCount), start + 1);
        stop = std::min({ stop, frames, start + windowFrames });
        // Columns past the readable frames are skipped and keep the zeros ReadDisplayData filled
        // in.
        if (start >= stop)
            continue;
        // The window is refilled, starting at this column, only when the column's frames are not
        // all inside it.
        if (start < windowStart || stop > windowStart + windowLength) {
            const std::int32_t want = std::min(windowFrames, frames - start) * frameBytes;
            const std::int32_t got
                = SeekWave(info.get(), start) == kWaveIOOk ? ReadWave(info.get(), window.data(), want) : -1;
            // Less than one whole frame read, or a failed seek, is a read error.
            if (got < frameBytes)
                RaiseDispReadError();
            windowStart = start;
            windowLength = got / frameBytes;
            // A short read shrinks the window, and the column is cut to what was actually read.
            stop = std::min(stop, windowStart + windowLength);
        }
        int v[4];
        // The four results land in v[0], v[2], v[1], v[3], which sets the order of the four values
        // stored for each column.
        FindPCMMinMax(format, window.data() + std::int64_t { start - windowStart } * frameBytes,
            (stop - start) * frameBytes, v[0], v[2], v[1], v[3]);
        std::int16_t* out = &peaks[static_cast<std::size_t>(column - firstColumn) * 4];
        for (int i = 0; i < 4; ++i)
            out[i] = eightBit ? DispValueFrom8Bit(v[i]) : static_cast<std::int16_t>(v[i]);
    }
    // True tells ReadDisplayData's caller that the peaks came from the samples, not the display
    // data file.
    return true;
}

} // namespace

// ---- names ---------------------------------------------------------------------------------------

std::string DisplayDataName(const std::string& waveFileName)
{
    // The display data sits in the same folder as the expanded wave file name.
    const fs::path full(ExpandWaveFileName(waveFileName));
    return (full.parent_path() / DataFileLeaf(full.filename())).string();
}

std::string DisplayDataCacheName(const std::string& waveFileName)
{
    const std::string folder = UserCacheFolderName();
    if (folder.empty())
        return {};
    const fs::path full(ExpandWaveFileName(waveFileName));
    const std::string leaf = DataFileLeaf(full.filename());
    char hash[20];
    std::snprintf(
        hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(Fnv1a64(full.parent_path().string())));
    // The leaf loses its ".SDD", gains a dash and the 16 hex digits of the folder's hash, and gets
    // ".SDD" back, so same-named waves from different folders get different cache files.
    return (fs::path(folder) / (leaf.substr(0, leaf.size() - 4) + hash + ".SDD")).string();
}

void SetDisplayDataFolderTest(TVxDispFolderTest test)
{
    const std::lock_guard lock(g_folderTestLock);
    g_folderTest = std::move(test);
}

std::string DisplayDataFileName(const TVxWave& wave)
{
    // A wave without a file name has no display data file.
    if (wave.FileName().empty())
        return {};
    const std::string beside = DisplayDataName(wave.FileName());
    // The folder beside the wave is used only when it passes the folder test with the estimated
    // file size; otherwise the cache name is returned, which may be empty.
    if (FolderUsable(fs::path(beside).parent_path().string(), DisplayDataSizeEstimate(wave)))
        return beside;
    return DisplayDataCacheName(wave.FileName());
}

// High word: years since 1980 in bits 9 to 15, month in bits 5 to 8, day in bits 0 to 4; low word:
// hour in bits 11 to 15, minute in bits 5 to 10, seconds halved in bits 0 to 4, so 59 seconds are
// stored as 29.
std::uint32_t PackDosDateTime(std::time_t time)
{
    std::tm local {};
    if (!::localtime_r(&time, &local) || local.tm_year < 80)
        return (1u << 5 | 1u) << 16; // 1980-01-01 00:00:00
    // A tm_year above 207 is past what seven year bits hold and is clamped to the last
    // representable moment; earlier years, or a failed conversion, give the first day of 1980.
    if (local.tm_year > 207)
        return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
    const auto date
        = static_cast<std::uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    const auto clock = static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | clock;
}

std::optional<std::uint32_t> PackedFileTime(const std::string& path)
{
    struct stat status { };
    // An empty path or a failed stat gives no time, and then ExpectationOf gives no expectation.
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return PackDosDateTime(status.st_mtime);
}

// ---- the wave's display data -----------------------------------------------------------------------

std::optional<TVxDispLayout> DisplayDataLayout(const TVxWave& wave)
{
    const TVxWaveFormat* format = wave.PWaveFormat();
    // A layout exists only for a wave that holds data in a valid PCM format with at least one
    // sample.
    if (!wave.HasData() || !format || !IsValidPCMFormat(*format) || wave.IOInfo()->sampleCount <= 0)
        return std::nullopt;
    return DispLayout(wave.IOInfo()->sampleCount, static_cast<std::int32_t>((*format)->nSamplesPerSec),
        (*format)->nChannels);
}

std::int64_t DisplayDataSizeEstimate(const TVxWave& wave)
{
    const std::optional<TVxDispLayout> layout = DisplayDataLayout(wave);
    // Zero when the wave has no layout.
    return layout ? DispSizeEstimate(*layout) : 0;
}

std::optional<TVxDispExpectation> detail::ExpectationOf(const TVxWave& wave)
{
    const std::optional<TVxDispLayout> layout = DisplayDataLayout(wave);
    const std::optional<std::uint32_t> stamp = PackedFileTime(wave.FileName());
    // Both parts are needed: a wave whose file cannot be stat-ed has no expectation, so no display
    // data file is ever valid for it.
    if (!layout || !stamp)
        return std::nullopt;
    return TVxDispExpectation { *layout, *stamp };
}

TVxDispState detail::CheckDisplayDataFile(const std::string& dataFileName, const TVxDispExpectation& expected)
{
    const TFd fd = OpenForReading(dataFileName);
    return fd.Get() < 0 ? TVxDispState::Missing : CheckOpenFile(fd.Get(), expected);
}

TVxDispState DisplayDataState(const TVxWave& wave, const std::string& dataFileName)
{
    const std::optional<TVxDispExpectation> expected = detail::ExpectationOf(wave);
    // Without an expectation the file is reported Missing without being opened.
    return expected ? detail::CheckDisplayDataFile(dataFileName, *expected) : TVxDispState::Missing;
}

std::string FindDisplayData(const TVxWave& wave)
{
    const std::optional<TVxDispExpectation> expected = detail::ExpectationOf(wave);
    std::string name;
    // The descriptor OpenValidData returns is closed at once; only the name of the valid file is
    // kept.
    if (expected)
        OpenValidData(wave, *expected, name);
    return name;
}

bool IsDisplayDataValid(const TVxWave& wave)
{
    return !FindDisplayData(wave).empty();
}

// ---- registry ------------------------------------------------------------------------------------

void RegisterDisplayData(const std::string& waveFileName)
{
    // Expanded first, so different spellings of the same wave share one record.
    const std::string name = ExpandWaveFileName(waveFileName);
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.lock);
    TDataFile* record = registry.Find(name);
    if (!record) {
        registry.records.push_back(std::make_unique<TDataFile>());
        record = registry.records.back().get();
        record->waveName = name;
    }
    // Each registration counts, and each needs a matching release.
    ++record->references;
}

void ReleaseDisplayData(const std::string& waveFileName, TVxDispRelease release)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.lock);
    TDataFile* record = registry.Find(ExpandWaveFileName(waveFileName));
    // Unknown names are ignored; the record is removed, and its file closed, only when the last
    // reference goes.
    if (record && --record->references <= 0)
        registry.Remove(*record, release);
}

void ReleaseAllDisplayData(const std::string& waveFileName, TVxDispRelease release)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.lock);
    // Removes the record whatever its count.
    if (TDataFile* record = registry.Find(ExpandWaveFileName(waveFileName)))
        registry.Remove(*record, release);
}

int DisplayDataReferences(const std::string& waveFileName)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.lock);
    const TDataFile* record = registry.Find(ExpandWaveFileName(waveFileName));
    return record ? record->references : 0;
}

bool IsDisplayDataOpen(const std::string& waveFileName)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.lock);
    const TDataFile* record = registry.Find(ExpandWaveFileName(waveFileName));
    return record && record->handle >= 0;
}

int OpenDisplayDataCount()
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.lock);
    return registry.OpenCount();
}

bool OpenDisplayData(const TVxWave& wave)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.lock);
    TDataFile* record = registry.Find(ExpandWaveFileName(wave.FileName()));
    // Only a registered wave can have its display data opened; an unregistered one gives false.
    return record && OpenRecord(registry, *record, wave);
}

void detail::DisplayDataReplaced(const std::string& waveFileName, const std::string& dataFileName)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.lock);
    if (TDataFile* record = registry.Find(ExpandWaveFileName(waveFileName))) {
        // Closing makes the next read call OpenRecord again, which checks and opens the new file;
        // the new name also lets a DeleteFile release remove it.
        TRegistry::Close(*record);
        record->dataName = dataFileName;
    }
}

// ---- reading for display -------------------------------------------------------------------------

bool ReadDisplayData(const TVxWave& wave, std::int32_t firstColumn, std::int32_t columns,
    std::int32_t virtualWidth, std::span<std::int16_t> peaks)
{
    // Four values are written per column, so `peaks` must hold at least four times `columns`.
    if (virtualWidth < 1 || firstColumn < 0 || columns < 0
        || peaks.size() / 4 < static_cast<std::size_t>(columns))
        RaiseDispReadError();
    // Columns that are not written below read as zero.
    std::fill(peaks.begin(), peaks.end(), std::int16_t { 0 });
    const std::optional<TVxDispLayout> layout = DisplayDataLayout(wave);
    if (!layout)
        RaiseDispReadError();
    // More columns than the file has entries cannot be drawn from it, so they are read from the
    // samples.
    if (virtualWidth > layout->Entries())
        return ReadFromSamples(wave, *layout, firstColumn, columns, virtualWidth, peaks);

    TRegistry& registry = Registry();
    // The lock is held through the read, so no other thread can close this handle or take this
    // window meanwhile.
    const std::lock_guard lock(registry.lock);
    TDataFile* record = registry.Find(ExpandWaveFileName(wave.FileName()));
    if (!record || !OpenRecord(registry, *record, wave))
        RaiseDispReadError();
    const int fd = record->handle;
    const TVxDispReadAt readAt
        = [fd](std::int64_t offset, std::span<std::uint8_t> dst) { return ReadFileAt(fd, offset, dst); };
    ReadDispLevel(record->opened.layout, *record->window, readAt, firstColumn, columns, virtualWidth, peaks);
    // False means the peaks came from the display data file.
    return false;
}

} // namespace vx
