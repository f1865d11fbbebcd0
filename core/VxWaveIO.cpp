#include "core/VxWaveIO.h"

#include "core/VxUserFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vx {

namespace {

constexpr std::int64_t kMaxFormatBytes = 18 + 65535; // the header and the most extra bytes cbSize can count
constexpr std::int64_t kMaxListBytes = 4 << 20; // INFO list, and all DISP chunks together
constexpr std::uint32_t kMaxRate = 10'000'000;
constexpr std::uint32_t kMaxByteRate = 1u << 30; // keeps the doubled remainder of MulDivRound in 32 bits
constexpr std::int64_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kNotFileMask = kWaveOpenResource | kWaveOpenMemory | kWaveOpenRaw;

// ---- resources ----------------------------------------------------------------------------------

using TResource = std::shared_ptr<const std::vector<std::uint8_t>>;

std::mutex& ResourceLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, TResource>& Resources()
{
    static std::map<std::string, TResource> resources;
    return resources;
}

TResource FindResource(const std::string& name)
{
    std::lock_guard guard(ResourceLock());
    const auto found = Resources().find(name);
    return found == Resources().end() ? nullptr : found->second;
}

// ---- parsing ------------------------------------------------------------------------------------

/// What the chunk walk found.
struct TWalk {
    TVxChunkInfo riff;
    TVxChunkInfo data;
    std::int64_t fileEnd = 0;
    std::int64_t riffEnd = 0;
    std::int64_t dataEnd = 0;
    bool haveFormat = false;
    bool haveData = false;
    bool haveFact = false;
    bool haveInfo = false;
    bool previousWasData = false;
    std::int64_t formatChunkSize = 0;
    std::vector<std::uint8_t> formatBytes;
    std::int64_t fact = -1;
    std::int64_t dispBytes = 0;
};

enum class TStep { Continue, Stop, Fail };

struct TStepResult {
    TStep step = TStep::Continue;
    int code = kWaveIOOk;
};

/// Reads `size` bytes at the position into a new vector; nothing on a short read.
std::optional<std::vector<std::uint8_t>> ReadBody(TVxRiffStream& stream, std::int64_t size)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!stream.ReadExact(bytes))
        return std::nullopt;
    return bytes;
}

/// Opens the first chunk, which must be "RIFF" of form `formType`.
bool DescendRiff(TVxRiffStream& stream, std::uint32_t formType, TVxChunkInfo& riff)
{
    return stream.Seek(0) && RiffDescend(stream, riff) && riff.id == kFourCCRiff && riff.formType == formType;
}

TStepResult ReadFormatChunk(TVxRiffStream& stream, const TVxChunkInfo& chunk, TWalk& walk)
{
    if (walk.haveFormat)
        return { TStep::Stop };
    if (chunk.size > kMaxFormatBytes)
        return { TStep::Fail, kWaveIOBadFormat };
    auto bytes = ReadBody(stream, chunk.size);
    if (!bytes)
        return { TStep::Fail, kWaveIOFileError };
    walk.formatChunkSize = chunk.size;
    walk.formatBytes = std::move(*bytes);
    walk.haveFormat = true;
    return {};
}

TStepResult ReadInfoChunk(TVxRiffStream& stream, const TVxChunkInfo& chunk, TWalk& walk, TVxInfoList& info)
{
    if (chunk.formType != kFourCCInfo || walk.haveInfo || chunk.size < 4 || chunk.size - 4 > kMaxListBytes)
        return {};
    auto body = ReadBody(stream, chunk.size - 4);
    if (!body)
        return { TStep::Fail, kWaveIOFileError };
    walk.haveInfo = true;
    if (info.Read(*body) != kRiffOk)
        return { TStep::Fail, kWaveIONoMemory };
    return {};
}

