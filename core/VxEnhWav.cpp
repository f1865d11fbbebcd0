/*
 * Presents compressed wave records as plain PCM and lays an envelope over the play list as
 * run-time fade points. SetFileName sends bare MPEG files to LoadMpegFile, which adopts a raw
 * record whose byte rate makes its frame count the decoded length. WaveLoaded then classifies the
 * record (None, Unreadable, PCM, Conversion or Mpeg), counts frames, and sets a default envelope.
 * OpenFile opens the MPEG decoder or format converter before the base open, and from then on
 * ReadRaw and SeekFile go through it. TVxEnhancedWaveFile keeps an outside envelope object's
 * points copied into the wave by observing it.
 */
#include "core/VxEnhWav.h"

#include "core/VxACMSup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace vx {

namespace {

// Frame counts are capped at (kMaxInt32 − 1) / block align, so frames × align always fits a 32-bit
// byte count.
constexpr std::int32_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();
/// Largest byte rate a record may carry (the file layer's limit).
constexpr double kMaxRecordByteRate = 1 << 30;
/// Bytes of decoded audio dropped at once while positioning inside a block.
constexpr std::int32_t kScratchBytes = 16384;
/// Blocks GSM 6.10 decodes before the target block. Its decoder's state never settles exactly;
/// after six blocks (0.24 s) the samples are within about 1% of full scale of an unbroken decoding.
constexpr std::int32_t kGsmPreRollBlocks = 6;

// Returns -1 when stat fails. SetFileName compares this size with the loaded record's, so a bare
// MPEG file that changed size is loaded again.
std::int64_t FileSizeOnDisk(const std::string& name)
{
    struct stat status { };
    return ::stat(name.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

// Reads little-endian. Returns 0 when fewer than two bytes follow `at`, which leaves
// framesPerBlock at 0 and sends positioning to the byte-rate estimate.
std::int32_t LoadU16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return bytes.size() >= at + 2 ? bytes[at] | (bytes[at + 1] << 8) : 0;
}

// Whole-byte samples with block align exactly channels × bytes per sample. For example, 24-bit
// stereo needs align 2 × 24 / 8 = 6; such a format then has one frame per block.
bool IsPCMLike(const TWaveFormatEx& format)
{
    const int bits = format.wBitsPerSample;
    return bits > 0 && bits % 8 == 0 && format.nBlockAlign == format.nChannels * bits / 8;
}

/// Bytes of MPEG audio in the record's "data" chunk. The record holds its data to whole blocks of
/// nBlockAlign, which for MPEG audio is no block size (576, or one frame's size) and so cuts off the
/// last frame: the chunk's own size is taken when it fits the file and exceeds that by less than a
/// block, otherwise (a size never written) the data runs up to a block further, within the file.
std::int64_t RiffMpegBytes(const TVxWaveIOInfo& info)
{
    // Bytes from the data offset to the end of the file, never negative.
    const std::int64_t available
        = std::max<std::int64_t>(std::int64_t { info.fileSize } - info.dataOffset, 0);
    const std::int64_t rounded = info.dataSize;
    const std::int64_t blockRest = std::max<std::int64_t>(info.format->nBlockAlign, 1) - 1;
    const std::int64_t declared = info.dataChunk.size;
    // For example, with nBlockAlign 576 and rounded 57600, a declared 57800 lies in 57600 .. 58175
    // and inside the file, so it is used. A declared 0 with 60000 bytes available gives
    // clamp(60000, 57600, 58175) = 58175.
    if (declared >= rounded && declared <= rounded + blockRest && declared <= available)
        return declared;
    return std::clamp(available, rounded, rounded + blockRest);
}

} // namespace

// ---- TVxEnhancedWave: construction ---------------------------------------------------------------

TVxEnhancedWave::TVxEnhancedWave(TVxWaveStorage storage)
    : TVxWave(storage)
{
    // A fade list exists from construction; ReplaceRuntimeFades also makes one if it has gone.
    SetFadeList(std::make_unique<TVxFadeList>());
    // A new range, cut list or time format while open gets the envelope laid along the new play
    // list (the main thread changes these only while no chain reads the wave).
    AddObserver([this](TVxWave&) {
        // The fades are rebuilt only while the wave is open for reading; closed or writing waves
        // keep theirs.
        if (Opened() && !Writing())
            RebuildRuntimeFades();
    });
}

// The decoders go with the members; TVxWave closes the record.
TVxEnhancedWave::~TVxEnhancedWave() = default;

void TVxEnhancedWave::Assign(const TVxWave& source)
{
    // Guards against self-assignment before the base copy runs.
    if (&source == this)
        return;
    TVxWave::Assign(source);
    // Envelope and markers are copied only from another enhanced wave; from a plain wave this
    // object keeps its own.
    if (const auto* enhanced = dynamic_cast<const TVxEnhancedWave*>(&source)) {
        m_envelope.Assign(enhanced->m_envelope);
        m_markerList = enhanced->m_markerList;
    }
}

std::unique_ptr<TVxWave> TVxEnhancedWave::NewOfSameKind() const
{
    // Builds an empty wave of this kind with the same memory or disk storage; no data or file name
    // is carried over.
    return std::make_unique<TVxEnhancedWave>(IsMemoryWave() ? TVxWaveStorage::Memory : TVxWaveStorage::Disk);
}

// ---- loading --------------------------------------------------------------------------------------

void TVxEnhancedWave::SetFileName(const std::string& name)
{
    // Only an existing MPEG-named file that is not a RIFF wave takes the MPEG path. Memory waves,
    // empty names and everything else go to the base class.
    const std::string fullName = ExpandWaveFileName(name);
    if (IsMemoryWave() || fullName.empty() || !IsMpegFileName(fullName) || !WaveFileExists(fullName)
        || IsWaveFile(fullName)) {
        TVxWave::SetFileName(name);
        return;
    }
    // The same bare MPEG file, still the same size on disk, is not reloaded.
    if (HasRecord() && fullName == FileName() && FileSizeOnDisk(fullName) == FileSize())
        return;
    LoadMpegFile(fullName);
}

void TVxEnhancedWave::LoadMpegFile(const std::string& fullName)
{
    auto stream = TVxFileStream::Open(fullName, TVxFileMode::ReadOnly);
    if (!stream)
        RaiseWaveError(kWaveErrReading);
    const std::int64_t fileBytes = stream->Size();
    const auto decoder = TVxMpegDecoder::Open(std::move(stream));
    if (!decoder)
        RaiseWaveError(kWaveErrInvalidFile);
    const TVxMpegStreamInfo& streamInfo = decoder->Info();
    const std::int32_t pcmAlign = decoder->PCMFormat()->nBlockAlign;
    // Caps frames so frames × PCM align stays below 2^31. For 16-bit stereo (align 4) the cap is
    // 536870911 frames.
    const auto frames
        = static_cast<std::int32_t>(std::min<std::int64_t>(streamInfo.samples, (kMaxInt32 - 1) / pcmAlign));
    // The exact byte rate makes the raw record's frame count the decoded length.
    const double byteRate = std::clamp(
        static_cast<double>(std::min<std::int64_t>(fileBytes, kMaxInt32)) * streamInfo.rate / frames, 1.0,
        kMaxRecordByteRate);
    TVxWaveIOInfoPtr info;
    // The source format carries the rounded byte rate; the exact value goes to OpenRawDataFile
    // separately.
    const TVxWaveFormat format = decoder->SourceFormat(static_cast<std::uint32_t>(std::lround(byteRate)));
    if (OpenRawDataFile(info, fullName, 0, format, byteRate) != kWaveIOOk)
        RaiseWaveError(kWaveErrReading);
    // The decoder's frame count replaces whatever the raw record computed from the rounded rate.
    info->sampleCount = frames;
    info->lastSample = frames;
    SetIOInfo(std::move(info));
}

// Order matters. Decoders of the previous record are dropped first, the record is classified,
// conversions are counted exactly, and only then is the default envelope built on the final sample
// count.
void TVxEnhancedWave::WaveLoaded()
{
    CloseDecoding();
    ClassifyRecord();
    if (m_decoding == TVxWaveDecoding::Conversion)
        CountFramesExactly();
    if (HasData())
        SetDefaultEnvelope();
    else
        m_envelope.Clear();
}

// All derived state is reset first, so nothing from a previous record survives a reclassification.
void TVxEnhancedWave::ClassifyRecord()
{
    m_pcmFormat = {};
    m_layout = {};
    m_mpegSection = {};
    const TVxWaveIOInfo* info = IOInfo();
    if (!info || info->format.IsMissing()) {
        m_decoding = TVxWaveDecoding::None;
        return;
    }
    const TVxWaveFormat& file = info->format;
    const int tag = file->wFormatTag;
    if (tag == kWaveFormatMpeg || tag == kWaveFormatMpegLayer3) {
        // Raw-opened records are bare MPEG files from LoadMpegFile; they always decode to 16-bit
        // PCM at the file's channels and rate.
        if (info->openFlags & kWaveOpenRaw) {
            m_decoding = TVxWaveDecoding::Mpeg;
            m_pcmFormat = BuildPCMFormat(16, file->nChannels, static_cast<int>(file->nSamplesPerSec));
            return;
        }
        // A RIFF MPEG record whose scan fails is tried as an ordinary conversion below.
        if (ClassifyRiffMpeg())
            return;
    }
    m_pcmFormat = PCMFormatFor(file);
    if (m_pcmFormat.IsMissing()) {
        m_decoding = TVxWaveDecoding::Unreadable;
        return;
    }
    // When the PCM format equals the file's, data is read as stored. Clearing m_pcmFormat makes
    // MaxPresentedFrames use align 1.
    if (!FormatsDiffer(file, m_pcmFormat)) {
        m_decoding = TVxWaveDecoding::PCM;
        m_pcmFormat = {};
        return;
    }
    m_decoding = TVxWaveDecoding::Conversion;
    m_layout.blockBytes = file->nBlockAlign;
    // For these codecs the first two extra bytes give the frames per block. PCM-like formats have
    // one frame per block. Others stay at 0 and are positioned by byte rate in SeekConverted.
    if (tag == kWaveFormatMSADPCM || tag == kWaveFormatIMAADPCM || tag == kWaveFormatGSM610)
        m_layout.framesPerBlock = LoadU16(file.Extra(), 0);
    else if (IsPCMLike(file.Header()))
        m_layout.framesPerBlock = 1;
    if (tag == kWaveFormatGSM610)
        m_layout.preRollBlocks = kGsmPreRollBlocks;
}

bool TVxEnhancedWave::ClassifyRiffMpeg()
{
    TVxWaveIOInfo& info = *IOInfo();
    const std::int64_t bytes = std::min<std::int64_t>(RiffMpegBytes(info), kMaxInt32);
    // The section is set before OpenMpegDecoder, which chooses what to decode from it; on failure
    // it is cleared again.
    m_mpegSection = { info.dataOffset, bytes };
    // The scan reads the data once, as for an MPEG file; it gives the decoded length exactly.
    const std::unique_ptr<TVxMpegDecoder> decoder = bytes > 0 ? OpenMpegDecoder() : nullptr;
    if (!decoder) {
        m_mpegSection = {};
        return false;
    }
    m_decoding = TVxWaveDecoding::Mpeg;
    m_pcmFormat = decoder->PCMFormat();
    const auto frames
        = static_cast<std::int32_t>(std::min<std::int64_t>(decoder->Info().samples, MaxPresentedFrames()));
    // dataSize becomes the MPEG byte count, which can exceed the block-rounded chunk size by up to
    // one block less one byte.
    info.dataSize = static_cast<std::int32_t>(bytes);
    const double byteRate = static_cast<double>(bytes) * info.format->nSamplesPerSec / frames;
    SetRecordFrames(frames, std::clamp(byteRate, 1.0, kMaxRecordByteRate));
    return true;
}

// Each call makes a fresh stream, from memory bytes first, then a resource, then the file opened
// read-only with the wave's buffer size.
std::unique_ptr<TVxRiffStream> TVxEnhancedWave::OpenRecordStream() const
{
    const TVxWaveIOInfo& info = *IOInfo();
    if (!info.memory.empty())
        return std::make_unique<TVxMemoryStream>(info.memory);
    if (info.resource)
        return std::make_unique<TVxMemoryStream>(std::span<const std::uint8_t>(*info.resource));
    auto stream = TVxFileStream::Open(FileName(), TVxFileMode::ReadOnly);
    if (stream)
        stream->SetBufferSize(IOBufferSize());
    return stream;
}

std::unique_ptr<TVxMpegDecoder> TVxEnhancedWave::OpenMpegDecoder() const
{
    std::unique_ptr<TVxRiffStream> stream = OpenRecordStream();
    if (!stream)
        return nullptr;
    // A negative section size means the whole stream, as for bare MPEG files.
    if (m_mpegSection.bytes < 0)
        return TVxMpegDecoder::Open(std::move(stream));
    return TVxMpegDecoder::OpenSection(std::move(stream), m_mpegSection.offset, m_mpegSection.bytes);
}

void TVxEnhancedWave::CountFramesExactly()
{
    const TVxWaveIOInfo& info = *IOInfo();
    const TWaveFormatEx& file = info.format.Header();
    std::int64_t frames = info.sampleCount;
    double byteRate = info.exactByteRate;
    if (m_layout.framesPerBlock > 0) {
        // Only whole blocks count. For example, 100000 bytes in 2048-byte blocks of 2041 frames
        // gives 48 × 2041 = 97968 frames, at a byte rate of 2048 × rate ÷ 2041.
        frames = std::int64_t { info.dataSize / m_layout.blockBytes } * m_layout.framesPerBlock;
        byteRate = static_cast<double>(m_layout.blockBytes) * file.nSamplesPerSec / m_layout.framesPerBlock;
    }
    frames = std::min<std::int64_t>(frames, MaxPresentedFrames());
    // The record is rewritten only when the count changed, since SetRecordFrames also resets the
    // range.
    if (frames != info.sampleCount)
        SetRecordFrames(static_cast<std::int32_t>(frames), std::min(byteRate, kMaxRecordByteRate));
}

std::int32_t TVxEnhancedWave::MaxPresentedFrames() const noexcept
{
    const int align = std::max<int>(m_pcmFormat.IsMissing() ? 1 : m_pcmFormat->nBlockAlign, 1);
    // For example, align 4 gives (2147483647 − 1) / 4 = 536870911.
    return (kMaxInt32 - 1) / align;
}

void TVxEnhancedWave::SetRecordFrames(std::int32_t frames, double exactByteRate)
{
    TVxWaveIOInfo& info = *IOInfo();
    info.exactByteRate = exactByteRate;
    info.sampleCount = frames;
    info.lastSample = frames;
    // The range was taken from the record before it was counted: it becomes the whole file. The
    // record was just adopted, so this is part of the same change.
    const TVxTimeFormats format = TimeFormat();
    // Switches to samples so the range is set in frames, then restores the caller's time format.
    SetTimeFormat(TVxTimeFormats::tfSample);
    SetStartPos(0);
    SetEndPos(frames);
    SetTimeFormat(format);
}

// ---- formats --------------------------------------------------------------------------------------

const TVxWaveFormat* TVxEnhancedWave::PWaveFormat() const
{
    // Decoding kinds report the decoded PCM format; FileFormat always gives the record's own.
    if (m_decoding == TVxWaveDecoding::Conversion || m_decoding == TVxWaveDecoding::Mpeg)
        return &m_pcmFormat;
    return TVxWave::PWaveFormat();
}

const TVxWaveFormat* TVxEnhancedWave::FileFormat() const
{
    return TVxWave::PWaveFormat();
}

bool TVxEnhancedWave::ConversionUsable() const noexcept
{
    return m_decoding == TVxWaveDecoding::Conversion || m_decoding == TVxWaveDecoding::Mpeg;
}

// Usable depends on classification alone; Active also needs an open decoder or converter, so it
// holds only between OpenFile and CloseFile.
bool TVxEnhancedWave::ConversionActive() const noexcept
{
    return m_conversion || m_mpeg;
}

std::int32_t TVxEnhancedWave::SamplesToBytes(std::int32_t frames) const
{
    if (!ConversionUsable())
        return TVxWave::SamplesToBytes(frames);
    // With a decoder, sizes count decoded PCM bytes, not stored bytes.
    return vx::SamplesToBytes(m_pcmFormat.Header(), frames);
}

std::int32_t TVxEnhancedWave::BytesToSamples(std::int32_t bytes) const
{
    if (!ConversionUsable())
        return TVxWave::BytesToSamples(bytes);
    return vx::BytesToSamples(m_pcmFormat.Header(), bytes);
}

// ---- envelope -------------------------------------------------------------------------------------

void TVxEnhancedWave::SetEnvelopePoints(const TVxEnvelopePointList& points)
{
    m_envelope.AssignFromEnvelope(points);
    // Points are kept ordered by position, as FindIndex and the scan in AddRuntimePoints rely on.
    SortEnvelope();
}

void TVxEnhancedWave::SetDefaultEnvelope()
{
    m_envelope.BeginUpdate();
    m_envelope.Clear();
    if (HasData()) {
        // The default is unity gain at frame 0 and at the sample count; a wave without data keeps
        // an empty envelope.
        m_envelope.Add(0, kUnityGain);
        m_envelope.Add(IOInfo()->sampleCount, kUnityGain);
    }
    m_envelope.EndUpdate();
}

void TVxEnhancedWave::SortEnvelope()
{
    // Sorting only when needed avoids changing the envelope on every rebuild.
    const auto points = m_envelope.Items();
    const bool sorted = std::is_sorted(points.begin(), points.end(),
        [](const TVxFadePoint& a, const TVxFadePoint& b) { return a.position < b.position; });
    if (!sorted)
        m_envelope.Sort();
}

void TVxEnhancedWave::PositionHook(bool afterPositioning)
{
    // After a positioning TVxWave has already moved the fade state to the new position.
    if (!afterPositioning)
        RebuildRuntimeFades();
}

void TVxEnhancedWave::RebuildRuntimeFades()
{
    TVxFadeList& fades = ReplaceRuntimeFades([this](TVxFadeList& list) {
        // Runtime fades are made only in sample time format, with envelope points and a format;
        // otherwise the list is left empty. It is then seeked to the current position in bytes.
        if (TimeFormat() == TVxTimeFormats::tfSample && m_envelope.Count() > 0 && PWaveFormat()) {
            SortEnvelope();
            AddRuntimePoints(list);
        }
    });
    fades.Seek(SamplesToBytes(PositionFrames()));
}

TVxFadeList& TVxEnhancedWave::ReplaceRuntimeFades(const std::function<void(TVxFadeList&)>& fill)
{
    if (!FadeList())
        SetFadeList(std::make_unique<TVxFadeList>());
    TVxFadeList& fades = *FadeList();
    // The batch stays alive while the list is cleared and refilled, so observers see a single
    // change.
    const TVxUpdateBatch batch(fades);
    fades.Clear();
    fill(fades);
    return fades;
}

void TVxEnhancedWave::AddRuntimePoints(TVxFadeList& fades)
{
    // Play frames are capped at the int32 maximum before turning into decoded byte offsets.
    const auto add = [&](std::int64_t playFrame, std::int32_t value) {
        const std::int32_t bytes
            = SamplesToBytes(static_cast<std::int32_t>(std::min<std::int64_t>(playFrame, kMaxInt32)));
        fades.Add(TVxFadePoint { bytes, value, value, value, 0 });
    };
    const auto points = m_envelope.Items();
    std::int64_t offset = 0;
    // Each segment adds a point at its start, the envelope points inside it shifted to play time,
    // and one at its last frame; the end gets 0. For example, a segment at file frame 1000, length
    // 500, with a point at 1200, gives points at play frames 0, 200 and 499, and the next segment
    // starts at 500.
    for (const TVxCutSegment& segment : PlayList().Items()) {
        if (segment.length <= 0)
            continue;
        const std::int32_t first = LogicalToFileFrame(segment.start);
        const std::int64_t end = std::int64_t { first } + segment.length;
        add(offset, EnvelopeValueAt(first));
        // The scan starts at FindIndex(first − 1), at least 0, and stops at the first point at or
        // after the segment's end.
        for (std::int32_t i = std::max(m_envelope.FindIndex(first - 1), 0);
             i < m_envelope.Count() && points[static_cast<std::size_t>(i)].position < end; ++i) {
            const TVxFadePoint& point = points[static_cast<std::size_t>(i)];
            add(offset + (point.position - first), std::max(point.value, 0));
        }
        add(offset + segment.length - 1, EnvelopeValueAt(static_cast<std::int32_t>(end - 1)));
        offset += segment.length;
    }
    add(offset, 0);
}

std::int32_t TVxEnhancedWave::EnvelopeValueAt(std::int32_t frame) const noexcept
{
    // Negative envelope values are clamped to 0.
    return std::max(m_envelope.Value(frame), 0);
}

// ---- opening and closing --------------------------------------------------------------------------

void TVxEnhancedWave::OpenFile()
{
    if (!HasRecord() || Writing() || Opened()) {
        TVxWave::OpenFile();
        return;
    }
    // Decoders open only for a first read-open of a record. If the base open throws they are
    // closed again, so none stays without an open file.
    OpenDecoding();
    try {
        TVxWave::OpenFile();
    } catch (...) {
        CloseDecoding();
        throw;
    }
}

void TVxEnhancedWave::OpenDecoding()
{
    CloseDecoding();
    if (m_decoding == TVxWaveDecoding::Mpeg) {
        m_mpeg = OpenMpegDecoder();
        if (!m_mpeg)
            RaiseWaveError(kWaveErrOpen);
    } else if (m_decoding == TVxWaveDecoding::Conversion) {
        m_conversion
            = OpenConversion(*FileFormat(), m_pcmFormat, TVxConversionMode::NonRealTime, kSourceBufferBytes);
        if (!m_conversion)
            RaiseWaveError(kWaveErrOpen);
        const std::int32_t frameBytes = m_pcmFormat->nBlockAlign;
        // Holds the most whole frames that fit in 16384 bytes, at least one. With 6-byte frames
        // that is 2730 frames, 16380 bytes.
        m_scratch.assign(static_cast<std::size_t>(std::max(kScratchBytes / frameBytes, 1) * frameBytes), 0);
    }
}

bool TVxEnhancedWave::CloseFile()
{
    const bool closed = TVxWave::CloseFile();
    // The base closes first, then the decoders, carry and failure flag are reset.
    CloseDecoding();
    return closed;
}

void TVxEnhancedWave::CloseDecoding() noexcept
{
    m_conversion.reset();
    m_mpeg.reset();
    m_conversionFailed = false;
    m_carryBegin = m_carryEnd = 0;
    // Swapping with an empty vector frees the scratch memory, not only its contents.
    std::vector<std::uint8_t>().swap(m_scratch);
}

// ---- reading and positioning ----------------------------------------------------------------------

std::int32_t TVxEnhancedWave::ReadRaw(std::uint8_t* buffer, std::int32_t bytes)
{
    if (m_mpeg) {
        const std::int32_t got = m_mpeg->Read(buffer, bytes);
        // A decoder result of zero or less reports -1, end or failure, to the caller.
        return got > 0 ? got : -1;
    }
    if (m_conversion)
        return ReadConverted(buffer, bytes);
    return TVxWave::ReadRaw(buffer, bytes);
}

bool TVxEnhancedWave::SeekFile(std::int32_t frame)
{
    // MPEG seeks use file frames, with negative values treated as 0.
    if (m_mpeg)
        return m_mpeg->Seek(std::max(LogicalToFileFrame(frame), 0));
    if (m_conversion)
        return SeekConverted(frame);
    return TVxWave::SeekFile(frame);
}

std::int32_t TVxEnhancedWave::ReadConverted(std::uint8_t* buffer, std::int32_t bytes)
{
    // Carried bytes go out first. Whole frames are converted straight into the caller's buffer. A
    // rest shorter than one frame decodes a frame into m_carry and hands out only its start,
    // keeping the remainder for the next read.
    std::int32_t done = TakeCarry(buffer, bytes);
    const std::int32_t frameBytes = m_pcmFormat->nBlockAlign;
    while (done < bytes && !m_conversionFailed) {
        const std::int32_t rest = bytes - done;
        if (rest < frameBytes) {
            // A read that ends inside a frame: the frame is decoded aside and handed out in parts.
            if (Convert(m_carry.data(), frameBytes) != frameBytes)
                break;
            m_carryBegin = 0;
            m_carryEnd = frameBytes;
            done += TakeCarry(buffer + done, rest);
            break;
        }
        const std::int32_t got = Convert(buffer + done, rest);
        if (got <= 0)
            break;
        done += got;
    }
    // Returns -1 only when nothing at all was produced.
    return done > 0 ? done : -1;
}

// Each loop takes converted output when there is some. Otherwise it feeds at most one source block
// of record bytes; at the end of the record it signals end of source so the converter drains and
// reports Finished.
std::int32_t TVxEnhancedWave::Convert(std::uint8_t* buffer, std::int32_t bytes)
{
    for (;;) {
        const std::size_t got = m_conversion->Read(std::span(buffer, static_cast<std::size_t>(bytes)));
        if (got > 0)
            return static_cast<std::int32_t>(got);
        if (m_conversion->Finished())
            return 0;
        const std::span<std::uint8_t> space = m_conversion->SourceSpace();
        if (m_conversion->Failed() || space.empty()) {
            // The failure is latched and stops later reads until SeekConverted or CloseDecoding
            // clears it.
            m_conversionFailed = true;
            return 0;
        }
        const auto want = static_cast<std::int32_t>(
            std::min(space.size(), static_cast<std::size_t>(m_conversion->BlockBytes())));
        // The base ReadRaw is called directly, so record bytes come raw and not through this
        // class's override.
        const std::int32_t raw = TVxWave::ReadRaw(space.data(), want);
        if (raw > 0)
            m_conversion->CommitSource(static_cast<std::size_t>(raw));
        else
            m_conversion->EndOfSource();
    }
}

std::int32_t TVxEnhancedWave::TakeCarry(std::uint8_t* buffer, std::int32_t bytes) noexcept
{
    const std::int32_t n = std::min(bytes, m_carryEnd - m_carryBegin);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, m_carry.data() + m_carryBegin, static_cast<std::size_t>(n));
    m_carryBegin += n;
    return n;
}

