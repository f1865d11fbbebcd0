/*
 * A TVxWave holds one record (m_info) for a wave file on disk or a wave image in memory, a play
 * range m_start..m_end in frames, and a play list of segments built from that range and an
 * optional cut list. Every load (SetFileName, LoadImage, SetIOInfo, CreateFile) ends in
 * AdoptRecord. Reading needs OpenFile; SetPosition and ReadData then walk the play list segment by
 * segment and apply fades. Writing needs CreateFile or OpenFileForWriting, then WriteData, and
 * CloseFile makes the written file the whole range. Changes reach OnChange and the observers,
 * batched between BeginUpdate and EndUpdate.
 */
#include "core/VxWave.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vx {

namespace {

constexpr std::int64_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

// An error code with its message; a "%s" in the message takes the argument passed to
// WaveErrorText.
struct TWaveText {
    int code;
    const char* text;
};

constexpr std::array<TWaveText, 19> kWaveTexts = { {
    { kWaveErrReading, "Error reading wave file" },
    { kWaveErrMemoryWave, "Can't write to MemoryWave" },
    { kWaveErrInfoChunk, "InfoChunk %s not found" },
    { kWaveErrInvalidFile, "Invalid wave file..." },
    { kWaveErrInvalidParam, "Invalid param passed!" },
    { kWaveErrImport, "Unable to import wave file" },
    { kWaveErrImportAborted, "Import aborted" },
    { kWaveErrIOBuffer, "Unable to setup file IO buffer" },
    { kWaveErrOpen, "Unable to open wave file" },
    { kWaveErrCreate, "Unable to create wave file" },
    { kWaveErrSave, "Unable to save wave file" },
    { kWaveErrSaveAborted, "Saving was aborted" },
    { kWaveErrConvert, "Unable to convert wave file" },
    { kWaveErrConvertAborted, "Conversion aborted" },
    { kWaveErrNotConvertible, "This wave file is not valid for conversion" },
    { kWaveErrStartPos, "Unable to set start position" },
    { kWaveErrEndPos, "Unable to set end position" },
    { kWaveErrSeek, "Error seeking file position" },
    { kWaveErrDiskFull, "Can't write to file, disk full ?" },
} };

// Saturates a 64-bit frame sum to the int32 range; used where a segment start plus a length or
// offset may pass it.
std::int32_t ClampToInt32(std::int64_t value) noexcept
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), kMaxInt32));
}