TStepResult ReadDispChunkBody(
    TVxRiffStream& stream, const TVxChunkInfo& chunk, TWalk& walk, TVxDispList& disp)
{
    if (chunk.size < 4 || walk.dispBytes + chunk.size > kMaxListBytes)
        return {};
    auto body = ReadBody(stream, chunk.size);
    if (!body)
        return { TStep::Fail, kWaveIOFileError };
    walk.dispBytes += chunk.size;
    if (ReadDispChunk(&disp, *body) != kRiffOk)
        return { TStep::Fail, kWaveIONoMemory };
    return {};
}

TStepResult ReadFactChunk(TVxRiffStream& stream, const TVxChunkInfo& chunk, TWalk& walk)
{
    if (walk.haveFact)
        return { TStep::Stop };
    walk.haveFact = true;
    std::array<std::uint8_t, 4> value {};
    if (chunk.size >= 4 && stream.ReadExact(value))
        walk.fact = LoadLE32(value.data());
    return {};
}

TStepResult ReadChunk(TVxRiffStream& stream, const TVxChunkInfo& chunk, TWalk& walk, TVxWaveIOInfo& record)
{
    switch (chunk.id) {
    case kFourCCList:
        return ReadInfoChunk(stream, chunk, walk, record.infoList);
    case kFourCCDisp:
        return ReadDispChunkBody(stream, chunk, walk, record.dispList);
    case kFourCCFmt:
        return ReadFormatChunk(stream, chunk, walk);
    case kFourCCData:
        if (walk.haveData)
            return { TStep::Stop };
        walk.haveData = true;
        walk.data = chunk;
        walk.previousWasData = true;
        return {};
    case kFourCCFact:
        return ReadFactChunk(stream, chunk, walk);
    default:
        return {};
    }
}

/// True for a chunk after the end of the "RIFF" chunk of a file whose format and audio were found:
/// one a tagger appended ("id3 ", "LIST").
bool IsAppendedChunk(const TVxChunkInfo& chunk, const TWalk& walk)
{
    return walk.haveFormat && walk.haveData && std::int64_t { chunk.dataOffset } - 8 >= walk.riffEnd;
}

/// Decides what a chunk that reaches past the end of the "RIFF" chunk means.
TStepResult CheckChunkEnd(const TVxChunkInfo& chunk, TWalk& walk)
{
    if (chunk.End() <= walk.riffEnd)
        return {};
    if (walk.haveFormat && walk.haveData) {
        // Whole appended chunks are walked (an INFO list among them is read); anything else that
        // reaches past the end ends the walk.
        const bool whole = IsAppendedChunk(chunk, walk) && chunk.End() <= walk.fileEnd;
        return whole ? TStepResult {} : TStepResult { TStep::Stop };
    }
    if (chunk.End() <= walk.fileEnd)
        return {};
    if (chunk.id == kFourCCData && !walk.haveData) {
        // A take whose sizes were never written, or a copy cut short: the audio runs to the end.
        walk.haveData = true;
        walk.data = chunk;
        return { TStep::Stop };
    }
    return { TStep::Fail, kWaveIOFileError };
}

/// Walks the chunks inside the "RIFF" chunk, and the whole chunks a tagger appended after it.
/// kWaveIOOk when the walk ended without failure.
int WalkChunks(TVxRiffStream& stream, TWalk& walk, TVxWaveIOInfo& record)
{
    TVxChunkInfo chunk;
    while (RiffDescend(stream, chunk)) {
        const bool followsData = std::exchange(walk.previousWasData, false);
        // Bytes after an unpatched "data" size are audio, and zeros after a written one are
        // padding: neither is a chunk header.
        if (followsData && !IsPrintableFourCC(chunk.id))
            break;
        TStepResult result = CheckChunkEnd(chunk, walk);
        if (result.step == TStep::Continue) {
            if (followsData)
                walk.dataEnd = std::int64_t { chunk.dataOffset } - 8;
            if (!IsAppendedChunk(chunk, walk) || chunk.id == kFourCCList)
                result = ReadChunk(stream, chunk, walk, record);
        }
        if (result.step == TStep::Fail)
            return result.code;
        if (result.step == TStep::Stop)
            break;
        if (!RiffAscend(stream, chunk))
            return walk.haveData ? kWaveIOOk : kWaveIOFileError;
    }
    return kWaveIOOk;
}