bool TVxEnhancedWave::SeekConverted(std::int32_t frame)
{
    const TVxWaveIOInfo& info = *IOInfo();
    const std::int64_t target = std::max(LogicalToFileFrame(frame), 0);
    std::int64_t firstBlock = 0;
    std::int64_t skip = 0;
    if (m_layout.framesPerBlock > 0) {
        // For example, GSM with 320 frames per block and target 10000: block 31, start at block 25
        // after six blocks of pre-roll, then 10000 − 8000 = 2000 frames are decoded and dropped.
        const std::int64_t block = target / m_layout.framesPerBlock;
        firstBlock = block - std::min<std::int64_t>(block, m_layout.preRollBlocks);
        skip = target - firstBlock * m_layout.framesPerBlock;
    } else {
        // No fixed block layout: the byte rate says where about the frame lies.
        firstBlock = static_cast<std::int64_t>(
            static_cast<double>(vx::SamplesToBytes(info, static_cast<std::int32_t>(target)))
            / m_layout.blockBytes);
    }
    const std::int64_t blocks = info.dataSize / m_layout.blockBytes;
    // The start block is held to the record's whole-block count.
    if (!SeekRecordBytes(std::min(firstBlock, blocks) * m_layout.blockBytes))
        return false;
    // The converter is reset and the carry dropped, so no output from the old position leaks into
    // the new one.
    m_conversion->Reset();
    m_conversionFailed = false;
    m_carryBegin = m_carryEnd = 0;
    SkipFrames(skip);
    return true;
}