// The size stat reports (symbolic links followed), or -1 when the file cannot be statted;
// IsSameUnchangedFile compares it with the record's fileSize.
std::int64_t FileSizeOnDisk(const std::string& name)
{
    struct stat status { };
    return ::stat(name.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

} // namespace

// ---- messages and disk space ----------------------------------------------------------------------

std::string WaveErrorText(int code, std::string_view argument)
{
    // Linear search of the table: only the first "%s" is replaced, and a code absent from the
    // table gives empty text.
    for (const TWaveText& entry : kWaveTexts) {
        if (entry.code != code)
            continue;
        std::string text = entry.text;
        if (const auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, argument);
        return text;
    }
    return {};
}

void RaiseWaveError(int code, std::string_view argument)
{
    // The exception's number is the code offset by kLibraryTextBase.
    throw EVxWaveError(kLibraryTextBase + code, WaveErrorText(code, argument));
}

std::string WaveFolder(const std::string& fileName)
{
    // A bare name such as "take.wav" has an empty parent, which becomes "." so the disk-space
    // query asks the current folder.
    const std::string folder = std::filesystem::path(fileName).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

std::int64_t DiskFreeBytes(const std::string& folder)
{
    struct statvfs info { };
    if (::statvfs(folder.c_str(), &info) != 0)
        return -1;
    // Blocks free to unprivileged users times the fragment size, capped at the largest int64; -1
    // above means the size is unknown.
    const auto bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
    return static_cast<std::int64_t>(
        std::min<unsigned long long>(bytes, std::numeric_limits<std::int64_t>::max()));
}

// ---- construction ---------------------------------------------------------------------------------

TVxWave::TVxWave(TVxWaveStorage storage)
    : m_storage(storage)
{
}

TVxWave::~TVxWave()
{
    // Nobody is told about a wave that is going away.
    OnChange = nullptr;
    m_observers.clear();
    // CloseFile calls Changed after writing, which is why the notifications are cleared first; any
    // exception is swallowed because a destructor must not throw.
    try {
        CloseFile();
    } catch (...) {
    }
}

std::unique_ptr<TVxWave> TVxWave::NewOfSameKind() const
{
    return std::make_unique<TVxWave>(m_storage);
}

void TVxWave::Assign(const TVxWave& source)
{
    if (&source == this)
        return;
    // BeginUpdate folds the notifications of loading and range setting into one at EndUpdate,
    // which the catch also calls so the update count stays balanced when loading throws.
    BeginUpdate();
    try {
        m_timeFormat = source.m_timeFormat;
        m_fileMustExist = source.m_fileMustExist;
        m_ioBufferSize = source.m_ioBufferSize;
        // The image is copied only between two memory waves when the source holds one; otherwise
        // the source's file name is loaded again, which for a memory wave reads that file from
        // disk.
        if (IsMemoryWave() && source.IsMemoryWave() && !source.m_image.empty())
            LoadImage(source.m_image, source.m_fileName);
        else
            SetFileName(source.m_fileName);
        m_cutList = source.m_cutList;
        m_fadeList.reset();
        if (source.m_fadeList) {
            m_fadeList = std::make_unique<TVxFadeList>();
            m_fadeList->Assign(*source.m_fadeList);
        }
        m_fadesOff = source.m_fadesOff;
        // The range is in frames and is clamped to the newly loaded record: end into
        // 0..sampleCount, then start into 0..end. The position is copied as is and clamped by the
        // seek in RangeChanged when the wave is open for reading.
        if (m_info) {
            m_end = Clamp(source.m_end, 0, m_info->sampleCount);
            m_start = Clamp(source.m_start, 0, m_end);
            m_position = source.m_position;
        }
        RangeChanged();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// ---- properties -----------------------------------------------------------------------------------

void TVxWave::SetTimeFormat(TVxTimeFormats format)
{
    if (format == m_timeFormat)
        return;
    // The frames stay the same, but every position property now reads in another unit, so
    // RangeChanged tells the listeners.
    m_timeFormat = format;
    RangeChanged();
}

int TVxWave::BitLength() const
{
    // Like the other format properties, this reads 0 (SampleRate 11025) when there is no record or
    // its format is missing.
    const TVxWaveFormat* format = PWaveFormat();
    return format ? (*format)->wBitsPerSample : 0;
}

TVxMode TVxWave::Mode() const
{
    const TVxWaveFormat* format = PWaveFormat();
    // Only a channel count of exactly 2 reads as stereo; any other count reads as mono.
    return format && (*format)->nChannels == 2 ? TVxMode::mStereo : TVxMode::mMono;
}

int TVxWave::FormatTag() const
{
    const TVxWaveFormat* format = PWaveFormat();
    return format ? (*format)->wFormatTag : 0;
}

std::string TVxWave::FormatString() const
{
    const TVxWaveFormat* format = PWaveFormat();
    return FormatTagName(format ? *format : TVxWaveFormat {});
}

int TVxWave::SampleRate() const
{
    const TVxWaveFormat* format = PWaveFormat();
    return format ? static_cast<int>((*format)->nSamplesPerSec) : 11025;
}

std::int32_t TVxWave::FileSize() const
{
    return m_info ? m_info->fileSize : 0;
}

std::int32_t TVxWave::DataSize() const
{
    // Given in the current time format, so the unit follows SetTimeFormat.
    return m_info ? SamplesToTimeFormat(m_info->sampleCount) : 0;
}

void TVxWave::SetIOBufferSize(int bytes) noexcept
{
    m_ioBufferSize = std::clamp(bytes, kMinIOBufferSize, kMaxIOBufferSize);
}

bool TVxWave::HasData() const noexcept
{
    return m_info && m_info->dataSize > 0;
}

bool TVxWave::Writing() const noexcept
{
    return m_info && m_info->handle && m_info->handle->IsWritable();
}

const TVxWaveFormat* TVxWave::PWaveFormat() const
{
    // Null when there is no record or its format is missing; the conversions below then give 0 and
    // RebuildPlayList leaves the play list empty.
    return m_info && !m_info->format.IsMissing() ? &m_info->format : nullptr;
}

// ---- loading --------------------------------------------------------------------------------------

void TVxWave::SetFileName(const std::string& name)
{
    const std::string fullName = ExpandWaveFileName(name);
    // A name that expands to nothing drops the record and leaves the file name empty.
    if (fullName.empty()) {
        DropRecord({});
        return;
    }
    // A reload is skipped only when the full name matches and the size on disk still equals the
    // record's; a file rewritten at the same size is not read again.
    if (IsSameUnchangedFile(fullName))
        return;
    if (IsMemoryWave())
        LoadMemoryFile(fullName);
    else
        LoadDiskFile(fullName);
}

bool TVxWave::IsSameUnchangedFile(const std::string& fullName) const
{
    return m_info && fullName == m_fileName && FileSizeOnDisk(fullName) == m_info->fileSize;
}

void TVxWave::LoadDiskFile(const std::string& fullName)
{
    TVxWaveIOInfoPtr info;
    const int code = ReadWaveFileInfo(info, fullName, kFourCCWave, kWaveOpenFile);
    if (code == kWaveIOOk) {
        AdoptRecord(std::move(info), fullName);
        return;
    }
    // A missing file leaves the wave without a record but keeping the name, unless m_fileMustExist
    // asks for an error.
    if (!WaveFileExists(fullName)) {
        if (m_fileMustExist)
            RaiseWaveError(kWaveErrReading);
        DropRecord(fullName);
        return;
    }
    // A file that cannot be read at all is a reading error, not a bad wave.
    const bool unreadable = code == kWaveIONoMemory || ::access(fullName.c_str(), R_OK) != 0;
    RaiseWaveError(unreadable ? kWaveErrReading : kWaveErrInvalidFile);
}

void TVxWave::LoadMemoryFile(const std::string& fullName)
{
    if (!WaveFileExists(fullName)) {
        if (m_fileMustExist)
            RaiseWaveError(kWaveErrReading);
        DropRecord(fullName);
        return;
    }
    // The whole file becomes the image; end of file is the normal stop, and any other stream
    // failure, a file that would not open included, is a reading error.
    std::ifstream file(fullName, std::ios::binary);
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof())
        RaiseWaveError(kWaveErrReading);
    LoadImage(std::move(image), fullName);
}

void TVxWave::LoadImage(std::vector<std::uint8_t> image, std::string fileName)
{
    TVxWaveIOInfoPtr info;
    // A failure raises before AdoptRecord, so the previous record and image stay in place.
    if (OpenWaveMemory(info, image.data(), static_cast<std::int64_t>(image.size())) != kWaveIOOk)
        RaiseWaveError(kWaveErrReading);
    // The record reads the image's bytes; moving the vector keeps them where they are.
    AdoptRecord(std::move(info), std::move(fileName), std::move(image));
}

void TVxWave::DropRecord(std::string fileName)
{
    // Even an empty wave goes through AdoptRecord, so the handle is closed, the range reset and
    // listeners told.
    AdoptRecord(nullptr, std::move(fileName));
}

void TVxWave::AdoptRecord(TVxWaveIOInfoPtr info, std::string fileName, std::vector<std::uint8_t> image)
{
    // The old handle is closed first; range, position and bytes left then come from the new
    // record, and the wave counts as opened when that record already carries a handle, as one from
    // SetIOInfo or CreateFile may.
    BeginUpdate();
    try {
        CloseFile();
        m_info.reset(); // before the image it may read goes
        m_image = std::move(image);
        m_info = std::move(info);
        m_fileName = std::move(fileName);
        m_start = m_info ? m_info->firstSample : 0;
        m_end = m_info ? m_info->lastSample : 0;
        m_position = m_info ? m_info->position : 0;
        m_bytesLeft = m_info ? m_info->bytesLeft : 0;
        m_opened = m_info && m_info->handle;
        // The play list is rebuilt for the new range before WaveLoaded and Changed; Changed is
        // only marked pending here and sent by EndUpdate.
        RebuildPlayList();
        WaveLoaded();
        Changed();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TVxWave::LoadFromStream(std::istream& stream)
{
    // Streams serve memory waves only; the loaded image keeps the current file name.
    if (!IsMemoryWave())
        RaiseWaveError(kWaveErrInvalidParam);
    std::vector<std::uint8_t> image(
        (std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    LoadImage(std::move(image), m_fileName);
}

void TVxWave::SaveToStream(std::ostream& stream) const
{
    if (!IsMemoryWave())
        RaiseWaveError(kWaveErrInvalidParam);
    // The image bytes are written exactly as held.
    stream.write(reinterpret_cast<const char*>(m_image.data()), static_cast<std::streamsize>(m_image.size()));
}

bool TVxWave::StoresDataProperty() const noexcept
{
    return IsMemoryWave() && !m_image.empty() && HasData();
}

void TVxWave::SetIOInfo(TVxWaveIOInfoPtr info)
{
    // Only disk waves take an outside record; its file name, expanded, becomes the wave's.
    if (IsMemoryWave())
        RaiseWaveError(kWaveErrMemoryWave);
    std::string name = info ? ExpandWaveFileName(info->fileName) : std::string();
    AdoptRecord(std::move(info), std::move(name));
}

// ---- range and play list --------------------------------------------------------------------------

std::int32_t TVxWave::Position() const
{
    // -1 means no record; with a record but no format the conversion gives 0.
    return m_info ? SamplesToTimeFormat(m_position) : -1;
}

void TVxWave::SetPosition(std::int32_t value)
{
    SetPositionFrames(TimeFormatToSamples(value));
}

std::int32_t TVxWave::StartPos() const
{
    return m_info ? SamplesToTimeFormat(m_start) : -1;
}

std::int32_t TVxWave::EndPos() const
{
    return m_info ? SamplesToTimeFormat(m_end) : -1;
}

void TVxWave::SetStartPos(std::int32_t value)
{
    if (!m_info)
        return;
    // Start is clamped into 0..end and end into start..sampleCount, so start never passes end; the
    // value arrives in the time format and is converted to frames first.
    m_start = Clamp(TimeFormatToSamples(value), 0, m_end);
    RangeChanged();
}

void TVxWave::SetEndPos(std::int32_t value)
{
    if (!m_info)
        return;
    m_end = Clamp(TimeFormatToSamples(value), m_start, m_info->sampleCount);
    RangeChanged();
}

void TVxWave::SetCutList(TVxCutList* cutList)
{
    // Only the pointer is kept; edits to the list take effect when CutListChanged or SetCutList
    // rebuilds the play list.
    m_cutList = cutList;
    RangeChanged();
}

void TVxWave::CutListChanged()
{
    RangeChanged();
}

std::int32_t TVxWave::PlayFrames() const noexcept
{
    // An empty play list (no format) falls back to the plain range length.
    if (m_playList.Count() == 0)
        return m_end - m_start;
    return ClampToInt32(m_playList.TotalLength());
}

void TVxWave::RangeChanged()
{
    // Rebuilding resets the read cursor, so a wave open for reading is sought again to its
    // position, clamped to the new play length.
    RebuildPlayList();
    if (m_opened && !Writing())
        SetPositionFrames(m_position);
    Changed();
}

void TVxWave::RebuildPlayList()
{
    m_playList.Clear();
    // Segment indices of the old list are no longer valid, so the read cursor goes with it.
    ResetReadState();
    m_playBytes = 0;
    if (!PWaveFormat())
        return;
    // Without cuts the whole range is one segment.
    if (!m_cutList || m_cutList->Count() == 0)
        AddPlaySegment(m_start, std::int64_t { m_end } - m_start);
    else
        BuildPlayListWithCuts(m_start, m_end);
    m_playBytes = SamplesToBytes(PlayFrames());
}

void TVxWave::BuildPlayListWithCuts(std::int32_t start, std::int32_t end)
{
    // A cut of no length cuts nothing (a hostile region or project file may hold negative ones),
    // and a segment never starts before the furthest point played or cut so far: overlapping and
    // enclosed cuts, or cuts out of order, can never make audio play twice.
    std::int64_t next = start; // first frame neither played nor cut yet
    bool added = false;
    // Range 0..1000 with cuts (100, 50), (120, 100) and (500, 0): the first gives segment 0..100
    // and next 150; the second starts inside ground already cut and moves next to 220; the third
    // has no length; the tail adds 220..1000, 880 frames in all.
    for (const TVxCutSegment& cut : m_cutList->Items()) {
        if (cut.length <= 0 || cut.start >= end)
            continue;
        if (cut.start > next) {
            AddPlaySegment(next, cut.start - next);
            added = true;
        }
        next = std::max(next, std::int64_t { cut.start } + cut.length);
    }
    if (end > next) {
        AddPlaySegment(next, end - next);
        added = true;
    }
    // When everything is cut, one empty segment is added so the play list is never empty and
    // FindPlaySegment still finds frame 0.
    if (!added)
        AddPlaySegment(next, 0);
}

void TVxWave::AddPlaySegment(std::int64_t start, std::int64_t length)
{
    TVxCutSegment segment;
    // Start and length are saturated to int32, and their byte equivalents are stored for the
    // reader.
    segment.start = ClampToInt32(start);
    segment.length = ClampToInt32(length);
    segment.startBytes = SamplesToBytes(segment.start);
    segment.lengthBytes = SamplesToBytes(segment.length);
    m_playList.Append(segment);
}

bool TVxWave::FindPlaySegment(std::int32_t frames, std::int32_t& index, std::int32_t& offset) const
{
    std::int64_t before = 0;
    const auto segments = m_playList.Items();
    for (std::size_t k = 0; k < segments.size(); ++k) {
        // A frame on a boundary belongs to the earlier segment, at its end: with lengths 100 and
        // 780, frame 100 gives index 0 offset 100 and frame 101 gives index 1 offset 1. False only
        // for an empty list or a frame past the total.
        if (before + segments[k].length >= frames) {
            index = static_cast<std::int32_t>(k);
            offset = static_cast<std::int32_t>(frames - before);
            return true;
        }
        before += segments[k].length;
    }
    return false;
}

void TVxWave::ResetReadState() noexcept
{
    // Segment -1 with no bytes left makes the next ReadPlayList enter segment 0 and seek to its
    // start.
    m_segment = -1;
    m_segmentBytesLeft = 0;
}

// ---- positioning and reading ----------------------------------------------------------------------

void TVxWave::SetPositionFrames(std::int32_t frames)
{
    // The position is stored even when closed, so OpenFile can seek to it later; while writing,
    // the file is not moved.
    m_position = std::max(frames, 0);
    if (!m_opened || !m_info || Writing())
        return;
    // Clamped to the play length; the bytes left and the fade list then follow its byte offset in
    // play order.
    const std::int32_t position = Clamp(frames, 0, PlayFrames());
    m_position = position;
    const std::int32_t bytes = SamplesToBytes(position);
    m_bytesLeft = std::max(0, m_playBytes - bytes);
    if (m_fadeList)
        m_fadeList->Seek(bytes);
    PositionHook(true);
    std::int32_t index = 0;
    std::int32_t offset = 0;
    if (!FindPlaySegment(position, index, offset))
        RaiseWaveError(kWaveErrSeek);
    const TVxCutSegment& segment = m_playList.Items()[static_cast<std::size_t>(index)];
    const std::int32_t frame = ClampToInt32(std::int64_t { segment.start } + offset);
    // The seek is tried twice before it counts as failed.
    if (!SeekFile(frame) && !SeekFile(frame))
        RaiseWaveError(kWaveErrSeek);
    m_segment = index;
    // At a segment boundary this is 0, so the next read moves on to the following segment and
    // seeks there.
    m_segmentBytesLeft = SamplesToBytes(segment.length - offset);
}

void TVxWave::OpenFile()
{
    // No record is an open error; a file already being written is left as it is.
    if (!m_info)
        RaiseWaveError(kWaveErrOpen);
    if (Writing())
        return;
    if (OpenWaveForReading(m_info.get()) != kWaveIOOk)
        RaiseWaveError(kWaveErrOpen);
    if (SetWaveIOBuffer(m_info.get(), m_ioBufferSize) != kWaveIOOk) {
        // The wave is closed again so a buffer failure leaves no half-open file.
        CloseWave(m_info.get());
        RaiseWaveError(kWaveErrIOBuffer);
    }
    RebuildPlayList();
    PositionHook(false);
    // m_opened has to be set before SetPositionFrames, which does not seek while it is false; a
    // failed seek closes the file again.
    m_opened = true;
    try {
        SetPositionFrames(m_position);
    } catch (...) {
        CloseFile();
        throw;
    }
}

bool TVxWave::CloseFile()
{
    // Every close puts the position back to 0, so reopening starts at the beginning unless a
    // position is set in between.
    m_opened = false;
    ResetReadState();
    m_position = 0;
    m_bytesLeft = 0;
    if (!m_info || !m_info->handle)
        return true;
    // Taken before CloseWave, so the handle's state before closing decides.
    const bool wasWriting = Writing();
    const bool closed = CloseWave(m_info.get()) == kWaveIOOk;
    if (wasWriting) {
        // The file now holds what was written: all of it is the range.
        m_start = 0;
        m_end = m_info->sampleCount;
        RebuildPlayList();
        Changed();
    }
    // False when CloseWave failed; true also when nothing was open.
    return closed;
}

bool TVxWave::FadesActive() const noexcept
{
    // Fades need at least two points and fades switched on, and they apply to PCM only.
    if (!m_fadeList || m_fadeList->Count() < 2 || m_fadesOff)
        return false;
    const TVxWaveFormat* format = PWaveFormat();
    return format && (*format)->wFormatTag == kWaveFormatPCM;
}

std::int32_t TVxWave::ReadData(void* buffer, std::int32_t bytes)
{
    if (!buffer || bytes <= 0 || !m_opened || !m_info || Writing())
        return 0;
    // Limited to the bytes left in the play list; with fades a request of at least one frame is
    // rounded down to whole frames, so 1026 bytes at a block align of 4 become 1024.
    std::int32_t want = std::min(bytes, m_bytesLeft);
    const bool fades = FadesActive();
    const std::int32_t align = (*PWaveFormat())->nBlockAlign;
    if (fades && align > 0 && want >= align)
        want -= want % align; // fades shape whole frames only
    const std::int32_t done = ReadPlayList(static_cast<std::uint8_t*>(buffer), want);
    // Nothing read means the end: the position goes to the play length and no bytes are left.
    if (done <= 0) {
        m_bytesLeft = 0;
        m_segmentBytesLeft = 0;
        m_position = PlayFrames();
        return 0;
    }
    if (fades)
        m_fadeList->Apply(PWaveFormat()->Header(), buffer, done);
    m_bytesLeft = std::max(0, m_bytesLeft - done);
    // The position follows the bytes consumed in play order, not the file position.
    m_position = BytesToSamples(m_playBytes - m_bytesLeft);
    return done;
}

std::int32_t TVxWave::ReadPlayList(std::uint8_t* buffer, std::int32_t bytes)
{
    std::int32_t done = 0;
    while (done < bytes) {
        // A used-up segment, or none yet, moves on to the next one and seeks there; empty segments
        // pass through the loop without reading.
        if (m_segmentBytesLeft <= 0) {
            if (m_segment + 1 >= m_playList.Count())
                break;
            const TVxCutSegment& next = m_playList.Items()[static_cast<std::size_t>(++m_segment)];
            m_segmentBytesLeft = next.lengthBytes;
            if (!SeekFile(next.start)) {
                m_segmentBytesLeft = 0;
                break;
            }
            continue;
        }
        // A short read just continues the loop; a read of nothing or an error ends it with what
        // was read so far.
        const std::int32_t got = ReadRaw(buffer + done, std::min(bytes - done, m_segmentBytesLeft));
        if (got <= 0)
            break;
        done += got;
        m_segmentBytesLeft -= got;
    }
    return done;
}

std::int32_t TVxWave::ReadRaw(std::uint8_t* buffer, std::int32_t bytes)
{
    return m_info ? ReadWave(m_info.get(), buffer, bytes) : -1;
}

bool TVxWave::SeekFile(std::int32_t frame)
{
    // The logical frame is mapped to a file frame first; a negative result seeks to 0.
    return m_info && SeekWave(m_info.get(), std::max(LogicalToFileFrame(frame), 0)) == kWaveIOOk;
}

void TVxWave::SetFadeList(std::unique_ptr<TVxFadeList> fadeList)
{
    m_fadeList = std::move(fadeList);
    // A new fade list is placed at the current position when the file is open.
    if (m_fadeList && m_opened)
        m_fadeList->Seek(SamplesToBytes(m_position));
}

void TVxWave::SetFadesOff(bool off)
{
    if (off == m_fadesOff)
        return;
    // While a file is open the switch is refused with an exception rather than changing how the
    // rest is read.
    if (m_opened)
        throw EVxWaveError("Change to property while file was open");
    m_fadesOff = off;
}

// ---- disk space ---------------------------------------------------------------------------------

bool TVxWave::DiskHasRoom(const std::string& folder, std::int64_t bytes) const
{
    // m_diskFree, when set, replaces the statvfs query; an unknown size (-1) counts as room,
    // otherwise the buffer, the bytes and kDiskReserve must all fit.
    const std::int64_t free = m_diskFree ? m_diskFree(folder) : DiskFreeBytes(folder);
    return free < 0 || free >= m_ioBufferSize + bytes + kDiskReserve;
}

// ---- writing --------------------------------------------------------------------------------------

void TVxWave::CreateFile(const std::string& name, const TVxWaveFormat& format)
{
    if (IsMemoryWave())
        RaiseWaveError(kWaveErrMemoryWave);
    if (name.empty())
        RaiseWaveError(kWaveErrCreate);
    const std::string fullName = ExpandWaveFileName(name);
    // An existing file of that name is deleted before the new one is made.
    if (WaveFileExists(fullName))
        DeleteWaveFile(fullName);
    TVxWaveIOInfoPtr info;
    if (CreateWaveIOInfo(info, format) != kWaveIOOk)
        RaiseWaveError(kWaveErrCreate);
    info->bufferSize = m_ioBufferSize;
    if (CreateWaveFile(info.get(), fullName) != kWaveIOOk)
        RaiseWaveError(kWaveErrCreate);
    // The new record carries the open handle, so after AdoptRecord the wave counts as opened on
    // the new file.
    AdoptRecord(std::move(info), fullName);
    // A buffer failure here raises with the new record already adopted.
    if (SetWaveIOBuffer(m_info.get(), m_ioBufferSize) != kWaveIOOk)
        RaiseWaveError(kWaveErrIOBuffer);
}

void TVxWave::OpenFileForWriting()
{
    if (IsMemoryWave())
        RaiseWaveError(kWaveErrMemoryWave);
    // Records from resources, memory or raw data cannot be reopened for writing.
    if (!m_info || (m_info->openFlags & (kWaveOpenResource | kWaveOpenMemory | kWaveOpenRaw)))
        RaiseWaveError(kWaveErrOpen);
    if (Writing())
        return;
    std::int32_t index = 0;
    std::int32_t offset = 0;
    // The read position is turned into a file frame before CloseFile, which resets m_position to
    // 0; when no segment holds it, the range start is used.
    const std::int32_t position = Clamp(m_position, 0, PlayFrames());
    const std::int32_t frame = FindPlaySegment(position, index, offset)
        ? ClampToInt32(std::int64_t { m_playList.Items()[static_cast<std::size_t>(index)].start } + offset)
        : m_start;
    CloseFile();
    auto stream = TVxFileStream::Open(m_fileName, TVxFileMode::ReadWrite);
    TVxChunkInfo riff;
    // The record must still describe the file: a file changed since it was read is not written to.
    if (!stream || stream->Size() != m_info->fileSize || !stream->Seek(0) || !RiffDescend(*stream, riff)
        || riff.id != kFourCCRiff || riff.formType != kFourCCWave)
        RaiseWaveError(kWaveErrOpen);
    if (!stream->SetBufferSize(m_ioBufferSize))
        RaiseWaveError(kWaveErrIOBuffer);
    // A block align of at least 1 keeps a zero field from dividing by zero.
    const std::int32_t align = std::max<std::int32_t>(m_info->format->nBlockAlign, 1);
    // The byte offset is capped at the data size and rounded down to whole frames, 1030 bytes at
    // align 4 giving 1028; writing then overwrites from that frame on.
    const std::int32_t bytes
        = std::min(vx::SamplesToBytes(*m_info, LogicalToFileFrame(frame)), m_info->dataSize) / align * align;
    if (!stream->Seek(std::int64_t { m_info->dataOffset } + bytes))
        RaiseWaveError(kWaveErrOpen);
    // The record takes over the read-write stream as its handle, so WriteData goes to it from
    // here.
    m_info->handle = std::move(stream);
    m_info->bufferSize = m_ioBufferSize;
    // Closing rewrites the sizes of the chunks this file already had.
    m_info->riffChunk.flags |= kChunkDirty;
    m_opened = true;
}

std::int32_t TVxWave::WriteData(const void* buffer, std::int32_t bytes)
{
    if (IsMemoryWave())
        RaiseWaveError(kWaveErrMemoryWave);
    if (!Writing())
        return -1;
    // -1 when not writing; otherwise the count WriteWave reports.
    return WriteWave(m_info.get(), static_cast<const std::uint8_t*>(buffer), bytes);
}

bool TVxWave::UpdateFileSizes()
{
    return !IsMemoryWave() && Writing() && UpdateWaveSizes(m_info.get()) == kWaveIOOk;
}

// ---- change notification --------------------------------------------------------------------------

int TVxWave::AddObserver(TObserver observer)
{
    // Ids count up from m_nextObserverId and are not handed out twice, so RemoveObserver removes
    // exactly that entry.
    const int id = m_nextObserverId++;
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

void TVxWave::RemoveObserver(int id)
{
    // An unknown id removes nothing.
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void TVxWave::EndUpdate()
{
    // A surplus EndUpdate is ignored; the one that brings the count to 0 sends a pending change
    // once.
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && m_changePending)
        Changed();
}

void TVxWave::Changed()
{
    // Inside an update the change is only marked, so a batch of changes gives one notification.
    if (m_updateCount > 0) {
        m_changePending = true;
        return;
    }
    m_changePending = false;
    if (OnChange)
        OnChange(*this);
    // The ids are copied first so observers can add or remove observers while being told: a
    // removed one is skipped, and one added now is not called this round.
    std::vector<int> ids;
    ids.reserve(m_observers.size());
    for (const auto& entry : m_observers)
        ids.push_back(entry.first);
    for (const int id : ids) {
        const auto found = std::find_if(
            m_observers.begin(), m_observers.end(), [id](const auto& entry) { return entry.first == id; });
        if (found != m_observers.end()) {
            const TObserver observer = found->second; // the observer may remove itself
            observer(*this);
        }
    }
}

// ---- conversions ----------------------------------------------------------------------------------

std::int32_t TVxWave::SamplesToBytes(std::int32_t frames) const
{
    return PWaveFormat() ? vx::SamplesToBytes(*m_info, frames) : 0;
}

std::int32_t TVxWave::BytesToSamples(std::int32_t bytes) const
{
    return PWaveFormat() ? vx::BytesToSamples(*m_info, bytes) : 0;
}

std::int32_t TVxWave::SamplesToTimeFormat(std::int32_t frames) const
{
    const TVxWaveFormat* format = PWaveFormat();
    if (!format)
        return 0;
    // tfSample passes frames through unchanged; milliseconds use the format's rate and bytes its
    // frame size.
    switch (m_timeFormat) {
    case TVxTimeFormats::tfMillisecond:
        return SamplesToTime(format->Header(), frames);
    case TVxTimeFormats::tfByte:
        return SamplesToBytes(frames);
    case TVxTimeFormats::tfSample:
        break;
    }
    return frames;
}

std::int32_t TVxWave::TimeFormatToSamples(std::int32_t value) const
{
    const TVxWaveFormat* format = PWaveFormat();
    if (!format)
        return 0;
    // The reverse conversion, from the current unit into frames; tfSample again passes the value
    // through.
    switch (m_timeFormat) {
    case TVxTimeFormats::tfMillisecond:
        return TimeToSamples(format->Header(), value);
    case TVxTimeFormats::tfByte:
        return BytesToSamples(value);
    case TVxTimeFormats::tfSample:
        break;
    }
    return value;
}

} // namespace vx