constexpr std::uint16_t kMpegTag = 0x0050;
constexpr std::uint16_t kMpegLayer3Tag = 0x0055;
constexpr std::uint32_t kNominalMpegByteRate = 16000; // 128 kbit/s

/// The format of the walk with the PCM block alignment and byte rate recomputed; missing when it
/// cannot be used.
TVxWaveFormat BuildFormat(const TWalk& walk)
{
    std::vector<std::uint8_t> bytes = walk.formatBytes;
    if (bytes.size() < sizeof(TWaveFormatEx))
        bytes.resize(sizeof(TWaveFormatEx), 0); // an old header without cbSize or bits counts them as 0
    TVxWaveFormat format = TVxWaveFormat::FromBytes(bytes);
    if (format.IsMissing())
        return {};
    TWaveFormatEx& header = format.Header();
    if (header.wFormatTag == kWaveFormatPCM) {
        const std::uint32_t blockAlign = std::uint32_t { header.nChannels } * header.wBitsPerSample / 8;
        const std::uint64_t byteRate = std::uint64_t { blockAlign } * header.nSamplesPerSec;
        if (blockAlign == 0 || blockAlign > 0xFFFF || byteRate > kMaxByteRate)
            return {};
        header.nBlockAlign = static_cast<std::uint16_t>(blockAlign);
        header.nAvgBytesPerSec = static_cast<std::uint32_t>(byteRate);
    }
    // Variable-bit-rate MPEG audio in a wave carries no byte rate. Any nominal one keeps the
    // conversions defined; the enhanced wave counts such data through its decoder anyway.
    const bool isMpeg = header.wFormatTag == kMpegTag || header.wFormatTag == kMpegLayer3Tag;
    if (isMpeg && header.nAvgBytesPerSec == 0)
        header.nAvgBytesPerSec = kNominalMpegByteRate;
    return IsUsableWaveFormat(format) ? format : TVxWaveFormat {};
}

/// `bytes` cut to whole blocks and to what 32-bit byte and frame counts can hold.
std::int32_t WholeBlocks(const TWaveFormatEx& format, double exactByteRate, std::int64_t bytes)
{
    const std::int64_t align = format.nBlockAlign;
    bytes = std::clamp<std::int64_t>(bytes, 0, kMaxInt32);
    const double byteRate = exactByteRate > 0 ? exactByteRate : format.nAvgBytesPerSec;
    const double frames = static_cast<double>(bytes) * format.nSamplesPerSec / byteRate;
    if (frames >= static_cast<double>(kMaxInt32 - 1))
        bytes = static_cast<std::int64_t>((kMaxInt32 - 1) * byteRate / format.nSamplesPerSec);
    bytes = std::min(bytes, kMaxInt32);
    return static_cast<std::int32_t>(bytes / align * align);
}

/// Sets the data size and the frame counts of a record from the bytes of audio it has.
void SetDataBytes(TVxWaveIOInfo& record, std::int64_t bytes)
{
    record.dataSize = WholeBlocks(record.format.Header(), record.exactByteRate, bytes);
    record.sampleCount = BytesToSamples(record, record.dataSize);
    record.firstSample = 0;
    record.lastSample = record.sampleCount;
    record.bytesLeft = 0;
    record.position = 0;
}

/// Bytes of audio. A "data" size that is not 0 and fits the file is where the audio ends: what
/// follows it (padding, a tagger's chunks) is never audio, as sox and ffmpeg read it too. Only a
/// take cut short by a crash (a size of 0, or one past the end of the file) runs on to the next
/// chunk or the end of the file.
std::int64_t AudioBytes(const TWalk& walk)
{
    const std::int64_t declared = walk.data.size;
    if (declared > 0 && walk.data.End() <= walk.fileEnd)
        return declared;
    return walk.dataEnd - walk.data.dataOffset;
}