bool TVxEnhancedWave::SeekRecordBytes(std::int64_t offset)
{
    TVxWaveIOInfo& info = *IOInfo();
    if (!info.handle || offset < 0 || offset > info.dataSize || !info.handle->Seek(info.dataOffset + offset))
        return false;
    // bytesLeft and position are set so the base's reads count from the new offset.
    info.bytesLeft = info.dataSize - static_cast<std::int32_t>(offset);
    info.position = vx::BytesToSamples(info, static_cast<std::int32_t>(offset));
    return true;
}

void TVxEnhancedWave::SkipFrames(std::int64_t frames)
{
    const std::int32_t frameBytes = m_pcmFormat->nBlockAlign;
    const auto scratchFrames = static_cast<std::int64_t>(m_scratch.size()) / frameBytes;
    while (frames > 0) {
        const auto want = static_cast<std::int32_t>(std::min(frames, scratchFrames) * frameBytes);
        const std::int32_t got = ReadConverted(m_scratch.data(), want);
        // Skipping stops early at the end of data or on a failed conversion.
        if (got <= 0)
            return;
        frames -= got / frameBytes;
    }
}

// ---- TVxEnhancedWaveFile --------------------------------------------------------------------------

TVxEnhancedWaveFile::TVxEnhancedWaveFile(std::string name)
    : TVxWaveFile(std::make_unique<TVxEnhancedWave>(), std::move(name))
{
}

