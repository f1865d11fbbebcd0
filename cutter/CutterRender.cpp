/*
 * Writes pieces of one or more waves into a new PCM wave file a stretch at a time. The first Step
 * runs Begin, which checks the target format, makes a private copy of each piece's wave, sizes the
 * work and writes a placeholder header. Each Step then calls CopyStretch until its byte goal is
 * met, converting the sample layout when it differs and checking free disk space before every
 * write. Finish pads odd data, rewrites the header with the real size and commits a replacing job,
 * while Fail closes everything and removes the output. Pieces are read in order, with only the
 * current one's file open.
 */
#include "cutter/CutterRender.h"

#include "core/VxSafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace vx {

namespace {

// Little-endian, low byte first, as both the RIFF header and 16-bit samples need.
void PutU16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value)
{
    PutU16(at, value & 0xFFFF);
    PutU16(at + 2, value >> 16);
}

constexpr std::size_t kHeaderBytes = 44;

/// The canonical 44-byte header of a PCM wave file holding `dataBytes` bytes.
std::array<std::uint8_t, kHeaderBytes> PcmHeader(const TWaveFormatEx& format, std::uint32_t dataBytes)
{
    std::array<std::uint8_t, kHeaderBytes> header {};
    std::memcpy(header.data(), "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes, including the pad byte of odd data:
    // 44 − 8 + 1001 + 1 = 1038 for 1001 data bytes.
    PutU32(header.data() + 4, static_cast<std::uint32_t>(kHeaderBytes - 8 + dataBytes + (dataBytes & 1)));
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    PutU32(header.data() + 16, 16);
    PutU16(header.data() + 20, 1);
    PutU16(header.data() + 22, format.nChannels);
    PutU32(header.data() + 24, format.nSamplesPerSec);
    // Byte rate is rate × block align, e.g. 44100 × 4 = 176400 for stereo 16-bit.
    PutU32(header.data() + 28, format.nSamplesPerSec * format.nBlockAlign);
    PutU16(header.data() + 32, format.nBlockAlign);
    PutU16(header.data() + 34, format.wBitsPerSample);
    std::memcpy(header.data() + 36, "data", 4);
    PutU32(header.data() + 40, dataBytes);
    return header;
}

// Gives every sample as a signed 16-bit value; 8-bit samples are unsigned, so 0 becomes −32768 and
// 255 becomes 32512.
std::int32_t SampleAt(const std::uint8_t* frame, int bits, int channel)
{
    if (bits == 8)
        return (std::int32_t { frame[channel] } - 128) * 256;
    const std::uint8_t* at = frame + 2 * channel;
    return static_cast<std::int16_t>(at[0] | (at[1] << 8));
}

void PutSample(std::uint8_t* frame, int bits, int channel, std::int32_t value)
{
    if (bits == 8) {
        // The reverse shift: −32768 gives 0 and 32512 gives 255; the low byte of a 16-bit value is
        // dropped.
        frame[channel] = static_cast<std::uint8_t>((value >> 8) + 128);
        return;
    }
    PutU16(frame + 2 * channel, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
}

// The rate is not compared, because Begin refuses pieces whose rate differs from the target's.
bool SamePcmLayout(const TWaveFormatEx& a, const TWaveFormatEx& b)
{
    return a.nChannels == b.nChannels && a.wBitsPerSample == b.wBitsPerSample
        && a.nBlockAlign == b.nBlockAlign;
}

} // namespace

// Equal channel counts copy channel to channel, mono feeds every output channel, and stereo into
// mono averages the two, e.g. (1000 + −3000) / 2 = −1000. Bit depth changes through the 16-bit
// values SampleAt returns.
std::size_t ConvertPcmFrames(const TWaveFormatEx& from, const std::uint8_t* in, const TWaveFormatEx& to,
    std::uint8_t* out, std::int32_t frames)
{
    const int inChannels = from.nChannels;
    const int outChannels = to.nChannels;
    for (std::int32_t f = 0; f < frames; ++f) {
        const std::uint8_t* source = in + std::size_t(f) * from.nBlockAlign;
        std::uint8_t* target = out + std::size_t(f) * to.nBlockAlign;
        for (int c = 0; c < outChannels; ++c) {
            std::int32_t value = 0;
            if (inChannels == outChannels)
                value = SampleAt(source, from.wBitsPerSample, c);
            else if (inChannels == 1)
                value = SampleAt(source, from.wBitsPerSample, 0);
            else
                value = (SampleAt(source, from.wBitsPerSample, 0) + SampleAt(source, from.wBitsPerSample, 1))
                    / 2;
            PutSample(target, to.wBitsPerSample, c, value);
        }
    }
    return std::size_t(frames) * to.nBlockAlign;
}

/// The private copies of the pieces' waves, opened for reading.
struct TCutterRenderJob::TReader {
    std::vector<std::unique_ptr<TVxWave>> waves;
};

TCutterRenderJob::TCutterRenderJob(
    std::vector<TCutterPiece> pieces, const TVxWaveFormat& format, std::string fileName, std::string caption)
    : m_pieces(std::move(pieces))
    , m_format(format)
    , m_fileName(std::move(fileName))
    , m_caption(std::move(caption))
{
}

std::unique_ptr<TCutterRenderJob> TCutterRenderJob::Replacing(std::vector<TCutterPiece> pieces,
    const TVxWaveFormat& format, const std::string& target, std::string caption)
{
    // The job writes into the safe file's temporary name, and the target is only replaced at
    // Commit in Finish.
    auto safe = std::make_unique<TVxSafeFile>(target);
    auto job
        = std::make_unique<TCutterRenderJob>(std::move(pieces), format, safe->TempName(), std::move(caption));
    // A temporary file that could not be made leaves the job Failed from the start, so its first
    // Step answers true at once.
    if (!safe->IsOpen())
        job->m_outcome = TOutcome::Failed;
    job->m_safe = std::move(safe);
    return job;
}

TCutterRenderJob::~TCutterRenderJob()
{
    if (m_outcome == TOutcome::Running)
        Fail(TOutcome::Cancelled);
}

int TCutterRenderJob::Progress() const noexcept
{
    if (m_outcome == TOutcome::Done)
        return 100;
    if (m_totalBytes <= 0)
        return 0;
    // While running, m_writtenBytes includes the 44-byte header and m_totalBytes does not: 100044
    // written of 200000 gives 50.
    const std::int64_t data = std::max<std::int64_t>(0, m_writtenBytes - std::int64_t { kHeaderBytes });
    return static_cast<int>(std::min<std::int64_t>(100, data * 100 / m_totalBytes));
}

std::int64_t TCutterRenderJob::FramesWritten() const noexcept
{
    const int block = m_format ? m_format->nBlockAlign : 0;
    // Once Done, Finish has set m_writtenBytes to the data bytes alone, so the header is not
    // subtracted again.
    const std::int64_t data = m_outcome == TOutcome::Done
        ? m_writtenBytes
        : std::max<std::int64_t>(0, m_writtenBytes - std::int64_t { kHeaderBytes });
    return block > 0 ? data / block : 0;
}

bool TCutterRenderJob::Step(std::int64_t bytes)
{
    if (Finished())
        return true;
    if (m_cancelRequested) {
        Fail(TOutcome::Cancelled);
        return true;
    }
    if (!m_started && !Begin()) {
        Fail(TOutcome::Failed);
        return true;
    }
    // The goal is at least one byte, so Step(0) still progresses. Each stretch is at most 32768
    // bytes, so the goal is passed by less than one stretch.
    const std::int64_t goal = m_writtenBytes + std::max<std::int64_t>(bytes, 1);
    while (m_writtenBytes < goal && m_piece < m_pieces.size()) {
        if (!CopyStretch()) {
            Fail(TOutcome::Failed);
            return true;
        }
    }
    if (m_piece >= m_pieces.size()) {
        if (!Finish())
            Fail(TOutcome::Failed);
        return true;
    }
    return false;
}

TCutterRenderJob::TOutcome TCutterRenderJob::RunToEnd()
{
    while (!Step()) { }
    return m_outcome;
}

bool TCutterRenderJob::Begin()
{
    m_started = true;
    // Only 8- or 16-bit PCM with one or two channels, the layouts ConvertPcmFrames handles.
    if (!m_format || m_format->wFormatTag != 1
        || (m_format->wBitsPerSample != 8 && m_format->wBitsPerSample != 16) || m_format->nChannels < 1
        || m_format->nChannels > 2)
        return false;
    m_reader = std::make_unique<TReader>();
    try {
        for (const TCutterPiece& piece : m_pieces) {
            std::unique_ptr<TVxWave> wave = piece.source->NewOfSameKind();
            wave->Assign(*piece.source);
            auto& enhanced = static_cast<TVxEnhancedWave&>(*wave);
            // Raw and ShapedNoCuts drop the cut list; only Raw also clears the envelope.
            if (piece.read != TCutterPiece::TRead::Shaped)
                enhanced.SetCutList(nullptr);
            if (piece.read == TCutterPiece::TRead::Raw)
                enhanced.EnvelopeList().Reset();
            enhanced.SetTimeFormat(TVxTimeFormats::tfSample);
            // The start goes to 0 before the end is set and to `from` after it, so from..to is
            // applied whatever span the copy carried.
            enhanced.SetStartPos(0);
            enhanced.SetEndPos(piece.to);
            enhanced.SetStartPos(piece.from);
            enhanced.SetPosition(0);
            const TVxWaveFormat* format = enhanced.PWaveFormat();
            // Bits and channels may differ (CopyStretch converts them); the format tag and rate
            // may not.
            if (!format || (*format)->wFormatTag != 1
                || (*format)->nSamplesPerSec != m_format->nSamplesPerSec)
                return false;
            // Counted in the target's block size, so progress measures output bytes: 1000 frames
            // into stereo 16-bit add 4000.
            m_totalBytes += std::int64_t { enhanced.PlayFrames() } * m_format->nBlockAlign;
            m_reader->waves.push_back(std::move(wave));
        }
        // Only the first piece is opened here; CopyStretch opens each next one as the previous
        // runs dry.
        if (!m_reader->waves.empty())
            m_reader->waves.front()->OpenFile();
    } catch (const EVxError&) {
        return false;
    }
    // Without O_CREAT the file must already exist (the caller's file or the safe file's
    // temporary); O_TRUNC empties it.
    m_fd = ::open(m_fileName.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    // A header claiming zero data bytes; Finish rewrites it in place once the size is known.
    const auto header = PcmHeader(*m_format, 0);
    return WriteWhole(header.data(), header.size());
}

bool TCutterRenderJob::CopyStretch()
{
    TVxWave& wave = *m_reader->waves[m_piece];
    const TWaveFormatEx& from = **wave.PWaveFormat();
    const TWaveFormatEx& to = *m_format;
    // The larger block size decides, so neither the input nor the converted output exceeds 32768
    // bytes: mono 8-bit into stereo 16-bit reads 8192 one-byte frames and writes 32768 bytes.
    const std::int32_t frames = kStretchBytes / std::max<int>(from.nBlockAlign, to.nBlockAlign);
    m_in.resize(std::size_t(frames) * from.nBlockAlign);
    const std::int32_t got = wave.ReadData(m_in.data(), static_cast<std::int32_t>(m_in.size()));
    // An exhausted piece is closed and the next one opened; this call writes nothing and Step's
    // loop goes on.
    if (got <= 0) {
        wave.CloseFile();
        if (++m_piece < m_pieces.size()) {
            try {
                m_reader->waves[m_piece]->OpenFile();
            } catch (const EVxError&) {
                return false;
            }
        }
        return true;
    }
    const std::int32_t gotFrames = got / from.nBlockAlign;
    const std::uint8_t* data = m_in.data();
    std::size_t bytes = std::size_t(gotFrames) * from.nBlockAlign;
    if (!SamePcmLayout(from, to)) {
        m_out.resize(std::size_t(gotFrames) * to.nBlockAlign);
        bytes = ConvertPcmFrames(from, m_in.data(), to, m_out.data(), gotFrames);
        data = m_out.data();
    }
    const std::string folder = std::filesystem::path(m_fileName).parent_path().string();
    const std::int64_t free = m_diskFree ? m_diskFree(folder) : DiskFreeBytes(folder);
    // −1 (unknown) never blocks; otherwise there must be room for this stretch plus 100000 bytes.
    if (free >= 0 && free < static_cast<std::int64_t>(bytes) + kDiskReserve)
        return false;
    return WriteWhole(data, bytes);
}

bool TCutterRenderJob::WriteWhole(const void* data, std::size_t bytes)
{
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
        // Retries on EINTR and resumes after partial writes; any other error or a zero-byte write
        // fails. Every byte written adds to m_writtenBytes, which drives Progress.
        const ssize_t done = ::write(m_fd, at, bytes);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        at += done;
        bytes -= static_cast<std::size_t>(done);
        m_writtenBytes += done;
    }
    return true;
}

bool TCutterRenderJob::Finish()
{
    const std::int64_t dataBytes = m_writtenBytes - static_cast<std::int64_t>(kHeaderBytes);
    // Refuses data too large for the 32-bit RIFF sizes, keeping a small margin.
    if (dataBytes > 0x7FFFFFFF - 64)
        return false;
    const auto header = PcmHeader(*m_format, static_cast<std::uint32_t>(dataBytes));
    // RIFF chunks are even-sized, so odd data gets one zero byte that the data size leaves out but
    // the RIFF size counts.
    if (dataBytes & 1) {
        const std::uint8_t pad = 0;
        if (::write(m_fd, &pad, 1) != 1)
            return false;
    }
    // pwrite at offset 0 rewrites the header without moving the file position.
    if (::pwrite(m_fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
        return false;
    CloseOutput();
    if (m_safe && !m_safe->Commit(TVxFileSync::Durable))
        return false;
    if (m_safe)
        m_fileName = m_safe->Target();
    // From here m_writtenBytes holds data bytes only, which FramesWritten relies on.
    m_writtenBytes = dataBytes;
    m_outcome = TOutcome::Done;
    return true;
}

void TCutterRenderJob::Fail(TOutcome outcome)
{
    CloseOutput();
    if (m_reader)
        for (auto& wave : m_reader->waves)
            wave->CloseFile();
    m_reader.reset();
    // Without a safe file the output is the caller's own file, unlinked here.
    if (m_safe)
        m_safe.reset(); // removes its temporary file
    else
        ::unlink(m_fileName.c_str());
    m_outcome = outcome;
}

void TCutterRenderJob::CloseOutput() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    // −1 marks that no output is open, so a second call does nothing.
    m_fd = -1;
}

} // namespace vx