int FillFromWalk(const TWalk& walk, TVxWaveIOInfo& record)
{
    if (!walk.haveFormat)
        return kWaveIOBadFormat;
    if (!walk.haveData || walk.data.dataOffset > kMaxInt32)
        return kWaveIOFileError;
    record.format = BuildFormat(walk);
    if (record.format.IsMissing())
        return kWaveIOBadFormat;
    record.recordSize
        = static_cast<std::int32_t>(kParsedRecordBase + std::max<std::int64_t>(walk.formatChunkSize, 18));
    record.riffChunk = walk.riff;
    record.dataChunk = walk.data;
    record.fileSize = static_cast<std::int32_t>(std::min(walk.fileEnd, kMaxInt32));
    record.dataOffset = static_cast<std::int32_t>(walk.data.dataOffset);
    SetDataBytes(record, AudioBytes(walk));
    // A "fact" sample count only repeats what the data says; one that disagrees is ignored.
    return kWaveIOOk;
}

/// Parses the RIFF file on `stream` into `record` (which already holds its lists' owner).
int ParseWave(TVxRiffStream& stream, std::uint32_t formType, std::uint32_t flags, TVxWaveIOInfo& record)
{
    TWalk walk;
    if (!DescendRiff(stream, formType, walk.riff))
        return kWaveIOFileError;
    walk.fileEnd = stream.Size();
    if (walk.riff.End() > walk.fileEnd)
        walk.riff.size = static_cast<std::uint32_t>(walk.fileEnd - walk.riff.dataOffset);
    walk.riffEnd = walk.riff.End();
    walk.dataEnd = walk.fileEnd;
    if (const int code = WalkChunks(stream, walk, record); code != kWaveIOOk)
        return code;
    if (flags & kWaveOpenInfoOnly) {
        record.recordSize = kInfoOnlyRecordSize;
        return kWaveIOOk;
    }
    return FillFromWalk(walk, record);
}

/// Opens the source a record reads: its resource, its memory block or its disk file.
std::unique_ptr<TVxRiffStream> OpenSource(const TVxWaveIOInfo& record)
{
    if (record.openFlags & kWaveOpenResource)
        return record.resource ? std::make_unique<TVxMemoryStream>(*record.resource) : nullptr;
    if (record.openFlags & kWaveOpenMemory)
        return std::make_unique<TVxMemoryStream>(record.memory);
    auto file = TVxFileStream::Open(record.fileName, TVxFileMode::ReadOnly);
    if (file && !file->SetBufferSize(record.bufferSize))
        file->SetBufferSize(kDefaultWaveIOBuffer);
    return file;
}

/// Parses the source `record` describes; on success the record is filled and closed.
int ParseRecord(TVxWaveIOInfoPtr& info, TVxWaveIOInfoPtr record, std::uint32_t formType)
{
    try {
        auto stream = OpenSource(*record);
        if (!stream)
            return kWaveIOFileError;
        const int code = ParseWave(*stream, formType, record->openFlags, *record);
        stream->Close();
        if (code == kWaveIOOk)
            info = std::move(record);
        return code;
    } catch (const std::bad_alloc&) {
        return kWaveIONoMemory;
    }
}

// ---- writing ------------------------------------------------------------------------------------

bool WriteHeaders(TVxRiffStream& stream, TVxWaveIOInfo& record)
{
    record.riffChunk = {};
    record.riffChunk.id = kFourCCRiff;
    record.riffChunk.formType = kFourCCWave;
    TVxChunkInfo format;
    format.id = kFourCCFmt;
    const std::vector<std::uint8_t> formatBytes = record.format.Bytes();
    record.dataChunk = {};
    record.dataChunk.id = kFourCCData;
    return RiffCreateChunk(stream, record.riffChunk) && RiffCreateChunk(stream, format)
        && stream.Write(formatBytes) && RiffAscend(stream, format)
        && RiffCreateChunk(stream, record.dataChunk);
}