TVxEnhancedWaveFile::~TVxEnhancedWaveFile()
{
    // Removes the observer, so the envelope never calls back into a destroyed object.
    DetachEnvelope();
}

TVxEnhancedWave& TVxEnhancedWaveFile::EnhancedWave() noexcept
{
    // The constructor always installs a TVxEnhancedWave, which makes the static cast hold.
    return static_cast<TVxEnhancedWave&>(Wave());
}

const TVxEnhancedWave& TVxEnhancedWaveFile::EnhancedWave() const noexcept
{
    return static_cast<const TVxEnhancedWave&>(Wave());
}

void TVxEnhancedWaveFile::SetEnvelope(TVxEnvelope* envelope)
{
    // Any previous envelope is detached first; a null envelope just leaves none.
    DetachEnvelope();
    if (!envelope)
        return;
    TVxEnhancedWave& wave = EnhancedWave();
    if (wave.HasData())
        envelope->SetRange(0, wave.DataSize(), 0, 32768, TVxEnhancedWave::kUnityGain);
    wave.SetEnvelopePoints(envelope->Points());
    m_envelope = envelope;
    m_envelopeObserver
        = envelope->AddObserver([this](TVxEnvelope& sender, TVxEnvelopeNotification notification) {
              EnvelopeNotified(sender, notification);
          });
}

void TVxEnhancedWaveFile::DetachEnvelope() noexcept
{
    if (m_envelope)
        m_envelope->RemoveObserver(m_envelopeObserver);
    m_envelope = nullptr;
    m_envelopeObserver = 0;
}

void TVxEnhancedWaveFile::EnvelopeNotified(TVxEnvelope& envelope, TVxEnvelopeNotification notification)
{
    if (notification == TVxEnvelopeNotification::enDestroyed) {
        // A destroyed envelope is forgotten without RemoveObserver, since it is going away.
        m_envelope = nullptr;
        m_envelopeObserver = 0;
        return;
    }
    EnhancedWave().SetEnvelopePoints(envelope.Points());
}

void TVxEnhancedWaveFile::Open()
{
    const TVxEnhancedWave& wave = EnhancedWave();
    // Raises kWaveErrOpen when the file is not yet open, Input() holds, OverwriteExisting is off,
    // and the wave has data it must decode.
    if (!Opened() && Input() && !OverwriteExisting() && wave.HasData() && wave.ConversionUsable())
        RaiseWaveError(kWaveErrOpen);
    TVxWaveFile::Open();
}

} // namespace vx