/// Writes the chunks that follow the audio and the final sizes, and makes the file durable: a take
/// or a render that the program reported as finished must survive a crash.
bool FinishFile(TVxRiffStream& stream, TVxWaveIOInfo& record)
{
    TVxChunkInfo fact;
    fact.id = kFourCCFact;
    record.dataChunk.flags |= kChunkDirty;
    return stream.Seek(std::int64_t { record.dataOffset } + record.dataSize)
        && RiffAscend(stream, record.dataChunk) && RiffCreateChunk(stream, fact)
        && stream.WriteU32(static_cast<std::uint32_t>(record.sampleCount)) && RiffAscend(stream, fact)
        && WriteDispList(&stream, &record.dispList) == kRiffOk
        && WriteInfoList(&stream, &record.infoList) == kRiffOk && RiffAscend(stream, record.riffChunk)
        && stream.Sync();
}

} // namespace

// ---- conversions --------------------------------------------------------------------------------

std::int32_t BytesToSamples(const TVxWaveIOInfo& info, std::int32_t bytes)
{
    return BytesToSamples(info.format.Header(), info.exactByteRate, bytes);
}

std::int32_t SamplesToBytes(const TVxWaveIOInfo& info, std::int32_t samples)
{
    return SamplesToBytes(info.format.Header(), info.exactByteRate, samples);
}

bool IsUsableWaveFormat(const TVxWaveFormat& format)
{
    if (format.IsMissing())
        return false;
    const TWaveFormatEx& h = format.Header();
    return h.nSamplesPerSec >= 1 && h.nSamplesPerSec <= kMaxRate && h.nAvgBytesPerSec >= 1
        && h.nAvgBytesPerSec <= kMaxByteRate && h.nBlockAlign >= 1 && h.nChannels >= 1;
}

// ---- opening ------------------------------------------------------------------------------------

int ReadWaveFileInfo(
    TVxWaveIOInfoPtr& info, const std::string& name, std::uint32_t formType, std::uint32_t flags)
{
    info.reset();
    if (flags & (kWaveOpenMemory | kWaveOpenRaw))
        return kWaveIOFileError; // memory blocks and raw files have their own entry points
    try {
        auto record = std::make_unique<TVxWaveIOInfo>();
        record->openFlags = (flags & kWaveOpenResource) ? flags : flags | kWaveOpenFile;
        record->fileName = name;
        if (flags & kWaveOpenResource) {
            record->resource = FindResource(name);
            if (!record->resource)
                return kWaveIOFileError;
        }
        return ParseRecord(info, std::move(record), formType);
    } catch (const std::bad_alloc&) {
        return kWaveIONoMemory;
    }
}

int ReadWaveFileInfo(
    TVxWaveIOInfoPtr& info, std::span<const std::uint8_t> memory, std::uint32_t formType, std::uint32_t flags)
{
    info.reset();
    try {
        auto record = std::make_unique<TVxWaveIOInfo>();
        record->openFlags = (flags & kWaveOpenInfoOnly) | kWaveOpenMemory;
        record->memory = memory;
        record->fileName = "<memory block of " + std::to_string(memory.size()) + " bytes>";
        return ParseRecord(info, std::move(record), formType);
    } catch (const std::bad_alloc&) {
        return kWaveIONoMemory;
    }
}

bool IsWaveFile(const std::string& name, std::uint32_t flags)
{
    TVxWaveIOInfoPtr info;
    return ReadWaveFileInfo(info, name, kFourCCWave, flags) == kWaveIOOk;
}

int OpenWaveMemory(TVxWaveIOInfoPtr& info, const std::uint8_t* buffer, std::int64_t size)
{
    info.reset();
    if (!buffer || size < 1)
        return kWaveIOFileError;
    return ReadWaveFileInfo(
        info, std::span(buffer, static_cast<std::size_t>(size)), kFourCCWave, kWaveOpenMemory);
}

void RegisterWaveResource(const std::string& name, std::vector<std::uint8_t> bytes)
{
    auto resource = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    std::lock_guard guard(ResourceLock());
    Resources()[name] = std::move(resource);
}

bool UnregisterWaveResource(const std::string& name)
{
    std::lock_guard guard(ResourceLock());
    return Resources().erase(name) > 0;
}

int OpenRawDataFile(TVxWaveIOInfoPtr& info, const std::string& name, std::int32_t headerSize,
    const TVxWaveFormat& format, double exactByteRate)
{
    info.reset();
    TVxWaveIOInfoPtr record;
    if (const int code = CreateWaveIOInfo(record, format); code != kWaveIOOk)
        return code;
    if (!std::isfinite(exactByteRate) || exactByteRate < 0 || exactByteRate > kMaxByteRate)
        return kWaveIOBadFormat;
    record->exactByteRate = exactByteRate;
    struct stat status { };
    if (headerSize < 0 || ::stat(name.c_str(), &status) != 0 || S_ISDIR(status.st_mode)
        || status.st_size < headerSize)
        return kWaveIOFileError;
    record->openFlags = kWaveOpenRaw;
    record->fileName = name;
    record->fileSize = static_cast<std::int32_t>(std::min<std::int64_t>(status.st_size, kMaxInt32));
    record->dataOffset = headerSize;
    SetDataBytes(*record, static_cast<std::int64_t>(status.st_size) - headerSize);
    info = std::move(record);
    return kWaveIOOk;
}

int CreateWaveIOInfo(TVxWaveIOInfoPtr& info, const TVxWaveFormat& format)
{
    info.reset();
    if (format.IsMissing())
        return kWaveIONoRecord;
    if (!IsUsableWaveFormat(format))
        return kWaveIOBadFormat;
    try {
        auto record = std::make_unique<TVxWaveIOInfo>();
        record->format = format;
        record->recordSize = kFormatRecordBase + static_cast<std::int32_t>(record->format.Extra().size());
        record->openFlags = kWaveOpenNew;
        SetDataBytes(*record, 0);
        info = std::move(record);
        return kWaveIOOk;
    } catch (const std::bad_alloc&) {
        return kWaveIONoMemory;
    }
}

int CreateWaveFile(TVxWaveIOInfo* info, const std::string& name)
{
    if (!info || info->format.IsMissing() || name.empty())
        return kWaveIONoRecord;
    if (info->handle)
        return kWaveIOFileError;
    try {
        auto file = TVxFileStream::Open(name, TVxFileMode::Create);
        if (!file)
            return kWaveIOFileError;
        const bool regular = file->IsRegularFile();
        if (!file->SetBufferSize(info->bufferSize) || !WriteHeaders(*file, *info)) {
            file->Close();
            if (regular)
                ::unlink(name.c_str());
            return kWaveIOFileError;
        }
        info->openFlags = kWaveOpenNew;
        info->resource.reset();
        info->memory = {};
        info->fileName = name;
        info->dataOffset = static_cast<std::int32_t>(info->dataChunk.dataOffset);
        info->fileSize = static_cast<std::int32_t>(file->Size());
        SetDataBytes(*info, 0);
        info->handle = std::move(file);
        return kWaveIOOk;
    } catch (const std::bad_alloc&) {
        return kWaveIONoMemory;
    }
}

int CopyWaveInfoLists(TVxWaveIOInfo* dest, const TVxWaveIOInfo* source)
{
    if (!dest || !source)
        return kWaveIONoRecord;
    if (dest == source)
        return kWaveIOOk;
    if (CopyInfoList(&dest->infoList, &source->infoList) != kRiffOk
        || CopyDispList(&dest->dispList, &source->dispList) != kRiffOk)
        return kWaveIOBadFormat;
    return kWaveIOOk;
}

int OpenWaveForReading(TVxWaveIOInfo* info)
{
    if (!info || info->format.IsMissing())
        return kWaveIONoRecord;
    if (info->handle)
        return SeekWave(info, info->position);
    try {
        std::unique_ptr<TVxRiffStream> stream;
        if (info->openFlags & kWaveOpenRaw) {
            stream = TVxFileStream::Open(info->fileName, TVxFileMode::ReadOnly);
        } else {
            stream = OpenSource(*info);
            TVxChunkInfo riff;
            if (stream
                && !DescendRiff(
                    *stream, info->riffChunk.formType ? info->riffChunk.formType : kFourCCWave, riff))
                stream.reset();
        }
        if (!stream)
            return kWaveIOFileError;
        info->handle = std::move(stream);
    } catch (const std::bad_alloc&) {
        return kWaveIONoMemory;
    }
    const int code = SeekWave(info, info->position);
    if (code != kWaveIOOk)
        info->handle.reset();
    return code;
}

int SetWaveIOBuffer(TVxWaveIOInfo* info, int size)
{
    if (!info)
        return kWaveIONoRecord;
    if (!info->handle || size < 0 || size > TVxFileStream::kMaxBufferSize)
        return kWaveIOBadFormat;
    if (info->openFlags & kNotFileMask)
        return kWaveIOOk;
    if (!info->handle->SetBufferSize(size))
        return kWaveIOBadFormat;
    info->bufferSize = size;
    return kWaveIOOk;
}

// ---- positioning, reading, writing --------------------------------------------------------------

int SeekWave(TVxWaveIOInfo* info, std::int32_t frame)
{
    if (!info || info->format.IsMissing())
        return kWaveIONoRecord;
    if (frame < 0)
        return kWaveIOFileError;
    frame = std::max(0, std::min(frame, info->lastSample - info->firstSample - 1));
    std::int32_t bytes = SamplesToBytes(*info, info->firstSample + frame);
    if (!info->handle) {
        info->position = BytesToSamples(*info, bytes) - info->firstSample;
        return kWaveIOOk;
    }
    if (!(info->openFlags & kWaveOpenRaw)) {
        const std::int32_t align = info->format->nBlockAlign;
        bytes = std::min(bytes, info->dataSize) / align * align;
    }
    if (!info->handle->Seek(std::int64_t { info->dataOffset } + bytes))
        return kWaveIOFileError;
    // Never past the audio, even where a compressed format's rounding would reach the next chunk.
    const std::int32_t end = std::min(SamplesToBytes(*info, info->lastSample), info->dataSize);
    info->bytesLeft = std::max(0, end - bytes);
    info->position = BytesToSamples(*info, bytes) - info->firstSample;
    return kWaveIOOk;
}

std::int32_t ReadWave(TVxWaveIOInfo* info, std::uint8_t* buffer, std::int32_t bytes)
{
    if (!info || !info->handle || info->bytesLeft <= 0 || bytes < 0 || (!buffer && bytes > 0))
        return -1;
    const std::int32_t wanted = std::min(bytes, info->bytesLeft);
    const std::int64_t got = info->handle->Read(std::span(buffer, static_cast<std::size_t>(wanted)));
    if (got < 0)
        return -1;
    if (got < wanted)
        info->bytesLeft = 0;
    else
        info->bytesLeft = std::max<std::int32_t>(0, info->bytesLeft - static_cast<std::int32_t>(got));
    info->position = (info->lastSample - info->firstSample) - BytesToSamples(*info, info->bytesLeft);
    return static_cast<std::int32_t>(got);
}

std::int32_t WriteWave(TVxWaveIOInfo* info, const std::uint8_t* buffer, std::int32_t bytes)
{
    if (!info || !info->handle || !info->handle->IsWritable() || (info->openFlags & kWaveOpenRaw) || bytes < 1
        || !buffer)
        return -1;
    const std::int64_t start = info->handle->Position() - info->dataOffset;
    if (start < 0 || start + bytes > kMaxInt32)
        return -1;
    if (!info->handle->Write(std::span(buffer, static_cast<std::size_t>(bytes))))
        return -1;
    info->dataChunk.flags |= kChunkDirty;
    const auto end = static_cast<std::int32_t>(start + bytes);
    info->position = BytesToSamples(*info, end);
    info->dataSize = std::max(info->dataSize, end);
    info->sampleCount = std::max(info->sampleCount, info->position);
    return bytes;
}

int UpdateWaveSizes(TVxWaveIOInfo* info)
{
    if (!info)
        return kWaveIONoRecord;
    if (!info->handle || !info->handle->IsWritable() || (info->openFlags & kWaveOpenRaw))
        return kWaveIOFileError;
    TVxRiffStream& stream = *info->handle;
    const std::int64_t position = stream.Position();
    // The "RIFF" chunk reaches at least to the end of the audio; a continued take keeps the chunks
    // its file already had after the audio until the audio grows over them.
    const std::int64_t audioEnd = std::int64_t { info->dataOffset } + info->dataSize;
    const std::int64_t riffEnd = std::max(audioEnd, info->riffChunk.End());
    const auto riffSize = static_cast<std::uint32_t>(riffEnd - info->riffChunk.dataOffset);
    const auto dataSize = static_cast<std::uint32_t>(info->dataSize);
    // The audio is stored before the sizes that claim it.
    const bool ok = stream.Flush() && stream.Seek(std::int64_t { info->riffChunk.dataOffset } - 4)
        && stream.WriteU32(riffSize) && stream.Seek(std::int64_t { info->dataOffset } - 4)
        && stream.WriteU32(dataSize) && stream.Seek(position) && stream.Flush();
    return ok ? kWaveIOOk : kWaveIOFileError;
}

int CloseWave(TVxWaveIOInfo* info)
{
    if (!info)
        return kWaveIONoRecord;
    if (!info->handle)
        return kWaveIOOk;
    bool ok = true;
    if (info->handle->IsWritable()) {
        ok = FinishFile(*info->handle, *info);
        info->fileSize = static_cast<std::int32_t>(std::min(info->handle->Size(), kMaxInt32));
        info->lastSample = info->sampleCount;
    }
    ok = info->handle->Close() && ok;
    info->handle.reset();
    info->bytesLeft = 0;
    info->position = 0;
    return ok ? kWaveIOOk : kWaveIOFileError;
}

int FreeWaveIOInfo(TVxWaveIOInfoPtr& info)
{
    if (!info)
        return kWaveIONoRecord;
    CloseWave(info.get());
    info.reset();
    return kWaveIOOk;
}

// ---- names --------------------------------------------------------------------------------------

bool MakeTempWaveName(std::string& name)
{
    try {
        const std::string folder
            = name.empty() ? UserCacheFolder() : std::filesystem::path(name).parent_path().string();
        if (name.empty() && folder.empty())
            return false;
        std::string made;
        const int fd = CreateTempFile(folder, "w", made);
        if (fd < 0)
            return false;
        ::close(fd);
        name = std::move(made);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WaveFileExists(const std::string& name)
{
    std::error_code error;
    return !name.empty() && std::filesystem::exists(name, error);
}

bool DeleteWaveFile(const std::string& name)
{
    return !name.empty() && ::unlink(name.c_str()) == 0;
}

namespace {

/// An absolute path with nothing to normalise: no empty, "." or ".." part, no slash at the end.
/// Most names are such paths already; taking them as they are spares the path arithmetic, which
/// a load pays for every wave.
bool IsPlainAbsolutePath(std::string_view name) noexcept
{
    if (name.size() < 2 || name.front() != '/' || name.back() == '/')
        return false;
    for (std::size_t at = 0; at != std::string_view::npos;) {
        const std::size_t next = name.find('/', at + 1);
        const std::string_view part
            = name.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        if (part.empty() || part == "." || part == "..")
            return false;
        at = next;
    }
    return true;
}

} // namespace

std::string ExpandWaveFileName(const std::string& name)
{
    if (name.empty() || IsPlainAbsolutePath(name))
        return name;
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(name, error);
    return error ? name : full.lexically_normal().string();
}

} // namespace vx
